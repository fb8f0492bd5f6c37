// The cached text beside a resume follows the reader and the file: a text an older reader wrote
// (or one without the reader's mark), or one read from another file, is read again and
// replaced; this reader's own of the file as it is is used as it is, and the cache's state can be
// had without reading the text or the resume.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  // Unmarked, an older reader's, and this reader's from before the cache named its file.
  for (const std::string& old :
       {std::string("Asha Rao Backend Engineer (the first reader's text)"),
        std::string("\x01quorvel resume reader 1\nAsha Rao Backend Engineer"),
        "\x01quorvel resume reader " + std::to_string(kReaderVersion) + "\nAsha Rao Backend Engineer"}) {
    SCOPED_TRACE(old);
    ASSERT_FALSE(WriteFileAtomic(p_.ResumePath() + ".txt", old, 0644));
    EXPECT_EQ(CachedText(p_.ResumePath()), std::nullopt);
    // As it stands: not current, no skills kept, and the resume not read.
    CacheState stored = StoredResume(p_);
    EXPECT_FALSE(stored.current);
    EXPECT_EQ(stored.skills, std::nullopt);
    EXPECT_EQ(cacheFile(), old);
    EXPECT_EQ(ResumeText(p_), fresh);
    // Rewritten for this reader: read from the cache from now on.
    EXPECT_EQ(CachedText(p_.ResumePath()), fresh);
    EXPECT_THAT(cacheFile(), AllOf(StartsWith("\x01quorvel resume reader "), Not(HasSubstr("first reader"))));
  }
  EXPECT_TRUE(StoredResume(p_).current);
  // A resume that can no longer be read keeps the older reader's text.
  ASSERT_FALSE(WriteFileAtomic(p_.ResumePath() + ".txt", "Asha Rao, read before", 0644));
  ASSERT_EQ(::unlink(p_.ResumePath().c_str()), 0);
  EXPECT_EQ(ResumeText(p_), "Asha Rao, read before");
  RemoveCachedText(p_.ResumePath());
  EXPECT_EQ(ResumeText(p_), "");
}

// The cache names the file it was read from: a resume replaced or rewritten since is read again,
// while the one read is served from the cache alone, with the skills kept beside its text.
TEST_F(CacheTest, TheCacheServesOnlyTheFileItWasReadFrom) {
  const std::string path = p_.ResumePath();
  const std::string text = "Asha Rao\nSkills: Go, Kafka\n";
  ASSERT_FALSE(WriteFileAtomic(path, text, 0644));
  EXPECT_EQ(ResumeText(p_), text);
  EXPECT_EQ(StoredResume(p_).skills, Parse(text).skills);
  EXPECT_THAT(*StoredResume(p_).skills, ::testing::ElementsAre("Go", "Kafka"));
  // Served as cached while the file stays.
  ASSERT_FALSE(WriteCachedText(path, "as cached\n", *IdentityOf(path)));
  EXPECT_EQ(ResumeText(p_), "as cached\n");
  struct Change {
    std::string what;
    std::function<void()> make;
  } changes[] = {
      {"replaced", [&] { ASSERT_FALSE(WriteFileAtomic(path, text, 0644)); }},
      {"rewritten in place", [&] { std::ofstream(path, std::ios::trunc) << "Asha Rao\nSkills: Go, Rust\n"; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(WriteCachedText(path, "as cached\n", *IdentityOf(path)));
    c.make();
    EXPECT_EQ(CachedText(path), std::nullopt);
    EXPECT_FALSE(StoredResume(p_).current);
    EXPECT_EQ(StoredResume(p_).skills, std::vector<std::string>{});  // the cached text's
    EXPECT_EQ(ResumeText(p_), *ReadFile(path));
    EXPECT_TRUE(StoredResume(p_).current);
  }
}

// A resume replaced while it was read (an upload beside a re-read): the text of the old file,
// cached after the new file's own, is never taken for the new file's.
TEST_F(CacheTest, AReplaceDuringTheReadNeverLeavesTheOldTextCurrent) {
  const std::string path = p_.ResumePath();
  auto old = ReadResume(path);
  ASSERT_TRUE(old) << old.error().message();
  // The replace as the upload makes it: the old text goes, the new file moves in with its own.
  const std::string upload = p_.dir + "/resume.upload.txt";
  ASSERT_FALSE(WriteFileAtomic(upload, "Asha Rao\nStaff Engineer\n", 0644));
  auto fresh = ReadResume(upload);
  ASSERT_TRUE(fresh) << fresh.error().message();
  RemoveCachedText(path);
  ASSERT_EQ(::rename(upload.c_str(), path.c_str()), 0);
  ASSERT_FALSE(WriteCachedText(path, fresh->text, fresh->from));
  EXPECT_EQ(CachedText(path), "Asha Rao\nStaff Engineer\n");
  // The re-read's write lands last.
  ASSERT_FALSE(WriteCachedText(path, old->text, old->from));
  EXPECT_EQ(CachedText(path), std::nullopt);
  EXPECT_FALSE(StoredResume(p_).current);
  EXPECT_EQ(ResumeText(p_), "Asha Rao\nStaff Engineer\n");
  EXPECT_EQ(CachedText(path), "Asha Rao\nStaff Engineer\n");
}

// The cache holds whole the most text the reader gives (a larger one it refuses), so such a
// text is read back, never made again.
TEST_F(CacheTest, TheReadersLargestTextIsReadBack) {
  const std::string full(kMaxResumeText, 'a');
  ASSERT_FALSE(WriteCachedText(p_.ResumePath(), full, *IdentityOf(p_.ResumePath())));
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
