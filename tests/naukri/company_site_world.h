// The world of the company-site apply tests: the form runner's world (the fake career sites, a
// profile with a resume, the scripted planner and user) with the fake Naukri beside them on the
// plain server, so that the real Naukri driver opens and applies.
#pragma once

#include <memory>

#include "base/files.h"
#include "fakes/naukri_site.h"
#include "forms/form_world.h"
#include "naukri/portal.h"

namespace quorvel::formtest {

class CompanySiteWorld : public FormWorld {
 public:
  explicit CompanySiteWorld(bool fastTime = true) : FormWorld(fastTime) {
    naukri.Install();
    (void)WriteFileAtomic(tmp.sub("naukri_selectors.json"), fakes::FakeNaukri::SelectorsJson());
    naukri::SetDomainForTest("naukri.test");
  }
  ~CompanySiteWorld() {
    naukri::SetDomainForTest("");
    StopSites();
  }

  Result<std::unique_ptr<naukri::Portal>> OpenDriver(const Context& ctx) {
    return naukri::Open(ctx, profile, Logger());
  }

  fakes::FakeNaukri naukri{sites};
};

}  // namespace quorvel::formtest
