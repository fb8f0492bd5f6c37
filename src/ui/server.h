// The control server: the program's own HTTP server on 127.0.0.1, the one background activity
// with its log, the question to the user, run control and the user list. One Server per
// process; the page reaches the program only through it.
//
// Threads: New, Start, AppHandler and the setters run on the main thread before the window
// opens. Afterwards a socket's requests are served on the HTTP front's pools and the web view's
// on the threads the window shell calls AppHandler on; the stuck watcher and each background task
// run on threads of their own, and every public call is safe from any thread. Nothing of the
// server stops before the Server value goes (tests end it; the program keeps it for its whole
// life).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/run.h"
#include "engine/types.h"
#include "platform/window/window.h"
#include "ui/launch.h"

namespace quorvel::config {
struct Profile;
}
namespace quorvel::ai {
class Client;
}

namespace quorvel::ui {

class Server {
 public:
  // Makes the token, removes the staged folders of creates that never finished and moves the
  // legacy shared site password to the only profile.
  static std::unique_ptr<Server> New();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1 at a port the system chooses, starts serving and the stuck watcher,
  // writes the instance file, and gives the address that opens the page in a browser
  // (base + "/?t=" + token). Call once.
  Result<std::string> Start();

  // Stops taking requests and waits up to `grace` for the ones under way to be answered, so
  // that a process ending next ends no handler in the middle of a write. Call once, after Start.
  void Stop(std::chrono::milliseconds grace);

  const std::string& Token() const;
  // "http://127.0.0.1:PORT"; empty before Start.
  std::string Base() const;
  int Port() const;

  // The handler of the window's web view, the one door of its requests: make it after Start.
  // Safe to call from any thread.
  window::Handler AppHandler();

  // The process-wide focus hook (raise the window, flash it, beep). Does nothing until set;
  // may be replaced once while others call it.
  void SetFocusHook(std::function<void()> hook);
  void Focus() const;

  // Starts a run on the open program's one activity: with job ids a re-apply on the portal of
  // the first job, else Naukri and then LinkedIn when it is switched on and connected.
  Launch LaunchRun(const config::Profile& profile, engine::RunMode mode, int limit,
                   std::vector<std::string> ids = {});
  // The automatic run of a launch that opened the window itself: after 3 s, the profile's live
  // run. A profile that does not load is skipped without a word; a refused launch is logged
  // on the activity as an error. Blocks its caller for the wait.
  void AutoRun(const std::string& profileID);
  // Adds a line to the activity directly (not to any day log file).
  void LogActivity(std::string_view kind, std::string_view text);

  // ---- test seams (set before Start) ----
  // Replaces the drivers a run opens.
  void SetPortalFactory(PortalFactory factory);
  void SetTimings(Timings t);
  // Points the runs' AI callbacks at another chat service.
  void SetAIClient(const ai::Client& client);

  struct Impl;

 private:
  Server();
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::ui
