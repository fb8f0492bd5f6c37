// The run without a window ("quorvel run ..."): one profile, one Naukri run, a run lock of the
// profile instead of the open program's single activity, and no question, AI or fit help.
#pragma once

#include <string>
#include <vector>

namespace quorvel::app {

// The whole headless run for the arguments after "run"; gives the exit code: 0 the run ended
// (also after an interrupt), 1 the lock is held, or the run's report notes that the portal was
// not logged in, the browser could not start, the run was stopped by an error or crashed, 2 bad
// options, a profile that does not load, or a live run blocked by missing details.
int RunHeadless(const std::vector<std::string>& args);

}  // namespace quorvel::app
