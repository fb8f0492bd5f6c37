// The job store at the size of a year of daily runs: 200,000 jobs with their ad texts.
// The store is made once in a temp folder (removed at exit) by plain inserts in one
// transaction; Record is measured on new jobs on top of it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "engine/db.h"
#include "engine/report.h"
#include "engine/screening_detail.h"
#include "engine/sqlite.h"
#include "side_by_side.h"
#include "textutil/textutil.h"

namespace quorvel::engine {
namespace {

// Size of the made store, and the upper bound for the random picks in BM_ShouldSkipSeen, which
// index the ids vector.
constexpr int kJobs = 200000;

// The 3,000 distinct words the ad texts are drawn from: 16 skill names that the keyword benchmark
// looks for, then 2,984 made terms.
const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w = {"kafka",     "java",    "python", "golang", "spark", "kubernetes",
                                  "docker",    "react",   "node",   "sql",    "aws",   "azure",
                                  "terraform", "airflow", "scala",  "redis"};
    // 7919 and 100000 share no factor, so the numbers do not repeat within the 2,984 terms needed:
    // term0, term7919, and at i = 13 102947 % 100000 gives term2947.
    for (int i = 0; w.size() < 3000; ++i) w.push_back("term" + std::to_string(i * 7919 % 100000));
    return w;
  }();
  return words;
}

// Draws random words until the text has at least the wanted size, so it can run over by up to ten
// bytes (the longest word, kubernetes, and its space). The generator is passed by reference, so
// successive calls give different texts, and a fixed seed gives the same ones in each run.
std::string adText(std::mt19937& rng, size_t bytes) {
  const auto& v = vocabulary();
  std::uniform_int_distribution<size_t> pick(0, v.size() - 1);
  std::string s;
  while (s.size() < bytes) {
    s += v[pick(rng)];
    s += ' ';
  }
  return s;
}

// The database file shared by the benchmarks, and the ids of its jobs in the order of insertion.
// Position matters: ids[i] belongs to linkedin when i is divisible by 5 and otherwise to naukri,
// and BM_ShouldSkipSeen repeats that rule to ask for a job under its right portal.
struct Store {
  std::string dir;
  std::string path;
  std::vector<std::string> ids;

  Store() {
    char tmpl[] = "/tmp/qv-bench-store-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/jobs.sqlite3";
    auto db = OpenDB(path);
    if (!db) std::abort();
    auto* c = db->sql();
    // The fixed seed makes texts, statuses and companies the same in each run; the stamps still
    // move with the current time.
    std::mt19937 rng(42);
    // About 30 applications a day (the two portals' daily caps), the rest mostly rejections.
    auto statusOf = [](int pct) -> const char* {
      // The limits are cumulative. Of 100 draws 55 are skipped, 30 below_cutoff, 4 applied, 1
      // unconfirmed, 5 failed and 5 needs_manual; applied and unconfirmed together make about
      // 10,000 of the 200,000 jobs, or 27 a day.
      if (pct < 55) return "skipped";
      if (pct < 85) return "below_cutoff";
      if (pct < 89) return "applied";
      if (pct < 90) return "unconfirmed";
      if (pct < 95) return "failed";
      return "needs_manual";
    };
    const TimePoint now = Now();
    // Without a surrounding transaction SQLite would commit each of the 400,000 inserts by itself,
    // which is far slower.
    sqlite::Tx tx(*c);
    // ?10 fills both first_seen and last_seen. The signature 'oldsig' differs from the 'newsig'
    // that several benchmarks set, so to them these jobs were judged under another profile.
    auto ins = c->Prepare(
        "INSERT INTO jobs (portal, job_id, title, company, locations, url, status, reason, score, attempts, "
        "jd_words, first_seen, last_seen, applied_at, company_url, profile_sig, salary_max_lpa, "
        "posted_hours) "
        "VALUES (?1, ?2, ?3, ?4, 'Pune, Remote', ?5, ?6, ?7, ?8, 1, ?9, ?10, ?10, ?11, NULL, 'oldsig', NULL, "
        "12)");
    auto txt = c->Prepare("INSERT INTO job_text (portal, job_id, text, seen) VALUES (?1, ?2, ?3, ?4)");
    if (!ins || !txt) std::abort();
    std::uniform_int_distribution<int> secs(0, 365 * 24 * 3600);
    std::uniform_int_distribution<int> st(0, 99);
    std::uniform_int_distribution<int> comp(0, 5000);
    for (int i = 0; i < kJobs; ++i) {
      // Steps of 37 keep the ids distinct and nine digits long, from 100000000 to 107399963, well
      // within an int.
      std::string id = std::to_string(100000000 + i * 37);
      ids.push_back(id);
      std::string portal = i % 5 == 0 ? "linkedin" : "naukri";
      std::string stamp = StampText(now - std::chrono::seconds(secs(rng)));
      std::string status = statusOf(st(rng));
      std::string words = adText(rng, 900);
      ins->BindAll(portal, id, "Senior Engineer " + std::to_string(i % 300),
                   "Company " + std::to_string(comp(rng)), "https://www.naukri.test/job/" + id, status,
                   status == "needs_manual" ? "company site - apply by hand" : "score 50.0 < 65",
                   40.0 + i % 50, words, stamp,
                   (status == "applied" || status == "unconfirmed") ? std::optional<std::string>(stamp)
                                                                    : std::nullopt);
      if (ins->Run()) std::abort();
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      ins->Reset();
      txt->BindAll(portal, id, adText(rng, 2500), stamp);
      if (txt->Run()) std::abort();
      txt->Reset();
    }
    // Three runs a day for 365 days, 1,095 rows: k = 0 is a real naukri run, k = 1 a real linkedin
    // run and k = 2 a naukri dry run, each an hour earlier than the one before.
    for (int d = 0; d < 365; ++d) {
      for (int k = 0; k < 3; ++k) {
        std::string started = StampText(now - std::chrono::hours(24 * d + k));
        if (c->Run("INSERT INTO runs (started, finished, dry_run, summary, portal, opened, searches) "
                   "VALUES (?1, ?1, ?2, '{}', ?3, 20, 12)",
                   started, k == 2 ? 1 : 0, k == 1 ? "linkedin" : "naukri"))
          std::abort();
      }
    }
    if (tx.Commit()) std::abort();
    // Both statements are let go while the connection is still open, because SQLite cannot fully
    // close a connection that has live statements.
    ins = {};
    txt = {};
  }
  ~Store() { std::filesystem::remove_all(dir); }
};

// Made on the first call, which is slow, so callers reach it outside the timed part. A static that
// calls open() while it is being built, such as the one in holder(), finishes after this one and
// is therefore destroyed before the folder is removed.
Store& store() {
  static Store s;
  return s;
}

// A new connection to the shared file for each caller. A failure aborts, since no figure would
// mean anything without the store.
DB open() {
  auto db = OpenDB(store().path);
  if (!db) std::abort();
  return std::move(*db);
}

void BM_ShouldSkipSeen(benchmark::State& state) {
  DB db = open();
  db.SetProfileSig("newsig");
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> pick(0, kJobs - 1);
  for (auto _ : state) {
    // The draw is inside the timed loop; it spreads the lookups over the whole table, so they do
    // not keep hitting the same pages.
    int i = pick(rng);
    benchmark::DoNotOptimize(db.ShouldSkipSeen(i % 5 == 0 ? "linkedin" : "naukri", store().ids[i]));
  }
}
BENCHMARK(BM_ShouldSkipSeen)->Unit(benchmark::kMicrosecond);

void BM_Stats(benchmark::State& state) {
  DB db = open();
  for (auto _ : state) benchmark::DoNotOptimize(db.Stats());
}
BENCHMARK(BM_Stats)->Unit(benchmark::kMillisecond);

void BM_StatsFor(benchmark::State& state) {
  DB db = open();
  for (auto _ : state) benchmark::DoNotOptimize(db.StatsFor("naukri"));
}
BENCHMARK(BM_StatsFor)->Unit(benchmark::kMillisecond);

void BM_NeedsYou14(benchmark::State& state) {
  DB db = open();
  for (auto _ : state) benchmark::DoNotOptimize(db.NeedsYou(14));
}
BENCHMARK(BM_NeedsYou14)->Unit(benchmark::kMillisecond);

void BM_Footprint0(benchmark::State& state) {
  DB db = open();
  for (auto _ : state) benchmark::DoNotOptimize(db.Footprint(0));
}
BENCHMARK(BM_Footprint0)->Unit(benchmark::kMillisecond);

void BM_KeywordSeen1000(benchmark::State& state) {
  DB db = open();
  // The capitals differ from the lower-case words in the ads. "machine learning" is in none of the
  // made texts, so the list also has a keyword without a hit.
  std::vector<std::string> kws = {"Kafka",      "Java",   "Python",    "Golang",   "Spark",
                                  "Kubernetes", "Docker", "React",     "Node",     "SQL",
                                  "AWS",        "Azure",  "Terraform", "Airflow",  "Scala",
                                  "Redis",      "term14", "term777",   "term9001", "machine learning"};
  for (auto _ : state) benchmark::DoNotOptimize(db.KeywordSeen(kws, 1000));
}
BENCHMARK(BM_KeywordSeen1000)->Unit(benchmark::kMillisecond);

void BM_Record1000(benchmark::State& state) {
  DB db = open();
  db.SetProfileSig("newsig");
  std::mt19937 rng(7);
  std::vector<JobPtr> jobs;
  // The jobs and their 4,000-byte texts are made before the loop; in the loop just the ids change.
  for (int i = 0; i < 1000; ++i) {
    JobPtr j = NewJob();
    j->portal = "naukri";
    j->title = "Backend Engineer";
    j->company = "Acme " + std::to_string(i);
    j->url = "https://www.naukri.test/job/x";
    j->description = adText(rng, 4000);
    j->salary = "20-30 Lacs PA";
    jobs.push_back(j);
  }
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < 1000; ++i) {
      // The round number makes each id new, such as new2-15, so a round inserts rows instead of
      // updating those of the round before. The rows stay in the store for whatever runs later.
      jobs[i]->id = "new" + std::to_string(round) + "-" + std::to_string(i);
      // Multiples of 7 are recorded as applied, 143 of each 1,000. No transaction is opened around
      // the calls here, unlike in RecordCase::ours.
      db.Record(*jobs[i], i % 7 == 0 ? "applied" : "skipped", "score 50.0 < 65");
    }
  }
}
BENCHMARK(BM_Record1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindRepost(benchmark::State& state) {
  DB db = open();
  std::mt19937 rng(9);
  JobPtr j = NewJob();
  j->title = "Data Scientist";
  // The stored companies are called "Company n" or "Acme n", so this job has no namesake and the
  // search finds no application to the same firm.
  j->company = "Globex";
  j->description = adText(rng, 3000);
  for (auto _ : state) benchmark::DoNotOptimize(db.FindRepost(*j));
}
BENCHMARK(BM_FindRepost)->Unit(benchmark::kMillisecond);

// The first call of a store value: it reads the applications of the last 30 days.
void BM_FindRepostFirstCall(benchmark::State& state) {
  std::mt19937 rng(9);
  JobPtr j = NewJob();
  j->title = "Data Scientist";
  j->company = "Globex";
  j->description = adText(rng, 3000);
  for (auto _ : state) {
    // The timer is stopped for open(), so its cost stays out and the lookup starts on a fresh DB
    // each time.
    state.PauseTiming();
    DB db = open();
    state.ResumeTiming();
    benchmark::DoNotOptimize(db.FindRepost(*j));
  }
}
BENCHMARK(BM_FindRepostFirstCall)->Unit(benchmark::kMillisecond);

// Opening the store beside SQLite alone doing the same: the same time-out and pragmas, and the
// schema check (the version read).
void bareOpen() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store().path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    std::abort();
  // SQLite then retries for up to 5,000 ms when another connection holds a lock, instead of
  // failing at once.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) != SQLITE_OK ||
      sqlite3_step(st) != SQLITE_ROW)
    std::abort();
  benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
  // The statement still stands on its row. Finalizing it ends the read before the journal mode is
  // set, and sqlite3_close would refuse to close with it alive.
  sqlite3_finalize(st);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

[[maybe_unused]] auto* openPair = bench::SideBySide("OpenDBClose_vs_bare",
                                                    [] {
                                                      auto db = OpenDB(store().path);
                                                      if (!db) std::abort();
                                                      db->Close();
                                                    },
                                                    bareOpen, {.rounds = 40, .roundMs = 20});

// The same while another connection holds the store open (a run writing beside the page's
// reads): the write-ahead log stays, so each open is cheaper and the overheads show more.
DB& holder() {
  // Opened once and kept until exit, so the connections opened and closed beside it are not the
  // last one on the file; the last one to close is what makes SQLite fold in and delete the log.
  static DB held = open();
  return held;
}

[[maybe_unused]] auto* openHeldPair = bench::SideBySide(
    "OpenDBClose_held_vs_bare",
    [] {
      // Called on both sides, so the holding connection exists whichever side runs first.
      holder();
      auto db = OpenDB(store().path);
      if (!db) std::abort();
      db->Close();
    },
    [] {
      holder();
      bareOpen();
    },
    {.rounds = 40, .roundMs = 20});

// Record of 1,000 jobs in one transaction beside SQLite alone writing the same rows: the same
// two upserts, prepared once, with the same values made per row (word set, salary maximum,
// lower-cased text). "new" writes jobs the store has not seen, "known" the same jobs again.
constexpr const char* kBareJobUpsert = R"sql(
INSERT INTO jobs (portal, job_id, title, company, locations, url, status, reason, score, attempts,
                  jd_words, first_seen, last_seen, applied_at, company_url, profile_sig,
                  salary_max_lpa, posted_hours)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, ?10, ?11, ?11, ?12, ?13, ?14, ?15, ?16)
ON CONFLICT (portal, job_id) DO UPDATE SET
  status = excluded.status, reason = excluded.reason, score = excluded.score,
  attempts = COALESCE(jobs.attempts, 0) + 1, last_seen = excluded.last_seen,
  applied_at = COALESCE(excluded.applied_at, jobs.applied_at),
  company_url = COALESCE(excluded.company_url, jobs.company_url), profile_sig = excluded.profile_sig,
  salary_max_lpa = CASE
    WHEN excluded.salary_max_lpa IS NULL THEN jobs.salary_max_lpa
    WHEN jobs.salary_max_lpa IS NULL OR jobs.salary_max_lpa < excluded.salary_max_lpa
      THEN excluded.salary_max_lpa
    ELSE jobs.salary_max_lpa END,
  posted_hours = COALESCE(excluded.posted_hours, jobs.posted_hours)
)sql";
// A known job gets its text and time overwritten; the conflict is decided by portal and job_id
// together, so the same id on two portals makes two rows.
constexpr const char* kBareTextUpsert =
    "INSERT INTO job_text (portal, job_id, text, seen) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (portal, job_id) DO UPDATE SET text = excluded.text, seen = excluded.seen";

std::vector<JobPtr> recordJobs() {
  std::mt19937 rng(7);
  std::vector<JobPtr> jobs;
  for (int i = 0; i < 1000; ++i) {
    JobPtr j = NewJob();
    j->portal = "naukri";
    j->title = "Backend Engineer";
    j->company = "Acme " + std::to_string(i);
    j->url = "https://www.naukri.test/job/x";
    j->description = adText(rng, 4000);
    j->salary = "20-30 Lacs PA";
    jobs.push_back(j);
  }
  return jobs;
}

// Both sides of the Record comparison: db goes through the store's own code, bare through a raw
// connection to the same file. They share the jobs and differ in the id prefix, so they write
// equal content to separate rows. The order of the fields matters: db is opened first and so
// creates the store, which the constructor then opens without the create flag.
struct RecordCase {
  DB db = open();
  sqlite3* bare = nullptr;
  sqlite3_stmt* job = nullptr;
  sqlite3_stmt* text = nullptr;
  std::vector<JobPtr> jobs = recordJobs();
  int round = 0;

  RecordCase() {
    db.SetProfileSig("newsig");
    if (sqlite3_open_v2(store().path.c_str(), &bare, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      std::abort();
    sqlite3_busy_timeout(bare, 5000);
    // synchronous belongs to a connection and has to be set again here, while WAL mode is kept in
    // the file itself.
    sqlite3_exec(bare, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v3(bare, kBareJobUpsert, -1, SQLITE_PREPARE_PERSISTENT, &job, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(bare, kBareTextUpsert, -1, SQLITE_PREPARE_PERSISTENT, &text, nullptr) != SQLITE_OK)
      std::abort();
  }

  // Ids of this round's jobs: fresh ones for new jobs, the same each round for known ones.
  void name(bool fresh, const char* side) {
    // The counter is shared by both sides, so a fresh id such as ours1-0 or bare2-0 never comes
    // twice. Known ids, such as oursknown-0, are inserted the first time and updated from then on.
    if (fresh) ++round;
    for (int i = 0; i < 1000; ++i)
      jobs[i]->id = std::string(side) + (fresh ? std::to_string(round) : "known") + "-" + std::to_string(i);
  }

  void ours(bool fresh) {
    name(fresh, "ours");
    // One transaction holds all 1,000 calls, to match the BEGIN IMMEDIATE and COMMIT of theirs().
    sqlite::Tx tx(*db.sql());
    for (int i = 0; i < 1000; ++i) db.Record(*jobs[i], i % 7 == 0 ? "applied" : "skipped", "score 50.0 < 65");
    if (tx.Commit()) std::abort();
  }

  void theirs(bool fresh) {
    name(fresh, "bare");
    auto text = [](sqlite3_stmt* st, int i, std::string_view v) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes at once; several values, such as the joined
      // locations, are temporaries that are gone before the step. The lambda hides the member of
      // the same name, hence this->text below.
      sqlite3_bind_text64(st, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    };
    if (sqlite3_exec(bare, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    for (int i = 0; i < 1000; ++i) {
      const Job& j = *jobs[i];
      std::string status = i % 7 == 0 ? "applied" : "skipped";
      std::string now = StampText(Now());
      std::string words;
      for (const auto& w : textutil::WordSet(j.description, 300)) {
        if (!words.empty()) words += ' ';
        words += w;
      }
      auto salary = ListedSalaryMaxLPA(j.salary);
      text(this->job, 1, j.portal);
      text(this->job, 2, j.id);
      text(this->job, 3, j.title);
      text(this->job, 4, j.company);
      text(this->job, 5, Join(j.locations, ", "));
      text(this->job, 6, j.url);
      text(this->job, 7, status);
      text(this->job, 8, "score 50.0 < 65");
      sqlite3_bind_double(this->job, 9, j.score);
      text(this->job, 10, words);
      text(this->job, 11, now);
      // Parameters left unbound are NULL: 12 for a skipped job, 13 and 16 for each job. On a known
      // row the upsert's COALESCE then keeps what is already stored.
      if (status == "applied") text(this->job, 12, now);
      text(this->job, 14, "newsig");
      if (salary && *salary > 0) sqlite3_bind_double(this->job, 15, *salary);
      if (sqlite3_step(this->job) != SQLITE_DONE) std::abort();
      sqlite3_reset(this->job);
      // A reset keeps the bindings, so without this line job 1, which is skipped, would take over
      // the applied_at of job 0.
      sqlite3_clear_bindings(this->job);
      text(this->text, 1, j.portal);
      text(this->text, 2, j.id);
      text(this->text, 3, CutBytes(j.Text(), 8000));
      text(this->text, 4, now);
      if (sqlite3_step(this->text) != SQLITE_DONE) std::abort();
      sqlite3_reset(this->text);
      sqlite3_clear_bindings(this->text);
    }
    if (sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
};

RecordCase& recordCase() {
  static RecordCase c;
  return c;
}

[[maybe_unused]] auto* recordNewPair = bench::SideBySide(
    "Record1000InTxNew_vs_bare", [] { recordCase().ours(true); }, [] { recordCase().theirs(true); },
    {.rounds = 6, .roundMs = 0});
[[maybe_unused]] auto* recordKnownPair = bench::SideBySide(
    "Record1000InTxKnown_vs_bare", [] { recordCase().ours(false); }, [] { recordCase().theirs(false); },
    {.rounds = 6, .roundMs = 0});

void BM_RecheckQueue(benchmark::State& state) {
  DB db = open();
  // The stored jobs carry 'oldsig', so the queue is asked for under a profile that differs from
  // theirs.
  db.SetProfileSig("newsig");
  for (auto _ : state) benchmark::DoNotOptimize(db.RecheckQueue("naukri", 7, 200, 7));
}
BENCHMARK(BM_RecheckQueue)->Unit(benchmark::kMillisecond);

void BM_AppliedByCompany60(benchmark::State& state) {
  DB db = open();
  for (auto _ : state) benchmark::DoNotOptimize(db.AppliedRolesByCompany(60));
}
BENCHMARK(BM_AppliedByCompany60)->Unit(benchmark::kMillisecond);

void BM_FootTotals(benchmark::State& state) {
  DB db = open();
  for (auto _ : state) benchmark::DoNotOptimize(db.FootTotals());
}
BENCHMARK(BM_FootTotals)->Unit(benchmark::kMillisecond);

void BM_JobsByID10(benchmark::State& state) {
  DB db = open();
  // The first ten ids cover both portals, as positions 0 and 5 are linkedin jobs.
  std::vector<std::string> ids(store().ids.begin(), store().ids.begin() + 10);
  for (auto _ : state) benchmark::DoNotOptimize(db.JobsByID(ids));
}
BENCHMARK(BM_JobsByID10)->Unit(benchmark::kMillisecond);

void BM_PortalOfMissing(benchmark::State& state) {
  DB db = open();
  // No stored id has this form, so the lookup has no hit to stop at.
  for (auto _ : state) benchmark::DoNotOptimize(db.PortalOf("no-such-id"));
}
BENCHMARK(BM_PortalOfMissing)->Unit(benchmark::kMillisecond);

// The report rewritten after each of 5,000 results, as a long run does (rows formatted once).
void BM_ReportRewrite5000(benchmark::State& state) {
  std::mt19937 rng(3);
  char tmpl[] = "/tmp/qv-bench-report-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  for (auto _ : state) {
    Report r;
    r.portal = "naukri";
    r.started = Now();
    r.inProgress = true;
    for (int i = 0; i < 5000; ++i) {
      JobPtr j = NewJob();
      j->title = "Engineer " + std::to_string(i);
      // The ampersand is a character that HTML needs escaped, so the company cell is not plain
      // text.
      j->company = "Acme & Co";
      j->url = "https://www.naukri.test/job/" + std::to_string(i);
      j->locations = {"Pune", "Bengaluru"};
      j->score = static_cast<double>(rng() % 100);
      r.Add(i % 3 ? "skipped" : "applied", j, "score 50.0 < 65");
      // Called after each added row, so the report grows from 1 to 5,000 rows within one iteration
      // and the figure is the sum of all those rewrites.
      benchmark::DoNotOptimize(r.HTML());
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReportRewrite5000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quorvel::engine
