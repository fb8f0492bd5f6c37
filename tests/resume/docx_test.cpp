// Word files read in the reader's child: the page's signals kept for the rules (a tab, a bold
// label, a text box's end), the page's header and footer, text boxes in their places on the
// page, the name's larger type, and bodies past the bounds refused in the user's words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "resume/fixtures/fixtures.h"
#include "resume/resume.h"
#include "support/temp_folder.h"
#include "support/time_bound.h"

namespace quorvel::resume {
namespace {

using quorvel::testing::AnchoredTextBox;
using quorvel::testing::DocxParts;
using quorvel::testing::PagePartXml;
using quorvel::testing::PageRel;
using quorvel::testing::Para;
using quorvel::testing::WriteDocx;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Not;

class DocxTest : public ::testing::Test {
 protected:
  Result<std::string> read(const std::string& body, const DocxParts& more = {}) {
    const std::string path = dir_.sub("cv.docx");
    if (Error e = WriteDocx(path, body, more)) return fail(e);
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

// The parse of a text, its name, headline and e-mail checked.
ParsedResume parsedAs(const std::string& text, const std::string& name, const std::string& headline,
                      const std::string& email) {
  ParsedResume r = Parse(text);
  EXPECT_EQ(r.name, name);
  EXPECT_EQ(r.headline, headline);
  EXPECT_EQ(r.email, email);
  return r;
}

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
      {"a label of five words", p(bold("Cloud Platforms and DevOps Tools") + plain(" Jenkins, Docker")),
       "Cloud Platforms and DevOps Tools\tJenkins, Docker\n"},
      {"more than six words is a sentence",
       p(bold("Led a team of five engineers through") + plain(" the launch")),
       "Led a team of five engineers through the launch\n"},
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
  ParsedResume r = parsedAs(*t, "Ritika Sabharwal", "Flutter Developer", "ritika.sabharwal@example.com");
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

// A bulleted list under its heading, its first item in capitals: Word shows the bullets of the
// list's paragraphs (w:numPr), the text has none, and the first item is the list's all the same.
TEST_F(DocxTest, BulletedListUnderItsHeadingReachesTheRules) {
  auto item = [](const std::string& text) {
    return R"(<w:p><w:pPr><w:pStyle w:val="ListParagraph"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/>)"
           R"(</w:numPr></w:pPr>)" +
           plain(text) + "</w:p>";
  };
  DocxParts more;
  more.rels = PageRel("rId30", "numbering", "numbering.xml");
  more.parts["word/numbering.xml"] = PagePartXml(
      "w:numbering",
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val="&#8226;"/>)"
      R"(</w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)");
  auto t = read(p(plain("Asha Rao")) + p(plain("Web Developer")) +
                    R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr>)" +
                    plain("Programming Languages (Intermediate level)") + "</w:p>" + item("HTML &amp; CSS") +
                    item("JavaScript (Frameworks: React, Express)") + item("PHP") + p(plain("EDUCATION")) +
                    p(plain("B.E. Computer Engineering, 2024")),
                more);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(*t,
            "Asha Rao\nWeb Developer\nProgramming Languages (Intermediate level)\nHTML & CSS\n"
            "JavaScript (Frameworks: React, Express)\nPHP\nEDUCATION\nB.E. Computer Engineering, 2024\n");
  EXPECT_EQ(parsedAs(*t, "Asha Rao", "Web Developer", "").skills,
            (std::vector<std::string>{"HTML & CSS", "JavaScript", "React", "Express", "PHP"}));
}

std::string cellOf(const std::string& paragraphs, long twips) {
  return R"(<w:tc><w:tcPr><w:tcW w:w=")" + std::to_string(twips) + R"(" w:type="dxa"/></w:tcPr>)" +
         paragraphs + "</w:tc>";
}
std::string rowOf(const std::string& cells) { return "<w:tr>" + cells + "</w:tr>"; }

// A row whose first cell is one short line beside cells of several lines is a label row: its
// lines are one list with the table's other rows, and the table's end ends it. A first cell of
// several lines, or one wider than the lines beside it, is a column of the page.
TEST_F(DocxTest, LabelRowsOfATableAreOneList) {
  const std::string skills =
      Para("SKILLS") + "<w:tbl>" +
      rowOf(cellOf(Para("Languages"), 2000) + cellOf(Para("Python") + Para("SQL"), 6000)) +
      rowOf(cellOf(Para("Databases"), 2000) + cellOf(Para("MySQL, SQLite"), 6000)) + "</w:tbl>" +
      Para("Functional Skills") + Para("Domain: Insurance");
  auto t = read(skills);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(*t,
            "SKILLS\nLanguages\nPython\nSQL\nDatabases\tMySQL, SQLite\n\f\nFunctional Skills\n"
            "Domain: Insurance\n");
  EXPECT_EQ(Parse(*t).skills, (std::vector<std::string>{"Python", "SQL", "MySQL", "SQLite"}));
  struct Case {
    std::string what, body, text;
  } cases[] = {
      {"a sidebar of several lines",
       "<w:tbl>" +
           rowOf(cellOf(Para("Asha Rao") + Para("Pune"), 2000) +
                 cellOf(Para("EXPERIENCE") + Para("Acme"), 6000)) +
           "</w:tbl>",
       "Asha Rao\nPune\n\f\nEXPERIENCE\nAcme\n\f\n"},
      {"a line wider than the lines beside it",
       "<w:tbl>" + rowOf(cellOf(Para("Asha Rao"), 6000) + cellOf(Para("Pune") + Para("Acme"), 2000)) +
           "</w:tbl>",
       "Asha Rao\n\f\nPune\nAcme\n\f\n"},
      {"a line of more than six words",
       "<w:tbl>" +
           rowOf(cellOf(Para("Built the billing system of a bank"), 2000) +
                 cellOf(Para("Go") + Para("Kafka"), 6000)) +
           "</w:tbl>",
       "Built the billing system of a bank\n\f\nGo\nKafka\n\f\n"},
  };
  for (const auto& c : cases) {
    auto text = read(c.body);
    ASSERT_TRUE(text) << c.what << ": " << text.error().message();
    EXPECT_EQ(*text, c.text) << c.what;
  }
}

// Tables nested depth deep, inner in the innermost cell; each cell inside `controls` content
// controls of its row.
std::string nestedTables(int depth, const std::string& inner, int controls = 0) {
  std::string open, close, control, controlEnd;
  for (int i = 0; i < controls; ++i) {
    control += "<w:sdt><w:sdtContent>";
    controlEnd += "</w:sdtContent></w:sdt>";
  }
  for (int i = 0; i < depth; ++i) {
    open += "<w:tbl><w:tr>" + control + "<w:tc>";
    close = "</w:tc>" + controlEnd + "</w:tr></w:tbl>" + close;
  }
  return open + inner + close;
}

TEST_F(DocxTest, NestingCountsTheRealDepth) {
  // Tables in cells, text boxes in those, cells in content controls: every level counts,
  // whichever reads it.
  auto ok = read(nestedTables(40, Para("Go")));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, "Go\n");
  const std::string box =
      "<w:p><w:r><w:txbxContent>" + nestedTables(60, Para("Go")) + "</w:txbxContent></w:r></w:p>";
  for (const std::string& body :
       {nestedTables(100, Para("Go")), nestedTables(30, box), nestedTables(30, Para("Go"), 3)}) {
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

// header.docx and firstheader.docx: the name, role and e-mail in the page header (the first
// page's where w:titlePg is set, not the later pages'), read before the body; the footer after.
TEST_F(DocxTest, PageHeaderBeforeTheBodyFooterAfter) {
  const std::string text =
      "Devika Raghunathan\nData Engineer\ndevika.raghunathan@example.com | +91 90000 24680\n\f\n"
      "PROFILE\nData engineer with 5 years of building batch and streaming pipelines.\nSKILLS\n"
      "Python, Spark, Airflow\nEXPERIENCE\nData Engineer, Tidewater Analytics, 2020 \u2013 Present\n\f\n"
      "Kochi, Kerala\n";
  for (bool firstPage : {false, true}) {
    const std::string path = dir_.sub(firstPage ? "first.docx" : "header.docx");
    ASSERT_FALSE(quorvel::testing::WriteHeaderDocx(path, firstPage));
    auto t = ExtractText(path);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(*t, text) << "first-page header: " << firstPage;
    parsedAs(*t, "Devika Raghunathan", "Data Engineer", "devika.raghunathan@example.com");
  }
}

// A header is a part of the archive named from word/; one named outside it, or absolutely, or
// kept outside the file, is not read.
TEST_F(DocxTest, HeaderTargetsStayInTheArchive) {
  struct Case {
    std::string what, rel, sectPrEnd;
    bool read;
  } cases[] = {
      {"beside the body", PageRel("rId20", "header", "header1.xml"), "", true},
      {"by a path that stays in word/", PageRel("rId20", "header", "./parts/../header1.xml"), "", true},
      {"the default where titlePg has no first-page header", PageRel("rId20", "header", "header1.xml"),
       "<w:titlePg/>", true},
      {"an absolute name", PageRel("rId20", "header", "/word/header1.xml"), "", false},
      {"a path that leaves the archive", PageRel("rId20", "header", "../../word/header1.xml"), "", false},
      {"an external target",
       R"(<Relationship Id="rId20" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" )"
       R"(Target="header1.xml" TargetMode="External"/>)",
       "", false},
      {"a relationship of another kind", PageRel("rId20", "image", "header1.xml"), "", false},
  };
  for (const auto& c : cases) {
    DocxParts more;
    more.sectPr = R"(<w:headerReference w:type="default" r:id="rId20"/>)";
    more.sectPrEnd = c.sectPrEnd;
    more.rels = c.rel;
    more.parts["word/header1.xml"] = PagePartXml("w:hdr", Para("Asha Rao"));
    auto t = read(Para("Backend Engineer"), more);
    ASSERT_TRUE(t) << c.what << ": " << t.error().message();
    EXPECT_EQ(*t, c.read ? "Asha Rao\n\f\nBackend Engineer\n" : "Backend Engineer\n") << c.what;
  }
}

// The header, the footer and the styles are held to the body's bounds, and refused in words.
TEST_F(DocxTest, OtherPartsKeepTheBodysBounds) {
  std::string deep = Para("Go");
  for (int i = 0; i < 100; ++i) deep = "<w:tbl><w:tr><w:tc>" + deep + "</w:tc></w:tr></w:tbl>";
  struct Case {
    std::string what, part, xml, message;
  } cases[] = {
      {"a damaged header", "word/header1.xml", "<w:hdr><w:p>",
       "not a valid .docx (its page header is damaged)"},
      {"a damaged footer", "word/footer1.xml", "<w:ftr><w:p>",
       "not a valid .docx (its page footer is damaged)"},
      {"a header nested past any document", "word/header1.xml", PagePartXml("w:hdr", deep),
       "not a valid .docx (its page header is nested too deeply)"},
      {"a header past 50 MB", "word/header1.xml", std::string(51u << 20, ' '),
       "not a valid .docx (its page header unpacks to more than 50 MB)"},
      {"damaged styles", "word/styles.xml", "<w:styles><w:style>",
       "not a valid .docx (its word/styles.xml is damaged)"},
  };
  for (const auto& c : cases) {
    DocxParts more;
    more.sectPr = R"(<w:headerReference w:type="default" r:id="rId20"/><w:footerReference r:id="rId21"/>)";
    more.rels = PageRel("rId20", "header", "header1.xml") + PageRel("rId21", "footer", "footer1.xml");
    more.parts["word/header1.xml"] = PagePartXml("w:hdr", Para("Asha Rao"));
    more.parts["word/footer1.xml"] = PagePartXml("w:ftr", Para("Pune"));
    more.parts[c.part] = c.xml;
    auto t = read(Para("Backend Engineer"), more);
    ASSERT_FALSE(t) << c.what;
    EXPECT_EQ(t.error().message(), c.message) << c.what;
  }
}

// placed.docx: a designer's page of text boxes stored out of page order reads top to bottom,
// then left to right, so the name box stored last comes first.
TEST_F(DocxTest, PlacedBoxesReadInPageOrder) {
  auto t = read(quorvel::testing::PlacedDocxBody());
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(*t,
            "Kavya Iyer\nUX Designer\n\f\nkavya.iyer@example.com\n+91 90000 13579\n\f\n\n"
            "SKILLS\nFigma\nUser research\nPrototyping\n\f\nPROFILE\nProduct designer for mobile apps.\n\f\n"
            "EXPERIENCE\nUX Designer, Corvid Studio, 2021 \u2013 Present\nDesigned the booking flow of a "
            "travel app.\n"
            "\f\nLANGUAGES\nEnglish, Tamil\n\f\n");
  ParsedResume r = parsedAs(*t, "Kavya Iyer", "UX Designer", "kavya.iyer@example.com");
  EXPECT_THAT(r.skills, Contains("Figma"));
  EXPECT_THAT(r.skills, Not(Contains("English")));
}

std::string drawing(const std::string& position, const std::string& shape) {
  return "<w:r><w:drawing><wp:anchor>" + position + "<a:graphic><a:graphicData>" + shape +
         "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}
std::string against(const std::string& from, long x, long y) {
  return R"(<wp:positionH relativeFrom=")" + from + R"("><wp:posOffset>)" + std::to_string(x) +
         R"(</wp:posOffset></wp:positionH><wp:positionV relativeFrom=")" + from + R"("><wp:posOffset>)" +
         std::to_string(y) + "</wp:posOffset></wp:positionV>";
}
std::string textShape(const std::string& text, const std::string& xfrm = "") {
  return "<wps:wsp>" + (xfrm.empty() ? "" : "<wps:spPr><a:xfrm>" + xfrm + "</a:xfrm></wps:spPr>") +
         "<wps:txbx><w:txbxContent>" + Para(text) + "</w:txbxContent></wps:txbx></wps:wsp>";
}

TEST_F(DocxTest, ShapesReadWhereTheyLie) {
  const std::string group =
      R"(<wpg:wgp><wpg:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="2000000" cy="2000000"/>)"
      R"(<a:chOff x="0" y="0"/><a:chExt cx="1000" cy="1000"/></a:xfrm></wpg:grpSpPr>)" +
      textShape("Below", R"(<a:off x="0" y="600"/><a:ext cx="1000" cy="100"/>)") +
      textShape("Above", R"(<a:off x="500" y="100"/><a:ext cx="500" cy="100"/>)") + "</wpg:wgp>";
  // Groups in groups, each scaling its children by 2^40: the offsets pass any integer.
  std::string huge = textShape("Far", R"(<a:off x="7" y="7"/><a:ext cx="1" cy="1"/>)");
  for (int i = 0; i < 3; ++i)
    huge =
        R"(<wpg:wgp><wpg:grpSpPr><a:xfrm><a:off x="9" y="9"/><a:ext cx="1099511627776" cy="1099511627776"/>)"
        R"(<a:chOff x="0" y="0"/><a:chExt cx="1" cy="1"/></a:xfrm></wpg:grpSpPr>)" +
        huge + "</wpg:wgp>";
  struct Case {
    std::string what, body, text;
  } cases[] = {
      {"boxes at one height, the left one first",
       "<w:p>" + drawing(against("page", 4000000, 500000), textShape("Right")) +
           drawing(against("page", 500000, 500000), textShape("Left")) + "</w:p>",
       "Left\n\f\nRight\n\f\n\n"},
      {"a drawing group's shapes by the group's own coordinates",
       "<w:p>" + drawing(against("page", 0, 0), group) + "</w:p>", "Above\n\f\n\nBelow\n\f\n"},
      {"a box against the margin goes among the body's lines where it lies",
       "<w:p>" + drawing(against("margin", 0, 200000), textShape("Box")) + "<w:r><w:t>One</w:t></w:r></w:p>" +
           Para("Two") + Para("Three"),
       "One\nTwo\nBox\n\f\nThree\n"},
      {"a box on the second page after the first page's text",
       Para("Page one") + "<w:p><w:r><w:lastRenderedPageBreak/><w:t>Page two</w:t></w:r>" +
           drawing(against("page", 0, 0), textShape("Box")) + "</w:p>",
       "Page one\nBox\n\f\nPage two\n"},
      {"a VML shape set absolute, by its style",
       "<w:p>" + drawing(against("page", 0, 900000), textShape("Drawn")) +
           R"(<w:r><w:pict><v:shape style="position:absolute;top:20pt;left:10pt;mso-position-vertical-relative:page">)"
           R"(<v:textbox><w:txbxContent>)" +
           Para("Shape") + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>",
       "Shape\n\f\nDrawn\n\f\n\n"},
      {"an inline drawing stays after its paragraph",
       Para("Asha") + "<w:p><w:r><w:t>Pune</w:t></w:r><w:r><w:drawing><wp:inline><a:graphic><a:graphicData>" +
           textShape("Inline") + "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>" +
           Para("Next"),
       "Asha\nPune\nInline\n\f\nNext\n"},
      {"a box anchored in a table's cell stays in its cell",
       "<w:tbl><w:tr><w:tc><w:p>" + drawing(against("page", 0, 0), textShape("Cell box")) +
           "<w:r><w:t>Cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>" + Para("After"),
       "Cell\nCell box\n\f\n\f\nAfter\n"},
      {"a group's scales past any integer are held to the page's far edge",
       Para("Near") + "<w:p>" + drawing(against("page", 0, 0), huge) + "</w:p>", "Near\n\nFar\n\f\n"},
      {"a positioned tab is a tab", "<w:p><w:r><w:t>Asha</w:t><w:ptab/><w:t>Pune</w:t></w:r></w:p>",
       "Asha\tPune\n"},
  };
  for (const auto& c : cases) {
    auto t = read(c.body);
    ASSERT_TRUE(t) << c.what << ": " << t.error().message();
    EXPECT_EQ(*t, c.text) << c.what;
  }
}

// A paragraph holding a chart drawn inline, by its relationship's id.
std::string chartPara(const std::string& id) {
  return "<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData>"
         R"(<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id=")" +
         id + "\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}
// A bar chart's part: a named series, its categories as cat gives them, its values.
std::string chartXml(const std::string& cat) {
  return R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart>)"
         "<c:plotArea><c:layout/><c:barChart><c:ser><c:idx val=\"0\"/><c:tx><c:strRef><c:strCache>"
         "<c:pt idx=\"0\"><c:v>Series 1</c:v></c:pt></c:strCache></c:strRef></c:tx><c:cat>" +
         cat +
         "</c:cat><c:val><c:numRef><c:numCache><c:pt idx=\"0\"><c:v>0.9</c:v></c:pt></c:numCache>"
         "</c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
}
std::string points(std::initializer_list<std::string> labels) {
  std::string out;
  int i = 0;
  for (const auto& l : labels) out += "<c:pt idx=\"" + std::to_string(i++) + "\"><c:v>" + l + "</c:v></c:pt>";
  return out;
}

// A chart shows the labels of its categories: read where it stands, on one line as a row's
// cells, and ended as a text box is. The chart is a part in word/ that a chart relationship of
// the body names; any other, or one that cannot be read, gives nothing and the rest reads.
TEST_F(DocxTest, ChartsShowTheirCategoryLabels) {
  const std::string labels = "<c:strRef><c:f>Sheet1!$A$2:$A$4</c:f><c:strCache>" +
                             points({"Adaptable", "Leadership", "Communication\nSkills"}) +
                             "</c:strCache></c:strRef>";
  const std::string body = Para("Asha Rao") + Para("SKILLS") + chartPara("rId40") + Para("EDUCATION") +
                           Para("B.Com, Pune University, 2022");
  const std::string shown =
      "Asha Rao\nSKILLS\n\nAdaptable\tLeadership\tCommunication Skills\n\f\n"
      "EDUCATION\nB.Com, Pune University, 2022\n";
  const std::string none = "Asha Rao\nSKILLS\n\nEDUCATION\nB.Com, Pune University, 2022\n";
  struct Case {
    std::string what, rel, part, xml, text;
  } cases[] = {
      {"a string cache", PageRel("rId40", "chart", "charts/chart1.xml"), "word/charts/chart1.xml",
       chartXml(labels), shown},
      {"literal strings", PageRel("rId40", "chart", "charts/chart1.xml"), "word/charts/chart1.xml",
       chartXml("<c:strLit>" + points({"Adaptable", "Leadership", "Communication Skills"}) + "</c:strLit>"),
       shown},
      {"numbers are no labels", PageRel("rId40", "chart", "charts/chart1.xml"), "word/charts/chart1.xml",
       chartXml("<c:numRef><c:numCache>" + points({"2019", "2020"}) + "</c:numCache></c:numRef>"), none},
      {"a part outside word/", PageRel("rId40", "chart", "../chart1.xml"), "chart1.xml", chartXml(labels),
       none},
      {"an external target",
       R"(<Relationship Id="rId40" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart" )"
       R"(Target="charts/chart1.xml" TargetMode="External"/>)",
       "word/charts/chart1.xml", chartXml(labels), none},
      {"a relationship of another kind", PageRel("rId40", "image", "charts/chart1.xml"),
       "word/charts/chart1.xml", chartXml(labels), none},
      {"a damaged chart", PageRel("rId40", "chart", "charts/chart1.xml"), "word/charts/chart1.xml",
       "<c:chartSpace><c:chart>", none},
      {"a missing chart", PageRel("rId40", "chart", "charts/chart1.xml"), "word/charts/other.xml",
       chartXml(labels), none},
  };
  for (const auto& c : cases) {
    DocxParts more;
    more.rels = c.rel;
    more.parts[c.part] = c.xml;
    auto t = read(body, more);
    ASSERT_TRUE(t) << c.what << ": " << t.error().message();
    EXPECT_EQ(*t, c.text) << c.what;
  }
  DocxParts more;
  more.rels = PageRel("rId40", "chart", "charts/chart1.xml");
  more.parts["word/charts/chart1.xml"] = chartXml(labels);
  auto t = read(body, more);
  ASSERT_TRUE(t) << t.error().message();
  ParsedResume r = Parse(*t);
  EXPECT_EQ(r.skills, (std::vector<std::string>{"Adaptable", "Leadership", "Communication Skills"}));
  EXPECT_THAT(r.skills, Not(Contains("Series 1")));
}

// One chart drawn a hundred thousand times is read once, and the text the charts give is bounded.
TEST_F(DocxTest, ChartsRepeatedGiveBoundedText) {
  const std::string label(100, 'x');
  std::string body;
  for (int i = 0; i < 100000; ++i) body += chartPara("rId40");
  DocxParts more;
  more.rels = PageRel("rId40", "chart", "charts/chart1.xml");
  more.parts["word/charts/chart1.xml"] = chartXml("<c:strLit>" + points({label}) + "</c:strLit>");
  const auto start = std::chrono::steady_clock::now();
  auto t = read(body, more);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(t) << t.error().message();
  const size_t shown = static_cast<size_t>(std::count(t->begin(), t->end(), 'x')) / label.size();
  EXPECT_GT(shown, 0u);
  EXPECT_LE(shown * label.size(), 1u << 20);
  EXPECT_LT(took, quorvel::testing::TimeBound(std::chrono::milliseconds(1500)));
}

std::string sized(const std::string& text, int halfPoints) {
  return R"(<w:p><w:r><w:rPr><w:sz w:val=")" + std::to_string(halfPoints) + R"("/></w:rPr><w:t>)" + text +
         "</w:t></w:r></w:p>";
}

// A line in type clearly larger than the page's usual, among the first, is the name's and comes
// first; its size may come from the run, its paragraph's style (through the style it is based
// on), its character style, and the document's defaults set the usual size.
TEST_F(DocxTest, ClearlyLargerTypeComesFirst) {
  const std::string styles =
      R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults>)"
      R"(<w:rPrDefault><w:rPr><w:sz w:val="22"/></w:rPr></w:rPrDefault></w:docDefaults>)"
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"/>)"
      R"(<w:style w:type="paragraph" w:styleId="Heading"><w:basedOn w:val="Normal"/><w:rPr><w:sz w:val="40"/></w:rPr></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="Title"><w:basedOn w:val="Heading"/></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="Loop"><w:basedOn w:val="Loop2"/></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="Loop2"><w:basedOn w:val="Loop"/></w:style>)"
      R"(<w:style w:type="character" w:styleId="Big"><w:rPr><w:sz w:val="36"/></w:rPr></w:style></w:styles>)";
  const std::string address = Para("12 Lake Road, Pune 411001"), role = Para("Backend Engineer");
  const std::string moved = "Asha Rao\n12 Lake Road, Pune 411001\nBackend Engineer\n",
                    kept = "12 Lake Road, Pune 411001\nAsha Rao\nBackend Engineer\n";
  // A sidebar of thirteen lines read first, its cell beside the name's; and a page of sixty.
  std::string sidebar, many, manyText;
  for (int i = 0; i < 13; ++i) sidebar += Para("Item " + std::to_string(i));
  for (int i = 0; i < 60; ++i) {
    many += Para("Line " + std::to_string(i));
    manyText += "Line " + std::to_string(i) + "\n";
  }
  std::string sidebarText = "Asha Rao\n";
  for (int i = 0; i < 13; ++i) sidebarText += "Item " + std::to_string(i) + "\n";
  sidebarText += "Backend Engineer\n";
  struct Case {
    std::string what, body, text;
  } cases[] = {
      {"by its run", address + sized("Asha Rao", 36) + role, moved},
      {"by its paragraph's style",
       address + R"(<w:p><w:pPr><w:pStyle w:val="Title"/></w:pPr>)" + "<w:r><w:t>Asha Rao</w:t></w:r></w:p>" +
           role,
       moved},
      {"by its character style",
       address + R"(<w:p><w:r><w:rPr><w:rStyle w:val="Big"/></w:rPr><w:t>Asha Rao</w:t></w:r></w:p>)" + role,
       moved},
      {"a style based on itself sets nothing",
       address + R"(<w:p><w:pPr><w:pStyle w:val="Loop"/></w:pPr><w:r><w:t>Asha Rao</w:t></w:r></w:p>)" + role,
       kept},
      {"a little larger is no name", address + sized("Asha Rao", 26) + role, kept},
      {"nor is a size that several lines share (headings)",
       address + Para("Asha Rao") + sized("PROFILE", 36) + Para("Builds payment services.") +
           sized("SKILLS", 36) + Para("Go, Kafka"),
       "12 Lake Road, Pune 411001\nAsha Rao\nPROFILE\nBuilds payment services.\nSKILLS\nGo, Kafka\n"},
      {"a name over two lines moves whole", address + sized("ASHA", 40) + sized("RAO", 40) + role,
       "ASHA\nRAO\n12 Lake Road, Pune 411001\nBackend Engineer\n"},
      {"below a sidebar read first", sidebar + sized("Asha Rao", 40) + role, sidebarText},
      {"a large line past the first lines stays", many + sized("Asha Rao", 40), manyText + "Asha Rao\n"},
  };
  DocxParts more;
  more.parts["word/styles.xml"] = styles;
  for (const auto& c : cases) {
    auto t = read(c.body, more);
    ASSERT_TRUE(t) << c.what << ": " << t.error().message();
    EXPECT_EQ(*t, c.text) << c.what;
  }
  // The usual size comes from the page: where the defaults set large type, 24 pt is not large.
  more.parts["word/styles.xml"] =
      R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults>)"
      R"(<w:rPrDefault><w:rPr><w:sz w:val="44"/></w:rPr></w:rPrDefault></w:docDefaults></w:styles>)";
  auto t = read(address + sized("Asha Rao", 48) + role, more);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(*t, kept);
}

// Bodies of a million of one thing read in time and memory linear in them: a step over all that
// came before for each would take hours, and be ended by the child's limits. The boxes and rows,
// whose document trees take the most memory, stay at a few tenths of a second of the child's
// processor time, well inside its limit when other tests share the machine.
TEST_F(DocxTest, HostileBodiesReadInLinearTime) {
  std::string tabs = "<w:p><w:r><w:t>Asha</w:t>";
  for (int i = 0; i < 1000000; ++i) tabs += "<w:tab/>";
  tabs += "<w:t>Rao</w:t></w:r></w:p>";
  // Boxes placed atop the page stored bottom to top, to be read top to bottom, then paragraphs
  // each with a box just above it.
  constexpr int kBoxes = 25000;
  std::string boxes = "<w:p><w:r><w:t>p</w:t></w:r>";
  for (int i = kBoxes - 1; i >= 0; --i)
    boxes += drawing(against("page", 0, i * 10), textShape("b" + std::to_string(i)));
  boxes += "</w:p>";
  for (int i = 0; i < kBoxes; ++i)
    boxes += "<w:p>" + drawing(against("paragraph", 0, -1), textShape("a" + std::to_string(i))) +
             "<w:r><w:t>p</w:t></w:r></w:p>";
  // Long text at the bottom of cells nested as deep as a document may.
  std::string deep = Para(std::string(12u << 20, 'a'));
  for (int i = 0; i < 80; ++i) deep = "<w:tbl><w:tr><w:tc>" + deep + "</w:tc></w:tr></w:tbl>";
  std::string rows;
  for (int i = 0; i < 100000; ++i)
    rows += "<w:tr><w:tc>" + Para("Go") + "</w:tc><w:tc>" + Para("Rust") + "</w:tc></w:tr>";
  struct Case {
    std::string what, body;
    size_t lines;
    std::string first;
  } cases[] = {
      {"a million tabs", tabs, 1, "Asha\t\t\t"},
      {"fifty thousand placed boxes", boxes, 5 * kBoxes + 1, "b0\n\f\nb1\n\f\n"},
      {"12 MB in cells nested 80 deep", deep, 1, "aaaa"},
      {"a hundred thousand rows", "<w:tbl>" + rows + "</w:tbl>", 100000, "Go\tRust\n"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.sub("cv.docx");
    ASSERT_FALSE(WriteDocx(path, c.body));
    // The child's processor time, which the machine's other load leaves be.
    const auto start = quorvel::testing::ProcessorTime(RUSAGE_CHILDREN);
    auto t = ExtractText(path);
    const auto took = quorvel::testing::ProcessorTime(RUSAGE_CHILDREN) - start;
    ASSERT_TRUE(t) << c.what << ": " << t.error().message();
    EXPECT_EQ(static_cast<size_t>(std::count(t->begin(), t->end(), '\n')), c.lines) << c.what;
    EXPECT_TRUE(t->starts_with(c.first)) << c.what;
    EXPECT_LT(took, quorvel::testing::TimeBound(std::chrono::milliseconds(1500))) << c.what;
  }
}

}  // namespace
}  // namespace quorvel::resume
