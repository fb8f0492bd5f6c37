// The real server from outside, over real sockets, while others crowd it: thousands of peers
// without the token that connect and never finish a head, and AI requests that wait on a slow
// chat service, must leave the page's own requests answered at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"
#include "support/memory_bound.h"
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

// Strangers in processes of their own, as other programs are, with descriptors of their own:
// `count` connections without the token, from 127.1.0.1 and on, 1,000 a source address so no
// connect waits for a free local port. Half stay silent, half send most of a head and stop.
// Between fork and their end the children make system calls only.
class Strangers {
 public:
  Strangers(int port, size_t count, size_t children) {
    const std::string unfinished =
        "GET /api/activity HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(16000, 'p');
    for (size_t c = 0; c < children; ++c) {
      int ready[2], hold[2];
      if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
      const pid_t pid = ::fork();
      if (pid == 0) {
        // None of the server's sockets stays open in here.
        int keep[2] = {std::min(ready[1], hold[0]), std::max(ready[1], hold[0])};
        ::close_range(3, keep[0] - 1, 0);
        ::close_range(keep[0] + 1, keep[1] - 1, 0);
        ::close_range(keep[1] + 1, ~0u, 0);
        uint32_t opened = 0;
        for (size_t i = c; i < count; i += children) {
          int fd = ConnectLoopback(port, 0, (127u << 24) | (1u << 16) | static_cast<in_addr_t>(1 + i / 1000));
          if (fd < 0) continue;
          ++opened;
          if (i % 2) (void)::send(fd, unfinished.data(), unfinished.size(), MSG_NOSIGNAL);
        }
        (void)!::write(ready[1], &opened, sizeof opened);
        char b;
        (void)!::read(hold[0], &b, 1);  // until the test lets them go
        ::_exit(0);
      }
      ::close(ready[1]);
      ::close(hold[0]);
      kids_.push_back({pid, ready[0], hold[1]});
    }
  }
  ~Strangers() {
    for (auto& k : kids_) {
      ::close(k.ready);
      ::close(k.hold);
      ::waitpid(k.pid, nullptr, 0);
    }
  }

  // The connections made, once every child has made its share.
  std::optional<size_t> opened() {
    for (auto& k : kids_) {
      pollfd p{k.ready, POLLIN, 0};
      uint32_t n = 0;
      if (k.opened < 0 && ::poll(&p, 1, 0) == 1 && ::read(k.ready, &n, sizeof n) == sizeof n) k.opened = n;
    }
    size_t sum = 0;
    for (auto& k : kids_) {
      if (k.opened < 0) return std::nullopt;
      sum += static_cast<size_t>(k.opened);
    }
    return sum;
  }

 private:
  struct Kid {
    pid_t pid;
    int ready, hold;
    long opened = -1;
  };
  std::vector<Kid> kids_;
};

using Crowd = ServerTest;

TEST_F(Crowd, StrangersHoldingSocketsLeaveThePageAnswered) {
  // 20,000 strangers in two processes, fewer when the hard limit leaves no room for them.
  const size_t limit = raiseOwnDescriptorLimit();
  const size_t count = std::min<size_t>(20000, 2 * (limit - std::min<size_t>(1000, limit / 4)));
  ASSERT_GE(count, 600u) << "descriptor limit " << limit;
  const long rssBefore = ResidentKiB();
  Strangers crowd(srv->Port(), count, 2);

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
    timed("late head", [&] {  // as a browser may: connected first, asked a moment later
      Peer p(srv->Port());
      std::this_thread::sleep_for(50ms);
      p.send("GET /api/activity?since=0 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv->Port()) +
             "\r\nX-Token: " + srv->Token() + "\r\n\r\n");
      auto r = p.read(TimeBound(1s));
      Reply out;
      out.status = r ? r->status : -1;
      out.body = r ? r->body : "closed unanswered";
      return out;
    });
    rssMax = std::max(rssMax, ResidentKiB());
    ++probe.rounds;
  };
  std::optional<size_t> opened;
  while (!(opened = crowd.opened())) {
    round();
    std::this_thread::sleep_for(20ms);
  }
  for (int i = 0; i < 5; ++i) round();  // with every stranger connected
  std::printf("[figure] %zu strangers: %ld KiB grown at most\n", *opened, rssMax - rssBefore);

  EXPECT_GE(*opened, count * 9 / 10);
  EXPECT_GE(probe.rounds, 6);
  EXPECT_TRUE(probe.faults.empty()) << probe.faults.size() << " faults, first: " << probe.faults.front();
  // About 6 KiB a stranger and the unfinished heads' budget.
  EXPECT_LT(rssMax - rssBefore, MemoryBound(static_cast<long>(count) * 6 + 32 * 1024))
      << "KiB grown with " << count << " strangers";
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
      EXPECT_LT(ResidentKiB() - before, MemoryBound(100 * 1024)) << "KiB grown, " << file;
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
  // n suggestions that wait a minute on the chat service, each on a thread of its own; `done`
  // (when given) gets each reply, which outlives the test body (the fixture's end wakes them).
  void askSlowly(int n, std::function<void(const httplib::Result&)> done = {}) {
    storeKey();
    fakes::ChatScript slow = fakes::Reply("", R"({"stacks":[]})");
    slow.delay = 60s;
    chat.Script(slow);
    for (int i = 0; i < n; ++i)
      waiting.emplace_back([port = srv->Port(), token = srv->Token(), done] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(120, 0);
        auto r = c.Post("/api/profile/cand/suggest-stack", {{"X-Token", token}}, R"({"area":"Data"})",
                        "application/json");
        if (done) done(r);
      });
  }
  std::vector<std::thread> waiting;
};

TEST_F(SlowAI, WaitingSuggestionsLeaveTheActivityAnswered) {
  askSlowly(80);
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

TEST_F(SlowAI, StopAndTheAIsBusyAnswerAtOnceBesideWaitingSuggestions) {
  struct Replies {
    std::mutex mu;
    std::vector<int> statuses;
    std::vector<std::string> busyTexts;
  };
  auto got = std::make_shared<Replies>();
  askSlowly(80, [got](const httplib::Result& r) {
    std::lock_guard lk(got->mu);
    got->statuses.push_back(r ? r->status : -1);
    if (r && r->status == 429)
      got->busyTexts.push_back(Json::parse(r->body, nullptr, false).value("error", ""));
  });
  // All but the few the AI is given are answered at once.
  const auto until = std::chrono::steady_clock::now() + TimeBound(10s);
  auto answered = [&] {
    std::lock_guard lk(got->mu);
    return got->statuses.size();
  };
  while (answered() < 72 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  {
    std::lock_guard lk(got->mu);
    ASSERT_EQ(got->statuses.size(), 72u);
    EXPECT_EQ(std::count(got->statuses.begin(), got->statuses.end(), 429), 72);
    EXPECT_EQ(got->busyTexts.front(), "The AI is busy with other requests - try again in a moment.");
  }
  EXPECT_LE(chat.InFlight(), 8);

  const auto from = std::chrono::steady_clock::now();
  Reply stop = post("/api/stop", "{}");
  EXPECT_LT(std::chrono::steady_clock::now() - from, TimeBound(1s));
  EXPECT_EQ(stop.status, 409);
  EXPECT_EQ(stop.json.value("error", ""), "No run is going on");
}

}  // namespace
}  // namespace quorvel::testing
