// The one background activity of the process and its log. Never included outside src/ui.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "engine/run.h"
#include "engine/types.h"
#include "ui/launch.h"

namespace quorvel::ui {

using Steady = std::chrono::steady_clock;

// A task's hold on the activity, given by begin.
struct Task {
  uint64_t serial = 0;  // 0: busy, not begun
  Context ctx = Context::Background();
  engine::PausePtr pause;
  std::string busy;  // the refusal when not begun
};

// The one background task of the process and its log (the last kMaxLines lines). Lines and
// ends carry the task's serial, so a worker that outlives its task (force stop) never writes
// into a newer one.
class Activity {
 public:
  static constexpr size_t kMaxLines = 3000;
  // The status from Stop's first press until the task ends, and the task's end after it.
  static constexpr std::string_view kStopping = "Stopping...";
  static constexpr std::string_view kStopped = "Stopped.";

  Task begin(std::string_view kind, std::string_view profile);
  // Takes the idle activity for a request that must prepare its task first (the login copy
  // replaces the browser folder): until the holder begins its task with beginReserved or lets
  // go, every begin answers busy with `kind`. The poll still shows the last task. False when a
  // task runs or another request holds it.
  bool reserve(std::string_view kind);
  Task beginReserved(std::string_view kind, std::string_view profile);
  void unreserve();
  // A line of the current task, whatever its serial (requests, the automatic run).
  void log(std::string_view kind, std::string_view text);
  // A line of task `serial`; dropped when another task has begun since.
  void logFor(uint64_t serial, std::string_view kind, std::string_view text);
  // The stuck watcher's lines: shown without moving lastLine.
  void note(uint64_t serial, std::string_view kind, std::string_view text);
  // Stop's status, "Stopping...", until the task logs a status of its own or ends.
  void showStopping(uint64_t serial);
  // Ends task `serial` (not an older one, not twice); an error adds its "[ERROR]" line.
  bool end(uint64_t serial, const Error& err);
  // Ends a run's task with how it ended; the run logged its error itself, so none is added.
  bool endRun(uint64_t serial, engine::RunEnd how, const Error& err);
  // The report of a run of task `serial` that has ended, by its HTML file's path (empty when
  // none was written, which keeps the last one): the poll offers its file until another run's
  // or the next task's.
  void runReport(uint64_t serial, const std::string& path);

  bool isCurrent(uint64_t serial) const;

  // What stop and pause read, under the lock.
  struct Snapshot {
    uint64_t serial = 0;
    std::string kind, profile;
    bool running = false;
    bool firstStop = false;  // set by pressStop: this was the task's first press
    Context ctx;
    engine::PausePtr pause;
  };
  Snapshot snapshot() const;
  // Step 1 of stop: records the first press of a running task when `who` may stop it.
  Snapshot pressStop(std::string_view who);

  // The poll reply; `question` is read while the lock is held.
  OrderedJson poll(long long since, const std::function<OrderedJson()>& question, const Timings& t) const;

  // The watcher's tick: refreshes `waiting`, applies the stuck rule and marks the warning as
  // given. Gives the warning to write, if this tick must write one.
  struct Warning {
    uint64_t serial = 0;
    std::string profile;
    bool afterStop = false;
    std::chrono::nanoseconds idle{0};
  };
  std::optional<Warning> watch(bool waiting, const Timings& t);

  // The running task's profile id, or empty when idle.
  std::string runningProfile() const;

  // Short facts for the stuck dump (no secrets: kinds, ids and times only).
  std::string describe() const;

 private:
  void append(std::string_view kind, std::string_view text);  // mu_ held
  Task beginLocked(std::string_view kind, std::string_view profile);
  bool stuckLocked(Steady::time_point now, const Timings& t) const;
  bool finish(uint64_t serial, const Error& err, engine::RunEnd how, bool errorLine);

  mutable std::mutex mu_;
  uint64_t serial_ = 0;
  std::string kind_, profile_;
  bool running_ = false;
  std::string reserved_;  // the kind of a held activity; empty when not held
  std::deque<std::string> lines_;
  uint64_t total_ = 0;  // lines appended over the life of the process
  std::string report_;  // the file name of the last run's report
  std::string error_, status_;
  bool stoppingShown_ = false;         // status_ is Stop's, not the task's
  std::optional<engine::RunEnd> end_;  // how the last task ended; none while one runs
  Context ctx_ = Context::Background();
  engine::PausePtr pause_;
  std::optional<Steady::time_point> stopAt_;
  Steady::time_point lastLine_ = Steady::now();
  bool waiting_ = false;
  bool dumped_ = false;
};

}  // namespace quorvel::ui
