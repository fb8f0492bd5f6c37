// The real server from outside, over real sockets, while others crowd it: thousands of peers
// without the token that connect and never finish a head, and AI requests that wait on a slow
// chat service, must leave the page's own requests answered at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"
#include "support/temp_folder.h"
#include "support/time_bound.h"
#include "ui/ai_fixture.h"
#include "ui/peer.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// The client sockets come from this process's own descriptors, which the server shares.
size_t raiseOwnDescriptorLimit() {
  rlimit r{};
  ::getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &r);
  ::getrlimit(RLIMIT_NOFILE, &r);
  return static_cast<size_t>(r.rlim_cur);
}

// Times the page's requests: every one must be 200 within the bound.
struct PageProbe {
  int rounds = 0;
  std::vector<std::string> faults;
  void check(const Reply& r, const std::string& what, std::chrono::steady_clock::duration took) {
    if (r.status != 200) faults.push_back(what + ": status " + std::to_string(r.status) + " " + r.body);
    if (took > TimeBound(1s))
      faults.push_back(what + ": " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                       " ms");
  }
};

using Crowd = ServerTest;

TEST_F(Crowd, StrangersHoldingSocketsLeaveThePageAnswered) {
  // 20,000 peers, fewer when the hard limit leaves no room for them beside the server's own.
  const size_t limit = raiseOwnDescriptorLimit();
  const size_t spare = std::min<size_t>(1500, limit / 4);
  const size_t count = std::min<size_t>(20000, limit - spare);
  ASSERT_GE(count, 600u) << "descriptor limit " << limit;  // still well over the server's cap
  const long rssBefore = ResidentKiB();

  std::atomic<bool> crowded{false};
  std::atomic<size_t> opened{0};
  std::thread crowd([&] {
    std::vector<Peer> peers;
    peers.reserve(count);
    // Half stay silent, half send most of a head and stop; none carries the token.
    const std::string unfinished =
        "GET /api/activity HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(16000, 'p');
    for (size_t i = 0; i < count; ++i) {
      // From 127.1.0.1 and on, 1,000 a source, so no connect waits for a free local port.
      Peer& p = peers.emplace_back(srv->Port(), 0,
                                   (127u << 24) | (1u << 16) | static_cast<in_addr_t>(1 + i / 1000));
      if (!p.ok()) continue;
      ++opened;
      if (i % 2) p.send(unfinished);
    }
    crowded = true;
    while (crowded) std::this_thread::sleep_for(20ms);  // held until the probe ends
  });

  PageProbe probe;
  long rssMax = 0;
  auto timed = [&](const std::string& what, auto&& call) {
    const auto from = std::chrono::steady_clock::now();
    Reply r = call();
    probe.check(r, what, std::chrono::steady_clock::now() - from);
  };
  auto round = [&] {
    timed("page", [&] { return call("GET", "/?t=" + srv->Token(), "", {}, false); });
    timed("activity", [&] { return get("/api/activity?since=0"); });
    timed("profile", [&] { return get("/api/profile/cand"); });  // reads the profile's files
    timed("reports", [&] { return get("/api/profile/cand/reports"); });
    rssMax = std::max(rssMax, ResidentKiB());
    ++probe.rounds;
  };
  while (!crowded) {
    round();
    std::this_thread::sleep_for(20ms);
  }
  for (int i = 0; i < 5; ++i) round();  // with every stranger connected
  crowded = false;
  crowd.join();

  EXPECT_GE(opened.load(), count * 9 / 10);
  EXPECT_GE(probe.rounds, 6);
  EXPECT_TRUE(probe.faults.empty()) << probe.faults.size() << " faults, first: " << probe.faults.front();
  EXPECT_LT(rssMax - rssBefore, 400 * 1024) << "KiB grown with " << count << " strangers";
  // Gone, they leave the server as it was.
  Reply after = get("/api/activity?since=0");
  EXPECT_EQ(after.status, 200);
}

// Twenty readers of a 50 MB report, page or CSV file, that never read it hold a socket buffer
// each, not the file; one that reads gets the page whole, the report script before its end.
TEST_F(Crowd, ReadersThatNeverReadABigReportCostNoMemory) {
  ASSERT_FALSE(MakeDirs(s.profile.ReportsDir()));
  constexpr off_t kSize = 50 << 20;
  constexpr std::string_view kEnd = "</body></html>";
  for (const std::string file : {"2099-01-01_0000.csv", "2099-01-01_0000.html"}) {
    const std::string path = JoinPath(s.profile.ReportsDir(), file);
    ASSERT_FALSE(WriteFileAtomic(path, "<html><body>"));
    ASSERT_EQ(::truncate(path.c_str(), kSize), 0);
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, kEnd.data(), kEnd.size(), kSize - static_cast<off_t>(kEnd.size())),
              static_cast<ssize_t>(kEnd.size()));
    ::close(fd);
    const std::string ask = "GET /reports/cand/" + file + "?t=" + srv->Token() +
                            " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv->Port()) + "\r\n\r\n";
    const long before = ResidentKiB();
    {
      std::vector<Peer> readers;
      for (int i = 0; i < 20; ++i) {
        readers.emplace_back(srv->Port(), 16384);
        ASSERT_TRUE(readers.back().send(ask));
      }
      std::this_thread::sleep_for(TimeBound(1s));
      EXPECT_LT(ResidentKiB() - before, 100 * 1024) << "KiB grown, " << file;
      EXPECT_EQ(get("/api/activity?since=0").status, 200);
    }
    if (!EndsWith(file, ".html")) continue;
    Peer whole(srv->Port());
    ASSERT_TRUE(whole.send(ask));
    auto r = whole.read(TimeBound(20s));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_GT(r->body.size(), static_cast<size_t>(kSize));
    const size_t script = r->body.rfind("<script>");
    ASSERT_NE(script, std::string::npos);
    EXPECT_EQ(r->body.substr(r->body.size() - kEnd.size()), kEnd);
    EXPECT_EQ(script, static_cast<size_t>(kSize) - kEnd.size());
    EXPECT_TRUE(Contains(r->body.substr(script), "Re-apply"));
  }
}

// Only report files answer byte ranges; the page and the API answer whole.
TEST_F(Crowd, RangesOfReportFilesOnly) {
  ASSERT_FALSE(MakeDirs(s.profile.ReportsDir()));
  ASSERT_FALSE(WriteFileAtomic(JoinPath(s.profile.ReportsDir(), "r.csv"), "a,b\n1,2\n"));
  ASSERT_FALSE(WriteFileAtomic(JoinPath(s.profile.ReportsDir(), "r.html"), "<html><body>r</body></html>"));
  struct Case {
    std::string range;
    int status;
    std::string body, contentRange;
  };
  const Case cases[] = {
      {"", 200, "a,b\n1,2\n", ""},
      {"bytes=4-6", 206, "1,2", "bytes 4-6/8"},
      {"bytes=4-", 206, "1,2\n", "bytes 4-7/8"},
      {"bytes=-3", 206, ",2\n", "bytes 5-7/8"},
      {"bytes=6-100", 206, "2\n", "bytes 6-7/8"},
      {"bytes=8-", 416, "", "bytes */8"},
      {"bytes=0-1,4-5", 200, "a,b\n1,2\n", ""},  // several: the whole file
      {"bytes=3-1", 200, "a,b\n1,2\n", ""},
      {"items=0-1", 200, "a,b\n1,2\n", ""},
  };
  for (const auto& c : cases) {
    httplib::Headers h;
    if (!c.range.empty()) h.emplace("Range", c.range);
    Reply r = call("GET", "/reports/cand/r.csv", "", h);
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.body, c.body) << c.range;
    auto cr = r.headers.find("Content-Range");
    EXPECT_EQ(cr == r.headers.end() ? "" : cr->second, c.contentRange) << c.range;
  }
  for (const std::string& path : std::vector<std::string>{"/?t=" + srv->Token(), "/api/activity?since=0",
                                                          "/api/profiles", "/reports/cand/r.html"}) {
    Reply asked = call("GET", path, "", {{"Range", "bytes=0-1"}});
    EXPECT_EQ(asked.status, 200) << path;
    EXPECT_GT(asked.body.size(), 2u) << path;
    EXPECT_EQ(asked.headers.count("Content-Range"), 0u) << path;
  }
}

// A reports folder that is a link elsewhere is neither listed nor served, and says so.
TEST_F(Crowd, ALinkedReportsFolderIsRefused) {
  TempFolder elsewhere;
  ASSERT_FALSE(WriteFileAtomic(elsewhere.sub("2099-01-01_0000.html"), "<html><body>theirs</body></html>"));
  ASSERT_FALSE(WriteFileAtomic(elsewhere.sub("2099-01-01_0000.csv"), "theirs\n"));
  const std::string reports = s.profile.ReportsDir();
  std::filesystem::remove_all(reports);
  std::filesystem::create_directory_symlink(elsewhere.path(), reports);
  for (const std::string path : {"/api/profile/cand/reports", "/reports/cand/2099-01-01_0000.html",
                                 "/reports/cand/2099-01-01_0000.csv"}) {
    Reply r = get(path);
    EXPECT_EQ(r.status, 500) << path;
    EXPECT_FALSE(Contains(r.body, "theirs")) << path;
    EXPECT_EQ(r.json.value("error", ""),
              "profiles/cand/reports is a link, not a folder: it points to " + elsewhere.path())
        << path;
  }
}

class SlowAI : public AIServerTest {
 protected:
  void prepare() override {
    AIServerTest::prepare();
    giveResume();
  }
  void TearDown() override {
    chat.Stop();  // wakes the waiting chat requests, so the handlers end
    for (auto& t : waiting) t.join();
    AIServerTest::TearDown();
  }
  std::vector<std::thread> waiting;
};

TEST_F(SlowAI, WaitingSuggestionsLeaveTheActivityAnswered) {
  storeKey();
  fakes::ChatScript slow = fakes::Reply("", R"({"stacks":[]})");
  slow.delay = 60s;
  chat.Script(slow);
  const int port = srv->Port();
  const std::string token = srv->Token();
  for (int i = 0; i < 80; ++i)
    waiting.emplace_back([port, token] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(120, 0);
      (void)c.Post("/api/profile/cand/suggest-stack", {{"X-Token", token}}, R"({"area":"Data"})",
                   "application/json");
    });
  // The chat service holds as many as it has threads; the rest wait behind them.
  const auto until = std::chrono::steady_clock::now() + TimeBound(5s);
  while (chat.InFlight() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  ASSERT_GE(chat.InFlight(), 4);
  std::this_thread::sleep_for(300ms);  // every request is in

  PageProbe probe;
  for (int i = 0; i < 5; ++i) {
    const auto from = std::chrono::steady_clock::now();
    Reply r = get("/api/activity?since=0");
    probe.check(r, "activity", std::chrono::steady_clock::now() - from);
  }
  EXPECT_TRUE(probe.faults.empty()) << probe.faults.front();
}

}  // namespace
}  // namespace quorvel::testing
