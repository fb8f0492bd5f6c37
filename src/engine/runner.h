// Private to the engine and its tests.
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
#include "engine/run.h"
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
PortalNames NamesFor(PortalKind portal);

// What a Runner is set up with, fixed for its run. The pointers may be null (a test of one
// step); what they point to outlives the Runner.
struct RunnerSetup {
  config::Profile profile;  // its portal is the run's
  PortalKind portal = PortalKind::Naukri;
  std::string resumeText{};
  RunMode mode = RunMode::Live;
  int runLimit = 0;                // applications allowed this run; 0 or less: none
  std::vector<std::string> ids{};  // jobs to re-apply to; empty for an ordinary run
  Logger log{};
  Context ctx = Context::Background();
  TimePoint deadline{};  // the end of the run's time; a pause moves it on
  Pause* pause = nullptr;
  DB* store = nullptr;
  Report* report = nullptr;
  Answerer* answerer = nullptr;
  Pacer* pacer = nullptr;
  FitFunc fit{};
};

// The jobs a search's pages gave, and the run-ending error that cut the paging short, if one
// did (the jobs read before it are kept).
struct JobPages {
  std::vector<JobPtr> jobs;
  Error err;
};

// "Run took 2m05s", and with applications " - 2 applied, 1m03s per application on average
// (incl. pauses and your answers)".
std::string RunTimeText(std::chrono::nanoseconds took, size_t applied);

class Runner {
 public:
  explicit Runner(RunnerSetup setup);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // The portal part of the run on an open driver: log-in, profile refresh, the applied list,
  // the re-applications or the re-check and the search plan, then the closing steps (which
  // also run when a step throws). The error is the one that ended the run early.
  Error stages(Portal& driver);

  // What the run did, for its record.
  int pagesOpened() const { return opened_; }
  int searches() const { return searches_; }
  // How many times saveReport actually wrote the files (for tests and benchmarks).
  int reportWrites() const { return writes_; }

  // --- Steps the stages take, each also tried on its own ---
  void status(std::string_view text);
  Error stop();
  bool timeLeft() const;
  Error applyOne(const JobPtr& job);
  std::string companyFull(const Job& job) const;
  void countApplication(const Job& job);
  std::string sameRoleAt(const Job& job) const;
  void noteFacts(const Job& job, const std::vector<std::string_view>& read);
  void factsSummary();

 private:
  struct Applied {
    ApplyResult result;
    std::chrono::nanoseconds took{0};
  };

  // Stages (run.cpp).
  Error refreshProfile(Portal& drv);
  Error readAppliedList(Portal& drv);
  void loadCompanyCaps();
  Error walk();
  Error walkPlan();
  void closingSteps(Portal& drv);
  Error reapply(const std::vector<JobPtr>& jobs);
  StepEnd recheck();
  StepEnd searchAndApply(std::string_view query, bool remote);
  JobPages searchPages(std::string_view query, bool remote, int days, int pages);
  std::vector<JobPtr> searchCandidates(const std::vector<JobPtr>& jobs);

  // Per-job steps.
  Error holdIfPaused();
  bool prefilter(const JobPtr& job);
  StepEnd consider(const JobPtr& job);
  Applied applyThrough(const JobPtr& job, const std::function<ApplyResult()>& apply);
  void record(const JobPtr& job, std::string_view status, std::string_view reason);
  // record for an application's outcome: ErrNotRecorded when the store could not keep an
  // application that went through.
  Error recordApplication(const JobPtr& job, std::string_view status, std::string_view reason);
  void saveReport();
  // Writes a rewrite that the throttle held back; called before every wait.
  void flushReport();
  void waitBetween();
  void deferJob(const JobPtr& job, std::string_view reason);

  // Closing steps, in this order.
  void verifyApplied(Portal& drv);
  void timingSummary();

  const std::string& tech();
  const std::string& roleText();
  void info(std::string_view text) const;
  void warn(std::string_view text) const;
  void note(std::string text);
  void logLine(std::string_view kind, std::string_view text) const;

  // Set up once.
  const RunnerSetup set_;
  const config::Profile& profile_ = set_.profile;
  const bool test_ = set_.mode == RunMode::Test;
  const PortalNames names_;
  std::unique_ptr<ProfileRules> rules_;

  // The run's state.
  Portal* driver_ = nullptr;  // the open driver while the stages run
  TimePoint deadline_;
  TimePoint started_;
  int limit_ = 0;
  int remaining_ = 0;
  int opened_ = 0;
  int pageCap_ = 60;
  int searches_ = 0;
  std::vector<JobPtr> scored_;
  std::unordered_set<std::string> seenIDs_;
  std::unordered_set<std::string> listings_;
  std::set<std::string> appliedIDs_;
  std::map<std::string, int> companyCounts_;
  std::map<std::string, std::vector<std::string>> companyRoles_;
  std::vector<JobPtr> toVerify_;
  int factJobs_ = 0;
  std::map<std::string, int, std::less<>> factsMissing_;
  std::map<std::string, int, std::less<>> factsRead_;
  std::optional<std::string> techText_;  // made on first use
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
