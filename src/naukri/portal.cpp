/*
 * Passes the engine's calls on to the Driver and holds the driver's shared ground: lifecycle,
 * network routing, page checks and debug dumps. OpenOn builds the driver and starts its listeners
 * before handing out the portal, so traffic is seen from the first navigation. Network events go
 * to the apply state first and then to the driver's header and import captures; bodies are named
 * by classify and delivered by onBody. Navigation ends in checkPage, which turns a login or
 * blocking page into an error. Headers and captures are shared with the listener threads under
 * mu_.
 */
#include "naukri/portal.h"

#include <atomic>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "naukri/apply_detail.h"
#include "naukri/driver.h"

namespace quorvel::naukri {

using namespace std::chrono_literals;

namespace {

// Guards gDomain, a string that cannot be read while another thread replaces it. The limit below
// is a single number, so an atomic is enough.
std::mutex gSeamMu;
std::string gDomain(kDomain);
std::atomic<long long> gNavLimitMs{45000};

std::string lower(std::string_view s) { return ToLowerASCII(s); }

// The headers worth replaying: all but referer, user-agent and sec-*.
std::map<std::string, std::string> replayable(const Json& headers) {
  std::map<std::string, std::string> out;
  if (!headers.is_object()) return out;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    std::string n = lower(it.key());
    // Only the comparison uses lower case; the map keeps the header's name as the page sent it.
    if (n == "referer" || n == "user-agent" || StartsWith(n, "sec-")) continue;
    if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

std::chrono::milliseconds navLimit() { return std::chrono::milliseconds(gNavLimitMs.load()); }

}  // namespace

void SetDomainForTest(std::string domain) {
  std::lock_guard g(gSeamMu);
  // An empty domain restores the built-in one, so a test can undo its change.
  gDomain = domain.empty() ? std::string(kDomain) : std::move(domain);
}

namespace detail {
void SetNavigateLimitForTest(std::chrono::milliseconds limit) {
  // Zero or a negative limit restores the 45 s default.
  gNavLimitMs = limit.count() > 0 ? limit.count() : 45000;
}
}  // namespace detail

std::string Domain() {
  std::lock_guard g(gSeamMu);
  // Returned as a copy, since a reference would be read after the lock is gone.
  return gDomain;
}

// ---- Portal: the engine's interface on the driver ----

Portal::Portal(std::unique_ptr<Driver> d) : d_(std::move(d)) {}
// ~Driver closes again afterwards, so closing the page has to tolerate being repeated.
Portal::~Portal() { Close(); }

Result<std::unique_ptr<Portal>> Portal::OpenOn(const Context& ctx, const config::Profile& profile,
                                               engine::Logger log, Selectors sel, browser::BrowserTab lease) {
  if (!lease.tab) return fail("no browser tab to drive");
  // Read before the lease is moved into the driver.
  bool reused = lease.reused;
  auto d = std::make_unique<Driver>(ctx, profile, std::move(log), std::move(sel), std::move(lease));
  if (reused) d->log("info", "Using the Naukri browser window that is already open");
  d->Start();
  return std::unique_ptr<Portal>(new Portal(std::move(d)));
}

engine::ApplyResult Portal::Apply(engine::Job& job, engine::Answerer& answerer) {
  return d_->Apply(job, answerer);
}
void Portal::Close() { d_->Close(); }
void Portal::DumpDebug(std::string_view name) { d_->DumpDebug(name); }
Error Portal::EnsureLoggedIn() { return d_->EnsureLoggedIn(); }
Error Portal::FetchDetails(engine::Job& job) { return d_->FetchDetails(job); }
Error Portal::RefreshProfile() { return d_->RefreshProfile(); }
Result<Imported> Portal::ImportProfile() { return d_->ImportProfile(); }
Error Portal::UpdateProfile(std::string_view profileID, std::string_view fieldsJson) {
  return d_->UpdateProfile(profileID, fieldsJson);
}
Result<std::vector<engine::JobPtr>> Portal::Search(std::string_view query,
                                                   const std::vector<std::string>& locations, bool remote,
                                                   int days, int page) {
  return d_->Search(query, locations, remote, days, page);
}
Result<std::set<std::string>> Portal::AppliedJobIDs() { return d_->AppliedJobIDs(); }
engine::ApplyResult Portal::ApplyCompanySite(engine::Job& job, engine::Answerer& answerer) {
  return d_->ApplyCompanySite(job, answerer);
}
Error Portal::InteractiveLogin() { return d_->InteractiveLogin(); }

// ---- the driver's lifecycle ----

Driver::Driver(const Context& ctx, const config::Profile& profile, engine::Logger log, Selectors sel,
               browser::BrowserTab lease)
    : p_(profile),
      log_(std::move(log)),
      sel_(std::move(sel)),
      pace_(new engine::Pacer(engine::NewPacer(profile))),
      apply_(std::make_unique<ApplyState>()),
      page_(ctx, std::move(lease.tab), std::move(lease.release)) {}

// Must close here, before the members go. Members are destroyed in reverse order of declaration,
// so mu_, cv_ and the captures, declared after page_, would vanish while its listeners could still
// use them.
Driver::~Driver() { Close(); }

void Driver::Start() {
  page_.Listen("Network.requestWillBeSent", [this](const cdp::Event& e) {
    apply_->onRequest(page_, e);
    onRequest(e);
  });
  page_.Listen("Network.responseReceived", [this](const cdp::Event& e) {
    apply_->onResponse(e);
    noteJson(e);
  });
  page_.Listen("Network.loadingFinished", [this](const cdp::Event& e) {
    apply_->onFinished(page_, e);
    importFinished(e);
  });
  page_.Listen("Network.loadingFailed", [this](const cdp::Event& e) { importFailed(e); });
  // classify decides from the address and status alone whether a body is wanted, and the kind it
  // returns comes back to onBody with the body.
  page_.CatchBodies([this](std::string_view url, int status) { return classify(url, status); },
                    [this](const std::string& kind, std::string body) { onBody(kind, std::move(body)); });
}

// Closing the page waits for its listeners and body worker: nothing touches the driver after.
void Driver::Close() { page_.Close(); }

void Driver::log(std::string_view kind, std::string_view text) const {
  if (log_) log_(kind, text);
}

std::optional<std::string> Driver::debugFolder(std::string_view name) const {
  return engine::DumpFolder(p_, log_, name);
}

// ---- network ----

void Driver::onRequest(const cdp::Event& ev) {
  const Json& p = ev.params();
  auto req = p.find("request");
  if (req == p.end() || !req->is_object()) return;
  std::string url = JStr(*req, "url");
  bool history = Contains(url, kHistoryAPI);
  // An empty apiSearch must be ruled out first, because an empty text is found in every address
  // and all requests would then count as searches.
  if (!history && (sel_.apiSearch.empty() || !Contains(url, sel_.apiSearch))) return;
  auto h = req->find("headers");
  // Copied before the lock is taken. A request without headers gives an empty map, which still
  // replaces the earlier one.
  auto copy = replayable(h == req->end() ? Json() : *h);
  {
    std::lock_guard g(mu_);
    (history ? historyHdr_ : searchHdr_) = std::move(copy);
  }
  // Search calls wake the waiters too, so a waiter has to test for the headers it needs.
  cv_.notify_all();
}

// The first match wins, and "" leaves the answer unrouted. noteJson relies on this to leave routed
// answers out of the import, so a new kind added here also disappears from the import capture.
std::string Driver::classify(std::string_view url, int status) {
  if (status != 200) return "";
  if (!sel_.apiSearch.empty() && Contains(url, sel_.apiSearch)) return std::string(kSearch);
  if (!sel_.apiDetail.empty() && Contains(url, sel_.apiDetail)) return std::string(kDetail);
  if (Contains(url, "/botapi/")) return std::string(kBotKind);
  if (Contains(url, "apply-workflow/v1/apply")) return std::string(kApplyKind);
  return "";
}

void Driver::onBody(const std::string& kind, std::string body) {
  // Bot and apply answers update the apply state directly; search and detail bodies are offered to
  // the page's queues under their kind.
  if (kind == kBotKind)
    apply_->noteBotRules(body);
  else if (kind == kApplyKind)
    apply_->noteApplyReply(body);
  else
    page_.Offer(kind, std::move(body));
}

std::map<std::string, std::string> Driver::searchHeaders() const {
  std::lock_guard g(mu_);
  return searchHdr_;
}
std::map<std::string, std::string> Driver::historyHeaders() const {
  std::lock_guard g(mu_);
  return historyHdr_;
}

// ---- navigation and page checks ----

Error Driver::navigate(const std::string& url) {
  Error e = page_.Navigate(url, navLimit());
  // After a time-out the page may still be usable, so checkPage judges what has loaded. For other
  // failures the page's own error takes precedence, letting callers tell a cancellation from a bad
  // navigation.
  if (e && !is(e, ErrDeadlineExceeded)) {
    if (auto ce = ctxErr()) return ce;
    return e;
  }
  if (auto pe = pace_->Short(page_.Ctx())) {
    if (auto ce = ctxErr()) return ce;
    return pe;
  }
  return checkPage();
}

Error Driver::checkPage() {
  if (auto e = ctxErr()) return e;
  std::string loc = lower(page_.Location());
  // The address is tested before the text, so a login page is reported as such even if its text
  // also holds a blocking phrase.
  for (const auto& part : sel_.loginURLParts) {
    if (!part.empty() && Contains(loc, lower(part))) return engine::ErrNotLoggedIn;
  }
  std::string body = lower(page_.BodyText());
  // Blocking phrases count only on short pages, under 3000 bytes of text. A 12,000-byte page that
  // happens to contain one passes.
  if (body.size() < 3000) {
    for (const auto& t : sel_.blockedText) {
      if (t.empty() || !Contains(body, lower(t))) continue;
      // Adds the phrase found to the message and wraps ErrBlocked, so callers can still test for
      // it with is().
      return Error(engine::ErrBlocked.message() + " (" + Quoted(t) + ")", engine::ErrBlocked);
    }
  }
  // Asked again because the address and text reads above report no error of their own; a
  // connection lost during them could otherwise pass for a good page.
  if (auto e = ctxErr()) return e;
  return {};
}

Error Driver::EnsureLoggedIn() {
  Error e = page_.Navigate(sel_.homeURL, navLimit());
  if (e && !is(e, ErrDeadlineExceeded)) return e;
  if (auto se = page_.Sleep(2500ms)) return se;
  return checkPage();
}

Error Driver::InteractiveLogin() {
  (void)page_.Navigate(sel_.loginURL, navLimit());
  log("info", "Log in to Naukri in the browser window (password or OTP as usual).");
  auto until = Now() + 10min;
  // Looks at the address about every 3 s for ten minutes, roughly 200 times, while the user logs
  // in by hand.
  while (Now() < until) {
    if (auto e = ctxErr()) return e;
    if (page_.Sleep(3s)) return ctxErr();
    // This path in the address is taken as a sign of login only; EnsureLoggedIn then loads the
    // home page and has the final word.
    if (Contains(lower(page_.Location()), "/mnjuser/")) {
      if (page_.Sleep(3s)) return ctxErr();
      return EnsureLoggedIn();
    }
  }
  return Error("timed out waiting for login");
}

// ---- diagnostics ----

void Driver::DumpDebug(std::string_view name) {
  auto dir = debugFolder(name);
  if (!dir) return;
  std::string base = JoinPath(*dir, DumpStampText(Now()) + "_" + SanitizeDumpName(name));
  // Failures are collected and do not end the dump, so a failed screenshot still leaves the HTML.
  // One note is enough to turn the closing message into a warning.
  std::vector<std::string> notes;
  if (auto png = page_.Screenshot()) {
    if (auto e = WriteFileAtomic(base + ".png", *png, 0644)) notes.push_back("screenshot: " + e.message());
  } else {
    notes.push_back("screenshot: " + png.error().message());
  }
  if (auto html = page_.OuterHTML("html")) {
    if (auto e = WriteFileAtomic(base + ".html", *html, 0644)) notes.push_back("page: " + e.message());
  } else {
    notes.push_back("page: " + html.error().message());
  }
  if (!notes.empty()) {
    log("warn",
        "debug dump incomplete (" + Join(notes, "; ") + ") at " + base + " - page url " + page_.Location());
  } else {
    log("info", "debug dump saved: " + base + ".png");
  }
}

}  // namespace quorvel::naukri
