// The program's entry: the first argument chooses the mode (headless run, version, or the
// window with its control server, an automatic run first offered to an open window).
#pragma once

namespace quorvel::app {

// main's work; gives the exit code. Runs the window on the calling thread, which must be the
// process's main thread.
int Main(int argc, char** argv);

}  // namespace quorvel::app
