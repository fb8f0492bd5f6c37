#include "naukri/portal.h"

#include <atomic>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "platform/cdp/cdp.h"

namespace quorvel::naukri {
namespace {

std::mutex gSeamMu;
std::string gDomain(kDomain);
std::atomic<long long> gNavLimitMs{45000};
std::atomic<long long> gAwaitCapMs{0};

constexpr auto kEvalLimit = 20s;

const char* kHelper = R"JS(if(!window.__qv){window.__qv=(function(){
function vis(e){if(!e||!e.getBoundingClientRect)return false;var r=e.getBoundingClientRect();
if(r.width===0||r.height===0)return false;var s=getComputedStyle(e);
if(s.visibility==='hidden'||s.display==='none')return false;return true;}
function txt(e){return String(e.innerText||e.textContent||'').trim().toLowerCase();}
function all(entry,root){root=root||document;entry=String(entry==null?'':entry);var child=null;
var i=entry.indexOf('>>');if(i>=0){var rest=entry.slice(i+2);var j=rest.indexOf('>>');
child=(j>=0?rest.slice(0,j):rest).trim();entry=entry.slice(0,i);}
var css=entry,cond=null,k=entry.indexOf('|');
if(k>=0){css=entry.slice(0,k);var c=entry.slice(k+1),eq=c.indexOf('=');
cond=eq>=0?{name:c.slice(0,eq).trim(),value:c.slice(eq+1).toLowerCase()}:{name:c.trim(),value:''};}
var els=[];try{els=Array.prototype.slice.call(root.querySelectorAll(css.trim()));}catch(x){return [];}
if(cond){els=els.filter(function(e){var t=txt(e);return cond.name==='text'?t===cond.value:t.indexOf(cond.value)>=0;});}
if(child){els=els.map(function(e){try{return e.querySelector(child);}catch(x){return null;}}).filter(function(e){return !!e;});}
return els;}
function find(entries,root){if(entries==null)return null;if(!Array.isArray(entries))entries=[entries];
for(var i=0;i<entries.length;i++){var els=all(entries[i],root);
for(var j=0;j<els.length;j++){if(vis(els[j]))return els[j];}}return null;}
function findIn(scopes,entries){var s=find(scopes);if(!s)return null;return find(entries,s);}
function body(){if(!document.body)return '';return String(document.body.innerText||'').slice(0,30000);}
return {vis:vis,all:all,find:find,findIn:findIn,body:body};})();}
)JS";

std::string lower(std::string_view s) { return ToLowerASCII(s); }

// The headers worth replaying: all but referer, user-agent and sec-*.
std::map<std::string, std::string> replayable(const Json& headers) {
  std::map<std::string, std::string> out;
  if (!headers.is_object()) return out;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    std::string n = lower(it.key());
    if (n == "referer" || n == "user-agent" || StartsWith(n, "sec-")) continue;
    if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

}  // namespace

namespace detail {
void SetDomainForTest(std::string domain) {
  std::lock_guard g(gSeamMu);
  gDomain = domain.empty() ? std::string(kDomain) : std::move(domain);
}
void SetNavigateLimitForTest(std::chrono::milliseconds limit) {
  gNavLimitMs = limit.count() > 0 ? limit.count() : 45000;
}
void SetAwaitCapForTest(std::chrono::milliseconds cap) { gAwaitCapMs = cap.count() > 0 ? cap.count() : 0; }
const std::string& HelperScript() {
  static const std::string s = kHelper;
  return s;
}
}  // namespace detail

std::string Domain() {
  std::lock_guard g(gSeamMu);
  return gDomain;
}

std::string JSText(std::string_view s) { return DumpJson(Json(std::string(s))); }

std::string SanitizeDumpName(std::string_view name) {
  std::string out;
  bool run = false;
  for (unsigned char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (ok) {
      out += static_cast<char>(c);
      run = false;
    } else if (!run) {
      out += '_';
      run = true;
    }
  }
  return out;
}

// ---- lifecycle ----

Portal::Portal(const Context& ctx, const config::Profile& profile, engine::Logger log, Selectors sel,
               BrowserTab lease)
    : p_(profile),
      log_(std::move(log)),
      sel_(std::move(sel)),
      pace_(new engine::Pacer(engine::NewPacer(profile))),
      tab_(std::move(lease.tab)),
      cancel_(std::move(lease.release)),
      ctx_(ctx.WithCancel()) {
  bodies_[std::string(kSearch)];
  bodies_[std::string(kDetail)];
}

Result<std::unique_ptr<Portal>> Portal::OpenOn(const Context& ctx, const config::Profile& profile,
                                               engine::Logger log, Selectors sel, BrowserTab lease) {
  if (!lease.tab) return fail("no browser tab to drive");
  bool reused = lease.reused;
  std::unique_ptr<Portal> p(new Portal(ctx, profile, std::move(log), std::move(sel), std::move(lease)));
  if (reused) p->log("info", "Using the Naukri browser window that is already open");
  // The tab's end (browser lost or released) ends the driver's context too.
  Context dctx = p->ctx_;
  p->tab_->Ctx().OnDone([dctx] { dctx.Cancel(); });
  p->startListeners();
  return p;
}

Portal::~Portal() { Close(); }

void Portal::Close() {
  if (closed_) return;
  closed_ = true;
  for (auto t : listens_) tab_->Unlisten(t);
  listens_.clear();
  ctx_.Cancel();
  {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return fetching_ == 0; });
  }
  if (cancel_)
    cancel_();
  else
    tab_->Release();
}

void Portal::log(std::string_view kind, std::string_view text) const {
  if (log_) log_(kind, text);
}

Error Portal::ctxErr() const {
  if (!ctx_.Err()) return {};
  if (auto lost = tab_->Owner()->Lost()) return lost;
  return ctx_.Err();
}

// ---- network listeners ----

void Portal::startListeners() {
  listens_.push_back(
      tab_->Listen("Network.requestWillBeSent", [this](const cdp::Event& e) { onRequest(e); }));
  listens_.push_back(
      tab_->Listen("Network.responseReceived", [this](const cdp::Event& e) { onResponse(e); }));
  listens_.push_back(tab_->Listen("Network.loadingFinished", [this](const cdp::Event& e) { onFinished(e); }));
  listens_.push_back(tab_->Listen("Network.loadingFailed", [this](const cdp::Event& e) { onFailed(e); }));
}

void Portal::onRequest(const cdp::Event& ev) {
  captureRequest(ev);
  const Json& p = ev.params();
  auto req = p.find("request");
  if (req == p.end() || !req->is_object()) return;
  std::string url = JStr(*req, "url");
  bool history = Contains(url, kHistoryAPI);
  if (!history && (sel_.apiSearch.empty() || !Contains(url, sel_.apiSearch))) return;
  auto h = req->find("headers");
  auto copy = replayable(h == req->end() ? Json() : *h);
  {
    std::lock_guard g(mu_);
    (history ? historyHdr_ : searchHdr_) = std::move(copy);
  }
  cv_.notify_all();
}

void Portal::onResponse(const cdp::Event& ev) {
  captureResponse(ev);
  const Json& p = ev.params();
  auto res = p.find("response");
  if (res == p.end() || !res->is_object()) return;
  if (JNum(*res, "status") != 200) return;
  std::string url = JStr(*res, "url");
  std::string kind;
  if (!sel_.apiSearch.empty() && Contains(url, sel_.apiSearch))
    kind = kSearch;
  else if (!sel_.apiDetail.empty() && Contains(url, sel_.apiDetail))
    kind = kDetail;
  else if (Contains(url, "/botapi/"))
    kind = "bot";
  else if (Contains(url, "apply-workflow/v1/apply"))
    kind = "applywf";
  if (kind.empty()) {
    noteJSON(ev);
    return;
  }
  std::string id = JStr(p, "requestId");
  if (id.empty()) return;
  std::lock_guard g(mu_);
  pending_[id] = kind;
}

void Portal::onFinished(const cdp::Event& ev) {
  captureFinished(ev);
  std::string id = JStr(ev.params(), "requestId");
  std::string kind;
  {
    std::lock_guard g(mu_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    kind = std::move(it->second);
    pending_.erase(it);
    if (ctx_.Done()) return;
    ++fetching_;
  }
  std::thread([this, id, kind] { fetchBody(id, kind); }).detach();
}

// A request that failed after its response began sends no body: forget it.
void Portal::onFailed(const cdp::Event& ev) {
  std::string id = JStr(ev.params(), "requestId");
  std::lock_guard g(mu_);
  pending_.erase(id);
}

void Portal::fetchBody(std::string requestId, std::string kind) {
  auto body = tab_->ResponseBody(ctx_, requestId);
  if (body) {
    if (kind == "all")
      addCaptured(std::move(*body));
    else if (kind == "bot")
      noteBotRules(*body);
    else if (kind == "applywf")
      noteApplyReply(*body);
    else
      offer(kind, std::move(*body));
  }
  // Notified under the lock: once Close sees no fetch running, this task no longer touches
  // the driver.
  std::lock_guard g(mu_);
  --fetching_;
  cv_.notify_all();
}

void Portal::offer(const std::string& kind, std::string body) {
  {
    std::lock_guard g(mu_);
    auto it = bodies_.find(kind);
    if (it == bodies_.end() || it->second.size() >= kQueueCap) return;
    it->second.push_back(std::move(body));
  }
  cv_.notify_all();
}

void Portal::drain(std::string_view kind) {
  std::lock_guard g(mu_);
  auto it = bodies_.find(std::string(kind));
  if (it != bodies_.end()) it->second.clear();
}

std::optional<std::string> Portal::await(std::string_view kind, std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  auto it = bodies_.find(std::string(kind));
  if (it == bodies_.end()) return std::nullopt;
  auto& q = it->second;
  if (long long cap = gAwaitCapMs.load(); cap > 0) limit = std::min(limit, std::chrono::milliseconds(cap));
  if (!ctx_.WaitOn(
          lk, cv_, [&] { return !q.empty(); }, limit))
    return std::nullopt;
  std::string b = std::move(q.front());
  q.pop_front();
  return b;
}

size_t Portal::PendingBodies() const {
  std::lock_guard g(mu_);
  return pending_.size() + static_cast<size_t>(fetching_);
}

std::map<std::string, std::string> Portal::searchHeaders() const {
  std::lock_guard g(mu_);
  return searchHdr_;
}
std::map<std::string, std::string> Portal::historyHeaders() const {
  std::lock_guard g(mu_);
  return historyHdr_;
}

// ---- running scripts ----

Error Portal::run(std::chrono::milliseconds limit,
                  const std::function<Error(const Context&, cdp::Tab&)>& action) {
  if (auto e = ctxErr()) return e;
  Context c = ctx_.WithTimeout(limit);
  Error e = action(c, *tab_);
  c.Cancel();
  return e;
}

namespace {

Result<Json> evalJson(Portal& p, std::string_view script) {
  std::string expr = detail::HelperScript() + ";\n" + std::string(script);
  auto r = p.runT<std::string>(kEvalLimit, [&](const Context& c, cdp::Tab& t) {
    cdp::EvalOptions o;
    o.awaitPromise = true;
    return t.Evaluate(c, expr, o);
  });
  if (!r) return fail(r.error());
  return ParseJson(*r);
}

Error wrongType(const char* want) { return Error(std::string("the page script did not give ") + want); }

}  // namespace

template <>
std::string Portal::evalAs<std::string>(std::string_view script, Error* err) {
  auto j = evalJson(*this, script);
  Error e = !j ? j.error() : (j->is_string() ? Error() : wrongType("a text"));
  if (err) *err = e;
  return e ? std::string() : j->get<std::string>();
}

template <>
bool Portal::evalAs<bool>(std::string_view script, Error* err) {
  auto j = evalJson(*this, script);
  Error e = !j ? j.error() : (j->is_boolean() ? Error() : wrongType("true or false"));
  if (err) *err = e;
  return e ? false : j->get<bool>();
}

template <>
long long Portal::evalAs<long long>(std::string_view script, Error* err) {
  auto j = evalJson(*this, script);
  Error e = !j ? j.error() : (j->is_number() ? Error() : wrongType("a number"));
  if (err) *err = e;
  return e ? 0 : static_cast<long long>(j->get<double>());
}

template <>
std::vector<std::string> Portal::evalAs<std::vector<std::string>>(std::string_view script, Error* err) {
  auto j = evalJson(*this, script);
  Error e = !j ? j.error() : (j->is_array() ? Error() : wrongType("a list"));
  std::vector<std::string> out;
  if (!e) {
    for (const Json& v : *j) {
      if (!v.is_string()) {
        e = wrongType("a list of texts");
        out.clear();
        break;
      }
      out.push_back(v.get<std::string>());
    }
  }
  if (err) *err = e;
  return out;
}

template <>
Portal::RawJSON Portal::evalAs<Portal::RawJSON>(std::string_view script, Error* err) {
  auto j = evalJson(*this, script);
  if (err) *err = j ? Error() : j.error();
  return j ? RawJSON{DumpJson(*j)} : RawJSON{};
}

bool Portal::visible(const std::vector<std::string>& sel) {
  return evalAs<bool>("!!window.__qv.find(" + DumpJson(Json(sel)) + ")");
}

bool Portal::waitVisible(const std::vector<std::string>& sel, std::chrono::milliseconds limit) {
  // The program's clock and sleep, so tests pass the polls without waiting them out.
  auto until = Now() + limit;
  while (true) {
    if (visible(sel)) return true;
    if (ctxErr() || Now() >= until) return false;
    if (Sleep(ctx_, 500ms)) return false;
  }
}

namespace {
const char* kClickTail =
    "if(!e)return false;e.scrollIntoView({block:'center',inline:'center'});e.click();return true;})()";
}

bool Portal::click(const std::vector<std::string>& sel) {
  return evalAs<bool>("(function(){var e=window.__qv.find(" + DumpJson(Json(sel)) + ");" + kClickTail);
}

bool Portal::clickIn(const std::vector<std::string>& scopes, const std::vector<std::string>& sel) {
  return evalAs<bool>("(function(){var e=window.__qv.findIn(" + DumpJson(Json(scopes)) + "," +
                      DumpJson(Json(sel)) + ");" + kClickTail);
}

std::string Portal::location() {
  auto r = runT<std::string>(10s, [](const Context& c, cdp::Tab& t) {
    cdp::EvalOptions o;
    o.awaitPromise = false;
    o.commandLineAPI = true;
    return t.Evaluate(c, "document.location.toString()", o);
  });
  if (!r) return "";
  auto j = ParseJson(*r);
  return j && j->is_string() ? j->get<std::string>() : "";
}

std::string Portal::title() { return evalAs<std::string>("document.title||''"); }
std::string Portal::bodyText() { return evalAs<std::string>("window.__qv.body()"); }

// ---- navigation and page checks ----

Error Portal::navigate(const std::string& url) {
  std::chrono::milliseconds limit(gNavLimitMs.load());
  Error e = run(limit, [&](const Context& c, cdp::Tab& t) { return t.Navigate(c, url); });
  if (e && !is(e, ErrDeadlineExceeded)) {
    if (auto ce = ctxErr()) return ce;
    return e;
  }
  if (auto pe = pace_->Short(ctx_)) {
    if (auto ce = ctxErr()) return ce;
    return pe;
  }
  return checkPage();
}

Error Portal::checkPage() {
  if (auto e = ctxErr()) return e;
  std::string loc = lower(location());
  for (const auto& part : sel_.loginURLParts) {
    if (!part.empty() && Contains(loc, lower(part))) return engine::ErrNotLoggedIn;
  }
  std::string body = lower(bodyText());
  if (body.size() < 3000) {
    for (const auto& t : sel_.blockedText) {
      if (t.empty() || !Contains(body, lower(t))) continue;
      return Error(engine::ErrBlocked.message() + " (" + Q(t) + ")", engine::ErrBlocked);
    }
  }
  if (auto e = ctxErr()) return e;
  return {};
}

Error Portal::EnsureLoggedIn() {
  std::chrono::milliseconds limit(gNavLimitMs.load());
  Error e = run(limit, [&](const Context& c, cdp::Tab& t) { return t.Navigate(c, sel_.homeURL); });
  if (e && !is(e, ErrDeadlineExceeded)) return e;
  if (auto se = Sleep(ctx_, 2500ms)) return ctxErr() ? ctxErr() : se;
  return checkPage();
}

Error Portal::InteractiveLogin() {
  std::chrono::milliseconds limit(gNavLimitMs.load());
  (void)run(limit, [&](const Context& c, cdp::Tab& t) { return t.Navigate(c, sel_.loginURL); });
  log("info", "Log in to Naukri in the browser window (password or OTP as usual).");
  auto until = Now() + 10min;
  while (Now() < until) {
    if (auto e = ctxErr()) return e;
    if (Sleep(ctx_, 3s)) return ctxErr();
    if (Contains(lower(location()), "/mnjuser/")) {
      if (Sleep(ctx_, 3s)) return ctxErr();
      return EnsureLoggedIn();
    }
  }
  return Error("timed out waiting for login");
}

// ---- diagnostics ----

void Portal::DumpDebug(std::string_view name) {
  std::string base = JoinPath(p_.DebugDir(), DumpStampText(Now()) + "_" + SanitizeDumpName(name));
  std::vector<std::string> notes;
  auto png = runT<std::string>(15s, [](const Context& c, cdp::Tab& t) { return t.Screenshot(c); });
  if (png) {
    if (auto e = WriteFileAtomic(base + ".png", *png, 0644)) notes.push_back("screenshot: " + e.message());
  } else {
    notes.push_back("screenshot: " + png.error().message());
  }
  auto html = runT<std::string>(15s, [](const Context& c, cdp::Tab& t) { return t.OuterHTML(c, "html"); });
  if (html) {
    if (auto e = WriteFileAtomic(base + ".html", *html, 0644)) notes.push_back("page: " + e.message());
  } else {
    notes.push_back("page: " + html.error().message());
  }
  if (!notes.empty()) {
    log("warn", "debug dump incomplete (" + Join(notes, "; ") + ") at " + base + " - page url " + location());
  } else {
    log("info", "debug dump saved: " + base + ".png");
  }
}

}  // namespace quorvel::naukri
