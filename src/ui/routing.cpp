// The router, the answer helpers and the request-body reader.
#include "ui/routing.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <set>

#include "base/text.h"

namespace quorvel::ui {

namespace {

// A bare "{}" is too short to hold a name and is matched as literal text.
bool isWildcard(const std::string& seg) { return seg.size() > 2 && seg.front() == '{' && seg.back() == '}'; }

}  // namespace

std::string Request::var(const std::string& key) const {
  auto it = vars.find(key);
  return it == vars.end() ? std::string() : it->second;
}

void Router::add(std::string_view method, std::string_view pattern, Handler h, Lane lane, BodyRule body) {
  Route r{std::string(method), PathSegments(pattern), std::move(h), lane, body};
  // "/{$}" is the root only: one empty segment.
  if (r.segs.size() == 1 && r.segs[0] == "{$}") r.segs[0].clear();
  // Order of adding matters: serve and find both take the first route that fits, so a literal path
  // must be added before a wildcard that also covers it.
  routes_.push_back(std::move(r));
}

bool Router::matches(const Route& r, const std::vector<std::string>& path,
                     std::map<std::string, std::string>* vars) {
  if (r.segs.size() != path.size()) return false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (isWildcard(r.segs[i])) {
      // A wildcard needs text: "/a/{x}" does not match "/a/", whose last segment is empty.
      if (path[i].empty()) return false;
      // Variables are written while matching goes on, so a route that fails at a later segment may
      // leave some behind. Callers must discard them on false.
      if (vars) (*vars)[r.segs[i].substr(1, r.segs[i].size() - 2)] = path[i];
    } else if (r.segs[i] != path[i]) {
      return false;
    }
  }
  return true;
}

void Router::serve(const HttpRequest& req, HttpReply& res) const {
  std::set<std::string> allowed;
  const std::string method = req.method == "HEAD" ? "GET" : req.method;
  for (const auto& r : routes_) {
    // A fresh request for each route keeps variables of a failed match from reaching the next
    // handler.
    Request call{req, {}};
    if (!matches(r, req.segments, &call.vars)) continue;
    if (r.method != method) {
      // The path fits but the method does not, so the search goes on, as a later route may take
      // it. If none does, a POST to a path with only a GET route is answered 405 with "Allow: GET,
      // HEAD".
      allowed.insert(r.method);
      if (r.method == "GET") allowed.insert("HEAD");
      continue;
    }
    // Size is checked before the form is parsed, so an oversized body is never split into parts.
    if (req.body.size() > r.body.limit) return refuseBody(r.body, res);
    std::optional<std::vector<FormPart>> form;
    if (r.body.form) form = ParseMultipart(req);
    // The form lives on this stack frame: a handler must not keep the pointer after it returns.
    if (form) call.form = &*form;
    r.handler(call, res);
    return;
  }
  res.headers.set("X-Content-Type-Options", "nosniff");
  if (allowed.empty()) {
    writeText(res, 404, "404 page not found");
    return;
  }
  res.headers.set("Allow", Join(std::vector<std::string>(allowed.begin(), allowed.end()), ", "));
  writeText(res, 405, "Method Not Allowed");
}

const Router::Route* Router::find(const HttpRequest& req) const {
  // The method mapping and first-match order must stay the same as in serve, or a request would
  // get the lane and body rule of a different route than the one that answers it.
  const std::string method = req.method == "HEAD" ? "GET" : req.method;
  for (const auto& r : routes_)
    if (r.method == method && matches(r, req.segments, nullptr)) return &r;
  return nullptr;
}

Lane Router::lane(const HttpRequest& req) const {
  const Route* r = find(req);
  return r ? r->lane : Lane::Short;
}

const BodyRule& Router::bodyRule(const HttpRequest& req) const {
  const Route* r = find(req);
  // The reference points into routes_, so adding a route later may invalidate it.
  return r ? r->body : kSmallBody;
}

size_t Router::largestBody() const {
  size_t most = kSmallBody.limit;
  for (const auto& r : routes_) most = std::max(most, r.body.limit);
  return most;
}

void refuseBody(const BodyRule& rule, HttpReply& res) { fail(res, rule.status, rule.message); }

bool refusedByLength(const BodyRule& rule, const HttpRequest& req) {
  // False means only that the declared length gives no ground to refuse. Form routes, a missing
  // header and an unparsable number all pass here, and serve still measures the body itself.
  if (rule.form || !req.headers.has("Content-Length")) return false;
  auto n = ParseWholeInt(req.headers.get("Content-Length"));
  return n && *n >= 0 && static_cast<unsigned long long>(*n) > rule.limit;
}

void stampHeaders(const HttpRequest& req, HttpReply& res) {
  auto add = [&res](const char* key, const char* value) {
    // A header the handler has already set is kept.
    if (!res.headers.has(key)) res.headers.add(key, value);
  };
  const std::string_view path = RawPath(req.target);
  if (StartsWith(path, "/api/")) {
    add("Cache-Control", "no-store");
    add("X-Content-Type-Options", "nosniff");
  } else if (path == "/" || path == "/index.html") {
    add("X-Frame-Options", "DENY");
    add("Content-Security-Policy", "frame-ancestors 'none'");
  }
}

void writeJson(HttpReply& res, const OrderedJson& value) {
  // A null value is sent as an empty list.
  std::string text = value.is_null() ? "[]" : DumpJson(value);
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
             (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. Two more bytes are skipped
      // here and the loop's own step skips the third.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  out += '\n';
  // Zero means no status was chosen yet; one set by fail stays.
  if (res.status == 0) res.status = 200;
  res.setContent(std::move(out), "application/json");
}

void fail(HttpReply& res, int status, std::string_view message) {
  OrderedJson j = OrderedJson::object();
  j["error"] = std::string(message);
  res.status = status;
  writeJson(res, j);
}

void writeText(HttpReply& res, int status, std::string_view message) {
  res.status = status;
  res.setContent(std::string(message) + "\n", "text/plain; charset=utf-8");
}

std::optional<config::Profile> load(const Request& req, HttpReply& res) {
  auto p = config::Load(req.var("name"));
  if (!p) {
    fail(res, 404, p.error().message());
    return std::nullopt;
  }
  return std::move(*p);
}

namespace {

// Builds the body's value; containers join their parent only when they are complete, so the
// root object holds exactly the members read whole before a fault.
struct PartialSax : nlohmann::json_sax<Json> {
  // The open containers, root first. keys runs in step with it, one entry for each container, and
  // an array's entry stays empty.
  std::vector<Json> stack;
  std::vector<std::string> keys;
  bool finished = false;

  bool put(Json v) {
    if (stack.empty()) return true;  // a top-level scalar: not an object
    Json& top = stack.back();
    if (top.is_object())
      top[keys.back()] = std::move(v);
    else
      top.push_back(std::move(v));
    return true;
  }
  bool close() {
    // The root is left on the stack for decodeBody to take. For the cut text {"a":1,"b":[2 the
    // root holds only "a", since the list never closed and so never joined it.
    if (stack.size() == 1) {
      finished = true;
      return true;
    }
    Json v = std::move(stack.back());
    stack.pop_back();
    // With the child's entry gone, keys.back() is again the parent's pending key, which put needs
    // to store the child.
    keys.pop_back();
    return put(std::move(v));
  }
  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return put(nullptr); }
  bool start_object(std::size_t) override {
    stack.emplace_back(Json::object());
    keys.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    keys.back() = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    stack.emplace_back(Json::array());
    keys.emplace_back();
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

}  // namespace

Body decodeBody(std::string_view text) {
  PartialSax sax;
  // The last argument turns strict mode off, so text after the root value is not a fault.
  bool parsed = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, false);
  Body b;
  const bool object = !sax.stack.empty() && sax.stack.front().is_object();
  if (object) b.obj = std::move(sax.stack.front());
  // After a fault obj may still hold members while ok is false, so callers must check ok before
  // treating the body as complete.
  b.ok = parsed && sax.finished && object;
  return b;
}

std::optional<long long> wholeMember(const Json& obj, const char* key, bool* bad) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) {
    // 9223372036854775808 is one more than a signed 64-bit value can hold and would turn negative,
    // so it counts as bad.
    if (it->is_number_unsigned() && it->get<unsigned long long>() > 9223372036854775807ULL) {
      if (bad) *bad = true;
      return std::nullopt;
    }
    return it->get<long long>();
  }
  // Strings, booleans and fractions end here, and so does 1.0, which the parser reads as a float.
  // The flag is only ever set, never cleared, so one flag can collect the result of several calls.
  if (bad) *bad = true;
  return std::nullopt;
}

bool validJobID(std::string_view id) {
  if (id.empty() || id.size() > 40) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
  });
}

bool sameSecret(std::string_view a, std::string_view b) {
  // Two empty values do not match, so an unset secret equals nothing.
  if (a.size() != b.size() || a.empty()) return false;
  // The comparison takes the same time wherever the bytes differ, which an ordinary comparison
  // does not promise.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorvel::ui
