// The threads of the background tasks. Never included outside src/ui.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace quorvel::ui {

// The threads of the background tasks, each named with its current step for the stuck dump.
//
// Threads: start, setStep and describe may be called from any thread, a worker's too; join and
// the destructor from any but a worker. Each task runs on a new thread of its own, and `failed`
// on that same thread. Nothing here stops a task: its owner cancels it through the task's
// context (the server's end cancels the running task, then joins). join waits for the workers
// started before it, the destructor for all, so no start may come once it began. The program
// ends without waiting for them.
class TaskThreads {
 public:
  // Tasks that may run at once, far more than a user's session starts.
  static constexpr size_t kMaxRunning = 64;

  ~TaskThreads();  // waits for every worker
  // Runs fn on a thread of its own; gives the worker's id (never 0). Should fn throw, `failed`
  // gets the error on that thread and the worker ends as any other. With kMaxRunning tasks
  // running, the task is refused: neither fn nor `failed` runs, and the error says so.
  Result<uint64_t> start(std::string name, std::function<void(uint64_t worker)> fn,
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

}  // namespace quorvel::ui
