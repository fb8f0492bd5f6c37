// The page document and a 400-row list (close calls) over loopback, asked as Chromium asks
// ("Accept-Encoding: gzip, deflate, br, zstd"), beside a bare cpp-httplib server that answers
// the same bytes as they are. Each iteration times one request to each, in turn, on kept-alive
// connections; the counters give both medians and 95th percentiles and their ratio. The activity
// poll is timed the same way while 50 other clients poll each server without pause. Last,
// pipelined keep-alive polls: batches of activity polls sent in one write on one connection,
// beside a bare Beast server that answers the same bytes (side by side, in rounds).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "config/profile.h"
#include "engine/db.h"
#include "engine/sqlite.h"
#include "side_by_side.h"
#include "ui/server.h"

namespace quorvel::ui {
namespace {

const httplib::Headers kChromium = {{"Accept-Encoding", "gzip, deflate, br, zstd"},
                                    {"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}};

struct World {
  std::string dir;
  std::unique_ptr<Server> srv;
  httplib::Server bare;
  std::thread bareThread;
  int barePort = 0;
  std::string page, list, activity;

  World() {
    char tmpl[] = "/tmp/qv-bench-wire-XXXXXX";
    dir = mkdtemp(tmpl);
    ::setenv("QUORV_HOME", dir.c_str(), 1);
    config::Profile p = config::Default();
    p.name = "asha";
    p.label = "Asha";
    p.user.name = "Asha Rao";
    if (p.Save()) std::abort();
    fill(p.DBPath());
    srv = Server::New();
    if (!srv->Start()) std::abort();
    httplib::Client c("127.0.0.1", srv->Port());
    page = c.Get("/?t=" + srv->Token())->body;
    list = c.Get("/api/profile/asha/close-calls", {{"X-Token", srv->Token()}})->body;
    activity = c.Get("/api/activity?since=0", {{"X-Token", srv->Token()}})->body;
    // The bare server: the same bytes, in a type the library does not compress.
    bare.Get("/page", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(page, "application/octet-stream");
    });
    bare.Get("/list", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(list, "application/octet-stream");
    });
    bare.Get("/activity", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(activity, "application/octet-stream");
    });
    // A worker per poller, as ours has: the library's default pool holds one thread per
    // kept-alive connection and would make the bare side wait for a free one.
    bare.new_task_queue = [] { return new httplib::ThreadPool(64); };
    barePort = bare.bind_to_any_port("127.0.0.1");
    bareThread = std::thread([this] { bare.listen_after_bind(); });
    while (!bare.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~World() {
    bare.stop();
    bareThread.join();
    srv.reset();
    std::filesystem::remove_all(dir);
  }

  static void fill(const std::string& path) {
    auto db = engine::OpenDB(path);
    if (!db) std::abort();
    auto* c = db->sql();
    const TimePoint now = Now();
    engine::sqlite::Tx tx(*c);
    auto ins = c->Prepare(
        "INSERT INTO jobs (portal, job_id, title, company, url, status, reason, score, attempts, first_seen, "
        "last_seen) VALUES ('naukri', ?1, 'Senior Backend Engineer (Go, Kafka)', ?2, ?3, 'below_cutoff', "
        "'score 61.0 < 65', 61, 1, ?4, ?4)");
    if (!ins) std::abort();
    for (int i = 0; i < 400; ++i) {
      const std::string id = std::to_string(300000000 + i);
      ins->BindAll(id, "Company " + std::to_string(i), "https://www.naukri.com/job-" + id,
                   StampText(now - std::chrono::minutes(i)));
      if (ins->Run()) std::abort();
      ins->Reset();
    }
    if (tx.Commit()) std::abort();
  }
};

World& world() {
  static World w;
  return w;
}

double at(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

void sideBySide(benchmark::State& state, const std::string& ours, const httplib::Headers& oursHeaders,
                const std::string& bare, size_t want) {
  World& w = world();
  httplib::Client a("127.0.0.1", w.srv->Port()), b("127.0.0.1", w.barePort);
  a.set_keep_alive(true);
  b.set_keep_alive(true);
  a.set_decompress(false);
  httplib::Headers h = kChromium;
  h.insert(oursHeaders.begin(), oursHeaders.end());
  std::vector<double> mine, base;
  auto timed = [](httplib::Client& c, const std::string& path, const httplib::Headers& hs, size_t want,
                  std::vector<double>& into) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.Get(path, hs);
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    return r && r->status == 200 && r->body.size() == want;
  };
  for (auto _ : state) {
    if (!timed(a, ours, h, want, mine) || !timed(b, bare, kChromium, want, base)) {
      state.SkipWithError("a request failed or came back changed");
      break;
    }
  }
  if (mine.empty()) return;
  state.counters["ours_p50_ms"] = at(mine, 0.5);
  state.counters["ours_p95_ms"] = at(mine, 0.95);
  state.counters["bare_p50_ms"] = at(base, 0.5);
  state.counters["bare_p95_ms"] = at(base, 0.95);
  state.counters["ratio_p50"] = at(mine, 0.5) / at(base, 0.5);
  state.counters["bytes"] = static_cast<double>(want);
}

void BM_PageDocument(benchmark::State& state) {
  World& w = world();
  sideBySide(state, "/?t=" + w.srv->Token(), {}, "/page", w.page.size());
}
BENCHMARK(BM_PageDocument)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CloseCalls400(benchmark::State& state) {
  World& w = world();
  sideBySide(state, "/api/profile/asha/close-calls", {{"X-Token", w.srv->Token()}}, "/list", w.list.size());
}
BENCHMARK(BM_CloseCalls400)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps `n` clients polling a path on kept-alive connections until it goes.
class Pollers {
 public:
  Pollers(int port, std::string path, httplib::Headers headers, int n) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this, port, path, headers] {
        httplib::Client c("127.0.0.1", port);
        c.set_keep_alive(true);
        while (!stop_) (void)c.Get(path, headers);
      });
  }
  ~Pollers() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_ActivityUnder50Pollers(benchmark::State& state) {
  World& w = world();
  const httplib::Headers token = {{"X-Token", w.srv->Token()}};
  Pollers ours(w.srv->Port(), "/api/activity?since=0", token, 50);
  Pollers bare(w.barePort, "/activity", {}, 50);
  sideBySide(state, "/api/activity?since=0", token, "/activity", w.activity.size());
}
BENCHMARK(BM_ActivityUnder50Pollers)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// A bare Beast server on 127.0.0.1: a thread per connection reads each request and answers the
// given bytes, keeping the connection.
class BareBeast {
 public:
  explicit BareBeast(std::string body) : body_(std::move(body)) {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] {
      while (true) {
        tcp::socket s(io_);
        boost::system::error_code ec;
        acceptor_.accept(s, ec);
        if (ec) return;
        std::thread([this, s = std::move(s)]() mutable { serve(std::move(s)); }).detach();
      }
    });
  }
  ~BareBeast() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    // The accept call may not wake on close alone: a connect does it.
    tcp::socket wake(io_);
    wake.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port_)}, ec);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void serve(tcp::socket s) {
    s.set_option(tcp::no_delay(true));
    boost::beast::flat_buffer buf;
    boost::system::error_code ec;
    while (true) {
      bhttp::request<bhttp::empty_body> req;
      bhttp::read(s, buf, req, ec);
      if (ec) return;
      bhttp::response<bhttp::string_body> res{bhttp::status::ok, 11};
      res.set(bhttp::field::content_type, "application/json");
      res.body() = body_;
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      bhttp::write(s, res, ec);
      if (ec) return;
    }
  }

  std::string body_;
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  int port_ = 0;
  std::thread thread_;
};

// One kept connection that sends kBatch polls in one write and reads their answers.
constexpr int kBatch = 16;

class Pipeliner {
 public:
  Pipeliner(int port, const std::string& target, const std::string& token) : s_(io_) {
    s_.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    s_.set_option(tcp::no_delay(true));
    std::string one = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!token.empty()) one += "X-Token: " + token + "\r\n";
    one += "\r\n";
    for (int i = 0; i < kBatch; ++i) batch_ += one;
  }
  // False when an answer failed or came back changed.
  bool round(size_t want) {
    asio::write(s_, asio::buffer(batch_));
    for (int i = 0; i < kBatch; ++i) {
      bhttp::response<bhttp::string_body> res;
      boost::system::error_code ec;
      bhttp::read(s_, buf_, res, ec);
      if (ec || res.result_int() != 200 || res.body().size() != want) return false;
    }
    return true;
  }

 private:
  asio::io_context io_;
  tcp::socket s_;
  boost::beast::flat_buffer buf_;
  std::string batch_;
};

struct PipelineCase {
  BareBeast bare{world().activity};
  Pipeliner ours{world().srv->Port(), "/api/activity?since=0", world().srv->Token()};
  Pipeliner theirs{bare.port(), "/activity", ""};
};

PipelineCase& pipelineCase() {
  static PipelineCase c;
  return c;
}

// Per call: one batch of kBatch polls; polls per second = kBatch / (ours_us / 1e6).
[[maybe_unused]] auto* pipelined = bench::SideBySide(
    "PipelinedPolls16_vs_bare",
    [] {
      if (!pipelineCase().ours.round(world().activity.size())) std::abort();
    },
    [] {
      if (!pipelineCase().theirs.round(world().activity.size())) std::abort();
    });

}  // namespace
}  // namespace quorvel::ui
