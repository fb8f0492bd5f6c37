// The control server's routed request and its reply, the route table and the answer helpers
// every handler uses. Never included outside src/ui.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "config/profile.h"
#include "ui/message.h"
#include "ui/wire.h"

namespace quorvel::ui {

// A routed request: the HTTP request, the {name} values of its path and, on a route that takes a
// form, its multipart parts (null when the body is no readable multipart form).
struct Request {
  const HttpRequest& http;
  std::map<std::string, std::string> vars;
  const std::vector<FormPart>* form = nullptr;

  std::string var(const std::string& key) const;
  std::string query(const std::string& key) const { return http.params.get(key); }
  std::string header(const std::string& key) const { return http.headers.get(key); }
  const std::string& body() const { return http.body; }
};
using Handler = std::function<void(const Request&, HttpReply&)>;

// What a route's body may be: at most `limit` bytes, a longer one answered `status` with
// {"error": message}. The socket's front refuses a longer body from its declared length before
// reading it, except on a form route: there what is sent is read first, since a browser still
// sending its upload when the connection closes shows no answer at all.
struct BodyRule {
  size_t limit;
  int status;
  std::string_view message;
  bool form = false;  // a multipart form, parsed once before the handler runs (Request::form)
};
inline constexpr BodyRule kSmallBody{2u << 20, 413, "request too large"};

// The route table: a method and a path pattern per route; "{x}" matches one non-empty decoded
// segment, "{$}" ends the root pattern "/" so it matches "/" only. A path no route matches gets
// the plain 404, a matching path with another method the plain 405 (GET routes also serve HEAD).
class Router {
 public:
  // `lane`: where the front runs the handler; `body`: the largest body the route takes.
  void add(std::string_view method, std::string_view pattern, Handler h, Lane lane = Lane::Short,
           BodyRule body = kSmallBody);
  // Runs the route's handler; a body over the route's rule is refused instead.
  void serve(const HttpRequest& req, HttpReply& res) const;
  // The lane of the route serve would run for the request (Short for none).
  Lane lane(const HttpRequest& req) const;
  // The body rule of the route serve would run; kSmallBody when it would run none.
  const BodyRule& bodyRule(const HttpRequest& req) const;
  // The largest body any route takes: what a door reads at most.
  size_t largestBody() const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segs;
    Handler handler;
    Lane lane = Lane::Short;
    BodyRule body = kSmallBody;
  };
  // Fills `vars` (when given) with the {name} values of a match.
  static bool matches(const Route& r, const std::vector<std::string>& path,
                      std::map<std::string, std::string>* vars);
  // The route serve would run, or null.
  const Route* find(const HttpRequest& req) const;
  std::vector<Route> routes_;
};

// The headers every answer of a path carries: API answers are never cached nor sniffed, the
// page is never framed.
void stampHeaders(const HttpRequest& req, HttpReply& res);

// 200 with the value as JSON (<, > and & escaped, a line end after it); a null value, the
// list that was never filled, is written as [].
void writeJson(HttpReply& res, const OrderedJson& value);
// The status with {"error": message}.
void fail(HttpReply& res, int status, std::string_view message);
// The refusal of a body its route's rule does not take.
void refuseBody(const BodyRule& rule, HttpReply& res);
// Whether a head alone breaks its route's rule: a declared length over the limit on a route
// that does not read a longer body first.
bool refusedByLength(const BodyRule& rule, const HttpRequest& req);
// A plain-text answer: the message and a line end.
void writeText(HttpReply& res, int status, std::string_view message);
// The profile named by {name}; a failure answers 404 with the loader's message.
std::optional<config::Profile> load(const Request& req, HttpReply& res);

// A JSON request body. `obj` holds the top-level members read before any fault (empty when
// the body is not an object); `ok` is false when the body did not decode whole.
struct Body {
  Json obj = Json::object();
  bool ok = false;
};
Body decodeBody(std::string_view text);
// A member that is a whole number (no fraction, no exponent); nullopt when absent or another
// kind of value. `bad` is set when it is present, not null and not a whole number.
std::optional<long long> wholeMember(const Json& obj, const char* key, bool* bad = nullptr);

// A job id of the job-data endpoints: 1 to 40 ASCII letters, digits, "_" or "-".
bool validJobID(std::string_view id);

// Compares two texts in time that depends only on their lengths.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace quorvel::ui
