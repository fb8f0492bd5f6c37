// Files and links that other programs plant in a profile folder, tried over real sockets: a day
// log that is a FIFO holds no request and no run, and nothing is written outside the data folder
// through a link in place of the day log, the logs or reports folder, or the profile folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "support/temp_folder.h"
#include "ui/fixture.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PlantedFiles : public ServerTest {
 protected:
  void TearDown() override {
    // Writers still blocked on the FIFO (when its opening waits for a reader) are let go, so
    // that the server can end.
    if (!fifo.empty()) {
      reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      ::unlink(fifo.c_str());
    }
    ServerTest::TearDown();
    if (reader >= 0) ::close(reader);
  }

  std::string dayLog() { return s.profile.dir + "/logs/" + DateText(Now()) + ".log"; }
  Reply markJobs(const std::string& id = "cand") {
    return post("/api/profile/" + id + "/mark-jobs",
                R"({"portal":"naukri","action":"remove","ids":["123456789"]})");
  }
  // A test run to its end; its report page's text, empty when it wrote none.
  std::string testRun() {
    Reply r = post("/api/profile/cand/run", R"({"dry_run":true})");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(waitIdle());
    Json a = poll();
    const std::string report = a.is_object() ? a.value("report", "") : "";
    if (report.empty()) return "";
    return ReadFile(s.profile.dir + "/reports/" + report).value_or("");
  }
  static std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string fifo;
  int reader = -1;
};

TEST_F(PlantedFiles, ADayLogThatIsAFifoHoldsNoRequestAndNoRun) {
  ASSERT_FALSE(MakeDirs(s.profile.dir + "/logs"));
  fifo = dayLog();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  (void)s.Store();  // the job store exists before the requests come

  std::atomic<int> answered{0};
  std::vector<std::thread> requests;
  for (int i = 0; i < 80; ++i)
    requests.emplace_back([&] {
      if (markJobs().status == 200) ++answered;
    });
  std::this_thread::sleep_for(300ms);
  const auto t0 = std::chrono::steady_clock::now();
  Reply users = get("/api/profiles");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_EQ(users.status, 200);
  for (auto& t : requests) t.join();
  EXPECT_EQ(answered.load(), 80);
  // The lines the file did not take are still shown.
  EXPECT_TRUE(hasLine(poll(), "You cleared 0 close call(s) from the naukri list (remove)"));

  // A run on the profile goes to its end and its report says the day log is incomplete.
  const std::string page = testRun();
  EXPECT_TRUE(hasLine(poll(), "Run start (TEST RUN)"));
  EXPECT_TRUE(Contains(page, "The day log is incomplete: ")) << page;
  EXPECT_TRUE(Contains(page, "lines could not be written (open " + fifo + ": not a regular file).")) << page;
}

TEST_F(PlantedFiles, NothingIsWrittenThroughALink) {
  TempFolder outside("qv-outside");
  const std::string dir = s.profile.dir;
  ASSERT_FALSE(WriteFileAtomic(outside.sub("file.log"), "theirs\n"));
  ASSERT_FALSE(MakeDirs(outside.sub("folder")));
  ASSERT_FALSE(MakeDirs(dir + "/logs"));
  (void)s.Store();

  {  // the day log is a link to a file outside
    fs::create_symlink(outside.sub("file.log"), dayLog());
    EXPECT_EQ(markJobs().status, 200);
    EXPECT_FALSE(testRun().empty());
    EXPECT_EQ(ReadFile(outside.sub("file.log")).value_or(""), "theirs\n");
    fs::remove(dayLog());
  }
  {  // logs/ is a link: no day log in its target, the lines are still shown
    fs::remove_all(dir + "/logs");
    fs::create_symlink(outside.sub("folder"), dir + "/logs");
    EXPECT_EQ(markJobs().status, 200);
    const std::string page = testRun();
    EXPECT_TRUE(hasLine(poll(), "Run start (TEST RUN)"));
    EXPECT_TRUE(Contains(
        page, "(profiles/cand/logs is a link, not a folder: it points to " + outside.sub("folder") + ")."))
        << page;
    EXPECT_TRUE(fs::is_empty(outside.sub("folder")));
    fs::remove(dir + "/logs");
  }
  {  // reports/ is a link: no report in its target, and the run says why
    fs::remove_all(dir + "/reports");
    fs::create_symlink(outside.sub("folder"), dir + "/reports");
    EXPECT_EQ(testRun(), "");
    EXPECT_TRUE(hasLine(poll(), "report write failed: profiles/cand/reports is a link, not a folder"));
    EXPECT_TRUE(fs::is_empty(outside.sub("folder")));
    fs::remove(dir + "/reports");
  }
  {  // a profile folder that is a link is that profile's error; nothing is made in its target
    ASSERT_FALSE(WriteFileAtomic(outside.sub("folder/profile.yaml"), "user:\n  name: Elsewhere\n"));
    fs::create_symlink(outside.sub("folder"), config::ProfilesDir() + "/linked");
    const auto before = listing(outside.path());
    const std::string why =
        "profile \"linked\": profiles/linked is a link, not a folder: it points to " + outside.sub("folder");
    for (const auto& [method, tail] : {std::pair<std::string, std::string>{"GET", ""},
                                       {"GET", "/answers"},
                                       {"POST", "/run"},
                                       {"POST", "/mark-jobs"}}) {
      Reply r = call(method, "/api/profile/linked" + tail, R"({"dry_run":true})");
      EXPECT_EQ(r.status, 404) << method << tail;
      EXPECT_EQ(r.json.value("error", r.body), why) << method << tail;
    }
    EXPECT_EQ(get("/api/profiles").status, 200);
    EXPECT_EQ(listing(outside.path()), before);
  }
}

}  // namespace
}  // namespace quorvel::testing
