// Internals of the DevTools client, shared with its tests.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvel::cdp::detail {

// Standard Base64 (padding and line breaks ignored).
std::string DecodeBase64(std::string_view in);
void DecodeBase64InPlace(std::string& s);

// The error of a started browser that ended before it opened its debugging port: a window
// needs a display, so without DISPLAY and WAYLAND_DISPLAY a browser not started headless is
// told to have none.
Error EndedBeforePort(const std::vector<std::string>& switches);

// Ends a browser this process started, waits up to `limit` for it to go, then removes
// `tempDir` (BrowserTempDir of its user-data folder, "" for none). True when it has gone.
bool EndStarted(int pid, const std::string& tempDir, std::chrono::milliseconds limit);

}  // namespace quorvel::cdp::detail
