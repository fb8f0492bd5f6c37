// The real server from outside, over real sockets, while others crowd it: thousands of peers
// without the token that connect and never finish a head, and AI requests that wait on a slow
// chat service, must leave the page's own requests answered at once.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "base/files.h"
#include "config/profile.h"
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
  const size_t count = std::min<size_t>(20000, limit > 1500 ? limit - 1500 : 0);
  ASSERT_GE(count, 5000u) << "descriptor limit " << limit;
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
      Peer& p = peers.emplace_back(srv->Port());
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

class SlowAI : public AIServerTest {
 protected:
  void prepare() override {
    AIServerTest::prepare();
    auto p = config::Load("cand");
    ASSERT_TRUE(p.has_value());
    ASSERT_FALSE(
        WriteFileAtomic(JoinPath(p->dir, "cv.txt"), "Asha Rao\nGo Developer\nGo, Kubernetes\n", 0600));
    p->user.resume = "cv.txt";
    ASSERT_FALSE(p->Save());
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
