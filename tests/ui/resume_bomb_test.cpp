// A Word file that unpacks to a huge body, uploaded many times at once to the real server: the
// child reads it, so the program's memory hardly grows, and each upload is refused in words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "resume/child.h"
#include "support/memory_bound.h"
#include "ui/profile_fixture.h"

namespace quorvel::testing {
namespace {

using ::testing::AnyOf;
using ResumeBomb = ProfileServerTest;

TEST_F(ResumeBomb, EightAtOnceCostTheProgramLittle) {
  std::string bytes;
  {
    // 50 MB of empty paragraphs, just under the body's cap, packed as tightly as deflate can.
    std::string xml = "<w:document><w:body>";
    xml.reserve(49u << 20);
    while (xml.size() + 6 <= (49u << 20)) xml += "<w:p/>";
    xml += "</w:body></w:document>";
    const std::string path = tmp.sub("bomb.docx");
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_TRUE(za);
    zip_source_t* src = zip_source_buffer(za, xml.data(), xml.size(), 0);
    zip_int64_t idx = zip_file_add(za, "word/document.xml", src, 0);
    ASSERT_GE(idx, 0);
    ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9), 0);
    ASSERT_EQ(zip_close(za), 0);
    bytes = ReadFile(path).value_or("");
  }
  ASSERT_FALSE(bytes.empty());
  ASSERT_LT(bytes.size(), 80u << 10);

  // The peak from here on: writing 5 to clear_refs resets it to the present size.
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const long before = StatusKiB("VmRSS");
  ASSERT_GT(before, 0);

  std::vector<Reply> replies(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < replies.size(); ++i) {
    threads.emplace_back([&, i] {
      if (i % 2 == 0)
        replies[i] = uploadB64("/api/resume/peek", "cv.docx", bytes);
      else
        replies[i] =
            uploadB64("/api/profiles", "cv.docx", bytes, {{"name", "Bomb " + std::to_string(i), "", ""}});
    });
  }
  for (auto& t : threads) t.join();
  const long peak = StatusKiB("VmHWM");

  const std::string noText = "no text in this resume (a scanned image?)";
  const std::string slow = "not a valid .docx (reading it took too long; the file may be damaged)";
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(replies[i].status, 400) << replies[i].body;
    if (i % 2 == 0)
      EXPECT_THAT(errorOf(replies[i]), AnyOf("Could not read that resume: " + noText + ".",
                                             "Could not read that resume: " + slow + "."));
    else
      EXPECT_THAT(errorOf(replies[i]),
                  AnyOf("Could not read the resume: " + noText, "Could not read the resume: " + slow));
  }
  EXPECT_LT(peak - before, MemoryBound(100 * 1024)) << "before " << before << " kB, peak " << peak << " kB";
  // Each child within its own cap, in every build: under AddressSanitizer the sanitizer's
  // allocator keeps it, checking the resident memory a few times a second.
  struct rusage children {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, static_cast<long>(resume::kReaderMemoryMB * 1024 * 5 / 4));
}

}  // namespace
}  // namespace quorvel::testing
