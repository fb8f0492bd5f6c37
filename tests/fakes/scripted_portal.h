// A scripted portal driver for run tests: pages of search results, job pages, application
// results, errors, block pages and a browser that goes away, all set up front by the test.
// Every call is recorded. Used on the run's task only (the hook may hand work to a test thread).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/types.h"

namespace quorvel::fakes {

// What a job page adds to a search result. Unset fields leave the job as it was.
struct ScriptedPage {
  std::string description = "A role building backend services.";
  std::string applyType = "easy";
  std::optional<std::vector<std::string>> skills;
  std::optional<int> applicants;
  std::optional<std::string> companyURL;
  std::optional<int> expMin, expMax;
  std::optional<double> postedHours;
  Error err;  // the page fails with this error
};

// The error a driver gives when its browser went away under it.
Error BrowserGoneError();

class ScriptedPortal : public engine::Portal,
                       public engine::AppliedLister,
                       public engine::CompanySiteApplier {
 public:
  // --- Script ---
  // Result pages per search, keyed by SearchKey(query, remote); page n is pages[key][n-1].
  std::map<std::string, std::vector<std::vector<engine::Job>>> pages;
  // When set, answers every search instead of `pages`.
  std::function<Result<std::vector<engine::JobPtr>>(std::string_view query, bool remote, int days, int page)>
      search;
  // Searches that fail (by key) with an error.
  std::map<std::string, Error> searchErrors;
  // Job pages by id; ids not here get `defaultPage`.
  std::map<std::string, ScriptedPage> details;
  ScriptedPage defaultPage;
  // Application results by id; others get `defaultApply` (company site: `defaultCompanyApply`).
  std::map<std::string, engine::ApplyResult> applyResults;
  engine::ApplyResult defaultApply{"applied", "Applied on Naukri", {}};
  std::map<std::string, engine::ApplyResult> companyResults;
  engine::ApplyResult defaultCompanyApply{"applied", "company site (Workday): submitted", {}};
  // Questions the quick apply asks the answerer (each is Answer()ed during Apply).
  std::vector<std::string> applyQuestions;
  Error loginErr;
  Error refreshErr;
  // The applied list: these ids, plus every job applied to here unless it is in `notListed`.
  std::set<std::string> appliedList;
  std::set<std::string> notListed;
  std::vector<Error> appliedErrs;  // consumed one per AppliedJobIDs call; empty = success
  // Called at the start of every call with its name ("search", "details", "apply",
  // "company_apply", "login", "refresh", "applied", "close") and the job id (or query).
  std::function<void(std::string_view op, std::string_view what)> onCall;
  // Once set, every call fails as a lost browser would (BrowserGoneError()).
  bool gone = false;
  // Calls that throw std::runtime_error (by op name), and calls that answer garbage: a
  // search with an empty job, an application with an unknown status.
  std::set<std::string> throwOn;
  std::set<std::string> garbageOn;

  // --- What happened ---
  std::vector<std::string> calls;  // "op what" per call
  int closed = 0;
  int searches = 0;
  int pagesOpened = 0;
  int applies = 0;

  static std::string SearchKey(std::string_view query, bool remote);
  // Adds a result page for a query.
  void AddPage(std::string_view query, bool remote, std::vector<engine::Job> jobs);
  int Count(std::string_view opPrefix) const;

  // --- Portal ---
  engine::ApplyResult Apply(engine::Job& job, engine::Answerer& answerer) override;
  void Close() override;
  void DumpDebug(std::string_view name) override;
  Error EnsureLoggedIn() override;
  Error FetchDetails(engine::Job& job) override;
  Error RefreshProfile() override;
  Result<std::vector<engine::JobPtr>> Search(std::string_view query,
                                             const std::vector<std::string>& locations, bool remote, int days,
                                             int page) override;
  Result<std::set<std::string>> AppliedJobIDs() override;
  engine::ApplyResult ApplyCompanySite(engine::Job& job, engine::Answerer& answerer) override;

 private:
  void enter(std::string_view op, std::string_view what);
  std::set<std::string> appliedHere_;
};

// Which optional abilities the driver handed to the run shows.
struct Abilities {
  bool appliedLister = true;
  bool companySite = true;
};
// A driver for the run over `script`, offering only the chosen abilities.
engine::PortalPtr AsDriver(std::shared_ptr<ScriptedPortal> script, Abilities abilities = {});

// A search result as a driver's parser would make it.
engine::Job ResultJob(std::string id, std::string title, std::string company, double postedHours = 5,
                      std::vector<std::string> skills = {});

}  // namespace quorvel::fakes
