/*
 * Supplies the shared pieces of a run: portal ids, job text and age, the errors that count as
 * fatal, randomized delays and a pause gate. Pacer draws a delay from a range under its lock, then
 * sleeps on the caller's Context with the lock free. Pause gives each pause its own signal, which
 * Wait holds on to and Set releases. The free functions at the end accept a null Pause and treat
 * it as not paused.
 */
#include "engine/types.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/clock.h"
#include "base/files.h"
#include "config/profile.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

std::string_view PortalID(PortalKind p) { return p == PortalKind::LinkedIn ? "linkedin" : "naukri"; }

// The match is exact and case-sensitive; other ids, the empty one included, become Naukri.
PortalKind PortalNamed(std::string_view id) {
  return id == "linkedin" ? PortalKind::LinkedIn : PortalKind::Naukri;
}

std::string Job::Text() const {
  // Room for the two fixed spaces plus one per skill. Title "Dev", skills "C" and "Go" and
  // description "x" reserve 11 bytes for the 10 of "Dev C Go x".
  size_t n = title.size() + description.size() + 2;
  for (const auto& s : skills) n += s.size() + 1;
  std::string raw;
  raw.reserve(n);
  raw += title;
  raw += ' ';
  for (size_t i = 0; i < skills.size(); ++i) {
    if (i) raw += ' ';
    raw += skills[i];
  }
  raw += ' ';
  raw += description;
  return textutil::Lower(raw);
}

int Job::PostedDays() const {
  if (!(postedHours >= 0)) return -1;  // also NaN
  double days = postedHours / 24;
  // Casting a double beyond the int range is undefined, so huge and infinite ages are capped
  // first. Ordinary ones are cut to whole days: 47 hours gives 1.
  if (days >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(days);
}

JobPtr NewJob() { return std::make_shared<Job>(); }

const Error ErrNotLoggedIn =
    Error::Sentinel("not logged in to the job portal - click \"Connect Naukri\" and log in again");
const Error ErrBlocked = Error::Sentinel("portal is showing a captcha / quota / block page - run stopped");
const Error ErrBrowserGone = Error::Sentinel(
    "the Naukri browser window was closed or stopped responding - run stopped (start it again)");
const Error ErrNotRecorded = Error::Sentinel(
    "the job store could not record an application (is the disk full?) - run stopped so that no job is "
    "applied twice");

// Matches by text, for cancellations that arrive as a plain message and not as ErrCanceled.
bool SaysCanceled(const Error& err) {
  return err && err.message().find("context canceled") != std::string::npos;
}

bool fatal(const Error& err) {
  if (!err) return false;
  // A new sentinel counts as fatal once it is listed here.
  if (is(err, ErrBlocked) || is(err, ErrNotLoggedIn) || is(err, ErrBrowserGone) || is(err, ErrNotRecorded))
    return true;
  return is(err, ErrCanceled) || SaysCanceled(err);
}

// ---- Pacer ----

Pacer::Pacer(DelayRange action, DelayRange apps)
    : action_(action), apps_(apps), rng_(std::random_device{}()) {}

std::chrono::nanoseconds Pacer::Between(double low, double high, double fraction) {
  // A high below the low gives a span of 0, so the delay is the low. With 2, 5 and fraction 0.5
  // the result is 3.5 seconds.
  double span = std::max(low, high) - low;
  double secs = low + span * fraction;
  if (!(secs > 0)) return std::chrono::nanoseconds(0);  // also NaN
  // Cut to whole nanoseconds; a huge value is capped rather than overflowing.
  double ns = std::trunc(secs * 1e9);
  // 9e18 lies just under the largest 64-bit signed value, about 9.22e18, so the cast below stays
  // in range.
  if (ns > 9e18) ns = 9e18;
  return std::chrono::nanoseconds(static_cast<long long>(ns));
}

std::chrono::nanoseconds Pacer::random(DelayRange r) {
  std::lock_guard lk(mu_);
  double f = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
  if (f >= 1.0) f = 0;  // some libraries can round up to the open bound
  return Between(r.low, r.high, f);
}

Error Pacer::Short(const Context& ctx) {
  DelayRange r;
  {
    // The range is copied in its own scope because random locks mu_ again. The sleep then runs
    // unlocked, and SetActionRange can change the range for the next call meanwhile.
    std::lock_guard lk(mu_);
    r = action_;
  }
  return Sleep(ctx, random(r));
}

Error Pacer::Tiny(const Context& ctx) { return Sleep(ctx, random({0.6, 1.6})); }

Error Pacer::BetweenApplications(const Context& ctx) {
  DelayRange r;
  {
    std::lock_guard lk(mu_);
    r = apps_;
  }
  return Sleep(ctx, random(r));
}

std::chrono::milliseconds Pacer::TypingDelay() {
  std::lock_guard lk(mu_);
  // Both bounds are inclusive, so the result runs from 45 to 139 milliseconds.
  int extra = std::uniform_int_distribution<int>(0, 94)(rng_);
  return std::chrono::milliseconds(45 + extra);
}

void Pacer::SetActionRange(double low, double high) {
  std::lock_guard lk(mu_);
  action_ = {low, high};
}

DelayRange Pacer::Action() const {
  std::lock_guard lk(mu_);
  return action_;
}

DelayRange Pacer::Apps() const {
  std::lock_guard lk(mu_);
  return apps_;
}

namespace {
// A two-number setting as a range; a missing high repeats the low, a missing low is 0.
DelayRange rangeOf(const std::vector<double>& v) {
  if (v.empty()) return {0, 0};
  if (v.size() == 1) return {v[0], v[0]};
  return {v[0], v[1]};
}
}  // namespace

Pacer NewPacer(const config::Profile& profile) {
  return Pacer(rangeOf(profile.limits.delayBetweenActionsSec),
               rangeOf(profile.limits.delayBetweenApplicationsS));
}

// An empty result tells the caller to skip the dump. The failure goes to the log, if there is one,
// and is not returned as an error.
std::optional<std::string> DumpFolder(const config::Profile& profile, const Logger& log,
                                      std::string_view name) {
  auto folder = profile.Folder("debug");
  if (folder) return *folder;
  if (log) log("warn", "debug dump " + SanitizeDumpName(name) + " skipped: " + folder.error().message());
  return std::nullopt;
}

// ---- Pause ----

void Pause::Set(bool paused) {
  std::lock_guard lk(mu_);
  // Repeating the current state does nothing. A second Set(true) must not replace the signal, or
  // those waiting on the first would miss the resume.
  if (paused && !paused_) {
    paused_ = true;
    resume_ = std::make_shared<Signal>();
  } else if (!paused && paused_) {
    paused_ = false;
    auto sig = std::move(resume_);
    resume_.reset();
    if (sig) {
      // Setting the flag under the signal's own mutex means a waiter cannot check it, find it
      // false and then sleep through the notify.
      std::lock_guard slk(sig->mu);
      sig->released = true;
      sig->cv.notify_all();
    }
  }
}

bool Pause::Paused() const {
  std::lock_guard lk(mu_);
  return paused_;
}

PauseWait Pause::Wait(const Context& ctx) const {
  std::shared_ptr<Signal> sig;
  {
    std::lock_guard lk(mu_);
    if (!paused_) return {std::chrono::nanoseconds(0), ctx.Err()};
    // The shared copy keeps the signal alive after Set drops its own, and mu_ is free before the
    // wait so that Set can get in. A signal stays released, so a slow waiter still leaves even if
    // a new pause has begun.
    sig = resume_;
  }
  auto start = Now();
  {
    std::unique_lock slk(sig->mu);
    ctx.WaitOn(slk, sig->cv, [&] { return sig->released; });
  }
  auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(Now() - start);
  // A clock that steps back between the two readings counts as no wait.
  if (waited.count() < 0) waited = std::chrono::nanoseconds(0);
  return {waited, ctx.Err()};
}

PausePtr NewPause() { return std::make_shared<Pause>(); }

void SetPaused(Pause* p, bool paused) {
  if (p) p->Set(paused);
}

bool IsPaused(const Pause* p) { return p && p->Paused(); }

PauseWait WaitPause(const Pause* p, const Context& ctx) {
  if (!p) return {std::chrono::nanoseconds(0), ctx.Err()};
  return p->Wait(ctx);
}

}  // namespace quorvel::engine
