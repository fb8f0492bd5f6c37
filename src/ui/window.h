// The desktop window of the control server: the window shell with the program's settings, its
// web view fed by the server's request handler, and the focus hook that draws the user's
// attention once it has started.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/window/window.h"

namespace quorvel::ui {

// The single-instance lock's id; its files live in the data folder.
inline constexpr const char* kInstanceID = "quorvel-7f3c1e2a-main-window";

class Server;

// Runs the window on the calling (main) thread until it is closed: true when it ran, false when
// it could not start (no display), so the caller falls back to the browser. The server must
// have started; its focus hook becomes FocusApp on the window once the window is up.
bool ShowWindow(Server& server);

// Raises the window and draws the user's attention: unminimise, show, keep-above on and off,
// the urgency hint, and three beeps 700 ms apart on a task of their own.
void FocusApp(const std::shared_ptr<window::Window>& w);

}  // namespace quorvel::ui
