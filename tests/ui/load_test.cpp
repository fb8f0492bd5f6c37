// The activity poll under load: 50 clients poll every 100 ms for 30 s beside a running run.
// Every request must succeed, the 99th percentile stay under 20 ms, and the run keep its pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "ui/fixture.h"

using namespace std::chrono_literals;

namespace quorvel::testing {
namespace {

constexpr int kClients = 50;
constexpr auto kEvery = 100ms;
constexpr auto kLoad = 30s;
constexpr auto kSearch = 50ms;  // each search of the run takes this long

class Load : public ServerTest {};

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
  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);

  // The run's pace alone, then under load.
  std::this_thread::sleep_for(3s);
  const int alone = searches.load();

  std::atomic<bool> go{true};
  std::vector<std::vector<double>> took(kClients);  // milliseconds
  std::atomic<int> errors{0};
  std::vector<std::thread> clients;
  const int before = searches.load();
  const auto t0 = std::chrono::steady_clock::now();
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", srv->Port());
      cli.set_keep_alive(true);
      cli.set_read_timeout(5, 0);
      httplib::Headers h{{"X-Token", srv->Token()}};
      long long since = 0;
      auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(c * 2);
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
        if (!j.is_object() || !j["running"].get<bool>()) {
          ++errors;
          continue;
        }
        since = j["total"].get<long long>();
      }
    });
  }
  std::this_thread::sleep_for(kLoad);
  go = false;
  for (auto& t : clients) t.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int during = searches.load() - before;

  std::vector<double> all;
  for (auto& v : took) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  ASSERT_FALSE(all.empty());
  auto pct = [&](double p) { return all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))]; };
  const double rateAlone = alone / 3.0, rateLoaded = during / secs;
  std::printf(
      "load: %zu requests from %d clients in %.1f s, %d errors; p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
      "run: %.1f searches/s alone, %.1f under load\n",
      all.size(), kClients, secs, errors.load(), pct(0.50), pct(0.99), all.back(), rateAlone, rateLoaded);
  RecordProperty("p99_ms", std::to_string(pct(0.99)));

  EXPECT_EQ(errors.load(), 0);
  EXPECT_GE(all.size(), static_cast<size_t>(kClients * 30 * 9));  // about 10 a second each
  EXPECT_LT(pct(0.99), 20.0);
  EXPECT_GE(rateLoaded, 0.85 * rateAlone);
  EXPECT_TRUE(poll()["running"].get<bool>());  // the run went on all along

  ASSERT_EQ(post("/api/stop", "{}").status, 200);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(poll()["error"], "");
}

}  // namespace
}  // namespace quorvel::testing
