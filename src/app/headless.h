// The run without a window ("quorvel run ..."): one profile, one Naukri run, a run lock of the
// profile instead of the open program's single activity, and no question, AI or fit help.
#pragma once

#include <string>
#include <vector>

#include "engine/run.h"

namespace quorvel::app {

// The whole headless run for the arguments after "run"; gives the exit code: 0 the run ended
// (also after an interrupt), 1 the lock is held, or the run could not do its work (ExitCode),
// 2 bad options, a profile that does not load, or a live run blocked by missing details.
int RunHeadless(const std::vector<std::string>& args);

// The exit code of a run that ended so: 0 done or stopped by the user; 1 not logged in, no
// browser, stopped by an error (a job store that did not open among them) or crashed.
int ExitCode(engine::RunEnd end);

}  // namespace quorvel::app
