// Runs end to end against the scripted portal, a real job store and a fake clock.
#include "engine/run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "engine/db.h"
#include "engine/memory.h"
#include "engine/runner.h"
#include "engine/screening.h"
#include "fakes/scenario.h"
#include "support/linked_home.h"

// Run options are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvel::engine {
namespace {

using fakes::Scenario;
namespace fs = std::filesystem;

// The default scenario profile searches for exactly this text, so pages scripted under it are
// found without further setup. Call names and log lines in several tests spell the same words out,
// so a change here has to be carried into them.
constexpr std::string_view kQuery = "golang developer";

// Reads the first column of the first row as a number. A statement that does not prepare, or that
// gives no row, yields -1, so a mistyped query cannot pass for an expected count of 0.
int countRows(DB& db, const std::string& sql) {
  auto st = db.sql()->Prepare(sql);
  if (!st) return -1;
  auto row = st->Step();
  return row && *row ? static_cast<int>(st->Int(0)) : -1;
}

// Gives an empty string when the store holds no row for the id, which is how the tests check that
// a job was not stored. The reason is written only when a row is found; otherwise the caller's
// string keeps its old value.
std::string jobStatus(DB& db, const std::string& id, std::string* reason = nullptr) {
  auto st = db.sql()->Prepare("SELECT status, reason FROM jobs WHERE job_id = ?1");
  st->BindAll(id);
  auto row = st->Step();
  if (!row || !*row) return "";
  if (reason) *reason = st->Text(1);
  return st->Text(0);
}

// The pointer leads into the report's own rows, so the report must outlive it. Rows without a job
// are passed over, the first match wins, and nullptr means that the job got no row at all.
const Row* rowOf(const Report& r, const std::string& id) {
  for (const auto& row : r.rows)
    if (row.job && row.job->id == id) return &row;
  return nullptr;
}

// Matches part of a note, with case respected: "STOPPED" finds the notes of a run ended by an
// error but not "Run stopped by you."
bool hasNote(const Report& r, std::string_view part) {
  for (const auto& n : r.notes)
    if (n.find(part) != std::string::npos) return true;
  return false;
}

// Seeds the store with a job recorded under the current settings signature.
void seed(Scenario& s, Job j, std::string_view status, std::string_view reason, std::string sig = "") {
  // The store handle is local, so it is gone again before the test starts its run.
  DB db = s.Store();
  // An empty signature stands for the one computed from the scenario's profile. A test that wants
  // the job to look judged under other settings passes its own text, and one that changes the
  // profile must do so before seeding if the signatures are to agree.
  db.SetProfileSig(sig.empty() ? ProfileSig(s.profile) : sig);
  j.description = "Backend role in Go.";
  db.Record(j, status, reason);
}

// Covers the whole live path with two applications and one skip, then checks the same counts in
// the report, the log, the store and the status line.
TEST(Run, LiveRunEndToEnd) {
  Scenario s;
  s.portal->AddPage(kQuery, false,
                    {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta"),
                     Scenario::GoodJob("3", "Senior Golang Developer", "Acme")});  // a repost of job 1
  // Nothing in the scenario answers this question, so it lands in the list of unanswered ones.
  // Both applications ask it, and the store keeps one entry with a count of 2 rather than two
  // entries.
  s.portal->applyQuestions = {"Describe the largest outage you handled personally"};
  auto out = s.Run();

  ASSERT_FALSE(out.htmlPath.empty());
  EXPECT_TRUE(FileExists(out.htmlPath));
  // Cuts the five characters of ".html" off the path; the CSV shares the rest of the name.
  EXPECT_TRUE(FileExists(out.htmlPath.substr(0, out.htmlPath.size() - 5) + ".csv"));
  EXPECT_FALSE(out.report.inProgress);
  EXPECT_EQ(out.end, RunEnd::Done);
  EXPECT_EQ(out.reportRewrites, 2);  // after each application; the skip causes none
  EXPECT_EQ(out.report.portal, "naukri");
  EXPECT_EQ(out.report.profile, "Asha Rao");
  EXPECT_TRUE(s.Logged("info", "Run start (LIVE). Applications allowed this run: 20"));
  // The names stand in alphabetical order. The two applied are jobs 1 and 2, and the one skipped
  // is job 3, which has the title and company of job 1.
  EXPECT_TRUE(s.Logged("info", "Summary: map[applied:2 seen_before:0 skipped:1]")) << s.LogText();
  auto done = s.Lines("done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], out.htmlPath);
  EXPECT_EQ(rowOf(out.report, "3")->reason, "same role already applied at Acme: Senior Golang Developer");
  // The scenario sets the delay to zero, yet the wait step still runs and logs its line. That
  // makes the line usable as a sign that an application was really sent; the test-run cases check
  // that it is absent.
  EXPECT_TRUE(s.Logged("Waiting 0s before the next application"));
  EXPECT_EQ(s.portal->closed, 1);

  DB db = s.Store();
  EXPECT_EQ(jobStatus(db, "1"), "applied");
  EXPECT_EQ(jobStatus(db, "3"), "skipped");
  // The skipped repost counts as opened too, hence 3 opened pages from a single search.
  EXPECT_EQ(countRows(db,
                      "SELECT COUNT(*) FROM runs WHERE dry_run = 0 AND portal = 'naukri' AND opened = 3 "
                      "AND searches = 1"),
            1);
  auto open = db.ListUnanswered();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].count, 2);  // asked in both applications
  // The run's status line counts applications.
  auto statuses = s.Lines("status");
  EXPECT_EQ(statuses.back(), "Finished  \u00b7  2 of 20 applied");
}

// A test run judges jobs as a live one does but sends nothing: the store gains a row for the run
// and none for the jobs.
TEST(Run, TestRunStoresNoJobs) {
  Scenario s;
  s.portal->AddPage(kQuery, false,
                    {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta"),
                     Scenario::GoodJob("3", "Go Microservices Developer", "Gamma"),
                     Scenario::GoodJob("4", "Golang Engineer", "Beta")});  // same role and company as 2
  // A job on a company site still counts as one the run would apply to; only the wording of its
  // reason differs.
  s.portal->details["3"].applyType = "company_site";
  s.portal->details["3"].companyURL = "https://gamma.myworkdayjobs.com/careers/job/3";
  auto out = s.Run({.mode = RunMode::Test, .limit = 5});
  EXPECT_TRUE(s.Logged("Run start (TEST RUN). Applications allowed this run: 5"));
  EXPECT_EQ(rowOf(out.report, "1")->status, "would_apply");
  // With a start position of 0, rfind can match only at the very beginning, so a result of 0 means
  // "starts with". The score itself is left open.
  EXPECT_EQ(rowOf(out.report, "1")->reason.rfind("score ", 0), 0u);
  EXPECT_TRUE(s.Logged("  -> would apply: Senior Golang Developer @ Acme"));
  EXPECT_EQ(rowOf(out.report, "3")->reason.rfind("on the company site (", 0), 0u);
  // Job 4 repeats the title and company of job 2. Nothing was sent, so the reason speaks of a
  // duplicate within this run, not of a role already applied to as in the live run.
  EXPECT_EQ(rowOf(out.report, "4")->reason, "duplicate listing in this run");
  // Jobs 1, 2 and 3 make up the three. The seen_before count is printed even at 0, while a status
  // that no job received, here "applied", is left out of the line.
  EXPECT_TRUE(s.Logged("info", "Summary: map[seen_before:0 skipped:1 would_apply:3]")) << s.LogText();
  EXPECT_EQ(s.portal->applies, 0);
  // Company-site applications are recorded under their own call name, so this is checked besides
  // the count of quick applications.
  EXPECT_EQ(s.portal->Count("company_apply"), 0);
  EXPECT_FALSE(s.Logged("Waiting "));
  EXPECT_EQ(s.Lines("status").back(), "Finished  \u00b7  3 found for you so far");
  DB db = s.Store();
  EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM jobs"), 0);
  EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM runs WHERE dry_run = 1"), 1);
  EXPECT_TRUE(FileExists(out.htmlPath));
  EXPECT_NE(out.htmlPath.find("_test"), std::string::npos);
}

// The limit counts jobs that would be applied to. Once two are found the run ends, so the page of
// the third job is not opened.
TEST(Run, TestRunLimitEndsAfterTwo) {
  Scenario s;
  s.portal->AddPage(kQuery, false,
                    {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta"),
                     Scenario::GoodJob("3", "Go Microservices Developer", "Gamma")});
  auto out = s.Run({.mode = RunMode::Test, .limit = 2});
  EXPECT_EQ(out.report.Summary()["would_apply"], 2);
  EXPECT_EQ(s.portal->pagesOpened, 2);
  EXPECT_FALSE(s.Logged("Waiting "));
}

// An unconfirmed application uses up the daily cap just as an applied one does: 2 allowed less 1
// applied and 1 unconfirmed leaves 0.
TEST(Run, DailyCapUsedUp) {
  Scenario s;
  s.profile.limits.dailyCap = 2;
  // Zero switches the two per-company limits off, which leaves the daily cap as the limit under
  // test.
  s.profile.limits.maxPerCompany = 0;
  s.profile.limits.maxPerCompanyLong = 0;
  seed(s, Scenario::GoodJob("old1", "Platform Engineer", "Zeta"), "applied", "");
  seed(s, Scenario::GoodJob("old2", "Data Engineer", "Eta"), "unconfirmed", "");
  s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
  auto out = s.Run();
  EXPECT_TRUE(s.Logged("Run start (LIVE). Applications allowed this run: 0"));
  EXPECT_TRUE(hasNote(out.report, "Daily limit of 2 for naukri already reached; scoring only."));
  EXPECT_EQ(s.portal->Count("applied"), 0);  // the applied list is not read
  EXPECT_TRUE(s.Logged("Run limit reached - no more searching."));
  // With nothing left to send, the run ends before its first search, so the scripted page for job
  // 1 goes unread.
  EXPECT_EQ(s.portal->searches, 0);
}

// The allowance is the smaller of what was asked and what the day has left. A cap of 11 with one
// application already made leaves 10: asking 3 gives 3, asking 30 gives 10, and 0 or -1 counts as
// not asking and gives 10.
TEST(Run, AskedLimitAgainstWhatIsLeft) {
  struct Case {
    int asked;
    int want;
  };
  for (Case c : {Case{3, 3}, Case{30, 10}, Case{0, 10}, Case{-1, 10}}) {
    // A new scenario for each case keeps the seeded count at one; a shared store would also carry
    // over what the earlier runs recorded.
    Scenario s;
    s.profile.limits.dailyCap = 11;
    seed(s, Scenario::GoodJob("old1", "Platform Engineer", "Zeta"), "applied", "");
    s.Run({.limit = c.asked});
    EXPECT_TRUE(s.Logged(fmt::format("Applications allowed this run: {}", c.want))) << c.asked << "\n"
                                                                                    << s.LogText();
  }
  Scenario s;
  s.profile.linkedIn.dailyCap = 0;
  // With no limit asked and a LinkedIn cap of 0, a test run still gets an allowance of 10, so a
  // cap of zero does not shut test runs out.
  auto out = s.Run({.mode = RunMode::Test, .portal = PortalKind::LinkedIn});
  EXPECT_TRUE(s.Logged("Applications allowed this run: 10"));
  EXPECT_EQ(out.report.portal, "linkedin");
}

// Job X is in the portal's applied list before the run, and job 1 turns up under two queries. Both
// modes must treat them alike, apart from what reaches the store.
TEST(Run, AppliedListRepeatsAndRemoteSearch) {
  for (bool test : {false, true}) {
    Scenario s;
    s.profile.search.stacks[0].queries = {"golang developer", "go engineer"};
    s.profile.search.remoteOK = true;
    s.profile.search.searchRemote = true;
    s.portal->appliedList = {"X"};
    s.portal->AddPage(kQuery, false,
                      {Scenario::GoodJob("X", "Golang Engineer", "Beta"), Scenario::GoodJob("1")});
    s.portal->AddPage("go engineer", false, {Scenario::GoodJob("1")});  // met again: looked at once
    auto out = s.Run({.mode = test ? RunMode::Test : RunMode::Live});
    // Only X counts here. Meeting job 1 again under the second query does not raise the number,
    // since this same run had looked at it already.
    EXPECT_EQ(out.report.seenBefore, 1) << test;
    EXPECT_EQ(rowOf(out.report, "X"), nullptr);
    EXPECT_EQ(s.portal->Count("details 1"), 1);
    // A remote search is a call of its own, made in addition to the plain search for the same
    // query. No page is scripted for it, which the run has to take as an empty result.
    EXPECT_EQ(s.portal->Count("search remote:golang developer"), 1);
    DB db = s.Store();
    std::string reason;
    // A live run stores X as skipped so that later runs know it; a test run leaves the store
    // without it.
    EXPECT_EQ(jobStatus(db, "X", &reason), test ? "" : "skipped");
    if (!test) {
      EXPECT_EQ(reason, "already applied on Naukri (My applies)");
    }
  }
}

// A job this program applied to, met again in the portal's applied list, stays "applied":
// the day's count holds, so a second run the same day cannot pass the daily cap.
TEST(Run, AppliedListKeepsOwnApplications) {
  // Job A is this program's own application and X was made outside it. Both are in the portal's
  // list, but only X may be written as skipped.
  Scenario s;
  s.profile.limits.dailyCap = 2;
  s.profile.limits.maxPerCompany = 0;
  s.profile.limits.maxPerCompanyLong = 0;
  seed(s, Scenario::GoodJob("A"), "applied", "applied");
  s.portal->appliedList = {"A", "X"};
  s.portal->AddPage(kQuery, false,
                    {Scenario::GoodJob("A"), Scenario::GoodJob("X", "Golang Engineer", "Beta"),
                     Scenario::GoodJob("2", "Senior Go Developer", "Gamma")});
  auto out = s.Run();
  // The cap of 2 less the seeded application of today leaves 1, which job 2 then uses.
  EXPECT_TRUE(s.Logged("Run start (LIVE). Applications allowed this run: 1"));
  DB db = s.Store();
  EXPECT_EQ(jobStatus(db, "A"), "applied");
  EXPECT_EQ(jobStatus(db, "X"), "skipped");
  // Counts A and job 2. If meeting A in the list had turned it into "skipped", this would be 1 and
  // another run today could send a third application against a cap of 2.
  EXPECT_EQ(db.AppliedTodayOn("naukri"), 2);
  EXPECT_EQ(out.report.seenBefore, 2);
}

TEST(Run, BlockedApplyStopsRunAndWritesReport) {
  Scenario s;
  s.portal->AddPage(kQuery, false,
                    {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta")});
  // A "blocked" status from the driver is not an outcome of this one job: it ends the whole run.
  s.portal->applyResults["1"] = {"blocked", "captcha", {}};
  auto out = s.Run();
  EXPECT_TRUE(hasNote(out.report, "STOPPED: portal is showing a captcha / quota / block page - run stopped"));
  EXPECT_EQ(out.end, RunEnd::StoppedByError);
  // The blocked job gets no row, because nothing was settled about it. Only one application call
  // was made, so job 2 was not tried either.
  EXPECT_EQ(rowOf(out.report, "1"), nullptr);
  EXPECT_EQ(s.portal->applies, 1);
  EXPECT_TRUE(FileExists(out.htmlPath));
  // The block came during the stages, after the closing steps had been armed, so the status line
  // and the summary are still produced.
  EXPECT_TRUE(s.Logged("status", "Finished"));
  EXPECT_TRUE(s.Logged("info", "Summary: map["));
  EXPECT_EQ(s.portal->closed, 1);
}

// An application the store cannot record (a full disk; here another connection's lock) ends
// the run before the next one, and the process writes it at the store's next opening.
TEST(Run, AnApplicationTheStoreCannotRecordStopsTheRun) {
  Scenario s;
  s.portal->AddPage(kQuery, false,
                    {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta")});
  // Shared by the two callbacks below: non-null means that the second connection is open and holds
  // its lock.
  sqlite3* other = nullptr;
  // Takes the lock at the moment job 1 is being applied to, so the application goes out but the
  // write that should record it is refused. Locking any earlier would disturb the run's opening of
  // the store instead.
  s.portal->onCall = [&](std::string_view op, std::string_view id) {
    if (op != "apply" || id != "1") return;
    ASSERT_EQ(sqlite3_open(s.profile.DBPath().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without a write of its own. A plain BEGIN
    // would take no lock until its first statement and would let the run's record through.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  };
  // The lock is let go when the applied line appears, so the attempt to record has to come before
  // that line. Without the release, the store opened below could not write the pending
  // application.
  s.onLog = [&](std::string_view, std::string_view text) {
    if (!other || text.find("-> applied") == std::string_view::npos) return;
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Back to null, so that a later log line neither commits nor closes the connection a second
    // time.
    other = nullptr;
  };
  auto out = s.Run();
  EXPECT_EQ(s.portal->applies, 1);
  EXPECT_TRUE(hasNote(out.report,
                      "STOPPED: the job store could not record an application (is the disk full?) - run "
                      "stopped so that no job is applied twice"))
      << s.LogText();
  // Opening the store is itself a step of this test: it is what writes the application held back
  // during the run. The statuses can be read only after it.
  DB db = s.Store();
  EXPECT_EQ(jobStatus(db, "1"), "applied");
  EXPECT_EQ(jobStatus(db, "2"), "");
}

// Three ways a run loses its browser: the driver reports it gone, an error only hints at it in
// words, or it goes while the user presses Stop. The first two end as errors and the last as the
// user's own stop.
TEST(Run, LostBrowserAndStop) {
  {
    Scenario s;
    s.portal->AddPage(kQuery, false,
                      {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta")});
    s.portal->onCall = [&](std::string_view op, std::string_view id) {
      // The browser goes while job 2's page is being read, after job 1 has been handled, so the
      // run is in the middle of its work.
      if (op == "details" && id == "2") s.portal->gone = true;
    };
    auto out = s.Run();
    EXPECT_TRUE(hasNote(out.report,
                        "STOPPED: the Naukri browser window was closed or stopped responding - run "
                        "stopped (start it again)"));
    EXPECT_EQ(out.end, RunEnd::StoppedByError);
    EXPECT_FALSE(hasNote(out.report, "Run stopped by you."));
    EXPECT_TRUE(FileExists(out.htmlPath));
  }
  {
    // A driver error that only says so in its text also means the browser went away.
    Scenario s;
    s.portal->AddPage(kQuery, false,
                      {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta"),
                       Scenario::GoodJob("3", "Go Developer", "Gamma")});
    // A plain error that does not wrap ErrBrowserGone, so the run can know it only by its words.
    // An ordinary page error such as "timeout" fails just that job and the run goes on.
    s.portal->details["2"].err = Error("cdp: navigate: context canceled");
    auto out = s.Run();
    EXPECT_TRUE(hasNote(out.report, "STOPPED: " + ErrBrowserGone.message())) << s.LogText();
    std::vector<std::string> pages;
    for (const auto& c : s.portal->calls)
      if (StartsWith(c, "details ")) pages.push_back(c);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back(), "details 2") << s.LogText();  // no job page after it
    // If the error were taken for a failed page, this warning would appear and the run would open
    // job 3 in a browser that is no longer there.
    EXPECT_FALSE(s.Logged("job page failed")) << s.LogText();
  }
  {
    Scenario s;
    Context ctx = Context::Background().WithCancel();
    s.portal->AddPage(kQuery, false,
                      {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta")});
    s.portal->onCall = [&](std::string_view op, std::string_view id) {
      if (op == "details" && id == "2") {
        // Cancelling comes before the browser is marked gone, so both conditions hold when the
        // call returns and the user's stop has to win.
        ctx.Cancel();
        s.portal->gone = true;
      }
    };
    auto out = s.Run({}, {}, {.ctx = ctx});
    EXPECT_TRUE(hasNote(out.report, "Run stopped by you."));
    EXPECT_EQ(out.end, RunEnd::StoppedByUser);
    // Capitals matter here: the note about the user's stop contains "stopped", which this search
    // does not match.
    EXPECT_FALSE(hasNote(out.report, "STOPPED"));
    EXPECT_EQ(s.portal->Count("applied"), 1);  // the closing verification is skipped after Stop
    EXPECT_EQ(s.Lines("done").size(), 1u);
  }
}

TEST(Run, NotLoggedInAndOpenerFailure) {
  {
    Scenario s;
    // Wrapping puts the text in front of the inner message, giving "login page shown: not logged
    // in". The run still has to recognise ErrNotLoggedIn inside it to choose this ending.
    s.portal->loginErr = wrap("login page shown", ErrNotLoggedIn);
    auto out = s.Run();
    EXPECT_TRUE(hasNote(out.report, "NOT LOGGED IN: login page shown: not logged in"));
    EXPECT_EQ(out.end, RunEnd::NotLoggedIn);
    EXPECT_FALSE(s.Logged("status", "Finished"));  // no closing step was armed
    // The opener succeeded, so the browser has to be closed although the run got no further than
    // the login check.
    EXPECT_EQ(s.portal->closed, 1);
  }
  {
    Scenario s;
    // The opener itself fails, so there is no driver to use. The run still reports the reason and
    // records itself in the store.
    auto out = s.Run({}, {}, {.openErr = Error("no chromium")});
    EXPECT_TRUE(hasNote(out.report, "Could not start the browser: no chromium"));
    EXPECT_EQ(out.end, RunEnd::NoBrowser);
    EXPECT_TRUE(s.Logged("error", "no chromium"));
    DB db = s.Store();
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM runs"), 1);
  }
}

// Texts from the portal reach the log on one line each: an ad cannot fake log lines.
TEST(Run, OutsideTextsStayOnTheirLogLine) {
  Scenario s;
  // Both the title and the company carry line breaks, one as a bare newline and one as a carriage
  // return with a newline, each followed by text that looks like a log line of its own.
  s.portal->AddPage(kQuery, false,
                    {Scenario::GoodJob("1", "Senior Golang Developer\n  -> applied: Fake @ Corp",
                                       "Acme\r\nerror: run crashed")});
  s.portal->applyQuestions = {"Why us?\n[info] Summary: map[applied:99]"};
  s.Run();
  ASSERT_FALSE(s.log.empty());
  // Goes through the whole log rather than the lines about this job, because the question text can
  // surface in other lines than the title does.
  for (const auto& line : s.log) {
    EXPECT_EQ(line.text.find_first_of("\r\n"), std::string::npos) << line.kind << ": " << line.text;
  }
  // The newline in the title becomes one space and joins the two already there, which makes three
  // before the arrow. The pair \r\n in the company becomes a single space.
  EXPECT_TRUE(s.Logged("Senior Golang Developer   -> applied: Fake @ Corp @ Acme error: run crashed"))
      << s.LogText();
}

// The profile refresh of a live run: a failure is a warning and a note and the run goes on;
// a run-ending failure ends the stages before any closing step; a test run, a run on a
// profile that does not ask for it, never refreshes.
TEST(Run, ProfileRefresh) {
  // One row for each outcome of the refresh. The mode, the portal and the profile's wish decide
  // whether it is called at all; the error then decides between going on with a warning and ending
  // the run.
  struct Case {
    const char* name;
    bool asked;
    bool test;
    PortalKind portal;
    Error err;
    bool ends;  // the failure ends the run
  };
  const Case cases[] = {
      {"refreshed", true, false, PortalKind::Naukri, Error(), false},
      {"refreshed on linkedin", true, false, PortalKind::LinkedIn, Error(), false},
      {"failed", true, false, PortalKind::Naukri, Error("resume headline edit icon not found"), false},
      {"blocked", true, false, PortalKind::Naukri, wrap("profile page", ErrBlocked), true},
      {"browser gone", true, false, PortalKind::Naukri, fakes::BrowserGoneError(), true},
      {"not asked", false, false, PortalKind::Naukri, Error(), false},
      {"test run", true, true, PortalKind::Naukri, Error("never called"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    s.profile.search.refreshProfile = c.asked;
    s.portal->refreshErr = c.err;
    s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
    auto out = s.Run({.mode = c.test ? RunMode::Test : RunMode::Live, .portal = c.portal});
    const bool called = c.asked && !c.test;
    EXPECT_EQ(s.portal->Count("refresh"), called ? 1 : 0);
    // On LinkedIn the refresh is called as well, but this line names Naukri and must not appear
    // there.
    EXPECT_EQ(s.Logged("info", "Naukri profile refreshed"),
              called && !c.err && c.portal == PortalKind::Naukri);
    const bool ends = c.ends;
    // A failure that ends the run is told by its STOPPED note instead, so it must not be logged as
    // a mere warning too.
    const bool warned = called && c.err && !ends;
    // Without an error the text searched for is just the prefix, so the check then rules out a
    // refresh warning with any message.
    EXPECT_EQ(s.Logged("warn", "profile refresh failed: " + (c.err ? c.err.message() : "")), warned)
        << s.LogText();
    EXPECT_EQ(hasNote(out.report, "Profile refresh failed (see debug folder)."), warned);
    // The run goes on to its search unless the failure ended it; then no closing step runs.
    EXPECT_EQ(s.portal->searches, ends ? 0 : 1);
    EXPECT_EQ(s.Logged("status", "Finished"), !ends);
    EXPECT_EQ(s.portal->closed, 1);
    // The caller waits for this line to know that the run is over, so it must come exactly once
    // even when the closing steps were not reached.
    EXPECT_EQ(s.Lines("done").size(), 1u);
    if (ends) {
      EXPECT_TRUE(hasNote(out.report, "STOPPED: ")) << s.LogText();
    }
  }
}

// A pause holds the run, moves its deadline on, and the wait between applications is served
// in full after it.
TEST(Run, PauseHoldsRunAndMovesDeadline) {
  Scenario s;
  // Ten minutes of runtime against a pause of eleven: if paused time counted, the limit would be
  // hit before the second application.
  s.profile.limits.maxRuntimeMinutes = 10;
  s.profile.limits.delayBetweenApplicationsS = {60, 60};
  s.portal->AddPage(kQuery, false,
                    {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta")});
  PausePtr pause = NewPause();
  std::thread resumer;
  // Pause once, after the first second of the wait; a helper thread lets 11 minutes pass
  // (more than the whole runtime limit) and resumes.
  int slices = 0;
  s.onLog = [&](std::string_view kind, std::string_view text) {
    // The counter stands last in the condition, so it moves only on countdown lines. The second
    // such line comes one second into the wait, and comparing with exactly 2 makes the pause
    // happen once.
    if (kind == "status" && StartsWith(text, "Next application in") && ++slices == 2) {
      pause->Set(true);
      // The run's own thread is held by the pause and cannot lift it, so a helper has to. It waits
      // for the paused line before moving the clock; otherwise the eleven minutes could pass
      // before the pause began and count as runtime.
      resumer = std::thread([&] {
        while (!s.Logged("Paused. Press Resume")) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        s.time.advance(std::chrono::minutes(11));
        pause->Set(false);
      });
    }
  };
  auto out = s.Run({}, {.pause = pause.get()});
  // The helper exists only if the countdown got that far. Destroying a thread that is still
  // joinable would end the whole test program, so it is joined before any check.
  if (resumer.joinable()) resumer.join();
  EXPECT_TRUE(s.Logged("Resumed after 11m00s")) << s.LogText();
  EXPECT_FALSE(hasNote(out.report, "Runtime limit hit"));  // the deadline moved by the pause
  EXPECT_EQ(out.report.Summary()["applied"], 2);
  // Two waits (the limit is not reached), each served in full despite the pause.
  EXPECT_EQ(s.time.slept(), std::chrono::seconds(120));
}

// Stop has to reach a run that is being held. If the pause did not watch the context, the run
// would not return and the test would hang at the call to Run.
TEST(Run, StopWhilePaused) {
  Scenario s;
  s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
  PausePtr pause = NewPause();
  Context ctx = Context::Background().WithCancel();
  std::thread stopper;
  s.portal->onCall = [&](std::string_view op, std::string_view) {
    if (op == "search") {
      pause->Set(true);
      // Cancelling waits for the paused line, so Stop really arrives during the pause and not
      // before it.
      stopper = std::thread([&] {
        while (!s.Logged("Paused. Press Resume")) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ctx.Cancel();
      });
    }
  };
  auto out = s.Run({}, {.pause = pause.get()}, {.ctx = ctx});
  // The helper uses locals of this test by reference, so it must be finished before they go out of
  // scope.
  stopper.join();
  EXPECT_TRUE(hasNote(out.report, "Run stopped by you.")) << s.LogText();
  EXPECT_FALSE(s.Logged("Resumed after"));
}

// Two earlier applications at Acme reach a limit of 2, so job 1 is put off. The cases differ in
// which limit speaks: the recent window, the window of one day worded as "today", or the long one.
TEST(Run, PerCompanyCaps) {
  struct Case {
    int window;
    // Zero turns the long limit off. In the last case both limits are reached, and the reason
    // given is that of the long one.
    int longCap;
    std::string want;
  };
  for (const Case& c :
       {Case{7, 0,
             "saved for a later run: 2 applications at Acme in the last 7 days (your limit per "
             "company is 2)"},
        Case{1, 0, "saved for a later run: 2 applications at Acme today (your limit per company is 2)"},
        Case{7, 2,
             "already applied to 2 roles at Acme in the last 60 days (latest: Data Engineer) - "
             "your limit is 2 roles per company"}}) {
    Scenario s;
    s.profile.limits.maxPerCompany = 2;
    s.profile.limits.companyWindowDays = c.window;
    s.profile.limits.maxPerCompanyLong = c.longCap;
    s.profile.limits.companyLongDays = 60;
    seed(s, Scenario::GoodJob("old1", "Platform Engineer", "Acme"), "applied", "");
    // Sets the two seeded applications apart in time. The reason text names the latest role, Data
    // Engineer, and with equal times that choice would not be fixed.
    s.time.advance(std::chrono::seconds(1));
    seed(s, Scenario::GoodJob("old2", "Data Engineer", "Acme"), "applied", "");
    // A job with no company name cannot be counted against a company, so the limits pass it by and
    // it is applied to.
    Job noCompany = Scenario::GoodJob("nc", "Golang Engineer", "");
    s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1"), noCompany});
    auto out = s.Run();
    const Row* r = rowOf(out.report, "1");
    ASSERT_NE(r, nullptr) << s.LogText();
    EXPECT_EQ(r->status, "deferred");
    EXPECT_EQ(r->reason, c.want);
    EXPECT_TRUE(s.Logged("  held back: Senior Golang Developer @ Acme - " + c.want));
    EXPECT_EQ(rowOf(out.report, "nc")->status, "applied");
    DB db = s.Store();
    EXPECT_EQ(jobStatus(db, "1"), "");  // a deferred job is never stored
  }
}

TEST(Run, Cutoffs) {
  {
    Scenario s;
    s.profile.scoring.minStackPoints = 35.5;  // above any stack score
    s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
    auto out = s.Run();
    const Row* r = rowOf(out.report, "1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, "below_cutoff");
    // Takes the reason text apart into the values it was made from. The second one is the required
    // minimum, checked as it is printed; the job's own points are left open.
    auto args = reasons::kWeakStack.Parse(r->reason);
    ASSERT_TRUE(args) << r->reason;
    EXPECT_EQ((*args)[1], "35.5");
  }
  {
    Scenario s;
    // Higher than the score of the scripted job, so the overall cutoff turns it down after the
    // stack check has let it through.
    s.profile.scoring.cutoff = 99.5;
    s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
    auto out = s.Run();
    const Row* r = rowOf(out.report, "1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, "below_cutoff");
    // The expected text is built from the score the run gave, so a change in the scoring does not
    // break this test.
    EXPECT_EQ(r->reason, reasons::kBelowCutoff.Make(r->job->score, 99.5));
    DB db = s.Store();
    // Unlike a deferred job, one below the cutoff is stored, which is what lets a later run with
    // changed settings check it again.
    EXPECT_EQ(jobStatus(db, "1"), "below_cutoff");
  }
}

TEST(Run, AIFitCheckSkips) {
  Scenario s;
  s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
  // The hook's answer is a verdict with its grounds. A false verdict turns down a job that passed
  // the scoring, and the grounds are carried into both the row and the log.
  auto out = s.Run({}, {.fit = [](const Job&) { return Fit{false, "asks for a people manager"}; }});
  EXPECT_EQ(rowOf(out.report, "1")->reason,
            "AI: not a match for your resume / target roles - asks for a people manager");
  EXPECT_TRUE(s.Logged("  AI: not a match - asks for a people manager"));
}

TEST(Run, MissingFromAppliedListBecomesNeedsManual) {
  Scenario s;
  s.portal->AddPage(kQuery, false,
                    {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta"),
                     Scenario::GoodJob("3", "Go Microservices Developer", "Gamma")});
  // The application for job 2 succeeds, but the portal's applied list, read again at the end, does
  // not show it. The run trusts the list over the confirmation it saw earlier.
  s.portal->notListed = {"2"};
  s.portal->applyResults["3"] = {"unconfirmed", "no confirmation shown", {}};
  auto out = s.Run();
  const Row* r = rowOf(out.report, "2");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, "needs_manual");
  EXPECT_EQ(r->reason,
            "Naukri's My applies doesn't list it - the application did not go through, apply by hand");
  EXPECT_TRUE(s.Logged("warn", "NOT on Naukri: Golang Engineer @ Beta - moved to Needs you"));
  // An unconfirmed application keeps its status; only the missing one is handed to the user.
  EXPECT_EQ(rowOf(out.report, "3")->status, "unconfirmed");
  // Two applications count (1 and the unconfirmed 3); the missing one is given back.
  EXPECT_EQ(s.Lines("status").back(), "Finished  \u00b7  2 of 20 applied");
  // This line counts confirmed applications only, so it says 1 where the status line, which also
  // counts the unconfirmed job, says 2.
  EXPECT_TRUE(s.Logged("Run took 0s - 1 applied,"));
  DB db = s.Store();
  std::string reason;
  EXPECT_EQ(jobStatus(db, "2", &reason), "needs_manual");
  EXPECT_NE(reason.find("did not go through"), std::string::npos);
  // The application time is cleared together with the status, so the job no longer looks like one
  // applied to today.
  EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM jobs WHERE job_id = '2' AND applied_at IS NULL"), 1);
}

// With ids given, the run takes the jobs from the store instead of searching. The three known ones
// show its outcomes: already applied, changed on the portal, and applied to again.
TEST(Run, ReapplyPaths) {
  Scenario s;
  Job listed = Scenario::GoodJob("L", "Golang Engineer", "Beta");
  Job pending = Scenario::GoodJob("P", "Go Platform Developer", "Gamma");
  Job again = Scenario::GoodJob("A", "Senior Golang Developer", "Acme");
  seed(s, listed, "failed", "job page did not load");
  seed(s, pending, "needs_manual", "company site - apply by hand");
  seed(s, again, "failed", "job page did not load");
  // The applied list is consulted before any page is opened, so L is settled without a visit to
  // its page, as the count of 0 below confirms.
  s.portal->appliedList = {"L"};
  s.portal->details["P"].applyType = "easy";  // the page no longer shows the company-site button
  // The unknown id among known ones does not keep the others from being handled.
  auto out = s.Run({.ids = {"L", "P", "A", "missing"}});
  EXPECT_TRUE(s.Logged("Golang Engineer @ Beta is already in Naukri > My applies - nothing to do."))
      << s.LogText();
  EXPECT_EQ(rowOf(out.report, "L")->status, "applied");
  EXPECT_EQ(rowOf(out.report, "L")->reason, "already applied on Naukri (My applies)");
  EXPECT_EQ(s.portal->Count("details L"), 0);
  // P was left to the user for its company site. With that button gone it is not applied to on its
  // own but stays with the user, under a new reason.
  EXPECT_EQ(rowOf(out.report, "P")->status, "needs_manual");
  EXPECT_EQ(rowOf(out.report, "P")->reason, runreasons::kGoneCompanySite.Make());
  EXPECT_EQ(rowOf(out.report, "A")->status, "applied");
  EXPECT_TRUE(s.Logged("Re-applying: Senior Golang Developer @ Acme (score "));
  EXPECT_EQ(s.portal->searches, 0);

  Scenario none;
  // When none of the ids is in the store there is nothing to do, and the user is told why.
  none.Run({.ids = {"nope"}});
  EXPECT_TRUE(none.Logged("warn", "That job is no longer in the database."));
}

// Jobs turned down under other settings are judged again from the stored data, and those that now
// fit are opened before anything new.
TEST(Run, RecheckOpensOldRejectsFirst) {
  Scenario s;
  // The signature differs from that of the current profile, which is what makes these two
  // candidates. Under the default one they would count as already judged.
  seed(s, Scenario::GoodJob("R1", "Golang Engineer", "Beta"), "below_cutoff", "score 50.0 < 65",
       "oldsig0000000000");
  seed(s, Scenario::GoodJob("R2", "Go Microservices Developer", "Gamma"), "skipped",
       "IT-services firm (Gamma)", "oldsig0000000000");
  auto out = s.Run();
  EXPECT_TRUE(s.Logged("Your settings changed: re-checking 2 recent jobs that were rejected before"))
      << s.LogText();
  EXPECT_TRUE(s.Logged("Re-check: 2 of them now look like a match - opening those first"));
  auto lines = s.Lines("info");
  // Gives the position of the first info line that contains the text, so two positions can be
  // compared to check the order of opening.
  auto at = [&](std::string_view part) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(at("  re-check: Golang Engineer @ Beta"), at("  re-check: Go Microservices Developer @ Gamma"));
  EXPECT_EQ(rowOf(out.report, "R1")->status, "applied");

  // Of 25 candidates only the first 20 are opened.
  Scenario many;
  // The daily cap and the asked limit both lie well above 20, so neither can be what ends the
  // re-check.
  many.profile.limits.dailyCap = 100;
  // Each job has a company of its own; with the same title at one company, all but the first would
  // be dropped as duplicates.
  for (int i = 0; i < 25; ++i)
    seed(many, Scenario::GoodJob("Q" + std::to_string(i), "Golang Engineer", "Co" + std::to_string(i)),
         "below_cutoff", "score 50.0 < 65", "oldsig0000000000");
  many.Run({.mode = RunMode::Test, .limit = 1000});
  EXPECT_TRUE(many.Logged("Re-check: 20 of them now look like a match - opening those first"))
      << many.LogText();
  EXPECT_EQ(many.CountLogged("  re-check: "), 20);
  // No search page is scripted here, so each page opened belongs to the re-check.
  EXPECT_EQ(many.portal->pagesOpened, 20);
}

// The driver either throws or returns something meaningless. In both cases the run has to end as
// crashed, with its note, report and closing steps, instead of passing the failure on to the
// caller.
TEST(Run, DriverCrashOrGarbageEndsNormally) {
  struct Case {
    std::string op;
    // False makes the named call throw; true makes it return a value outside its contract, such as
    // an empty job or an unknown status.
    bool garbage;
    std::string note;
  };
  for (const Case& c : {Case{"details", false, "Run crashed: scripted details failure (see log)"},
                        Case{"search", true, "Run crashed: the search gave an empty job (see log)"},
                        Case{"apply", true,
                             "Run crashed: the driver gave an unknown application status \"maybe\" "
                             "(see log)"}}) {
    Scenario s;
    s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
    (c.garbage ? s.portal->garbageOn : s.portal->throwOn).insert(c.op);
    auto out = s.Run();
    EXPECT_TRUE(hasNote(out.report, c.note)) << c.op << "\n" << s.LogText();
    EXPECT_EQ(out.end, RunEnd::Crashed);
    EXPECT_TRUE(s.Logged("error", "run crashed: "));
    EXPECT_TRUE(s.Logged("status", "Finished"));  // the closing steps still ran
    EXPECT_EQ(s.portal->closed, 1);
    EXPECT_TRUE(FileExists(out.htmlPath));
    EXPECT_EQ(s.Lines("done").size(), 1u);
    DB db = s.Store();
    // Even a crashed run leaves its record, and just one.
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM runs"), 1);
  }
}

// The run ends at once with the store's error: one error line, its note, its report, and the
// error for the caller to end its task with.
TEST(Run, StoreThatCannotOpen) {
  Scenario s;
  fs::create_directories(s.profile.DBPath());  // a folder where the store file belongs
  auto out = s.Run();
  // The store's error is the only note, since the run did not get as far as producing another.
  ASSERT_EQ(out.report.notes.size(), 1u);
  EXPECT_EQ(out.report.notes[0].rfind("database error: ", 0), 0u);
  EXPECT_TRUE(FileExists(out.htmlPath));
  EXPECT_EQ(out.end, RunEnd::StoppedByError);
  // The same text goes to the caller, the note and the error line, so they cannot disagree about
  // the cause.
  EXPECT_EQ(out.err.message(), out.report.notes[0]);
  // The exact count matters: not even the "Run start" line may appear before the store has been
  // opened.
  ASSERT_EQ(s.log.size(), 2u) << s.LogText();
  EXPECT_EQ(s.log[0].kind, "error");
  EXPECT_EQ(s.log[0].text, out.report.notes[0]);
  EXPECT_EQ(s.log[1].kind, "done");
  EXPECT_EQ(s.log[1].text, out.htmlPath);
  // The store is opened before the portal is touched, so a run that cannot record its work does
  // not start any.
  EXPECT_EQ(s.portal->calls.size(), 0u);
}

// Folders of the profile that are links are not written through: the store, the report and the
// folders they would make stay out of the place the link points to.
TEST(Run, LinksInTheProfileFolderAreNotWrittenThrough) {
  // Directory iteration has no fixed order, so the paths are sorted; two listings of an unchanged
  // folder then compare equal.
  auto listing = [](const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  {  // reports/ is a link: no report files there, and the failure is logged
    Scenario s;
    // The target lies beside the scenario's home and not inside it, so each block removes its own
    // at the end.
    const std::string outside = s.home + "-reports";
    fs::create_directories(outside);
    fs::create_symlink(outside, s.profile.dir + "/reports");
    s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
    auto out = s.Run(RunOptions{RunMode::Test});
    // An empty path tells the caller that no report was written. The run itself still takes its
    // course.
    EXPECT_EQ(out.htmlPath, "");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(s.Logged(
        "error",
        "report write failed: profiles/cand/reports is a link, not a folder: it points to " + outside))
        << s.LogText();
    fs::remove_all(outside);
  }
  {  // jobs.sqlite3 is a link: the store is not opened through it
    Scenario s;
    const std::string outside = s.home + "-store";
    ASSERT_FALSE(WriteFileAtomic(outside, ""));
    // The name has to be free, because creating a symlink fails on an existing one. Removing a
    // file that is not there is no error.
    fs::remove(s.profile.DBPath());
    fs::create_symlink(outside, s.profile.DBPath());
    auto out = s.Run(RunOptions{RunMode::Test});
    ASSERT_EQ(out.report.notes.size(), 1u);
    EXPECT_EQ(out.report.notes[0].rfind("database error: ", 0), 0u) << out.report.notes[0];
    // The target began empty. Had SQLite created its tables through the link, the file would have
    // grown.
    EXPECT_EQ(fs::file_size(outside), 0u);
    fs::remove(outside);
  }
  {  // the profile folder is a link: neither the store nor any folder is made in its target
    Scenario s;
    const std::string outside = s.home + "-profile";
    // The real folder is moved away and a link put in its place, so the profile's files can still
    // be reached and only the link can be what stops the run.
    fs::rename(s.profile.dir, outside);
    fs::create_symlink(outside, s.profile.dir);
    // Taken after the move and before the run, so the comparison below shows only what the run
    // itself added.
    const auto before = listing(outside);
    auto out = s.Run(RunOptions{RunMode::Test});
    ASSERT_EQ(out.report.notes.size(), 1u);
    EXPECT_EQ(out.report.notes[0],
              "database error: profiles/cand is a link, not a folder: it points to " + outside);
    EXPECT_EQ(listing(outside), before);
    fs::remove_all(outside);
  }
}

// Links above the data folder are the user's layout: a run there opens its store, judges its
// jobs, writes its report and records itself in the store.
TEST(Run, ADataFolderReachedThroughALinkRuns) {
  // Each layout puts links above the data folder in its own way; the loop expects the same normal
  // run from all of them.
  for (const auto& layout : quorvel::testing::LinkedHomes()) {
    SCOPED_TRACE(layout.name);
    Scenario s;
    quorvel::testing::EnvVars env;
    const std::string data = layout.lay(s.home, env);
    ASSERT_EQ(config::Home(), data);
    // The old folder belongs to the scenario's first home. It is emptied after the layout is in
    // place, so that saving settles the profile under the linked data folder.
    s.profile.dir.clear();
    ASSERT_FALSE(s.profile.Save());
    s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
    auto out = s.Run(RunOptions{RunMode::Test});
    EXPECT_FALSE(Contains(Join(out.report.notes, "\n"), "database error")) << Join(out.report.notes, "\n");
    EXPECT_TRUE(s.Logged("info", "-> would apply: Senior Golang Developer @ Acme")) << s.LogText();
    // The report path keeps the spelling the user's layout gives, with the link in it, instead of
    // the resolved target.
    EXPECT_EQ(out.htmlPath.rfind(data + "/profiles/cand/reports/", 0), 0u) << out.htmlPath;
    EXPECT_TRUE(FileExists(out.htmlPath));
    auto db = OpenDB(s.profile.DBPath());
    ASSERT_TRUE(db) << db.error().message();
    EXPECT_EQ(countRows(*db, "SELECT COUNT(*) FROM runs"), 1);
  }
}

// The lines the logger's file lost while the run went on are noted.
TEST(Run, LinesTheLogFileLostAreNoted) {
  for (int lose : {0, 2}) {
    Scenario s;
    s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
    // The counter belongs to the logger and outlives a run, so the run has to subtract what it
    // found at the start: it ends at 1 + 2 = 3, and the note must say 2.
    auto losses = std::make_shared<LogLoss>(LogLoss{1, "an earlier run's loss"});  // counts for that run only
    auto left = std::make_shared<int>(lose);
    Logger capture = s.Logger();
    // The state is held by shared pointers captured by value, so copies of the logger made by the
    // run all work on the same counters.
    Logger logger = [capture, losses, left](std::string_view kind, std::string_view text) {
      // The first two info lines are counted as lost by the file but still passed on, so the
      // scenario's own log stays complete.
      if (kind == "info" && *left > 0) {
        --*left;
        ++losses->lines;
        losses->reason = "write logs/2026-03-02.log: no space left on device";
      }
      capture(kind, text);
    };
    OpenFunc opener = [&s]() -> Result<PortalPtr> { return fakes::AsDriver(s.portal); };
    RunHooks hooks;
    hooks.logLoss = [losses] { return *losses; };
    // Called directly instead of through the scenario, since this test has to hand in its own
    // logger and loss counter.
    auto out = engine::Run(Context::Background(), s.profile, opener, logger, RunOptions{RunMode::Test},
                           std::move(hooks));
    const bool noted = hasNote(out.report,
                               "The day log is incomplete: 2 lines could not be written (write "
                               "logs/2026-03-02.log: no space left on device).");
    EXPECT_EQ(noted, lose > 0) << ::testing::PrintToString(out.report.notes);
    // Three would mean that the earlier run's loss was counted again.
    EXPECT_FALSE(hasNote(out.report, "The day log is incomplete: 3"));
    EXPECT_EQ(hasNote(out.report, "The day log"), lose > 0);
    if (lose) {
      // The note has to be in the written file as well, so the losses must be read before the
      // report is written for the last time.
      EXPECT_NE(ReadFile(out.htmlPath)->find("The day log is incomplete"), std::string::npos);
    }
  }
}

TEST(Run, CompanySiteApplications) {
  {  // live, with the form planner: applied on the site, and the answers' outcome recorded
    Scenario s;
    s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
    s.portal->details["1"].applyType = "company_site";
    s.portal->details["1"].companyURL = "https://acme.myworkdayjobs.com/careers/job/1";
    s.profile.user.noticePeriodDays = 30;
    s.portal->applyQuestions = {"What is your notice period?"};
    // Supplying a form planner is what lets the run apply on company sites; without one, such jobs
    // go to the user, as the next block shows. The planner here adds nothing, so the answer has to
    // come from the profile's notice period.
    auto out = s.Run({}, {.form = [](const FormPage&) -> Result<FormPlan> { return FormPlan{}; }});
    const Row* r = rowOf(out.report, "1");
    ASSERT_NE(r, nullptr) << s.LogText();
    EXPECT_EQ(r->status, "applied");
    EXPECT_EQ(r->reason, "company site (Workday): submitted (took 0s)");
    EXPECT_TRUE(s.Logged("Applying on the company site ("));
    DB db = s.Store();
    // The answer is marked as accepted once the site has taken the submission.
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM answers WHERE accepted = 1"), 1) << s.LogText();
  }
  {  // live without an AI key: handed to the user
    Scenario s;
    s.portal->AddPage(kQuery, false,
                      {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta")});
    s.portal->details["1"].applyType = "company_site";
    s.portal->details["1"].companyURL = "https://acme.myworkdayjobs.com/careers/job/1";
    s.portal->details["2"].applyType = "company_site";
    // Without an address there is no system to name, so the reason falls back to the plain
    // wording.
    s.portal->details["2"].companyURL = "";
    auto out = s.Run();
    EXPECT_EQ(rowOf(out.report, "1")->status, "needs_manual");
    EXPECT_EQ(rowOf(out.report, "1")->reason,
              runreasons::kCompanySiteATS.Make(ATSName("https://acme.myworkdayjobs.com/careers/job/1")));
    EXPECT_EQ(rowOf(out.report, "2")->reason, "company site - apply by hand");
    EXPECT_EQ(s.portal->Count("company_apply"), 0);
  }
  {  // a block page on the company site ends the run like one in the quick application
    Scenario s;
    s.portal->AddPage(kQuery, false,
                      {Scenario::GoodJob("1"), Scenario::GoodJob("2", "Golang Engineer", "Beta")});
    s.portal->details["1"].applyType = "company_site";
    s.portal->details["1"].companyURL = "https://acme.myworkdayjobs.com/careers/job/1";
    s.portal->companyResults["1"] = {"blocked", "captcha", {}};
    auto out = s.Run({}, {.form = [](const FormPage&) -> Result<FormPlan> { return FormPlan{}; }});
    EXPECT_TRUE(hasNote(out.report, "STOPPED: " + ErrBlocked.message())) << s.LogText();
    // Neither a row nor a stored status remains, so the job is not marked as handled and a later
    // run can meet it anew.
    EXPECT_EQ(rowOf(out.report, "1"), nullptr);
    EXPECT_EQ(s.portal->Count("details 2"), 0);
    DB db = s.Store();
    EXPECT_EQ(jobStatus(db, "1"), "");
  }
  {  // an apply type the run cannot act on
    Scenario s;
    s.portal->AddPage(kQuery, false, {Scenario::GoodJob("1")});
    s.portal->details["1"].applyType = "unknown";
    auto out = s.Run();
    EXPECT_EQ(rowOf(out.report, "1")->reason, "apply button not found (unknown)");
  }
}

// Shows when paging ends, and that a failed job page or a failed search costs only itself and not
// the run.
TEST(Run, SearchPagingAndFailures) {
  Scenario s;
  s.profile.search.pagesPerQuery = 3;
  std::vector<Job> page1, page2;
  // The first page has 15 jobs and counts as full, so the next is asked for. The second has 14,
  // which ends the paging although three pages are allowed and a third is scripted.
  for (int i = 0; i < 15; ++i)
    page1.push_back(Scenario::GoodJob("a" + std::to_string(i), "Golang Engineer", "C" + std::to_string(i)));
  for (int i = 0; i < 14; ++i)
    page2.push_back(Scenario::GoodJob("b" + std::to_string(i), "Golang Engineer", "D" + std::to_string(i)));
  s.portal->AddPage(kQuery, false, page1);
  s.portal->AddPage(kQuery, false, page2);
  s.portal->AddPage(kQuery, false, {Scenario::GoodJob("never")});
  s.portal->details["a0"].err = Error("timeout");
  auto out = s.Run({.mode = RunMode::Test, .limit = 1000});
  EXPECT_EQ(s.portal->searches, 2);  // 14 jobs end the paging
  EXPECT_EQ(rowOf(out.report, "a0")->status, "failed");
  EXPECT_TRUE(s.Logged("warn", "job page failed https://www.naukri.test/job-listings-a0: timeout"));
  // 15 and 14 make 29. All are new because the ids on the two pages do not overlap.
  EXPECT_TRUE(s.Logged("Search 'golang developer' @ Bengaluru: 29 jobs, 29 new to check (newest first)"));

  Scenario f;
  // The key is built for the plain search, not the remote one; the error is matched by that key.
  f.portal->searchErrors[fakes::ScriptedPortal::SearchKey(kQuery, false)] = Error("HTTP 500");
  f.Run();
  EXPECT_TRUE(f.Logged("warn", "search failed 'golang developer': HTTP 500"));
  EXPECT_TRUE(f.Logged("No more fresh jobs that fit - the next run will look again."));
}

// Looks up missing company links for stored jobs left to the user. Job 1 has a link, the page of
// job 2 fails and job 3 shows none, which gives 1 of 3.
TEST(Run, FindCompanyLinks) {
  Scenario s;
  for (std::string id : {"1", "2", "3"})
    seed(s, Scenario::GoodJob(id, "Golang Engineer " + id, "Co" + id), "needs_manual",
         "company site - apply by hand");
  s.portal->details["1"].companyURL = "https://co1.example/careers";
  s.portal->details["2"].err = Error("timeout");
  s.FindLinks();
  EXPECT_TRUE(s.Logged("Finding the company link for 3 jobs (opens each job page once, never applies)"))
      << s.LogText();
  EXPECT_TRUE(s.Logged("Company links found: 1 of 3."));
  EXPECT_EQ(s.time.sleeps().size(), 2u);  // never after the last one
  // The pauses vary, so only their range is checked: from 4 seconds up to, but not including, 9.
  for (auto d : s.time.sleeps()) {
    EXPECT_GE(d, std::chrono::seconds(4));
    EXPECT_LT(d, std::chrono::seconds(9));
  }
  EXPECT_EQ(s.portal->closed, 1);
  // The link found for job 1 was stored, so the second pass takes up only the two that still lack
  // one, the failed page included.
  s.FindLinks();
  EXPECT_TRUE(s.Logged("Finding the company link for 2 jobs"));
}

}  // namespace
}  // namespace quorvel::engine
