// The desktop window shell: one GTK window hosting a WebKit web view whose pages come from the
// program's own request handler through a custom URI scheme (no network connection).
//
// Threads: Run() owns the GTK main loop on the calling (main) thread. The request handler runs
// on worker threads, never on the main loop, so a slow handler (a long AI request) leaves the
// window responsive; its answer is handed back to the web view on the main loop. Every
// operation of Window may be called from any thread: it only queues work onto the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace quorvel::window {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request of the web view, as the handler sees it.
struct Request {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query, "/api/activity?since=3"
  Headers headers;
  std::string body;
};

struct Response {
  int status = 200;
  Headers headers;  // Content-Type among them
  std::string body;
};

// Called on a worker thread for every request of the web view to the app's own scheme.
using Handler = std::function<Response(const Request&)>;

struct Colour {
  uint8_t red = 255, green = 255, blue = 255, alpha = 255;
};

class Window;

struct Settings {
  std::string title;
  // The program's name for the desktop ("quorvel"): the window's class is then "quorvel",
  // "Quorvel", which a menu entry's StartupWMClass names.
  std::string appName;
  // The window's own icon, PNG files at several sizes; a file that cannot be read is left out.
  std::vector<std::string> iconFiles;
  int width = 0, height = 0;        // the size before maximising
  int minWidth = 0, minHeight = 0;  // the smallest the user can make it
  bool maximised = false;
  Colour background;               // shown before and behind the page
  std::string dataDir;             // the web view's own data (storage, cache), created 0755
  std::string scheme = "quorvel";  // the app's pages are scheme://app/...
  Handler handler;
  // Called (on the main loop) for a navigation or new window to an http or https address off
  // the app; the web view itself stays on the app.
  std::function<void(const std::string& address)> openOutside;
  // Called once on the main loop when the window is shown. The handle may be kept past Run;
  // its operations do nothing once the window is gone.
  std::function<void(std::shared_ptr<Window>)> onStarted;
};

// The started window. Operations are queued onto the main loop and do nothing once the
// window is gone.
class Window {
 public:
  virtual ~Window() = default;
  // Unminimises, shows and raises the window (keep-above on and at once off again).
  virtual void Present() = 0;
  // Marks the window as wanting attention until it gets the focus.
  virtual void SetUrgent() = 0;
  // The display's bell.
  virtual void Beep() = 0;
  // Closes the window, so Run returns.
  virtual void Close() = 0;
};

// The origin the web view's requests carry: scheme + "://app".
std::string AppOrigin(const std::string& scheme);

// Runs the window until it is closed. An error when no display can be opened; Run then has
// touched nothing. The settings must hold a handler.
Error Run(const Settings& settings);

// Asks the running window (from any thread) to close; asked before a window is up, the next
// Run closes its window as soon as it opens.
void CloseRunning();

// Test seams: what the window served and when its page finished loading. Only test builds set
// them; calls come on the main loop.
struct TestHooks {
  std::function<void(const Request&, int status)> served;
  // After the first page load finished; `pngPath` non-empty makes a snapshot of the view first.
  std::function<void(const std::string& uri)> loaded;
  std::string snapshotPath;
  // Waits this long after the load before the snapshot, so the page's own start-up has drawn.
  int snapshotDelayMs = 0;
  // Each window operation carried out ("present", "urgent", "beep", "close").
  std::function<void(const std::string& op)> did;
  // "always": the web view with hardware acceleration, which the window otherwise never
  // uses; the benchmarks compare the two.
  std::string acceleration;
};
void SetTestHooks(TestHooks hooks);

}  // namespace quorvel::window
