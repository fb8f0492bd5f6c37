// The Naukri driver as the engine sees it: one Naukri visit in one tab of the profile's
// kept-open browser. Used by one task at a time; Close (or the destructor) ends the visit and
// lets go of the tab without ending the browser.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "browser/browser.h"
#include "engine/types.h"
#include "naukri/imported.h"
#include "naukri/selectors.h"

namespace quorvel::config {
struct Profile;
}

namespace quorvel::naukri {

class Driver;

class Portal final : public engine::Portal,
                     public engine::AppliedLister,
                     public engine::CompanySiteApplier,
                     public ProfileAccess {
 public:
  // The driver on a tab that is already attached with "Network.enable" sent. `ctx` bounds
  // the whole browser connection; the profile must outlive the driver.
  static Result<std::unique_ptr<Portal>> OpenOn(const Context& ctx, const config::Profile& profile,
                                                engine::Logger log, Selectors sel, browser::BrowserTab lease);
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

  // ProfileAccess: the candidate's own Naukri profile, read and written from its page.
  Result<Imported> ImportProfile() override;
  Error UpdateProfile(std::string_view profileID, std::string_view fieldsJson) override;

  // Opens the login page and waits up to 10 minutes for the user to log in.
  Error InteractiveLogin();

  // The driver's workings (naukri/driver.h), for the package's parts and its tests.
  Driver& driver() { return *d_; }

 private:
  explicit Portal(std::unique_ptr<Driver> d);
  std::unique_ptr<Driver> d_;
};

// Opens the driver: the selectors, then the profile's browser (reattached or started).
Result<std::unique_ptr<Portal>> Open(const Context& ctx, const config::Profile& profile, engine::Logger log);

// The portal's domain name (the build's kDomain unless a test replaced it).
std::string Domain();
// Test seam: the portal's domain (the fake site's); empty restores kDomain.
void SetDomainForTest(std::string domain);

}  // namespace quorvel::naukri
