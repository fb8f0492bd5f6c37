// The beginning, logging and end of a background task.
#include "ui/tasks.h"

#include "engine/daylog.h"
#include "ui/core.h"

namespace quorvel::ui {

// Carries a background task from claim to end. beginTask claims the activity and yields a serial,
// startTask gives the work a thread, and the worker ends the task itself under that serial; the
// failure callback here ends it just when the worker threw.
void startTask(Core& c, const Task& task, std::string name, std::function<void(uint64_t)> fn) {
  auto worker = c.tasks.start(std::move(name), std::move(fn),
                              [&c, serial = task.serial](const Error& err) { endTask(c, serial, err); });
  // A task refused a thread ends at once with the refusal, as a failed worker does.
  if (!worker) endTask(c, task.serial, worker.error());
}

std::optional<Task> beginTask(Activity& act, HttpReply& res, std::string_view kind,
                              std::string_view profile) {
  Task t = act.begin(kind, profile);
  if (t.serial == 0) {
    fail(res, 409, t.busy);
    return std::nullopt;
  }
  return t;
}

void endTask(Core& c, uint64_t serial, const Error& err) {
  // Dropped before the activity ends, so whoever sees the task over does not get the user list
  // from before it.
  c.ucache.forget();
  c.act.end(serial, err);
}

void endRunTask(Core& c, uint64_t serial, engine::RunEnd how, const Error& err) {
  c.ucache.forget();
  c.act.endRun(serial, how, err);
}

engine::Logger taskSink(Core& c, uint64_t serial, uint64_t worker) {
  return [&c, serial, worker](std::string_view kind, std::string_view text) {
    // Worker ids start at 1, so 0 means there is no worker whose step could be noted.
    if (worker != 0) c.tasks.setStep(worker, std::string(kind) + ": " + std::string(text));
    c.act.logFor(serial, kind, text);
  };
}

engine::Logger profileLog(Activity& act, const config::Profile& p) {
  return engine::DayLog(p, [&act](std::string_view kind, std::string_view text) { act.log(kind, text); });
}

void runTask(Core& c, const Task& task, const std::string& name, const config::Profile& p,
             std::function<Error(const engine::Logger&)> work) {
  // The task and profile are captured by value, since the thread can outlive the request that
  // began it.
  startTask(c, task, name + " " + p.name, [&c, task, p, work = std::move(work)](uint64_t worker) {
    engine::Logger log = engine::DayLog(p, taskSink(c, task.serial, worker));
    endTask(c, task.serial, work(log));
  });
}

}  // namespace quorvel::ui
