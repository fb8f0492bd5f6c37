#include "ui/instance.h"

#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <charconv>
#include <chrono>

#include "base/files.h"
#include "base/json.h"
#include "base/json_fields.h"
#include "base/text.h"
#include "config/profile.h"
#include "platform/process/process.h"

namespace quorvel {

// The key names are the file's format, used for both encoding and decoding. This specialization
// must stay ahead of the code below that encodes or decodes an InstanceInfo.
template <>
const std::vector<JsonField<ui::InstanceInfo>>& JsonFields() {
  using ui::InstanceInfo;
  static const std::vector<JsonField<InstanceInfo>> t = {
      jsonField<&InstanceInfo::url>("url"),
      jsonField<&InstanceInfo::token>("token"),
      jsonField<&InstanceInfo::pid>("pid"),
  };
  return t;
}

}  // namespace quorvel

namespace quorvel::ui {
namespace {

struct Address {
  std::string scheme;  // lower case
  std::string host;    // as written, brackets kept
  std::string port;    // digits or empty
  bool userinfo = false;
};

// Scheme and authority of an absolute address; nullopt when it has neither.
std::optional<Address> parseAddress(const std::string& s) {
  size_t sep = s.find("://");
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  Address a;
  a.scheme = ToLowerASCII(s.substr(0, sep));
  for (char c : a.scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  size_t start = sep + 3;
  // A backslash ends the authority as a slash does, because browsers read it that way in web
  // addresses; otherwise the host checked here could differ from the host opened.
  size_t end = s.find_first_of("/?#\\", start);
  std::string auth = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auth.find('@') != std::string::npos) a.userinfo = true;
  std::string hostPort = auth.substr(auth.rfind('@') == std::string::npos ? 0 : auth.rfind('@') + 1);
  size_t colon = hostPort.rfind(':');
  // A colon with a "]" after it belongs to a bracketed IPv6 host, so "[::1]" has no port, while
  // "[::1]:8080" splits into "[::1]" and "8080".
  if (colon != std::string::npos && hostPort.find(']', colon) == std::string::npos) {
    a.port = hostPort.substr(colon + 1);
    hostPort.resize(colon);
    for (char c : a.port)
      if (c < '0' || c > '9') return std::nullopt;
  }
  a.host = hostPort;
  // Checks the whole address, path and query included, so a space or control character anywhere
  // refuses it.
  for (char c : s)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
  return a;
}

bool loopbackHTTP(const std::string& address) {
  auto a = parseAddress(address);
  return a && a->scheme == "http" && !a->userinfo && a->host == "127.0.0.1" && !a->port.empty();
}

// POSTs a JSON body to 127.0.0.1:port and gives the answer's status; 0 when no answer came
// within `limit` for each of connecting, writing and reading.
int postLoopback(unsigned short port, const std::string& target, const std::string& token, std::string body,
                 std::chrono::seconds limit) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace bhttp = beast::http;
  asio::io_context io;
  beast::tcp_stream stream(io);
  bhttp::request<bhttp::string_body> req(bhttp::verb::post, target, 11);
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  req.set("X-Token", token);
  req.set(bhttp::field::content_type, "application/json");
  req.body() = std::move(body);
  req.prepare_payload();
  beast::flat_buffer buf;
  bhttp::response<bhttp::string_body> res;
  int status = 0;
  // The deadline is set again before each step, so with a limit of 5 s the whole exchange can take
  // up to about 15 s. A step that runs out of time ends with an error, and status stays 0.
  stream.expires_after(limit);
  stream.async_connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port),
                       [&](beast::error_code ec) {
                         if (ec) return;
                         stream.expires_after(limit);
                         bhttp::async_write(stream, req, [&](beast::error_code ec, size_t) {
                           if (ec) return;
                           stream.expires_after(limit);
                           bhttp::async_read(stream, buf, res, [&](beast::error_code ec, size_t) {
                             if (!ec) status = static_cast<int>(res.result_int());
                           });
                         });
                       });
  // Blocks until the chain of handlers has ended, which is why they can capture these locals by
  // reference.
  io.run();
  return status;
}

}  // namespace

std::string InstancePath() { return JoinPath(config::Home(), ".ui.json"); }

void WriteInstance(const std::string& base, const std::string& token) {
  std::string home = config::Home();
  if (MakeDirs(home, 0755)) return;
  const InstanceInfo info{base, token, static_cast<int64_t>(::getpid())};
  (void)WriteFileAtomic(InstancePath(), DumpJson(EncodeJson(info)), 0600);
}

std::optional<InstanceInfo> ReadInstance() {
  auto text = ReadFile(InstancePath(), kSmallFileMax);
  if (!text) return std::nullopt;
  auto parsed = ParseJson(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return DecodeJson<InstanceInfo>(*parsed);
}

// The process id is compared because another server may have replaced the file since this one
// wrote it; its record must survive this process's exit.
void RemoveInstance() {
  auto info = ReadInstance();
  if (info && info->pid == static_cast<int64_t>(::getpid())) ::unlink(InstancePath().c_str());
}

bool SendRunToOpenApp(const std::string& profileId) {
  // The id goes into the request path unescaped, so it is checked before anything else.
  if (!config::ValidName(profileId)) return false;
  auto info = ReadInstance();
  if (!info || info->url.empty() || !loopbackHTTP(info->url)) return false;
  const std::string port = parseAddress(info->url)->port;
  unsigned short number = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The port must be digits to its end and fit 16 bits: "8123" passes, while "0" and "65536" are
  // refused.
  if (ec != std::errc() || end != port.data() + port.size() || number == 0) return false;
  int status = postLoopback(number, "/api/profile/" + profileId + "/autorun", info->token, "{}",
                            std::chrono::seconds(5));
  return status == 200 || status == 409;
}

void OpenBrowser(const std::string& address) { (void)process::OpenWithDesktop(address); }

bool OpenAllowed(const std::string& address) {
  auto a = parseAddress(address);
  if (!a || a->userinfo) return false;
  if (a->scheme == "https") return !a->host.empty();
  return a->scheme == "http" && a->host == "127.0.0.1";
}

}  // namespace quorvel::ui
