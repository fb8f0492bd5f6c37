// The threads of the background tasks. Never included outside src/ui.
#pragma once

#include <atomic>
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

}  // namespace quorvel::ui
