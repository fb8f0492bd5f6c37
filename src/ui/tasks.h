// What begins, logs and ends a background task. Never included outside src/ui.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/profile.h"
#include "engine/run.h"
#include "engine/types.h"
#include "ui/activity.h"
#include "ui/routing.h"

namespace quorvel::ui {

struct Core;

// Runs the worker of `task` on a thread of its own; should it throw, or should no thread be
// given (TaskThreads::kMaxRunning tasks running), the task ends failed with the error.
void startTask(Core& c, const Task& task, std::string name, std::function<void(uint64_t worker)> fn);
// Begins the activity's task, answering 409 with the busy message when busy.
std::optional<Task> beginTask(Activity& act, HttpReply& res, std::string_view kind, std::string_view profile);
// Ends task `serial`; the user list is read again afterwards.
void endTask(Core& c, uint64_t serial, const Error& err);
// Ends a run's task with how its runs ended; the runs logged their own lines, their error
// among them.
void endRunTask(Core& c, uint64_t serial, engine::RunEnd how, const Error& err);
// The activity's logger for task `serial`, noting each line as the worker's current step.
engine::Logger taskSink(Core& c, uint64_t serial, uint64_t worker);
// The task logger of a request: the profile's day log, then the activity's log.
engine::Logger profileLog(Activity& act, const config::Profile& p);
// A task's worker: `work` with the task's logger (day file, then the activity), then the end
// of the task with what it gave.
void runTask(Core& c, const Task& task, const std::string& name, const config::Profile& p,
             std::function<Error(const engine::Logger&)> work);

}  // namespace quorvel::ui
