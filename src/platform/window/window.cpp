// The program's side of the window shell: loads the module that holds GTK and WebKit when a
// window is to open, so runs without a window never load them.
#include "platform/window/window.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "base/program.h"
#include "platform/window/shell.h"

namespace quorvel::window {
namespace {

std::mutex mu;
TestHooks hooks;                        // under mu
const detail::ShellAPI* api = nullptr;  // under mu; once loaded, for good
bool closeAsked = false;                // under mu: asked before the module was loaded

// The module: linked into this program already (tests), else the program's own helper.
const detail::ShellAPI* load(std::string* err) {
  using Entry = const detail::ShellAPI* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(RTLD_DEFAULT, "quorvel_window_shell"));
  if (!entry) {
    std::string path = HelperFile(detail::kShellModule);
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* e = ::dlerror();
      *err = "could not load the window shell: " + std::string(e ? e : path);
      return nullptr;
    }
    entry = reinterpret_cast<Entry>(::dlsym(h, "quorvel_window_shell"));
  }
  const detail::ShellAPI* a = entry ? entry() : nullptr;
  if (!a || a->version != detail::kShellVersion) {
    *err = "the window shell does not fit this program";
    return nullptr;
  }
  return a;
}

}  // namespace

std::string AppOrigin(const std::string& scheme) { return scheme + "://app"; }

void SetTestHooks(TestHooks h) {
  std::lock_guard lk(mu);
  hooks = std::move(h);
}

void CloseRunning() {
  std::lock_guard lk(mu);
  if (api)
    api->closeRunning();
  else
    closeAsked = true;
}

Error Run(const Settings& settings) {
  // Without a display GTK cannot start: leave the module unloaded.
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wl || !*wl)) return Error("no display to open the window on");
  const detail::ShellAPI* a;
  TestHooks h;
  {
    std::lock_guard lk(mu);
    if (!api) {
      std::string err;
      api = load(&err);
      if (!api) return Error(err);
      if (closeAsked) api->closeRunning();
    }
    a = api;
    h = hooks;
  }
  std::string err;
  if (!a->run(settings, h, &err)) return Error(err);
  return Error();
}

}  // namespace quorvel::window
