// The run state's plain pieces: durations, skill gaps, the status line and the stop points.
#include "engine/runner.h"

#include <gtest/gtest.h>

#include "engine/answerer.h"
#include "fakes/scenario.h"

namespace quorvel::engine {
namespace {

using namespace std::chrono_literals;

// The span is rounded to whole seconds before it is split into minutes, so 59600ms becomes 60
// seconds and reads 1m00s instead of 60s. Minutes are the largest unit, and a span below zero
// reads 0s.
TEST(FmtDur, Rounds) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string want;
  };
  for (const Case& c : {Case{0ns, "0s"}, Case{59400ms, "59s"}, Case{59600ms, "1m00s"}, Case{75s, "1m15s"},
                        Case{3600s, "60m00s"}, Case{-3s, "0s"}}) {
    EXPECT_EQ(fmtDur(c.d), c.want) << c.want;
  }
}

JobPtr scoredJob(double stack, std::vector<std::string> tags) {
  JobPtr j = NewJob();
  j->breakdown.stack = stack;
  j->skills = std::move(tags);
  return j;
}

TEST(SkillGaps, CountsFittingJobsOnly) {
  config::Profile p = config::Default();
  p.scoring.minStackPoints = 17;
  config::Stack s;
  s.name = "Backend";
  s.keywords = {"golang"};
  p.search.stacks = {s};
  // This tag stands in two fitting jobs, as often as Kafka, so it is missing from the result
  // because of its 41 characters and not because of its count.
  std::string longTag(41, 'x');
  std::vector<JobPtr> jobs = {
      scoredJob(20, {" Kafka ", "golang", longTag, "Rust", "kafka"}),  // kafka twice in one job counts once
      scoredJob(20, {"Terraform", "Scala", "Rust"}),
      scoredJob(20, {"KAFKA", "Rust", longTag, "Terraform", "Kafka"}),  // the shown form: "Kafka", met last
      scoredJob(10, {"Scala", "Scala2"}),                               // below the stack points: not counted
  };
  // A plain mention in the resume text is enough to drop a skill: three fitting jobs ask for Rust,
  // yet it is no gap. Scala stays at 1 because the job with 10 points is below 17.
  auto gaps = SkillGaps(jobs, p, "I write Rust? no: resume mentions nothing else");
  // "rust" is in the resume text; kafka and terraform asked twice; scala once.
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(gaps[0].skill, "Kafka");
  EXPECT_EQ(gaps[0].count, 2);
  EXPECT_EQ(gaps[1].skill, "Terraform");
}

TEST(SkillGaps, TiesInKeywordOrderAndAtMost15) {
  config::Profile p = config::Default();
  p.search.stacks = {};
  std::vector<std::string> tags;
  for (char c = 't'; c >= 'a'; --c) tags.push_back(std::string("tool") + c);  // 20 tags, reverse order
  std::vector<JobPtr> jobs = {scoredJob(30, tags), scoredJob(30, tags)};
  jobs.push_back(scoredJob(30, {"toolz"}));
  jobs.push_back(scoredJob(30, {"toolz"}));
  jobs.push_back(scoredJob(30, {"toolz"}));
  auto gaps = SkillGaps(jobs, p, "");
  ASSERT_EQ(gaps.size(), 15u);
  EXPECT_EQ(gaps[0].skill, "toolz");
  EXPECT_EQ(gaps[0].count, 3);
  // With toolz first on 3, the 20 tags on 2 compete for the other 14 places, so index 1 is toola
  // and index 14 is tooln.
  for (size_t i = 1; i < gaps.size(); ++i) EXPECT_EQ(gaps[i].skill, std::string("tool") + char('a' + i - 1));
}

TEST(Runner, StatusLineAndStopPoints) {
  fakes::Scenario s;
  Runner live({.profile = s.profile, .runLimit = 5, .log = s.Logger()});
  live.status("Checking X @ Y");
  // A test run counts the jobs it would apply to.
  Report rep;
  Runner trial(
      {.profile = s.profile, .mode = RunMode::Test, .runLimit = 5, .log = s.Logger(), .report = &rep});
  for (const char* id : {"1", "2"}) {
    JobPtr j = NewJob();
    *j = fakes::Scenario::GoodJob(id);
    j->applyType = "easy";
    ASSERT_FALSE(trial.applyOne(j));
  }
  trial.status("Checking X @ Y");
  // Both runners write to the same scenario log, so their lines arrive in call order. The live one
  // counts against runLimit, the test run only says what it found.
  auto st = s.Lines("status");
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0], "Checking X @ Y  \u00b7  0 of 5 applied");
  EXPECT_EQ(st[1], "Checking X @ Y  \u00b7  2 found for you so far");

  EXPECT_FALSE(live.stop());  // no pause, live context
  Context ctx = Context::Background().WithCancel();
  Runner stopped({.profile = s.profile, .ctx = ctx});
  // The cancel comes after the runner was built, so stop() must look at the context when it is
  // called, not at a state noted at construction.
  ctx.Cancel();
  EXPECT_TRUE(IsCanceled(stopped.stop()));

  Runner timed({.profile = s.profile, .deadline = s.time.now() + 1s});
  EXPECT_TRUE(timed.timeLeft());
  // Moves the clock exactly onto the deadline, and that instant already counts as out of time.
  s.time.advance(1s);
  EXPECT_FALSE(timed.timeLeft());
}

TEST(Runner, LongCapBeforeShortAndSameRole) {
  fakes::Scenario s;
  s.profile.limits.maxPerCompany = 5;
  s.profile.limits.maxPerCompanyLong = 2;
  Runner r({.profile = s.profile});
  Job a = fakes::Scenario::GoodJob("1", "Golang Engineer", "Acme Technologies Pvt Ltd");
  r.countApplication(a);
  EXPECT_EQ(r.companyFull(a), "");
  EXPECT_EQ(r.sameRoleAt(a), "same role already applied at Acme Technologies Pvt Ltd: Golang Engineer");
  Job b = fakes::Scenario::GoodJob("2", "Data Analyst", "Acme");
  r.countApplication(b);
  // Both spellings of Acme count as one company, so this is its second application. That reaches
  // the long limit of 2 while the short limit of 5 is still far off.
  EXPECT_EQ(r.companyFull(b),
            "already applied to 2 roles at Acme in the last 60 days (latest: Data Analyst) - your limit is 2 "
            "roles per "
            "company");
  Job none = fakes::Scenario::GoodJob("3", "Golang Engineer", "");
  // Counted twice, an empty name would reach the long limit of 2 if it were treated as a company.
  r.countApplication(none);
  r.countApplication(none);
  EXPECT_EQ(r.companyFull(none), "");
  EXPECT_EQ(r.sameRoleAt(none), "");
  // Jobs without a company count for no company.
  EXPECT_EQ(r.companyFull(fakes::Scenario::GoodJob("4", "Golang Engineer", "Beta")), "");
}

TEST(Runner, FactsAndTimingNotes) {
  fakes::Scenario s;
  Report rep;
  rep.portal = "naukri";
  Runner r({.profile = s.profile, .log = s.Logger(), .report = &rep});
  // 20 pages read; 12 gave no applicant count, 5 of which were read from the ad.
  for (int i = 0; i < 20; ++i) {
    Job j = fakes::Scenario::GoodJob(std::to_string(i));
    j.applyType = "easy";
    std::vector<std::string_view> read;
    if (i < 12) j.applicants = -1;
    // These five jobs still count as not given, although they now hold a number: 5 read from the
    // ad plus the 7 left at -1 make the 12 in the note.
    if (i < 5) {
      j.applicants = 10;
      read.push_back(kFactApplicants);
    }
    r.noteFacts(j, read);
  }
  r.factsSummary();
  ASSERT_EQ(rep.notes.size(), 1u);
  EXPECT_EQ(rep.notes[0],
            "Naukri did not give every fact - applicants: not given for 12 of 20 (read 5 from the ad).");
  // 125s over 2 applications is 62.5s, which rounds up to 1m03s. With 0 applications the average
  // is left out.
  EXPECT_EQ(RunTimeText(125s, 2),
            "Run took 2m05s - 2 applied, 1m03s per application on average (incl. pauses and your "
            "answers)");
  EXPECT_EQ(RunTimeText(59s, 0), "Run took 59s");
}

}  // namespace
}  // namespace quorvel::engine
