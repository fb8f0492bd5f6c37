#include "app/entry.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/headless.h"
#include "app/signals.h"
#include "app/window_mode.h"
#include "config/profile.h"
#include "sched/sched.h"
#include "ui/instance.h"

namespace quorvel::app {
namespace {

// The project's version, which the package carries too.
constexpr const char* kVersion = "Quorvel " QUORVEL_VERSION;

}  // namespace

int Main(int argc, char** argv) {
  WatchInterrupts();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string first = args.empty() ? "" : args[0];
  if (first != "version" && first != "--version") {
    // Every start keeps the data folder private and clears what killed schedule saves left.
    (void)config::MakeHome();  // a folder that cannot be made shows where it is first used
    sched::RemoveLeftovers();
  }
  if (first == "run") return RunHeadless(std::vector<std::string>(args.begin() + 1, args.end()));
  if (first == "version" || first == "--version") {
    std::puts(kVersion);
    return 0;
  }
  std::string autorunID;
  if (first == "--autorun" && args.size() > 1) {
    if (ui::SendRunToOpenApp(args[1])) return 0;
    autorunID = args[1];
  }
  return WindowMode(autorunID);
}

}  // namespace quorvel::app
