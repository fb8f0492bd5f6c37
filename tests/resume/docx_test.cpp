// Word files read in the reader's child: the page's signals kept for the rules (a tab, a bold
// label, a text box's end), and bodies past the bounds refused in the user's words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "resume/fixtures/fixtures.h"
#include "resume/resume.h"
#include "support/temp_folder.h"

namespace quorvel::resume {
namespace {

using quorvel::testing::Para;
using quorvel::testing::WriteDocx;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Not;

class DocxTest : public ::testing::Test {
 protected:
  Result<std::string> read(const std::string& body) {
    const std::string path = dir_.sub("cv.docx");
    if (Error e = WriteDocx(path, body)) return fail(e);
    return ExtractText(path);
  }
  quorvel::testing::TempFolder dir_{"qv-docx"};
};

std::string bold(const std::string& text, const std::string& b = "<w:b/>") {
  return "<w:r><w:rPr>" + b + R"(</w:rPr><w:t xml:space="preserve">)" + text + "</w:t></w:r>";
}
std::string plain(const std::string& text) {
  return R"(<w:r><w:t xml:space="preserve">)" + text + "</w:t></w:r>";
}
std::string p(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

TEST_F(DocxTest, ShortBoldStartIsALabel) {
  struct Case {
    std::string what, body, text;
  } cases[] = {
      {"bold then plain", p(bold("Programming") + plain(" Python, Dart")), "Programming\tPython, Dart\n"},
      {"a label of several runs, its blanks in either",
       p(bold("Version ") + bold("control") + plain(" Git, SVN")), "Version control\tGit, SVN\n"},
      {"bold then a tab stays one tab",
       p(bold("Programming") + "<w:r><w:tab/></w:r>" + plain("Python, Dart")), "Programming\tPython, Dart\n"},
      {"a colon already sets it apart", p(bold("Databases:") + plain(" MySQL, SQLite")),
       "Databases: MySQL, SQLite\n"},
      {"so does a colon after it", p(bold("Databases") + plain(": MySQL")), "Databases: MySQL\n"},
      {"and a dash", p(bold("Cloud") + plain(" \u2013 AWS, Azure")), "Cloud \u2013 AWS, Azure\n"},
      {"bold turned off is plain", p(bold("Tools", R"(<w:b w:val="0"/>)") + plain(" Git, Jira")),
       "Tools Git, Jira\n"},
      {"so is w:val false", p(bold("Tools", R"(<w:b w:val="false"/>)") + plain(" Git")), "Tools Git\n"},
      {"more than a few words is a sentence", p(bold("Led the team of five") + plain(" through the launch")),
       "Led the team of five through the launch\n"},
      {"bold alone is a heading", p(bold("EXPERIENCE")), "EXPERIENCE\n"},
      {"bold after plain text is no label", p(plain("Built ") + bold("Kafka") + plain(" pipelines")),
       "Built Kafka pipelines\n"},
      {"a line break ends the label's chance", p(bold("Skills") + "<w:r><w:br/></w:r>" + plain("Go, Rust")),
       "Skills\nGo, Rust\n"},
      {"the label of a one-line cell",
       "<w:tbl><w:tr><w:tc>" + p(bold("Languages") + plain(" Go, C")) + "</w:tc></w:tr></w:tbl>",
       "Languages\tGo, C\n"},
  };
  for (const auto& c : cases) {
    auto t = read(c.body);
    ASSERT_TRUE(t) << c.what << ": " << t.error().message();
    EXPECT_EQ(*t, c.text) << c.what;
  }
}

// labels.docx: labels by tab stop and by blank, a bold label column as a table, and a sidebar
// in a text box whose list ends at the box's end, before the job line that follows it.
TEST_F(DocxTest, LabelsAndSidebarBoxReachTheRules) {
  auto t = read(quorvel::testing::LabelsDocxBody());
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(
      *t,
      "Ritika Sabharwal\nFlutter Developer\nritika.sabharwal@example.com | +91 90000 67890\n"
      "SKILLS\nFlutter\nFirebase\nFigma\n\f\n"
      "Flutter Intern, Larkspur Apps, Ambergaon, Maharashtra\nBuilt a delivery tracking app for riders.\n"
      "TECHNICAL SKILLS\nProgramming\tPython, Dart\nFrameworks\tFlutter, Django\n"
      "Databases\tMySQL, SQLite\nVersion control\tGit, GitHub\n"
      "EDUCATION\nB.E. Computer Engineering, Ambergaon College, 2024\n");
  ParsedResume r = Parse(*t);
  EXPECT_EQ(r.name, "Ritika Sabharwal");
  EXPECT_EQ(r.headline, "Flutter Developer");
  EXPECT_EQ(r.email, "ritika.sabharwal@example.com");
  // Each label is dropped and its items are skills, none joined to the label.
  for (const char* skill :
       {"Flutter", "Firebase", "Figma", "Python", "Dart", "Django", "MySQL", "SQLite", "Git", "GitHub"})
    EXPECT_THAT(r.skills, Contains(skill));
  for (const char* label :
       {"Programming", "Frameworks", "Databases", "Version control", "Programming Python"})
    EXPECT_THAT(r.skills, Not(Contains(label)));
  // The sidebar's list ends with its text box: the job line after it gives no skill.
  for (const char* place : {"Flutter Intern", "Larkspur Apps", "Ambergaon", "Maharashtra"})
    EXPECT_THAT(r.skills, Not(Contains(place)));
}

std::string nestedTables(int depth, const std::string& inner) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<w:tbl><w:tr><w:tc>";
    close = "</w:tc></w:tr></w:tbl>" + close;
  }
  return open + inner + close;
}

TEST_F(DocxTest, NestingCountsTheRealDepth) {
  // Tables in cells, text boxes in those: every level counts, whichever reads it.
  auto ok = read(nestedTables(40, Para("Go")));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, "Go\n");
  const std::string box =
      "<w:p><w:r><w:txbxContent>" + nestedTables(60, Para("Go")) + "</w:txbxContent></w:r></w:p>";
  for (const std::string& body : {nestedTables(100, Para("Go")), nestedTables(30, box)}) {
    auto deep = read(body);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(), "not a valid .docx (its word/document.xml is nested too deeply)");
  }
}

TEST_F(DocxTest, BodiesPastTheBoundsAreRefused) {
  // Empty paragraphs pack small: past 50 MB unpacked is refused while inflating; just under it,
  // the child reads it and finds no text, or runs out of its time.
  std::string paras;
  for (size_t i = 0; i < (51u << 20) / 6; ++i) paras += "<w:p/>";
  auto big = read(paras);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "not a valid .docx (word/document.xml unpacks to more than 50 MB)");
  paras.resize((49u << 20) / 6 * 6);
  auto bomb = read(paras);
  ASSERT_FALSE(bomb);
  EXPECT_THAT(bomb.error().message(),
              AnyOf("no text in this resume (a scanned image?)",
                    "not a valid .docx (reading it took too long; the file may be damaged)"));
}

}  // namespace
}  // namespace quorvel::resume
