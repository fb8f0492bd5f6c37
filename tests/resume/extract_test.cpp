// The resume reader's text: Word files as Word shows them, PDFs in reading order, the
// characters no reader sees removed, files read by what they hold, and refusals in words the
// user can read. The files are made by fixtures/ (PDFs printed by headless Chromium) and here,
// or lie in data/ (PDFs written by hand).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "platform/process/process.h"
#include "resume/child.h"
#include "resume/fixtures/fixtures.h"
#include "resume/resume.h"
#include "support/resume_files.h"
#include "support/temp_folder.h"
#include "support/time_bound.h"

namespace quorvel::resume {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::AnchoredTextBox;
using quorvel::testing::docxBody;
using quorvel::testing::makeZip;
using quorvel::testing::onePagePdf;
using quorvel::testing::Para;
using quorvel::testing::WriteDocx;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kData = QV_RESUME_DATA;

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
  std::string zip(const std::string& name, const std::map<std::string, std::string>& entries) {
    std::string path = dir_.sub(name);
    makeZip(path, entries);
    return path;
  }
  quorvel::testing::TempFolder dir_{"qv-extract"};
};

// ---- Which files are read ----

TEST_F(ExtractTest, ExtensionsDecideTheReader) {
  const std::string docx = dir_.sub("RESUME.DOCX");
  makeZip(docx, {{"word/document.xml", docxBody({"Asha Rao", "Engineer"})}});
  auto t = ExtractText(docx);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(*t, "Asha Rao\nEngineer\n");

  // Text files as they are, but cleaned: line ends made one, invalid UTF-8 repaired.
  EXPECT_EQ(ExtractText(write("notes.MD", "# Me\r\nplain")).value_or("?"), "# Me\nplain");
  EXPECT_EQ(ExtractText(write("cv.Txt", "as is  \nJos\xe9 Ram\xedrez ok \xc3\xa9")).value_or("?"),
            "as is  \nJos\uFFFD Ram\uFFFDrez ok \u00e9");

  ASSERT_FALSE(MakeDirs(dir_.sub("v1.docx")));
  for (std::string name : {"resume", "v1.docx/resume", "v1.docx\\resume"}) {
    auto r = ExtractText(write(name, "text"));
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(), "unsupported resume format (use .docx, .pdf, .txt or .md)") << name;
  }
}

// A resume is a file of the profile folder that others can put there: every reader takes a
// regular file of at most 5 MB and waits on nothing.
TEST_F(ExtractTest, OnlyRegularFilesUpToTheUploadLimitAreRead) {
  for (const std::string ext : {".pdf", ".docx", ".txt"}) {
    SCOPED_TRACE(ext);
    ASSERT_EQ(::mkfifo(dir_.sub("fifo" + ext).c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_.sub("zero" + ext));
    fs::create_symlink(write("real" + ext, "text"), dir_.sub("link" + ext));
    fs::resize_file(write("big" + ext, ""), kMaxResumeFile + 1);
    for (const std::string name : {"fifo", "zero", "link", "big", "missing"}) {
      auto r = ExtractText(dir_.sub(name + ext));
      ASSERT_FALSE(r) << name;
      EXPECT_THAT(r.error().message(), HasSubstr(name == "big"       ? "larger than 5 MB"
                                                 : name == "missing" ? "no such file or directory"
                                                                     : "not a regular file"))
          << name;
    }
  }
}

// ---- Word files ----

TEST_F(ExtractTest, DocxBodyBecomesText) {
  const std::string docx = dir_.sub("cv.docx");
  std::string xml = R"(<w:document><w:body>)"
                    R"(<w:p><w:r><w:t xml:space="preserve">R&amp;D &lt;lead&gt;</w:t></w:r></w:p>)"
                    R"(<w:p><w:r><w:t>Go</w:t><w:tab/><w:t>Rust &#8211; C&#x2B;&#x2B;</w:t></w:r></w:p>)"
                    R"(<w:p/><w:p><w:r><w:t>caf&#233; &quot;x&quot; &apos;y&apos;</w:t></w:r></w:p>)"
                    R"(</w:body></w:document>)";
  makeZip(docx, {{"word/document.xml", xml}, {"word/styles.xml", "<w:p>ignored</w:p>"}});
  auto t = ExtractText(docx);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(*t, "R&D <lead>\nGo\tRust \u2013 C++\n\ncaf\u00e9 \"x\" 'y'\n");
}

TEST_F(ExtractTest, DocxThatInflatesPastFiftyMegabytesIsRefused) {
  const std::string docx = dir_.sub("bomb.docx");
  std::string huge(50u * 1024 * 1024 + 1, ' ');
  makeZip(docx, {{"word/document.xml", huge}});
  huge = std::string();
  EXPECT_LT(fs::file_size(docx), 1u << 20);  // small on disk, huge unpacked
  auto r = ExtractText(docx);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), HasSubstr("more than 50 MB"));

  // The same archive claiming a small unpacked size: the cap holds while inflating.
  auto zip = ReadFile(docx);
  ASSERT_TRUE(zip);
  std::string forged = *zip;
  auto setSize = [&forged](size_t at) {
    for (int i = 0; i < 4; ++i) forged[at + i] = static_cast<char>((1000 >> (8 * i)) & 0xff);
  };
  ASSERT_EQ(forged.compare(0, 4, "PK\x03\x04"), 0);
  setSize(22);  // local header: uncompressed size
  auto central = forged.rfind("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  setSize(central + 24);  // central directory: uncompressed size
  ASSERT_FALSE(WriteFileAtomic(docx, forged, 0644));
  r = ExtractText(docx);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), HasSubstr("more than 50 MB"));
}

// ---- PDFs ----

TEST_F(ExtractTest, PdfTextInPageOrder) {
  // resume.pdf: two pages of Helvetica text, written by data/make_pdfs.py.
  auto t = ExtractText(kData + "/resume.pdf");
  ASSERT_TRUE(t) << t.error().message();
  auto first = t->find("Asha Rao");
  auto second = t->find("Page two line");
  ASSERT_NE(first, std::string::npos) << *t;
  ASSERT_NE(second, std::string::npos) << *t;
  EXPECT_LT(first, second);
  ParsedResume p = Parse(*t);
  EXPECT_EQ(p.name, "Asha Rao");
  EXPECT_EQ(p.headline, "Senior Data Engineer | Platform");
  EXPECT_EQ(p.email, "asha.rao@example.com");
  EXPECT_EQ(p.phone, "+91 98450 12345");
  EXPECT_EQ(p.years, 8);
  EXPECT_THAT(p.skills, ElementsAre("Python", "Spark", "Airflow"));
}

// Poppler may recover part of a cut file; it must not crash, and what it refuses it refuses in
// the reader's words.
TEST_F(ExtractTest, ACutPdfGivesTextOrARefusal) {
  const std::string pdf = ReadFile(kData + "/resume.pdf").value_or("");
  ASSERT_FALSE(pdf.empty());
  auto r = ExtractText(write("cut.pdf", pdf.substr(0, pdf.size() / 3)));
  if (!r) {
    EXPECT_EQ(r.error().message(), "not a readable PDF (damaged or not a PDF)");
  }
}

// slow.pdf keeps the PDF library busy for several seconds of processor time: it is refused
// once the reader's child has used its limit, and none of the work is ours.
TEST_F(ExtractTest, PdfThatTakesTooMuchWorkIsRefused) {
  auto cpu = [](int who) { return quorvel::testing::ProcessorTime(who).count(); };
  const double selfBefore = cpu(RUSAGE_SELF), childrenBefore = cpu(RUSAGE_CHILDREN);
  auto r = ExtractText(kData + "/slow.pdf");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "not a readable PDF (reading it took too long; the file may be damaged)");
  EXPECT_LT(cpu(RUSAGE_SELF) - selfBefore, 1.0);
  // The limit, then the backstop a second later.
  EXPECT_LT(cpu(RUSAGE_CHILDREN) - childrenBefore, kReaderCPUSeconds + 1.5);
  // The reader is fine for the next file.
  auto ok = ExtractText(kData + "/resume.pdf");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_NE(ok->find("Asha Rao"), std::string::npos);
}

// The layout most resumes have, a contact line under the name, read from a DOCX and from a
// PDF of the same text, gives the role as headline and as the first job type.
TEST_F(ExtractTest, ContactLineUnderTheNameInDocxAndPdf) {
  const std::vector<std::string> lines = {
      "Asha Rao",
      "Bengaluru, Karnataka \u00b7 asha.rao@example.com \u00b7 +91 98450 12345",
      "Senior Backend Engineer | Payments",
      "8 years building payment systems",
      "Skills",
      "Go, AWS (EC2, S3, RDS, Lambda, EKS), Kafka",
  };
  std::string docx = dir_.sub("asha.docx");
  makeZip(docx, {{"word/document.xml", docxBody(lines)}});
  std::string pdf = write("asha.pdf", onePagePdf(lines));
  for (const auto& path : {docx, pdf}) {
    auto text = ExtractText(path);
    ASSERT_TRUE(text) << path << ": " << text.error().message();
    auto p = NewProfileFromResume("asha", fs::path(path).filename().string(), *text);
    EXPECT_EQ(p.user.name, "Asha Rao") << path;
    EXPECT_EQ(p.user.headline, "Senior Backend Engineer | Payments") << path;
    EXPECT_EQ(p.user.email, "asha.rao@example.com") << path;
    EXPECT_EQ(p.user.phone, "+91 98450 12345") << path;
    ASSERT_EQ(p.search.stacks.size(), 1u) << path;
    EXPECT_EQ(p.search.stacks[0].name, "Senior Backend Engineer") << path;
    EXPECT_THAT(p.search.stacks[0].queries, ElementsAre("senior backend engineer")) << path;
    EXPECT_THAT(p.search.stacks[0].keywords,
                ElementsAre("go", "aws", "ec2", "s3", "rds", "lambda", "eks", "kafka"))
        << path;
  }
}

// ---- What every reader gives ----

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
      {"an anchored text box is read once, where it lies on the page (above its paragraph), without its "
       "drawing numbers, and ends with a mark",
       "<w:p>" + AnchoredTextBox("Contact", 4610100, -457200, 2743200, 685800, Para("+91 98450 12345")) +
           "<w:r><w:t>Asha Rao</w:t></w:r></w:p>" + Para("Backend Engineer"),
       "+91 98450 12345\n\f\nAsha Rao\nBackend Engineer\n"},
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
      {"an empty file named .pdf", write("empty.pdf", ""), "not a readable PDF (damaged or not a PDF)"},
      {"a Word file without a body of exactly that name",
       zip("nobody.docx", {{"word/Document.xml", docxBody({"x"})}, {"document.xml", "x"}}),
       "not a valid .docx (no word/document.xml)"},
      {"a damaged body", docx("broken.docx", "<w:p><w:r><w:t>Asha</w:r></w:p>"),
       "not a valid .docx (its word/document.xml is damaged)"},
      {"a body nested past any document", docx("deep.docx", deep),
       "not a valid .docx (its word/document.xml is nested too deeply)"},
      {"more text than the cache beside a resume holds",
       docx("big.docx", Para(std::string(kMaxResumeText + 1, 'a'))),
       "not a valid .docx (its text is larger than 16 MB)"},
      {"a locked PDF", kData + "/locked.pdf", "the PDF is locked with a password"},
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
