// A whole run of the engine with the real Naukri driver in a real Chromium against the fake
// Naukri: shared by the end-to-end test and the benchmark. The browser is ended and the data
// folder removed when the fixture goes, even after a failure.
#pragma once

#include <memory>
#include <string>

#include "base/files.h"
#include "browser/browser.h"
#include "engine/run.h"
#include "fakes/naukri_site.h"
#include "fakes/scenario.h"
#include "fakes/sites.h"
#include "naukri/driver.h"
#include "naukri/portal.h"
#include "naukri/seams.h"
#include "platform/cdp/helpers.h"

namespace quorvel::testing {

class NaukriRun {
 public:
  NaukriRun() : fake(sites) { port = StartFakeNaukri(sites, fake, s.home); }
  ~NaukriRun() {
    StopFakeNaukri(sites);
    TempDir::KillBrowsersUnder(s.home);
  }

  // n jobs for the scenario's profile (golang developer in Bengaluru), ids 900000000001.. .
  void AddJobs(int n) {
    static const char* titles[] = {"Senior Golang Developer", "Golang Engineer", "Go Microservices Developer",
                                   "Backend Engineer (Go)", "Platform Engineer - Golang"};
    static const char* types[] = {"easy", "company_site", "easy", "already_applied", "easy"};
    for (int i = 0; i < n; ++i) {
      fakes::FakeJob j = fakes::GolangJob(i, s.time.now() - std::chrono::hours(3));
      j.title = titles[i % 5];
      j.description = "<p>We build microservices in Go (Golang) on Kubernetes. Job " + std::to_string(i) +
                      ".</p><p>You will own services, gRPC APIs and CI pipelines on AWS.</p>";
      j.applyType = types[i % 5];
      if (j.applyType == "company_site")
        j.companyURL = "https://careers.company" + std::to_string(i) + ".example/apply";
      fake.AddJob(j);
    }
  }

  static engine::RunOptions testRun() {
    engine::RunOptions o;
    o.mode = engine::RunMode::Test;
    return o;
  }

  // A test run (nothing applied) through the real driver.
  engine::RunOutcome Run() {
    const config::Profile* prof = &s.profile;
    engine::Logger log = s.Logger();
    engine::OpenFunc opener = [prof, log]() -> Result<engine::PortalPtr> {
      auto p = naukri::Open(Context::Background(), *prof, log);
      if (!p) return fail(p.error());
      return engine::PortalPtr(std::move(*p));
    };
    return engine::Run(Context::Background(), s.profile, opener, log, testRun(), engine::RunHooks{});
  }

  fakes::Scenario s;  // the data folder, the fake clock and the profile
  fakes::Sites sites;
  fakes::FakeNaukri fake;
  int port = 0;
};

}  // namespace quorvel::testing
