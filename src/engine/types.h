// Records, interfaces and small services the engine shares with the portal drivers, the AI
// assistant and the control server. No JSON here: the JSON forms live in form_json.h (jobs and
// form pages) and answers_json.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace quorvel::config {
struct Profile;
}

namespace quorvel::engine {

class Answerer;  // answerer.h

// The portal a run works on: decided once where the run is asked for, and passed down.
enum class PortalKind { Naukri, LinkedIn };
// "naukri" or "linkedin", the portal's id in the store, the report and the jobs.
std::string_view PortalID(PortalKind p);
// The rule of every door that names a portal in text (a request, the store): exactly
// "linkedin" is LinkedIn, anything else Naukri.
PortalKind PortalNamed(std::string_view id);

// A job's score in parts. A Job written as JSON carries it under "breakdown" with these
// field names (Stack, Freshness, ...).
struct Breakdown {
  double stack = 0;
  double freshness = 0;
  double applicants = 0;
  double location = 0;
  double seniority = 0;
  std::string stackGroup;     // the job type that fitted best; empty when none fitted
  std::string locationMatch;  // the preferred place as the candidate wrote it, "Remote", or empty
  double tagMatch = 0;        // share of the job's tags the candidate has, 0..1
};

// Apply types of a Job.
inline constexpr std::string_view kApplyEasy = "easy";
inline constexpr std::string_view kApplyCompanySite = "company_site";
inline constexpr std::string_view kApplyAlreadyApplied = "already_applied";
inline constexpr std::string_view kApplyUnknown = "unknown";

// One job ad. Shared by pointer: the driver's FetchDetails, the fact reader and Score complete
// the same record in place on the run's task, and the report rows point to it.
// A default-constructed Job has the same "not given" markers as NewJob().
struct Job {
  std::string id;      // the portal's own job id
  std::string portal;  // "naukri" or "linkedin"
  std::string title;
  std::string company;
  std::string url;
  std::vector<std::string> locations;
  int expMin = -1;                  // -1: not given
  int expMax = -1;                  // -1: not given or open upwards
  double postedHours = -1;          // -1: not given
  std::vector<std::string> skills;  // recruiter's tags, or read from the description
  std::string description;          // never written out
  int applicants = -1;              // -1: not given
  std::string applyType = std::string(kApplyUnknown);
  bool remote = false;
  std::string salary;       // as shown
  double salaryMaxLPA = 0;  // 0: not given
  std::string companyURL;
  std::string prevReason;    // stored skip reason of a job taken up again; never written out
  double companyRating = 0;  // 0: not given
  bool skillsDerived = false;
  std::string searchQuery;
  double score = 0;
  Breakdown breakdown;

  // Title, a blank, the tags joined by blanks, a blank and the description, in lower case:
  // the text the screening and scoring rules search. Computed on each call; callers that run
  // several rules compute it once.
  std::string Text() const;
  // -1 when postedHours is negative, else whole days (fraction dropped).
  int PostedDays() const;
};
using JobPtr = std::shared_ptr<Job>;

// An empty job with the "not given" markers; every producer of jobs starts from it.
JobPtr NewJob();

// Statuses of an ApplyResult.
inline constexpr std::string_view kStatusApplied = "applied";
inline constexpr std::string_view kStatusUnconfirmed = "unconfirmed";
inline constexpr std::string_view kStatusNeedsManual = "needs_manual";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusBlocked = "blocked";

// What a driver returns for one application.
struct ApplyResult {
  std::string status;                   // one of kStatus*
  std::string detail;                   // one sentence for the user
  std::vector<std::string> unanswered;  // questions the driver was left with
};

// A portal driver. A driver holds its own Context (the run's), given when it is opened; its
// operations end when that context is cancelled. Operations run on the run's task.
class Portal {
 public:
  virtual ~Portal() = default;
  // Applies through the portal's own quick application.
  virtual ApplyResult Apply(Job& job, Answerer& answerer) = 0;
  // Lets go of the driver's browser tab; the browser stays open.
  virtual void Close() = 0;
  // Saves a screenshot and the page under `name` for diagnosis.
  virtual void DumpDebug(std::string_view name) = 0;
  // ErrNotLoggedIn (possibly wrapped) when the login is gone, ErrBlocked on a block page.
  virtual Error EnsureLoggedIn() = 0;
  // Opens the job page and completes `job` in place (at least description and apply type).
  virtual Error FetchDetails(Job& job) = 0;
  // Keeps the candidate's portal profile fresh; success when there is nothing to refresh.
  virtual Error RefreshProfile() = 0;
  // One page (from 1) of results for `query` in `locations`, or remote work when `remote`,
  // no older than `days` days. Each job starts from NewJob().
  virtual Result<std::vector<JobPtr>> Search(std::string_view query,
                                             const std::vector<std::string>& locations, bool remote, int days,
                                             int page) = 0;
};
using PortalPtr = std::shared_ptr<Portal>;

// Optional ability of a driver, found with dynamic_cast.
class AppliedLister {
 public:
  virtual ~AppliedLister() = default;
  // Ids of the jobs the portal lists as applied.
  virtual Result<std::set<std::string>> AppliedJobIDs() = 0;
};

// Optional ability of a driver, found with dynamic_cast: an application on the employer's site.
class CompanySiteApplier {
 public:
  virtual ~CompanySiteApplier() = default;
  virtual ApplyResult ApplyCompanySite(Job& job, Answerer& answerer) = 0;
};

// Opens the portal's driver (built around the run's context, profile and logger).
using OpenFunc = std::function<Result<PortalPtr>()>;

// The verdict of a FitFunc; reason matters only when match is false.
struct Fit {
  bool match = true;
  std::string reason;
};
// Whether a job matches the candidate; may be absent.
using FitFunc = std::function<Fit(const Job&)>;

// Kinds: "info", "warn", "error" (log lines), "status" (replaces the one-line progress),
// "done" (the HTML report's path). Lines about a step of the current job begin with two blanks.
using Logger = std::function<void(std::string_view kind, std::string_view text)>;

// Run-ending errors, recognised by identity through wrapping.
extern const Error ErrNotLoggedIn;
extern const Error ErrBlocked;
extern const Error ErrBrowserGone;
// An application went through but the job store could not record it (a full disk, say).
extern const Error ErrNotRecorded;

// True when err ends the run: it is or wraps ErrBlocked, ErrNotLoggedIn, ErrBrowserGone,
// ErrNotRecorded or ErrCanceled, or SaysCanceled(err).
bool fatal(const Error& err);

// The fallback beside identity: err's text says "context canceled". A driver error remade from
// a browser's or a page script's message keeps those words but not the cancellation as its
// cause, and a browser lost under it must still end the run.
bool SaysCanceled(const Error& err);

// A range of seconds (low, high); a high below low always gives low.
struct DelayRange {
  double low = 0;
  double high = 0;
};

// Random waits of a driver, through base's injectable Sleep. Thread-safe.
class Pacer {
 public:
  Pacer(DelayRange action, DelayRange apps);

  // A random time in the action range.
  Error Short(const Context& ctx);
  // A random time between 0.6 s and 1.6 s.
  Error Tiny(const Context& ctx);
  // A random time in the applications range.
  Error BetweenApplications(const Context& ctx);
  // 45 ms plus a whole random 0..94 ms: the wait between typed keys.
  std::chrono::milliseconds TypingDelay();
  void SetActionRange(double low, double high);

  DelayRange Action() const;
  DelayRange Apps() const;

  // low + (max(low, high) - low) * fraction seconds, cut to whole nanoseconds; fraction in [0,1).
  static std::chrono::nanoseconds Between(double low, double high, double fraction);

 private:
  std::chrono::nanoseconds random(DelayRange r);

  mutable std::mutex mu_;
  DelayRange action_;
  DelayRange apps_;
  std::mt19937_64 rng_;
};

// action from limits.delay_between_actions_sec, apps from limits.delay_between_applications_sec.
Pacer NewPacer(const config::Profile& profile);

// The profile's debug folder for the dump `name`, or nullopt when it cannot be written into
// (a link, say): the dump is then skipped with one warning that names it and why.
std::optional<std::string> DumpFolder(const config::Profile& profile, const Logger& log,
                                      std::string_view name);

// The time a Wait spent paused and the context's error (empty when resumed).
struct PauseWait {
  std::chrono::nanoseconds waited{0};
  Error err;
};

// The pause switch shared by the control server and a running run. Thread-safe: request
// tasks call Set and Paused while the run calls Paused and Wait.
class Pause {
 public:
  Pause() = default;
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;

  // true on an unpaused switch pauses it; false on a paused one releases every waiting run.
  void Set(bool paused);
  bool Paused() const;
  // Not paused: (0, ctx's error) at once. Paused: waits until resumed or ctx ends, and gives
  // the time waited (measured with base's Now()) and ctx's error.
  PauseWait Wait(const Context& ctx) const;

 private:
  struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
  };
  mutable std::mutex mu_;
  bool paused_ = false;
  std::shared_ptr<Signal> resume_;
};
using PausePtr = std::shared_ptr<Pause>;

// An unpaused switch.
PausePtr NewPause();

// The same operations on a switch that may be absent (never paused then).
void SetPaused(Pause* p, bool paused);
bool IsPaused(const Pause* p);
PauseWait WaitPause(const Pause* p, const Context& ctx);

// One application-form field as the form script reads it.
struct FormField {
  std::string id;     // "f" + running number, also the element's data-qv-fid
  std::string label;  // at most 200 characters
  std::string type;   // input type in lower case, "select", "radio", "dropdown", ...
  bool required = false;
  std::vector<std::string> options;  // left out of JSON when empty
  int maxLen = 0;                    // left out of JSON when 0
  std::string value;                 // left out of JSON when empty; "checked" for a ticked box
};

// One application-form page: the form script's output and the planner's input.
struct FormPage {
  std::string url;
  std::string title;
  std::string ats;                   // set by the runner after reading
  std::string text;                  // visible text of the form root, at most 5,000 characters
  std::vector<FormField> fields;     // at most 100
  std::vector<std::string> buttons;  // at most 40
};

struct FormFill {
  std::string id;     // a field id of the page
  std::string value;  // an option for select/radio; "yes"/"no" for a checkbox
  bool sure = false;  // false: the runner asks the user
};

// The planner's answer for one form page. Missing members keep their zero values.
struct FormPlan {
  std::vector<FormFill> fills;
  std::string next;  // exact text of the button that moves the form forward
  bool finalSubmit = false;
  bool done = false;
  std::string blocker;  // what the candidate must do first; empty when nothing blocks
  std::string note;
};

}  // namespace quorvel::engine
