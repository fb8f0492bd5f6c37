// One loopback HTTP server that plays several web sites, told apart by the Host header.
// Chromium reaches it through HostResolverRules(), so page addresses keep their real-looking
// host names (www.naukri.test) and no port. Every request is recorded; tests keep per-test
// state in it. Handlers run on the server's threads.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::fakes {

struct Recorded {
  std::string method;
  std::string host;    // lower-case, without port
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::multimap<std::string, std::string> headers;
  std::string body;
};

class Sites {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  Sites();
  // The same over TLS with a certificate and key in PEM files (see tls.h).
  Sites(const std::string& certFile, const std::string& keyFile);
  ~Sites();
  Sites(const Sites&) = delete;
  Sites& operator=(const Sites&) = delete;

  // Listens on 127.0.0.1 with a free port; gives the port (0 on failure).
  int Start();
  void Stop();
  int Port() const { return port_; }

  // A route: host (case-insensitive), method ("GET", "POST", ... or "*"), path exact or a
  // prefix ending in "*". The first route added that matches wins. Unknown routes give 404.
  void Handle(const std::string& host, const std::string& method, const std::string& path, Handler h);
  void Get(const std::string& host, const std::string& path, Handler h) {
    Handle(host, "GET", path, std::move(h));
  }
  void Post(const std::string& host, const std::string& path, Handler h) {
    Handle(host, "POST", path, std::move(h));
  }
  // A fixed answer.
  void Page(const std::string& host, const std::string& path, std::string body,
            std::string contentType = "text/html; charset=utf-8");

  std::vector<Recorded> Requests() const;
  // Requests to one host and path (query ignored).
  std::vector<Recorded> RequestsTo(const std::string& host, const std::string& path) const;
  void ClearRequests();
  // Requests to one host since the start (ClearRequests leaves it), counted without a copy.
  long RequestCount(const std::string& host) const;

  // Per-test state shared with handlers.
  void SetState(const std::string& key, const std::string& value);
  std::string State(const std::string& key) const;

  // "--host-resolver-rules=MAP *.test 127.0.0.1:PORT, MAP host 127.0.0.1:PORT, ..." for every
  // host under .test and every host with a route.
  std::string HostResolverRules() const;
  // The rules for several servers: every host with a route mapped to its own server, then
  // *.test to the first server. Chromium takes the first rule that matches.
  static std::string HostResolverRules(const std::vector<const Sites*>& servers);
  // "http://" + host + path.
  static std::string URL(const std::string& host, const std::string& path) { return "http://" + host + path; }

 private:
  struct Route {
    std::string host, method, path;
    Handler h;
  };
  void dispatch(const httplib::Request& req, httplib::Response& res);
  void setUp();
  std::vector<std::string> hosts() const;

  std::unique_ptr<httplib::Server> own_;
  httplib::Server& srv_;
  std::thread th_;
  std::atomic<bool> ended_{false};
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<Route> routes_;
  std::vector<Recorded> requests_;
  std::map<std::string, long> counts_;  // host -> requests
  std::map<std::string, std::string> state_;
};

}  // namespace quorvel::fakes
