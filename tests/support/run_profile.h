// The profiles the run tests search with: Asha Rao with some years of experience and key skills,
// one city (no remote search), one job type, jobs of the last day, no profile refresh, no waits
// of the profile's own and the usual scoring cut-off. What tells one test's profile from
// another is in RunSearch.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "config/profile.h"

namespace quorvel::testing {

struct RunSearch {
  int years = 0;  // the candidate's experience, and the search's
  std::vector<std::string> skills;
  int acceptMin = 0;  // the experience a job may ask for
  int acceptMax = 0;
  std::string city;
  config::Stack stack;
};

// One job type: its name, one search query, its keywords and the hits that make a full match.
inline config::Stack OneStack(std::string name, std::string query, std::vector<std::string> keywords,
                              int fullMatchHits) {
  config::Stack s;
  s.name = std::move(name);
  s.queries = {std::move(query)};
  s.keywords = std::move(keywords);
  s.fullMatchHits = fullMatchHits;
  return s;
}

// Fills the search of `p` as above; the id, label, folder and everything else stay as they are.
inline void FillRunSearch(config::Profile& p, const RunSearch& r) {
  p.user.name = "Asha Rao";
  p.user.experienceYears = r.years;
  p.user.keySkills = r.skills;
  p.search.experienceYears = r.years;
  p.search.acceptExpMin = r.acceptMin;
  p.search.acceptExpMax = r.acceptMax;
  p.search.locations = {r.city};
  p.search.remoteOK = false;
  p.search.searchRemote = false;
  p.search.refreshProfile = false;
  p.search.freshnessDays = 1;
  p.search.fallbackFreshnessDays = 1;
  p.search.stacks = {r.stack};
  p.limits.delayBetweenActionsSec = {0, 0};
  p.limits.delayBetweenApplicationsS = {0, 0};
  p.scoring.cutoff = 40;
  p.scoring.minStackPoints = 10;
}

// The profile of the apply tests: Asha Rao, fitting the fake portals' data jobs in Pune, with her
// e-mail, pay, notice and skill years, and no waits of its own.
inline config::Profile FittingProfile(const std::string& dir) {
  config::Profile p = config::Default();
  p.name = "tester";
  p.label = "Tester";
  p.dir = dir;
  FillRunSearch(p, {.years = 4,
                    .skills = {"Python", "Spark", "SQL"},
                    .acceptMin = 2,
                    .acceptMax = 8,
                    .city = "Pune",
                    .stack = OneStack("Data", "data engineer", {"python", "spark", "sql"}, 2)});
  p.user.email = "asha@example.com";
  p.user.currentCTC = 12.5;
  p.user.expectedCTC = 18;
  p.user.noticePeriodDays = 30;
  p.user.currentCity = "Pune";
  p.answers.skillYears = {{"python", 4}, {"spark", 3}};
  p.limits.maxPerCompany = 50;
  p.limits.maxPerCompanyLong = 50;
  p.limits.dailyCap = 100;
  return p;
}

}  // namespace quorvel::testing
