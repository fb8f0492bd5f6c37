// Processes at the OS edge: start programs from an argument vector (never a shell), find the
// browser processes of one user-data folder by reading /proc, and end them by id.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace quorvel::process {

// Every start takes an argument vector (never a shell) and the current environment; argv[0] is
// searched on PATH when it has no slash. The program runs in a session (and process group) of
// its own with stdin on /dev/null, none of our other descriptors, every signal at its default
// and none blocked. It is started with posix_spawn, which copies no page tables however large
// this process is. A program that cannot be found or run comes back as the error.

// Starts argv[0] with stdout and stderr on /dev/null. It outlives this process and needs no
// reaping: a task of ours reaps it when it ends, so the caller never waits for it. Gives the
// new process's id.
Result<int> StartDetached(const std::vector<std::string>& argv);

// Starts argv[0] as our child, stdio on /dev/null. The caller reaps it with WaitChild.
Result<int> StartChild(const std::vector<std::string>& argv);
// Starts argv[0] as our child with stdout on outFd (the write end of a pipe the caller reads),
// stderr on /dev/null and stdin on inFd when it is given (a descriptor the caller keeps and
// closes; it shares its file offset with the child). The caller closes its copy of outFd and
// reaps the child.
Result<int> StartWithOutput(const std::vector<std::string>& argv, int outFd, int inFd = -1);
// Blocks until the child ends; gives its wait status (-1 when it was not our child).
int WaitChild(int pid);

// A program that ran to its end: its wait status and its standard output and standard error,
// interleaved as written.
struct Finished {
  int status = 0;
  std::string output;
};
// Runs argv[0] as StartChild does, but with stdout and stderr on one pipe, and waits for it.
// An error only when it could not be started.
Result<Finished> RunCollect(const std::vector<std::string>& argv);

// Ids of this user's processes whose command line has an argument exactly
// "--user-data-dir=" + folder. Our own process is never listed.
std::vector<int> FindByUserDataDir(const std::string& folder);
// Ids of this user's processes with an argument that begins with prefix.
std::vector<int> FindByArgPrefix(const std::string& prefix);

// Ends the process with SIGKILL; when it leads its own process group (a browser we started
// does), the whole group. Never signals our own group. True when the signal was delivered.
bool End(int pid);
// Ends each listed process; gives how many were ended.
int EndAll(const std::vector<int>& pids);
// True while a process with this id exists and is not a zombie.
bool Alive(int pid);

// Opens an http or https address with the desktop's handler (xdg-open, argument vector).
// Any other scheme is refused.
Error OpenWithDesktop(const std::string& url);

// Finds an executable: a path with a slash is checked as it stands, a bare name on PATH.
// Empty when none.
std::string LookPath(const std::string& name);

}  // namespace quorvel::process
