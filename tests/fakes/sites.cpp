/*
 * Serves many named test sites from one local HTTP or HTTPS server and records each request it
 * dispatches. Handle and Page add routes; Start binds a free port and listens on its own thread;
 * dispatch then picks a route by the Host header, method and path. HostResolverRules builds the
 * browser switch that sends those host names to the port, so call it after Start and after the
 * routes are added. One mutex guards the routes, the records and the state shared with handlers.
 */
#include "fakes/sites.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "fakes/html.h"

namespace quorvel::fakes {
namespace {

// Lowercases the name and drops the port, so "Shop.test:8080" becomes "shop.test". A bracketed
// IPv6 host is cut at its bracket first, because its own colons would mislead the search for the
// port.
std::string hostOf(const httplib::Request& req) {
  std::string h = Lower(req.get_header_value("Host"));
  if (!h.empty() && h.front() == '[') {
    auto end = h.find(']');
    return end == std::string::npos ? h : h.substr(1, end - 1);
  }
  auto colon = h.rfind(':');
  return colon == std::string::npos ? h : h.substr(0, colon);
}

bool pathMatches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*')
    return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == path;
}

}  // namespace

// srv_ refers to the object own_ holds, so own_ has to be initialized first.
Sites::Sites() : own_(std::make_unique<httplib::Server>()), srv_(*own_) { setUp(); }

Sites::Sites(const std::string& certFile, const std::string& keyFile)
    : own_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), srv_(*own_) {
  setUp();
}

void Sites::setUp() {
  auto d = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  srv_.Get(".*", d);
  srv_.Post(".*", d);
  srv_.Put(".*", d);
  srv_.Patch(".*", d);
  srv_.Delete(".*", d);
  srv_.Options(".*", d);
  // Chromium keeps up to six connections per host open; a thread each, for several hosts.
  srv_.new_task_queue = [] { return new httplib::ThreadPool(48); };
  srv_.set_keep_alive_max_count(1000);
  // An idle kept-alive connection occupies a pool thread, so a short timeout in seconds gives it
  // back soon.
  srv_.set_keep_alive_timeout(2);
}

Sites::~Sites() { Stop(); }

int Sites::Start() {
  port_ = srv_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    port_ = 0;
    return 0;
  }
  // Reset before the thread starts; a true left from an earlier run would end the wait below at
  // once.
  ended_ = false;
  th_ = std::thread([this] {
    srv_.listen_after_bind();
    ended_ = true;
  });
  // A server that fails to listen ends at once; do not wait for it forever.
  while (!srv_.is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!srv_.is_running()) {
    // Joining here leaves th_ not joinable, so a later Stop does nothing and the caller just sees
    // port 0.
    th_.join();
    port_ = 0;
  }
  return port_;
}

void Sites::Stop() {
  // Makes Stop harmless before Start or when repeated, as when a test stops the server and the
  // destructor does so again.
  if (th_.joinable()) {
    srv_.stop();
    th_.join();
  }
}

void Sites::Handle(const std::string& host, const std::string& method, const std::string& path, Handler h) {
  std::lock_guard g(mu_);
  routes_.push_back({Lower(host), method, path, std::move(h)});
}

void Sites::Page(const std::string& host, const std::string& path, std::string body,
                 std::string contentType) {
  Handle(
      host, "GET", path,
      [body = std::move(body), contentType = std::move(contentType)](
          const httplib::Request&, httplib::Response& res) { res.set_content(body, contentType.c_str()); });
}

void Sites::dispatch(const httplib::Request& req, httplib::Response& res) {
  Recorded r;
  r.method = req.method;
  r.host = hostOf(req);
  r.path = req.path;
  r.target = req.target;
  for (auto& [k, v] : req.headers) r.headers.emplace(k, v);
  r.body = req.body;
  Handler h;
  {
    std::lock_guard g(mu_);
    // Recorded before a route is looked up, so requests that end in a 404 appear too.
    requests_.push_back(r);
    counts_[r.host]++;
    for (auto& rt : routes_) {
      if (rt.host != r.host) continue;
      if (rt.method != "*" && rt.method != req.method) continue;
      if (!pathMatches(rt.path, req.path)) continue;
      // Copied out so that it can run after the lock is released. A handler may then call State,
      // SetState or Requests without deadlock, and a slow one does not hold up other requests;
      // handlers can therefore run at the same time.
      h = rt.h;
      break;
    }
  }
  if (!h) {
    res.status = 404;
    res.set_content("no such page", "text/plain");
    return;
  }
  h(req, res);
}

std::vector<Recorded> Sites::Requests() const {
  std::lock_guard g(mu_);
  return requests_;
}

std::vector<Recorded> Sites::RequestsTo(const std::string& host, const std::string& path) const {
  std::lock_guard g(mu_);
  std::vector<Recorded> out;
  for (auto& r : requests_)
    if (r.host == Lower(host) && r.path == path) out.push_back(r);
  return out;
}

long Sites::RequestCount(const std::string& host) const {
  std::lock_guard g(mu_);
  auto it = counts_.find(Lower(host));
  return it == counts_.end() ? 0 : it->second;
}

void Sites::ClearRequests() {
  std::lock_guard g(mu_);
  // Empties only the list: counts_ is kept, so RequestCount still includes earlier requests.
  requests_.clear();
}

void Sites::SetState(const std::string& key, const std::string& value) {
  std::lock_guard g(mu_);
  state_[key] = value;
}

std::string Sites::State(const std::string& key) const {
  std::lock_guard g(mu_);
  auto it = state_.find(key);
  // An unknown key reads the same as one set to an empty string.
  return it == state_.end() ? "" : it->second;
}

std::vector<std::string> Sites::hosts() const {
  std::vector<std::string> out;
  std::lock_guard g(mu_);
  for (auto& r : routes_)
    if (std::find(out.begin(), out.end(), r.host) == out.end()) out.push_back(r.host);
  return out;
}

std::string Sites::HostResolverRules() const {
  const std::string to = " 127.0.0.1:" + std::to_string(port_);
  // With port 5000 and the host "shop.test", the list maps *.test and then shop.test to port 5000.
  // The explicit entries are what cover hosts outside .test.
  std::string rules = "MAP *.test" + to;
  for (auto& h : hosts()) rules += ", MAP " + h + to;
  return "--host-resolver-rules=" + rules;
}

std::string Sites::HostResolverRules(const std::vector<const Sites*>& servers) {
  std::vector<std::string> rules;
  for (const Sites* s : servers)
    for (auto& h : s->hosts()) rules.push_back("MAP " + h + " 127.0.0.1:" + std::to_string(s->port_));
  // Placed last because the browser takes the first rule that fits: each server keeps its own
  // hosts, and other .test names go to the first server.
  if (!servers.empty()) rules.push_back("MAP *.test 127.0.0.1:" + std::to_string(servers.front()->port_));
  std::string out;
  for (auto& r : rules) out += (out.empty() ? "" : ", ") + r;
  return "--host-resolver-rules=" + out;
}

}  // namespace quorvel::fakes
