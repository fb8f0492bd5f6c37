// The Naukri driver pointed at the fake Naukri on loopback, for the browser tests.
#pragma once

#include <string>

#include "base/files.h"
#include "browser/browser.h"
#include "fakes/naukri_site.h"
#include "fakes/sites.h"
#include "naukri/driver.h"
#include "support/browser_hooks.h"

namespace quorvel::testing {

// Installs the fake (after the routes a test added to `sites` itself), starts the server and
// points the driver at it: the selector override in the data folder `home`, the fake's domain,
// and the browser's hooks with the server's host-resolver rules. Gives the port; 0 when the
// server did not start or the override could not be written.
inline int StartFakeNaukri(fakes::Sites& sites, fakes::FakeNaukri& fake, const std::string& home) {
  fake.Install();
  int port = sites.Start();
  if (port <= 0) return 0;
  if (WriteFileAtomic(JoinPath(home, "naukri_selectors.json"), fakes::FakeNaukri::SelectorsJson())) return 0;
  naukri::SetDomainForTest("naukri.test");
  browser::SetBrowserHooksForTest(SiteBrowserHooks({sites.HostResolverRules()}));
  return port;
}

// Undoes that: the driver's own domain and browser again, and the server stopped (its workers
// call into the fake: stop them before the fake goes).
inline void StopFakeNaukri(fakes::Sites& sites) {
  browser::ResetBrowserHooksForTest();
  naukri::SetDomainForTest("");
  sites.Stop();
}

}  // namespace quorvel::testing
