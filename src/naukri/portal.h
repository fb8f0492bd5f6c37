// The Naukri driver: one Naukri visit in one tab of the profile's kept-open browser.
//
// Threads: the driver is used by one task at a time. Three network listeners run on the
// DevTools client's dispatcher thread and short body-fetch tasks beside them; everything they
// share with the driver's task is guarded by mu_, held only for a few statements and never
// across a DevTools call. Bodies reach the driver's task only through the two queues.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "engine/types.h"
#include "naukri/browser.h"
#include "naukri/selectors.h"

namespace quorvel::cdp {
class Tab;
class Event;
}  // namespace quorvel::cdp
namespace quorvel::config {
struct Profile;
}

namespace quorvel::naukri {

using namespace std::chrono_literals;

// The apply-traffic capture of one application (quick apply).
struct chatCapture;

// Kinds of the two awaited body queues.
inline constexpr std::string_view kSearch = "search";
inline constexpr std::string_view kDetail = "detail";
inline constexpr size_t kQueueCap = 8;

// The address part of the portal's applications-history call.
inline constexpr std::string_view kHistoryAPI =
    "/cloudgateway-apply/whtma-services/v0/applyapi/v5/history";

class Portal final : public engine::Portal,
                     public engine::AppliedLister,
                     public engine::CompanySiteApplier {
 public:
  // Builds the driver on a tab that is already attached with "Network.enable" sent, and
  // starts its listeners. `ctx` bounds the whole browser connection.
  static Result<std::unique_ptr<Portal>> OpenOn(const Context& ctx, const config::Profile& profile,
                                                engine::Logger log, Selectors sel, BrowserTab lease);
  ~Portal() override;
  Portal(const Portal&) = delete;
  Portal& operator=(const Portal&) = delete;

  // engine::Portal
  engine::ApplyResult Apply(engine::Job& job, engine::Answerer& answerer) override;
  void Close() override;
  void DumpDebug(std::string_view name) override;
  Error EnsureLoggedIn() override;
  Error FetchDetails(engine::Job& job) override;
  Error RefreshProfile() override;
  Result<std::vector<engine::JobPtr>> Search(std::string_view query,
                                             const std::vector<std::string>& locations,
                                             bool remote, int days, int page) override;
  // engine::AppliedLister
  Result<std::set<std::string>> AppliedJobIDs() override;
  // engine::CompanySiteApplier
  engine::ApplyResult ApplyCompanySite(engine::Job& job, engine::Answerer& answerer) override;

  // Opens the login page and waits up to 10 minutes for the user to log in.
  Error InteractiveLogin();

  // The search page's address (see SearchURL below).
  std::string SearchURL(std::string_view keyword, std::string_view city, bool remote, int days,
                        int page) const;

  // ---- tools of the driver's parts ----
  const Selectors& sel() const { return sel_; }
  const config::Profile& profile() const { return p_; }
  engine::Pacer& pace() { return *pace_; }
  void log(std::string_view kind, std::string_view text) const;

  // The browser context's error: the lost connection's reason, the caller's cancellation, or
  // Close; empty while the driver is usable.
  Error ctxErr() const;

  // Runs DevTools work on the tab under `limit`, derived from the driver's context.
  Error run(std::chrono::milliseconds limit,
            const std::function<Error(const Context&, cdp::Tab&)>& action);
  template <class T>
  Result<T> runT(std::chrono::milliseconds limit,
                 const std::function<Result<T>(const Context&, cdp::Tab&)>& action) {
    if (auto e = ctxErr()) return fail(e);
    Context c = ctx_.WithTimeout(limit);
    auto r = action(c, *tab_);
    c.Cancel();
    return r;
  }

  // The page helper's definition followed by `script`, evaluated (promises awaited) within
  // 20 s and decoded as T: std::string, bool, long long, std::vector<std::string>, or
  // RawJSON (the value's JSON text). Any failure gives T's zero value and sets *err.
  struct RawJSON {
    std::string text;
  };
  template <class T>
  T evalAs(std::string_view script, Error* err = nullptr);

  // Navigates within 45 s (a time-out is tolerated), waits Pacer.Short, then checkPage.
  Error navigate(const std::string& url);
  // None, ErrNotLoggedIn, ErrBlocked wrapped with the text found, or the context's error.
  Error checkPage();

  bool visible(const std::vector<std::string>& sel);
  bool waitVisible(const std::vector<std::string>& sel, std::chrono::milliseconds limit);
  bool click(const std::vector<std::string>& sel);
  bool clickIn(const std::vector<std::string>& scopes, const std::vector<std::string>& sel);
  std::string location();
  std::string title();
  std::string bodyText();

  // Empties a queue without waiting; await takes its next body within `limit`.
  void drain(std::string_view kind);
  std::optional<std::string> await(std::string_view kind, std::chrono::milliseconds limit);

  // Responses whose bodies are awaited or being fetched (a failed load drops its entry).
  size_t PendingBodies() const;

  // Request headers of the page's own latest search and history calls.
  std::map<std::string, std::string> searchHeaders() const;
  std::map<std::string, std::string> historyHeaders() const;

 private:
  Portal(const Context& ctx, const config::Profile& profile, engine::Logger log, Selectors sel,
         BrowserTab lease);
  void startListeners();
  void onRequest(const cdp::Event& ev);
  void onResponse(const cdp::Event& ev);
  void onFinished(const cdp::Event& ev);
  void onFailed(const cdp::Event& ev);
  void fetchBody(std::string requestId, std::string kind);
  void offer(const std::string& kind, std::string body);

  // The quick apply and its chatbot (apply.cpp, chatbot.cpp, capture.cpp) work on this state.
  friend struct ApplyFlow;
  // Hooks of the apply-traffic capture and the apply/chatbot readers (apply.cpp).
  void captureRequest(const cdp::Event& ev);
  void captureResponse(const cdp::Event& ev);
  void captureFinished(const cdp::Event& ev);
  void noteBotRules(const std::string& body);
  void noteApplyReply(const std::string& body);
  // Hooks of the profile import capture (import.cpp); noteJSON may record pending kind "all".
  void noteJSON(const cdp::Event& ev);
  void addCaptured(std::string body);

  // Search, details and history internals (search.cpp).
  Result<std::vector<engine::JobPtr>> searchPage(std::string_view keyword, std::string_view city,
                                                 bool remote, int days, int page);
  std::optional<std::vector<engine::JobPtr>> searchAllCities(
      std::string_view keyword, const std::vector<std::string>& cities, int days, int page);
  std::vector<engine::JobPtr> parseSearchDOM(std::string_view keyword);
  std::string detectApplyType();
  void dumpDetailOnce(const std::string& body);

  const config::Profile& p_;
  engine::Logger log_;
  Selectors sel_;
  std::unique_ptr<engine::Pacer> pace_;
  std::shared_ptr<cdp::Tab> tab_;
  std::function<void()> cancel_;
  Context ctx_;
  std::vector<uint64_t> listens_;
  bool closed_ = false;

  mutable std::mutex mu_;
  std::condition_variable cv_;  // a body queued, a history header captured, a fetch ended
  std::map<std::string, std::string> pending_;
  std::map<std::string, std::deque<std::string>> bodies_;
  std::map<std::string, std::string> searchHdr_;
  std::map<std::string, std::string> historyHdr_;
  std::shared_ptr<chatCapture> capture_;
  std::map<std::string, int> botMaxLen_;
  std::map<std::string, bool> botMulti_;
  std::map<std::string, std::string> questions_;
  std::vector<std::string> rejections_;
  bool capturing_ = false;
  std::vector<std::string> all_;
  int fetching_ = 0;  // body-fetch tasks running

  // Used only by the driver's task.
  bool dumpedUnknown_ = false;
  bool dumpedDetail_ = false;
};

template <>
std::string Portal::evalAs<std::string>(std::string_view script, Error* err);
template <>
bool Portal::evalAs<bool>(std::string_view script, Error* err);
template <>
long long Portal::evalAs<long long>(std::string_view script, Error* err);
template <>
std::vector<std::string> Portal::evalAs<std::vector<std::string>>(std::string_view script,
                                                                  Error* err);
template <>
Portal::RawJSON Portal::evalAs<Portal::RawJSON>(std::string_view script, Error* err);

// Opens the driver: the selectors, then the profile's browser (reattached or started). The
// profile must outlive the driver.
Result<std::unique_ptr<Portal>> Open(const Context& ctx, const config::Profile& profile,
                                     engine::Logger log);

// ---- pure parts, shared with the tests ----

// The search page's address for `sel.baseURL`.
std::string SearchURL(const Selectors& sel, int experienceYears, std::string_view keyword,
                      std::string_view city, bool remote, int days, int page);
// The replayed search-API address for several cities.
std::string ReplayURL(const Selectors& sel, int experienceYears, std::string_view keyword,
                      const std::vector<std::string>& cities, int days, int page);
// Jobs of a search answer (QUORV_DUMP_SEARCH names a file that gets every body).
std::vector<engine::JobPtr> ParseSearchJSON(const Selectors& sel, std::string_view body,
                                            std::string_view keyword);
// Lays the job-detail answer's `jobDetails` over the job; false when the body has none.
bool MergeDetailJSON(engine::Job& job, std::string_view body);
// A job card's id: data-job-id, else the digits ending its link's path (six or more).
std::string CardID(std::string_view dataJobID, std::string_view href);
// True for an http(s) address on a host other than the portal's domain and its sub-hosts.
bool IsCompanyLink(std::string_view address);
// The portal's domain name (the build's kDomain unless a test replaced it).
std::string Domain();
// Hours from a createdDate value (JSON text) to now; nullopt when unreadable.
std::optional<double> PostedHoursFromJSON(std::string_view jsonValue);
// The run of a dump name's characters other than ASCII letters, digits, "_" and "-" as "_".
std::string SanitizeDumpName(std::string_view name);
// A JavaScript literal of a text (JSON-encoded), for values put into page scripts.
std::string JSText(std::string_view s);

namespace detail {
// Test seams: the portal's domain (the fake site's), and the navigation limit (45 s).
void SetDomainForTest(std::string domain);
void SetNavigateLimitForTest(std::chrono::milliseconds limit);
// Caps every wait for a network answer (0: no cap), for tests that expect none.
void SetAwaitCapForTest(std::chrono::milliseconds cap);
// The page helper's script (window.__qv).
const std::string& HelperScript();
}  // namespace detail

}  // namespace quorvel::naukri
