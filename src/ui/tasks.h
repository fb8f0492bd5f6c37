// The threads of the background tasks, and what begins, logs and ends a task. Never included
// outside src/ui.
#pragma once

#include <atomic>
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

#include "base/error.h"
#include "config/profile.h"
#include "engine/run.h"
#include "engine/types.h"
#include "ui/activity.h"
#include "ui/routing.h"

namespace quorvel::ui {

struct Core;

// The threads of the background tasks, each named with its current step for the stuck dump.
class TaskThreads {
 public:
  ~TaskThreads();  // waits for every worker
  // Runs fn on a thread of its own; gives the worker's id (never 0). Should fn throw, `failed`
  // gets the error on that thread and the worker ends as any other.
  uint64_t start(std::string name, std::function<void(uint64_t worker)> fn,
                 std::function<void(const Error&)> failed);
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

// Runs the worker of `task` on a thread of its own; should it throw, the task ends failed.
void startTask(Core& c, const Task& task, std::string name, std::function<void(uint64_t worker)> fn);
// Begins the activity's task, answering 409 with the busy message when busy.
std::optional<Task> beginTask(Activity& act, HttpReply& res, std::string_view kind, std::string_view profile);
// Ends task `serial`; the user list is read again afterwards.
void endTask(Core& c, uint64_t serial, const Error& err);
// Ends a run's task with how its runs ended; the runs logged their own lines, their error
// among them.
void endRunTask(Core& c, uint64_t serial, engine::RunEnd how, const Error& err);
// The activity's logger for task `serial`, noting each line as the worker's current step.
engine::Logger taskSink(Core& c, uint64_t serial, uint64_t worker);
// The task logger of a request: the profile's day log, then the activity's log.
engine::Logger profileLog(Activity& act, const config::Profile& p);
// A task's worker: `work` with the task's logger (day file, then the activity), then the end
// of the task with what it gave.
void runTask(Core& c, const Task& task, const std::string& name, const config::Profile& p,
             std::function<Error(const engine::Logger&)> work);

}  // namespace quorvel::ui
