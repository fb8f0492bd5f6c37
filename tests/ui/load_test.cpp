// The activity poll under load: 50 clients poll every 100 ms, first with no run, then for 20 s
// beside a running run, then with no run again. Every request must succeed, the run must not
// slow the poll (its times beside the run are held against the times without it, taken on the
// same machine at the same load, within a loose bound of their own), and the run keep its pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "ui/fixture.h"

using namespace std::chrono_literals;

namespace quorvel::testing {
namespace {

constexpr int kClients = 50;
constexpr auto kEvery = 100ms;
constexpr auto kIdle = 8s;      // each of the two stretches without a run
constexpr auto kBeside = 20s;   // beside the run
constexpr auto kSearch = 50ms;  // each search of the run takes this long
constexpr auto kSettle = 1s;    // for the clients to connect before the timed polls

// The times of one stretch of polling, in milliseconds, sorted.
struct Polls {
  std::vector<double> ms;
  int errors = 0;
  double secs = 0;

  double pct(double p) const { return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))]; }
  void add(const Polls& o) {
    ms.insert(ms.end(), o.ms.begin(), o.ms.end());
    std::sort(ms.begin(), ms.end());
    errors += o.errors;
    secs += o.secs;
  }
  std::string text() const {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "%zu requests in %.1f s, %d errors; p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms",
                  ms.size(), secs, errors, pct(0.50), pct(0.90), pct(0.99), ms.back());
    return buf;
  }
};

class Load : public ServerTest {
 protected:
  // kClients clients poll the activity every kEvery for `length`, each on one kept connection;
  // a reply that fails, or whose `running` is not `running`, counts as an error. As the page
  // does, each client's first poll (untimed, and not an error) opens its connection and takes
  // the log so far; the timed polls from then on ask for the new lines only.
  Polls pollFor(std::chrono::milliseconds length, bool running) {
    std::atomic<bool> go{true};
    std::atomic<int> errors{0};
    std::vector<std::vector<double>> took(kClients);
    std::vector<std::thread> clients;
    const auto first = std::chrono::steady_clock::now() + kSettle;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        httplib::Client cli("127.0.0.1", srv->Port());
        cli.set_keep_alive(true);
        cli.set_read_timeout(5, 0);
        httplib::Headers h{{"X-Token", srv->Token()}};
        long long since = 0;
        if (auto r = cli.Get("/api/activity?since=0", h); r && r->status == 200) {
          Json j = Json::parse(r->body, nullptr, false);
          if (j.is_object() && j["total"].is_number_integer()) since = j["total"].get<long long>();
        }
        auto next = first + std::chrono::milliseconds(c * 2);
        while (go.load()) {
          std::this_thread::sleep_until(next);
          next += kEvery;
          auto a = std::chrono::steady_clock::now();
          auto r = cli.Get("/api/activity?since=" + std::to_string(since), h);
          auto b = std::chrono::steady_clock::now();
          took[c].push_back(std::chrono::duration<double, std::milli>(b - a).count());
          if (!r || r->status != 200) {
            ++errors;
            continue;
          }
          Json j = Json::parse(r->body, nullptr, false);
          if (!j.is_object() || !j["running"].is_boolean() || j["running"].get<bool>() != running) {
            ++errors;
            continue;
          }
          since = j["total"].get<long long>();
        }
      });
    }
    std::this_thread::sleep_until(first + length);
    go = false;
    for (auto& t : clients) t.join();
    Polls out;
    out.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    out.errors = errors.load();
    for (auto& v : took) out.ms.insert(out.ms.end(), v.begin(), v.end());
    std::sort(out.ms.begin(), out.ms.end());
    return out;
  }
};

TEST_F(Load, FiftyPollersBesideARun) {
  // A test run of many searches that each take kSearch and log their lines.
  config::Stack& st = s.profile.search.stacks[0];
  st.queries.clear();
  for (int i = 0; i < 3000; ++i) st.queries.push_back("golang developer " + std::to_string(i));
  ASSERT_FALSE(s.profile.Save());
  std::atomic<int> searches{0};
  std::atomic<int> serial{0};
  s.portal->search = [&](std::string_view, bool, int, int) -> Result<std::vector<engine::JobPtr>> {
    std::this_thread::sleep_for(kSearch);
    ++searches;
    std::vector<engine::JobPtr> jobs;
    for (int k = 0; k < 2; ++k) {
      int id = ++serial;
      jobs.push_back(std::make_shared<engine::Job>(
          fakes::ResultJob(std::to_string(id), "Golang Intern", "Company " + std::to_string(id))));
    }
    return jobs;
  };

  Polls without = pollFor(kIdle, false);

  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
  // The run's pace alone, then beside the pollers.
  std::this_thread::sleep_for(3s);
  const int alone = searches.load();
  Polls beside = pollFor(kBeside, true);
  const int during = searches.load() - alone;
  EXPECT_TRUE(poll()["running"].get<bool>());  // the run went on all along
  ASSERT_EQ(post("/api/stop", "{}").status, 200);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(poll()["error"], "");

  // The stretches without the run come before and after it, so a load that drifts evens out.
  Polls after = pollFor(kIdle, false);
  std::printf("load: before %s\nload: after %s\n", without.text().c_str(), after.text().c_str());
  without.add(after);

  ASSERT_FALSE(without.ms.empty());
  ASSERT_FALSE(beside.ms.empty());
  const double rateAlone = alone / 3.0, rateLoaded = during / beside.secs;
  std::printf("load: %d clients; without a run: %s\n", kClients, without.text().c_str());
  std::printf("load: beside the run: %s; run: %.1f searches/s alone, %.1f beside the pollers\n",
              beside.text().c_str(), rateAlone, rateLoaded);
  RecordProperty("p99_ms", std::to_string(beside.pct(0.99)));
  RecordProperty("p99_without_run_ms", std::to_string(without.pct(0.99)));

  EXPECT_EQ(without.errors, 0);
  EXPECT_EQ(beside.errors, 0);
  // About 10 a second from each client.
  EXPECT_GE(beside.ms.size(), static_cast<size_t>(kClients * 9 * kBeside.count()));
  EXPECT_GE(without.ms.size(), static_cast<size_t>(kClients * 9 * 2 * kIdle.count()));
  // The run slows no poll: beside it the median stays within twice its value without it and
  // the 90th percentile within three times, each with a millisecond or two for the noise of
  // such small times (a loaded machine spreads the 90th the more). The
  // two are held against each other because the machine's load moves both alike; a handler
  // that waited on the run (a lock it holds while it searches) moves the run's side alone.
  EXPECT_LE(beside.pct(0.50), 2 * without.pct(0.50) + 1.0);
  EXPECT_LE(beside.pct(0.90), 3 * without.pct(0.90) + 2.0);
  // The slowest polls are the machine's own stalls, which come and go between stretches; however
  // loaded the machine, they stay well inside the page's poll interval (1.2 s).
  EXPECT_LT(beside.pct(0.99), 250.0);
  EXPECT_GE(rateLoaded, 0.85 * rateAlone);
}

}  // namespace
}  // namespace quorvel::testing
