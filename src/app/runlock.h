// The run lock of a profile: ".run.lock" in its folder, holding the process id of the headless
// run that goes on. Two headless runs of one profile exclude each other through it; a lock
// whose file time is more than 7800 s old is stale (its run died) and is replaced.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/error.h"
#include "config/profile.h"

namespace quorvel::app {

inline constexpr std::chrono::seconds kStaleLock{7800};
// How often a held lock's file time is renewed, so a run longer than kStaleLock keeps it.
inline constexpr std::chrono::seconds kLockRefresh{300};

// True when a lock file last modified at `mtime` is stale at `now`.
bool StaleLock(TimePoint mtime, TimePoint now);

// A held lock: renews the file time of `path` every `refresh` on a thread of its own until
// Release (or the destructor), which deletes the file.
class RunLock {
 public:
  RunLock(std::string path, std::chrono::milliseconds refresh);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  void Release();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread th_;
};

// Creates the lock exclusively (never following a link), replacing a stale one once. Held:
// "another run is already in progress for <id>"; any other failure names what went wrong.
Result<std::unique_ptr<RunLock>> AcquireLock(const config::Profile& profile,
                                             std::chrono::milliseconds refresh = kLockRefresh);

}  // namespace quorvel::app
