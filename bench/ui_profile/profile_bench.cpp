// The profile screen's read, GET /api/profile/{id}, over loopback HTTP against a profile whose
// job store holds 50,000 jobs (about a year of daily runs on both portals). The data folder is
// a temp folder (removed at exit); the store is filled once by plain inserts in one transaction.
// The figure includes the scheduled-task query, which starts the system's systemctl.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "config/profile.h"
#include "engine/db.h"
#include "engine/sqlite.h"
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

Home& home() {
  static Home h;
  return h;
}

void BM_GetProfile(benchmark::State& state) {
  Home& h = home();
  httplib::Client c("127.0.0.1", h.srv->Port());
  c.set_keep_alive(true);
  const httplib::Headers headers = {{"X-Token", h.srv->Token()}};
  for (auto _ : state) {
    auto r = c.Get("/api/profile/asha", headers);
    if (!r || r->status != 200) {
      state.SkipWithError("getProfile failed");
      break;
    }
    benchmark::DoNotOptimize(r->body.size());
  }
}
BENCHMARK(BM_GetProfile)->Unit(benchmark::kMillisecond);

// The store's share of that read: opening it and the figures the answer carries.
void BM_GetProfileStoreFigures(benchmark::State& state) {
  Home& h = home();
  const std::string path = h.dir + "/profiles/asha/jobs.sqlite3";
  for (auto _ : state) {
    auto db = engine::OpenDB(path);
    if (!db) {
      state.SkipWithError("the store did not open");
      break;
    }
    benchmark::DoNotOptimize(db->Stats());
    benchmark::DoNotOptimize(db->ListUnanswered());
    benchmark::DoNotOptimize(db->StatsFor("naukri"));
    benchmark::DoNotOptimize(db->StatsFor("linkedin"));
  }
}
BENCHMARK(BM_GetProfileStoreFigures)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::ui
