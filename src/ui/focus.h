// The process-wide focus hook: raises the window and draws the user's attention. It does
// nothing until the window has started, whose start-up callback replaces it once. Calling and
// replacing it are safe against each other from any thread.
#pragma once

#include <functional>

namespace quorvel::ui {

void SetFocusHook(std::function<void()> hook);
// Calls the current hook (a no-op before the window started).
void Focus();

}  // namespace quorvel::ui
