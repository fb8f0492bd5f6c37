// The job store on real SQLite files in a temp folder, with an injected clock.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "answers_fixture.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"
#include "config/profile_json.h"
#include "engine/db.h"
#include "engine/db_detail.h"
#include "engine/sqlite.h"

namespace quorvel::engine {
namespace {

using namespace std::chrono_literals;

// Gives a test an open store in db_ on the default file and a clock, now_, that the test moves by
// hand. Data goes in through the store's own writes and is checked on two paths: the store's
// reads, and col, which looks at the raw row past them. Errors in this suite test true on failure,
// so ASSERT_FALSE around a write or an Exec demands success.
class StoreTest : public testing::StoreFixture {
 protected:
  // The clock starts at mid-morning, so a test can go an hour back or a few hours on and still be
  // in the same day. A failed ASSERT here makes googletest skip the test body, so no test runs on
  // a store that did not open.
  void SetUp() override {
    StoreFixture::SetUp();
    now_ = FromLocal(2026, 3, 5, 10, 0, 0);
    db_ = openStore();
    ASSERT_TRUE(db_.IsOpen());
  }
  // db_ closes before the base's own teardown, so its connection is gone by then. Tests that close
  // db_ themselves reach Close a second time here, so closing twice has to work.
  void TearDown() override {
    db_.Close();
    StoreFixture::TearDown();
  }

  // The default name is the file db_ is open on: tests open path() again to get a second
  // connection to the same data.
  std::string path(const std::string& name = "jobs.sqlite3") const { return dir_ + "/" + name; }

  // Two jobs made with the default title and company are the same role at the same company, which
  // FindRepost reports as a repost. Tests about reposts therefore pass their own titles and
  // companies where a match is not wanted.
  static JobPtr job(std::string id, std::string title = "Backend Engineer", std::string company = "Acme") {
    JobPtr j = NewJob();
    j->id = std::move(id);
    j->portal = "naukri";
    j->title = std::move(title);
    j->company = std::move(company);
    j->url = "https://www.naukri.test/job/" + j->id;
    j->locations = {"Pune", "Remote"};
    j->description = "Build services in Go and Kafka";
    j->score = 70;
    return j;
  }

  // One column of one jobs row as text ("NULL" for null), read with a plain statement.
  std::string col(const std::string& id, const std::string& column, const std::string& table = "jobs") {
    // Column and table names cannot be bound in SQL, so they are pasted into the text; the id is
    // bound. The row is looked up by id alone, without the portal, so an id used on two portals
    // would give just one of its rows.
    auto st = db_.sql()->Prepare("SELECT " + column + " FROM " + table + " WHERE job_id = ?1");
    // A column or table that does not exist fails here and gives "ERR ...", which differs from
    // "NULL" and "NOROW". A test that expects "NULL" thus also proves that the column exists.
    if (!st) return "ERR " + st.error().message();
    st->BindAll(id);
    auto row = st->Step();
    if (!row || !*row) return "NOROW";
    // Numbers come back in SQLite's own text form, so a REAL column holding 55 reads "55.0" while
    // an INTEGER reads "2".
    return st->IsNull(0) ? "NULL" : st->Text(0);
  }

  // Changes the time the store stamps on its next writes; rows already written keep their old
  // stamps.
  void advance(std::chrono::seconds d) { now_ += d; }

  // The store under test. Some tests close it and move a newly opened one in, which TearDown then
  // closes.
  DB db_;
};

// ---- Opening ----

// The wrapper's reads: values bound (never SQL text), the first row or none, every row, a
// stop asked for by the reader, and a step that fails midway after the rows before it.
TEST_F(StoreTest, WrapperQueryFirstAndEach) {
  auto c = sqlite::Conn::Open(path("wrapper.sqlite3"));
  ASSERT_TRUE(c);
  sqlite::Conn& conn = **c;
  ASSERT_FALSE(conn.Exec("CREATE TABLE t (n INTEGER, s TEXT)"));
  // The texts hold an apostrophe, which would end a quoted literal if the value were pasted into
  // the SQL instead of bound.
  for (int n = 1; n <= 4; ++n)
    ASSERT_FALSE(conn.Run("INSERT INTO t VALUES (?1, ?2)", n, "it's " + std::to_string(n)));

  auto row = conn.First("SELECT n FROM t WHERE s = ?1", "it's 3");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(row->Int(0), 3);
  // Pasted into the SQL, this value would close the quote and match each row. Bound, it is a plain
  // string that no row holds: the query succeeds (outer value true) and finds nothing (inner value
  // false).
  auto none = conn.First("SELECT n FROM t WHERE s = ?1", "' OR 1=1 --");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // An unknown column is a failure of the statement, so here the outer value is false, unlike the
  // empty result above.
  EXPECT_FALSE(conn.First("SELECT nope FROM t"));

  std::vector<int64_t> seen;
  auto st = conn.Query("SELECT n FROM t WHERE n >= ?1 ORDER BY n", 2);
  ASSERT_TRUE(st);
  // A reader that returns nothing is given rows until the end; one that returns a bool, as below,
  // can stop early.
  EXPECT_FALSE(st->Each([&](const sqlite::Stmt& r) { seen.push_back(r.Int(0)); }));
  EXPECT_EQ(seen, (std::vector<int64_t>{2, 3, 4}));

  seen.clear();
  st = conn.Query("SELECT n FROM t ORDER BY n");
  ASSERT_TRUE(st);
  // Returning false ends the reading. After row 1 the size is 1 and 1 < 2 goes on; after row 2 the
  // size is 2 and 2 < 2 stops, with rows 3 and 4 unread. An early stop is not an error.
  EXPECT_FALSE(st->Each([&](const sqlite::Stmt& r) {
    seen.push_back(r.Int(0));
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));

  // abs() of the lowest integer (reached at n = 3) overflows: the third row's step fails (rows in insertion
  // order; a sort would compute them all first).
  seen.clear();
  // At n = 3 the sum is 3 - 9223372036854775807 - 4 = -9223372036854775808, which fits in 64 bits,
  // but its positive value does not, so SQLite's abs() raises an error.
  st = conn.Query("SELECT CASE WHEN n < 3 THEN n ELSE abs(n - 9223372036854775807 - 4) END FROM t");
  ASSERT_TRUE(st);
  // Rows are handed over as they are read, so the reader has already acted on rows 1 and 2 when
  // the error comes back. Callers must not take an error to mean that nothing was read.
  Error err = st->Each([&](const sqlite::Stmt& r) { seen.push_back(r.Int(0)); });
  EXPECT_TRUE(err);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
}

// Opening a file with an older table layout adds the columns it lacks and keeps its rows, further
// openings change nothing more, and the old rows then follow the normal attempt rules.
TEST_F(StoreTest, OldStoreGainsColumnsAndReopens) {
  db_.Close();
  {
    // The old file is built with the plain SQLite API because OpenDB would create the current
    // tables. Here jobs lacks columns such as company_url and profile_sig, and runs lacks portal,
    // opened and searches.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path("old.sqlite3").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(
            raw,
            "CREATE TABLE jobs (portal TEXT NOT NULL, job_id TEXT NOT NULL, title TEXT, company TEXT,"
            " locations TEXT, url TEXT, status TEXT, reason TEXT, score REAL, attempts INTEGER DEFAULT 0,"
            " jd_words TEXT, first_seen TEXT, last_seen TEXT, applied_at TEXT,"
            " PRIMARY KEY (portal, job_id));"
            "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, started TEXT, finished TEXT,"
            " dry_run INTEGER, summary TEXT);"
            "INSERT INTO jobs (portal, job_id, title, status, attempts) VALUES"
            " ('naukri', 'old1', 'Old', 'failed', 1);",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
  }
  // The first pass adds the columns; the second meets them already there and must not fail by
  // adding them again.
  for (int pass = 0; pass < 2; ++pass) {
    auto db = OpenDB(path("old.sqlite3"));
    ASSERT_TRUE(db.has_value()) << "pass " << pass << ": " << db.error().message();
    db_ = std::move(*db);
    for (const char* c : {"company_url", "profile_sig", "salary_max_lpa", "posted_hours"}) {
      EXPECT_EQ(col("old1", c), "NULL") << c;
    }
    // The runs table is empty, so there is no value to check. Preparing the statement is enough,
    // since SQLite rejects unknown columns at that point.
    auto st = db_.sql()->Prepare("SELECT portal, opened, searches FROM runs");
    EXPECT_TRUE(st.has_value());
    EXPECT_EQ(col("old1", "title"), "Old");
    db_.Close();
  }
  auto db = OpenDB(path("old.sqlite3"));
  ASSERT_TRUE(db.has_value());
  db_ = std::move(*db);
  // The schema version marks the upgrades and indexes as done, so later openings skip them.
  {
    auto st = db_.sql()->Prepare("PRAGMA user_version");
    ASSERT_TRUE(st && *st->Step());
    EXPECT_EQ(st->Int(0), 1);
    // The name pattern leaves out the indexes SQLite makes itself for primary keys, whose names
    // start with sqlite_autoindex.
    auto ix =
        db_.sql()->Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'");
    ASSERT_TRUE(ix && *ix->Step());
    EXPECT_EQ(ix->Int(0), 6);
  }
  EXPECT_FALSE(db_.ShouldSkipSeen("naukri", "old1"));  // failed once: one more try
  // Record adds one to the attempts the old row brought along: 1 becomes 2, the number at which a
  // failed job is given up.
  db_.Record(*job("old1"), "failed", "x");
  EXPECT_TRUE(db_.ShouldSkipSeen("naukri", "old1"));
  EXPECT_EQ(col("old1", "attempts"), "2");
  // The last two arguments are opened and searches, in that order. Footprint reads the 2 back,
  // which shows that the added columns are written and read.
  db_.LogRun("naukri", now_, false, {{"applied", 1}}, 3, 2);
  EXPECT_EQ(db_.Footprint(0).at(0).searches, 2);
}

TEST_F(StoreTest, NotSQLiteOrLockedGivesOpenError) {
  // The file must have content: SQLite takes an empty file for a new database, while 4096 bytes
  // without its header give "not a database".
  ASSERT_FALSE(WriteFileAtomic(path("junk.sqlite3"), std::string(4096, 'x')));
  auto junk = OpenDB(path("junk.sqlite3"), 50ms);
  ASSERT_FALSE(junk.has_value());
  EXPECT_NE(junk.error().message().find("not a database"), std::string::npos) << junk.error().message();

  // Another connection holds the file's exclusive lock past the time-out.
  db_.Close();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
  // In WAL mode BEGIN EXCLUSIVE by itself still lets other connections read. The exclusive locking
  // mode shuts them out too, so OpenDB cannot get in at all.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto start = std::chrono::steady_clock::now();
  auto locked = OpenDB(path(), 100ms);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(locked.has_value());
  if (!locked) {
    EXPECT_NE(locked.error().message().find("locked"), std::string::npos) << locked.error().message();
  }
  // The wait has to last about as long as the time-out asked for; 90 ms leaves room for clock
  // rounding. The upper bound is wide enough for a slow machine but still catches an opening that
  // ignores its time-out.
  EXPECT_GE(waited, 90ms);
  EXPECT_LT(waited, 3s);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  // In exclusive locking mode the COMMIT does not give up the file lock; closing the connection
  // does. The next opening depends on this.
  sqlite3_close(other);
  EXPECT_TRUE(OpenDB(path(), 100ms).has_value());
}

// A link inside the data folder, in place of one of the store's folders or files, is refused and
// named, and nothing is made through it; a link above the data folder is the user's layout.
TEST_F(StoreTest, OnlyLinksInsideTheDataFolderAreRefused) {
  namespace fs = std::filesystem;
  const std::string outside = dir_ + "-outside";
  const std::string store = "profiles/cand/jobs.sqlite3";
  // The two folders on the way to the store, the store file, and the three side files SQLite may
  // create beside it. Each is replaced by a link in its own pass.
  const std::vector<std::string> links = {"profiles",     "profiles/cand", store,
                                          store + "-wal", store + "-shm",  store + "-journal"};
  for (const std::string& link : links) {
    SCOPED_TRACE(link);
    fs::remove_all(dir_ + "/profiles");
    fs::create_directories(dir_ + "/profiles/cand");
    fs::create_directories(outside);
    // Only the file names contain "jobs", so this tells the two folders from the four files.
    const bool folder = !Contains(link, "jobs");
    // For a file the link points to a name that does not exist yet. Anything that followed the
    // link would create "theirs" in the outside folder, and the emptiness check below would show
    // it.
    const std::string target = folder ? outside : outside + "/theirs";
    // A link cannot be made where something already stands, so the real folder is removed first,
    // along with what is in it. For the file names there is nothing to remove.
    fs::remove_all(dir_ + "/" + link);
    fs::create_symlink(target, dir_ + "/" + link);
    auto db = OpenDB(dir_ + "/" + store);
    ASSERT_FALSE(db.has_value());
    // The message names the link relative to the data folder, for example "profiles/cand is a
    // link, not a folder: it points to ...".
    EXPECT_EQ(db.error().message(),
              link + " is a link, not a " + (folder ? "folder" : "file") + ": it points to " + target);
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove_all(outside);
  }
  fs::remove_all(dir_ + "/profiles");
  fs::create_directories(dir_ + "/profiles/cand");
  fs::create_directory_symlink(dir_, dir_ + "-via");
  {
    // The data folder itself is now reached through a link, and QUORV_HOME names that link. The
    // links checked are those below this folder, so the opening succeeds.
    quorvel::testing::EnvVar home("QUORV_HOME", (dir_ + "-via").c_str());
    auto db = OpenDB(dir_ + "-via/" + store);
    ASSERT_TRUE(db.has_value()) << db.error().message();
    (void)db->Record(*job("linked"), "applied", "applied");
    db->Close();
  }
  // Removes the link alone; the folder it points to stays. The same file is then opened by its
  // real path, and the job recorded through the link is found there.
  fs::remove(dir_ + "-via");
  auto again = OpenDB(dir_ + "/" + store);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->ShouldSkipSeen("naukri", "linked"));
}

// A full disk or a lock past the time-out loses the write of an application: the process keeps
// it, so no run of it applies there again, and the next opening of the file writes it once.
TEST_F(StoreTest, AnApplicationTheStoreCannotWriteIsHeldUntilTheNextOpening) {
  db_.Close();
  auto short_ = OpenDB(path(), 50ms);
  ASSERT_TRUE(short_.has_value());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock but leaves reading open. The store can therefore still be
  // opened and asked, while its writes run into the 50 ms time-out.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Record returns false when the row did not reach the file, for held applications as well as for
  // lost ones.
  EXPECT_FALSE(short_->Record(*job("A"), "applied", "applied (company site (Greenhouse))"));
  EXPECT_FALSE(short_->Record(*job("B"), "unconfirmed", "sent, not confirmed"));
  EXPECT_FALSE(short_->Record(*job("C"), "skipped", "score too low"));
  EXPECT_TRUE(short_->ShouldSkipSeen("naukri", "A"));
  EXPECT_TRUE(short_->ShouldSkipSeen("naukri", "B"));
  EXPECT_FALSE(short_->ShouldSkipSeen("naukri", "C"));  // only applications are held
  // Held applications are matched by portal and id together, as rows in the file are.
  EXPECT_FALSE(short_->ShouldSkipSeen("linkedin", "A"));
  // Still locked: the opening cannot write them and keeps holding them.
  auto again = OpenDB(path(), 50ms);
  ASSERT_TRUE(again.has_value());
  // The held list belongs to the process, not to one store value: this second value skips A
  // although it never recorded it. StatusOf reads the file, which has no row for A yet.
  EXPECT_TRUE(again->ShouldSkipSeen("naukri", "A"));
  EXPECT_EQ(again->StatusOf("naukri", "A"), "");
  again->Close();
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);

  db_ = openStore();
  // With the lock gone, the opening writes A and B with the status and reason they were recorded
  // with. C was not an application, so its write stays lost.
  EXPECT_EQ(db_.StatusOf("naukri", "A"), "applied");
  EXPECT_EQ(db_.StatusOf("naukri", "B"), "unconfirmed");
  EXPECT_EQ(db_.StatusOf("naukri", "C"), "");
  EXPECT_EQ(col("A", "attempts"), "1");
  EXPECT_EQ(col("A", "reason"), "applied (company site (Greenhouse))");
  EXPECT_EQ(db_.AppliedTodayOn("naukri"), 2);
  // A second write of A would raise its attempts to 2, so the 1 below shows that the opening took
  // it off the held list after writing it.
  db_ = openStore();  // written once only
  EXPECT_EQ(col("A", "attempts"), "1");
}

// A read that fails gives the same answer as a read that finds nothing: false, zero, an empty
// string or an empty list. Callers get no error from these methods.
TEST_F(StoreTest, FailingStatementsGiveEmptyResultsWithoutCrash) {
  db_.Record(*job("a"), "needs_manual", "company site - apply by hand");
  // Confirms that the row is there first, so the false for the same question further down comes
  // from the missing table.
  ASSERT_TRUE(db_.PendingCompanySite("naukri", "a"));
  // Every table gone: every read fails, every write fails.
  ASSERT_FALSE(
      db_.sql()->Exec("DROP TABLE jobs; DROP TABLE runs; DROP TABLE unanswered; DROP TABLE job_text;"));
  // None of these writes can succeed. What is tested is that they return, and that the reads after
  // them still give their empty answers.
  db_.SetProfileSig("sig");
  db_.Record(*job("b"), "applied", "");
  db_.SetStatus(*job("a"), "failed", "");
  db_.SaveCompanyURL(*job("a"));
  db_.LogRun("naukri", now_, false, {}, 1, 1);
  db_.AddUnanswered({"Why?"});
  db_.RetryNeedsManual("x");
  EXPECT_FALSE(db_.ShouldSkipSeen("naukri", "a"));
  EXPECT_FALSE(db_.PendingCompanySite("naukri", "a"));
  EXPECT_TRUE(db_.JobsByID({"a"}).empty());
  EXPECT_EQ(db_.FindRepost(*job("c")), "");
  EXPECT_EQ(db_.AppliedToday(), 0);
  EXPECT_TRUE(db_.AppliedByCompany(7).empty());
  EXPECT_TRUE(db_.RecheckQueue("naukri", 7, 10, 7).empty());
  EXPECT_EQ(db_.Stats().appliedTotal, 0);
  EXPECT_EQ(db_.Stats().lastRun, "");
  EXPECT_TRUE(db_.Footprint(0).empty());
  EXPECT_TRUE(db_.FootTotals().empty());
  EXPECT_TRUE(db_.ListUnanswered().empty());
  EXPECT_TRUE(db_.NeedsYou(14).empty());
  EXPECT_EQ(db_.PortalOf("a"), "");
  // The words asked for come back as keys even when no text can be read: " Kafka " is trimmed, put
  // in lower case and counted 0.
  auto kw = db_.KeywordSeen({" Kafka "}, 10);
  EXPECT_EQ(kw.read, 0);
  EXPECT_EQ(kw.counts, (std::map<std::string, int>{{"kafka", 0}}));

  // A DB that was never opened has no connection, so sql() is null. An application recorded on it
  // is not held either: ShouldSkipSeen stays false.
  DB closed;  // a closed store behaves the same
  closed.Record(*job("a"), "applied", "");
  EXPECT_FALSE(closed.ShouldSkipSeen("naukri", "a"));
  EXPECT_TRUE(closed.NeedsYou(14).empty());
  EXPECT_EQ(closed.sql(), nullptr);
}

// A store's contents depend on its file alone: the same portal and id recorded in one profile's
// file are unknown in the other's.
TEST_F(StoreTest, StoresOfTwoProfilesShareNothing) {
  std::filesystem::create_directories(dir_ + "/profiles/b");
  auto other = OpenDB(dir_ + "/profiles/b/jobs.sqlite3");
  ASSERT_TRUE(other.has_value());
  db_.Record(*job("1"), "applied", "");
  EXPECT_TRUE(db_.ShouldSkipSeen("naukri", "1"));
  EXPECT_FALSE(other->ShouldSkipSeen("naukri", "1"));
  EXPECT_EQ(other->Stats().appliedTotal, 0);
}

// ---- Skip rules ----

TEST_F(StoreTest, ShouldSkipSeenRules) {
  struct Case {
    const char* status;
    const char* reason;
    int records;  // how often it is recorded
    bool skip;
  };
  // The rows show three limits on attempts: two for failed, three for an open question under
  // needs_manual, and one for the rest. Some needs_manual reasons, such as a company site or a
  // refusal, are final at the first attempt because trying again would not help.
  const Case cases[] = {
      {"failed", "timeout", 1, false},
      {"failed", "timeout", 2, true},
      {"needs_manual", "company site (Workday) - apply by hand", 1, true},
      {"needs_manual", "the application did not go through", 1, true},
      {"needs_manual", "the portal did not accept the answers", 1, true},
      {"needs_manual", "Naukri refused it", 1, true},
      {"needs_manual", "question left open", 2, false},
      {"needs_manual", "question left open", 3, true},
      {"applied", "", 1, true},
      {"by_user_removed", "", 1, true},
      {"deferred", "", 1, true},  // any other status: one attempt
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh id for each case keeps the attempts of one case from counting toward the next.
    std::string id = "j" + std::to_string(n++);
    for (int i = 0; i < c.records; ++i) db_.Record(*job(id), c.status, c.reason);
    EXPECT_EQ(db_.ShouldSkipSeen("naukri", id), c.skip) << c.status << " / " << c.reason << " x" << c.records;
  }
  EXPECT_FALSE(db_.ShouldSkipSeen("naukri", "never"));
  EXPECT_FALSE(db_.ShouldSkipSeen("linkedin", "j0"));  // another portal's job
}

// A rejection holds for the settings it was judged under. Record stores the current signature with
// the row, and ShouldSkipSeen lets a rejected job through again once the signature differs, unless
// the reason does not depend on the settings.
TEST_F(StoreTest, NewSignatureRechecksRejectionsButNotFinalReasons) {
  db_.SetProfileSig("aaaa");
  db_.Record(*job("cut"), "below_cutoff", "score 50.0 < 65");
  db_.Record(*job("skip"), "skipped", "title excluded (\"intern\" is on your not-wanted list)");
  db_.Record(*job("repost"), "below_cutoff", "repost of a job already applied");
  db_.Record(*job("dup"), "skipped", "duplicate listing in this run");
  db_.Record(*job("applied"), "applied", "");
  for (const char* id : {"cut", "skip", "repost", "dup", "applied"})
    EXPECT_TRUE(db_.ShouldSkipSeen("naukri", id));

  db_.SetProfileSig("bbbb");
  // A score below the cutoff and an excluded title could turn out differently under the new
  // settings. A repost, a duplicate or an application would not, so those three stay skipped.
  EXPECT_FALSE(db_.ShouldSkipSeen("naukri", "cut"));
  EXPECT_FALSE(db_.ShouldSkipSeen("naukri", "skip"));
  EXPECT_TRUE(db_.ShouldSkipSeen("naukri", "repost"));
  EXPECT_TRUE(db_.ShouldSkipSeen("naukri", "dup"));
  EXPECT_TRUE(db_.ShouldSkipSeen("naukri", "applied"));

  db_.SetProfileSig("");  // the control server never sets one: nothing is re-checked
  EXPECT_TRUE(db_.ShouldSkipSeen("naukri", "cut"));
}

// ---- Record ----

TEST_F(StoreTest, RecordMergesLaterRecordings) {
  db_.SetProfileSig("sig1");
  JobPtr first = job("m");
  first->salaryMaxLPA = 30;
  first->postedHours = 5;
  first->companyURL = "https://acme.test/apply";
  db_.Record(*first, "applied", "score 70.0");
  // Stamps are local time without a zone. Kept here because the next recording must leave this
  // value alone.
  const std::string appliedAt = col("m", "applied_at");
  EXPECT_EQ(appliedAt, "2026-03-05T10:00:00");

  advance(2h);
  db_.SetProfileSig("");
  JobPtr again = job("m", "Another Title", "Other Co");
  // The maximum is read from this text because no number is set on the job. It replaces the
  // earlier 30 because 40 is higher.
  again->salary = "25-40 Lacs PA";  // read: 40
  // -1 stands for unknown, and like the empty address below it does not overwrite a known value: 5
  // hours and the first address stay.
  again->postedHours = -1;
  again->companyURL = "";
  again->score = 55;
  db_.Record(*again, "skipped", "already applied on portal");

  EXPECT_EQ(col("m", "status"), "skipped");
  EXPECT_EQ(col("m", "reason"), "already applied on portal");
  EXPECT_EQ(col("m", "score"), "55.0");
  EXPECT_EQ(col("m", "attempts"), "2");
  // Skipped is not an application, so the time of the earlier one is kept. The title, company and
  // first sight also stay as first recorded, while status, reason, score and last sight follow the
  // latest recording.
  EXPECT_EQ(col("m", "applied_at"), appliedAt);
  EXPECT_EQ(col("m", "title"), "Backend Engineer");
  EXPECT_EQ(col("m", "company"), "Acme");
  EXPECT_EQ(col("m", "locations"), "Pune, Remote");
  EXPECT_EQ(col("m", "first_seen"), "2026-03-05T10:00:00");
  EXPECT_EQ(col("m", "last_seen"), "2026-03-05T12:00:00");
  EXPECT_EQ(col("m", "company_url"), "https://acme.test/apply");
  // The signature is not merged: it follows the latest recording, and an empty one is stored as
  // NULL.
  EXPECT_EQ(col("m", "profile_sig"), "NULL");
  EXPECT_EQ(col("m", "salary_max_lpa"), "40.0");
  EXPECT_EQ(col("m", "posted_hours"), "5.0");

  // A lower salary later does not lower the maximum; a new application time replaces the old.
  advance(1h);
  // The text is cleared so that the number 12 counts; the stored maximum is then the higher of 40
  // and 12.
  again->salary = "";
  again->salaryMaxLPA = 12;
  db_.Record(*again, "unconfirmed", "");
  EXPECT_EQ(col("m", "salary_max_lpa"), "40.0");
  EXPECT_EQ(col("m", "applied_at"), "2026-03-05T13:00:00");
  EXPECT_EQ(col("m", "attempts"), "3");
}

// Many jobs recorded in one transaction of the caller: nothing is written before the caller
// commits, and the caller's rollback undoes them all.
TEST_F(StoreTest, RecordInsideTheCallersTransaction) {
  // A second connection sees committed rows only, which makes it the witness for when the writes
  // take effect.
  auto other = OpenDB(path());
  ASSERT_TRUE(other);
  auto rows = [&] { return detail::CountOf(other->sql(), "SELECT COUNT(*) FROM jobs"); };
  auto texts = [&] { return detail::CountOf(other->sql(), "SELECT COUNT(*) FROM job_text"); };
  {
    sqlite::Tx tx(*db_.sql());
    ASSERT_FALSE(tx.err());
    // SQLite does not nest BEGIN, so Record has to notice the open transaction and join it instead
    // of starting or committing its own.
    for (const char* id : {"a", "b", "c"}) db_.Record(*job(id), "skipped", "score 50.0 < 65");
    db_.Record(*job("a"), "applied", "");
    EXPECT_EQ(rows(), 0);
    ASSERT_FALSE(tx.Commit());
  }
  // Four recordings make three rows, because "a" was recorded twice; its attempts of 2 show that
  // the second one saw the uncommitted first.
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(texts(), 3);
  EXPECT_EQ(col("a", "status"), "applied");
  EXPECT_EQ(col("a", "attempts"), "2");
  {
    // This Tx goes out of scope without Commit, which rolls back both the new row "d" and the
    // change to "a".
    sqlite::Tx tx(*db_.sql());
    db_.Record(*job("d"), "skipped", "");
    db_.Record(*job("a"), "failed", "");
  }
  EXPECT_EQ(col("d", "status"), "NOROW");
  EXPECT_EQ(col("a", "status"), "applied");
  EXPECT_EQ(rows(), 3);
}

TEST_F(StoreTest, RecordKeepsUnknownSalaryNull) {
  JobPtr j = job("s");
  db_.Record(*j, "skipped", "x");
  EXPECT_EQ(col("s", "salary_max_lpa"), "NULL");
  EXPECT_EQ(col("s", "posted_hours"), "NULL");
  // The second recording takes the merging path, where unknown joined with unknown must stay NULL.
  // A 0 would look like a known salary.
  db_.Record(*j, "skipped", "x");
  EXPECT_EQ(col("s", "salary_max_lpa"), "NULL");  // not 0
  // A salary text without a number counts as unknown too; the first real number, 18.5 below, then
  // fills the NULL.
  j->salary = "Not disclosed";
  db_.Record(*j, "skipped", "x");
  EXPECT_EQ(col("s", "salary_max_lpa"), "NULL");
  j->salaryMaxLPA = 18.5;
  db_.Record(*j, "skipped", "x");
  EXPECT_EQ(col("s", "salary_max_lpa"), "18.5");
}

TEST_F(StoreTest, RecordStoresAdTextCutOnWholeCharacters) {
  JobPtr empty = job("e");
  // Spaces, a no-break space and a newline count as no description. No text row is written then,
  // although the title is filled, and the word set is an empty string, not NULL.
  empty->description = " \u00a0 \n";
  db_.Record(*empty, "skipped", "x");
  EXPECT_EQ(col("e", "text", "job_text"), "NOROW");
  EXPECT_EQ(col("e", "jd_words"), "");

  JobPtr big = job("big", "Data Engineer");
  big->skills = {"Kafka"};
  big->description = "";
  while (big->description.size() < 20000) big->description += "Ünïcode WORDS é ";
  db_.Record(*big, "skipped", "x");
  std::string text = col("big", "text", "job_text");
  // The accented letters take two bytes each, so the cut at 8000 bytes can land inside one. That
  // letter is then dropped whole, which leaves the text slightly short of the limit but valid
  // UTF-8.
  EXPECT_LE(text.size(), 8000u);
  EXPECT_GE(text.size(), 7998u);
  EXPECT_TRUE(ValidUTF8(text));
  // What is stored is the job's joined text in lower case: title, skills, then description.
  EXPECT_EQ(text, CutBytes(big->Text(), 8000));
  EXPECT_TRUE(StartsWith(text, "data engineer kafka ünïcode words"));
  EXPECT_EQ(col("big", "seen", "job_text"), "2026-03-05T10:00:00");

  // The stored word set: distinct words longer than 3 letters.
  auto words = Split(col("big", "jd_words"), " ");
  std::sort(words.begin(), words.end());
  // Only ASCII letters make words here: "Ünïcode" breaks into "n" and "code", and "n" is too short
  // to keep. The words come from the description alone, so "data" and "engineer" from the title
  // are missing.
  EXPECT_EQ(words, (std::vector<std::string>{"code", "words"}));

  advance(1h);
  big->description = "Short new text";
  // A job has one text row, and a later recording replaces both its text and its time.
  db_.Record(*big, "skipped", "x");
  EXPECT_EQ(col("big", "text", "job_text"), "data engineer kafka short new text");
  EXPECT_EQ(col("big", "seen", "job_text"), "2026-03-05T11:00:00");
}

TEST_F(StoreTest, StatusAddressAndLookups) {
  JobPtr j = job("x");
  db_.Record(*j, "applied", "");
  // SetStatus changes an existing row without counting an attempt. It clears the application time
  // when the new status is not an application, whereas Record keeps it.
  db_.SetStatus(*j, "needs_manual", "company site - apply by hand");
  EXPECT_EQ(col("x", "applied_at"), "NULL");
  EXPECT_EQ(col("x", "attempts"), "1");
  EXPECT_TRUE(db_.PendingCompanySite("naukri", "x"));
  // Without a row to change SetStatus does nothing; it does not create one.
  db_.SetStatus(*job("none"), "failed", "");
  EXPECT_EQ(col("none", "status"), "NOROW");

  j->companyURL = "https://acme.test/first";
  db_.SaveCompanyURL(*j);
  j->companyURL = "https://acme.test/second";
  // The first address saved wins, so this second one is ignored.
  db_.SaveCompanyURL(*j);
  EXPECT_EQ(col("x", "company_url"), "https://acme.test/first");

  JobPtr li = job("y");
  li->portal = "linkedin";
  li->locations = {};
  db_.Record(*li, "skipped", "");
  JobPtr nourl = job("z");
  nourl->url = "";
  db_.Record(*nourl, "skipped", "");

  auto jobs = db_.JobsByID({"y", "missing", "z", "x"});
  // The jobs come back in the order asked for, not in stored order. "missing" has no row and "z"
  // has no address, so both are left out.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]->id, "y");
  EXPECT_EQ(jobs[0]->portal, "linkedin");
  EXPECT_TRUE(jobs[0]->locations.empty());
  // Details that were not recorded come back as unknown: -1 for the experience and "unknown" for
  // the way to apply.
  EXPECT_EQ(jobs[0]->expMin, -1);
  EXPECT_EQ(jobs[0]->applyType, "unknown");
  EXPECT_EQ(jobs[1]->id, "x");
  EXPECT_EQ(jobs[1]->locations, (std::vector<std::string>{"Pune", "Remote"}));
  EXPECT_EQ(jobs[1]->companyURL, "https://acme.test/first");
  EXPECT_EQ(jobs[1]->score, 70);

  EXPECT_EQ(db_.PortalOf("y"), "linkedin");
  EXPECT_EQ(db_.PortalOf("missing"), "");
}

// ---- Reposts and company histories ----

TEST_F(StoreTest, FindRepostTexts) {
  // An ad of n distinct words longer than 3 letters.
  auto ad = [](int n) {
    std::string s;
    // The last two letters count up: 0 gives "wordaa", 1 gives "wordba", 26 gives "wordab". The
    // words stay distinct up to 676, and at six letters they pass the minimum length.
    for (int i = 0; i < n; ++i)
      s += "word" + std::string(1, static_cast<char>('a' + i % 26)) +
           std::string(1, static_cast<char>('a' + i / 26)) + " ";
    return s;
  };
  const std::string longAd = ad(60);
  JobPtr applied = job("a1", "Senior Backend Engineer", "Acme Technologies Pvt Ltd");
  applied->description = longAd;
  db_.Record(*applied, "applied", "");

  // Same company (by key) and role.
  JobPtr same = job("n1", "Backend Engineer", "ACME Technologies");
  // The short description rules out a match by text, so this one rests on names: the company key
  // ignores case and "Pvt Ltd", and the role ignores "Senior". The message quotes the stored
  // names, not the new ones.
  same->description = "short";
  EXPECT_EQ(db_.FindRepost(*same),
            "same role already applied at Acme Technologies Pvt Ltd: Senior Backend Engineer");

  // Another company, the same long ad.
  JobPtr copy = job("n2", "Platform Developer", "Globex");
  // The extra word leaves 60 of 61 shared, well above the limit for the same text. Title and
  // company differ, so the text alone decides.
  copy->description = longAd + " extra";
  EXPECT_EQ(db_.FindRepost(*copy), "same JD already applied via Acme Technologies Pvt Ltd");

  // A short ad (40 distinct long words or fewer) is never compared by text.
  const std::string shortAd = ad(40);
  JobPtr s = job("a2", "Data Analyst", "Initech");
  s->description = shortAd;
  // An unconfirmed application counts for reposts just like a confirmed one, as the match by role
  // at Initech shows.
  db_.Record(*s, "unconfirmed", "");
  JobPtr s2 = job("n3", "Tester", "Hooli");
  s2->description = shortAd;
  // The two texts are identical, but 40 distinct words are too few to compare, as short ads can
  // agree by chance.
  EXPECT_EQ(db_.FindRepost(*s2), "");
  EXPECT_EQ(db_.FindRepost(*job("n4", "Data Analyst", "Initech")),
            "same role already applied at Initech: Data Analyst");

  // Applications older than 30 days are not reposts.
  advance(std::chrono::hours(24 * 31));
  EXPECT_EQ(db_.FindRepost(*same), "");
  EXPECT_EQ(db_.FindRepost(*job("n5", "Unrelated", "Nobody")), "");
}

// The applications FindRepost compares with are read once and follow this store value's own
// writes; another connection's show in the next value opened.
TEST_F(StoreTest, FindRepostFollowsTheStoresOwnWrites) {
  const std::string repost = "same role already applied at Acme: Backend Engineer";
  JobPtr a = job("a");
  db_.Record(*a, "applied", "");
  // This first call reads the applications into memory. From then on a write through db_ has to
  // update that list, or the calls below would answer from applications that have changed.
  EXPECT_EQ(db_.FindRepost(*job("n1")), repost);
  // Taking the status back removes the job from the list, so the role is free to apply for again.
  db_.SetStatus(*a, "needs_manual", "not on the applied list");
  EXPECT_EQ(db_.FindRepost(*job("n1")), "");
  db_.Record(*a, "unconfirmed", "");
  EXPECT_EQ(db_.FindRepost(*job("n1")), repost);
  db_.Record(*a, "failed", "x");  // applied_at stays, the status leaves the set
  EXPECT_EQ(db_.FindRepost(*job("n1")), "");

  DB other = openStore();
  other.Record(*job("b", "Data Analyst", "Initech"), "applied", "");
  // The row for "b" is in the file, but db_ read its list before that and does not look again. A
  // store opened after the write finds it.
  EXPECT_EQ(db_.FindRepost(*job("n2", "Data Analyst", "Initech")), "");
  DB fresh = openStore();
  EXPECT_EQ(fresh.FindRepost(*job("n2", "Data Analyst", "Initech")),
            "same role already applied at Initech: Data Analyst");
}

// The similarity is the number of shared words divided by the number of distinct words in both ads
// together, and a value of exactly 0.8 counts as the same ad.
TEST_F(StoreTest, FindRepostSimilarityThreshold) {
  auto words = [](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += "word" + std::to_string(1000 + i) + " ";
    return s;
  };
  JobPtr applied = job("a", "Analyst", "Zeta");
  // The stored ad has just 40 words and still matches below, so the rule on short ads looks at the
  // new ad, not at the stored one.
  applied->description = words(0, 40);
  db_.Record(*applied, "applied", "");
  JobPtr at = job("b", "Engineer", "Other");
  at->description = words(0, 50);  // 40 shared of 50: 0.8
  EXPECT_EQ(db_.FindRepost(*at), "same JD already applied via Zeta");
  JobPtr below = job("c", "Engineer", "Other");
  // The new ad has 39 + 12 = 51 words and the stored one adds its 40th, so both together have 52.
  // 39 / 52 = 0.75 stays under the limit.
  below->description = words(0, 39) + words(100, 112);  // 39 shared of 52
  EXPECT_EQ(db_.FindRepost(*below), "");
}

TEST_F(StoreTest, AppliedCountsAndCompanyWindows) {
  // Keeps the real "today" while now_ is moved back to give the recordings their dates.
  const TimePoint today = now_;
  now_ = today - 48h;
  db_.Record(*job("old", "Backend Engineer", "Acme"), "applied", "");
  // One minute apart, so the order of the roles by application time is fixed.
  now_ += 1min;
  db_.Record(*job("byuser", "Frontend Engineer", "Acme Pvt Ltd"), "by_user_applied", "");
  now_ = today - 1h;
  db_.Record(*job("t1", "Data Engineer", "Acme"), "applied", "");
  db_.Record(*job("t2", "QA", "Globex"), "unconfirmed", "");
  JobPtr li = job("t3", "QA", "Globex");
  li->portal = "linkedin";
  db_.Record(*li, "applied", "");
  // An application at a blank company counts toward the day's total but belongs to no company in
  // the lists below.
  db_.Record(*job("t4", "QA", "  "), "applied", "");
  db_.Record(*job("t5", "QA", "Umbrella"), "skipped", "");
  now_ = today;

  // Counts t1 to t4: applied and unconfirmed ones on both portals. The skipped t5 stays out, and
  // the older two fall on another day.
  EXPECT_EQ(db_.AppliedToday(), 4);
  EXPECT_EQ(db_.AppliedTodayOn("naukri"), 3);
  EXPECT_EQ(db_.AppliedTodayOn("linkedin"), 1);
  EXPECT_TRUE(db_.AppliedByCompany(0).empty());
  EXPECT_EQ(db_.AppliedByCompany(1), (std::map<std::string, int>{{"acme", 1}, {"globex", 2}}));
  // Three days reach back to the applications of 48 hours ago. "Acme" and "Acme Pvt Ltd" share the
  // key "acme", and one the user made counts too: 1 + 2 = 3.
  EXPECT_EQ(db_.AppliedByCompany(3), (std::map<std::string, int>{{"acme", 3}, {"globex", 2}}));
  auto roles = db_.AppliedRolesByCompany(3);
  EXPECT_EQ(roles["acme"],
            (std::vector<std::string>{"Backend Engineer", "Frontend Engineer", "Data Engineer"}));
  // Equal titles are not merged, so the list has one entry per application.
  EXPECT_EQ(roles["globex"], (std::vector<std::string>{"QA", "QA"}));
  EXPECT_EQ(roles.size(), 2u);
}

// ---- Re-check queue ----

TEST_F(StoreTest, RecheckQueueAgesAndSignatures) {
  db_.SetProfileSig("old");
  const TimePoint today = now_;
  now_ = today - 48h;  // first and last seen 2 days ago
  JobPtr aged = job("aged");
  // The posting age is stored as of the recording. The queue adds the time since: 100 hours then
  // plus 48 hours gives the 148 expected below.
  aged->postedHours = 100;
  db_.Record(*aged, "below_cutoff", "score 50.0 < 65");
  now_ = today - 24h;
  JobPtr pay = job("pay");
  // The pay appears only in this reason, as the job has no salary set; the queue still returns the
  // job with a maximum of 12.
  db_.Record(*pay, "skipped", "pays up to 12 LPA - below your current CTC (15 LPA)");
  db_.Record(*job("repost"), "skipped", "repost of an applied job");
  db_.Record(*job("failed"), "failed", "x");
  // First seen nine days ago, so the 7-day window passed as the second argument leaves it out.
  now_ = today - std::chrono::hours(24 * 9);
  db_.Record(*job("tooold"), "skipped", "x");
  now_ = today;

  db_.SetProfileSig("");
  // Without a signature there is nothing to compare the stored ones with, so no job is due.
  EXPECT_TRUE(db_.RecheckQueue("naukri", 7, 200, 7).empty());

  db_.SetProfileSig("new");
  // The arguments are the portal, the days since the job was seen, the most jobs to return, and
  // the greatest posting age in days. The repost is final and the failed job was not rejected, so
  // neither is returned.
  auto q = db_.RecheckQueue("naukri", 7, 200, 7);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0]->id, "pay");  // newest first sight first
  EXPECT_EQ(q[0]->salaryMaxLPA, 12);
  EXPECT_EQ(q[0]->prevReason, "pays up to 12 LPA - below your current CTC (15 LPA)");
  EXPECT_EQ(q[0]->portal, "naukri");
  EXPECT_EQ(q[0]->postedHours, -1);
  // The description is rebuilt from the stored word set, not from the ad: short words such as
  // "in", "Go" and "and" are gone, and the original order is lost.
  EXPECT_EQ(q[0]->description, "build kafka services");
  EXPECT_EQ(q[0]->locations, (std::vector<std::string>{"Pune", "Remote"}));
  EXPECT_EQ(q[1]->id, "aged");
  EXPECT_DOUBLE_EQ(q[1]->postedHours, 148);

  // Five days are 120 hours, so the job posted 148 hours ago drops out. An unknown age does not
  // exclude a job, so "pay" stays.
  auto q5 = db_.RecheckQueue("naukri", 7, 200, 5);
  ASSERT_EQ(q5.size(), 1u);
  EXPECT_EQ(q5[0]->id, "pay");
  EXPECT_EQ(db_.RecheckQueue("naukri", 7, 1, 7).size(), 1u);
  EXPECT_TRUE(db_.RecheckQueue("linkedin", 7, 200, 7).empty());

  // Judged again under the current signature: not given again.
  db_.Record(*pay, "skipped", "still below");
  auto again = db_.RecheckQueue("naukri", 7, 200, 7);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->id, "aged");
}

// ---- Settings signature ----

TEST_F(StoreTest, ProfileSignature) {
  config::Profile p = config::Default();
  p.name = "anita";
  p.dir = dir_;
  p.search.locations = {"Pune"};
  // The reference value for the comparisons below: 24 lower-case hex digits, the same each time
  // for the same settings.
  const std::string base = ProfileSig(p);
  EXPECT_EQ(base.size(), 24u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(ProfileSig(p), base);

  // An empty list and a list never filled (null in the JSON form) are the same setting.
  config::Profile viaNull = p, viaEmpty = p;
  ASSERT_FALSE(
      config::ApplyJson(viaNull, nlohmann::ordered_json::parse(R"({"filters":{"blocked_companies":null}})")));
  ASSERT_FALSE(
      config::ApplyJson(viaEmpty, nlohmann::ordered_json::parse(R"({"filters":{"blocked_companies":[]}})")));
  EXPECT_EQ(ProfileSig(viaNull), ProfileSig(viaEmpty));
  EXPECT_EQ(ProfileSig(viaEmpty), base);
  // An empty list is written as null in the signed text, which is why both forms give one
  // signature.
  EXPECT_EQ(detail::ProfileSigText(p, "").find("[]"), std::string::npos);

  // Applies one edit to a copy of p, so the edits do not add up, and tells whether the signature
  // moved away from base.
  auto changed = [&](auto edit) {
    config::Profile q = p;
    edit(q);
    return ProfileSig(q) != base;
  };
  // These settings feed the judgement of a job. A changed signature sends stored rejections back
  // to be judged, so a setting that affects the score or the filters must change it.
  EXPECT_TRUE(changed([](config::Profile& q) { q.scoring.cutoff = 60; }));
  EXPECT_TRUE(changed([](config::Profile& q) { q.scoring.weights.seniority = 11; }));
  EXPECT_TRUE(changed([](config::Profile& q) {
    q.search.stacks.push_back({"Go", {"golang"}, {"go"}, {}, 0, false});
  }));
  EXPECT_TRUE(changed([](config::Profile& q) { q.search.acceptExpMax = 12; }));
  EXPECT_TRUE(changed([](config::Profile& q) { q.search.remoteOK = false; }));
  EXPECT_TRUE(changed([](config::Profile& q) { q.filters.minSalaryLPA = 10; }));
  EXPECT_TRUE(changed([](config::Profile& q) { q.user.currentCTC = 0; }));
  EXPECT_TRUE(changed([](config::Profile& q) { q.answers.skillYears["go"] = 3; }));
  // These settings change how runs work, not how a job is judged. If they changed the signature,
  // old rejections would be checked again for nothing.
  EXPECT_FALSE(changed([](config::Profile& q) { q.user.name = "Anita"; }));
  EXPECT_FALSE(changed([](config::Profile& q) { q.limits.dailyCap = 5; }));
  EXPECT_FALSE(changed([](config::Profile& q) { q.search.pagesPerQuery = 3; }));
  EXPECT_FALSE(changed([](config::Profile& q) { q.schedule.enabled = true; }));

  // The resume's text counts (through its cached text file).
  p.user.resume = "cv.pdf";
  EXPECT_EQ(ProfileSig(p), base);  // no readable resume: no hash
  // The resume's text is taken from a file beside it, with ".txt" added to its name. No cv.pdf
  // exists here; the text file is enough to change the signature.
  ASSERT_FALSE(WriteFileAtomic(dir_ + "/cv.pdf.txt", "Go developer, 5 years"));
  const std::string withResume = ProfileSig(p);
  EXPECT_NE(withResume, base);
  EXPECT_NE(detail::ProfileSigText(p, "Go developer, 5 years").find("\"ResumeHash\":\""), std::string::npos);
  // Key names, their order and the Rules number at the end are pinned exactly. An edit to any of
  // them makes this test fail.
  const std::string text = detail::ProfileSigText(p, "x");
  EXPECT_TRUE(
      StartsWith(text, "{\"Stacks\":null,\"Exp\":0,\"ExpMin\":0,\"ExpMax\":40,\"Locations\":[\"Pune\"],"))
      << text;
  EXPECT_TRUE(EndsWith(text, "\"Rules\":4}")) << text;
}

// ---- Statistics ----

TEST_F(StoreTest, StatsOfADay) {
  const TimePoint today = now_;
  now_ = today - std::chrono::hours(24 * 8);
  db_.Record(*job("w0"), "applied", "");  // 8 days ago: total only
  now_ = today - std::chrono::hours(24 * 7);
  db_.Record(*job("w1"), "applied", "");  // the day 7 days ago counts for the week
  now_ = today;
  db_.Record(*job("a"), "applied", "");
  db_.Record(*job("u"), "unconfirmed", "");
  db_.Record(*job("n"), "needs_manual", "question");
  JobPtr li = job("l");
  li->portal = "linkedin";
  db_.Record(*li, "needs_manual", "x");

  auto s = db_.Stats();
  // Today's count takes in unconfirmed applications (a and u), but the week and the total count
  // confirmed ones: w1 and a make 2, and w0, w1 and a make 3.
  EXPECT_EQ(s.appliedToday, 2);
  EXPECT_EQ(s.appliedWeek, 2);
  EXPECT_EQ(s.appliedTotal, 3);
  EXPECT_EQ(s.needsManual, 2);
  EXPECT_EQ(s.lastRun, "");

  auto ps = db_.StatsFor("naukri");
  EXPECT_EQ(ps.appliedToday, 2);
  EXPECT_EQ(ps.appliedWeek, 2);
  EXPECT_EQ(ps.appliedTotal, 3);
  // StatsFor limits the counts to one portal, so the two jobs that need the user split into one
  // each.
  EXPECT_EQ(ps.needsManual, 1);
  EXPECT_EQ(db_.StatsFor("linkedin").needsManual, 1);

  // The counts are given out of order on purpose: the summary is stored as JSON with sorted keys.
  // The flag before them marks a test run and is stored as dry_run 1.
  db_.LogRun("naukri", today - 1h, true,
             {{"skipped", 7}, {"applied", 3}, {"seen_before", 12}, {"below_cutoff", 41}}, 4, 2);
  advance(1h);
  db_.LogRun("naukri", today, false, {}, 0, 0);
  // The last run is dated by when it finished, 11:00, not by its start at 10:00. LogRun takes the
  // start from the caller and the finish from the clock.
  EXPECT_EQ(db_.Stats().lastRun, "2026-03-05T11:00:00");
  auto st = db_.sql()->Prepare(
      "SELECT started, finished, dry_run, summary, portal, opened, searches FROM runs ORDER BY id");
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(*st->Step());
  EXPECT_EQ(st->Text(0), "2026-03-05T09:00:00");
  EXPECT_EQ(st->Text(1), "2026-03-05T10:00:00");
  EXPECT_EQ(st->Int(2), 1);
  EXPECT_EQ(st->Text(3), R"({"applied":3,"below_cutoff":41,"seen_before":12,"skipped":7})");
  EXPECT_EQ(st->Text(4), "naukri");
  EXPECT_EQ(st->Int(5), 4);
  EXPECT_EQ(st->Int(6), 2);
  ASSERT_TRUE(*st->Step());
  EXPECT_EQ(st->Text(3), "{}");
}

TEST_F(StoreTest, FootprintOverFourteenDays) {
  EXPECT_TRUE(db_.Footprint(0).empty());
  const TimePoint today = now_;
  // Counts back from 5 March and relies on FromLocal to carry days below 1 into February: 13 days
  // back is day -8, which becomes 20 February.
  auto day = [&](int back, int hour) { return FromLocal(2026, 3, 5 - back, hour, 0, 0); };
  // Today: two live runs of 3 and 4 searches, a test run of 9.
  db_.LogRun("naukri", day(0, 8), false, {}, 10, 3);
  db_.LogRun("naukri", day(0, 9), false, {}, 5, 4);
  db_.LogRun("naukri", day(0, 9), true, {}, 50, 9);
  // Yesterday: only a test run; one job first seen.
  db_.LogRun("naukri", day(1, 9), true, {}, 5, 5);
  // LogRun gets its start time as an argument, but Record stamps from the clock, so the clock
  // itself is moved for the jobs.
  now_ = day(1, 9);
  db_.Record(*job("y1"), "skipped", "");
  // 13 days ago (the oldest day of 14): a live run with unknown searches; 14 days ago: outside.
  ASSERT_FALSE(db_.sql()->Run(
      "INSERT INTO runs (started, finished, dry_run, summary, portal, opened, searches) VALUES (?1, ?1, 0, "
      "'{}', 'linkedin', NULL, NULL)",
      StampText(day(13, 9))));
  db_.LogRun("naukri", day(14, 9), false, {}, 1, 1);
  now_ = day(14, 9);
  db_.Record(*job("old"), "applied", "");
  // A run from before the portal column: skipped.
  ASSERT_FALSE(db_.sql()->Run("INSERT INTO runs (started, dry_run, searches) VALUES (?1, 0, 5)",
                              StampText(day(0, 7))));
  now_ = today;
  db_.Record(*job("t1"), "applied", "");
  db_.Record(*job("t2"), "unconfirmed", "");
  db_.Record(*job("t3"), "skipped", "");
  JobPtr li = job("t4");
  li->portal = "linkedin";
  db_.Record(*li, "applied", "");

  // Zero days means the standard window of 14: it reaches 20 February and leaves out the run and
  // the job of the day before.
  auto f = db_.Footprint(0);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].day, "2026-03-05");
  EXPECT_EQ(f[0].portal, "linkedin");
  // No run on linkedin was logged today, so its searches are unknown (-1), not 0. The line exists
  // because a job was seen there.
  EXPECT_EQ(f[0].searches, -1);
  EXPECT_EQ(f[0].seen, 1);
  EXPECT_EQ(f[0].applied, 1);
  EXPECT_EQ(f[1].day, "2026-03-05");
  EXPECT_EQ(f[1].portal, "naukri");
  // The live runs add up, 3 + 4 searches and 10 + 5 opened; the test run's 9 and 50 are left out.
  EXPECT_EQ(f[1].searches, 7);
  EXPECT_EQ(f[1].opened, 15);
  EXPECT_EQ(f[1].seen, 3);
  EXPECT_EQ(f[1].applied, 2);
  EXPECT_EQ(f[2].day, "2026-03-04");
  // Yesterday had only a test run, which leaves the numbers unknown. The line comes from the job
  // first seen that day.
  EXPECT_EQ(f[2].searches, -1);
  EXPECT_EQ(f[2].opened, -1);
  EXPECT_EQ(f[2].seen, 1);
  EXPECT_EQ(f[3].day, "2026-02-20");
  EXPECT_EQ(f[3].portal, "linkedin");
  EXPECT_EQ(f[3].searches, -1);
  EXPECT_EQ(f[3].seen, 0);

  EXPECT_EQ(db_.Footprint(1).size(), 2u);
  // One more day brings in 19 February, with its live run and its old application, as a fifth
  // line.
  EXPECT_EQ(db_.Footprint(15).size(), 5u);

  auto totals = db_.FootTotals();
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0].portal, "naukri");
  // The totals have no window: the job of 14 days ago counts along with y1, t1, t2 and t3.
  EXPECT_EQ(totals[0].seen, 5);
  EXPECT_EQ(totals[0].applied, 3);
  EXPECT_EQ(totals[1].portal, "linkedin");
  EXPECT_EQ(totals[1].applied, 1);
}

// ---- Lists ----

TEST_F(StoreTest, UnansweredQuestions) {
  db_.AddUnanswered(
      {"  Notice period?  ", "Notice period?", "\u00a0Notice period?\u00a0", "", "   ", "\u00a0"});
  auto l = db_.ListUnanswered();
  // Three of the six are the same question once spaces and no-break spaces are trimmed, and each
  // adds to its count. The other three are blank and are dropped.
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].question, "Notice period?");
  EXPECT_EQ(l[0].count, 3);

  std::string longQ(299, 'q');
  longQ += "é and more";  // the 300-byte cut falls inside é
  db_.AddUnanswered({longQ});
  db_.DeleteUnanswered("Notice period?");
  l = db_.ListUnanswered();
  ASSERT_EQ(l.size(), 1u);
  // The é takes bytes 300 and 301, so a cut at 300 would split it; it is dropped whole and 299
  // bytes remain.
  EXPECT_EQ(l[0].question, std::string(299, 'q'));

  // Ordering: highest count first, then latest.
  db_.DeleteUnanswered(l[0].question);
  auto add = [&](const std::string& q, int times, int daysBack) {
    now_ = FromLocal(2026, 3, 5 - daysBack, 9, 0, 0);
    for (int i = 0; i < times; ++i) db_.AddUnanswered({q});
  };
  add("yesterday", 5, 1);
  add("today", 5, 0);
  add("last week", 9, 7);
  l = db_.ListUnanswered();
  ASSERT_EQ(l.size(), 3u);
  // Nine times a week ago comes before five times today, as the count decides first. The time
  // settles only the tie between the two with five.
  EXPECT_EQ(l[0].question, "last week");
  EXPECT_EQ(l[1].question, "today");
  EXPECT_EQ(l[2].question, "yesterday");
  EXPECT_EQ(l[1].lastSeen, "2026-03-05T09:00:00");
}

// The text is searched as written, although %, _ and the backslash can have special meanings in a
// LIKE pattern. Rows that match go back to failed with no attempts, so the next run tries them
// again.
TEST_F(StoreTest, RetryNeedsManualMatchesLiterally) {
  db_.Record(*job("pct"), "needs_manual", "question: Expected hike in %?");
  db_.Record(*job("nopct"), "needs_manual", "question: Expected hike in X?");
  db_.Record(*job("under"), "needs_manual", "question: a_b");
  db_.Record(*job("aXb"), "needs_manual", "question: aXb");
  db_.Record(*job("slash"), "needs_manual", "path a\\b");
  db_.Record(*job("case"), "needs_manual", "question: WHY THIS JOB?");
  db_.Record(*job("other"), "failed", "question: Expected hike in %?");

  db_.RetryNeedsManual("hike in %");
  EXPECT_EQ(col("pct", "status"), "failed");
  EXPECT_EQ(col("pct", "attempts"), "0");
  // As a wildcard the % would also match "hike in X?", and that job would be reopened although its
  // question is still unanswered.
  EXPECT_EQ(col("nopct", "status"), "needs_manual");
  db_.RetryNeedsManual("a_b");
  EXPECT_EQ(col("under", "status"), "failed");
  // In the same way an unescaped _ would match the X in "aXb".
  EXPECT_EQ(col("aXb", "status"), "needs_manual");
  db_.RetryNeedsManual("a\\b");
  EXPECT_EQ(col("slash", "status"), "failed");
  db_.RetryNeedsManual("why this job");
  EXPECT_EQ(col("case", "status"), "failed");
  // This job contains the text searched for, but its status is failed, so its count of attempts is
  // left alone.
  EXPECT_EQ(col("other", "attempts"), "1");
  EXPECT_FALSE(db_.ShouldSkipSeen("naukri", "pct"));  // tried again by the next run
}

TEST_F(StoreTest, NeedsYouWindowAndLimit) {
  const TimePoint today = now_;
  now_ = today - std::chrono::hours(24 * 15);
  db_.Record(*job("old"), "needs_manual", "x");
  for (int i = 0; i < 120; ++i) {
    // One minute apart, from 08:00 for n0 to 09:59 for n119, so the order by time is the order of
    // the numbers reversed.
    now_ = today - std::chrono::minutes(120 - i);
    JobPtr j = job("n" + std::to_string(i));
    j->companyURL = i == 119 ? "https://acme.test/a" : "";
    db_.Record(*j, "needs_manual", "company site - apply by hand");
  }
  db_.Record(*job("f"), "failed", "x");
  now_ = today;
  auto l = db_.NeedsYou(14);
  // The list is cut to the 100 newest of the 120, which run from n119 down to n20. The failed job,
  // recorded last, is not in it.
  ASSERT_EQ(l.size(), 100u);
  EXPECT_EQ(l[0].id, "n119");
  EXPECT_EQ(l[0].companyURL, "https://acme.test/a");
  EXPECT_EQ(l[0].when, "2026-03-05T09:59:00");
  EXPECT_TRUE(l[0].canApply);
  EXPECT_EQ(l[0].portal, "naukri");
  EXPECT_EQ(l[99].id, "n20");
  for (const auto& j : l) EXPECT_NE(j.id, "old");
  // A wider window does not raise the limit of 100.
  EXPECT_EQ(db_.NeedsYou(16).size(), 100u);
}

TEST_F(StoreTest, KeywordSeenCountsNewestTexts) {
  const char* texts[] = {"We use Kafka daily", "kafka-streams and java", "python only", "kafka long ago"};
  for (int i = 0; i < 4; ++i) {
    // The recordings run from 09:00 for k0 back to 06:00 for k3, so k0 has the newest text and k3
    // the oldest.
    now_ = FromLocal(2026, 3, 5, 9 - i, 0, 0);
    JobPtr j = job("k" + std::to_string(i), "Engineer");
    j->description = texts[i];
    db_.Record(*j, "skipped", "");
  }
  auto k = db_.KeywordSeen({"Kafka", " ", "Java "}, 3);
  EXPECT_EQ(k.read, 3);
  // The newest three texts are read, without k3. "kafka" is found in k0 and in "kafka-streams" of
  // k1, as a hyphen ends a word. The blank word stays in the result as an empty key with 0.
  EXPECT_EQ(k.counts, (std::map<std::string, int>{{"", 0}, {"java", 1}, {"kafka", 2}}));
  EXPECT_EQ(db_.KeywordSeen({"kafka"}, 1000).counts["kafka"], 3);
  // A limit of 0 reads no texts; it does not mean "no limit".
  EXPECT_EQ(db_.KeywordSeen({"kafka"}, 0).read, 0);
}

}  // namespace
}  // namespace quorvel::engine
