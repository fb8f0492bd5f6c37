// The activity with its log.
#include "ui/activity.h"

#include <filesystem>

#include "base/clock.h"
#include "base/text.h"

namespace quorvel::ui {

// Holds the state of one background task at a time, with every access made under mu_. beginLocked
// resets that state under a new serial, workers then add lines and end the task with that serial,
// and poll turns the result into JSON. Task calls that carry an older serial change nothing. A
// reservation makes begin refuse until beginReserved or unreserve clears it. pressStop only
// records the time and hands back the context and pause handle, while finish later decides whether
// the task counts as stopped by the user.
Task Activity::begin(std::string_view kind, std::string_view profile) {
  std::lock_guard lk(mu_);
  if (!reserved_.empty()) {
    Task t;
    t.busy = "Already busy (" + reserved_ + "). Wait for it to finish or press Stop.";
    return t;
  }
  return beginLocked(kind, profile);
}

bool Activity::reserve(std::string_view kind) {
  std::lock_guard lk(mu_);
  if (running_ || !reserved_.empty()) return false;
  reserved_ = kind;
  return true;
}

// Clearing the hold and beginning the task share one lock, so no other begin can slip in between.
// Call it only after reserve returned true, since nothing here checks that.
Task Activity::beginReserved(std::string_view kind, std::string_view profile) {
  std::lock_guard lk(mu_);
  reserved_.clear();
  return beginLocked(kind, profile);
}

void Activity::unreserve() {
  std::lock_guard lk(mu_);
  reserved_.clear();
}

Task Activity::beginLocked(std::string_view kind, std::string_view profile) {
  Task t;
  if (running_) {
    // The refusal leaves t.serial at 0, which is how callers recognise that nothing began.
    t.busy = "Already busy (" + kind_ + "). Wait for it to finish or press Stop.";
    return t;
  }
  // Incremented before use, so the first task gets 1 and 0 stays free to mean not begun.
  ++serial_;
  kind_ = kind;
  profile_ = profile;
  running_ = true;
  lines_.clear();
  report_.clear();
  error_.clear();
  status_.clear();
  stoppingShown_ = false;
  end_.reset();
  // A fresh context and pause handle for each task keep an earlier cancellation or pause from
  // reaching this one.
  ctx_ = Context::Background().WithCancel();
  pause_ = engine::NewPause();
  stopAt_.reset();
  lastLine_ = Steady::now();
  waiting_ = false;
  dumped_ = false;
  t.serial = serial_;
  t.ctx = ctx_;
  t.pause = pause_;
  return t;
}

void Activity::append(std::string_view kind, std::string_view text) {
  if (kind == "done") return;  // the report's path comes with the run's end
  if (kind == "status") {
    status_ = text;
    // The task has now set a status of its own, so finish must not replace it with kStopped.
    stoppingShown_ = false;
    return;
  }
  std::string line = ClockText(Now());
  if (kind == "warn")
    line += "  [WARN] ";
  else if (kind == "error")
    line += "  [ERROR] ";
  else
    line += "  ";
  line += text;
  lines_.push_back(std::move(line));
  // Never reduced when old lines are dropped, because poll derives line numbers from it.
  ++total_;
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

void Activity::log(std::string_view kind, std::string_view text) {
  std::lock_guard lk(mu_);
  lastLine_ = Steady::now();
  append(kind, text);
}

void Activity::logFor(uint64_t serial, std::string_view kind, std::string_view text) {
  std::lock_guard lk(mu_);
  if (serial != serial_) return;
  lastLine_ = Steady::now();
  append(kind, text);
}

// Leaving lastLine_ alone matters: otherwise a warning about silence would itself count as
// progress and poll would stop reporting the task as stuck.
void Activity::note(uint64_t serial, std::string_view kind, std::string_view text) {
  std::lock_guard lk(mu_);
  if (serial != serial_) return;
  append(kind, text);
}

void Activity::showStopping(uint64_t serial) {
  std::lock_guard lk(mu_);
  if (serial != serial_) return;
  lastLine_ = Steady::now();
  status_ = kStopping;
  stoppingShown_ = true;
}

bool Activity::end(uint64_t serial, const Error& err) {
  return finish(serial, err, engine::RunEnd::Done, true);
}

bool Activity::endRun(uint64_t serial, engine::RunEnd how, const Error& err) {
  return finish(serial, err, how, false);
}

void Activity::runReport(uint64_t serial, const std::string& path) {
  std::lock_guard lk(mu_);
  // A run that wrote none (it never got going) leaves the task's earlier report in place.
  if (serial == serial_ && !path.empty()) report_ = std::filesystem::path(path).filename().string();
}

bool Activity::finish(uint64_t serial, const Error& err, engine::RunEnd how, bool errorLine) {
  std::lock_guard lk(mu_);
  // The running_ test lets only the first end of a task take effect; a later one returns false and
  // leaves the recorded outcome alone.
  if (serial != serial_ || !running_) return false;
  running_ = false;
  // Stop cancelled the task's context: the cancellation it ends with is the user's doing, not
  // a failure. Any other error still stands.
  if (stopAt_ && ctx_.Done() && (!err || IsCanceled(err))) {
    status_ = kStopped;
    append("info", kStopped);
    end_ = engine::RunEnd::StoppedByUser;
    return true;
  }
  // A stopped task that failed otherwise is over too: its status no longer says it is stopping.
  if (stoppingShown_) status_ = kStopped;
  // An error turns Done into StoppedByError, while any other `how` is kept. So end, which passes
  // Done, gives StoppedByError for a failure and Done without one.
  end_ = err && how == engine::RunEnd::Done ? engine::RunEnd::StoppedByError : how;
  if (err) {
    error_ = err.message();
    if (errorLine) {
      lines_.push_back(ClockText(Now()) + "  [ERROR] " + err.message());
      ++total_;
      while (lines_.size() > kMaxLines) lines_.pop_front();
    }
  }
  return true;
}

bool Activity::isCurrent(uint64_t serial) const {
  std::lock_guard lk(mu_);
  return serial == serial_;
}

Activity::Snapshot Activity::snapshot() const {
  std::lock_guard lk(mu_);
  return Snapshot{serial_, kind_, profile_, running_, false, ctx_, pause_};
}

// firstStop is taken before stopAt_ is set, so the first press sees true and later ones false. If
// `who` names another profile nothing is recorded, yet firstStop can still be true, so callers
// must compare the profile too.
Activity::Snapshot Activity::pressStop(std::string_view who) {
  std::lock_guard lk(mu_);
  Snapshot s{serial_, kind_, profile_, running_, !stopAt_.has_value(), ctx_, pause_};
  if (running_ && s.firstStop && (who.empty() || who == profile_)) stopAt_ = Steady::now();
  return s;
}

std::string Activity::runningProfile() const {
  std::lock_guard lk(mu_);
  return running_ ? profile_ : std::string();
}

bool Activity::stuckLocked(Steady::time_point now, const Timings& t) const {
  if (!running_) return false;
  // Tested before waiting_, so an open question cannot hide a task that ignores Stop. Until
  // afterStop has passed, the quiet rule below still applies.
  if (stopAt_ && now - *stopAt_ > t.afterStop) return true;
  if (waiting_) return false;
  return now - lastLine_ > t.quiet;
}

OrderedJson Activity::poll(long long since, const std::function<OrderedJson()>& question,
                           const Timings& t) const {
  std::lock_guard lk(mu_);
  OrderedJson j = OrderedJson::object();
  j["kind"] = kind_;
  j["profile"] = profile_;
  j["running"] = running_;
  // `since` counts lines over the process; the first held line has number total_ - size.
  OrderedJson lines = OrderedJson::array();
  const uint64_t first = total_ - lines_.size();
  // With total_ 3005 and 3000 lines held, first is 5: since 2 sends all held lines, since 3003
  // starts at index 2998 and sends the last two. A negative or too large since sends none.
  if (since >= 0 && static_cast<uint64_t>(since) < total_) {
    size_t from = static_cast<uint64_t>(since) <= first ? 0 : static_cast<size_t>(since - first);
    for (size_t i = from; i < lines_.size(); ++i) lines.push_back(lines_[i]);
  }
  j["lines"] = std::move(lines);
  j["total"] = total_;
  j["report"] = report_;
  j["error"] = error_;
  j["status"] = status_;
  // How the last task ended; empty while one runs.
  j["end"] = running_ || !end_ ? std::string() : std::string(engine::RunEndName(*end_));
  // Runs with mu_ held, so the callback must not call back into this Activity or it would
  // deadlock.
  j["question"] = question();
  j["paused"] = running_ && engine::IsPaused(pause_.get());
  j["can_pause"] = running_ && (kind_ == "run" || kind_ == "test");
  j["stopping"] = running_ && stopAt_.has_value();
  j["stuck"] = stuckLocked(Steady::now(), t);
  return j;
}

std::optional<Activity::Warning> Activity::watch(bool waiting, const Timings& t) {
  std::lock_guard lk(mu_);
  // Stored even when no warning follows, since poll applies the same stuck rule between ticks.
  waiting_ = waiting;
  auto now = Steady::now();
  if (!stuckLocked(now, t) || dumped_) return std::nullopt;
  // Stays set until the next task begins, which limits the warning to one per task.
  dumped_ = true;
  return Warning{serial_, profile_, stopAt_.has_value(), now - lastLine_};
}

std::string Activity::describe() const {
  std::lock_guard lk(mu_);
  auto now = Steady::now();
  auto secs = [&](Steady::time_point at) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - at).count());
  };
  std::string s = "activity: kind " + Quoted(kind_) + ", profile " + Quoted(profile_) + ", running " +
                  (running_ ? "yes" : "no") + ", task " + std::to_string(serial_) + "\n";
  s += "last line " + secs(lastLine_) + " s ago; stop pressed " +
       (stopAt_ ? secs(*stopAt_) + " s ago" : std::string("no")) + "; question waiting " +
       (waiting_ ? "yes" : "no") + "; paused " + (engine::IsPaused(pause_.get()) ? "yes" : "no") + "\n";
  s += "status: " + status_ + "\n";
  s += "lines held " + std::to_string(lines_.size()) + " of " + std::to_string(total_) + "\n";
  return s;
}

}  // namespace quorvel::ui
