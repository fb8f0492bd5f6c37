// The user's marks with their undo trail, the marked list, and the close calls.
#include "engine/marks.h"

#include <gtest/gtest.h>

#include "engine/runner.h"
#include "engine/screening.h"
#include "fakes/scenario.h"

namespace quorvel::engine {
namespace {

using fakes::Scenario;
using namespace std::chrono_literals;

// Holds the three columns a mark may change. Its strings start empty, so a row that was not found
// compares unequal to any expected text that isn't empty.
struct Stored {
  std::string status, reason, lastSeen;
};

// The portal is fixed in the query, so a test passes only the job id. The row is read past the
// DB's own methods, which lets the checks see the raw reason with its trail.
Stored stored(DB& db, const std::string& id) {
  auto st =
      db.sql()->Prepare("SELECT status, reason, last_seen FROM jobs WHERE portal = 'naukri' AND job_id = ?1");
  st->BindAll(id);
  auto row = st->Step();
  // The step's result is tested before the value inside it is read; no result and no row both end
  // as an empty Stored.
  if (!row || !*row) return {};
  return {st->Text(0), st->Text(1), st->Text(2)};
}

// Title and company are built from the id, so rows with different ids differ in all three.
void put(DB& db, const std::string& id, std::string_view status, std::string_view reason) {
  Job j = Scenario::GoodJob(id, "Golang Engineer " + id, "Co" + id);
  db.Record(j, status, reason);
}

TEST(Marks, MarkAndUndoRestoreExactly) {
  Scenario s;
  DB db = s.Store();
  put(db, "1", "needs_manual", "company site - apply there");
  put(db, "2", "skipped", "score 46.0 < 55");
  put(db, "3", "below_cutoff", "");

  // The clock moves before the marks and again before the undo, so the last_seen check further
  // down can tell the time of the undo from the earlier ones.
  s.time.advance(1h);
  // An Error counts as true when it holds one, so ASSERT_FALSE means that the mark went through.
  ASSERT_FALSE(db.MarkByUser("naukri", "1", "applied"));
  Stored m = stored(db, "1");
  EXPECT_EQ(m.status, "by_user_applied");
  // The trail keeps the old status and the old reason after " || was: ", and undo reads both back
  // from this text. The wording in front differs between a job that waited at the company site and
  // one that was merely skipped.
  EXPECT_EQ(m.reason,
            "applied by you on the company site || was: status=needs_manual; company site - apply there");
  ASSERT_FALSE(db.MarkByUser("naukri", "2", "applied"));
  EXPECT_EQ(stored(db, "2").reason, "applied by you || was: status=skipped; score 46.0 < 55");
  ASSERT_FALSE(db.MarkByUser("naukri", "3", "remove"));
  // An empty old reason still leaves "; " after the status. Undo needs that separator: the next
  // test shows that "status=skipped" without it is not taken as a status.
  EXPECT_EQ(stored(db, "3").reason, "removed by you || was: status=below_cutoff; ");

  auto done = db.DoneByUser(14);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_FALSE(done[0].canApply);
  // The three marks were made at the same clock time, so the test accepts either status in first
  // place. The list's reason field carries the status here, not the stored reason text.
  EXPECT_TRUE(done[0].reason == "by_user_applied" || done[0].reason == "by_user_removed");

  s.time.advance(1h);
  for (std::string id : {"1", "2", "3"}) ASSERT_FALSE(db.MarkByUser("naukri", id, "undo"));
  Stored u = stored(db, "1");
  EXPECT_EQ(u.status, "needs_manual");
  EXPECT_EQ(u.reason, "company site - apply there");
  // Undo gives back status and reason but not the old last_seen, which becomes the time of the
  // undo.
  EXPECT_EQ(u.lastSeen, StampText(s.time.now()));
  EXPECT_EQ(stored(db, "2").status, "skipped");
  EXPECT_EQ(stored(db, "2").reason, "score 46.0 < 55");
  EXPECT_EQ(stored(db, "3").status, "below_cutoff");
  EXPECT_EQ(stored(db, "3").reason, "");
  EXPECT_TRUE(db.DoneByUser(14).empty());

  // A second mark builds a fresh trail.
  ASSERT_FALSE(db.MarkByUser("naukri", "2", "remove"));
  // The trail names the restored status and reason only. Had the undo left part of the first trail
  // behind, a second "was:" would be nested in here.
  EXPECT_EQ(stored(db, "2").reason, "removed by you || was: status=skipped; score 46.0 < 55");
}

// Undo must cope with a reason whose trail it can't read. With no trail the whole reason stays;
// with a trail but no readable status, the text after "was: " becomes the reason. Rows 1 and 3
// show that the status then falls back to needs_manual.
TEST(Marks, UndoOfAnEditedReason) {
  Scenario s;
  DB db = s.Store();
  put(db, "1", "by_user_removed", "I removed it myself");
  put(db, "2", "by_user_applied", "applied by you || was: no status here");
  put(db, "3", "by_user_applied", "applied by you || was: status=skipped");
  for (std::string id : {"1", "2", "3"}) ASSERT_FALSE(db.MarkByUser("naukri", id, "undo"));
  EXPECT_EQ(stored(db, "1").status, "needs_manual");
  EXPECT_EQ(stored(db, "1").reason, "I removed it myself");
  EXPECT_EQ(stored(db, "2").reason, "no status here");
  EXPECT_EQ(stored(db, "3").status, "needs_manual");
  EXPECT_EQ(stored(db, "3").reason, "status=skipped");
}

TEST(Marks, Errors) {
  Scenario s;
  DB db = s.Store();
  put(db, "f", "failed", "job page did not load");
  put(db, "a", "applied", "");
  put(db, "s", "skipped", "x");
  struct Case {
    std::string id, action, want;
  };
  // Row s can be marked, so "maybe" is refused for the action itself and not for the row's state.
  // Rows f and a have statuses that no mark may replace, and undo needs an earlier mark.
  for (const Case& c :
       {Case{"nope", "applied", "job not found"}, Case{"f", "applied", "this job is not waiting for you"},
        Case{"a", "remove", "this job is not waiting for you"}, Case{"s", "undo", "nothing to undo"},
        Case{"s", "maybe", "unknown action"}}) {
    Error e = db.MarkByUser("naukri", c.id, c.action);
    EXPECT_EQ(e.message(), c.want) << c.id << " " << c.action;
  }
  EXPECT_EQ(db.MarkByUser("linkedin", "s", "remove").message(), "job not found");  // the portal counts
  // After three refused calls on this id the status is still the first one.
  EXPECT_EQ(stored(db, "s").status, "skipped");
}

// Every skip reason the screening and the run write, read back by closeCall.
TEST(CloseCalls, EveryReasonRoundTrips) {
  config::Profile p = config::Default();
  // The range 3 to 8 decides the experience cases below: 2 and 9 are one year outside and close, 1
  // and 10 are two years outside and not.
  p.search.acceptExpMin = 3;
  p.search.acceptExpMax = 8;
  // Reasons are mostly built with the formats' own Make, so a changed wording reaches closeCall as
  // well. The close flag is checked for each case, kind and why only where they are not empty.
  struct Case {
    std::string reason;
    std::string kind;  // empty: never a close call
    bool close;
    std::string why;
  };
  using namespace reasons;
  using namespace runreasons;
  // A score 9 under the cutoff (46 of 55) is close, one 10.1 under (44.9) is not, though its kind
  // is still score. The text shows whole numbers, rounded and not cut: 16.9 reads as 17, while
  // 58.5 reads as 58.
  std::vector<Case> cases = {
      {kBelowCutoff.Make(46.0, 55), "score", true, "Score 46 - just under your cutoff of 55"},
      {kBelowCutoff.Make(44.9, 55), "score", false, ""},
      {kBelowCutoff.Make(58.5, 62.5), "score", true, "Score 58 - just under your cutoff of 62.5"},
      {kWeakStack.Make(25.0, 40), "match", true, "Skills match 25 - just under the minimum of 40"},
      {kWeakStack.Make(0.0, 40), "match", false, ""},
      {kWeakStack.Make(16.9, 17), "match", true, "Skills match 17 - just under the minimum of 17"},
      {kSalary.Make(kPaysUpTo, 8.5, kFloorMinSalary, 10.0), "", false, ""},
      {kSalary.Make(kSaysPayIsUpTo, 6, kFloorCurrentCTC, 9), "", false, ""},
      {kRoleTitle.Make("sales"), "role", true,
       "The title is a sales job - an occupation that isn't in your resume or job types"},
      {kTagSkills.Make("java"), "tag", true,
       "Only one listed skill you don't have (java) - the rest may fit"},
      {kAINoMatch.Make("needs a people manager"), "ai", true, "The AI check said no: needs a people manager"},
      {"AI: not a match", "ai", true, "The AI check said no: AI: not a match"},
      {kExpBelow.Make(2), "experience", true, "Asks up to 2 yrs - a little below your range"},
      {kExpBelow.Make(1), "experience", false, ""},
      {kExpAbove.Make(9), "experience", true, "Asks 9+ yrs - a little above your range"},
      {kExpAbove.Make(10), "experience", false, ""},
      {kTechTitle.Make("java"), "", false, ""},
      {kTitleExcluded.Make("intern"), "", false, ""},
      {kBlockedCompany.Make("Acme"), "", false, ""},
      {kITServices.Make("Infosys"), "", false, ""},
      {kStaffingAgency.Make("Hire Co"), "", false, ""},
      {kCompanyRating.Make(2.5, 3.0), "", false, ""},
      {kAlreadyApplied.Make(), "", false, ""},
      {kTooManyApplicants.Make(900, 500), "", false, ""},
      {kShortNotice.Make(), "", false, ""},
      {kSameRole.Make("Acme", "Golang Engineer"), "", false, ""},
      {kDuplicate.Make(), "", false, ""},
      {kLongCap.Make(2, "Acme", 60, "Go Dev", 2), "", false, ""},
      {kCompanyCap.Make(2, "Acme", "today", 2), "", false, ""},
      {"same JD already applied via Beta", "", false, ""},
  };
  // Every screening format is covered by the table.
  for (const ReasonFormat* f : reasons::All()) {
    // A format added to reasons::All() without a case in the table fails here under its own name.
    bool covered = false;
    for (const auto& c : cases) covered = covered || f->Matches(c.reason);
    EXPECT_TRUE(covered) << f->name;
  }
  for (const auto& c : cases) {
    CloseVerdict v = closeCall(c.reason, p);
    EXPECT_EQ(v.close, c.close) << c.reason;
    if (!c.kind.empty()) {
      EXPECT_EQ(v.kind, c.kind) << c.reason;
    }
    if (!c.why.empty()) {
      EXPECT_EQ(v.why, c.why) << c.reason;
    }
  }
  // The same reason is judged against the profile passed in: with a minimum of 4, a job asking up
  // to 2 years is two short and no longer close.
  p.search.acceptExpMin = 4;
  EXPECT_FALSE(closeCall(kExpBelow.Make(2), p).close);
}

TEST(CloseCalls, ListSortedByKindNewestFirst) {
  Scenario s;
  config::Profile p = s.profile;
  DB db = s.Store();
  // Each row gets a time of its own, one minute after the last, so that newest first has just one
  // right answer.
  auto add = [&](const std::string& id, std::string_view status, std::string_view reason) {
    s.time.advance(1min);
    put(db, id, status, reason);
  };
  add("m", "below_cutoff", reasons::kWeakStack.Make(30.0, 40));
  add("s1", "below_cutoff", reasons::kBelowCutoff.Make(50.0, 55));
  add("r", "skipped", reasons::kRoleTitle.Make("sales"));
  add("x", "skipped", reasons::kBlockedCompany.Make("Acme"));
  add("e", "skipped", reasons::kExpAbove.Make(10));                 // 10 - 9 = 1: close
  add("na", "needs_manual", reasons::kBelowCutoff.Make(54.0, 55));  // not a skip
  add("s2", "below_cutoff", reasons::kBelowCutoff.Make(54.0, 55));
  auto calls = db.CloseCalls(p, 14);
  std::vector<std::string> ids;
  for (const auto& c : calls) ids.push_back(c.id);
  // Row e is newer than r, s1 and m but comes last, so kind goes before age. Row r stands between
  // the two score rows by its time. Row x has a reason that is never close, and na has the wrong
  // status.
  EXPECT_EQ(ids, (std::vector<std::string>{"s2", "r", "s1", "m", "e"}));
  EXPECT_TRUE(calls[0].canApply);
  EXPECT_EQ(calls[0].portal, "naukri");
  EXPECT_EQ(calls[0].why, "Score 54 - just under your cutoff of 55");

  // Outside the window: nothing.
  s.time.advance(std::chrono::hours(24 * 15));
  // The newest row is now 15 days old, so the window of 14 holds none of them.
  EXPECT_TRUE(db.CloseCalls(p, 14).empty());
}

TEST(CloseCalls, OnlyNewest400Examined) {
  Scenario s;
  DB db = s.Store();
  put(db, "close", "below_cutoff", reasons::kBelowCutoff.Make(54.0, 55));
  {
    // One transaction spares SQLite a commit for each of the 400 rows. The block ends it before
    // the list is read.
    sqlite::Tx tx(*db.sql());
    for (int i = 0; i < 400; ++i) {
      // The 400 steps add up to under seven minutes, so the first row is still well inside the
      // window. Only the count of newer rows can push it out, which shows that the limit applies
      // before the reasons are judged.
      s.time.advance(1s);
      put(db, "n" + std::to_string(i), "skipped", reasons::kBlockedCompany.Make("Acme"));
    }
    ASSERT_FALSE(tx.Commit());
  }
  EXPECT_TRUE(db.CloseCalls(s.profile, 14).empty());
}

}  // namespace
}  // namespace quorvel::engine
