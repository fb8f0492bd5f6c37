// Window mode: the control server, its window or the browser fallback, and the automatic run
// of a launch that opened the window itself.
#pragma once

#include <functional>
#include <string>

namespace quorvel::ui {
class Server;
}

namespace quorvel::app {

// Runs until the window closes or, in the browser fallback, an interrupt comes, and then ends
// the process with exit code 0; gives the exit code of a launch that ends earlier (handed over
// to the open window, or the server could not start). `autorunID` non-empty starts that profile's live run 3
// s after start.
int WindowMode(const std::string& autorunID);

// Test seam: called with the control server before it starts (a test program points its AI
// client at a fake service). Set before WindowMode.
void SetServerSetupForTest(std::function<void(ui::Server&)> setup);

}  // namespace quorvel::app
