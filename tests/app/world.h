// A data folder with one profile ("cand") on disk for process tests of the program, and the
// fake Naukri the seamed program reaches through its test seams. Browsers started under the
// folder are ended and the folder removed when it goes.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "app/child.h"
#include "base/files.h"
#include "config/profile.h"
#include "fakes/naukri_site.h"
#include "fakes/scenario.h"
#include "fakes/sites.h"
#include "platform/cdp/helpers.h"

namespace quorvel::testing {

class World {
 public:
  // The run scenario's data folder and profile, with every detail a live run needs.
  World() : home(s.home), profile(s.profile) {
    fakes::CompleteRunProfile(profile, {{"go", 4}});
    Save();
  }
  ~World() { TempDir::KillBrowsersUnder(home); }
  void Save() { (void)profile.Save(); }

  // Starts the fake Naukri and points the data folder's selector override at it.
  void StartNaukri() {
    fake.Install();
    port = sites.Start();
    (void)WriteFileAtomic(JoinPath(home, "naukri_selectors.json"), fakes::FakeNaukri::SelectorsJson());
  }
  // n jobs that fit the profile, posted an hour ago (real time: the program's clock).
  void AddJobs(int n) {
    for (int i = 0; i < n; ++i)
      fake.AddJob(fakes::GolangJob(i, std::chrono::system_clock::now() - std::chrono::hours(1)));
  }

  // The environment of a child: the data folder, and for the seamed program the fake's seams.
  std::map<std::string, std::optional<std::string>> Env(bool seams = false) const {
    std::map<std::string, std::optional<std::string>> env{{"QUORV_HOME", home}};
    if (seams) {
      env["QV_SEAM_DOMAIN"] = "naukri.test";
      env["QV_SEAM_SWITCHES"] = sites.HostResolverRules();
    }
    return env;
  }

  std::string DayLog() const {
    std::string out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(profile.dir + "/logs", ec))
      out += ReadFile(e.path().string()).value_or("");
    return out;
  }
  std::vector<std::string> Reports(const std::string& ext) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(profile.dir + "/reports", ec))
      if (e.path().extension() == ext) out.push_back(e.path().string());
    return out;
  }

  fakes::Scenario s;  // its fake clock is this process's only; the program keeps real time
  TempDir tmp;        // the children's output and the test's own files
  std::string home;
  config::Profile profile;
  fakes::Sites sites;
  fakes::FakeNaukri fake{sites};
  int port = 0;
};

}  // namespace quorvel::testing
