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
    profile.user.noticePeriodDays = 30;
    profile.user.currentCTC = 12;
    profile.user.expectedCTC = 18;
    profile.user.currentCity = "Bengaluru";
    profile.user.reviewed = true;
    profile.answers.skillYears = {{"go", 4}};
    Save();
  }
  ~World() { TempDir::KillBrowsersUnder(home); }
  void Save() { (void)profile.Save(); }

  // Starts the fake Naukri and points the data folder's selector override at it.
  void StartNaukri() {
    fake.Install();
    port = sites.Start();
    const std::string b = fakes::FakeNaukri::BaseURL();
    (void)WriteFileAtomic(JoinPath(home, "naukri_selectors.json"),
                          "{\"base_url\":\"" + b + "\",\"login_url\":\"" + b +
                              "/nlogin/login\",\"home_url\":\"" + b +
                              "/mnjuser/homepage\",\"profile_url\":\"" + b + "/mnjuser/profile\"}");
  }
  // n jobs that fit the profile, posted an hour ago (real time: the program's clock).
  void AddJobs(int n) {
    for (int i = 0; i < n; ++i) {
      fakes::FakeJob j;
      j.id = std::to_string(900000000001LL + i);
      j.title = "Senior Golang Developer";
      j.company = "Company " + std::to_string(i);
      j.locations = {"Bengaluru"};
      j.expLabel = "3-8 Yrs";
      j.minExp = 3;
      j.maxExp = 8;
      j.skills = {"Golang", "Kubernetes", "Microservices"};
      j.description = "<p>We build microservices in Go (Golang) on Kubernetes.</p>";
      j.applyType = "easy";
      j.applicants = 30 + i;
      j.createdMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        (std::chrono::system_clock::now() - std::chrono::hours(1)).time_since_epoch())
                        .count();
      fake.AddJob(j);
    }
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
