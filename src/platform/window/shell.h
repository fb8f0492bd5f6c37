// The boundary between the program and the window-shell module: one C entry point giving a
// table of functions. Program and module are built together, so the table's types are shared
// as they stand; kShellVersion guards against a module left over from another build.
#pragma once

#include <string>

#include "platform/window/window.h"

namespace quorvel::window::detail {

inline constexpr int kShellVersion = 2;

struct ShellAPI {
  int version;
  // Runs the window until it closes; false with *err when it could not start.
  bool (*run)(const Settings& settings, const TestHooks& hooks, std::string* err);
  // Closes the running window, or the next one as soon as it opens.
  void (*closeRunning)();
};

// The module's file name, one of the program's helpers (base/program.h).
inline constexpr const char* kShellModule = "libquorvel-window.so";

}  // namespace quorvel::window::detail

extern "C" const quorvel::window::detail::ShellAPI* quorvel_window_shell();
