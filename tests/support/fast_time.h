// Time that runs faster for the code's waits than for the tests that watch it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

#include "base/clock.h"
#include "base/context.h"

namespace quorvel::testing {

// The code's waits pass `factor` times faster than the clock it reads (each at most `cap` in
// real time), so with the defaults a 12 s wait takes about 1.2 s -- except while the page is
// still reacting (HoldWhile): then the clock runs at its own pace, so a limit never runs out on
// a slow machine before the page has answered, and every wait still ends as soon as the page
// reacts.
class FastTime {
 public:
  explicit FastTime(int factor = 10, std::chrono::nanoseconds cap = std::chrono::milliseconds(100)) {
    SetClockForTest(
        [this] { return std::chrono::system_clock::now() + std::chrono::nanoseconds(offsetNs_.load()); });
    SetSleepForTest([this, factor, cap](const Context& ctx, std::chrono::nanoseconds d) -> Error {
      auto real = std::min<std::chrono::nanoseconds>(d / factor, cap);
      if (Error e = ctx.SleepFor(real)) return e;
      if (!held()) offsetNs_ += (d - real).count();
      return ctx.Err();
    });
  }
  ~FastTime() {
    SetSleepForTest(nullptr);
    SetClockForTest(nullptr);
  }
  FastTime(const FastTime&) = delete;
  FastTime& operator=(const FastTime&) = delete;

  // While `busy` says so, time passes at its own pace; nullptr ends it.
  void HoldWhile(std::function<bool()> busy) {
    std::lock_guard g(mu_);
    busy_ = std::move(busy);
  }

 private:
  bool held() {
    std::lock_guard g(mu_);
    return busy_ && busy_();
  }

  std::atomic<long long> offsetNs_{0};
  std::mutex mu_;
  std::function<bool()> busy_;
};

}  // namespace quorvel::testing
