/*
 * Fills in the window shell's settings, hands it the server's request handler and runs it on the
 * calling thread. Once the window is up, the server gets a hook that raises it and beeps.
 */
#include "ui/window.h"

#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/program.h"
#include "base/text.h"
#include "config/profile.h"
#include "ui/instance.h"
#include "ui/server.h"
#include "ui/webview.h"

namespace quorvel::ui {

void FocusApp(const std::shared_ptr<window::Window>& w) {
  if (!w) return;
  w->Present();
  w->SetUrgent();
  // The thread is detached so the caller does not wait about 2 s for the beeps; its own copy of
  // the pointer keeps the window alive until the last.
  std::thread([w] {
    for (int i = 0; i < 3; ++i) {
      w->Beep();
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
  }).detach();
}

bool ShowWindow(Server& server) {
  window::Settings s;
  s.title = "Quorvel";
  s.appName = "quorvel";
  for (const char* size : {"48x48", "128x128"})
    s.iconFiles.push_back(SharedFile(std::string("icons/hicolor/") + size + "/apps/quorvel.png"));
  s.width = 1280;
  s.height = 800;
  s.minWidth = 900;
  s.minHeight = 600;
  s.maximised = true;
  s.background = {247, 246, 243, 255};
  s.dataDir = JoinPath(config::Home(), "webview");
  s.scheme = kWebViewScheme;
  s.handler = server.AppHandler();
  s.openOutside = [](const std::string& address) { OpenBrowser(address); };
  Server* srv = &server;
  s.onStarted = [srv](std::shared_ptr<window::Window> w) { srv->SetFocusHook([w] { FocusApp(w); }); };
  // Blocks until the window closes, so the locals the settings refer to outlive its use of them.
  Error e = window::Run(s);
  return !e;
}

}  // namespace quorvel::ui
