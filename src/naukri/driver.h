// The Naukri driver's workings, private to the naukri package (and its tests): the driver's
// state and tools on its page, and the pure readers and address makers of the portal's pages.
//
// Threads: the driver is used by one task at a time. Its network listeners run on the DevTools
// dispatcher thread and its bodies arrive on the page's body worker; what they share with the
// driver's task (captured headers, the apply state) is guarded by mutexes held for a few
// statements and never across a DevTools call.
#pragma once

#include <chrono>
#include <condition_variable>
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
#include "browser/browser.h"
#include "engine/types.h"
#include "naukri/imported.h"
#include "naukri/portal.h"
#include "naukri/selectors.h"
#include "platform/cdp/page.h"

namespace quorvel::config {
struct Profile;
}

namespace quorvel::naukri {

// Kinds of the two awaited body queues.
inline constexpr std::string_view kSearch = "search";
inline constexpr std::string_view kDetail = "detail";

// The address part of the portal's applications-history call.
inline constexpr std::string_view kHistoryAPI = "/cloudgateway-apply/whtma-services/v0/applyapi/v5/history";

class ApplyState;

class Driver {
 public:
  Driver(const Context& ctx, const config::Profile& profile, engine::Logger log, Selectors sel,
         browser::BrowserTab lease);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Starts the network listeners; once, right after construction.
  void Start();
  void Close();

  // ---- tools of the driver's parts ----
  cdp::Page& page() { return page_; }
  const Selectors& sel() const { return sel_; }
  const config::Profile& profile() const { return p_; }
  engine::Pacer& pace() { return *pace_; }
  ApplyState& applyState() { return *apply_; }
  void log(std::string_view kind, std::string_view text) const;
  // The debug folder for the dump `name`, or nullopt (logged once) when it cannot be written.
  std::optional<std::string> debugFolder(std::string_view name) const;
  // The page's error: the lost connection's reason, the cancellation, or Close.
  Error ctxErr() const { return page_.Err(); }

  // Navigates within 45 s (a time-out is tolerated), waits Pacer.Short, then checkPage.
  Error navigate(const std::string& url);
  // None, ErrNotLoggedIn, ErrBlocked wrapped with the text found, or the context's error.
  Error checkPage();

  // Request headers of the page's own latest search and history calls.
  std::map<std::string, std::string> searchHeaders() const;
  std::map<std::string, std::string> historyHeaders() const;

  // ---- the operations of Portal ----
  engine::ApplyResult Apply(engine::Job& job, engine::Answerer& answerer);
  engine::ApplyResult ApplyCompanySite(engine::Job& job, engine::Answerer& answerer);
  void DumpDebug(std::string_view name);
  Error EnsureLoggedIn();
  Error InteractiveLogin();
  Error FetchDetails(engine::Job& job);
  Error RefreshProfile();
  Result<Imported> ImportProfile();
  Error UpdateProfile(std::string_view profileID, std::string_view fieldsJson);
  Result<std::vector<engine::JobPtr>> Search(std::string_view query,
                                             const std::vector<std::string>& locations, bool remote, int days,
                                             int page);
  Result<std::set<std::string>> AppliedJobIDs();

  // The search page's address (see SearchURL below).
  std::string SearchURL(std::string_view keyword, std::string_view city, bool remote, int days,
                        int page) const;

 private:
  void onRequest(const cdp::Event& ev);
  // The kind of body the driver's parts read from an answer; "" for none (unrouted).
  std::string classify(std::string_view url, int status);
  void onBody(const std::string& kind, std::string body);

  // The profile import capture (import.cpp). noteJson picks the answers to keep as they
  // arrive, importFinished gives each a slot in the order their loading finished and asks for
  // its body, addCaptured fills the slot.
  void captureAll(bool on);
  void noteJson(const cdp::Event& ev);
  void importFinished(const cdp::Event& ev);
  void importFailed(const cdp::Event& ev);
  void addCaptured(uint64_t generation, size_t slot, std::string body);
  Error reuploadResume(const std::string& path);

  // Search, details and history internals (search.cpp).
  Result<std::vector<engine::JobPtr>> searchPage(std::string_view keyword, std::string_view city, bool remote,
                                                 int days, int page);
  std::optional<std::vector<engine::JobPtr>> searchAllCities(std::string_view keyword,
                                                             const std::vector<std::string>& cities, int days,
                                                             int page);
  std::vector<engine::JobPtr> parseSearchDOM(std::string_view keyword);
  std::string detectApplyType();
  void dumpDetailOnce(const std::string& body);

  const config::Profile& p_;
  engine::Logger log_;
  Selectors sel_;
  std::unique_ptr<engine::Pacer> pace_;
  std::unique_ptr<ApplyState> apply_;
  cdp::Page page_;  // closed first (by ~Driver): its listeners and worker use the members here

  mutable std::mutex mu_;
  std::condition_variable cv_;  // a history header captured
  std::map<std::string, std::string> searchHdr_;
  std::map<std::string, std::string> historyHdr_;
  // The import capture: on during an import; its answers by slot (empty until read), the
  // answers noted but not yet loaded, and the import they belong to.
  bool capturing_ = false;
  uint64_t captureGen_ = 0;
  std::vector<std::optional<std::string>> captured_;
  std::set<std::string> importPending_;

  // Used only by the driver's task.
  bool dumpedUnknown_ = false;
  bool dumpedDetail_ = false;
};

// ---- pure parts, shared with the tests ----

// The search page's address for `sel.baseURL`.
std::string SearchURL(const Selectors& sel, int experienceYears, std::string_view keyword,
                      std::string_view city, bool remote, int days, int page);
// The replayed search-API address for several cities.
std::string ReplayURL(const Selectors& sel, int experienceYears, std::string_view keyword,
                      const std::vector<std::string>& cities, int days, int page);
// Jobs of a search answer (QUORV_DUMP_SEARCH names a file that gets every body).
std::vector<engine::JobPtr> ParseSearchJson(const Selectors& sel, std::string_view body,
                                            std::string_view keyword);
// Lays the job-detail answer's `jobDetails` over the job; false when the body has none.
bool MergeDetailJson(engine::Job& job, std::string_view body);
// A job card's id: data-job-id, else the digits ending its link's path (six or more).
std::string CardID(std::string_view dataJobID, std::string_view href);
// True for an http(s) address on a host other than the portal's domain and its sub-hosts.
bool IsCompanyLink(std::string_view address);
// True for an http(s) address on the portal's domain or a sub-host whose path begins with
// `pathPrefix`.
bool IsPortalAddress(std::string_view address, std::string_view pathPrefix = "");
// Hours from a createdDate value (JSON text) to now; nullopt when unreadable.
std::optional<double> PostedHoursFromJson(std::string_view jsonValue);
// At most this many captured answers are kept by one profile import.
inline constexpr size_t kMaxCaptured = 80;

namespace detail {
// Test seam: the navigation limit (45 s).
void SetNavigateLimitForTest(std::chrono::milliseconds limit);
}  // namespace detail

}  // namespace quorvel::naukri
