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

// A routed request: the HTTP request and the {name} values of its path.
struct Request {
  const HttpRequest& http;
  std::map<std::string, std::string> vars;

  std::string var(const std::string& key) const;
  std::string query(const std::string& key) const { return http.params.get(key); }
  std::string header(const std::string& key) const { return http.headers.get(key); }
  const std::string& body() const { return http.body; }
};
using Response = HttpReply;
using Handler = std::function<void(const Request&, Response&)>;

// The route table: a method and a path pattern per route; "{x}" matches one non-empty decoded
// segment, "{$}" ends the root pattern "/" so it matches "/" only. A path no route matches gets
// the plain 404, a matching path with another method the plain 405 (GET routes also serve HEAD).
class Router {
 public:
  // `lane`: where the front runs the handler.
  void add(std::string_view method, std::string_view pattern, Handler h, Lane lane = Lane::Short);
  void serve(const HttpRequest& req, Response& res) const;
  // The lane of the route serve would run for the request (Short for none).
  Lane lane(const HttpRequest& req) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segs;
    Handler handler;
    Lane lane = Lane::Short;
  };
  // Fills `vars` (when given) with the {name} values of a match.
  static bool matches(const Route& r, const std::vector<std::string>& path,
                      std::map<std::string, std::string>* vars);
  std::vector<Route> routes_;
};

// The headers every answer of a path carries: API answers are never cached nor sniffed, the
// page is never framed.
void stampHeaders(const HttpRequest& req, Response& res);

// 200 with the value as JSON (<, > and & escaped, a line end after it); a null value, the
// list that was never filled, is written as [].
void writeJson(Response& res, const OrderedJson& value);
// The status with {"error": message}.
void fail(Response& res, int status, std::string_view message);
// A plain-text answer: the message and a line end.
void writeText(Response& res, int status, std::string_view message);
// The profile named by {name}; a failure answers 404 with the loader's message.
std::optional<config::Profile> load(const Request& req, Response& res);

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
