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
#include "fakes/sites.h"
#include "platform/cdp/helpers.h"

namespace quorvel::testing {

class World {
 public:
  World() {
    home = tmp.sub("data");
    (void)MakeDirs(home);
    setenv("QUORV_HOME", home.c_str(), 1);
    profile = config::Default();
    profile.name = "cand";
    profile.label = "Cand";
    profile.dir = home + "/profiles/cand";
    profile.user.name = "Asha Rao";
    profile.user.experienceYears = 5;
    profile.user.keySkills = {"Go", "Kubernetes", "Microservices"};
    profile.user.noticePeriodDays = 30;
    profile.user.currentCTC = 12;
    profile.user.expectedCTC = 18;
    profile.user.currentCity = "Bengaluru";
    profile.user.reviewed = true;
    profile.answers.skillYears = {{"go", 4}};
    profile.search.experienceYears = 5;
    profile.search.locations = {"Bengaluru"};
    profile.search.remoteOK = false;
    profile.search.searchRemote = false;
    profile.search.refreshProfile = false;
    profile.search.freshnessDays = 1;
    profile.search.fallbackFreshnessDays = 1;
    config::Stack s;
    s.name = "Backend";
    s.queries = {"golang developer"};
    s.keywords = {"go", "golang", "kubernetes", "microservices"};
    s.fullMatchHits = 3;
    profile.search.stacks = {s};
    profile.limits.delayBetweenActionsSec = {0, 0};
    profile.limits.delayBetweenApplicationsS = {0, 0};
    profile.scoring.cutoff = 40;
    Save();
  }
  ~World() {
    TempDir::KillBrowsersUnder(home);
    unsetenv("QUORV_HOME");
  }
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

  TempDir tmp;
  std::string home;
  config::Profile profile;
  fakes::Sites sites;
  fakes::FakeNaukri fake{sites};
  int port = 0;
};

}  // namespace quorvel::testing
