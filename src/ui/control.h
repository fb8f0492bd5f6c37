// Run control: the activity poll, the answer to the waiting question, Stop and Pause, and the
// stuck watcher. Never included outside src/ui.
#pragma once

#include <chrono>
#include <string>

#include "base/context.h"
#include "ui/activity.h"
#include "ui/asker.h"
#include "ui/routing.h"

namespace quorvel::ui {

struct Core;

void activity(const Core& c, const Request&, Response&);
void answerQuestion(Asker& ask, const Request&, Response&);
void stop(Core& c, const Request&, Response&);
void pauseRun(Activity& act, const Request&, Response&);

// The stuck watcher: a tick every timings.watchEvery until `until` ends.
void watchRuns(Core& c, const Context& until);

// "%d seconds" under a minute, else "%d minutes" (rounded to whole seconds first).
std::string fmtSecs(std::chrono::nanoseconds d);

}  // namespace quorvel::ui
