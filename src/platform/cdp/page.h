// One browser tab as the drivers work it: page scripts with the shared helper, clicks,
// typing, waits, and the bodies of the tab's network answers. The Naukri driver, the
// company-site form runner and the LinkedIn driver each drive their tabs through it.
//
// Use:
//   cdp::Page page(ctx, lease.tab, lease.release);    // an attached tab and how to let it go
//   Result<bool> shown = page.Eval<bool>("!!window.__qv.find(" + cdp::JSList(sel) + ")");
//   page.Click({"button|text=apply"});                  // false when nothing visible matches
//   page.CatchBodies([](std::string_view url, int status) {
//     return status == 200 && url.find("/search") != url.npos ? "search" : "";
//   });
//   std::optional<std::string> body = page.Await("search", 15s);
//   page.Close();                                       // also the destructor
// A second tab (an employer's form): Page::Open(driverPage.Ctx(), browser, url) opens one and
// Page::Attach(..., targetId) takes one the site opened; Close() closes either.
//
// Scripts: Eval runs the helper's definition (window.__qv, see js/helper.js) followed by the
// script, awaits a promise and decodes the value. EvalBare leaves the page's window as it is;
// CallInWorld runs a function where the page's scripts cannot reach it. Values go into scripts only as JSON
// literals (JSText, JSList), never pasted in as script text.
//
// Selector lists (Visible, Click, ...): each entry is CSS, optionally "css|text=exact" or
// "css|contains=part" (on the element's trimmed lower-case text) and "outer >> inner"; the
// first visible element of the first entry that finds one counts.
//
// Threads: one task drives a page at a time. Listen callbacks run on the DevTools dispatcher
// thread; bodies are read by the page's one body worker, in the order asked, and their
// callbacks run there. Close() removes the listeners and waits for the worker, so nothing a
// callback uses is touched after Close returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/cdp/cdp.h"

namespace quorvel::cdp {

using SelectorList = std::vector<std::string>;

// A JavaScript literal of a text or a list of texts (JSON-encoded), for values in page scripts.
std::string JSText(std::string_view s);
std::string JSList(const std::vector<std::string>& v);
// A call of a page script that is a function expression, "(function (a, b) {...})", with
// arguments that are JavaScript literals (JSText, JSList, JSON).
std::string JSCall(std::string_view function, std::initializer_list<std::string_view> args);

class Page {
 public:
  // Lets go of the tab (detach or close, and maybe the connection); empty: Tab::Release.
  using Release = std::function<void()>;

  // Drives `tab` (attached; "Network.enable" sent when bodies are caught). `ctx` bounds all
  // work; the page's own context also ends at Close and with the tab.
  Page(const Context& ctx, std::shared_ptr<cdp::Tab> tab, Release release = {});
  // A new tab at `url`, or an existing target, of the browser; Close closes the tab.
  static Result<std::unique_ptr<Page>> Open(const Context& ctx, cdp::Browser& browser,
                                            const std::string& url);
  // `limit` bounds the attach (0: the browser's answer limit), never the page.
  static Result<std::unique_ptr<Page>> Attach(const Context& ctx, cdp::Browser& browser,
                                              const std::string& targetId,
                                              std::chrono::milliseconds limit = std::chrono::milliseconds(0));
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Removes the listeners, ends the body worker and releases the tab. Idempotent.
  void Close();

  const Context& Ctx() const { return ctx_; }
  // Why the page can no longer work: the lost connection's reason, the cancellation, or
  // Close; empty while it can.
  Error Err() const;
  cdp::Tab& Tab() const { return *tab_; }
  std::shared_ptr<cdp::Browser> Browser() const { return tab_->Owner(); }

  // DevTools work on the tab under `limit` (a child of Ctx()); the page's error first.
  Error Run(std::chrono::milliseconds limit, const std::function<Error(const Context&, cdp::Tab&)>& action);
  template <class T>
  Result<T> RunT(std::chrono::milliseconds limit,
                 const std::function<Result<T>(const Context&, cdp::Tab&)>& action) {
    if (Error e = Err()) return fail(e);
    Context c = ctx_.WithTimeout(limit);
    auto r = action(c, *tab_);
    c.Cancel();
    return r;
  }

  // ---- scripts ----
  // The helper followed by `script`, evaluated within 20 s (promises awaited), decoded as T:
  // std::string, bool, long long or std::vector<std::string>. A value of another type is an
  // error ("the page script did not give a text").
  template <class T>
  Result<T> Eval(std::string_view script);
  // The value as JSON text.
  Result<std::string> EvalJson(std::string_view script);
  // `expression` as it stands, without the helper, within `limit`; the value as JSON text.
  // For scripts that must leave nothing in the page's window (they may hold the helper in a
  // local: "var qv = " + HelperExpression()).
  Result<std::string> EvalBare(std::string_view expression, std::chrono::milliseconds limit);
  // Calls `function` (a function declaration's text) with the values of `args` (a JSON
  // array) in the isolated world `world` of the tab's top frame, within `limit`. The page
  // shares the document with the world but cannot see, replace or spy on its functions and
  // arguments. The world is made once per document, and again when the document changed
  // under the call. Its value when that is a text, else "".
  Result<std::string> CallInWorld(const std::string& world, const std::string& function,
                                  const nlohmann::json& args, std::chrono::milliseconds limit);

  // ---- the page ----
  // Navigates and waits for the load event within `limit`; a time-out gives
  // ErrDeadlineExceeded (the page may still be usable).
  Error Navigate(const std::string& url, std::chrono::milliseconds limit);
  // The address, title and text (at most 30,000 characters); empty when unreadable.
  std::string Location();
  std::string Title();
  std::string BodyText();

  bool Visible(const SelectorList& sel);
  // Polls every 500 ms on the program's clock and sleep, so tests pass the waits at once.
  bool WaitVisible(const SelectorList& sel, std::chrono::milliseconds limit);
  // Scrolls the element to the middle of the view and clicks it; false when none is visible.
  bool Click(const SelectorList& sel);
  // The same within the first visible element of `scopes`.
  bool ClickIn(const SelectorList& scopes, const SelectorList& sel);
  Error ScrollBy(int dy);

  // Keyboard input to the focused element, and file inputs (see cdp::Tab).
  Error TypeText(const std::string& text);
  Error InsertText(const std::string& text);
  Error PressKey(const std::string& key);
  Error SetFiles(const std::string& css, const std::vector<std::string>& paths,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
  Result<std::string> Screenshot();
  Result<std::string> OuterHTML(const std::string& css);
  Error BringToFront(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The ids of the browser's page targets (its tabs, in the browser's order) within 10 s;
  // none when they could not be read. CloseTarget closes one of them within 10 s.
  std::vector<std::string> PageTargets();
  Error CloseTarget(const std::string& targetId);

  // The program's injectable sleep on the page's context; the page's error when it ended.
  Error Sleep(std::chrono::nanoseconds d);

  // ---- network ----
  // Events of the tab, on the dispatcher thread; removed at Close.
  uint64_t Listen(const std::string& method, cdp::EventFunc f);
  void Unlisten(uint64_t token);

  // Which answers' bodies are wanted: a kind, or "" for none. Runs on the dispatcher thread.
  using Classifier = std::function<std::string(std::string_view url, int status)>;
  // Where a caught body goes, on the body worker; empty: Offer(kind, body).
  using BodyFunc = std::function<void(const std::string& kind, std::string body)>;
  // Catches the bodies of the answers `classify` names, once each has loaded (a failed load
  // drops it). Call once, before the traffic.
  void CatchBodies(Classifier classify, BodyFunc onBody = {});

  // Reads a response body or a request's posted data on the body worker; `done` runs there
  // with the data, and not at all when the read fails or the page has ended.
  enum class Data { ResponseBody, PostData };
  void Fetch(Data what, std::string requestId, std::function<void(std::string)> done);

  // Body queues by kind, at most kQueueCap bodies each (later ones are dropped).
  static constexpr size_t kQueueCap = 8;
  void Offer(const std::string& kind, std::string body);
  // Empties a queue without waiting; Await takes its next body within `limit`.
  void Drain(const std::string& kind);
  std::optional<std::string> Await(const std::string& kind, std::chrono::milliseconds limit);
  // Waits up to `limit` until no caught body of `kind` is awaited and no read is queued or
  // running; true when that holds.
  bool WaitSettled(const std::string& kind, std::chrono::milliseconds limit);
  // Caught answers whose bodies are awaited, plus reads queued or running.
  size_t PendingBodies() const;

  // Caps every Await of every page (0: no cap), for tests that expect no answer.
  static void SetAwaitCapForTest(std::chrono::milliseconds cap);

 private:
  struct Job {
    Data what;
    std::string id;
    std::function<void(std::string)> done;
  };
  void onResponse(const cdp::Event& ev);
  void onFinished(const cdp::Event& ev);
  void onFailed(const cdp::Event& ev);
  void work();

  std::shared_ptr<cdp::Tab> tab_;
  Release release_;
  Context ctx_;
  bool closed_ = false;

  std::mutex lmu_;  // listens_
  std::vector<uint64_t> listens_;
  Classifier classify_;
  BodyFunc onBody_;

  mutable std::mutex mu_;
  std::condition_variable cv_;                 // a body queued, a read ended, the worker told to stop
  std::map<std::string, std::string> caught_;  // request id -> kind, until loaded
  std::map<std::string, std::deque<std::string>> bodies_;
  std::deque<Job> jobs_;
  int reading_ = 0;
  bool stop_ = false;
  std::thread worker_;  // started with the first read

  // CallInWorld's worlds by name: the document (loader) each was made for, and its id.
  struct World {
    std::string loader;
    long long id = 0;
  };
  Result<long long> worldID(const Context& c, const std::string& name, bool fresh);
  std::map<std::string, World> worlds_;  // the driving task's only
};

// The helper as one expression, whose value is the helper object (window.__qv's value).
std::string_view HelperExpression();

template <>
Result<std::string> Page::Eval<std::string>(std::string_view script);
template <>
Result<bool> Page::Eval<bool>(std::string_view script);
template <>
Result<long long> Page::Eval<long long>(std::string_view script);
template <>
Result<std::vector<std::string>> Page::Eval<std::vector<std::string>>(std::string_view script);

}  // namespace quorvel::cdp
