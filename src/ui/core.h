// The control server's core: what its endpoint groups share (the activity, the question, the
// user list, the AI progress, the task threads) and the tasks' beginning, logging and end.
// Never included outside src/ui.
//
// Locks: Activity::mu_, Asker::mu_, UsersCache::mu_, AIProgress::mu_, TaskThreads::stepsMu_ and
// TaskThreads::threadsMu_ each guard their own state. The only nesting is Activity::mu_ then
// Asker::mu_ or a Pause's lock (the activity poll); nothing takes Activity::mu_ while holding
// another of them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/ai.h"
#include "base/context.h"
#include "base/json.h"
#include "config/profile.h"
#include "engine/run.h"
#include "engine/types.h"
#include "ui/activity.h"
#include "ui/asker.h"
#include "ui/server.h"

namespace quorvel::ui {

// ---- the user list ----

struct UserRow {
  std::string name, label, person, email;
  bool connected = false, linkedin = false;
  int appliedToday = 0;
  std::string lastRun;
  int problems = 0;
  bool running = false;
};
OrderedJson toJson(const UserRow& r);

class UsersCache {
 public:
  static constexpr std::chrono::seconds kLife{15};
  std::vector<UserRow> rows();  // re-read when empty or 15 s old
  void forget();
  int reads() const;  // how often the profiles were read (for tests)

 private:
  mutable std::mutex mu_;
  std::optional<Steady::time_point> at_;
  std::vector<UserRow> rows_;
  int reads_ = 0;
};

std::string personName(const config::Profile& p);
std::string userLabel(const std::string& id);
std::string userWho(const std::string& id);

// ---- the AI tasks' progress ----

// The progress of one profile's latest AI task, as the page polls it.
struct ProgState {
  std::string job;  // "suggest-stacks" or "skill-years"
  int done = 0;     // percent: 1 at the start, at most 99 while running, 100 when finished
  std::string step;
  bool running = false;
  std::string error;
  double cost = 0;      // rupees, set at the finish
  std::string started;  // RFC 3339, local time
};
OrderedJson toJson(const ProgState& s);

// One record per profile; a new task replaces it. The lock is held only to make, change or copy
// a record, and inside no other lock.
class AIProgress {
 public:
  using ProgressFunc = std::function<void(int done, int total, std::string_view step)>;
  using FinishFunc = std::function<void(const Error& err, double cost)>;
  struct Handles {
    ProgressFunc progress;  // ignored once the record is replaced or finished; never goes down
    FinishFunc finish;      // always recorded on its own record
  };
  Handles start(const std::string& id, std::string job, std::string step);
  ProgState get(const std::string& id) const;  // all empty when the profile never ran a task

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<ProgState>> recs_;
};
// Steps a of b become lo + a * (hi - lo) / max(b, 1) percent.
ai::ProgressFunc phase(AIProgress::ProgressFunc progress, int lo, int hi);
// Skills with no years yet, names not blank, in byte order, the first 48.
std::vector<std::string> blankSkills(const config::Profile& p);

// ---- the core ----

// The threads of the background tasks, each named with its current step for the stuck dump.
class TaskThreads {
 public:
  ~TaskThreads();  // waits for every worker
  // Runs fn on a thread of its own; gives the worker's id (never 0).
  uint64_t start(std::string name, std::function<void(uint64_t worker)> fn);
  void setStep(uint64_t worker, std::string step);
  std::string describe() const;
  // Waits for every worker started so far.
  void join();

 private:
  struct Worker {
    std::string name;
    std::string step;
  };
  mutable std::mutex stepsMu_;
  uint64_t last_ = 0;
  std::map<uint64_t, Worker> running_;

  std::mutex threadsMu_;
  struct Thread {
    std::thread t;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Thread> threads_;
};

// What the endpoint groups share; each group takes the parts it uses.
struct Core {
  Timings timings;
  PortalFactory portals;
  ai::Client aiClient;
  Activity act;
  Asker ask;
  UsersCache ucache;
  AIProgress progress;
  TaskThreads workers;
  Context life = Context::Background().WithCancel();  // ends the watcher and the AI requests

  void focus() const;
  void setFocusHook(std::function<void()> hook);

 private:
  mutable std::mutex hookMu_;
  std::shared_ptr<const std::function<void()>> focusHook_;
};

// ---- tasks ----

// Ends task `serial`; the user list is read again afterwards.
void endTask(Core& c, uint64_t serial, const Error& err);
// Ends a run's task with how its runs ended; the runs logged their own lines, their error
// among them.
void endRunTask(Core& c, uint64_t serial, engine::RunEnd how, const Error& err);
// The activity's logger for task `serial`, noting each line as the worker's current step.
engine::Logger taskSink(Core& c, uint64_t serial, uint64_t worker);
// A task's worker: `work` with the task's logger (day file, then the activity), then the end
// of the task with what it gave.
void runTask(Core& c, const Task& task, const std::string& name, const config::Profile& p,
             std::function<Error(const engine::Logger&)> work);
// The task logger of a request: the profile's day log, then the activity's log.
engine::Logger profileLog(Activity& act, const config::Profile& p);

Launch launchRun(Core& c, const config::Profile& p, engine::RunMode mode, int limit,
                 std::vector<std::string> ids);
Launch launchRunOn(Core& c, const config::Profile& p, std::vector<engine::PortalKind> portals,
                   engine::RunMode mode, int limit, std::vector<std::string> ids);

// The stuck watcher: a tick every timings.watchEvery until `until` ends.
void watchRuns(Core& c, const Context& until);

}  // namespace quorvel::ui
