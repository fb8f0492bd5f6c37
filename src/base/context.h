// Cancellation and deadlines, passed down to browser connections, AI requests and waits.
// A Context is a cheap handle; copies share one state. Cancelling a context cancels its
// children. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.h"

namespace quorvel {

// "context canceled" and "context deadline exceeded"; recognised with is().
extern const Error ErrCanceled;
extern const Error ErrDeadlineExceeded;

// True when err is or wraps ErrCanceled. Every cancellation keeps it: an error that only says
// "context canceled" in its text is not one.
bool IsCanceled(const Error& err);

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never cancelled by itself (but can be, through Cancel()).
  static Context Background();

  // A child cancelled with this one; Cancel() on the child leaves the parent alone.
  Context WithCancel() const;
  // A child that also ends at the deadline (the earlier of its own and its parent's).
  Context WithTimeout(std::chrono::nanoseconds d) const;
  Context WithDeadline(Clock::time_point deadline) const;

  // Cancels this context and all its children with ErrCanceled. Idempotent.
  void Cancel() const;

  // True once cancelled or past its deadline.
  bool Done() const;
  // The empty Error while live; else ErrCanceled or ErrDeadlineExceeded.
  Error Err() const;
  std::optional<Clock::time_point> Deadline() const;

  // Sleeps for d or until the context ends; gives Err() (empty when the full time passed).
  // Real time: use quorvel::Sleep for the waits that tests may speed up.
  Error SleepFor(std::chrono::nanoseconds d) const;

  // Waits on cv (lk held) until pred() holds, the context ends, or `timeout` passes.
  // Gives true when pred() held. Cancel wakes it promptly.
  template <class Pred>
  bool WaitOn(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, Pred pred,
              std::optional<std::chrono::nanoseconds> timeout = std::nullopt) const;

  // Calls f once when the context ends (at once, on this thread, when it already has).
  // f runs on the cancelling thread and must neither block nor take locks. Gives a token for
  // RemoveOnDone, which also waits for a call of f already under way, so f may use what the
  // caller frees after it.
  uint64_t OnDone(std::function<void()> f) const;
  void RemoveOnDone(uint64_t token) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

namespace context_detail {
// The wait of WaitOn and WaitOnShared; `wake`, left with ctx while it waits, notifies cv.
template <class Pred, class Wake>
bool waitLoop(const Context& ctx, std::unique_lock<std::mutex>& lk, std::condition_variable& cv, Pred& pred,
              std::optional<std::chrono::nanoseconds> timeout, Wake wake) {
  using Clock = Context::Clock;
  auto until = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
  auto token = ctx.OnDone(std::move(wake));
  bool ok = false;
  while (true) {
    if (pred()) {
      ok = true;
      break;
    }
    if (ctx.Done()) break;
    auto now = Clock::now();
    if (until && now >= *until) break;
    // A bounded slice covers a notify that raced with the wait.
    auto slice = now + std::chrono::milliseconds(50);
    if (until && *until < slice) slice = *until;
    cv.wait_until(lk, slice);
  }
  ctx.RemoveOnDone(token);
  return ok;
}
}  // namespace context_detail

template <class Pred>
bool Context::WaitOn(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, Pred pred,
                     std::optional<std::chrono::nanoseconds> timeout) const {
  return context_detail::waitLoop(*this, lk, cv, pred, timeout, [&cv] { cv.notify_all(); });
}

// Context::WaitOn for a condition variable that may be freed once the wait ends: the wake-up
// left with ctx owns cv, so a cancel racing with the return never touches a freed one.
template <class Pred>
bool WaitOnShared(const Context& ctx, std::unique_lock<std::mutex>& lk,
                  const std::shared_ptr<std::condition_variable>& cv, Pred pred,
                  std::optional<std::chrono::nanoseconds> timeout = std::nullopt) {
  return context_detail::waitLoop(ctx, lk, *cv, pred, timeout, [cv] { cv->notify_all(); });
}

}  // namespace quorvel
