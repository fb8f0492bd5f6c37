// PDFs read as their pages are set: the name by its type size and its column first, columns
// and pages ended by a mark, labels beside their items, wrapped and hyphenated lines whole.
// The files are made by fixtures/ (printed by headless Chromium).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "resume/fixtures/fixtures.h"
#include "resume/resume.h"

namespace quorvel::resume {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;

std::string pdf(const std::string& name) { return quorvel::testing::FixtureFile(QV_RESUME_FIXTURES, name); }

// The text's lines, trimmed of blanks, a mark kept as "\f".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : Split(text, "\n")) {
    if (l == kEndMark) {
      out.emplace_back(kEndMark);
    } else if (std::string t = TrimASCII(l); !t.empty()) {
      out.push_back(t);
    }
  }
  return out;
}

std::vector<std::string> slice(const std::vector<std::string>& ls, const std::string& from, size_t n) {
  auto at = std::find(ls.begin(), ls.end(), from);
  if (at == ls.end() || static_cast<size_t>(ls.end() - at) < n) return {};
  return {at, at + static_cast<long>(n)};
}

TEST(PdfTest, ColumnsReadNameColumnFirstAndEndAtMarks) {
  auto t = ExtractText(pdf("columns.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  const auto ls = lines(*t);
  ASSERT_GE(ls.size(), 2u) << *t;
  EXPECT_EQ(ls[0], "Rohan Kulkarni") << *t;
  EXPECT_EQ(ls[1], "Mobile App Developer") << *t;
  // A word broken after its hyphen, and the wrapped lines of the paragraph, are one line.
  EXPECT_THAT(slice(ls, "PROFILE", 2),
              ElementsAre("PROFILE",
                          "Mobile developer who ships apps for shops and clinics in cross-platform "
                          "teams, and keeps them fast on low-cost phones."))
      << *t;
  // The main column ends at a mark; the sidebar follows, its wrapped item and the word broken at a
  // soft hyphen whole; its list ends at the page's mark, before the next page's job line.
  EXPECT_THAT(slice(ls,
                    "Built the booking app of a chain of eleven clinics and its offline sync; cut its start "
                    "time by half.",
                    3),
              ElementsAre(::testing::_, "\f", "CONTACT ME"))
      << *t;
  EXPECT_THAT(
      slice(ls, "SKILLS", 6),
      ElementsAre("SKILLS", "SQL, Dart, Git, data cleaning techniques, Excel", "Kotlin, Room, PostgreSQL",
                  "REST APIs", "\f", "Software Intern, Brightpath Labs, Pune, Maharashtra (2022)"))
      << *t;
  ParsedResume p = Parse(*t);
  EXPECT_EQ(p.name, "Rohan Kulkarni");
  EXPECT_EQ(p.headline, "Mobile App Developer");
  EXPECT_EQ(p.email, "rohan.k@example.org");
  EXPECT_THAT(p.skills,
              IsSupersetOf({"SQL", "Dart", "Git", "data cleaning techniques", "Excel", "PostgreSQL"}));
  // The list ends at the page's end: the next page's job line gives no skill.
  for (const char* place :
       {"Software Intern", "Brightpath Labs", "Pune", "Maharashtra (2022)", "Maharashtra"})
    EXPECT_THAT(p.skills, Not(Contains(place)));
}

// The bold labels' boxes lie a point below their items' (faces of other metrics): still one row.
TEST(PdfTest, BoldLabelsStandBesideTheirItems) {
  auto t = ExtractText(pdf("labels.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_THAT(slice(lines(*t), "Technical Skills", 5),
              ElementsAre("Technical Skills", "Languages: Python, R, SQL", "Visualisation: Power BI, Tableau",
                          "Databases: MySQL, MongoDB", "Experience"))
      << *t;
  ParsedResume p = Parse(*t);
  EXPECT_EQ(p.name, "Isha Deshpande");
  EXPECT_THAT(p.skills, IsSupersetOf({"Python", "SQL", "Power BI", "Tableau", "MySQL", "MongoDB"}));
}

}  // namespace
}  // namespace quorvel::resume
