// The cached text beside a resume follows the reader: a text an older reader wrote (or one
// without the reader's mark) is read again and replaced; this reader's own is used as it is,
// and the text as it stands can be had without reading the resume.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/files.h"
#include "config/profile.h"
#include "resume/resume.h"
#include "support/resume_files.h"
#include "support/temp_folder.h"

namespace quorvel::resume {
namespace {

using quorvel::testing::docxBody;
using quorvel::testing::makeZip;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    p_.name = "cand";
    p_.dir = home_.sub("cand");
    p_.user.resume = "resume.txt";
    ASSERT_FALSE(MakeDirs(p_.dir, 0755));
    ASSERT_FALSE(WriteFileAtomic(p_.ResumePath(), "Asha Rao\nBackend Engineer\n", 0644));
  }
  std::string cacheFile() { return ReadFile(p_.ResumePath() + ".txt").value_or("<missing>"); }
  quorvel::testing::DataHome home_{"qv-cache"};
  config::Profile p_;
};

TEST_F(CacheTest, AnOlderReadersTextIsReadAgain) {
  const std::string fresh = "Asha Rao\nBackend Engineer\n";
  for (const std::string old : {"Asha Rao Backend Engineer (the first reader's text)",
                                "\x01quorvel resume reader 1\nAsha Rao Backend Engineer"}) {
    ASSERT_FALSE(WriteFileAtomic(p_.ResumePath() + ".txt", old, 0644));
    EXPECT_EQ(CachedText(p_.ResumePath()), std::nullopt);
    // As it stands, the older text without its mark, and the resume not read.
    StoredText stored = StoredResumeText(p_);
    EXPECT_FALSE(stored.current);
    EXPECT_THAT(stored.text, AllOf(StartsWith("Asha Rao Backend Engineer"), Not(HasSubstr("\x01"))));
    EXPECT_EQ(cacheFile(), old);
    EXPECT_EQ(ResumeText(p_), fresh);
    // Rewritten for this reader: read from the cache from now on.
    EXPECT_EQ(CachedText(p_.ResumePath()), fresh);
    EXPECT_THAT(cacheFile(), AllOf(StartsWith("\x01quorvel resume reader "), Not(HasSubstr("first reader"))));
  }
  EXPECT_TRUE(StoredResumeText(p_).current);
  // A resume that can no longer be read keeps the older reader's text.
  ASSERT_FALSE(WriteFileAtomic(p_.ResumePath() + ".txt", "Asha Rao, read before", 0644));
  ASSERT_EQ(::unlink(p_.ResumePath().c_str()), 0);
  EXPECT_EQ(ResumeText(p_), "Asha Rao, read before");
  RemoveCachedText(p_.ResumePath());
  EXPECT_EQ(ResumeText(p_), "");
}

// The cache holds whole the most text the reader gives (a larger one it refuses), so such a
// text is read back, never made again.
TEST_F(CacheTest, TheReadersLargestTextIsReadBack) {
  const std::string full(kMaxResumeText, 'a');
  ASSERT_FALSE(WriteCachedText(p_.ResumePath(), full));
  EXPECT_EQ(CachedText(p_.ResumePath()), full);
  EXPECT_EQ(ResumeText(p_), full);
}

TEST_F(CacheTest, ResumeTextCachesBesideTheResume) {
  config::Profile p = p_;
  p.user.resume = "";
  EXPECT_EQ(ResumeText(p), "");  // no resume

  makeZip(p.dir + "/cv.docx", {{"word/document.xml", docxBody({"Asha Rao", "Engineer"})}});
  p.user.resume = "cv.docx";
  EXPECT_EQ(ResumeText(p), "Asha Rao\nEngineer\n");
  const std::string cache = p.dir + "/cv.docx.txt";
  struct stat st;
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // This reader's cache wins and is never refreshed here.
  makeZip(p.dir + "/cv.docx", {{"word/document.xml", docxBody({"Changed"})}});
  EXPECT_EQ(ResumeText(p), "Asha Rao\nEngineer\n");

  // Unreadable resumes give the empty text and leave no cache.
  p.user.resume = "gone.pdf";
  EXPECT_EQ(ResumeText(p), "");
  EXPECT_FALSE(FileExists(p.dir + "/gone.pdf.txt"));
  ASSERT_FALSE(WriteFileAtomic(p.dir + "/cv.rtf", "{\\rtf1}", 0644));
  p.user.resume = "cv.rtf";
  EXPECT_EQ(ResumeText(p), "");
  // A resume name that is a path never reaches outside the profile folder.
  ASSERT_FALSE(WriteFileAtomic(p.dir + "/outside.txt.txt", "secret", 0644));
  p.dir += "/profile";
  ASSERT_FALSE(MakeDirs(p.dir));
  p.user.resume = "../outside.txt";
  EXPECT_EQ(ResumeText(p), "");
}

TEST(Formats, OneTableForReaderAndUploads) {
  struct Case {
    std::string name;
    std::optional<Format> format;
    bool uploaded;
  } cases[] = {
      {"CV.PDF", Format::kPDF, true},      {"RESUME.DOCX", Format::kDOCX, true},
      {"notes.txt", Format::kText, true},  {"cv.md", Format::kText, false},
      {"cv.doc", std::nullopt, false},     {"cv.rtf", std::nullopt, false},
      {"cv", std::nullopt, false},         {"a.pdf/cv", std::nullopt, false},
      {"a.docx\\cv", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto f = FormatOf(c.name);
    ASSERT_EQ(f.has_value(), c.format.has_value()) << c.name;
    if (!f) continue;
    EXPECT_EQ(f->format, *c.format) << c.name;
    EXPECT_EQ(f->uploaded, c.uploaded) << c.name;
  }
  EXPECT_EQ(FormatNames(), ".docx, .pdf, .txt or .md");
  EXPECT_EQ(FormatNames(Formats::kUploaded), ".docx, .pdf or .txt");
}

}  // namespace
}  // namespace quorvel::resume
