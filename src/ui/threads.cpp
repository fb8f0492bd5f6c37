// The background tasks' threads.
#include "ui/threads.h"

#include <pthread.h>

#include "base/text.h"

namespace quorvel::ui {
namespace {

// What the exception being handled says.
std::string thrownText() {
  try {
    // Rethrows the exception in hand to learn its type, so this may be called from inside a catch
    // block only; elsewhere it would terminate the program.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

TaskThreads::~TaskThreads() { join(); }

Result<uint64_t> TaskThreads::start(std::string name, std::function<void(uint64_t)> fn,
                                    std::function<void(const Error&)> failed) {
  uint64_t id;
  {
    std::lock_guard lk(stepsMu_);
    if (running_.size() >= kMaxRunning)
      return quorvel::fail("Too many background tasks are running (" + std::to_string(kMaxRunning) +
                           "). Wait for one to finish and try again.");
    // Counted up before use, so the first id is 1. The record is made before the thread, so the
    // worker's first setStep finds it.
    id = ++last_;
    running_[id] = Worker{name, "starting"};
  }
  std::lock_guard lk(threadsMu_);
  // Join the workers that are over, so their threads do not pile up.
  for (auto it = threads_.begin(); it != threads_.end();) {
    // The flag is the last thing a worker sets, so this join hardly waits.
    if (it->done->load()) {
      it->t.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  // Shared by the worker and the list, as the list's entries move when the vector grows or is
  // thinned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  threads_.push_back(Thread{std::thread([this, id, done, fn = std::move(fn), failed = std::move(failed)] {
                              pthread_setname_np(pthread_self(), "qv-worker");
                              try {
                                fn(id);
                              } catch (...) {
                                failed(Error("Stopped on an internal fault: " + thrownText()));
                              }
                              {
                                std::lock_guard lk(stepsMu_);
                                running_.erase(id);
                              }
                              done->store(true);
                            }),
                            done});
  return id;
}

void TaskThreads::setStep(uint64_t worker, std::string step) {
  std::lock_guard lk(stepsMu_);
  auto it = running_.find(worker);
  // A step for a worker already gone is dropped; a long one is cut to 300 bytes.
  if (it != running_.end()) it->second.step = CutBytes(step, 300);
}

std::string TaskThreads::describe() const {
  std::lock_guard lk(stepsMu_);
  std::string s;
  for (const auto& [id, w] : running_)
    s += "worker " + std::to_string(id) + " " + Quoted(w.name) + ": " + w.step + "\n";
  if (s.empty()) s = "no worker task is running\n";
  return s;
}

void TaskThreads::join() {
  std::vector<Thread> ts;
  {
    std::lock_guard lk(threadsMu_);
    // Taken out under the lock but joined outside it, so a worker that needs this lock to finish
    // cannot deadlock with the wait.
    ts.swap(threads_);
  }
  for (auto& t : ts) t.t.join();
}

}  // namespace quorvel::ui
