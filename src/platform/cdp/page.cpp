/*
 * Drives one browser tab: DevTools calls run under time-limited children of the page's context,
 * and page scripts are sent with the helper's definition in front and their JSON result decoded.
 * Network bodies take a longer path. An answer's kind waits in caught_ until loading finishes,
 * then becomes a job for the worker thread, which reads the body and hands it to the callback or
 * to a queue that Await empties. mu_ guards that state, and one condition variable serves the
 * worker and the waiters. Close must stop these in order: listeners, context, worker, then the
 * tab.
 */
#include "platform/cdp/page.h"

#include <atomic>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "cdp_page_js.h"

namespace quorvel::cdp {

using namespace std::chrono_literals;

namespace {

constexpr auto kEvalLimit = 20s;
// Atomic because Await reads it in whichever thread drives a page; 0 means no cap, and negative
// settings are stored as 0.
std::atomic<long long> gAwaitCapMs{0};

Error wrongType(const char* want) { return Error(std::string("the page script did not give ") + want); }

std::string clickScript(const std::string& find) { return "window.__qv.click(" + find + ")"; }

// The call named a JavaScript world that went with its document ("Cannot find context with
// specified id"). The browser says so only in its error's words, so they are read here alone.
bool worldGone(const Error& err) { return !is(err, ErrCanceled) && Contains(err.message(), "context"); }

}  // namespace

std::string_view HelperExpression() { return js::kHelper; }

void Page::SetAwaitCapForTest(std::chrono::milliseconds cap) {
  gAwaitCapMs = cap.count() > 0 ? cap.count() : 0;
}

// Dumping as JSON adds the quotes and escapes those inside: a"b becomes "a\"b" and stays one
// literal in the script.
std::string JSText(std::string_view s) { return DumpJson(Json(std::string(s))); }
std::string JSList(const std::vector<std::string>& v) { return DumpJson(Json(v)); }

// The arguments are joined as they stand, so they must already be literals: "(function (a, b)
// {...})" with 1 and [2] gives (function (a, b) {...})(1,[2]).
std::string JSCall(std::string_view function, std::initializer_list<std::string_view> args) {
  std::string out(function);
  out += "(";
  bool first = true;
  for (auto a : args) {
    if (!first) out += ",";
    out += a;
    first = false;
  }
  return out + ")";
}

// ---- lifecycle ----

Page::Page(const Context& ctx, std::shared_ptr<cdp::Tab> tab, Release release)
    : tab_(std::move(tab)), release_(std::move(release)), ctx_(ctx.WithCancel()) {
  // The tab's end (browser lost or released) ends the page's context too.
  Context c = ctx_;
  // The callback holds its own copy of the context, not the Page, so it does not depend on the
  // page still existing when the tab ends.
  tab_->Ctx().OnDone([c] { c.Cancel(); });
}

Result<std::unique_ptr<Page>> Page::Open(const Context& ctx, cdp::Browser& browser, const std::string& url) {
  auto tab = browser.NewTab(ctx, url);
  if (!tab) return fail(tab.error());
  return std::make_unique<Page>(ctx, *tab);
}

Result<std::unique_ptr<Page>> Page::Attach(const Context& ctx, cdp::Browser& browser,
                                           const std::string& targetId, std::chrono::milliseconds limit) {
  // This context covers the attach alone. The page is built on ctx, so cancelling c below does not
  // end it.
  Context c = limit.count() > 0 ? ctx.WithTimeout(limit) : ctx.WithCancel();
  auto tab = browser.AttachTab(c, targetId, cdp::OnRelease::Close);
  c.Cancel();
  if (!tab) return fail(tab.error());
  return std::make_unique<Page>(ctx, *tab);
}

Page::~Page() { Close(); }

// Must not be called from a body callback: those run on the worker, and a thread cannot join
// itself.
void Page::Close() {
  if (closed_) return;
  closed_ = true;
  std::vector<uint64_t> listens;
  {
    std::lock_guard g(lmu_);
    // The tokens are taken out under the lock but unregistered without it, so a running callback
    // that itself calls Listen or Unlisten can finish instead of blocking on lmu_.
    listens.swap(listens_);
  }
  // Once these return no callback is running, so none queues a read after the worker ends.
  for (auto t : listens) tab_->Unlisten(t);
  // Cancelling before the join lets a read in progress end early, since the worker reads under
  // this context.
  ctx_.Cancel();
  {
    std::lock_guard g(mu_);
    // Set under mu_, so the worker cannot test its wait condition, miss the change and then sleep
    // through the notification.
    stop_ = true;
  }
  cv_.notify_all();
  // Not joinable when no body was ever asked for, as the thread starts with the first Fetch.
  if (worker_.joinable()) worker_.join();
  if (release_)
    release_();
  else
    tab_->Release();
}

Error Page::Err() const {
  if (!ctx_.Err()) return {};
  // Losing the connection also cancels the context, so the loss is asked for first; otherwise the
  // caller would see a plain cancellation.
  if (auto lost = tab_->Owner()->Lost()) return lost;
  return ctx_.Err();
}

Error Page::Run(std::chrono::milliseconds limit,
                const std::function<Error(const Context&, cdp::Tab&)>& action) {
  if (Error e = Err()) return e;
  Context c = ctx_.WithTimeout(limit);
  Error e = action(c, *tab_);
  // Ends the child context as soon as the action returns instead of leaving it to run to its
  // limit.
  c.Cancel();
  return e;
}

Error Page::Sleep(std::chrono::nanoseconds d) {
  // When the page ended during the sleep, its own error, such as a lost connection, is preferred
  // to the sleep's. The second check catches an end that the sleep did not report.
  if (Error e = quorvel::Sleep(ctx_, d)) return Err() ? Err() : e;
  return Err();
}

// ---- scripts ----

namespace {

Result<Json> evalJson(Page& p, std::string_view script) {
  // Built once and put before each script. The guard keeps a helper already in the window, and
  // since the definition comes first, the value returned is that of the caller's last statement.
  static const std::string define = "if (!window.__qv) window.__qv = " + std::string(js::kHelper) + ";\n";
  auto r = p.EvalBare(define + std::string(script), kEvalLimit);
  if (!r) return fail(r.error());
  return ParseJson(*r);
}

}  // namespace

Result<std::string> Page::EvalBare(std::string_view expression, std::chrono::milliseconds limit) {
  std::string expr(expression);
  return RunT<std::string>(limit, [&](const Context& c, cdp::Tab& t) {
    cdp::EvalOptions o;
    o.awaitPromise = true;
    return t.Evaluate(c, expr, o);
  });
}

Result<std::string> Page::CallInWorld(const std::string& world, const std::string& function, const Json& args,
                                      std::chrono::milliseconds limit) {
  Json values = Json::array();
  // callFunctionOn takes each argument as an object: ["x",3] becomes [{"value":"x"},{"value":3}].
  for (const Json& a : args) values.push_back(Json{{"value", a}});
  return RunT<std::string>(limit, [&](const Context& c, cdp::Tab& t) -> Result<std::string> {
    // The second pass asks worldID for a fresh world, because the stored id was just refused.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto w = worldID(c, world, attempt > 0);
      if (!w) return fail(w.error());
      Json params = {{"functionDeclaration", function},
                     {"executionContextId", *w},
                     {"arguments", values},
                     {"returnByValue", true},
                     {"awaitPromise", false}};
      auto r = t.Owner()->CallJson(c, "Runtime.callFunctionOn", params, t.SessionId());
      if (!r) {
        // The document changed under the call: its world went with it.
        if (attempt == 0 && !c.Err() && worldGone(r.error())) continue;
        return fail(r.error());
      }
      if (r->contains("exceptionDetails")) return fail("the page script failed");
      const Json& v = (*r)["result"];
      return v.contains("value") && v["value"].is_string() ? v["value"].get<std::string>() : std::string();
    }
    return fail("the page script did not run");
  });
}

// Asks for the frame tree on each call, because the top frame's loader id tells whether the
// document is still the one the stored world was made for.
Result<long long> Page::worldID(const Context& c, const std::string& name, bool fresh) {
  auto tree = tab_->Owner()->CallJson(c, "Page.getFrameTree", Json::object(), tab_->SessionId());
  if (!tree) return fail(tree.error());
  const Json& frame = (*tree)["frameTree"]["frame"];
  std::string frameID = JStr(frame, "id"), loader = JStr(frame, "loaderId");
  if (frameID.empty()) return fail("the tab has no page");
  // A name seen for the first time gets an empty entry with id 0, which the next test treats as no
  // world.
  World& w = worlds_[name];
  if (!fresh && w.id && loader == w.loader) return w.id;
  auto made = tab_->Owner()->CallJson(c, "Page.createIsolatedWorld",
                                      Json{{"frameId", frameID}, {"worldName", name}}, tab_->SessionId());
  if (!made) return fail(made.error());
  long long id = static_cast<long long>(JNum(*made, "executionContextId"));
  if (id == 0) return fail("no world for the page script");
  // Stored only after the browser gave an id, so a failed attempt leaves the earlier entry as it
  // was.
  w = World{loader, id};
  return id;
}

Result<std::string> Page::EvalJson(std::string_view script) {
  auto j = evalJson(*this, script);
  if (!j) return fail(j.error());
  return DumpJson(*j);
}

template <>
Result<std::string> Page::Eval<std::string>(std::string_view script) {
  auto j = evalJson(*this, script);
  if (!j) return fail(j.error());
  if (!j->is_string()) return fail(wrongType("a text"));
  return std::move(j->get_ref<std::string&>());
}

template <>
Result<bool> Page::Eval<bool>(std::string_view script) {
  auto j = evalJson(*this, script);
  if (!j) return fail(j.error());
  if (!j->is_boolean()) return fail(wrongType("true or false"));
  return j->get<bool>();
}

template <>
Result<long long> Page::Eval<long long>(std::string_view script) {
  auto j = evalJson(*this, script);
  if (!j) return fail(j.error());
  if (!j->is_number()) return fail(wrongType("a number"));
  // The fraction is cut off, not rounded: 12.7 gives 12.
  return static_cast<long long>(j->get<double>());
}

template <>
Result<std::vector<std::string>> Page::Eval<std::vector<std::string>>(std::string_view script) {
  auto j = evalJson(*this, script);
  if (!j) return fail(j.error());
  if (!j->is_array()) return fail(wrongType("a list"));
  std::vector<std::string> out;
  for (const Json& v : *j) {
    // One element that is not a string fails the whole list, so a caller does not get a shortened
    // one; an empty array gives an empty list.
    if (!v.is_string()) return fail(wrongType("a list of texts"));
    out.push_back(v.get<std::string>());
  }
  return out;
}

// ---- the page ----

Error Page::Navigate(const std::string& url, std::chrono::milliseconds limit) {
  // Capturing by reference works here and in the calls below because Run finishes the action
  // before it returns.
  return Run(limit, [&](const Context& c, cdp::Tab& t) { return t.Navigate(c, url); });
}

std::string Page::Location() {
  // Without the helper: the address is read even where the page's scripts are broken.
  auto r = RunT<std::string>(10s, [](const Context& c, cdp::Tab& t) {
    cdp::EvalOptions o;
    o.awaitPromise = false;
    o.commandLineAPI = true;
    return t.Evaluate(c, "document.location.toString()", o);
  });
  if (!r) return "";
  auto j = ParseJson(*r);
  return j && j->is_string() ? j->get<std::string>() : "";
}

// A script failure gives the same empty text as a page without a title; callers that must tell
// them apart need Eval itself.
std::string Page::Title() { return Eval<std::string>("document.title||''").value_or(""); }
std::string Page::BodyText() { return Eval<std::string>("window.__qv.body()").value_or(""); }

bool Page::Visible(const SelectorList& sel) {
  // The !! turns the found element or nothing into true or false, the only values Eval<bool>
  // accepts.
  return Eval<bool>("!!window.__qv.find(" + JSList(sel) + ")").value_or(false);
}

// Looks before it checks the time, so even a zero limit gets one look. With 1200 ms and instant
// checks it looks at 0, 500, 1000 and 1500 ms, so it can run past the limit by a pause and a
// script. It stops early when the page ends.
bool Page::WaitVisible(const SelectorList& sel, std::chrono::milliseconds limit) {
  auto until = Now() + limit;
  while (true) {
    if (Visible(sel)) return true;
    if (Err() || Now() >= until) return false;
    if (Sleep(500ms)) return false;
  }
}

bool Page::Click(const SelectorList& sel) {
  return Eval<bool>(clickScript("window.__qv.find(" + JSList(sel) + ")")).value_or(false);
}

bool Page::ClickIn(const SelectorList& scopes, const SelectorList& sel) {
  return Eval<bool>(clickScript("window.__qv.findIn(" + JSList(scopes) + "," + JSList(sel) + ")"))
      .value_or(false);
}

Error Page::ScrollBy(int dy) {
  // scrollBy returns nothing, so the added true gives Eval<bool> a value to decode. A negative dy
  // scrolls up.
  auto r = Eval<bool>("window.scrollBy(0," + std::to_string(dy) + ");true");
  return r ? Error() : r.error();
}

Error Page::TypeText(const std::string& text) {
  // A key event each: the limit grows with the text.
  auto limit = 5s + std::chrono::milliseconds(200) * static_cast<long long>(text.size());
  return Run(std::chrono::duration_cast<std::chrono::milliseconds>(limit),
             [&](const Context& c, cdp::Tab& t) { return t.TypeText(c, text); });
}

Error Page::InsertText(const std::string& text) {
  return Run(5s, [&](const Context& c, cdp::Tab& t) { return t.InsertText(c, text); });
}

Error Page::PressKey(const std::string& key) {
  return Run(5s, [&](const Context& c, cdp::Tab& t) { return t.PressKey(c, key); });
}

Error Page::SetFiles(const std::string& css, const std::vector<std::string>& paths,
                     std::chrono::milliseconds limit) {
  return Run(limit, [&](const Context& c, cdp::Tab& t) { return t.SetFiles(c, css, paths); });
}

Result<std::string> Page::Screenshot() {
  return RunT<std::string>(15s, [](const Context& c, cdp::Tab& t) { return t.Screenshot(c); });
}

Result<std::string> Page::OuterHTML(const std::string& css) {
  return RunT<std::string>(15s, [&](const Context& c, cdp::Tab& t) { return t.OuterHTML(c, css); });
}

Error Page::BringToFront(std::chrono::milliseconds limit) {
  return Run(limit, [](const Context& c, cdp::Tab& t) { return t.BringToFront(c); });
}

std::vector<std::string> Page::PageTargets() {
  auto r = RunT<std::vector<cdp::TargetInfo>>(
      10s, [](const Context& c, cdp::Tab& t) { return t.Owner()->Targets(c); });
  std::vector<std::string> out;
  if (r)
    for (const auto& t : *r)
      if (t.type == "page") out.push_back(t.id);
  return out;
}

Error Page::CloseTarget(const std::string& targetId) {
  return Run(10s, [&](const Context& c, cdp::Tab& t) { return t.Owner()->CloseTarget(c, targetId); });
}

// ---- network ----

uint64_t Page::Listen(const std::string& method, cdp::EventFunc f) {
  uint64_t t = tab_->Listen(method, std::move(f));
  std::lock_guard g(lmu_);
  // Close has already taken its list of tokens, so a listener added now would never be removed; it
  // is undone and 0 returned.
  if (closed_) {
    tab_->Unlisten(t);
    return 0;
  }
  listens_.push_back(t);
  return t;
}

void Page::Unlisten(uint64_t token) {
  {
    std::lock_guard g(lmu_);
    std::erase(listens_, token);
  }
  tab_->Unlisten(token);
}

void Page::CatchBodies(Classifier classify, BodyFunc onBody) {
  // Both are set before the listeners are registered, because the dispatcher thread reads them
  // without a lock.
  classify_ = std::move(classify);
  onBody_ = std::move(onBody);
  Listen("Network.responseReceived", [this](const cdp::Event& e) { onResponse(e); });
  Listen("Network.loadingFinished", [this](const cdp::Event& e) { onFinished(e); });
  Listen("Network.loadingFailed", [this](const cdp::Event& e) { onFailed(e); });
}

void Page::onResponse(const cdp::Event& ev) {
  const Json& p = ev.params();
  auto res = p.find("response");
  if (res == p.end() || !res->is_object()) return;
  // The classifier runs before mu_ is taken, so a slow one does not hold up the worker or a
  // waiter.
  std::string kind = classify_(JStr(*res, "url"), static_cast<int>(JNum(*res, "status")));
  if (kind.empty()) return;
  std::string id = JStr(p, "requestId");
  if (id.empty()) return;
  std::lock_guard g(mu_);
  // Only the kind is noted here; the body is asked for when the request has finished loading.
  caught_[id] = std::move(kind);
}

void Page::onFinished(const cdp::Event& ev) {
  std::string id = JStr(ev.params(), "requestId");
  std::string kind;
  {
    std::lock_guard g(mu_);
    auto it = caught_.find(id);
    if (it == caught_.end()) return;
    kind = std::move(it->second);
    caught_.erase(it);
  }
  // The callback uses this on the worker thread, which Close joins before the page goes away.
  Fetch(Data::ResponseBody, id, [this, kind](std::string body) {
    if (onBody_)
      onBody_(kind, std::move(body));
    else
      Offer(kind, std::move(body));
  });
}

// A request that failed after its answer began sends no body: forget it.
void Page::onFailed(const cdp::Event& ev) {
  std::string id = JStr(ev.params(), "requestId");
  std::lock_guard g(mu_);
  caught_.erase(id);
}

void Page::Fetch(Data what, std::string requestId, std::function<void(std::string)> done) {
  {
    std::lock_guard g(mu_);
    // After the end the request is dropped without calling done, so a caller must not wait for
    // done alone.
    if (stop_ || ctx_.Done()) return;
    jobs_.push_back(Job{what, std::move(requestId), std::move(done)});
    // Started under mu_, so two calls at once cannot start two workers.
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  cv_.notify_all();
}

void Page::work() {
  while (true) {
    Job j;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return stop_ || !jobs_.empty(); });
      // Stopping comes before queued work: jobs still waiting are discarded and their callbacks do
      // not run.
      if (stop_) {
        jobs_.clear();
        return;
      }
      j = std::move(jobs_.front());
      jobs_.pop_front();
      // Counted in the same locked step that takes the job off the queue, so PendingBodies and
      // WaitSettled do not find it missing from both.
      ++reading_;
    }
    auto r = j.what == Data::ResponseBody ? tab_->ResponseBody(ctx_, j.id) : tab_->PostData(ctx_, j.id);
    // Runs without mu_, which Offer locks itself and which cannot be locked twice by one thread. A
    // failed read skips done, and the loop goes on to the next job.
    if (r) j.done(std::move(*r));
    {
      std::lock_guard g(mu_);
      // Lowered only after done has returned, so a body sent to Offer is in its queue before its
      // read stops counting.
      --reading_;
    }
    cv_.notify_all();
  }
}

void Page::Offer(const std::string& kind, std::string body) {
  {
    std::lock_guard g(mu_);
    auto& q = bodies_[kind];
    // With eight bodies waiting, a ninth is dropped and the older ones stay.
    if (q.size() >= kQueueCap) return;
    q.push_back(std::move(body));
  }
  // Wakes all waiters, because the worker, Await and WaitSettled sleep on the same variable with
  // different conditions; waking a single one could pick the wrong one.
  cv_.notify_all();
}

void Page::Drain(const std::string& kind) {
  std::lock_guard g(mu_);
  bodies_[kind].clear();
}

std::optional<std::string> Page::Await(const std::string& kind, std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  // The reference stays valid while the wait releases the lock: map entries do not move when
  // others are added, and Drain clears the queue but keeps the entry.
  auto& q = bodies_[kind];
  // The cap can only shorten a wait: 15 s under a cap of 50 ms becomes 50 ms, while a 10 ms limit
  // stays.
  if (long long cap = gAwaitCapMs.load(); cap > 0) limit = std::min(limit, std::chrono::milliseconds(cap));
  if (!ctx_.WaitOn(
          lk, cv_, [&] { return !q.empty(); }, limit))
    return std::nullopt;
  std::string b = std::move(q.front());
  q.pop_front();
  return b;
}

bool Page::WaitSettled(const std::string& kind, std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  return ctx_.WaitOn(
      lk, cv_,
      [&] {
        // Jobs do not record their kind, so a read for any kind delays the answer; only the
        // answers still loading are told apart by kind.
        if (reading_ > 0 || !jobs_.empty()) return false;
        for (const auto& [id, k] : caught_)
          if (k == kind) return false;
        return true;
      },
      limit);
}

size_t Page::PendingBodies() const {
  std::lock_guard g(mu_);
  // Adds the three stages, loading, queued and being read: two caught answers, one queued job and
  // one read in progress give 4.
  return caught_.size() + jobs_.size() + static_cast<size_t>(reading_);
}

}  // namespace quorvel::cdp
