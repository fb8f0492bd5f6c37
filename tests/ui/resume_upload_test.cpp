// Profiles made through the page's upload (the resume as Base64 form text) from a Word file
// and a PDF: the name, the first job type and the skills come from the resume's own lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "config/profile.h"
#include "support/resume_files.h"
#include "ui/profile_fixture.h"

namespace quorvel::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ResumeUpload = ProfileServerTest;

TEST_F(ResumeUpload, DocxAndPdfGiveTheRoleAsJobTypeAndTheSkills) {
  const std::vector<std::string> lines = {
      "RESUME",
      "Asha Rao",
      "Bengaluru, Karnataka \u00b7 asha.rao@example.com",
      "+91 98450 12345",
      "Power BI Developer | Data Analyst",
      "Skills",
      "Power BI, SQL, Excel",
      "PROGRAMMING LANGUAGES",
      "Python, R",
      "Languages Known",
      "English, Hindi",
  };
  const std::string docx = tmp.sub("cv.docx");
  makeZip(docx, {{"word/document.xml", docxBody(lines)}});
  const std::string docxBytes = ReadFile(docx).value_or("");
  ASSERT_FALSE(docxBytes.empty());
  struct Upload {
    std::string label, file, bytes, stored;
  } uploads[] = {
      {"Asha Docx", "Asha CV.docx", docxBytes, "resume.docx"},
      {"Asha Pdf", "Asha CV.PDF", onePagePdf(lines), "resume.pdf"},
  };
  for (const auto& u : uploads) {
    SCOPED_TRACE(u.file);
    Reply r = uploadB64("/api/profiles", u.file, u.bytes, {{"name", u.label, "", ""}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["email"], "asha.rao@example.com");
    auto p = config::Load(r.json["name"].get<std::string>());
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->user.resume, u.stored);
    EXPECT_EQ(p->user.name, "Asha Rao");
    EXPECT_EQ(p->user.phone, "+91 98450 12345");
    EXPECT_EQ(p->user.headline, "Power BI Developer | Data Analyst");
    ASSERT_EQ(p->search.stacks.size(), 1u);
    EXPECT_EQ(p->search.stacks[0].name, "Power BI Developer | Data Analyst");
    EXPECT_THAT(p->search.stacks[0].queries, ElementsAre("power bi developer", "data analyst"));
    EXPECT_THAT(p->search.stacks[0].keywords, ElementsAre("power bi", "sql", "excel", "python", "r"));
    EXPECT_EQ(
        p->answers.skillYears,
        (std::map<std::string, double>{{"Power BI", 0}, {"SQL", 0}, {"Excel", 0}, {"Python", 0}, {"R", 0}}));
  }

  // A resume whose lines name no role gets no job type, and the page is told to ask for one.
  Reply r =
      uploadB64("/api/profiles", "cv.txt", "Asha Rao\nStudent\nasha.rao@example.com\nEducation\nB.Tech\n",
                {{"name", "Asha Student", "", ""}});
  ASSERT_EQ(r.status, 200) << r.body;
  Reply got = get("/api/profile/" + r.json["name"].get<std::string>());
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_TRUE(got.json["profile"]["search"]["stacks"].empty()) << got.json["profile"]["search"].dump();
  ASSERT_TRUE(got.json["problems"].is_array()) << got.body;
  EXPECT_THAT(got.json["problems"].get<std::vector<std::string>>(),
              Contains("Add at least one job type (stack)"));
}

}  // namespace
}  // namespace quorvel::testing
