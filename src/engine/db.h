// The job store of one profile: the SQLite file jobs.sqlite3 in the profile folder. It keeps
// every job the runs judged and what became of it, the ad texts, the runs, the questions no
// answer was found for and the remembered answers.
//
// Error model: only OpenDB reports a failure. Every read that fails gives the empty result
// (false, 0, an empty list or map, the empty text) and every write that fails is lost; a
// closed store behaves the same way.
//
// A DB belongs to one task at a time. Several DB values (the run's, the company-link pass's,
// one per control-server request) may use the same file at once: SQLite's file locks and the
// busy time-out order them. Time stamps are local time as YYYY-MM-DDTHH:MM:SS (StoreNow).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "engine/sqlite.h"
#include "engine/types.h"

namespace quorvel::config {
struct Profile;
}

namespace quorvel::engine {

// The store's time stamp of now (base's injectable clock), local YYYY-MM-DDTHH:MM:SS.
std::string StoreNow();

// Whole profile counts.
struct Stats {
  int appliedToday = 0;  // "applied" or "unconfirmed" since local midnight
  int appliedWeek = 0;   // "applied" since the start of the day 7 days ago
  int appliedTotal = 0;  // "applied" ever
  int needsManual = 0;   // status "needs_manual"
  std::string lastRun;   // latest finished run, empty when none
};

// The same counts for one portal, without a last run.
struct PortalStats {
  int appliedToday = 0;
  int appliedWeek = 0;
  int appliedTotal = 0;
  int needsManual = 0;
};

// A job that waits for the user.
struct NeedsYouJob {
  std::string id;
  std::string title;
  std::string company;
  std::string url;
  double score = 0;
  std::string reason;
  std::string when;  // the time stamp it was last recorded
  bool canApply = true;
  std::string portal;
  std::string companyURL;
};

// One day on one portal.
struct FootDay {
  std::string day;  // YYYY-MM-DD
  std::string portal;
  int searches = -1;  // -1: no live run of that day recorded it
  int opened = -1;    // job pages opened; -1 likewise
  int seen = 0;       // jobs first seen that day
  int applied = 0;    // applications that day
};

// All time, one portal.
struct FootTotal {
  std::string portal;
  int seen = 0;     // jobs in the store
  int applied = 0;  // "applied" or "unconfirmed"
};

// A question no answer was found for.
struct Unanswered {
  std::string question;  // at most 300 bytes
  int count = 0;
  std::string lastSeen;
};

// What KeywordSeen found: texts read and, per trimmed lower-cased keyword, texts naming it.
struct KeywordCounts {
  int read = 0;
  std::map<std::string, int> counts;
};

class DB {
 public:
  DB();  // a closed store
  DB(DB&&) noexcept;
  DB& operator=(DB&&) noexcept;
  ~DB();

  void Close();
  bool IsOpen() const { return conn_ != nullptr; }

  // --- Settings signature ---

  // The signature recorded with every job; empty until the run sets it.
  void SetProfileSig(std::string sig) { sig_ = std::move(sig); }
  const std::string& Sig() const { return sig_; }

  // --- Job records and skip rules ---

  // True when a job seen before is not to be looked at again.
  bool ShouldSkipSeen(std::string_view portal, std::string_view id);
  // Inserts or merges the job's row and stores its ad text; false when nothing was stored. An
  // application (applied, unconfirmed) that could not be stored is held by this process and
  // written when the same file is opened again; until then ShouldSkipSeen is true for it, so
  // no run of this process applies to it again.
  bool Record(const Job& job, std::string_view status, std::string_view reason);
  // Stores the job's company address when the row has none yet.
  void SaveCompanyURL(const Job& job);
  // True when the job waits for an application on the employer's site.
  bool PendingCompanySite(std::string_view portal, std::string_view id);
  // The job's stored status; empty when the store has no row for it.
  std::string StatusOf(std::string_view portal, std::string_view id);
  // Sets status and reason and clears applied_at; no row: nothing.
  void SetStatus(const Job& job, std::string_view status, std::string_view reason);
  // For each id in order, the first row with that id (any portal); rows without url left out.
  std::vector<JobPtr> JobsByID(const std::vector<std::string>& ids);
  // "same role already applied at ..." or "same JD already applied via ...", or empty. The
  // applications of the last 30 days are read on the first call and kept current by this
  // value's own writes (a run's), not by other connections'.
  std::string FindRepost(const Job& job);
  int AppliedToday();
  int AppliedTodayOn(std::string_view portal);
  // Applications per CompanyKey over the last `days` calendar days (today included).
  std::map<std::string, int> AppliedByCompany(int days);
  // The titles applied to per CompanyKey over that window, oldest first.
  std::map<std::string, std::vector<std::string>> AppliedRolesByCompany(int days);
  // Rejected jobs first seen in the last withinDays days that were judged under another
  // signature, newest first, at most `limit`, none older than maxAgeDays.
  std::vector<JobPtr> RecheckQueue(std::string_view portal, int withinDays, int limit, int maxAgeDays);

  // --- Statistics, footprint and lists ---

  // One runs row; summary is written as JSON with sorted keys.
  void LogRun(std::string_view portal, TimePoint started, bool dryRun,
              const std::map<std::string, int>& summary, int opened, int searches);
  engine::Stats Stats();
  PortalStats StatsFor(std::string_view portal);
  // The portal of the first row with that id; empty when none.
  std::string PortalOf(std::string_view id);
  std::vector<FootTotal> FootTotals();
  // Per day and portal over the last `days` days (14 when below 1), newest day first.
  std::vector<FootDay> Footprint(int days);
  void AddUnanswered(const std::vector<std::string>& questions);
  std::vector<Unanswered> ListUnanswered();
  void DeleteUnanswered(std::string_view question);
  // needs_manual jobs whose reason contains the text (literally, ASCII case ignored) go
  // back to "failed" with no attempts, so the next run tries them again.
  void RetryNeedsManual(std::string_view text);
  // needs_manual jobs last recorded in the last `days` days, newest first, at most 100.
  std::vector<NeedsYouJob> NeedsYou(int days);
  // How many of the n newest ad texts name each keyword.
  KeywordCounts KeywordSeen(const std::vector<std::string>& keywords, int n);

  // --- Remembered answers (answers table) ---
  // Remembered answers (memory_db.cpp). SavedAnswer is defined in memory.h.

  // Every remembered answer, newest last_seen first; a failed query gives none.
  std::vector<struct SavedAnswer> LoadAnswers();
  // Stores an answer given during a run (upsert); a rules answer keeps a stored "you" or "ai"
  // answer and source. A run goes on when this fails; the error is only for telling the user.
  Error SaveAnswer(const struct SavedAnswer& a);
  // Adds an answer only when its key is not stored yet. Errors are ignored.
  void ImportAnswer(const struct SavedAnswer& a);
  // The user's correction: answer, source "you", rejected 0. An unknown key is no error.
  Error EditAnswer(std::string_view key, std::string_view answer);
  Error DeleteAnswer(std::string_view key);
  // One outcome per key, repeats counted again. Errors are ignored.
  void MarkOutcome(const std::vector<std::string>& keys, bool accepted);

  // --- User marks and close calls ---

  // User marks and close calls (marks.cpp). CloseCall is defined in marks.h.
  // action "applied", "remove" or "undo"; a mark keeps the old status and reason in its
  // reason so that the undo restores them exactly.
  Error MarkByUser(std::string_view portal, std::string_view jobID, std::string_view action);
  // Marked jobs of the last `days` days, newest first, at most 100; reason is the status.
  std::vector<NeedsYouJob> DoneByUser(int days);
  // Skipped jobs of the last `days` days that only just missed, each with a plain sentence.
  std::vector<struct CloseCall> CloseCalls(const config::Profile& profile, int days);

  // The connection, for the operations of this class kept in other files; null when closed.
  sqlite::Conn* sql() const { return conn_.get(); }

 private:
  friend Result<DB> OpenDB(const std::string& path, std::chrono::milliseconds busyTimeout);
  DB(std::unique_ptr<sqlite::Conn> c, std::string path);
  // Writes the applications held for this file; those that fail stay held.
  void writeHeld();

  struct RecentApplications;
  // The set FindRepost compares with, read on first use; null until then or after a failed read.
  RecentApplications* recent();
  // Brings one job's entry up to date after a write of this value.
  void refreshRecent(std::string_view portal, std::string_view id);

  std::unique_ptr<sqlite::Conn> conn_;
  std::string path_;  // as opened: the key of the applications held for the file
  std::string sig_;
  std::unique_ptr<RecentApplications> recent_;
};

// Opens (creating when missing) the store file, runs the schema and the column upgrades.
// The busy time-out bounds how long a statement waits for another connection's lock.
Result<DB> OpenDB(const std::string& path, std::chrono::milliseconds busyTimeout);
inline Result<DB> OpenDB(const std::string& path) { return OpenDB(path, std::chrono::milliseconds(5000)); }

// The settings signature of a profile: 24 lower-case hexadecimal characters. It changes
// with any setting that judges jobs (stacks, experience, places, scoring, filters, current
// salary, years per skill, the resume, the rules' version) and with nothing else. The resume
// counts by its text: the caller's (a run reads it once), or read here.
std::string ProfileSig(const config::Profile& profile, std::string_view resumeText);
std::string ProfileSig(const config::Profile& profile);

}  // namespace quorvel::engine
