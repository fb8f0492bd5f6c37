// The LinkedIn driver: one LinkedIn visit in one tab of the profile's kept-open browser. It
// reads every page with injected scripts that return JSON text, treats LinkedIn's sign-in
// pages and security checks as ErrNotLoggedIn and ErrBlocked, and applies through Easy Apply
// (the form runner inside the dialog) or on the employer's site that LinkedIn's Apply opens.
//
// Threads: used by one task at a time; it starts no tasks and keeps no locks.
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "browser/browser.h"
#include "config/profile.h"
#include "engine/types.h"

namespace quorvel::cdp {
class Page;
}

namespace quorvel::linkedin {

// The portal's base address and domain: fixed settings of the build.
inline constexpr std::string_view kBaseURL = "https://www.linkedin.com";
inline constexpr std::string_view kDomain = "linkedin.com";

// The build's base address and domain, or a test's.
std::string BaseURL();
std::string Domain();
// Test seam: the fake site's base address and domain; empty texts restore the build's.
void SetSiteForTest(std::string baseURL, std::string domain);

class Portal final : public engine::Portal, public engine::AppliedLister, public engine::CompanySiteApplier {
 public:
  // Builds the driver on an attached tab of the profile's browser; `ctx` bounds it.
  static std::unique_ptr<Portal> OpenOn(const Context& ctx, const config::Profile& profile,
                                        engine::Logger log, browser::BrowserTab lease);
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
                                             const std::vector<std::string>& locations, bool remote, int days,
                                             int page) override;
  // engine::AppliedLister
  Result<std::set<std::string>> AppliedJobIDs() override;
  // engine::CompanySiteApplier
  engine::ApplyResult ApplyCompanySite(engine::Job& job, engine::Answerer& answerer) override;

  // The driver's copy of the profile (with the action-delay floor).
  const config::Profile& profile() const { return p_; }
  engine::Pacer& pace() { return pace_; }

 private:
  Portal(const Context& ctx, const config::Profile& profile, engine::Logger log, browser::BrowserTab lease);

  // The page script `body` (a file of scripts/) with its arguments (a JSON text), evaluated
  // in the driver's tab within 25 s; its text result.
  Result<std::string> script(std::string_view body, std::string_view args = "{}");
  // Loads an address (45 s, a time-out counts as loaded), waits Short, then checks for a
  // sign-in page or a security check.
  Error navigate(const std::string& address);
  Result<std::set<std::string>> savedJobsFallback();

  config::Profile p_;
  engine::Logger log_;
  // The driver's tab; its context ends with the browser connection, cancellation or Close.
  std::unique_ptr<cdp::Page> page_;
  engine::Pacer pace_;
};

// Opens the driver in the profile's browser (reattached or started); the browser's error is
// returned unchanged. The driver keeps its own copy of the profile.
Result<std::unique_ptr<Portal>> Open(const Context& ctx, const config::Profile& profile, engine::Logger log);

// The done test of the LinkedIn sign-in window: a page of the signed-in site.
bool SignedInURL(std::string_view address);

// The search page's address for keywords, remote work and the maximum age in days.
std::string SearchURL(std::string_view keywords, bool remote, int days);

}  // namespace quorvel::linkedin
