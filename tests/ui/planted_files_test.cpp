// Files and links that other programs plant in the data folder, tried over real sockets: a day
// log that is a FIFO holds no request and no run, and nothing is written outside the data folder
// through a link in place of the day log or of any folder; links above the data folder are the
// user's own layout and every job-store request and run works there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "engine/db.h"
#include "support/linked_home.h"
#include "support/temp_folder.h"
#include "support/time_bound.h"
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
  // A test run to its end; its report page's text (read in the profile folder `dir`), empty
  // when it wrote none.
  std::string testRun(std::string dir = "") {
    if (dir.empty()) dir = s.profile.dir;
    Reply r = post("/api/profile/cand/run", R"({"dry_run":true})");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(waitIdle());
    Json a = poll();
    const std::string report = a.is_object() ? a.value("report", "") : "";
    if (report.empty()) return "";
    return ReadFile(dir + "/reports/" + report).value_or("");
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
  EXPECT_LT(std::chrono::steady_clock::now() - t0, TimeBound(1s));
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

TEST_F(PlantedFiles, NothingIsWrittenThroughALinkedDayLog) {
  TempFolder outside("qv-outside");
  ASSERT_FALSE(WriteFileAtomic(outside.sub("file.log"), "theirs\n"));
  ASSERT_FALSE(MakeDirs(s.profile.dir + "/logs"));
  (void)s.Store();
  fs::create_symlink(outside.sub("file.log"), dayLog());
  EXPECT_EQ(markJobs().status, 200);
  EXPECT_FALSE(testRun().empty());
  EXPECT_EQ(ReadFile(outside.sub("file.log")).value_or(""), "theirs\n");
}

// A link in place of any folder of the data folder is not followed: nothing is written through
// it, what cannot be written says which link stands where, a browser folder behind one is no
// connection, and a profile behind one shows in the user list as a profile that cannot be loaded.
struct LinkedFolderCase {
  std::string link;  // in the data folder
  bool profile;      // the profile itself cannot be used
};
void PrintTo(const LinkedFolderCase& c, std::ostream* os) { *os << c.link; }

class LinkedFolder : public PlantedFiles, public ::testing::WithParamInterface<LinkedFolderCase> {};

TEST_P(LinkedFolder, NothingIsWrittenThroughIt) {
  const LinkedFolderCase& c = GetParam();
  TempFolder outside("qv-outside");
  s.profile.browser.connectedAt = "2026-03-01 09:00";
  ASSERT_FALSE(s.profile.Save());
  ASSERT_FALSE(MakeDirs(s.profile.dir + "/browser"));
  ASSERT_FALSE(WriteFileAtomic(s.profile.dir + "/browser/Local State", "{}"));
  (void)s.Store();
  const std::string at = config::Home() + "/" + c.link;
  const std::string to = outside.sub("folder");
  ASSERT_FALSE(MakeDirs(at));
  ASSERT_FALSE(WriteFileAtomic(at + "/theirs", "theirs"));
  fs::rename(at, to);
  fs::create_directory_symlink(to, at);
  const auto before = listing(outside.path());
  const std::string why = c.link + " is a link, not a folder: it points to " + to;

  Reply users = get("/api/profiles");
  ASSERT_EQ(users.status, 200);
  Reply one = get("/api/profile/cand");
  if (c.profile) {
    const Json broken = Json::parse(
        R"([{"name":"cand","label":"cand","person":"cand","email":"","connected":false,"linkedin":false,)"
        R"("applied_today":0,"last_run":"","problems":0,"running":false}])");
    EXPECT_EQ(users.json["users"], c.link == "profiles" ? Json::array() : broken);
    for (const Reply& r : {one, markJobs(), post("/api/profile/cand/run", R"({"dry_run":true})"),
                           get("/api/profile/cand/answers")}) {
      EXPECT_EQ(r.status, 404) << r.body;
      EXPECT_EQ(r.json.value("error", r.body),
                c.link == "profiles" ? "profile \"cand\": the profiles folder is a link, not a folder"
                                     : "profile \"cand\": its folder is a link, not a folder");
    }
  } else {
    const bool browser = EndsWith(c.link, "/browser");
    ASSERT_EQ(users.json["users"].size(), 1u);
    EXPECT_EQ(users.json["users"][0]["connected"], !browser);
    EXPECT_EQ(one.json.value("connected", browser), !browser) << one.body;
    EXPECT_TRUE(one.json.contains("portal_stats")) << one.body;
    EXPECT_EQ(markJobs().status, 200);
    const std::string page = testRun();
    EXPECT_TRUE(hasLine(poll(), "Run start (TEST RUN)"));
    if (EndsWith(c.link, "/logs")) {
      EXPECT_TRUE(Contains(page, "(" + why + ").")) << page;
    } else if (EndsWith(c.link, "/reports")) {
      EXPECT_EQ(page, "");
      EXPECT_TRUE(hasLine(poll(), "report write failed: " + why));
    } else {
      EXPECT_FALSE(page.empty());
    }
  }
  EXPECT_EQ(listing(outside.path()), before);
}

INSTANTIATE_TEST_SUITE_P(EachFolder, LinkedFolder,
                         ::testing::Values(LinkedFolderCase{"profiles", true},
                                           LinkedFolderCase{"profiles/cand", true},
                                           LinkedFolderCase{"profiles/cand/logs", false},
                                           LinkedFolderCase{"profiles/cand/reports", false},
                                           LinkedFolderCase{"profiles/cand/debug", false},
                                           LinkedFolderCase{"profiles/cand/browser", false}),
                         [](const ::testing::TestParamInfo<LinkedFolderCase>& info) {
                           return ReplaceAll(info.param.link, "/", "_");
                         });

// Links above the data folder are the user's own layout: the job store, a run and the answer
// endpoints work there as anywhere.
TEST_F(PlantedFiles, ADataFolderReachedThroughALinkHasItsStore) {
  TempFolder root("qv-layout");
  for (const auto& layout : LinkedHomes()) {
    SCOPED_TRACE(layout.name);
    EnvVars env;
    const std::string data = layout.lay(root.path(), env);
    ASSERT_EQ(config::Home(), data);
    config::Profile p = s.profile;
    p.dir.clear();
    ASSERT_FALSE(p.Save());

    Reply one = get("/api/profile/cand");
    EXPECT_EQ(one.status, 200);
    EXPECT_TRUE(one.json.contains("portal_stats")) << one.body;
    EXPECT_EQ(markJobs().status, 200);
    const std::string answer = R"({"question":"Notice period?","match":"notice period","answer":"30 days"})";
    for (const auto& [method, tail, body] :
         {std::tuple<std::string, std::string, std::string>{"GET", "/answers", ""},
          {"POST", "/answers", R"({"key":"notice period","answer":"30"})"},
          {"GET", "/unanswered", ""},
          {"POST", "/answer", answer},
          {"POST", "/dismiss", R"({"question":"Notice period?"})"}}) {
      Reply r = call(method, "/api/profile/cand" + tail, body);
      EXPECT_EQ(r.status, 200) << method << " " << tail << ": " << r.body;
    }
    const std::string page = testRun(data + "/profiles/cand");
    EXPECT_FALSE(page.empty());
    EXPECT_FALSE(Contains(page, "database error")) << page;
    EXPECT_FALSE(hasLine(poll(), "database error"));
    auto db = engine::OpenDB(p.DBPath());
    ASSERT_TRUE(db) << db.error().message();
    EXPECT_FALSE(db->Stats().lastRun.empty());
  }
}

}  // namespace
}  // namespace quorvel::testing
