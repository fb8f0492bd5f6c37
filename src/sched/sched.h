// A profile's daily runs: one scheduled task per profile, named "Quorvel\<profile id>", that
// starts this program with "--autorun <profile id>" at each chosen time of day.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/scheduler/scheduler.h"

namespace quorvel::sched {

// Checks the chosen times: entries trimmed, empty ones skipped, each H:MM or HH:MM (hour 0 to
// 23) and given back as HH:MM, in the given order with repeats kept. Errors: "\"x\" is not a
// time like 09:10" for the first bad entry, "add at least one time" when none is left.
Result<std::vector<std::string>> ValidTimes(const std::vector<std::string>& entries);

// Where and as whom the task is made. The defaults are the running program and user; tests
// name their own.
struct Options {
  std::string program;              // the program the task starts; empty: this one
  std::optional<std::string> user;  // the task's account name; nullopt: the current user's
  std::string tempDir;              // for the definition's folder; empty: $TMPDIR, else /tmp
  scheduler::Options scheduler;
};

// Creates or replaces the profile's task with one daily start per time (times as ValidTimes
// gives them). The task's triggers start from today's date. Errors of the scheduler tool come
// back naming it, with its own message. The definition file is written in a folder made for the
// call (0700) in the temporary folder and removed with it.
Error Install(const std::string& profileID, const std::vector<std::string>& times, const Options& opts = {});
// Removes the profile's task when it exists; no task is no error.
Error Remove(const std::string& profileID, const Options& opts = {});
// True when the profile's task exists: its timer unit, which Install writes and Remove deletes,
// is in the unit folder. Starts no program, so the profile screen can ask on every read.
bool Installed(const std::string& profileID, const Options& opts = {});
// True when the profile's task starts a program outside an installed tree (a build folder),
// which a rebuild or a move of that folder breaks; false when there is no task.
bool StartsFromBuildFolder(const std::string& profileID, const Options& opts = {});
// The schedule card's note on a task that starts a build folder's program; empty when there is
// no task or it starts an installed program. Seen from a build folder (opts.program, empty: this
// program) it is kFromBuildFolder, seen from an installed program kFromBuildFolderSeenInstalled.
inline constexpr const char* kFromBuildFolder =
    "Runs from the build folder: install the package to keep it working";
inline constexpr const char* kFromBuildFolderSeenInstalled =
    "Runs the build folder's program: save the schedule again here to use the installed one";
std::string BuildFolderNote(const std::string& profileID, const Options& opts = {});
// Removes what killed saves left in the temporary folder: definition files of the fixed name
// that earlier versions wrote there, and Install's own folders older than ten minutes (a younger
// one may be another launch's save in flight). Only entries of this user are touched.
void RemoveLeftovers(const Options& opts = {});

}  // namespace quorvel::sched
