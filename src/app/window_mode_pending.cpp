/*
 * Supplies a WindowMode that starts nothing, prints the reason and returns 1.
 */
#include <cstdio>

#include "app/window_mode.h"

namespace quorvel::app {

int WindowMode(const std::string&) {
  std::fputs("could not start: the control server is not part of this build yet\n", stderr);
  return 1;
}

}  // namespace quorvel::app
