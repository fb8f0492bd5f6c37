#include "base/context.h"

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {

const Error ErrCanceled = Error::Sentinel("context canceled");
const Error ErrDeadlineExceeded = Error::Sentinel("context deadline exceeded");

bool IsCanceled(const Error& err) { return err.is(ErrCanceled); }

struct Context::State : std::enable_shared_from_this<Context::State> {
  std::mutex mu;
  std::condition_variable cv;
  Error err;
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<State> parent;
  std::vector<std::weak_ptr<State>> children;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t nextToken = 1;
  // Held while the callbacks of finish() run, so RemoveOnDone can wait for one in flight
  // (its captures may be about to go away). Recursive: a callback may remove itself.
  std::recursive_mutex firing;
  // A timer thread per deadline context would be wasteful; deadlines are checked lazily
  // and waits bound their sleeps by the deadline, so an expired one is seen on the next check.

  void finish(const Error& why) {
    std::vector<std::function<void()>> cbs;
    std::vector<std::shared_ptr<State>> kids;
    // Taken before mu is let go, so a RemoveOnDone that finds its callback gone waits here.
    std::unique_lock fire(firing, std::defer_lock);
    {
      std::lock_guard g(mu);
      if (err) return;
      err = why;
      for (auto& [_, f] : callbacks) cbs.push_back(std::move(f));
      callbacks.clear();
      for (auto& w : children)
        if (auto k = w.lock()) kids.push_back(std::move(k));
      children.clear();
      fire.lock();
    }
    cv.notify_all();
    for (auto& cb : cbs) cb();
    fire.unlock();
    for (auto& k : kids) k->finish(why);
  }

  Error check() {
    {
      std::lock_guard g(mu);
      if (err) return err;
      if (!deadline || Clock::now() < *deadline) return Error();
    }
    finish(ErrDeadlineExceeded);
    std::lock_guard g(mu);
    return err;
  }
};

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  {
    std::lock_guard g(s_->mu);
    child->deadline = s_->deadline;
    if (!s_->err) {
      s_->children.push_back(child);
      child->parent = s_;
    }
  }
  if (auto e = s_->check()) child->finish(e);
  return Context(child);
}

Context Context::WithDeadline(Clock::time_point deadline) const {
  Context c = WithCancel();
  std::lock_guard g(c.s_->mu);
  if (!c.s_->deadline || deadline < *c.s_->deadline) c.s_->deadline = deadline;
  return c;
}

Context Context::WithTimeout(std::chrono::nanoseconds d) const {
  return WithDeadline(Clock::now() + std::chrono::duration_cast<Clock::duration>(d));
}

void Context::Cancel() const { s_->finish(ErrCanceled); }

bool Context::Done() const { return static_cast<bool>(s_->check()); }

Error Context::Err() const { return s_->check(); }

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::lock_guard g(s_->mu);
  return s_->deadline;
}

Error Context::SleepFor(std::chrono::nanoseconds d) const {
  auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(d);
  std::unique_lock lk(s_->mu);
  while (!s_->err) {
    auto now = Clock::now();
    auto end = until;
    if (s_->deadline && *s_->deadline < end) end = *s_->deadline;
    if (now >= end) break;
    s_->cv.wait_until(lk, end);
  }
  lk.unlock();
  return Err();
}

uint64_t Context::OnDone(std::function<void()> f) const {
  {
    std::lock_guard g(s_->mu);
    if (!s_->err) {
      uint64_t t = s_->nextToken++;
      s_->callbacks.emplace(t, std::move(f));
      return t;
    }
  }
  f();
  return 0;
}

void Context::RemoveOnDone(uint64_t token) const {
  if (!token) return;
  {
    std::lock_guard g(s_->mu);
    if (s_->callbacks.erase(token) || !s_->err) return;
  }
  // Already taken by finish(): wait until it has run, so the caller may free what it uses.
  std::lock_guard f(s_->firing);
}

}  // namespace quorvel
