#include "app/entry.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/headless.h"
#include "app/signals.h"
#include "config/profile.h"
#include "platform/window/single.h"
#include "platform/window/window.h"
#include "ui/focus.h"
#include "ui/instance.h"
#include "ui/server.h"
#include "ui/window.h"

namespace quorvel::app {
namespace {

constexpr const char* kVersion = "Quorvel 1.0.3";

// Waits for an interrupt (the browser fallback's end).
void waitForInterrupt() {
  std::mutex mu;
  std::condition_variable cv;
  bool got = false;
  OnInterrupt([&] {
    std::lock_guard lk(mu);
    got = true;
    cv.notify_all();
  });
  std::unique_lock lk(mu);
  cv.wait(lk, [&] { return got; });
  OnInterrupt(nullptr);
}

int windowMode(const std::string& autorunID) {
  // The lock comes before Start, so a launch that hands over to the open window never
  // replaces its instance file. The browser fallback holds it too.
  auto single = window::SingleInstance::Acquire(config::Home(), ui::kInstanceID, [] { ui::Focus(); });
  if (single && *single == window::SingleInstance::Outcome::Forwarded) return 0;

  auto server = ui::New();
  auto address = server->Start();
  if (!address) {
    std::fprintf(stderr, "could not start: %s\n", address.error().message().c_str());
    return 1;
  }
  if (!autorunID.empty()) {
    ui::Server* s = server.get();  // lives until the process ends
    std::thread([s, autorunID] { s->AutoRun(autorunID); }).detach();
  }
  // An interrupt closes the window, so the way out below still runs.
  OnInterrupt([] { window::CloseRunning(); });
  bool ran = ui::ShowWindow({server->AppHandler(), server->Base()});
  if (!ran) {
    std::printf("Quorvel is open in your browser: %s\n", address->c_str());
    std::fflush(stdout);
    ui::OpenBrowser(*address);
    waitForInterrupt();
  }
  OnInterrupt(nullptr);
  ui::RemoveInstance();
  // The server's tasks run for the life of the process; leave them to the exit.
  (void)server.release();
  return 0;
}

}  // namespace

int Main(int argc, char** argv) {
  WatchInterrupts();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string first = args.empty() ? "" : args[0];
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
  return windowMode(autorunID);
}

}  // namespace quorvel::app
