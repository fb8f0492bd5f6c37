// The single-instance lock of the window: one holder per lock folder and id. A later launch
// that finds the lock held tells the holder (which calls its callback) and is told to end.
//
// It needs no session bus: the lock is an flock(2) on "<id>.lock" in the folder, released by
// the kernel when the holder dies, and the call into the holder goes over the Unix socket
// "<id>.sock" beside it, which the holder listens on from a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"

namespace quorvel::window {

class SingleInstance {
 public:
  enum class Outcome {
    First,      // this process holds the lock; `onSecond` runs for every later launch
    Forwarded,  // another process holds it and was told; this launch should end (exit 0)
  };
  // Takes the lock in `folder` (created 0755). `onSecond` runs on the listener's thread.
  // An error when the lock file cannot be opened or locked for another reason than a holder.
  static Result<Outcome> Acquire(const std::string& folder, const std::string& id,
                                 std::function<void()> onSecond);
};

}  // namespace quorvel::window
