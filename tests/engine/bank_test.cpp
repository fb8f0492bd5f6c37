#include "engine/bank.h"

#include <gtest/gtest.h>

#include "answers_fixture.h"
#include "engine/bank_detail.h"

namespace quorvel::engine {
namespace {

using testing::AnswersTest;
using Opts = std::vector<std::string>;

config::Profile candidate() {
  config::Profile p;
  p.user.noticePeriodDays = 20;
  p.user.currentCTC = 12.5;
  p.user.expectedCTC = 18;
  p.user.currentCity = "Gurgaon";
  p.user.experienceYears = 6.5;
  p.user.qualification = "B.Tech";
  p.user.email = "anita@example.com";
  p.user.phone = "+91 98100 00000";
  p.search.locations = {"Gurgaon"};
  p.answers.skillYears = {{" Terraform ", 3}, {"react", 4}, {"python", 5}, {"go", 7}};
  return p;
}

struct Case {
  std::string question;
  Opts options;
  std::optional<std::string> want;
};

TEST_F(AnswersTest, RuleAnswersOnATableOfQuestions) {
  Rules r = Rules::FromProfile(candidate(), "Worked at ACME Technologies as a platform engineer");
  const std::vector<Case> cases = {
      // Notice period 20 days, not serving: row 1 prefers "1 month".
      {"What is your notice period?", {"Immediate", "15 days or less", "1 month", "2 months"}, "1 month"},
      {"What is your notice period?", {}, "20"},
      {"Are you an immediate joiner?", {"Yes", "No"}, "No"},
      {"Are you currently serving notice?", {}, "No"},
      // Years: ranges, first range in order wins, open ranges.
      {"How many years of experience do you have in React?",
       {"0-2 years", "3-5 years", "5+ years"},
       "3-5 years"},
      {"How many years of experience do you have in Python?",
       {"0-2 years", "3-5 years", "5+ years"},
       "3-5 years"},
      {"How many years of experience do you have in Go?", {"0-2 years", "3-5 years", "5+ years"}, "5+ years"},
      {"How many years of experience in React.js (including hooks)?", {}, "4"},
      {"How many years of experience do you have in Terraform or Kafka?", {}, "3"},
      // 'and': kafka has no years, so the question is for the user.
      {"How many years of experience do you have in Terraform and Kafka?", {}, std::nullopt},
      // A years reading without a fitting option but yes/no options answers yes.
      {"Years of experience in Terraform?", {"Yes", "No"}, "Yes"},
      // Total experience goes to row 9.
      {"Total experience in years?", {}, "6.5"},
      // Relocation and office.
      {"Are you willing to relocate?", {"Yes", "No"}, "Yes"},
      {"Are you ok to work from office 5 days?", {}, "Yes"},
      // Salary: current excludes expected; expected row.
      {"What is your current CTC?", {}, "12.5"},
      {"What is your expected CTC?", {}, "18"},
      {"Current location?", {}, "Gurgaon"},
      {"Highest qualification", {"B.Tech", "M.Tech"}, "B.Tech"},
      {"Email", {}, "anita@example.com"},
      // Former employer: suffixes dropped, whole word in the resume.
      {"Have you previously worked with Acme Technologies Pvt Ltd?", {"Yes", "No"}, "Yes"},
      {"Have you previously been employed by Globex?", {}, "No"},
      // No "employ", "previously" or "formerly": no answer.
      {"Have you worked at Globex?", {}, std::nullopt},
      // Preferred location: Gurgaon is in the Delhi NCR group.
      {"Which location do you prefer?", {"Delhi NCR", "Pune"}, "Delhi NCR"},
      {"Which location do you prefer?", {}, "Gurgaon, Gurgaon"},
      {"What is your current city preference?", {"Delhi NCR"}, std::nullopt},
      // Nothing known.
      {"Describe your biggest project", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r.autoAnswer(normQ(c.question), c.options), c.want) << c.question;
  }
  // " technologies" is tried before " ltd" and " pvt" are dropped, so it stays: a resume that
  // names only "Acme" does not match "acme technologies".
  Rules onlyAcme = Rules::FromProfile(candidate(), "SRE at Acme, 2019-2024");
  EXPECT_EQ(onlyAcme.autoAnswer(normQ("Have you previously worked with Acme Technologies Pvt Ltd?"), {}),
            "No");
  EXPECT_EQ(onlyAcme.autoAnswer(normQ("Are you an ex-employee of Acme Ltd?"), {}), "Yes");
}

TEST_F(AnswersTest, YearsReadings) {
  Rules r = Rules::FromProfile(candidate(), "");
  // A yes/no opening is no years question; an amount word makes it one again.
  EXPECT_FALSE(r.yearsQuestion(normQ("Do you have experience in Kafka?")));
  auto ya = r.yearsQuestion(normQ("Do you have how many years of Kafka?"));
  ASSERT_TRUE(ya);
  EXPECT_EQ(ya->unknown, (Opts{"kafka"}));

  ya = r.yearsQuestion(normQ("How many years of experience do you have in Terraform and Kafka?"));
  ASSERT_TRUE(ya);
  EXPECT_FALSE(ya->orWord);
  EXPECT_EQ(ya->years, 3);
  EXPECT_EQ(ya->unknown, (Opts{"kafka"}));

  // Filler words go; generic words are asked about only when nothing else is named.
  ya = r.yearsQuestion(normQ("Years of hands-on experience in Kafka-based streaming platforms"));
  ASSERT_TRUE(ya);
  EXPECT_EQ(ya->unknown, (Opts{"kafka streaming"}));
  ya = r.yearsQuestion(normQ("How many years of experience in software design?"));
  ASSERT_TRUE(ya);
  EXPECT_EQ(ya->unknown, (Opts{"software design"}));
  ya = r.yearsQuestion(normQ("How many years of experience in AI?"));
  ASSERT_TRUE(ya);
  EXPECT_EQ(ya->unknown, (Opts{"ai"}));

  EXPECT_FALSE(r.yearsQuestion(normQ("Total experience in years?")));
  EXPECT_FALSE(r.yearsQuestion(normQ("Years of experience in the IT industry")));
  // No subject, but a known skill is named.
  ya = r.yearsQuestion(normQ("Python experience (years)?"));
  ASSERT_TRUE(ya);
  EXPECT_EQ(ya->years, 5);
}

TEST(PickOption, RulesInOrder) {
  const Opts ranges = {"0-2 years", "3-5 years", "5+ years"};
  EXPECT_EQ(PickOption(ranges, "4", {}), "3-5 years");
  EXPECT_EQ(PickOption(ranges, "5", {}), "3-5 years");
  EXPECT_EQ(PickOption(ranges, "7", {}), "5+ years");
  EXPECT_TRUE(inRange("Less than 1 year", 0.5));
  EXPECT_FALSE(inRange("Less than 1 year", 1));
  EXPECT_TRUE(inRange("More than 10", 12));
  EXPECT_FALSE(inRange("No number", 1));
  // A number no range holds picks nothing, even when an option's words would match it.
  EXPECT_EQ(PickOption({"3 apples", "10 or more"}, "4", {}), "");
  EXPECT_EQ(PickOption({"40 plus"}, "4", {}), "");
  // Preferences first, then equal text, then a word or a beginning.
  EXPECT_EQ(PickOption({"Immediate", "1 month"}, "20", {"1 month", "30 days"}), "1 month");
  EXPECT_EQ(PickOption({"Yes, I am", "Yes"}, "yes", {}), "Yes");
  EXPECT_EQ(PickOption({"Bachelor of Technology", "B.Tech"}, "B.Tech", {}), "B.Tech");
  EXPECT_EQ(PickOption({"Delhi NCR", "Pune"}, "delhi", {}), "Delhi NCR");
  EXPECT_EQ(PickOption({"Pune"}, "", {}), "");
  EXPECT_TRUE(isYesNo({"No", "YES"}));
  EXPECT_FALSE(isYesNo({"Yes", "No", "Maybe"}));
}

TEST_F(AnswersTest, BuiltinBankFollowsTheFacts) {
  config::Profile p = candidate();
  auto rows = BuiltinBank(p);
  ASSERT_EQ(rows.size(), 13u);  // no last working day row
  EXPECT_EQ(rows[0].answer, "20");
  EXPECT_EQ(rows[0].preferOptions, (Opts{"1 month", "30 days"}));
  EXPECT_EQ(rows[1].answer, "No");
  EXPECT_EQ(rows[1].preferOptions, (Opts{"no"}));

  // Serving notice with a last working day later this month.
  p.user.servingNotice = true;
  p.user.noticePeriodDays = 4;
  p.user.lastWorkingDay = "5-Mar-2026";
  Rules r = Rules::FromProfile(p, "");
  EXPECT_FALSE(Relieved(p));
  EXPECT_EQ(r.autoAnswer(normQ("What is your last working day?"), {}), "05 Mar 2026");
  EXPECT_EQ(r.autoAnswer(normQ("Are you currently serving notice period?"), {}), "Yes");
  EXPECT_EQ(BuiltinBank(p)[0].preferOptions, (Opts{"serving notice", "15 days or less", "immediate"}));

  // Yesterday: relieved, joins at once.
  p.user.lastWorkingDay = "2026-02-28";
  r = Rules::FromProfile(p, "");
  EXPECT_TRUE(Relieved(p));
  EXPECT_EQ(r.autoAnswer(normQ("What is your notice period?"), {}), "Immediate (0 days)");
  EXPECT_EQ(r.autoAnswer(normQ("Are you currently serving notice?"), {}), "No");
  EXPECT_EQ(r.autoAnswer(normQ("Have you resigned?"), {}), "Yes");
  EXPECT_EQ(r.autoAnswer(normQ("Last working day?"), {}),
            "28 Feb 2026 (already relieved - can join immediately)");
  // Today is not relieved.
  p.user.lastWorkingDay = "2026-03-01";
  EXPECT_FALSE(Relieved(p));

  // A current CTC of 0 still answers; an expected CTC of 0 gives no row.
  config::Profile z;
  z.user.currentCTC = 0;
  z.user.expectedCTC = 0;
  Rules rz = Rules::FromProfile(z, "");
  EXPECT_EQ(rz.autoAnswer(normQ("Current CTC?"), {}), "0");
  EXPECT_EQ(rz.autoAnswer(normQ("Expected CTC?"), {}), std::nullopt);
  z.user.willingToRelocate = false;
  EXPECT_EQ(Rules::FromProfile(z, "").autoAnswer(normQ("Open to relocation?"), {"Yes", "No"}), "No");
}

TEST_F(AnswersTest, LongPhraseRowsComeFirstAndIgnoreExclude) {
  config::Profile p = candidate();
  p.answers.custom = {
      {{"years of experience in terraform cloud"}, {"terraform"}, "2", {}},
      {{"visa"}, {"no visa"}, "Not needed", {}},
  };
  Rules r = Rules::FromProfile(p, "");
  EXPECT_EQ(r.autoAnswer(normQ("How many years of experience in Terraform Cloud?"), {}), "2");
  EXPECT_EQ(r.autoAnswer(normQ("Do you need a visa?"), {}), "Not needed");
  EXPECT_EQ(r.autoAnswer(normQ("Do you need no visa?"), {}), std::nullopt);
}

TEST(BankHelpers, NumbersQuestionsAndCities) {
  EXPECT_EQ(normQ("  What\tIS\u00a0your\n notice? "), "what is your notice?");
  EXPECT_TRUE(phraseIn("join immediately", "can you immediately join"));
  EXPECT_FALSE(phraseIn("ctc", "what is your ctcx"));
  EXPECT_FALSE(phraseIn("  ", "anything"));
  EXPECT_EQ(cityKeys(" Bangalore "), (Opts{"bengaluru", "bangalore"}));
  EXPECT_EQ(cityKeys("Goa"), (Opts{"goa"}));
  EXPECT_TRUE(isTotalExperience("total experience", "the it"));
  EXPECT_FALSE(isTotalExperience("experience in java", "java"));
}

}  // namespace
}  // namespace quorvel::engine
