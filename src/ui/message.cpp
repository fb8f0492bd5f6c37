// The request and reply values and the one percent-decoder.
#include "ui/message.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"

namespace quorvel::ui {

namespace {

// Folds only A to Z, so the result does not depend on the locale and bytes above ASCII must match
// exactly. The size test comes first because std::equal walks b by a's length.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Returns -1 for a character that is no hex digit, so callers must test the sign before they
// combine two digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A header parameter's value (`name="value"` or `name=value`) of a header line; empty when absent.
std::string headerParam(std::string_view header, std::string_view name) {
  size_t at = 0;
  while ((at = header.find(name, at)) != std::string_view::npos) {
    // A match counts only at the start of a parameter. Looking for "name" in `form-data;
    // filename="a.txt"; name="f"`, the hit inside "filename" follows an "e" and is passed over;
    // the later one follows a blank and gives "f".
    const bool starts = at == 0 || header[at - 1] == ';' || header[at - 1] == ' ' || header[at - 1] == '\t';
    size_t eq = at + name.size();
    if (!starts || eq >= header.size() || header[eq] != '=') {
      at = eq;
      continue;
    }
    std::string_view rest = header.substr(eq + 1);
    if (!rest.empty() && rest.front() == '"') {
      std::string v;
      for (size_t i = 1; i < rest.size(); ++i) {
        // A backslash makes the next character literal, so `"a\"b"` gives a"b instead of ending at
        // the inner quote.
        if (rest[i] == '\\' && i + 1 < rest.size()) {
          v += rest[++i];
        } else if (rest[i] == '"') {
          return v;
        } else {
          v += rest[i];
        }
      }
      // A quoted value that never closes gives what was read up to the end of the header.
      return v;
    }
    return std::string(rest.substr(0, rest.find_first_of("; \t")));
  }
  return "";
}

// The parts of a multipart body in their order. False when the body is not a well-formed form.
bool parseParts(std::string_view contentType, std::string_view body, std::vector<FormPart>& out) {
  // On false, out may already hold the parts read before the fault; ParseMultipart then drops the
  // whole list.
  const std::string boundary = headerParam(contentType, "boundary");
  if (boundary.empty() || boundary.size() > 70) return false;
  const std::string delim = "--" + boundary;
  size_t at = body.find(delim);
  if (at == std::string_view::npos) return false;
  // From here on, each round of the loop starts with at just behind a delimiter, where either "--"
  // or a line break has to follow.
  at += delim.size();
  while (true) {
    if (body.substr(at, 2) == "--") return true;  // the closing delimiter
    if (body.substr(at, 2) != "\r\n") return false;
    at += 2;
    size_t headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string_view::npos) return false;
    FormPart part;
    bool disposition = false;
    for (std::string_view line : Split(body.substr(at, headEnd - at), "\r\n")) {
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return false;
      std::string key = ToLowerASCII(TrimASCII(line.substr(0, colon)));
      std::string value = TrimASCII(line.substr(colon + 1));
      if (key == "content-disposition") {
        if (!StartsWith(ToLowerASCII(value), "form-data")) return false;
        disposition = true;
        part.name = headerParam(value, "name");
        part.filename = headerParam(value, "filename");
      } else if (key == "content-type") {
        part.contentType = value;
      }
    }
    // A part without a form-data disposition or with an empty name fails the whole body, not just
    // that part.
    if (!disposition || part.name.empty()) return false;
    size_t start = headEnd + 4;
    // The line break before a delimiter belongs to the delimiter, so it is left out of the
    // content. An upload's own trailing line break is kept, and an empty part gives end equal to
    // start.
    size_t end = body.find("\r\n" + delim, start);
    if (end == std::string_view::npos) return false;
    part.content = std::string(body.substr(start, end - start));
    out.push_back(std::move(part));
    at = end + 2 + delim.size();
  }
}

}  // namespace

void Fields::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

// The new field goes to the end, so replacing a field may change its place in the order.
void Fields::set(std::string_view name, std::string value) {
  erase(name);
  fields_.emplace_back(std::string(name), std::move(value));
}

void Fields::erase(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
}

bool Fields::has(std::string_view name) const { return count(name) > 0; }

std::string Fields::get(std::string_view name) const {
  for (const auto& f : fields_)
    if (sameName(f.first, name)) return f.second;
  return {};
}

size_t Fields::count(std::string_view name) const {
  return static_cast<size_t>(
      std::count_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); }));
}

void Params::add(std::string name, std::string value) {
  params_.emplace_back(std::move(name), std::move(value));
}

// Unlike header fields, parameter names compare exactly: "ID" and "id" are different.
bool Params::has(std::string_view name) const {
  return std::any_of(params_.begin(), params_.end(), [&](const Param& p) { return p.first == name; });
}

std::string Params::get(std::string_view name) const {
  for (const auto& p : params_)
    if (p.first == name) return p.second;
  return {};
}

std::vector<std::string> Params::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& p : params_)
    if (p.first == name) out.push_back(p.second);
  return out;
}

std::string PercentDecode(std::string_view text, Plus plus) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text, so "%4" at the end is copied as it stands. Decoded
    // bytes are not looked at again: "%2541" gives "%41", not "A".
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // An encoded "%2B" was handled above, so it stays a plus even in a query.
    out += (c == '+' && plus == Plus::Blank) ? ' ' : c;
  }
  return out;
}

void ParseQuery(std::string_view text, Params& out) {
  size_t start = 0;
  // After a trailing "&", start equals the size; the piece is then empty and the loop ends.
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    std::string_view piece =
        text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      // Decoding comes after the splits, so "a=1%262" gives one parameter with the value "1&2".
      if (!name.empty()) out.add(PercentDecode(name, Plus::Blank), PercentDecode(value, Plus::Blank));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
}

std::string_view RawPath(std::string_view target) {
  size_t q = target.find('?');
  return q == std::string_view::npos ? target : target.substr(0, q);
}

std::vector<std::string> PathSegments(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    // Splitting before decoding keeps "/a/b%2Fc" at two segments, "a" and "b/c". A trailing slash
    // adds an empty last segment.
    out.push_back(PercentDecode(path.substr(start, slash == std::string_view::npos ? slash : slash - start),
                                Plus::Keep));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

HttpRequest MakeRequest(std::string method, std::string target, Fields headers, std::string body) {
  HttpRequest req;
  req.method = std::move(method);
  req.target = std::move(target);
  // Reads req.target, because the target parameter has already been moved from.
  req.segments = PathSegments(RawPath(req.target));
  if (size_t q = req.target.find('?'); q != std::string::npos)
    ParseQuery(std::string_view(req.target).substr(q + 1), req.params);
  req.headers = std::move(headers);
  req.body = std::move(body);
  return req;
}

FileBody::~FileBody() {
  if (fd_ >= 0) ::close(fd_);
}

// With a 100-byte slice and 10 bytes inserted at 40, the body has 110 bytes. A read of 50 at 30
// gives 10 file bytes, one at 45 gives the last 5 of the text, and one at 60 starts at slice byte
// 50. Callers must therefore continue from the returned count.
ssize_t FileBody::read(uint64_t at, char* out, size_t n) const {
  if (at >= length() || n == 0) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, length() - at));
  const uint64_t textEnd = insertAt_ + insert_.size();
  if (at >= insertAt_ && at < textEnd) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, textEnd - at));
    std::copy_n(insert_.data() + (at - insertAt_), k, out);
    return static_cast<ssize_t>(k);
  }
  // In the file: before the text a piece stops at it; after it, the file is behind by its size.
  uint64_t from = at;
  if (at < insertAt_) {
    n = static_cast<size_t>(std::min<uint64_t>(n, insertAt_ - at));
  } else {
    from -= insert_.size();
  }
  ssize_t got;
  do {
    // pread takes its own position and leaves the descriptor's alone, so reads do not depend on
    // earlier ones.
    got = ::pread(fd_, out, n, static_cast<off_t>(offset_ + from));
  } while (got < 0 && errno == EINTR);
  return got;
}

// Matching the prefix lets a charset parameter follow the type. Body fields land behind the
// query's, so Params::get prefers the query when both have a name. A second call would add the
// fields again.
void AddFormBody(HttpRequest& req) {
  if (StartsWith(ToLowerASCII(req.headers.get("Content-Type")), "application/x-www-form-urlencoded"))
    ParseQuery(req.body, req.params);
}

std::optional<std::vector<FormPart>> ParseMultipart(const HttpRequest& req) {
  const std::string type = req.headers.get("Content-Type");
  if (!StartsWith(ToLowerASCII(type), "multipart/form-data")) return std::nullopt;
  std::vector<FormPart> parts;
  // Passes the type in its original case, since the boundary must match the body byte for byte.
  if (!parseParts(type, req.body, parts)) return std::nullopt;
  return parts;
}

void HttpReply::setContent(std::string content, std::string_view type) {
  body = std::move(content);
  headers.set("Content-Type", std::string(type));
}

void SetInternalError(HttpReply& res) {
  // Starting from a fresh reply also drops a file set earlier, which would otherwise be sent in
  // place of this body.
  res = HttpReply();
  res.status = 500;
  res.setContent("{\"error\":\"internal error\"}\n", "application/json");
}

}  // namespace quorvel::ui
