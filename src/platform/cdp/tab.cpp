/*
 * Drives one browser tab over the Chrome DevTools Protocol: page loading, script evaluation,
 * keyboard and file input, screenshots and network bodies. Typed commands mostly pass through
 * tabCall, which refuses them once the tab's context has ended and otherwise sends them on the
 * shared browser connection with the tab's session id. Events come back through Listen, whose
 * tokens are kept in State so that Release can drop them all. State is held by shared_ptr because
 * event handlers and waiters may outlast the Tab. Release runs its work once, by hand or from the
 * destructor, and ends a Navigate that is still waiting.
 */
#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "platform/cdp/cdp.h"
#include "platform/cdp/detail.h"

namespace quorvel::cdp {

using namespace std::chrono_literals;

// ---- Tab ----

struct Tab::State {
  // Guards every other field here except cv, which is notified when loads grows or the tab's
  // context ends.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint64_t> listens;
  bool released = false;
  bool pageEnabled = false;
  bool loadListen = false;
  // Load events seen so far. It is never reset: each navigation compares it with its own earlier
  // reading.
  uint64_t loads = 0;
};

// ctx_ is a child of the browser's context, so the end of either one stops the tab. It is built
// from browser_, not from the moved-from b, so browser_ must stay declared before ctx_ in the
// class.
Tab::Tab(std::shared_ptr<Browser> b, std::string targetId, std::string sessionId, OnRelease r)
    : browser_(std::move(b)),
      targetId_(std::move(targetId)),
      sessionId_(std::move(sessionId)),
      onRelease_(r),
      ctx_(browser_->Ctx().WithCancel()),
      st_(std::make_shared<State>()) {}

Tab::~Tab() { Release(); }

// Later calls return at the released flag. The tokens are swapped out under the lock and
// unsubscribed after it is dropped, so the browser is not called with mu held.
void Tab::Release() {
  std::vector<uint64_t> listens;
  {
    std::lock_guard g(st_->mu);
    if (st_->released) return;
    st_->released = true;
    listens.swap(st_->listens);
  }
  for (auto t : listens) browser_->Unsubscribe(t);
  // From here tabCall refuses new commands, and a waiting Navigate wakes through its OnDone hook.
  // The close below uses a background context because this one has just ended.
  ctx_.Cancel();
  if (browser_->Lost()) return;
  if (onRelease_ == OnRelease::Close) {
    // Waits briefly, so a connection closed right after still closes the tab. The bound is the
    // context's: a slow answer leaves the connection up.
    // A tab that will not close goes with its browser; nothing here can do more.
    (void)browser_->CallJson(Context::Background().WithTimeout(2s), "Target.closeTarget",
                             Json{{"targetId", targetId_}});
  } else {
    // Nobody needs the answer; a browser that hangs must not hold up the release.
    browser_->Send("Target.detachFromTarget", Json{{"sessionId", sessionId_}});
  }
}

// Gives 0 when the tab is already released. Subscribing comes before the lock, so a Release in
// between has emptied the list without seeing this token; the check below then undoes the
// subscription here.
uint64_t Tab::Listen(const std::string& method, EventFunc f) {
  uint64_t tok = browser_->Subscribe(sessionId_, method, std::move(f));
  std::lock_guard g(st_->mu);
  if (st_->released) {
    browser_->Unsubscribe(tok);
    return 0;
  }
  st_->listens.push_back(tok);
  return tok;
}

void Tab::Unlisten(uint64_t token) {
  {
    std::lock_guard g(st_->mu);
    std::erase(st_->listens, token);
  }
  browser_->Unsubscribe(token);
}

namespace {

// Why a released tab refuses calls: its connection's loss, or the release.
Error tabGone(const Tab& t) {
  if (auto lost = t.Owner()->Lost()) return lost;
  return Error("the tab was released: context canceled", ErrCanceled);
}

// The tab's own context is only checked before sending; ctx and limit are handed on to the
// connection for the call itself.
Result<Json> tabCall(Tab& t, const Context& ctx, const std::string& method, const Json& params,
                     std::chrono::milliseconds limit = 0ms) {
  if (t.Ctx().Err()) return fail(tabGone(t));
  return t.Owner()->CallJson(ctx, method, params, t.SessionId(), limit);
}

}  // namespace

Result<std::string> Tab::Call(const Context& ctx, const std::string& method, const std::string& params) {
  if (auto e = ctx_.Err()) return fail(Error("the tab was released: context canceled", ErrCanceled));
  return browser_->Call(ctx, method, params, sessionId_);
}

Error Tab::Navigate(const Context& ctx, const std::string& url) {
  bool needEnable = false, needListen = false;
  {
    // loadListen is set at once, so two first navigations running together add one listener, not
    // two that would count each load twice. pageEnabled is set only after Page.enable succeeds, so
    // a failed attempt is repeated by the next navigation.
    std::lock_guard g(st_->mu);
    needEnable = !st_->pageEnabled;
    needListen = !st_->loadListen;
    st_->loadListen = true;
  }
  if (needListen) {
    // Captures the shared State, not this, so a handler that runs late never touches a destroyed
    // Tab.
    Listen("Page.loadEventFired", [st = st_](const Event&) {
      {
        std::lock_guard g(st->mu);
        ++st->loads;
      }
      st->cv.notify_all();
    });
  }
  if (needEnable) {
    auto r = tabCall(*this, ctx, "Page.enable", Json::object());
    if (!r) return r.error();
    std::lock_guard g(st_->mu);
    st_->pageEnabled = true;
  }
  uint64_t before;
  {
    // Read before the command is sent, because the load event may arrive before the wait starts.
    // With loads at 3, before is 3; an event during the call makes it 4, and the wait ends at
    // once.
    std::lock_guard g(st_->mu);
    before = st_->loads;
  }
  auto r = tabCall(*this, ctx, "Page.navigate", Json{{"url", url}});
  if (!r) return r.error();
  // The command can succeed while the page fails to load; the reply then carries the reason in
  // errorText.
  std::string errText = JStr(*r, "errorText");
  if (!errText.empty()) return Error("page load error " + errText);
  if (JStr(*r, "loaderId").empty()) return Error();  // same-document navigation
  // Wait for the load event, the caller's context, or the tab's end.
  auto tok = ctx_.OnDone([st = st_] { st->cv.notify_all(); });
  std::unique_lock lk(st_->mu);
  // The aliasing shared_ptr points at cv but owns the whole State, so the condition variable lives
  // as long as anyone holds it.
  bool ok = WaitOnShared(ctx, lk, std::shared_ptr<std::condition_variable>(st_, &st_->cv),
                         [&] { return st_->loads > before || ctx_.Done(); });
  lk.unlock();
  ctx_.RemoveOnDone(tok);
  if (ok && !ctx_.Done()) return Error();
  // The predicate also holds when the tab ends, so the cause is sorted out here: a lost connection
  // first, then a release, and last the caller's own context.
  if (auto lost = browser_->Lost()) return lost;
  if (ctx_.Done()) return Error("the tab was released: context canceled", ErrCanceled);
  return ctx.Err();
}

// Gives the value as JSON text: a string keeps its quotes, and undefined becomes null. A promise
// is awaited only when opts.awaitPromise is set.
Result<std::string> Tab::Evaluate(const Context& ctx, const std::string& expression,
                                  const EvalOptions& opts) {
  Json p{{"expression", expression}, {"returnByValue", true}, {"awaitPromise", opts.awaitPromise}};
  if (opts.commandLineAPI) {
    p["includeCommandLineAPI"] = true;
    p["objectGroup"] = "console";
  }
  auto r = tabCall(*this, ctx, "Runtime.evaluate", p, opts.limit);
  if (!r) return fail(r.error());
  auto ex = r->find("exceptionDetails");
  if (ex != r->end()) {
    std::string text = JStr(*ex, "text", "exception");
    auto exc = ex->find("exception");
    if (exc != ex->end()) {
      std::string d = JStr(*exc, "description");
      // A thrown string has a value but no description, so throw "x" reads: script error: Uncaught
      // "x".
      if (d.empty() && exc->contains("value")) d = DumpJson((*exc)["value"]);
      if (!d.empty()) text += " " + d;
    }
    return fail("script error: " + text);
  }
  auto res = r->find("result");
  if (res == r->end()) return std::string("null");
  auto v = res->find("value");
  if (v != res->end()) return DumpJson(*v);
  // Values JSON cannot hold, such as NaN or -0, arrive in this field and are returned as they
  // stand.
  std::string uns = JStr(*res, "unserializableValue");
  if (!uns.empty()) return uns;
  return std::string("null");
}

Result<std::string> Tab::OuterHTML(const Context& ctx, const std::string& selector) {
  // DumpJson turns the selector into a quoted script literal, so quotes inside it, as in
  // a[href="x"], do not end the string early.
  std::string expr = "(() => { const e = document.querySelector(" + DumpJson(Json(selector)) +
                     "); return e ? e.outerHTML : null; })()";
  auto r = tabCall(*this, ctx, "Runtime.evaluate", Json{{"expression", expr}, {"returnByValue", true}});
  if (!r) return fail(r.error());
  auto res = r->find("result");
  if (res == r->end() || !res->contains("value") || !(*res)["value"].is_string())
    return fail("no element matches " + Quoted(selector));
  return std::move((*res)["value"].get_ref<std::string&>());
}

// Asks for a handle instead of a value, since DOM.setFileInputFiles needs the element's objectId.
// A selector without a match evaluates to null, which has none.
Error Tab::SetFiles(const Context& ctx, const std::string& selector, const std::vector<std::string>& paths) {
  std::string expr = "document.querySelector(" + DumpJson(Json(selector)) + ")";
  auto r = tabCall(*this, ctx, "Runtime.evaluate", Json{{"expression", expr}, {"returnByValue", false}});
  if (!r) return r.error();
  std::string objectId = r->contains("result") ? JStr((*r)["result"], "objectId") : "";
  if (objectId.empty()) return Error("no element matches " + Quoted(selector));
  auto s = tabCall(*this, ctx, "DOM.setFileInputFiles", Json{{"files", paths}, {"objectId", objectId}});
  // The handle goes with the page anyway; a failed release changes nothing for the caller.
  (void)tabCall(*this, ctx, "Runtime.releaseObject", Json{{"objectId", objectId}});
  return s ? Error() : s.error();
}

namespace {

// An empty text marks a key that produces no character; vk is sent as both the Windows and the
// native key code.
struct KeyDef {
  const char* key;
  const char* code;
  int vk;
  const char* text;
};

const KeyDef* namedKey(std::string_view k) {
  static const KeyDef keys[] = {
      {"Enter", "Enter", 13, "\r"},
      {"Tab", "Tab", 9, ""},
      {"Backspace", "Backspace", 8, ""},
      {"Escape", "Escape", 27, ""},
      {"ArrowDown", "ArrowDown", 40, ""},
      {"ArrowUp", "ArrowUp", 38, ""},
      {"ArrowLeft", "ArrowLeft", 37, ""},
      {"ArrowRight", "ArrowRight", 39, ""},
      {"Delete", "Delete", 46, ""},
      {"Home", "Home", 36, ""},
      {"End", "End", 35, ""},
      {"Space", "Space", 32, " "},
  };
  for (auto& d : keys)
    if (k == d.key) return &d;
  return nullptr;
}

}  // namespace

Error Tab::PressKey(const Context& ctx, const std::string& key) {
  Json down, up;
  if (auto* d = namedKey(key)) {
    std::string text = d->text;
    // rawKeyDown reports the key without a character. Enter has the text "\r", so it goes as
    // keyDown and acts as typed input.
    down = {{"type", text.empty() ? "rawKeyDown" : "keyDown"},
            {"key", d->key},
            {"code", d->code},
            {"windowsVirtualKeyCode", d->vk},
            {"nativeVirtualKeyCode", d->vk}};
    if (!text.empty()) {
      down["text"] = text;
      down["unmodifiedText"] = text;
    }
    up = {{"type", "keyUp"},
          {"key", d->key},
          {"code", d->code},
          {"windowsVirtualKeyCode", d->vk},
          {"nativeVirtualKeyCode", d->vk}};
  } else {
    // A key outside the table is sent as its own text, without key codes; TypeText relies on this
    // for ordinary characters.
    down = {{"type", "keyDown"}, {"key", key}, {"text", key}, {"unmodifiedText", key}};
    up = {{"type", "keyUp"}, {"key", key}};
  }
  auto r = tabCall(*this, ctx, "Input.dispatchKeyEvent", down);
  if (!r) return r.error();
  auto r2 = tabCall(*this, ctx, "Input.dispatchKeyEvent", up);
  return r2 ? Error() : r2.error();
}

// Inserts the whole text with one command and no key events, unlike TypeText.
Error Tab::InsertText(const Context& ctx, const std::string& text) {
  auto r = tabCall(*this, ctx, "Input.insertText", Json{{"text", text}});
  return r ? Error() : r.error();
}

// Presses a key for each character and stops at the first failure; what was typed before it stays.
Error Tab::TypeText(const Context& ctx, const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The UTF-8 length comes from the lead byte: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14, so
    // 3; 0xF0 >> 3 is 30, so 4. A stray byte counts as 1, so the loop always advances, and substr
    // shortens a sequence cut off at the end.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    std::string ch = text.substr(i, len);
    i += len;
    Error e = ch == "\n" ? PressKey(ctx, "Enter") : ch == "\t" ? PressKey(ctx, "Tab") : PressKey(ctx, ch);
    if (e) return e;
  }
  return Error();
}

Result<std::string> Tab::Screenshot(const Context& ctx) {
  auto r = tabCall(*this, ctx, "Page.captureScreenshot", Json{{"format", "png"}});
  if (!r) return fail(r.error());
  auto d = r->find("data");
  if (d == r->end() || !d->is_string()) return fail("Page.captureScreenshot: no data");
  // The image arrives as base64 text; the caller gets the decoded PNG bytes in the string.
  return detail::DecodeBase64(d->get_ref<const std::string&>());
}

Error Tab::BringToFront(const Context& ctx) {
  auto r = tabCall(*this, ctx, "Page.bringToFront", Json::object());
  return r ? Error() : r.error();
}

Result<std::string> Tab::ResponseBody(const Context& ctx, const std::string& requestId) {
  // This call bypasses tabCall, so it makes the same check for a released tab itself.
  if (ctx_.Err()) return fail(tabGone(*this));
  return browser_->CallForText(ctx, "Network.getResponseBody", Json{{"requestId", requestId}}, sessionId_,
                               "body");
}

Result<std::string> Tab::PostData(const Context& ctx, const std::string& requestId) {
  if (ctx_.Err()) return fail(tabGone(*this));
  return browser_->CallForText(ctx, "Network.getRequestPostData", Json{{"requestId", requestId}}, sessionId_,
                               "postData");
}

}  // namespace quorvel::cdp
