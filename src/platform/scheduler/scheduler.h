// Daily tasks of the current user, in place of a desktop task scheduler's command-line tool.
// A task is defined in the task scheduler's XML form (a definition file, UTF-16 with a
// byte-order mark or UTF-8) and served by a systemd user timer and service of the same name,
// managed with `systemctl --user` started from an argument vector. Only what a daily task
// needs is understood: daily calendar triggers, one program to start, a run-time limit and
// making up a missed start.
//
// A failure of systemctl (it cannot be started, or it exits non-zero) comes back as
// "systemctl: " + the failure + its own output, trimmed; when it could not connect to the bus of
// the user's manager, as "Automatic runs need your systemd user session (systemctl --user could
// not reach it: " + that output + ")".
//
// The service is skipped, not failed, while its program is missing (a removed package).
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace quorvel::scheduler {

struct Options {
  // The folder of the user's unit files. Empty: $XDG_CONFIG_HOME/systemd/user, else
  // ~/.config/systemd/user.
  std::string unitDir;
  // Variables of this process's environment that the task's program gets (those set when the
  // task is created): the session's display, so a window it opens shows there.
  std::vector<std::string> passEnv = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"};
};

// Creates the task `name` ("Folder\Name": letters, digits, "_" and "-" in each part) from the
// definition file, or replaces it: the timer then fires only at the new times.
Error Create(const std::string& name, const std::string& definitionPath, const Options& opts = {});
// Deletes the task: its timer is stopped and its unit files removed. A run in progress is left
// to end on its own.
Error Delete(const std::string& name, const Options& opts = {});
// No error when the task exists: its timer unit, written by Create and removed by Delete, is in
// the unit folder. Starts no program; a timer disabled by hand outside the program still counts.
Error Query(const std::string& name, const Options& opts = {});
// The program the task starts, read back from its service unit; an error when there is none.
Result<std::string> Program(const std::string& name, const Options& opts = {});

}  // namespace quorvel::scheduler
