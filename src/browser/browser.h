// The profile's own browser: found, started detached so it outlives the program, recorded in
// browser.ws, reattached on the next run, and its stray processes ended. Also the plain
// sign-in window and the opening of one address in the profile's browser.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/profile.h"
#include "platform/cdp/cdp.h"

namespace quorvel::browser {

// The task's logger (same call shape as the engine's Logger); may be empty.
using BrowserLog = std::function<void(std::string_view kind, std::string_view text)>;

// One attached tab of the profile's browser and how to let go of it. release() detaches the
// tab and drops the connection; it never ends the browser. Idempotent; safe to leave unset.
struct BrowserTab {
  std::shared_ptr<cdp::Tab> tab;
  std::function<void()> release;
  bool reused = false;  // an already running browser was reattached
};

// The first Chrome or Edge executable found (Edge first when kind is exactly "edge");
// empty when none.
std::string BrowserPath(const std::string& kind);

// Reattaches to the profile's kept-open browser or starts it; logs "Using the browser window
// that is already open" when it reattached. Holds the process-wide attach lock throughout.
Result<BrowserTab> OpenBrowser(const Context& ctx, const config::Profile& profile, const BrowserLog& log);

// Shows one http or https address in the profile's browser (which stays open).
Error OpenURL(const config::Profile& profile, const std::string& address);

// The sign-in window: the browser as an ordinary process until the user is signed in
// (done(address) of a tab), closes the window, or 15 minutes pass.
Error PlainSignIn(const Context& ctx, const config::Profile& profile, const std::string& address,
                  const std::function<bool(const std::string&)>& done, const BrowserLog& log);

// Ends every process of the profile's browser folder; deletes browser.ws when it ended one.
int CloseWindows(const config::Profile& profile);

// Test seams: switches only tests add (host-resolver rules) and shorter limits.
struct BrowserTestHooks {
  std::vector<std::string> extraSwitches;
  std::chrono::milliseconds reattachLimit{20000};
  std::chrono::milliseconds startLimit{60000};
  std::chrono::milliseconds signInPoll{2000};
  std::chrono::milliseconds signInLimit{15 * 60 * 1000};
  std::chrono::milliseconds strayWait{1500};
};
void SetBrowserHooksForTest(const BrowserTestHooks& hooks);
void ResetBrowserHooksForTest();

// The profile's browser folder, created 0700 (tightened to 0700 when it exists); an error naming
// it when it or the profile folder is a link or not a folder.
Result<std::string> OwnBrowserFolder(const config::Profile& profile);
// Its path whatever it is, for finding and ending the browser processes that name it; makes
// and checks nothing.
std::string BrowserFolder(const config::Profile& profile);
// browser.ws beside the browser folder.
std::string WsFile(const config::Profile& profile);
// Addresses of the page tabs of the browser at hostPort, in list order; empty on any failure.
std::vector<std::string> PageURLs(const std::string& hostPort);
// The attach of OpenBrowser, without its log line (for a caller that logs its own).
Result<BrowserTab> Attach(const Context& ctx, const config::Profile& profile, const BrowserLog& log);

namespace detail {

// Every switch a kept-open start passes, in order.
std::vector<std::string> LaunchSwitches(const std::string& browserFolder);
// Id of the first page tab of the page list at hostPort (not an extension or DevTools page).
std::string FirstPageTab(const std::string& hostPort);
// Ends the processes of one browser folder; gives the count.
int CloseStrayBrowser(const std::string& folder);
// Attaches to targetId (the first page when empty) and sends Network.enable, within limit.
// On time-out the connection is closed: "the browser did not answer within 20s".
Result<std::shared_ptr<cdp::Tab>> FirstCall(const Context& ctx, const std::shared_ptr<cdp::Browser>& b,
                                            const std::string& targetId, std::chrono::milliseconds limit);
}  // namespace detail
}  // namespace quorvel::browser
