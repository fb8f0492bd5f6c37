// A control server on loopback for tests: a temporary data folder with the runnable profile
// "cand" (the run scenario's, with every detail a live run needs), a fake clock, scripted
// portals handed out by the portal factory, and a small HTTP client that sends the token.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "fakes/scenario.h"
#include "ui/server.h"

namespace quorvel::testing {

// A point the run's task stops at until the test opens it.
class Gate {
 public:
  void pass() {
    std::unique_lock lk(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return open_; });
  }
  void open() {
    std::lock_guard lk(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // True once n tasks have arrived (within the limit).
  bool arrived(int n = 1, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return arrived_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int arrived_ = 0;
};

struct Reply {
  int status = 0;
  std::string body;
  Json json;
  httplib::Headers headers;
};

// One request to the server on `port`; the token goes in X-Token unless it is empty or the
// headers carry one.
inline Reply httpCall(int port, const std::string& token, const std::string& method, const std::string& path,
                      const std::string& body = "", httplib::Headers headers = {}) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(10, 0);
  if (!token.empty() && !headers.count("X-Token")) headers.emplace("X-Token", token);
  httplib::Result r = method == "GET"      ? c.Get(path, headers)
                      : method == "POST"   ? c.Post(path, headers, body, "application/json")
                      : method == "PUT"    ? c.Put(path, headers, body, "application/json")
                      : method == "DELETE" ? c.Delete(path, headers)
                                           : c.Options(path, headers);
  Reply out;
  if (!r) {
    ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(r.error());
    return out;
  }
  out.status = r->status;
  out.body = r->body;
  out.headers = r->headers;
  out.json = Json::parse(r->body, nullptr, false);
  return out;
}

// The keys of a reply in their order with each value's kind ("s" text, "i" whole number, "f"
// fraction, "b" true or false, "n" null), lists by their first item; below `depth` levels a
// filled object or list is "{..}" or "[..]". Not JSON gives "not JSON".
inline std::string shapeOf(const OrderedJson& j, int depth) {
  switch (j.type()) {
    case OrderedJson::value_t::object: {
      if (j.empty()) return "{}";
      if (depth == 0) return "{..}";
      std::string out = "{";
      for (const auto& [k, v] : j.items())
        out += (out.size() > 1 ? "," : "") + k + ":" + shapeOf(v, depth - 1);
      return out + "}";
    }
    case OrderedJson::value_t::array:
      if (j.empty()) return "[]";
      return depth == 0 ? "[..]" : "[" + shapeOf(j.front(), depth - 1) + "]";
    case OrderedJson::value_t::string:
      return "s";
    case OrderedJson::value_t::boolean:
      return "b";
    case OrderedJson::value_t::null:
      return "n";
    case OrderedJson::value_t::number_float:
      return "f";
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_unsigned:
      return "i";
    default:
      return "?";
  }
}
inline std::string shape(const std::string& body, int depth = 8) {
  OrderedJson j = OrderedJson::parse(body, nullptr, false);
  return j.is_discarded() ? "not JSON" : shapeOf(j, depth);
}

// Polls GET /api/activity until pred holds (true) or `limit` passes (false).
inline bool pollUntil(int port, const std::string& token, const std::function<bool(const Json&)>& pred,
                      std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    Json a = httpCall(port, token, "GET", "/api/activity?since=0").json;
    if (a.is_object() && pred(a)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Makes a profile of the scenario fit for a live run.
inline void completeProfile(config::Profile& p) {
  p.user.email = "asha@example.com";
  fakes::CompleteRunProfile(p);
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    completeProfile(s.profile);
    ASSERT_FALSE(s.profile.Save());
    srv = ui::Server::New();
    ui::Timings t;
    t.watchEvery = std::chrono::milliseconds(50);
    srv->SetTimings(adjust(t));
    srv->SetPortalFactory([this](const Context&, const config::Profile&, engine::PortalKind portal,
                                 const engine::Logger&) -> Result<engine::PortalPtr> {
      std::lock_guard lk(mu);
      opened.push_back(std::string(engine::PortalID(portal)));
      std::shared_ptr<fakes::ScriptedPortal> next = s.portal;
      if (!queue.empty()) {
        next = queue.front();
        queue.pop_front();
      }
      return fakes::AsDriver(next);
    });
    prepare();
    auto addr = srv->Start();
    ASSERT_TRUE(addr.has_value());
    start = *addr;
  }

  void TearDown() override {
    for (auto& g : gates) g->open();
    srv.reset();
  }

  // Tests change the watcher's limits here, and set up the server further before its start.
  virtual ui::Timings adjust(ui::Timings t) { return t; }
  virtual void prepare() {}

  std::shared_ptr<Gate> gate() {
    gates.push_back(std::make_shared<Gate>());
    return gates.back();
  }
  // A portal whose first call of `op` stops at the returned gate.
  std::shared_ptr<Gate> holdAt(fakes::ScriptedPortal& p, std::string op) {
    auto g = gate();
    auto first = std::make_shared<std::atomic<bool>>(true);
    auto before = p.onCall;
    p.onCall = [g, first, op, before](std::string_view o, std::string_view what) {
      if (before) before(o, what);
      if (o == op && first->exchange(false)) g->pass();
    };
    return g;
  }

  Reply call(const std::string& method, const std::string& path, const std::string& body = "",
             httplib::Headers headers = {}, bool token = true) {
    return httpCall(srv->Port(), token ? srv->Token() : "", method, path, body, std::move(headers));
  }
  Reply get(const std::string& path) { return call("GET", path); }
  Reply post(const std::string& path, const std::string& body) { return call("POST", path, body); }

  Json poll(long long since = 0) { return get("/api/activity?since=" + std::to_string(since)).json; }
  // Polls the activity until pred holds (true) or 10 s pass (false).
  bool waitFor(const std::function<bool(const Json&)>& pred,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return pollUntil(srv->Port(), srv->Token(), pred, limit);
  }
  bool waitIdle() {
    return waitFor([](const Json& a) { return a.is_object() && !a.value("running", true); });
  }
  static bool hasLine(const Json& a, std::string_view part) { return countLines(a, part) > 0; }
  static int countLines(const Json& a, std::string_view part) {
    int n = 0;
    if (a.is_object() && a.contains("lines"))
      for (const auto& l : a["lines"])
        if (l.get<std::string>().find(part) != std::string::npos) ++n;
    return n;
  }
  bool waitLine(std::string_view part) {
    return waitFor([&](const Json& a) { return hasLine(a, part); });
  }

  fakes::Scenario s;
  std::unique_ptr<ui::Server> srv;
  std::string start;
  std::mutex mu;
  std::vector<std::string> opened;                           // portals the factory opened
  std::deque<std::shared_ptr<fakes::ScriptedPortal>> queue;  // handed out before s.portal
  std::vector<std::shared_ptr<Gate>> gates;
};

}  // namespace quorvel::testing
