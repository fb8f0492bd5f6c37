#include "engine/db.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <set>
#include <tuple>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "config/profile_json.h"
#include "engine/db_detail.h"
#include "engine/screening.h"
#include "engine/screening_detail.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

using sqlite::Conn;

std::string StoreNow() { return StampText(Now()); }

namespace detail {

std::string DayText(int daysBack) {
  LocalTime t = ToLocal(Now());
  return DateText(FromLocal(t.year, t.month, t.day - daysBack));
}

std::string StampDaysBefore(int days) {
  LocalTime t = ToLocal(Now());
  return StampText(FromLocal(t.year, t.month, t.day - days, t.hour, t.minute, t.second));
}

std::optional<TimePoint> ParseStamp(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  auto num = [&](size_t pos, size_t n) -> int {
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0) return std::nullopt;
  if (!ValidDate(y, mo, d) || h > 23 || mi > 59 || se > 60) return std::nullopt;
  return FromLocal(y, mo, d, h, mi, se);
}

std::vector<std::string> SplitLocations(std::string_view s) {
  if (s.empty()) return {};
  return Split(s, ", ");
}

}  // namespace detail

namespace {

using detail::StampDaysBefore;

// Applications the store could not record, per store file, until an opening writes them.
struct Held {
  Job job;
  std::string status, reason, sig;
};
std::mutex heldMu;
std::map<std::string, std::vector<Held>>& held() {
  static std::map<std::string, std::vector<Held>> h;
  return h;
}
bool isHeld(const std::string& path, std::string_view portal, std::string_view id) {
  std::lock_guard lk(heldMu);
  auto it = held().find(path);
  if (it == held().end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const Held& h) { return h.job.portal == portal && h.job.id == id; });
}

constexpr std::array<std::string_view, 6> kFinalStatuses = {
    "applied", "skipped", "below_cutoff", "unconfirmed", "by_user_applied", "by_user_removed"};
constexpr std::array<std::string_view, 4> kKeepSkipReasons = {"already applied", "duplicate listing",
                                                              "repost of", "same JD already applied"};

bool isFinal(std::string_view status) {
  for (auto s : kFinalStatuses)
    if (s == status) return true;
  return false;
}

int retryLimit(std::string_view status) {
  if (status == "needs_manual") return 3;
  if (status == "failed") return 2;
  return 1;
}

// A rejection whose reason is about the job itself, not the settings, is never re-checked.
bool recheckable(std::string_view reason) {
  for (auto p : kKeepSkipReasons)
    if (StartsWith(reason, p)) return false;
  return true;
}

std::optional<double> listedMax(const Job& job) {
  if (job.salaryMaxLPA > 0) return job.salaryMaxLPA;
  auto found = ListedSalaryMaxLPA(job.salary);
  if (found && *found > 0) return *found;
  return std::nullopt;
}

std::optional<std::string> nonEmpty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

std::string joinWords(const std::set<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// The distinct words of a stored word set, sorted (the text is split at blanks).
std::vector<std::string_view> splitWords(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Jaccard similarity of two sorted, distinct word lists (0 when either is empty); the same
// figure as textutil::Jaccard without building a set per stored row.
template <class B>
double jaccardSorted(const std::vector<std::string>& a, const std::vector<B>& b) {
  if (a.empty() || b.empty()) return 0;
  size_t i = 0, j = 0, both = 0;
  while (i < a.size() && j < b.size()) {
    int c = std::string_view(a[i]).compare(b[j]);
    if (c == 0) {
      ++both;
      ++i;
      ++j;
    } else if (c < 0) {
      ++i;
    } else {
      ++j;
    }
  }
  return static_cast<double>(both) / static_cast<double>(a.size() + b.size() - both);
}

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS jobs (
  portal TEXT NOT NULL,
  job_id TEXT NOT NULL,
  title TEXT,
  company TEXT,
  locations TEXT,
  url TEXT,
  status TEXT,
  reason TEXT,
  score REAL,
  attempts INTEGER DEFAULT 0,
  jd_words TEXT,
  first_seen TEXT,
  last_seen TEXT,
  applied_at TEXT,
  company_url TEXT,
  profile_sig TEXT,
  salary_max_lpa REAL,
  posted_hours REAL,
  PRIMARY KEY (portal, job_id)
);
CREATE INDEX IF NOT EXISTS idx_jobs_applied ON jobs(status, applied_at);
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  started TEXT,
  finished TEXT,
  dry_run INTEGER,
  summary TEXT,
  portal TEXT,
  opened INTEGER,
  searches INTEGER
);
CREATE TABLE IF NOT EXISTS unanswered (
  question TEXT PRIMARY KEY,
  count INTEGER,
  first_seen TEXT,
  last_seen TEXT
);
CREATE TABLE IF NOT EXISTS answers (
  qkey TEXT PRIMARY KEY,
  question TEXT,
  options TEXT,
  answer TEXT,
  source TEXT,
  kind TEXT,
  used INTEGER DEFAULT 0,
  accepted INTEGER DEFAULT 0,
  rejected INTEGER DEFAULT 0,
  last_job TEXT,
  first_seen TEXT,
  last_seen TEXT
);
CREATE TABLE IF NOT EXISTS job_text (
  portal TEXT NOT NULL,
  job_id TEXT NOT NULL,
  text TEXT,
  seen TEXT,
  PRIMARY KEY (portal, job_id)
);
)sql";

// Columns added after the first release. Each fails harmlessly on a store that has it.
constexpr std::array<const char*, 7> kUpgrades = {
    "ALTER TABLE jobs ADD COLUMN company_url TEXT",    "ALTER TABLE jobs ADD COLUMN profile_sig TEXT",
    "ALTER TABLE jobs ADD COLUMN salary_max_lpa REAL", "ALTER TABLE jobs ADD COLUMN posted_hours REAL",
    "ALTER TABLE runs ADD COLUMN portal TEXT",         "ALTER TABLE runs ADD COLUMN opened INTEGER",
    "ALTER TABLE runs ADD COLUMN searches INTEGER",
};

// The schema version this code makes: raise it with every change to the schema, the upgrades
// or the indexes.
constexpr int64_t kSchemaVersion = 1;

// Indexes for reads that would otherwise visit every row (or every ad text): the footprint
// and the re-check by first sight, "Needs you" by last sight, the per-portal counts, a job
// by its id alone (any portal), and the keyword counts by newest ad text.
constexpr std::array<const char*, 5> kIndexes = {
    "CREATE INDEX IF NOT EXISTS idx_jobs_job_id ON jobs(job_id)",
    "CREATE INDEX IF NOT EXISTS idx_jobs_first_seen ON jobs(first_seen, portal)",
    "CREATE INDEX IF NOT EXISTS idx_jobs_status_seen ON jobs(status, last_seen)",
    "CREATE INDEX IF NOT EXISTS idx_jobs_portal_status ON jobs(portal, status, applied_at)",
    "CREATE INDEX IF NOT EXISTS idx_job_text_seen ON job_text(seen)",
};

}  // namespace

// --- Opening ---

Result<DB> OpenDB(const std::string& path, std::chrono::milliseconds busyTimeout) {
  // The store and its journals are made in the profile folder, never through a link to another
  // folder or file. Links above the data folder are the user's layout and are followed.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!folder.empty()) {
    if (Error e = config::CheckFolder(folder); e && !e.is(ErrNoEntry())) return fail(e);
  }
  // A refused file is named within the data folder, which is found only then (finding it reads
  // the program's own path).
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = path + suffix;
    if (NoLink(file)) return fail(NoLink(file, config::DataName(file)));
  }
  Conn::Options opts;
  opts.busyTimeout = busyTimeout;
  auto conn = Conn::Open(path, opts);
  if (!conn) return fail(conn.error());
  // The schema version (SQLite's user_version) says whether the schema, the column upgrades
  // and the indexes of this version were made already; then opening runs none of them.
  int64_t version = 0;
  {
    auto row = (*conn)->First("PRAGMA user_version");
    if (!row) return fail(row.error());  // not a database, or locked past the time-out
    if (*row) version = row->Int(0);
  }
  if (version < kSchemaVersion) {
    if (Error e = (*conn)->Exec(kSchema)) return fail(e);  // the connection closes with it
    // An upgrade fails on a store that already has its column: nothing to do then.
    for (const char* up : kUpgrades) (void)(*conn)->Exec(up);
    bool indexed = true;
    for (const char* ix : kIndexes) indexed = !(*conn)->Exec(ix) && indexed;
    // Only a store with every index made is marked; another opening tries again.
    if (indexed) (void)(*conn)->Exec(fmt::format("PRAGMA user_version = {}", kSchemaVersion));
  }
  // Write-ahead logging lets readers (the control server) go on beside a run's writes, and
  // each write costs no disk sync of its own. Best effort: a store that refuses keeps its mode.
  (void)(*conn)->Exec("PRAGMA journal_mode=WAL");
  (void)(*conn)->Exec("PRAGMA synchronous=NORMAL");
  DB db(std::move(*conn), path);
  db.writeHeld();
  return db;
}

void DB::writeHeld() {
  std::vector<Held> todo;
  {
    std::lock_guard lk(heldMu);
    auto it = held().find(path_);
    if (it == held().end()) return;
    todo = std::move(it->second);
    held().erase(it);
  }
  const std::string sig = sig_;
  for (const Held& h : todo) {
    sig_ = h.sig;
    (void)Record(h.job, h.status, h.reason);  // one that fails again is held again
  }
  sig_ = sig;
}

namespace detail {

// One application of the last 30 days, as FindRepost compares it.
struct RecentEntry {
  std::string status;
  std::string appliedAt;
  int64_t rowid = 0;
  std::string portal, id;
  std::string title, company, companyKey;
  std::vector<std::string> words;  // sorted, distinct
};

}  // namespace detail

// The applications of the last 30 days in the order of the store's applied index (status,
// applied_at, row).
struct DB::RecentApplications {
  std::vector<detail::RecentEntry> entries;

  static bool before(const detail::RecentEntry& a, const detail::RecentEntry& b) {
    return std::tie(a.status, a.appliedAt, a.rowid) < std::tie(b.status, b.appliedAt, b.rowid);
  }
  void add(detail::RecentEntry e) {
    auto at = std::upper_bound(entries.begin(), entries.end(), e, before);
    entries.insert(at, std::move(e));
  }
  void remove(std::string_view portal, std::string_view id) {
    std::erase_if(entries, [&](const detail::RecentEntry& e) { return e.portal == portal && e.id == id; });
  }
};

DB::DB() = default;
DB::DB(std::unique_ptr<sqlite::Conn> c, std::string path) : conn_(std::move(c)), path_(std::move(path)) {}
DB::DB(DB&&) noexcept = default;
DB& DB::operator=(DB&&) noexcept = default;
DB::~DB() = default;

void DB::Close() {
  conn_.reset();
  recent_.reset();
}

// --- Job records and skip rules ---

bool DB::ShouldSkipSeen(std::string_view portal, std::string_view id) {
  if (!conn_) return false;
  if (isHeld(path_, portal, id)) return true;
  auto row = conn_->First(
      "SELECT status, reason, attempts, profile_sig FROM jobs WHERE portal = ?1 AND job_id = ?2", portal, id);
  if (!row || !*row) return false;
  if (row->IsNull(0) || row->IsNull(2)) return false;  // unreadable row: a new job
  std::string status = row->Text(0);
  std::string reason = row->Text(1);
  int64_t attempts = row->Int(2);
  std::string rowSig = row->Text(3);

  bool staleRejection = !sig_.empty() && rowSig != sig_;
  if (staleRejection && (status == "skipped" || status == "below_cutoff") && recheckable(reason))
    return false;
  if (isFinal(status)) return true;
  if (status == "needs_manual") {
    if (StartsWith(reason, "company site")) return true;
    if (Contains(reason, "did not go through") || Contains(reason, "did not accept") ||
        Contains(reason, "Naukri refused")) {
      return true;
    }
  }
  return attempts >= retryLimit(status);
}

bool DB::Record(const Job& job, std::string_view status, std::string_view reason) {
  if (!conn_) return false;
  std::string now = StoreNow();
  std::optional<std::string> appliedAt;
  if (status == "applied" || status == "unconfirmed") appliedAt = now;
  std::string words = joinWords(textutil::WordSet(job.description, 300));
  std::optional<double> salaryMax = listedMax(job);
  std::optional<double> posted;
  if (job.postedHours >= 0) posted = job.postedHours;

  sqlite::Tx tx(*conn_);
  bool written = true;
  {
    auto st = conn_->Prepare(R"sql(
INSERT INTO jobs (portal, job_id, title, company, locations, url, status, reason, score, attempts,
                  jd_words, first_seen, last_seen, applied_at, company_url, profile_sig,
                  salary_max_lpa, posted_hours)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, ?10, ?11, ?11, ?12, ?13, ?14, ?15, ?16)
ON CONFLICT (portal, job_id) DO UPDATE SET
  status = excluded.status,
  reason = excluded.reason,
  score = excluded.score,
  attempts = COALESCE(jobs.attempts, 0) + 1,
  last_seen = excluded.last_seen,
  applied_at = COALESCE(excluded.applied_at, jobs.applied_at),
  company_url = COALESCE(excluded.company_url, jobs.company_url),
  profile_sig = excluded.profile_sig,
  salary_max_lpa = CASE
    WHEN excluded.salary_max_lpa IS NULL THEN jobs.salary_max_lpa
    WHEN jobs.salary_max_lpa IS NULL OR jobs.salary_max_lpa < excluded.salary_max_lpa
      THEN excluded.salary_max_lpa
    ELSE jobs.salary_max_lpa END,
  posted_hours = COALESCE(excluded.posted_hours, jobs.posted_hours)
)sql");
    if (st) {
      st->BindAll(job.portal, job.id, job.title, job.company, Join(job.locations, ", "), job.url, status,
                  reason, job.score, words, now, appliedAt, nonEmpty(job.companyURL), nonEmpty(sig_),
                  salaryMax, posted);
      written = !st->Run() && written;
    } else {
      written = false;
    }
  }
  if (!textutil::TrimSpace(job.description).empty()) {
    auto st = conn_->Prepare(R"sql(
INSERT INTO job_text (portal, job_id, text, seen) VALUES (?1, ?2, ?3, ?4)
ON CONFLICT (portal, job_id) DO UPDATE SET text = excluded.text, seen = excluded.seen
)sql");
    if (st) {
      st->BindAll(job.portal, job.id, CutBytes(job.Text(), 8000), now);
      written = !st->Run() && written;
    } else {
      written = false;
    }
  }
  // A write that failed rolls the whole outcome back: never a job without its text or the
  // reverse.
  const bool stored = !tx.err() && written && !tx.Commit();
  if (!stored && (status == "applied" || status == "unconfirmed")) {
    std::lock_guard lk(heldMu);
    held()[path_].push_back({job, std::string(status), std::string(reason), sig_});
  }
  refreshRecent(job.portal, job.id);
  return stored;
}

void DB::SaveCompanyURL(const Job& job) {
  if (!conn_ || job.companyURL.empty()) return;
  // Best effort, as every outcome write: the run goes on without it.
  (void)conn_->Run(
      "UPDATE jobs SET company_url = ?1 WHERE portal = ?2 AND job_id = ?3 AND (company_url IS NULL OR "
      "company_url = '')",
      job.companyURL, job.portal, job.id);
}

bool DB::PendingCompanySite(std::string_view portal, std::string_view id) {
  if (!conn_) return false;
  auto row = conn_->First("SELECT status, reason FROM jobs WHERE portal = ?1 AND job_id = ?2", portal, id);
  if (!row || !*row) return false;
  return row->Text(0) == "needs_manual" && StartsWith(row->Text(1), "company site");
}

std::string DB::StatusOf(std::string_view portal, std::string_view id) {
  if (!conn_) return "";
  auto row = conn_->First("SELECT status FROM jobs WHERE portal = ?1 AND job_id = ?2", portal, id);
  if (!row || !*row) return "";
  return row->Text(0);
}

void DB::SetStatus(const Job& job, std::string_view status, std::string_view reason) {
  if (!conn_) return;
  (void)conn_->Run(
      "UPDATE jobs SET status = ?1, reason = ?2, applied_at = NULL WHERE portal = ?3 AND job_id = ?4", status,
      reason, job.portal, job.id);
  refreshRecent(job.portal, job.id);
}

std::vector<JobPtr> DB::JobsByID(const std::vector<std::string>& ids) {
  std::vector<JobPtr> out;
  if (!conn_) return out;
  for (const auto& id : ids) {
    auto row = conn_->First(
        "SELECT portal, job_id, title, company, locations, url, score, company_url FROM jobs WHERE job_id = "
        "?1 "
        "LIMIT 1",
        id);
    if (!row || !*row) continue;  // a failed read passes over that id
    std::string url = row->Text(5);
    if (url.empty()) continue;
    JobPtr j = NewJob();
    j->portal = row->Text(0);
    j->id = row->Text(1);
    j->title = row->Text(2);
    j->company = row->Text(3);
    j->locations = detail::SplitLocations(row->Text(4));
    j->url = std::move(url);
    j->score = row->Real(6);
    j->companyURL = row->Text(7);
    out.push_back(std::move(j));
  }
  return out;
}

namespace {

constexpr const char* kRecentColumns =
    "SELECT rowid, portal, job_id, status, applied_at, title, company, jd_words FROM jobs ";

detail::RecentEntry recentEntry(const sqlite::Stmt& st) {
  detail::RecentEntry e;
  e.rowid = st.Int(0);
  e.portal = st.Text(1);
  e.id = st.Text(2);
  e.status = st.Text(3);
  e.appliedAt = st.Text(4);
  e.title = st.Text(5);
  e.company = st.Text(6);
  e.companyKey = CompanyKey(e.company);
  const std::string words = st.Text(7);
  for (auto w : splitWords(words)) e.words.emplace_back(w);
  return e;
}

}  // namespace

DB::RecentApplications* DB::recent() {
  if (recent_ || !conn_) return recent_.get();
  auto st = conn_->Query(std::string(kRecentColumns) +
                             "WHERE status IN ('applied', 'unconfirmed') AND applied_at >= ?1 "
                             "ORDER BY status, applied_at, rowid",
                         StampDaysBefore(30));
  if (!st) return nullptr;  // tried again on the next call
  auto set = std::make_unique<RecentApplications>();
  if (st->Each([&](const sqlite::Stmt& r) { set->entries.push_back(recentEntry(r)); })) return nullptr;
  recent_ = std::move(set);
  return recent_.get();
}

void DB::refreshRecent(std::string_view portal, std::string_view id) {
  if (!recent_) return;
  recent_->remove(portal, id);
  auto row = conn_->First(std::string(kRecentColumns) +
                              "WHERE portal = ?1 AND job_id = ?2 AND status IN ('applied', 'unconfirmed') "
                              "AND applied_at IS NOT NULL",
                          portal, id);
  if (!row) {
    recent_.reset();  // read again in full next time
    return;
  }
  if (*row) recent_->add(recentEntry(*row));
}

std::string DB::FindRepost(const Job& job) {
  RecentApplications* set = recent();
  if (!set) return {};
  const std::string since = StampDaysBefore(30);
  const std::set<std::string> mineSet = textutil::WordSet(job.description, 300);
  const std::vector<std::string> mine(mineSet.begin(), mineSet.end());  // sorted
  const std::string myKey = CompanyKey(job.company);
  for (const auto& e : set->entries) {
    if (e.appliedAt < since) continue;  // aged out while the store was open
    if (e.companyKey == myKey && SameRole(e.title, job.title)) {
      return "same role already applied at " + e.company + ": " + e.title;
    }
    if (mine.size() > 40 && jaccardSorted(mine, e.words) >= 0.8)
      return "same JD already applied via " + e.company;
  }
  return {};
}

int DB::AppliedToday() {
  return detail::CountOf(
      conn_.get(),
      "SELECT count(*) FROM jobs WHERE status IN ('applied', 'unconfirmed') AND applied_at >= ?1",
      detail::DayText(0));
}

int DB::AppliedTodayOn(std::string_view portal) {
  return detail::CountOf(conn_.get(),
                         "SELECT count(*) FROM jobs WHERE status IN ('applied', 'unconfirmed') AND "
                         "applied_at >= ?1 AND portal = ?2",
                         detail::DayText(0), portal);
}

namespace {

// The jobs that count as applications at a company since `firstDay`, oldest first.
constexpr const char* kAppliedSince = R"sql(
SELECT company, title FROM jobs
WHERE (status IN ('applied', 'unconfirmed') AND applied_at >= ?1)
   OR (status = 'by_user_applied' AND COALESCE(NULLIF(applied_at, ''), last_seen) >= ?1)
ORDER BY COALESCE(NULLIF(applied_at, ''), last_seen)
)sql";

// Calls fn(CompanyKey, title) for each application of the last `days` calendar days (today
// included) at a named company, oldest first. Nothing for days <= 0 or a failing read.
template <class F>
void eachAppliedSince(Conn* c, int days, F fn) {
  if (!c || days <= 0) return;
  auto st = c->Query(kAppliedSince, detail::DayText(days - 1));
  if (!st) return;
  (void)st->Each([&](const sqlite::Stmt& r) {  // a failed read ends at the rows read so far
    std::string company = r.Text(0);
    if (!textutil::TrimSpace(company).empty()) fn(CompanyKey(company), r.Text(1));
  });
}

}  // namespace

std::map<std::string, int> DB::AppliedByCompany(int days) {
  std::map<std::string, int> out;
  eachAppliedSince(conn_.get(), days, [&](std::string key, std::string) { ++out[std::move(key)]; });
  return out;
}

std::map<std::string, std::vector<std::string>> DB::AppliedRolesByCompany(int days) {
  std::map<std::string, std::vector<std::string>> out;
  eachAppliedSince(conn_.get(), days, [&](std::string key, std::string title) {
    out[std::move(key)].push_back(std::move(title));
  });
  return out;
}

std::vector<JobPtr> DB::RecheckQueue(std::string_view portal, int withinDays, int limit, int maxAgeDays) {
  std::vector<JobPtr> out;
  if (!conn_ || sig_.empty()) return out;
  // The unary + keeps SQLite on the first-sight index: a few days of rows, not a portal's.
  auto st = conn_->Query(R"sql(
SELECT job_id, title, company, locations, url, company_url, status, reason, profile_sig, jd_words,
       salary_max_lpa, posted_hours, last_seen
FROM jobs
WHERE +portal = ?1 AND +status IN ('skipped', 'below_cutoff') AND first_seen >= ?2
ORDER BY first_seen DESC
)sql",
                         portal, StampDaysBefore(withinDays));
  if (!st) return out;
  static const RE2 kPayRe(R"(^(?:pays|says pay is) up to ([\d.]+) LPA - below .* \(([\d.]+) LPA\))");
  const double maxAgeHours = static_cast<double>(maxAgeDays) * 24;
  const TimePoint now = Now();
  // A failed read gives the jobs read so far.
  (void)st->Each([&](const sqlite::Stmt& r) {
    if (static_cast<int>(out.size()) >= limit) return false;
    if (r.IsNull(0)) return true;
    std::string url = r.Text(4);
    if (url.empty()) return true;
    JobPtr j = NewJob();
    j->id = r.Text(0);
    j->title = r.Text(1);
    j->company = r.Text(2);
    j->url = std::move(url);
    j->companyURL = r.Text(5);
    j->salaryMaxLPA = r.Real(10);
    if (auto hours = r.OptReal(11); hours && *hours >= 0) {
      double age = *hours;
      if (auto seen = detail::ParseStamp(r.Text(12))) {
        age += std::chrono::duration<double, std::ratio<3600>>(now - *seen).count();
      }
      if (age > maxAgeHours) return true;
      j->postedHours = age;
    }
    std::string reason = r.Text(7);
    if (r.Text(8) == sig_ || !recheckable(reason)) return true;
    j->portal = std::string(portal);
    if (j->salaryMaxLPA <= 0) {
      std::string top;
      if (RE2::PartialMatch(reason, kPayRe, &top)) {
        if (auto v = ParseNumber(top)) j->salaryMaxLPA = *v;
      }
    }
    j->prevReason = std::move(reason);
    j->description = r.Text(9);
    j->locations = detail::SplitLocations(r.Text(3));
    out.push_back(std::move(j));
    return true;
  });
  return out;
}

// --- Settings signature ---

namespace {

// Empty lists are written as null, the same as a list never filled, so the text of an
// unchanged profile is always the same.
OrderedJson canonical(const OrderedJson& j) {
  if (j.is_array()) {
    if (j.empty()) return nullptr;
    OrderedJson a = OrderedJson::array();
    for (const auto& v : j) a.push_back(canonical(v));
    return a;
  }
  if (j.is_object()) {
    OrderedJson o = OrderedJson::object();
    for (auto it = j.begin(); it != j.end(); ++it) o[it.key()] = canonical(it.value());
    return o;
  }
  return j;
}

template <class T>
OrderedJson opt(const std::optional<T>& v) {
  if (!v) return nullptr;
  return *v;
}

std::string hex(const unsigned char* p, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

std::array<unsigned char, 32> sha256(std::string_view s) {
  std::array<unsigned char, 32> d{};
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d.data(), &n, EVP_sha256(), nullptr);
  return d;
}

}  // namespace

namespace detail {

std::string ProfileSigText(const config::Profile& p, std::string_view resumeText) {
  OrderedJson pj = config::ToJson(p);
  auto member = [](const OrderedJson& o, const char* key) -> OrderedJson {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() ? OrderedJson(nullptr) : canonical(*it);
  };
  const OrderedJson search = member(pj, "search");
  OrderedJson years = OrderedJson::object();  // std::map: sorted keys
  for (const auto& [k, v] : p.answers.skillYears) years[k] = v;

  std::string resumeHash;
  if (!resumeText.empty()) {
    auto d = sha256(resumeText);
    resumeHash = hex(d.data(), 8);
  }

  OrderedJson o = OrderedJson::object();
  o["Stacks"] = member(search, "stacks");
  o["Exp"] = member(search, "experience_years");
  o["ExpMin"] = member(search, "accept_exp_min");
  o["ExpMax"] = member(search, "accept_exp_max");
  o["Locations"] = member(search, "locations");
  o["RemoteOK"] = member(search, "remote_ok");
  o["Scoring"] = member(pj, "scoring");
  o["Filters"] = member(pj, "filters");
  o["CurrentCTC"] = opt(p.user.currentCTC);
  o["SkillYears"] = std::move(years);
  o["ResumeHash"] = resumeHash;
  o["Rules"] = 4;
  return DumpJson(o);
}

}  // namespace detail

std::string ProfileSig(const config::Profile& profile, std::string_view resumeText) {
  auto d = sha256(detail::ProfileSigText(profile, resumeText));
  return hex(d.data(), 12);
}

std::string ProfileSig(const config::Profile& profile) {
  return ProfileSig(profile, resume::ResumeText(profile));
}

}  // namespace quorvel::engine
