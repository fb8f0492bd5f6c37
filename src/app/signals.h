// Interrupts (Ctrl+C, SIGTERM, SIGHUP) without work in a signal handler: the signals are
// blocked in every thread and one thread waits for them with sigwait and calls the current
// action there.
#pragma once

#include <functional>

namespace quorvel::app {

// Blocks the three signals in the calling thread and starts the waiting thread. Call it first
// in main, before any other thread starts, so every thread inherits the mask.
void WatchInterrupts();

// What an interrupt does from now on (called on the waiting thread; it must not block for
// long). Empty: the process ends at once with 128 + the signal number, as it would by default.
void OnInterrupt(std::function<void()> action);

}  // namespace quorvel::app
