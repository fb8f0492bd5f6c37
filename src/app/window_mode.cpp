#include "app/window_mode.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/signals.h"
#include "config/profile.h"
#include "platform/window/single.h"
#include "platform/window/window.h"
#include "ui/instance.h"
#include "ui/server.h"
#include "ui/window.h"

namespace quorvel::app {
namespace {

// How long the way out waits for the requests under way.
constexpr std::chrono::seconds kRequestsGrace{3};

// An interrupt (Ctrl+C, SIGTERM, SIGHUP), latched so one that comes early is not lost.
class Interrupt {
 public:
  void Set() {
    std::lock_guard lk(mu_);
    got_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return got_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool got_ = false;
};

std::function<void(ui::Server&)>& serverSetup() {
  static std::function<void(ui::Server&)> f;
  return f;
}

}  // namespace

void SetServerSetupForTest(std::function<void(ui::Server&)> setup) { serverSetup() = std::move(setup); }

int WindowMode(const std::string& autorunID) {
  // The lock comes before Start, so a launch that hands over to the open window never
  // replaces its instance file. The browser fallback holds it too.
  // A later launch calls into this one; before the server is up there is nothing to raise.
  static std::atomic<ui::Server*> running{nullptr};
  auto single = window::SingleInstance::Acquire(config::Home(), ui::kInstanceID, [] {
    if (ui::Server* s = running.load()) s->Focus();
  });
  if (single && *single == window::SingleInstance::Outcome::Forwarded) return 0;

  auto server = ui::Server::New();
  if (serverSetup()) serverSetup()(*server);
  running = server.get();
  auto address = server->Start();
  if (!address) {
    std::fprintf(stderr, "could not start: %s\n", address.error().message().c_str());
    return 1;
  }
  if (!autorunID.empty()) {
    ui::Server* s = server.get();  // lives until the process ends
    std::thread([s, autorunID] { s->AutoRun(autorunID); }).detach();
  }
  // An interrupt closes the window (or ends the fallback's wait), so the way out below runs.
  static Interrupt interrupt;
  OnInterrupt([] {
    interrupt.Set();
    window::CloseRunning();
  });
  bool ran = ui::ShowWindow(*server);
  if (!ran) {
    std::printf("Quorvel is open in your browser: %s\n", address->c_str());
    std::fflush(stdout);
    ui::OpenBrowser(*address);
    interrupt.Wait();
  }
  OnInterrupt(nullptr);
  // Requests under way (a profile's save among them) are answered first, within a bound.
  server->Stop(kRequestsGrace);
  ui::RemoveInstance();
  // The server's other tasks (the watcher, a run) go on to the very end: the process ends here
  // without running destructors under them.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace quorvel::app
