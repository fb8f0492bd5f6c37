/*
 * Checks how raw Naukri profile data becomes typed values, without a browser. ParseNotice turns
 * one notice text into days and two flags. ParseImport takes a list of captured JSON documents and
 * the page's visible text, and the text fills in what the documents lack. The cases fix the units
 * (lakhs, days, half years) and which source wins.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "naukri/imported.h"

namespace quorvel::naukri {
namespace {

using ::testing::ElementsAre;

// `days` means something only when `ok` is true: "Immediately available" and "Not disclosed" both
// give 0. A month counts as 30 days, and "More than 3 Months" gives 120, one month above the plain
// 90.
TEST(ParseNotice, TheRulesInOrder) {
  struct Case {
    const char* text;
    int days;
    bool serving, ok;
  } cases[] = {
      {"Serving notice period", 0, true, false},
      {"15 Days or less", 15, false, true},
      {"3 Months", 90, false, true},
      {"More than 3 Months", 120, false, true},
      {"Immediately available", 0, false, true},
      {"Not disclosed", 0, false, false},
  };
  for (const auto& c : cases) {
    Notice n = ParseNotice(c.text);
    EXPECT_EQ(n.days, c.days) << c.text;
    EXPECT_EQ(n.serving, c.serving) << c.text;
    EXPECT_EQ(n.ok, c.ok) << c.text;
  }
}

// One captured document holding a salary value under the member name "ctc".
std::optional<double> salary(const std::string& value) {
  // The value is pasted in as raw JSON, so a string must bring its own quotes. The page text is
  // empty and cannot supply a salary instead.
  return ParseImport({R"({"ctc":)" + value + "}"}, "").currentCTC;
}

// Results are in lakhs (100,000 rupees). 12 lacs and 50 thousand make 12.5, and 1850000 / 100000
// is 18.5. A small number such as 12 is taken as lakhs already, while 750 fits neither reading and
// gives no value. 1,234,567 is 12.34567 and is rounded to 12.3.
TEST(ParseImport, SalaryForms) {
  EXPECT_EQ(salary(R"({"lacs":12,"thousands":50})"), 12.5);
  EXPECT_EQ(salary("1850000"), 18.5);
  EXPECT_EQ(salary(R"("7.5 Lacs")"), 7.5);
  EXPECT_EQ(salary("750"), std::nullopt);
  EXPECT_EQ(salary("12"), 12);
  EXPECT_EQ(salary(R"({"value":"1,234,567"})"), 12.3);
}

// Months are rounded to the nearest half year: 5 years 8 months is 5.67, so 5.5, and 5 years 10
// months is 5.83, so 6. Skill names become lower case and a skill with an empty label is dropped.
// The plain "experience" member counts only when no total is found.
TEST(ParseImport, ExperienceAndSkillYears) {
  auto in = ParseImport({R"({"profile":{"totalExperience":{"year":5,"month":8}},
      "itSkills":[{"skill":"Go","experience":{"years":"3","months":"6"}},{"name":"SQL","exp":4},
                  {"label":"","yearsOfExperience":2}]})",
                         R"({"experience":{"years":9}})"},
                        "");
  EXPECT_EQ(in.experienceYears, 5.5);
  EXPECT_EQ(in.skillYears, (std::map<std::string, double>{{"go", 3.5}, {"sql", 4}}));
  EXPECT_EQ(ParseImport({R"({"totalExperience":{"year":5,"month":10}})"}, "").experienceYears, 6);
  EXPECT_EQ(ParseImport({R"({"experience":{"year":3}})"}, "").experienceYears, 3);  // the fallback
}

// The ten-character id is passed over for the longer one in the third document, and the unreadable
// second document does not stop the search. Lists are not merged: "Go" is left out because skills
// were already found.
TEST(ParseImport, FirstValueFoundWinsAndShortIdsAreIgnored) {
  auto in = ParseImport(
      {R"({"profileId":"0123456789","resumeHeadline":"Data Engineer","keySkills":"Spark, ,SQL,Airflow",
                             "noticePeriod":{"label":"15 Days or less"},"currentLocation":{"city":"Pune","id":7},
                             "lwd":1767139200000})",
       "not json", R"({"headline":"Other","profileId":"abcdef0123456789","keySkills":[{"label":"Go"}]})"},
      "");
  EXPECT_EQ(in.headline, "Data Engineer");
  EXPECT_EQ(in.profileID, "abcdef0123456789");
  EXPECT_THAT(in.keySkills, ElementsAre("Spark", "SQL", "Airflow"));
  EXPECT_EQ(in.noticeDays, 15);
  EXPECT_EQ(in.city, "Pune");
  EXPECT_EQ(in.lastWorkingDay.size(), 10u);
  // The timestamp is midnight UTC on 31 December 2025, which is still the 30th in zones west of
  // it, so only the month is checked.
  EXPECT_EQ(in.lastWorkingDay.substr(0, 7), "2025-12");
}

// "12,50,000" uses Indian digit grouping and is 12.5 lakhs. 4 years 3 months is 4.25, which rounds
// up to 4.5, but a text with 0 years stays at 0 even with 11 months. Someone serving notice gets
// the flag and no number of days.
TEST(ParseImport, PageTextFallbacks) {
  auto in = ParseImport(
      {}, "Asha\nNotice Period: 2 Months\nCurrent salary ₹ 12,50,000\nTotal Experience 4 Years 3 Months\n");
  EXPECT_EQ(in.noticeDays, 60);
  EXPECT_EQ(in.currentCTC, 12.5);
  EXPECT_EQ(in.experienceYears, 4.5);
  EXPECT_EQ(ParseImport({}, "0 Years 11 Months").experienceYears, 0);
  auto serving = ParseImport({R"({"servingNotice":true,"noticePeriod":"Serving notice period"})"}, "");
  EXPECT_TRUE(serving.serving);
  EXPECT_FALSE(serving.noticeDays);
}

// 100,000 nested arrays would exhaust the stack of a parser that recurses without a limit.
// ParseImport has to return normally, with no headline.
TEST(ParseImport, DeepOrHostileDocumentsAreSafe) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  auto in = ParseImport(
      {deep, R"({"a":)" + std::string(500, '{') + R"("headline":"x")" + std::string(501, '}')}, "");
  EXPECT_EQ(in.headline, "");
}

}  // namespace
}  // namespace quorvel::naukri
