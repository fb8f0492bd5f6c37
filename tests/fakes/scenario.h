// A small harness for run tests: a temporary data folder (QUORV_HOME), a fake clock whose
// sleeps only move it on, a profile made for scripted searches with no waits, and Run over a
// driver, with every log line captured (and printed when QV_SCENARIO_PRINT is set).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "config/profile.h"
#include "engine/db.h"
#include "engine/run.h"
#include "fakes/scripted_portal.h"
#include "support/temp_folder.h"

namespace quorvel::fakes {

// Installs a fake clock and sleep for its lifetime. Sleep moves the clock on by the time asked
// (ending at once when the context has ended); thread-safe.
class FakeTime {
 public:
  explicit FakeTime(TimePoint start);
  ~FakeTime();
  FakeTime(const FakeTime&) = delete;
  FakeTime& operator=(const FakeTime&) = delete;

  TimePoint now() const;
  void advance(std::chrono::nanoseconds d);
  // Every sleep asked for, in order.
  std::vector<std::chrono::nanoseconds> sleeps() const;
  std::chrono::nanoseconds slept() const;

 private:
  mutable std::mutex mu_;
  TimePoint now_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

struct LogLine {
  std::string kind;
  std::string text;
};

// What a scenario's run takes besides the run's own options and hooks.
struct RunEnv {
  Context ctx = Context::Background();
  Abilities abilities{};
  // When set, the opener fails with it instead of giving the driver.
  Error openErr{};
};

// Fills a profile as the scenario's "cand" is (one job type "Backend", Bengaluru, no remote
// search, no waits, no profile refresh); the id, label and folder stay as they are.
void FillRunProfile(config::Profile& p);
// Adds what a live run of that profile needs besides: the notice period, the pay, the city, the
// skills' years, and the profile marked reviewed.
void CompleteRunProfile(config::Profile& p,
                        std::map<std::string, double> skillYears = {{"Go", 5}, {"Kubernetes", 3}});

class Scenario {
 public:
  // Clock at 2026-03-02 10:00 local. The profile "cand" has one job type "Backend" (query
  // "golang developer", keywords go/golang/kubernetes/microservices), Bengaluru, no remote
  // search, no waits, no profile refresh.
  Scenario();
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  testing::DataHome data{"qv-run"};  // first made, last gone
  std::string home = data.path();
  config::Profile profile;
  std::shared_ptr<ScriptedPortal> portal = std::make_shared<ScriptedPortal>();
  FakeTime time;
  std::vector<LogLine> log;  // of the last Run, plus what the test adds
  // Called after each captured line, on the logging task (outside the capture lock).
  std::function<void(std::string_view kind, std::string_view text)> onLog;

  engine::RunOutcome Run(const engine::RunOptions& opts = {}, engine::RunHooks hooks = {},
                         const RunEnv& env = {});
  void FindLinks(const RunEnv& env = {});
  // A logger that captures into `log`; thread-safe.
  engine::Logger Logger();

  // Log helpers.
  bool Logged(std::string_view part) const;  // any kind but status
  bool Logged(std::string_view kind, std::string_view part) const;
  int CountLogged(std::string_view part) const;
  std::vector<std::string> Lines(std::string_view kind) const;
  std::string LogText() const;  // "kind: text" lines, status lines included

  // The profile's job store, opened afresh.
  engine::DB Store() const;
  // A job with a good fit for the profile's job type, as a search result.
  static engine::Job GoodJob(std::string id, std::string title = "Senior Golang Developer",
                             std::string company = "Acme", double postedHours = 5);

 private:
  mutable std::mutex logMu_;
};

}  // namespace quorvel::fakes
