// The window's door: the one conversion of a web-view request and of its reply.
#include "ui/webview.h"

#include <cerrno>
#include <optional>
#include <string>

namespace quorvel::ui {

namespace {

// The whole of a file body (its inserted text included): the web view takes a reply in one piece.
std::optional<std::string> readSlice(const FileBody& f) {
  std::string out(static_cast<size_t>(f.length()), '\0');
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = f.read(got, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace

HttpRequest FromWebView(const window::Request& in, std::string_view host, std::string_view token) {
  Fields headers;
  for (const auto& [k, v] : in.headers) headers.add(k, v);
  if (headers.get("Origin") == window::AppOrigin(kWebViewScheme)) headers.erase("Origin");
  headers.set("Host", std::string(host));
  headers.set("X-Token", std::string(token));
  HttpRequest req = MakeRequest(in.method, in.target, std::move(headers), in.body);
  AddFormBody(req);
  return req;
}

window::Response ToWebView(HttpReply res) {
  if (res.file) {
    auto body = readSlice(*res.file);
    res.file.reset();
    if (body)
      res.body = std::move(*body);
    else
      SetInternalError(res);
  }
  window::Response out;
  out.status = res.status == 0 ? 200 : res.status;
  for (const auto& [k, v] : res.headers) out.headers.emplace_back(k, v);
  out.body = std::move(res.body);
  return out;
}

}  // namespace quorvel::ui
