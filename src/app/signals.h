// Interrupts (Ctrl+C, SIGTERM, SIGHUP) without work in a signal handler: the handler only
// writes the signal's number to a pipe, and one thread reads it and calls the current action.
// (Blocking the signals in every thread is not enough: libraries start threads of their own
// before main.)
#pragma once

#include <functional>

namespace quorvel::app {

// Installs the handler and starts the reading thread. Call it once, early in main.
void WatchInterrupts();

// What an interrupt does from now on (called on the reading thread; it must not block for
// long). Empty: the process ends at once with 128 + the signal number, as it would by default.
void OnInterrupt(std::function<void()> action);

}  // namespace quorvel::app
