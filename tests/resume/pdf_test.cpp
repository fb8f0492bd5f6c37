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

// The file's text, its first two lines the name and the role under it, as Parse reads them too;
// "" when it cannot be read.
std::string nameFirst(const std::string& file, const std::string& name, const std::string& headline) {
  auto t = ExtractText(pdf(file));
  EXPECT_TRUE(t) << file << ": " << (t ? "" : t.error().message());
  if (!t) return "";
  const auto ls = lines(*t);
  EXPECT_THAT(
      std::vector<std::string>(ls.begin(), ls.begin() + static_cast<long>(std::min<size_t>(2, ls.size()))),
      ElementsAre(name, headline))
      << *t;
  ParsedResume p = Parse(*t);
  EXPECT_EQ(p.name, name) << *t;
  EXPECT_EQ(p.headline, headline) << *t;
  return *t;
}

TEST(PdfTest, ColumnsReadNameFirstMainColumnLastAndEndAtMarks) {
  auto t = ExtractText(pdf("columns.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  const auto ls = lines(*t);
  ASSERT_GE(ls.size(), 3u) << *t;
  // The name's block, then the sidebar: the first page's main column comes last.
  EXPECT_THAT(std::vector<std::string>(ls.begin(), ls.begin() + 3),
              ElementsAre("Rohan Kulkarni", "Mobile App Developer", "CONTACT ME"))
      << *t;
  // A word broken after its hyphen, and the wrapped lines of the paragraph, are one line.
  EXPECT_THAT(slice(ls, "PROFILE", 2),
              ElementsAre("PROFILE",
                          "Mobile developer who ships apps for shops and clinics in cross-platform "
                          "teams, and keeps them fast on low-cost phones."))
      << *t;
  // The sidebar's wrapped item and the word broken at a soft hyphen are whole; its list ends at
  // the column's mark.
  EXPECT_THAT(slice(ls, "SKILLS", 6), ElementsAre("SKILLS", "SQL, Dart, Git, data cleaning techniques, Excel",
                                                  "Kotlin, Room, PostgreSQL", "REST APIs", "\f", "PROFILE"))
      << *t;
  // The main column goes on on the next page, past the page's mark.
  EXPECT_THAT(slice(ls,
                    "Built the booking app of a chain of eleven clinics and its offline sync; cut its start "
                    "time by half.",
                    3),
              ElementsAre(::testing::_, "\f", "Software Intern, Brightpath Labs, Pune, Maharashtra (2022)"))
      << *t;
  ParsedResume p = Parse(*t);
  EXPECT_EQ(p.name, "Rohan Kulkarni");
  EXPECT_EQ(p.headline, "Mobile App Developer");
  EXPECT_EQ(p.email, "rohan.k@example.org");
  EXPECT_THAT(p.skills,
              IsSupersetOf({"SQL", "Dart", "Git", "data cleaning techniques", "Excel", "PostgreSQL"}));
  for (const char* other :
       {"PROFILE", "Profile", "Software Intern", "Brightpath Labs", "Pune", "Maharashtra"})
    EXPECT_THAT(p.skills, Not(Contains(other)));
}

// The bold labels' boxes lie a point below their items' (faces of other metrics): still one row. A
// bold label set on without a blank before its items, one word of the library's, is a label.
TEST(PdfTest, BoldLabelsStandBesideTheirItems) {
  auto t = ExtractText(pdf("labels.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_THAT(slice(lines(*t), "Technical Skills", 6),
              ElementsAre("Technical Skills", "Web\u2013\tHTML, CSS", "Languages: Python, R, SQL",
                          "Visualisation: Power BI, Tableau", "Databases: MySQL, MongoDB", "Experience"))
      << *t;
  ParsedResume p = Parse(*t);
  EXPECT_EQ(p.name, "Isha Deshpande");
  EXPECT_THAT(p.skills,
              IsSupersetOf({"Python", "SQL", "Power BI", "Tableau", "MySQL", "MongoDB", "HTML", "CSS"}));
}

// The name is the first page's largest type wherever it is set: below an address line on one
// column, in the column that starts lower than the other's summary, beside a monogram of its
// initials in larger type. Its role line comes with it.
TEST(PdfTest, NameInTheLargestTypeComesFirstWithItsRole) {
  struct Case {
    std::string file, name, headline, email;
  } cases[] = {
      {"address.pdf", "Tarun Bhalerao", "Network Engineer", "tarun.bhalerao@example.com"},
      {"namelower.pdf", "Kavya Menon", "QA Automation Engineer", "kavya.menon@example.net"},
      {"monogram.pdf", "Ritika Deshmukh", "Talent Acquisition Lead", "ritika.deshmukh@example.org"},
  };
  for (const auto& c : cases) {
    const std::string t = nameFirst(c.file, c.name, c.headline);
    EXPECT_EQ(Parse(t).email, c.email) << t;
  }
}

// One column over two pages: no mark at the page break, so the skills list goes on past it; its
// first item wraps at the page's edge before a capital and is one line.
TEST(PdfTest, OneColumnListRunsOnOverThePageAndItsWrappedLine) {
  auto t = ExtractText(pdf("address.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_THAT(*t, Not(::testing::HasSubstr(std::string(kEndMark))));
  EXPECT_THAT(
      slice(lines(*t), "Skills", 6),
      ElementsAre("Skills",
                  "LTE, 5G NR, IP/MPLS, BGP, OSPF, Wireshark, Grafana, Ansible, Python, Bash, Kestrel "
                  "Nimbus Radio Planner",
                  "Cisco IOS XR, Juniper Junos", "Nokia NetAct, Zabbix", "Terraform, GitLab CI",
                  "Experience"))
      << *t;
  ParsedResume p = Parse(*t);
  EXPECT_THAT(p.skills, IsSupersetOf({"Kestrel Nimbus Radio Planner", "Juniper Junos", "Nokia NetAct",
                                      "Zabbix", "Terraform", "GitLab CI"}));
}

// A narrow sidebar: a word broken at its edge is one word again, its other lines stay apart.
TEST(PdfTest, WordBrokenAtANarrowEdgeIsWhole) {
  auto t = ExtractText(pdf("namelower.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_THAT(slice(lines(*t), "SKILLS", 5),
              ElementsAre("SKILLS", "Selenium", "Postman", "Elasticsearch", "Jira"))
      << *t;
}

// "it", "if", "is", "I" and "l" in a condensed sans face: boxes taller than twice their width, set
// upright, so they stay in their sentences.
TEST(PdfTest, ShortWordsOfACondensedFaceStayOnTheirLine) {
  auto t = ExtractText(pdf("sans.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_THAT(
      slice(lines(*t), "Experience", 3),
      ElementsAre("Experience",
                  "I run the nightly checks of the billing jobs and look at each report: if a step fails, "
                  "it is logged, I fix it and check if it is done.",
                  "Tuned the pumps of the plant to move 40 l of water a minute, and if it is late I call "
                  "it in."))
      << *t;
}

// Two equal columns of a heading and four lines each, on one grid: sections side by side.
TEST(PdfTest, EqualColumnsAreNoTable) {
  auto t = ExtractText(pdf("equal.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_THAT(*t, Not(::testing::HasSubstr("\t"))) << *t;
  EXPECT_THAT(slice(lines(*t), "SKILLS", 7),
              ElementsAre("SKILLS", "Go", "Python", "Kafka", "Docker", "\f", "EXPERIENCE"))
      << *t;
  EXPECT_THAT(Parse(*t).skills, ElementsAre("Go", "Python", "Kafka", "Docker"));
}

// A letter-spaced name and headings, which the PDF library cuts into pieces, read as their words;
// the lines set without tracking stay as they are.
TEST(PdfTest, LetterSpacedWordsAreWhole) {
  auto t = ExtractText(pdf("tracked.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  const auto ls = lines(*t);
  ASSERT_GE(ls.size(), 2u) << *t;
  EXPECT_THAT(std::vector<std::string>(ls.begin(), ls.begin() + 2),
              ElementsAre("MEERA PATWARDHAN", "Site Reliability Engineer"))
      << *t;
  EXPECT_THAT(slice(ls, "PROFESSIONAL SUMMARY", 6),
              ElementsAre("PROFESSIONAL SUMMARY",
                          "Reliability engineer who runs the build farms and clusters of a payments company "
                          "and keeps its releases dull.",
                          "TECHNICAL SKILLS", "Kubernetes, Terraform, Prometheus, Grafana, Python",
                          "WORK EXPERIENCE", "Senior SRE, Corvid Payments, Nagpur (2020 \u2013 Present)"))
      << *t;
  ParsedResume p = Parse(*t);
  EXPECT_EQ(p.name, "MEERA PATWARDHAN");
  EXPECT_EQ(p.email, "meera.patwardhan@example.org");
  EXPECT_THAT(p.skills, ElementsAre("Kubernetes", "Terraform", "Prometheus", "Grafana", "Python"));
}

// Blanks the page shows stay blanks: between words of letter-spaced small capitals (smaller
// capitals beside larger ones, each glyph a piece), and where a blank is a gap with no space glyph
// or narrowed below a fifth of the type size; in large type and small.
TEST(PdfTest, BlanksThePageShowsStay) {
  struct Case {
    std::string file, name, headline;
    std::vector<std::string> from;  // lines from a heading on
    std::vector<std::string> skills;
  } cases[] = {
      {"smallcaps.pdf",
       "Tarun Varghese",
       "DevOps Engineer \u00b7 Cloud Architect",
       {"Professional Summary",
        "Platform engineer who runs the clusters and release pipelines of a logistics company.",
        "Technical Skills", "Kubernetes, Terraform, Ansible, Jenkins, Go", "Work Experience",
        "Platform Engineer, Heron Freight, Nashik (2020 \u2013 Present)"},
       {"Kubernetes", "Terraform", "Ansible", "Jenkins", "Go"}},
      {"gaps.pdf",
       "Anaya Kulkarni",
       "Site Reliability Engineer \u00b7 Cloud Architect",
       {"Work Experience",
        "Ran the infrastructure operations and security engineering of the payments cluster for four years.",
        "Skills", "Kubernetes, Terraform, Prometheus, Grafana"},
       {"Kubernetes", "Terraform", "Prometheus", "Grafana"}},
  };
  for (const auto& c : cases) {
    const std::string t = nameFirst(c.file, c.name, c.headline);
    EXPECT_EQ(slice(lines(t), c.from.front(), c.from.size()), c.from) << t;
    EXPECT_EQ(Parse(t).skills, c.skills) << t;
  }
}

// A contact block at the top right cuts the short body lines off as a column; two lines of one
// paragraph set apart by a line break, the first near the body's widest line, stay apart: the
// next line's first word fits after it on the page.
TEST(PdfTest, LinesBrokenByHandStayApartBelowACutColumn) {
  auto t = ExtractText(pdf("breaks.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_THAT(slice(lines(*t), "EXPERIENCE", 4),
              ElementsAre("EXPERIENCE", "Lead Data Scientist, Heron Analytics (2020 \u2013 Present)",
                          "Data Scientist, Kite Retail (2017 \u2013 2020)", "EDUCATION"))
      << *t;
}

}  // namespace
}  // namespace quorvel::resume
