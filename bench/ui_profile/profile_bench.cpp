// The profile screen's read, GET /api/profile/{id}, over loopback HTTP against a profile whose
// job store holds 50,000 jobs (about a year of daily runs on both portals). The data folder is
// a temp folder (removed at exit); the store is filled once by plain inserts in one transaction.
// The scheduled state is read from the unit files, so no program is started. Each benchmark also
// reports the median and 95th percentile of its single calls (p50_ms, p95_ms).
//
// BM_GetProfileBesideBare times the read beside a bare cpp-httplib server on loopback whose
// handler does only the work no profile read can skip (opening the store and reading the same
// figures) and answers the same body, in interleaved rounds on one keep-alive
// connection each, so a loaded machine slows both alike: ours_ms, bare_ms and their ratio (the
// median of the rounds' ratios, ratio_lo and ratio_hi their 10th and 90th percentiles), with
// and without the client asking for a compressed reply, and the reply's size (body_kb).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "config/profile.h"
#include "engine/db.h"
#include "engine/sqlite.h"
#include "platform/process/process.h"
#include "ui/server.h"

namespace quorvel::ui {
namespace {

constexpr int kJobs = 50000;

struct Home {
  std::string dir;
  std::unique_ptr<Server> srv;

  Home() {
    char tmpl[] = "/tmp/qv-bench-profile-XXXXXX";
    dir = mkdtemp(tmpl);
    ::setenv("QUORV_HOME", dir.c_str(), 1);
    config::Profile p = config::Default();
    p.name = "asha";
    p.label = "Asha";
    p.user.name = "Asha Rao";
    p.user.email = "asha@example.com";
    p.user.currentCity = "Pune";
    p.user.currentCTC = 12;
    p.user.expectedCTC = 18;
    p.user.noticePeriodDays = 30;
    p.user.keySkills = {"Go", "Kafka", "Kubernetes", "PostgreSQL"};
    p.answers.skillYears = {{"Go", 5}, {"Kafka", 3}};
    if (p.Save()) std::abort();
    fill(p.DBPath());
    srv = Server::New();
    if (!srv->Start()) std::abort();
  }
  ~Home() {
    srv.reset();
    std::filesystem::remove_all(dir);
  }

  static void fill(const std::string& path) {
    auto db = engine::OpenDB(path);
    if (!db) std::abort();
    auto* c = db->sql();
    std::mt19937 rng(7);
    const char* statuses[] = {"skipped", "below_cutoff", "skipped", "applied", "failed", "needs_manual"};
    const TimePoint now = Now();
    engine::sqlite::Tx tx(*c);
    auto ins = c->Prepare(
        "INSERT INTO jobs (portal, job_id, title, company, url, status, reason, score, attempts, first_seen, "
        "last_seen, applied_at) VALUES (?1, ?2, 'Backend Engineer', ?3, ?4, ?5, 'score 50.0 < 65', 55, 1, "
        "?6, ?6, "
        "?7)");
    if (!ins) std::abort();
    for (int i = 0; i < kJobs; ++i) {
      const std::string id = std::to_string(200000000 + i);
      const std::string status = statuses[rng() % 6];
      const std::string stamp = StampText(now - std::chrono::minutes(rng() % (365 * 24 * 60)));
      ins->BindAll(i % 4 == 0 ? "linkedin" : "naukri", id, "Company " + std::to_string(rng() % 4000),
                   "https://www.naukri.com/job-" + id, status, stamp,
                   status == "applied" ? std::optional<std::string>(stamp) : std::nullopt);
      if (ins->Run()) std::abort();
      ins->Reset();
    }
    for (int d = 0; d < 365; ++d)
      if (c->Run("INSERT INTO runs (started, finished, dry_run, summary, portal, opened, searches) "
                 "VALUES (?1, ?1, 0, '{}', 'naukri', 20, 12)",
                 StampText(now - std::chrono::hours(24 * d))))
        std::abort();
    if (tx.Commit()) std::abort();
    ins = {};
    db->AddUnanswered({"Why do you want to join us?", "Current CTC in lakhs?"});
  }
};

// Times single calls for the p50_ms and p95_ms counters.
class CallTimes {
 public:
  void start() { t0_ = std::chrono::steady_clock::now(); }
  void stop() {
    ms_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_).count());
  }
  void report(benchmark::State& state) {
    if (ms_.empty()) return;
    std::sort(ms_.begin(), ms_.end());
    auto at = [&](double q) { return ms_[std::min(ms_.size() - 1, static_cast<size_t>(q * ms_.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
  }

 private:
  std::chrono::steady_clock::time_point t0_;
  std::vector<double> ms_;
};

Home& home() {
  static Home h;
  return h;
}

void BM_GetProfile(benchmark::State& state) {
  Home& h = home();
  httplib::Client c("127.0.0.1", h.srv->Port());
  c.set_keep_alive(true);
  const httplib::Headers headers = {{"X-Token", h.srv->Token()}};
  CallTimes times;
  for (auto _ : state) {
    times.start();
    auto r = c.Get("/api/profile/asha", headers);
    times.stop();
    if (!r || r->status != 200) {
      state.SkipWithError("getProfile failed");
      break;
    }
    benchmark::DoNotOptimize(r->body.size());
  }
  times.report(state);
}
BENCHMARK(BM_GetProfile)->UseRealTime()->Unit(benchmark::kMillisecond);

// The bare server: the store opened and its figures read per request, then getProfile's own
// reply as a fixed body (so the HTTP library's work on it is the same).
struct Bare {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::string body;

  Bare(const std::string& dbPath, std::string reply) : body(std::move(reply)) {
    http.set_tcp_nodelay(true);  // as ours: no delayed-ACK stall on a kept-alive connection
    http.Get("/api/profile/asha", [this, dbPath](const httplib::Request&, httplib::Response& res) {
      auto db = engine::OpenDB(dbPath);
      if (!db) {
        res.status = 500;
        return;
      }
      benchmark::DoNotOptimize(db->Stats());
      benchmark::DoNotOptimize(db->ListUnanswered());
      benchmark::DoNotOptimize(db->StatsFor("naukri"));
      benchmark::DoNotOptimize(db->StatsFor("linkedin"));
      db->Close();
      res.set_content(body, "application/json");
    });
    port = http.bind_to_any_port("127.0.0.1");
    // Bound and listening already: a request before the loop runs waits in the backlog.
    thread = std::thread([this] { http.listen_after_bind(); });
  }
  ~Bare() {
    http.stop();
    thread.join();
  }
};

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

void BM_GetProfileBesideBare(benchmark::State& state) {
  Home& h = home();
  httplib::Client ours("127.0.0.1", h.srv->Port());
  ours.set_keep_alive(true);
  const bool compressed = state.range(0) != 0;
  ours.set_decompress(compressed);
  const httplib::Headers headers = {{"X-Token", h.srv->Token()}};
  auto first = ours.Get("/api/profile/asha", headers);
  if (!first || first->status != 200) {
    state.SkipWithError("getProfile failed");
    return;
  }
  Bare bare(h.dir + "/profiles/asha/jobs.sqlite3", first->body);
  httplib::Client theirs("127.0.0.1", bare.port);
  theirs.set_keep_alive(true);
  theirs.set_decompress(compressed);
  auto timed = [](httplib::Client& c, const httplib::Headers& hs) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.Get("/api/profile/asha", hs);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return r && r->status == 200 ? ms : -1;
  };
  std::vector<double> mine, base, ratios;
  bool swap = false;
  for (auto _ : state) {
    double a, b;
    if ((swap = !swap)) {
      a = timed(ours, headers);
      b = timed(theirs, {});
    } else {
      b = timed(theirs, {});
      a = timed(ours, headers);
    }
    if (a < 0 || b < 0) {
      state.SkipWithError("a request failed");
      return;
    }
    state.SetIterationTime(a / 1000);
    mine.push_back(a);
    base.push_back(b);
    ratios.push_back(a / b);
  }
  state.counters["ours_ms"] = quantile(mine, 0.5);
  state.counters["bare_ms"] = quantile(base, 0.5);
  state.counters["ratio"] = quantile(ratios, 0.5);
  state.counters["ratio_lo"] = quantile(ratios, 0.1);
  state.counters["ratio_hi"] = quantile(ratios, 0.9);
  state.counters["body_kb"] = static_cast<double>(bare.body.size()) / 1024;
}
// Argument 0: no Accept-Encoding; 1: the client's own (the server may compress both replies).
BENCHMARK(BM_GetProfileBesideBare)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

// The store's share of that read: opening it and the figures the answer carries.
void BM_GetProfileStoreFigures(benchmark::State& state) {
  Home& h = home();
  const std::string path = h.dir + "/profiles/asha/jobs.sqlite3";
  CallTimes times;
  for (auto _ : state) {
    times.start();
    auto db = engine::OpenDB(path);
    if (!db) {
      state.SkipWithError("the store did not open");
      break;
    }
    benchmark::DoNotOptimize(db->Stats());
    benchmark::DoNotOptimize(db->ListUnanswered());
    benchmark::DoNotOptimize(db->StatsFor("naukri"));
    benchmark::DoNotOptimize(db->StatsFor("linkedin"));
    times.stop();
  }
  times.report(state);
}
BENCHMARK(BM_GetProfileStoreFigures)->Unit(benchmark::kMillisecond);

// Starting a program (/bin/true, output collected) from a process whose address space holds
// the argument's MiB of written memory, as the window's process does: the cost of starting
// systemctl that does not depend on systemctl.
void BM_RunProgramFromLargeProcess(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  std::vector<char> ballast(bytes);
  for (size_t i = 0; i < bytes; i += 4096) ballast[i] = 1;
  benchmark::DoNotOptimize(ballast.data());
  CallTimes times;
  for (auto _ : state) {
    times.start();
    auto r = process::RunCollect({"/bin/true"});
    times.stop();
    if (!r || r->status != 0) {
      state.SkipWithError("/bin/true did not run");
      break;
    }
  }
  times.report(state);
}
BENCHMARK(BM_RunProgramFromLargeProcess)->Arg(0)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::ui
