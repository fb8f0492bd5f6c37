// A client of the Chrome DevTools protocol: one WebSocket per browser, tabs as flat sessions.
//
// Threads: each Browser has one reader thread (the socket's I/O) and one dispatcher thread
// that hands events to subscribers, so a subscriber may make calls of its own; removing a
// subscriber waits for a call of it under way (see Unsubscribe). Every call waits with its
// Context and an answer limit. When the connection is lost (the browser closed or was
// killed) or the browser stops answering (a call passed its answer limit), the connection is
// given up: every waiting and later call fails with an error wrapping ErrCanceled ("...
// context canceled"), and Ctx() of the browser and its tabs ends. A Context deadline gives
// ErrDeadlineExceeded and leaves the connection up, so waits that may be long belong in the
// Context, not in the answer limit.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace quorvel::cdp {

// ---- addresses and files of a DevTools endpoint ----

struct WsAddress {
  std::string host;  // without brackets
  int port = 0;
  std::string path;  // begins with "/"
};
// "ws://host:port/path"; nothing when it does not parse or lacks a host or port.
std::optional<WsAddress> ParseWsURL(std::string_view url);
// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(std::string_view host);

// A DevToolsActivePort file's content: the port (first field) and the WebSocket path
// (second field); nothing while it holds fewer than two fields.
struct ActivePort {
  std::string port;
  std::string path;
};
std::optional<ActivePort> ParseActivePort(std::string_view content);

// A page target a user would call a tab: type "page", not an extension or DevTools page.
bool IsUserPage(std::string_view type, std::string_view url);

// A duration in the short form "500ms", "20s", "1m0s", "1h0m0s".
std::string DurationText(std::chrono::nanoseconds d);

// The browser did not answer a call within its answer limit (wraps ErrCanceled).
const Error& ErrNoAnswer();

struct TargetInfo {
  std::string id;
  std::string type;  // "page" for a tab
  std::string url;
  std::string title;
};

// GET http://hostPort/json/list with a client time-out.
Result<std::vector<TargetInfo>> ListTargets(const std::string& hostPort,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(3));

// The private folder a Chromium-family browser keeps in the temporary directory for a
// user-data folder (the folder of its SingletonSocket); "" when there is none, or when the
// link leads anywhere but a folder of this user directly inside the temporary directory.
std::string BrowserTempDir(const std::string& userDataDir);
// Removes that folder: a browser ended by a signal leaves it behind.
void RemoveBrowserTempDir(const std::string& dir);
// Asks the browser of a user-data folder to close (Browser.close through its
// DevToolsActivePort), so it ends as when the user closes it: its files written, its
// temporary folder removed. Gives false when it could not be asked within the limit.
bool AskToClose(const std::string& userDataDir, std::chrono::milliseconds limit);

// The client's own start switches: --no-first-run, --disable-background-networking,
// --disable-component-update, --disable-sync, and --no-sandbox when running as root.
std::vector<std::string> DefaultSwitches();
// The first of google-chrome, google-chrome-stable, chromium, chromium-browser,
// microsoft-edge found on PATH; empty when none.
std::string DefaultExecutable();

struct LaunchOptions {
  std::string exec;                   // empty: DefaultExecutable()
  std::string userDataDir;            // created 0700 when missing
  std::vector<std::string> switches;  // whole arguments ("--x" or "--x=v"), in order
  std::string startURL = "about:blank";
  std::chrono::milliseconds startLimit = std::chrono::seconds(60);  // for DevToolsActivePort to appear
};

// One DevTools event. params() is valid for the event's lifetime; copy what you keep.
class Event {
 public:
  Event(std::string method, std::string sessionId, std::shared_ptr<const nlohmann::json> msg);
  const std::string& method() const { return method_; }
  const std::string& sessionId() const { return sessionId_; }
  const nlohmann::json& params() const;
  // params() as JSON text.
  std::string paramsText() const;

 private:
  std::string method_;
  std::string sessionId_;
  std::shared_ptr<const nlohmann::json> msg_;
};
using EventFunc = std::function<void(const Event&)>;

// What releasing a tab does.
enum class OnRelease { Detach, Close };

class Tab;

class Browser : public std::enable_shared_from_this<Browser> {
 public:
  // Starts a browser detached from this process (its own session, stdio on /dev/null) with
  // --remote-debugging-port=0, reads DevToolsActivePort in the user-data folder and connects.
  static Result<std::shared_ptr<Browser>> Launch(const Context& ctx, const LaunchOptions& opts);
  // Connects to a running browser's "ws://host:port/devtools/browser/..." address.
  static Result<std::shared_ptr<Browser>> Connect(const Context& ctx, const std::string& wsURL);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  const std::string& WebSocketURL() const;
  // The process id when Launch started it, else 0.
  int Pid() const;
  // Ends when the connection is lost or closed; its error then wraps ErrCanceled.
  Context Ctx() const;
  // The reason the connection ended, or the empty Error while it is up.
  Error Lost() const;

  // The limit for one call's answer (default 30 s); calls may pass their own. Passing it
  // gives up the connection.
  void SetAnswerLimit(std::chrono::milliseconds d);
  std::chrono::milliseconds AnswerLimit() const;

  // Raw command on the browser (sessionId empty) or on a session: params and result are JSON
  // text ("{}" for none).
  Result<std::string> Call(const Context& ctx, const std::string& method, const std::string& params = "{}",
                           const std::string& sessionId = "");
  // The same with parsed JSON, without a text round trip (include base/json.h to use it).
  Result<nlohmann::json> CallJson(const Context& ctx, const std::string& method, const nlohmann::json& params,
                                  const std::string& sessionId = "",
                                  std::chrono::milliseconds limit = std::chrono::milliseconds(0));

  // A command whose answer nobody waits for.
  void Send(const std::string& method, const nlohmann::json& params);
  // The string member `member` of a call's result, read from the answer's text without
  // building its JSON tree (large bodies); Base64 decoded in place when the result's
  // "base64Encoded" is true. A missing member or a result of another form gives "".
  Result<std::string> CallForText(const Context& ctx, const std::string& method, const nlohmann::json& params,
                                  const std::string& sessionId, const std::string& member);

  Result<std::vector<TargetInfo>> Targets(const Context& ctx);
  // Attaches to an existing target; release detaches or closes it as asked.
  Result<std::shared_ptr<Tab>> AttachTab(const Context& ctx, const std::string& targetId,
                                         OnRelease onRelease = OnRelease::Detach);
  // Attaches to the first page target, in the browser's order.
  Result<std::shared_ptr<Tab>> AttachFirstPage(const Context& ctx, OnRelease onRelease = OnRelease::Detach);
  // Opens a new tab; releasing it closes it.
  Result<std::shared_ptr<Tab>> NewTab(const Context& ctx, const std::string& url = "about:blank");
  Error CloseTarget(const Context& ctx, const std::string& targetId);

  // Events of one session ("" = browser-level), of one method ("" = all). Callbacks run on
  // the dispatcher thread, in arrival order. Gives a token for Unsubscribe.
  uint64_t Subscribe(const std::string& sessionId, const std::string& method, EventFunc f);
  // Once this returns the callback is not running and never runs again: a call of it under
  // way is waited for, so what it captured may be destroyed right after. Called from a
  // callback (on the dispatcher thread) it does not wait, since no other callback can be
  // running then; a callback may so remove itself. A callback must not wait for a thread
  // that is removing it.
  void Unsubscribe(uint64_t token);

  // Drops the connection (never the browser process). Idempotent; the destructor calls it.
  void Close();
  // For a browser Launch started: drops the connection, ends the browser, waits up to `limit`
  // for it to go and then removes its folder in the temporary directory (an ended browser
  // leaves it behind). True when the browser has gone; false, and nothing done, for one that
  // Connect reached.
  bool End(std::chrono::milliseconds limit = std::chrono::seconds(10));

  struct Impl;

 private:
  Browser();
  // Shared with the reader and dispatcher threads, so a Browser dropped on one of them
  // stays whole until that thread lets go.
  std::shared_ptr<Impl> impl_;
};

struct EvalOptions {
  bool awaitPromise = true;
  bool commandLineAPI = false;         // the DevTools console's helper functions and object group
  std::chrono::milliseconds limit{0};  // answer limit; 0: the browser's
};

// One attached tab (a flat session). Thread-safe.
class Tab : public std::enable_shared_from_this<Tab> {
 public:
  ~Tab();
  const std::string& TargetId() const { return targetId_; }
  const std::string& SessionId() const { return sessionId_; }
  std::shared_ptr<Browser> Owner() const { return browser_; }
  // Ends at Release() or when the browser connection is lost.
  Context Ctx() const { return ctx_; }

  // Navigates and waits for the page's load event.
  Error Navigate(const Context& ctx, const std::string& url);
  // Evaluates an expression and gives its value as JSON text ("null" for undefined). A thrown
  // exception or a rejected promise is an error with the exception's text.
  Result<std::string> Evaluate(const Context& ctx, const std::string& expression,
                               const EvalOptions& opts = {});
  // Outer HTML of the first element matching a CSS selector.
  Result<std::string> OuterHTML(const Context& ctx, const std::string& selector);
  // Sets the file list of the first file input matching a selector.
  Error SetFiles(const Context& ctx, const std::string& selector, const std::vector<std::string>& paths);
  // Types text into the focused element as key events, one character at a time (the page
  // is told it has focus, so this works while another window is in front).
  Error TypeText(const Context& ctx, const std::string& text);
  // Inserts text at the focused element as the keyboard's input would (input events, no key
  // events): unlike key events it does not depend on which window has the keyboard.
  Error InsertText(const Context& ctx, const std::string& text);
  // One key press (keyDown then keyUp) of a named key: "Enter", "Tab", "Backspace", "Escape",
  // "ArrowDown", "ArrowUp", or a single character.
  Error PressKey(const Context& ctx, const std::string& key);
  // A PNG of the visible page.
  Result<std::string> Screenshot(const Context& ctx);
  Error BringToFront(const Context& ctx);
  // A raw command on this tab's session (JSON text in and out).
  Result<std::string> Call(const Context& ctx, const std::string& method, const std::string& params = "{}");
  // Network.getResponseBody, Base64 bodies decoded.
  Result<std::string> ResponseBody(const Context& ctx, const std::string& requestId);
  // Network.getRequestPostData.
  Result<std::string> PostData(const Context& ctx, const std::string& requestId);
  // Events of this tab; removed at Release(). Unlisten and Release wait for a running call
  // of the callback as Browser::Unsubscribe does.
  uint64_t Listen(const std::string& method, EventFunc f);
  void Unlisten(uint64_t token);

  // Detaches or closes the tab as set at attach time. Idempotent; the destructor calls it.
  void Release();

 private:
  friend class Browser;
  Tab(std::shared_ptr<Browser> b, std::string targetId, std::string sessionId, OnRelease r);
  std::shared_ptr<Browser> browser_;
  std::string targetId_;
  std::string sessionId_;
  OnRelease onRelease_;
  Context ctx_;
  struct State;
  std::shared_ptr<State> st_;  // shared with event and context callbacks that may outlive a call
};

}  // namespace quorvel::cdp
