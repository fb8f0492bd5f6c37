// The window's door: a request of the web view as the handlers read it, and their reply as the
// web view takes it. Never included outside src/ui.
#pragma once

#include <string_view>

#include "platform/window/window.h"
#include "ui/message.h"

namespace quorvel::ui {

// The scheme the window's web view loads the page from (scheme://app/).
inline constexpr const char* kWebViewScheme = "quorvel";

// The request as the handlers read it. Only the app's own pages run in the web view (navigations
// off it go to the browser), so every request it makes is the page's own: Host becomes the
// server's `host` and X-Token the server's `token`, and the web view's own Origin is dropped; any
// other Origin stays, for the guard to refuse.
HttpRequest FromWebView(const window::Request& in, std::string_view host, std::string_view token);

// The reply as the web view takes it, in one piece: a file body is read whole; one that cannot
// be read gives the internal error.
window::Response ToWebView(HttpReply res);

}  // namespace quorvel::ui
