// The run state of one portal run and the steps it takes for each job and at its end: the
// cheap prefilter, the full look at a job page, the application or hand-over, the record of
// every outcome, the wait between applications, the per-company caps and the closing checks.
// A Runner belongs to the run's task; only the Pause is shared with other tasks.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "config/profile.h"
#include "engine/report.h"
#include "engine/screening.h"
#include "engine/types.h"

namespace quorvel::engine {

class Answerer;
class DB;
class ProfileRules;

// Reasons the run steps write (beside the screening's own in screening.h). Stored reasons
// are read back by their wording, so every one is made from one of these formats.
namespace runreasons {
inline constexpr ReasonFormat kLongCap{"long_cap",
                                       "already applied to %d roles at %s in the last %d days (latest: %s) - "
                                       "your limit is %d roles per company"};
inline constexpr ReasonFormat kCompanyCap{
    "company_cap", "saved for a later run: %d applications at %s %s (your limit per company is %d)"};
inline constexpr ReasonFormat kSameRole{"same_role", "same role already applied at %s: %s"};
inline constexpr ReasonFormat kDuplicate{"duplicate", "duplicate listing in this run"};
inline constexpr ReasonFormat kAINoMatch{"ai_no_match",
                                         "AI: not a match for your resume / target roles - %s"};
inline constexpr ReasonFormat kPageFailed{"page_failed", "job page did not load"};
inline constexpr ReasonFormat kCompanySiteATS{"company_site_ats", "company site (%s) - apply by hand"};
inline constexpr ReasonFormat kCompanySite{"company_site", "company site - apply by hand"};
inline constexpr ReasonFormat kNoApplyButton{"no_apply_button", "apply button not found (%s)"};
inline constexpr ReasonFormat kGoneCompanySite{
    "gone_company_site",
    "company site - Naukri no longer shows its company-site button (it sent you to the company site "
    "once); apply on the company's careers page yourself"};
}  // namespace runreasons

// d rounded to the nearest second: "59s", "1m15s", "60m00s".
std::string fmtDur(std::chrono::nanoseconds d);

// Recruiter keywords of the fitting scored jobs that the resume and the skill terms lack:
// asked by at least two jobs, at most 15, most asked first, ties in keyword order.
std::vector<SkillGap> SkillGaps(const std::vector<JobPtr>& jobs, const config::Profile& profile);
// The same with the resume text already read.
std::vector<SkillGap> SkillGaps(const std::vector<JobPtr>& jobs, const config::Profile& profile,
                                std::string_view resumeText);

// What a job step tells the walk over jobs: stop ends the walk (and the stages); err, when
// set, is run-ending.
struct StepEnd {
  bool stop = false;
  Error err;
};

// The portal's names as the run's texts use them.
struct PortalNames {
  std::string id;              // "naukri" or "linkedin"
  std::string display;         // "Naukri" or "LinkedIn"
  std::string listPlace;       // "Naukri > My applies" or "LinkedIn > Applied jobs"
  std::string alreadyApplied;  // the stored reason of a job the portal lists as applied
  std::string notListed;       // the verification's reason ("... did not go through ...")
  std::string notOn;           // "NOT on Naukri"
  std::string checkFailed;     // "could not check Naukri > My applies"
};
PortalNames NamesFor(std::string_view portalID);

class Runner {
 public:
  Runner(const config::Profile& profile, std::string_view resumeText);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // --- State (filled by the run pipeline) ---
  Pause* pause = nullptr;
  config::Profile profile;
  DB* store = nullptr;
  Report* report = nullptr;
  Logger log;
  Context ctx = Context::Background();
  bool test = false;
  Answerer* answerer = nullptr;
  Pacer* pacer = nullptr;
  Portal* driver = nullptr;  // the open driver while the stages run
  PortalNames names;
  TimePoint deadline;
  std::vector<JobPtr> scored;
  int remaining = 0;
  int opened = 0;
  int pageCap = 60;
  int searches = 0;
  std::unordered_set<std::string> seenIDs;
  std::unordered_set<std::string> listings;
  std::optional<std::string> techText;  // made on first use
  std::vector<std::string> ids;
  FitFunc fit;
  int limit = 0;
  std::set<std::string> appliedIDs;
  std::map<std::string, int> companyCounts;
  std::map<std::string, std::vector<std::string>> companyRoles;
  std::vector<JobPtr> toVerify;
  int factJobs = 0;
  std::map<std::string, int, std::less<>> factsMissing;
  std::map<std::string, int, std::less<>> factsRead;
  TimePoint started;
  std::string resumeText;

  // --- Status and stop points ---
  void status(std::string_view text);
  Error stop();
  Error holdIfPaused();
  bool timeLeft() const;

  // --- Per-job steps ---
  bool prefilter(const JobPtr& job);
  StepEnd consider(const JobPtr& job);
  Error applyOne(const JobPtr& job);
  void record(const JobPtr& job, std::string_view status, std::string_view reason);
  void saveReport();
  // Writes a rewrite that the throttle held back; called before every wait.
  void flushReport();
  void waitBetween();

  std::string companyFull(const Job& job) const;
  void countApplication(const Job& job);
  std::string sameRoleAt(const Job& job) const;
  void deferJob(const JobPtr& job, std::string_view reason);

  // --- Closing steps, in this order ---
  void verifyApplied(Portal& driver);
  void factsSummary();
  void timingSummary();

  void noteFacts(const Job& job, const std::vector<std::string_view>& read);

  // --- Pipeline stages (run.cpp) ---
  Error stages(Portal& driver, int runLimit);
  Error reapply(const std::vector<JobPtr>& jobs);
  StepEnd recheck();
  StepEnd searchAndApply(std::string_view query, bool remote);
  // The jobs read and a run-ending error, when one ended the paging.
  std::pair<std::vector<JobPtr>, Error> searchPages(std::string_view query, bool remote, int days, int pages);

  // How many times saveReport actually wrote the files (for tests and benchmarks).
  int reportWrites() const { return writes_; }

  void info(std::string_view text) const;
  void warn(std::string_view text) const;
  void error(std::string_view text) const;
  void note(std::string text);

 private:
  struct Applied {
    ApplyResult result;
    std::chrono::nanoseconds took{0};
  };
  Applied applyThrough(const JobPtr& job, const std::function<ApplyResult()>& apply);
  const std::string& tech();
  const std::string& roleText();
  void logLine(std::string_view kind, std::string_view text) const;

  std::unique_ptr<ProfileRules> rules_;
  std::optional<std::string> roleText_;
  std::mt19937_64 rng_;
  // Rewrite throttle of saveReport (see there).
  int writes_ = 0;
  size_t rowsAtWrite_ = 0;
  bool dirty_ = false;
  std::chrono::steady_clock::time_point lastWrite_{};
};

namespace detail {
// Thrown inside the run's own code for a driver answer it cannot work with (a missing job or
// driver, an unknown status); the run's recovery guard turns it into "run crashed".
struct RunCrash : std::runtime_error {
  using std::runtime_error::runtime_error;
};
}  // namespace detail

}  // namespace quorvel::engine
