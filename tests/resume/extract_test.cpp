// The resume reader's text: Word files as Word shows them, PDFs in reading order, the
// characters no reader sees removed, files read by what they hold, and refusals in words the
// user can read. The files are made by fixtures/ (PDFs printed by headless Chromium).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "platform/process/process.h"
#include "resume/fixtures/fixtures.h"
#include "resume/resume.h"
#include "support/temp_folder.h"

namespace quorvel::resume {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::AnchoredTextBox;
using quorvel::testing::Para;
using quorvel::testing::WriteDocx;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string fixture(const std::string& name) {
  return quorvel::testing::FixtureFile(QV_RESUME_FIXTURES, name);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : Split(text, "\n"))
    if (std::string t = TrimASCII(l); !t.empty()) out.push_back(t);
  return out;
}

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string docx(const std::string& name, const std::string& body) {
    std::string path = dir_.sub(name);
    EXPECT_FALSE(WriteDocx(path, body));
    return path;
  }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_.sub(name);
    EXPECT_FALSE(WriteFileAtomic(path, bytes, 0644));
    return path;
  }
  quorvel::testing::TempFolder dir_{"qv-extract"};
};

TEST_F(ExtractTest, CleanTextDropsWhatNoReaderSees) {
  struct Case {
    std::string what, in, out;
  } cases[] = {
      {"soft hyphen", "Micro\u00adservices", "Microservices"},
      {"zero-width characters and joiners", "Py\u200bthon\u200c\u200d\u2060", "Python"},
      {"byte-order marks", "\ufeffAsha\ufeff", "Asha"},
      {"direction marks and isolates", "\u200eGo\u200f \u202aRust\u202c \u2066C\u2069", "Go Rust C"},
      {"icon-font code points", "\uf0e0 mail \ue0b0 \U000F0001x\U0010FFFD", " mail  x"},
      {"control characters",
       "a\x01"
       "b\x1b[0mc\x7f\u0085d\u009fe",
       "ab[0mc\nde"},
      {"line break and tab stay", "a\tb\nc", "a\tb\nc"},
      {"CR, CRLF and line separators end lines", "a\r\nb\rc\vd\u2028e\u2029f", "a\nb\nc\nd\ne\nf"},
      {"a form feed (a page end) stands on a line of its own", "a\fb\n\fc\f", "a\n\f\nb\n\f\nc\n\f"},
      {"non-breaking and figure hyphens", "+91\u201198450\u201212345 \u2010x", "+91-98450-12345 -x"},
      {"en and em dashes stay", "2019 \u2013 2021 \u2014 now", "2019 \u2013 2021 \u2014 now"},
      {"non-breaking and other blanks", "Asha\u00a0Rao\u202f\u2007\u2009\u3000x", "Asha Rao    x"},
      {"letters of every script stay", "Jos\u00e9 \u0905\u0936\u093e \u4e2d\u6587 \U0001F4DE",
       "Jos\u00e9 \u0905\u0936\u093e \u4e2d\u6587 \U0001F4DE"},
      {"invalid UTF-8 is repaired", "Jos\xe9", "Jos\ufffd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanText(c.in), c.out) << c.what;
    EXPECT_EQ(CleanText(c.out), c.out) << c.what << " (cleaning twice)";
  }
  // Parse cleans what it is given, so no field keeps such a character.
  ParsedResume p = Parse("\ufeff\uf0e0 Asha\u00adRao\u200b\n\uf095 +91\u201198450\u201112345\n");
  EXPECT_EQ(p.name, "AshaRao");
  EXPECT_EQ(p.phone, "+91-98450-12345");
}

TEST_F(ExtractTest, DocxShapesReadAsWordShowsThem) {
  struct Case {
    std::string what, body, text;
  } cases[] = {
      {"an anchored text box is read once, after its paragraph, without its drawing numbers, and ends "
       "with a mark",
       "<w:p>" + AnchoredTextBox("Contact", 4610100, -457200, 2743200, 685800, Para("+91 98450 12345")) +
           "<w:r><w:t>Asha Rao</w:t></w:r></w:p>" + Para("Backend Engineer"),
       "Asha Rao\n+91 98450 12345\n\f\nBackend Engineer\n"},
      {"a text box outside a paragraph stands on its own lines",
       "<w:p><w:r><w:t>Asha</w:t></w:r></w:p>" + AnchoredTextBox("Photo", 0, 0, 10, 10, Para("Photo")),
       "Asha\nPhoto\n\f\n"},
      {"a field shows its result, not its instruction",
       R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> HYPERLINK )"
       R"("https://example.com/in/asha" </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>)"
       R"(<w:r><w:t>example.com/in/asha</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)"
       R"(<w:p><w:fldSimple w:instr=" PAGE "><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p>)",
       "example.com/in/asha\n1\n"},
      {"a hyperlink by its shown text",
       R"(<w:p><w:hyperlink r:id="rId8"><w:r><w:t>github.com/asha</w:t></w:r></w:hyperlink></w:p>)",
       "github.com/asha\n"},
      {"deleted text is gone, inserted text stays",
       R"(<w:p><w:r><w:t xml:space="preserve">with </w:t></w:r><w:del w:id="1"><w:r><w:delText>2</w:delText></w:r>)"
       R"(</w:del><w:ins w:id="2"><w:r><w:t>3</w:t></w:r></w:ins><w:r><w:t xml:space="preserve"> years</w:t></w:r></w:p>)",
       "with 3 years\n"},
      {"cells of one row are joined by a tab",
       "<w:tbl><w:tr><w:tc>" + Para("Languages") + "</w:tc><w:tc>" + Para("Python, SQL") +
           "</w:tc></w:tr><w:tr><w:tc>" + Para("Tools") +
           "</w:tc><w:tc><w:p/></w:tc><w:sdt><w:sdtContent><w:tc>" + Para("Git") +
           "</w:tc></w:sdtContent></w:sdt></w:tr></w:tbl>",
       "Languages\tPython, SQL\nTools\tGit\n"},
      {"a page made as a two-column table reads column after column, each ended by a mark",
       "<w:tbl><w:tr><w:tc>" + Para("Skills") + Para("Go") + Para("Kafka") + "</w:tc><w:tc>" +
           Para("Profile") + Para("Builds payment services, APIs and queues.") + "</w:tc></w:tr></w:tbl>",
       "Skills\nGo\nKafka\n\f\nProfile\nBuilds payment services, APIs and queues.\n\f\n"},
      {"line breaks inside a paragraph",
       "<w:p><w:r><w:t>Pune</w:t><w:br/><w:t>Open to relocation</w:t><w:cr/><w:t>Now</w:t></w:r></w:p>",
       "Pune\nOpen to relocation\nNow\n"},
      {"a tab stays a tab, tab stops and other properties are nothing",
       R"(<w:p><w:pPr><w:tabs><w:tab w:val="right" w:pos="9000"/></w:tabs></w:pPr><w:r><w:rPr><w:b/></w:rPr>)"
       R"(<w:t>Engineer</w:t><w:tab/><w:t>2022</w:t></w:r></w:p>)",
       "Engineer\t2022\n"},
      {"a non-breaking hyphen is \"-\", a soft hyphen and a symbol are nothing",
       R"(<w:p><w:r><w:sym w:font="Wingdings" w:char="F028"/><w:t>+91</w:t><w:noBreakHyphen/><w:t>98450</w:t>)"
       R"(</w:r></w:p><w:p><w:r><w:t>Post</w:t><w:softHyphen/><w:t>gre&#xAD;SQL</w:t></w:r></w:p>)",
       "+91-98450\nPostgreSQL\n"},
  };
  for (const auto& c : cases) {
    auto t = ExtractText(docx("cv.docx", c.body));
    ASSERT_TRUE(t) << c.what << ": " << t.error().message();
    EXPECT_EQ(*t, c.text) << c.what;
  }
}

// A resume laid out as templates do, read whole: each shape in its place, nothing twice,
// nothing Word does not show.
TEST_F(ExtractTest, TemplateDocxReadsAsShown) {
  auto t = ExtractText(docx("template.docx", quorvel::testing::TemplateDocxBody()));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(*t,
            "Tanvika Mehrotra\nPhoto\n\f\nJava Developer\nPune, Maharashtra\nOpen to relocation\n"
            " tanvika.mehrotra@example.org\n +91-90000-12345\n\f\n"
            "SKILLS\nJava\nSpring Boot\nPostgreSQL\nMicroservices\nDocker\n\nLINKS\n"
            "linkedin.com/in/tanvika-m\ngithub.com/tanvika-m\n\f\n"
            "PROFILE\nJava developer with 3 years of experience building payment services.\n"
            "EXPERIENCE\nSoftware Engineer, Kestrel Payments\t2022 \u2013 Present\n"
            "Built settlement services in Java and Spring Boot.\nEDUCATION\nB.Tech, Computer Science, 2018 "
            "\u2013 2022\n\f\n"
            "Technical Skills\nProgramming\tJava, SQL\nTools\tGit, Maven, Jenkins\n");
  ParsedResume p = Parse(*t);
  EXPECT_EQ(p.name, "Tanvika Mehrotra");
  EXPECT_EQ(p.email, "tanvika.mehrotra@example.org");
  EXPECT_EQ(p.phone, "+91-90000-12345");
  EXPECT_EQ(p.headline, "Java Developer");
  // The links under the skills are no skills.
  EXPECT_THAT(p.skills, ElementsAre("Java", "Spring Boot", "PostgreSQL", "Microservices", "Docker", "SQL",
                                    "Git", "Maven", "Jenkins"));
  auto stacks = SuggestRuleStacks(p.headline, p.skills);
  ASSERT_EQ(stacks.size(), 1u);
  EXPECT_THAT(stacks[0].queries, ElementsAre("java developer"));
}

// sidebar.pdf: a header row with the name at the left and the e-mail at the right, a sidebar of
// skills, a main column of sentences and a small table, with characters no reader sees.
TEST_F(ExtractTest, PdfReadsColumnsAndRowsApart) {
  auto t = ExtractText(fixture("sidebar.pdf"));
  ASSERT_TRUE(t) << t.error().message();
  auto ls = lines(*t);
  auto at = [&](const std::string& line) {
    auto it = std::find(ls.begin(), ls.end(), line);
    EXPECT_NE(it, ls.end()) << "no line " << Quoted(line) << " in:\n" << *t;
    return it - ls.begin();
  };
  EXPECT_EQ(at("Meera Vashisht"), 0);
  at("meera.vashisht@example.net");
  // The sidebar's skills, one a line and in order, never mixed with the main column's text.
  auto skills = at("SKILLS");
  ASSERT_LT(skills + 7, static_cast<long>(ls.size()));
  EXPECT_THAT(std::vector<std::string>(ls.begin() + skills + 1, ls.begin() + skills + 8),
              ElementsAre("Python", "SQL", "Power BI", "JavaScript", "Tableau", "Excel", "LANGUAGES"));
  EXPECT_EQ(at("Data Analyst"), at("Pune, Maharashtra \u00b7 +91-98220-45678") - 1);
  EXPECT_LT(at("EXPERIENCE"), at("EDUCATION"));
  at("Reporting\tPower BI, Excel");
  at("Databases\tMySQL, SQLite");
  for (const char* hidden : {"\u00ad", "\u200b", "\ufeff", "\u2011"}) EXPECT_THAT(*t, Not(HasSubstr(hidden)));
  EXPECT_EQ(CleanText(*t), *t);
  ParsedResume p = Parse(*t);
  EXPECT_EQ(p.name, "Meera Vashisht");
  EXPECT_EQ(p.email, "meera.vashisht@example.net");
  EXPECT_EQ(p.phone, "+91-98220-45678");
  // The role stands atop the main column, read after the sidebar.
  EXPECT_EQ(p.headline, "Data Analyst");
  EXPECT_THAT(p.skills,
              ElementsAre("Python", "SQL", "Power BI", "JavaScript", "Tableau", "Excel", "MySQL", "SQLite"));
  auto stacks = SuggestRuleStacks(p.headline, p.skills);
  ASSERT_EQ(stacks.size(), 1u);
  EXPECT_THAT(stacks[0].queries, ElementsAre("data analyst"));
}

// A Word file named .pdf or .txt, and a PDF named .docx or .txt, read by what they are.
TEST_F(ExtractTest, FilesAreReadByWhatTheyHold) {
  const std::string body = Para("Asha Rao") + Para("Backend Engineer");
  auto word = ExtractText(docx("cv.docx", body));
  auto pdf = ExtractText(fixture("sidebar.pdf"));
  ASSERT_TRUE(word && pdf);
  for (const std::string name : {"word.pdf", "word.txt", "WORD.MD"}) {
    auto t = ExtractText(docx(name, body));
    ASSERT_TRUE(t) << name << ": " << t.error().message();
    EXPECT_EQ(*t, *word) << name;
  }
  const std::string bytes = ReadFile(fixture("sidebar.pdf")).value_or("");
  for (const std::string name : {"print.docx", "print.txt"}) {
    auto t = ExtractText(write(name, bytes));
    ASSERT_TRUE(t) << name << ": " << t.error().message();
    EXPECT_EQ(*t, *pdf) << name;
  }
  // The extension still decides which files are read at all.
  auto r = ExtractText(docx("word.rtf", body));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unsupported resume format (use .docx, .pdf, .txt or .md)");
}

TEST_F(ExtractTest, RefusalsNameTheReasonAndNoPath) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<w:sdt><w:sdtContent>";
  for (int i = 0; i < 100000; ++i) deep += "</w:sdtContent></w:sdt>";
  struct Case {
    std::string what, path, error;
  };
  const std::string noText = "no text in this resume (a scanned image?)";
  std::vector<Case> cases = {
      {"a PDF that is none", write("cv.pdf", "a letter, not a PDF"),
       "not a readable PDF (damaged or not a PDF)"},
      {"a PDF cut after its header", write("cut.docx", "%PDF-1.7\n1 0 obj\n<<"),
       "not a readable PDF (damaged or not a PDF)"},
      {"a Word file that is none", write("cv.docx", "a letter, not a Word file"),
       "not a valid .docx (damaged or not a Word file)"},
      {"a damaged body", docx("broken.docx", "<w:p><w:r><w:t>Asha</w:r></w:p>"),
       "not a valid .docx (its word/document.xml is damaged)"},
      {"a body nested past any document", docx("deep.docx", deep),
       "not a valid .docx (its word/document.xml is nested too deeply)"},
      {"more text than the cache beside a resume holds",
       docx("big.docx", Para(std::string(kMaxResumeText + 1, 'a'))),
       "not a valid .docx (its text is larger than 16 MB)"},
      {"a locked PDF", std::string(QV_RESUME_DATA) + "/locked.pdf", "the PDF is locked with a password"},
      {"a PDF without text", fixture("notext.pdf"), noText},
      {"a Word file of a picture",
       docx("scan.docx",
            R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="5000000" cy="7000000"/>)"
            R"(<wp:docPr id="1" name="Picture 1" descr="scan of my resume"/></wp:inline></w:drawing>)"
            R"(</w:r></w:p><w:p/>)"),
       noText},
      {"a text of blanks and invisible characters", write("cv.txt", " \n\t\u00ad\u200b\ufeff\r\n"), noText},
  };
  for (const auto& c : cases) {
    auto r = ExtractText(c.path);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.error) << c.what;
  }
}

// A child reads the file on its standard input, the one the reader checked: it needs no name
// to reach it, and the text is the reader's.
TEST_F(ExtractTest, ChildrenReadTheFileTheyAreGiven) {
  struct Case {
    const char* child;
    std::string file;
  } cases[] = {
      {QV_DOCXTEXT, docx("cv.docx", Para("Asha Rao") + Para("Backend Engineer"))},
      {QV_PDFTEXT, fixture("sidebar.pdf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    auto want = ExtractText(c.file);
    ASSERT_TRUE(want) << want.error().message();
    // A copy opened and then removed: no path leads to it.
    const std::string copy = dir_.sub("gone");
    ASSERT_FALSE(WriteFileAtomic(copy, ReadFile(c.file).value_or(""), 0600));
    const int in = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_EQ(::unlink(copy.c_str()), 0);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    auto pid = process::StartWithOutput({c.child}, out[1], in);
    ::close(out[1]);
    ::close(in);
    ASSERT_TRUE(pid) << pid.error().message();
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    const int st = process::WaitChild(*pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_EQ(CleanText(text), *want);
  }
}

}  // namespace
}  // namespace quorvel::resume
