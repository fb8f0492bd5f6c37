/*
 * Takes one profile through one portal run: it opens the job store, builds the answerer and the
 * Runner, drives the browser and ends with a written report and a stored run record. Control goes
 * from Run through runPortal to Runner::stages, which logs in, reads the jobs already applied to
 * and walks over re-check and search results; consider(), in runner.cpp, decides on each
 * candidate. The walk's methods share the Runner's sets of seen and applied ids and its count of
 * applications left. A StepEnd with stop set ends the walk, with or without an error.
 * FindCompanyLinks is a separate pass that reads job pages and stores links, with no Runner
 * involved.
 */
#include "engine/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <random>

#include "base/text.h"
#include "engine/db.h"
#include "engine/runner.h"
#include "engine/score.h"
#include "engine/score_detail.h"
#include "engine/screening.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

namespace {

// Statuses that count as an application in the store's statistics.
bool appliedStatus(std::string_view status) {
  return status == "applied" || status == "unconfirmed" || status == "by_user_applied";
}

// Runs `after` when `body` returns or throws (then the failure goes on up). `after` may throw
// itself; it never runs inside a destructor, so a second failure cannot end the program.
template <class Body, class After>
auto withClosing(Body&& body, After&& after) -> decltype(body()) {
  // The result is made before `body` runs, so its type must be default-constructible and cannot be
  // void.
  decltype(body()) result;
  try {
    result = body();
  } catch (...) {
    // If `after` throws here, its exception goes up in place of the one from `body`.
    after();
    throw;
  }
  // This call stands outside the try block; inside it, a throw from `after` would land in the
  // catch and run `after` a second time.
  after();
  return result;
}

// True for a stored reason that begins with one of these four rejection prefixes. recheck() puts
// such jobs ahead of the others.
bool hasPrefixOfRecheck(std::string_view reason) {
  for (auto p : {reasons::kWeakStack.Prefix(), reasons::kBelowCutoff.Prefix(), reasons::kTechTitle.Prefix(),
                 reasons::kTagSkills.Prefix()}) {
    if (StartsWith(reason, p)) return true;
  }
  return false;
}

// The run's lines carry job texts, questions and driver messages from outside: each is put on
// one line so that no outside text can break a line or fake one. "done" carries a path.
Logger oneLineLogger(const Logger& logger) {
  // An empty logger becomes a function that does nothing, so the code here can call `log` without
  // testing it first.
  if (!logger) return [](std::string_view, std::string_view) {};
  return [logger](std::string_view kind, std::string_view text) {
    if (kind == "done") {
      logger(kind, text);
    } else {
      logger(kind, textutil::OneLine(text));
    }
  };
}

// The walk dereferences job pointers without a test, so a null one is turned into a RunCrash here,
// which runPortal catches and notes.
void requireJobs(const std::vector<JobPtr>& jobs, std::string_view what) {
  for (const auto& j : jobs)
    if (!j) throw detail::RunCrash(std::string(what) + " gave an empty job");
}

}  // namespace

// --- Stages ---

Error Runner::stages(Portal& drv) {
  // The driver is kept for the later steps before anything else runs. A failure in login or a
  // run-ending one in the refresh returns before either closing block is set up, so no closing
  // step or skill-gap list follows it.
  driver_ = &drv;
  if (Error e = drv.EnsureLoggedIn()) return e;
  if (Error e = refreshProfile(drv)) return e;
  // Two closings are nested: closingSteps follows the walk, and the skill gaps come after that.
  // The outer one also runs when readAppliedList fails, when scored_ has nothing from a walk yet.
  return withClosing(
      [&]() -> Error {
        started_ = Now();
        if (Error e = readAppliedList(drv)) return e;
        return withClosing([&] { return walk(); }, [&] { closingSteps(drv); });
      },
      [this] { set_.report->skillGaps = SkillGaps(scored_, profile_, set_.resumeText); });
}

// A failed refresh is noted and the run goes on, unless it is run-ending.
Error Runner::refreshProfile(Portal& drv) {
  // A test run leaves the user's portal profile untouched, whatever the setting says.
  if (test_ || !profile_.search.refreshProfile) return {};
  if (Error e = drv.RefreshProfile()) {
    if (fatal(e)) return e;
    warn("profile refresh failed: " + e.message());
    note("Profile refresh failed (see debug folder).");
  } else if (set_.portal == PortalKind::Naukri) {
    info("Naukri profile refreshed");
  }
  return {};
}

// The jobs the portal lists as applied are left out; a list that cannot be read leaves
// nothing out, unless the failure is run-ending.
Error Runner::readAppliedList(Portal& drv) {
  // Listing applied jobs is an optional ability of a driver, found by the cast. With no
  // applications allowed the list is not fetched, since nothing could be applied to twice.
  auto* lister = dynamic_cast<AppliedLister*>(&drv);
  if (!lister || set_.runLimit <= 0) return {};
  status("Reading your " + names_.display + " applications");
  auto got = lister->AppliedJobIDs();
  if (!got) {
    if (fatal(got.error())) return got.error();
    warn("could not read your applied jobs: " + got.error().message());
    return {};
  }
  appliedIDs_ = std::move(*got);
  info(fmt::format("{} shows {} jobs you applied to - those are left out", names_.display,
                   appliedIDs_.size()));
  return {};
}

// Resets what the walk keeps per run and loads the company history that companyFull() and
// sameRoleAt() read, so it must come before the first prefilter().
void Runner::loadCompanyCaps() {
  const auto& lim = profile_.limits;
  // A page cap below 1 means the default of 60, not "no pages" or "no limit".
  pageCap_ = lim.maxDetailPages >= 1 ? lim.maxDetailPages : 60;
  seenIDs_.clear();
  listings_.clear();
  if (lim.maxPerCompany > 0) {
    int window = lim.companyWindowDays >= 1 ? lim.companyWindowDays : 7;
    companyCounts_ = set_.store ? set_.store->AppliedByCompany(window) : std::map<std::string, int>{};
    info(fmt::format("At most {} applications per company (counting the last {} days)", lim.maxPerCompany,
                     window));
  } else {
    companyCounts_.clear();
  }
  // The roles are loaded even when maxPerCompanyLong is 0, because sameRoleAt() needs them to skip
  // similar roles whether or not the long cap is on.
  int longDays = lim.companyLongDays >= 1 ? lim.companyLongDays : 60;
  if (set_.store) companyRoles_ = set_.store->AppliedRolesByCompany(longDays);
  if (lim.maxPerCompanyLong > 0) {
    info(fmt::format(
        "At most {} roles per company in {} days; similar roles at a company you applied to are skipped",
        lim.maxPerCompanyLong, longDays));
  }
}

// The walk over jobs: the chosen jobs again, or the re-check queue and then the search plan.
Error Runner::walk() {
  loadCompanyCaps();
  // Chosen ids replace the ordinary walk: neither the re-check queue nor the search plan is
  // touched. Without a store the list is empty and reapply() warns.
  if (!set_.ids.empty()) return reapply(set_.store ? set_.store->JobsByID(set_.ids) : std::vector<JobPtr>{});
  if (StepEnd r = recheck(); r.stop) return r.err;
  return walkPlan();
}

// Goes through the plan one query at a time until the plan, the applications left or the time runs
// out; each of these is a normal end and returns no error.
Error Runner::walkPlan() {
  auto plan = searchPlan(profile_.search.ActiveStacks());
  int prevRound = -1;
  for (size_t i = 0;; ++i) {
    // The end of the plan is tested before the limit, as plan[i] may not be read past it. The
    // message about no more fresh jobs is left out when the limit was used up by the last step.
    if (i == plan.size()) {
      if (remaining_ >= 1) info("No more fresh jobs that fit - the next run will look again.");
      return {};
    }
    if (remaining_ < 1) {
      info("Run limit reached - no more searching.");
      return {};
    }
    const SearchStep& step = plan[i];
    // prevRound starts at -1 so that the first step, too, prints its round heading.
    if (step.round != prevRound) {
      info(fmt::format("Round {}: title {} of each job type, in your order of preference", step.round,
                       step.round));
      prevRound = step.round;
    }
    // stop() comes before timeLeft() because it may wait through a pause and then moves the
    // deadline by the time waited.
    if (Error e = stop()) return e;
    if (!timeLeft()) {
      note("Runtime limit hit.");
      return {};
    }
    info(fmt::format("Searching {} ({})", Quoted(step.query), step.stack));
    if (StepEnd r = searchAndApply(step.query, false); r.stop) return r.err;
    // The same query is run a second time for remote jobs, provided the first pass left
    // applications to make.
    if (remaining_ >= 1 && profile_.search.remoteOK && profile_.search.searchRemote) {
      if (StepEnd r = searchAndApply(step.query, true); r.stop) return r.err;
    }
  }
}

// The order matters: verifyApplied() takes unlisted jobs out of toVerify_, and timingSummary()
// then reports the size of that list.
void Runner::closingSteps(Portal& drv) {
  verifyApplied(drv);
  factsSummary();
  timingSummary();
  status("Finished");
}

// Applies to jobs the user picked, so the screening and score that would reject a job in
// consider() are shown but do not stop it. The application limit and stop() still hold; the page
// cap and the deadline are not tested on this path.
Error Runner::reapply(const std::vector<JobPtr>& jobs) {
  requireJobs(jobs, "the job store");
  if (jobs.empty()) {
    warn("That job is no longer in the database.");
    return {};
  }
  for (const auto& job : jobs) {
    Job& j = *job;
    if (remaining_ < 1) {
      info("Daily application limit reached.");
      return {};
    }
    if (Error e = stop()) return e;
    seenIDs_.insert(j.id);
    bool pending = set_.store && set_.store->PendingCompanySite(names_.id, j.id);
    // A job in the portal's applied list is finished unless its company-site part is still pending
    // in the store; a pending one goes on to be applied to.
    if (appliedIDs_.count(j.id) && !pending) {
      info(fmt::format("{} @ {} is already in {} - nothing to do.", j.title, j.company, names_.listPlace));
      record(job, "applied", names_.alreadyApplied);
      continue;
    }
    ++opened_;
    status(fmt::format("Re-applying: {} @ {}", j.title, j.company));
    if (Error e = driver_->FetchDetails(j)) {
      if (fatal(e)) return e;
      // A page that fails to load costs this job alone; the loop goes on unless the error is
      // run-ending.
      record(job, "failed", runreasons::kPageFailed.Make());
      continue;
    }
    // A pending job whose page now shows another apply type is still sent to the company site.
    // Setting applyType makes applyOne() take that branch; without a company address there is
    // nowhere to go, so the job is left to the user.
    if (pending && j.applyType != kApplyCompanySite) {
      if (j.companyURL.empty()) {
        std::string why = runreasons::kGoneCompanySite.Make();
        info(fmt::format("{} @ {}: {}", j.title, j.company, why));
        record(job, "needs_manual", why);
        continue;
      }
      j.applyType = std::string(kApplyCompanySite);
    }
    if (std::string why = Postcheck(j, profile_); !why.empty())
      info("  Note: " + why + " - applying anyway because you chose this job");
    Score(j, profile_);
    info(fmt::format("Re-applying: {} @ {} (score {:.1f})", j.title, j.company, j.score));
    if (Error e = applyOne(job)) return e;
  }
  return {};
}

// Gives formerly rejected jobs another chance before the search spends applications. Jobs pass the
// same prefilter as search results, are ranked, and the best go through consider().
StepEnd Runner::recheck() {
  int oldest = std::max(profile_.search.freshnessDays, profile_.search.fallbackFreshnessDays);
  // With both freshness settings at 0 or below, the age limit passed to the store falls back to 7.
  if (oldest <= 0) oldest = 7;
  std::vector<JobPtr> queue =
      set_.store ? set_.store->RecheckQueue(names_.id, 7, 200, oldest) : std::vector<JobPtr>{};
  requireJobs(queue, "the re-check queue");
  if (queue.empty()) return {};
  info(fmt::format("Your settings changed: re-checking {} recent jobs that were rejected before",
                   queue.size()));
  auto active = profile_.search.ActiveStacks();
  struct Candidate {
    JobPtr job;
    double estimate;
    bool priority;
  };
  std::vector<Candidate> candidates;
  for (const auto& job : queue) {
    if (Error e = stop()) return {true, e};
    // Marked as seen before any test, so a later search in this run does not take the job up
    // again, whatever becomes of it here.
    seenIDs_.insert(job->id);
    if (appliedIDs_.count(job->id) || (set_.store && set_.store->PendingCompanySite(names_.id, job->id)))
      continue;
    if (!prefilter(job)) continue;
    // The estimate is the job's stack fraction against the active job types, worked out before its
    // page is opened. A job at 0 is dropped without a record.
    double est = stackFraction(*job, active).fraction;
    if (est > 0) candidates.push_back({job, est, hasPrefixOfRecheck(job->prevReason)});
  }
  // The old reason outranks the estimate: a priority job at 0.2 comes before another at 0.9. Equal
  // entries keep the store's order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.priority != b.priority) return a.priority;
    return a.estimate > b.estimate;
  });
  // Only the first 20 are opened. The ones cut off are already in seenIDs_, so the searches of
  // this run pass them by as well.
  if (candidates.size() > 20) candidates.resize(20);
  info(fmt::format("Re-check: {} of them now look like a match - opening those first", candidates.size()));
  for (const auto& c : candidates) {
    info(fmt::format("  re-check: {} @ {}", c.job->title, c.job->company));
    if (StepEnd r = consider(c.job); r.stop) return r;
  }
  return {};
}

// Collects up to `pages` result pages into one list. After a run-ending failure the list comes
// back with the error set; after another failure the pages read so far are kept and used.
JobPages Runner::searchPages(std::string_view query, bool remote, int days, int pages) {
  JobPages out;
  for (int page = 1; page <= pages; ++page) {
    // Counted before the call, so failed searches are part of the number stored with the run.
    ++searches_;
    auto got = driver_->Search(query, profile_.search.locations, remote, days, page);
    if (!got) {
      if (fatal(got.error())) {
        out.err = got.error();
        return out;
      }
      warn(fmt::format("search failed '{}': {}", query, got.error().message()));
      break;
    }
    requireJobs(*got, "the search");
    size_t n = got->size();
    out.jobs.insert(out.jobs.end(), got->begin(), got->end());
    // A page with fewer than 15 jobs is taken as the last. With pages = 5 and results of 20, 20
    // and 9 jobs, three requests are made.
    if (n < 15) break;
  }
  return out;
}

// Searches once, widens the age window if too little is new, then hands the sorted candidates to
// consider() until one of them stops the run.
StepEnd Runner::searchAndApply(std::string_view query, bool remote) {
  const auto& s = profile_.search;
  status(fmt::format("Searching '{}' in {}", query, remote ? "remote jobs" : "your cities"));
  JobPages found = searchPages(query, remote, s.freshnessDays, s.pagesPerQuery < 2 ? 1 : s.pagesPerQuery);
  if (found.err) return {true, found.err};
  std::vector<JobPtr>& jobs = found.jobs;
  // Tests without marking anything as seen. searchCandidates() does the marking, and would find no
  // candidates if the ids were put into seenIDs_ here.
  auto usable = [&](const Job& j) {
    return !seenIDs_.count(j.id) && !appliedIDs_.count(j.id) &&
           !(set_.store && set_.store->ShouldSkipSeen(names_.id, j.id));
  };
  int usableCount = 0;
  for (const auto& j : jobs)
    if (usable(*j)) ++usableCount;
  // The wider search asks for one page only, and only when its window is really longer. With a
  // minimum of 10, 4 usable jobs and windows of 3 and 7 days, it runs; with 7 and 7 it does not.
  if (usableCount < s.minResultsBeforeFallback && s.freshnessDays < s.fallbackFreshnessDays) {
    JobPages more = searchPages(query, remote, s.fallbackFreshnessDays, 1);
    // The two lists may hold the same job twice; searchCandidates() keeps the first and drops the
    // repeat by its id.
    jobs.insert(jobs.end(), more.jobs.begin(), more.jobs.end());
    if (more.err) return {true, more.err};
  }
  std::vector<JobPtr> candidates = searchCandidates(jobs);
  info(fmt::format("Search '{}' @ {}: {} jobs, {} new to check (newest first)", query,
                   remote ? std::string("Remote") : Join(s.locations, ", "), jobs.size(), candidates.size()));
  for (const auto& job : candidates) {
    if (StepEnd r = consider(job); r.stop) return r;
  }
  return {};
}

// The search's jobs worth a look at their pages, newest first (then by score); the others are
// counted as seen before or recorded by the prefilter.
std::vector<JobPtr> Runner::searchCandidates(const std::vector<JobPtr>& jobs) {
  std::vector<JobPtr> candidates;
  for (const auto& job : jobs) {
    Job& j = *job;
    if (seenIDs_.count(j.id)) continue;
    seenIDs_.insert(j.id);
    // Done before the skips below, so a known job that now comes with a company link can still
    // have it saved.
    if (set_.store) set_.store->SaveCompanyURL(j);
    if (set_.store && set_.store->PendingCompanySite(names_.id, j.id)) {
      ++set_.report->seenBefore;
      continue;
    }
    if (appliedIDs_.count(j.id)) {
      ++set_.report->seenBefore;
      // A job this program applied to keeps its "applied" row: re-recording it as skipped
      // would drop it from the day's count and let a second run pass the daily cap.
      if (!test_ && set_.store && !appliedStatus(set_.store->StatusOf(names_.id, j.id)))
        set_.store->Record(j, "skipped", names_.alreadyApplied);
      continue;
    }
    if (set_.store && set_.store->ShouldSkipSeen(names_.id, j.id)) {
      ++set_.report->seenBefore;
      continue;
    }
    // The prefilter also gives each job the score that the sort below falls back on.
    if (prefilter(job)) candidates.push_back(job);
  }
  // A negative age means it is not known. It is swapped for a huge number so that such jobs sort
  // last, after one posted 720 hours ago, instead of first.
  auto hours = [](const Job& j) -> long long {
    return j.postedHours < 0 ? 1000000000LL : static_cast<long long>(j.postedHours);
  };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const JobPtr& a, const JobPtr& b) {
    long long ha = hours(*a), hb = hours(*b);
    if (ha == hb) return a->score > b->score;
    return ha < hb;
  });
  return candidates;
}

// --- Run ---

namespace {

// How the portal part ended early, with the report's note for it.
struct Ending {
  RunEnd end;
  std::string note;
};

// Turns the error that ended the stages into the run's end and its note. The tests go from the
// most specific to the general, and the first match wins.
Ending endingOf(const Error& err, const Context& ctx) {
  if (is(err, ErrNotLoggedIn)) return {RunEnd::NotLoggedIn, "NOT LOGGED IN: " + err.message()};
  // A cancellation counts as the user's own only when ctx is done too. A canceled error while ctx
  // is still live came from the driver and falls through to the browser-gone case.
  if (IsCanceled(err) && ctx.Done()) return {RunEnd::StoppedByUser, "Run stopped by you."};
  // Identity first; the text is the fallback for a driver error remade from a message.
  if (is(err, ErrBrowserGone) || IsCanceled(err) || SaysCanceled(err))
    return {RunEnd::StoppedByError, "STOPPED: " + ErrBrowserGone.message()};
  return {RunEnd::StoppedByError, "STOPPED: " + err.message()};
}

// The portal part, under a recovery guard: a failure of the run's own or a driver's code is
// logged and noted, and the run still stores its questions, writes its report and is recorded.
RunEnd runPortal(const Context& ctx, Runner& r, const OpenFunc& opener, const Logger& log, Report& report) {
  auto crashed = [&](std::string_view what) {
    log("error", fmt::format("run crashed: {}", what));
    report.notes.push_back(fmt::format("Run crashed: {} (see log)", what));
    return RunEnd::Crashed;
  };
  try {
    // The opener is called inside the guard, so an exception from it is noted like any other
    // crash; an error it returns ends as NoBrowser.
    auto opened = opener();
    if (!opened) {
      log("error", opened.error().message());
      report.notes.push_back("Could not start the browser: " + opened.error().message());
      return RunEnd::NoBrowser;
    }
    PortalPtr drv = *opened;
    if (!drv) throw detail::RunCrash("the browser opener gave no driver");
    // Close() runs whether the stages return or throw. If Close() itself throws, the run ends as
    // Crashed, even after stages that went well.
    Error err = withClosing([&] { return r.stages(*drv); }, [&] { drv->Close(); });
    if (!err) return RunEnd::Done;
    log("error", err.message());
    Ending e = endingOf(err, ctx);
    report.notes.push_back(std::move(e.note));
    return e.end;
  } catch (const std::exception& e) {
    return crashed(e.what());
  } catch (...) {
    return crashed("unknown failure");
  }
}

// The answerer of a run: a test run asks nobody and stores nothing.
std::unique_ptr<Answerer> runAnswerer(const config::Profile& profile, const std::string& resumeText,
                                      RunMode mode, RunHooks& hooks, DB& store, const Logger& log) {
  std::unique_ptr<Answerer> answerer = NewAnswerer(profile, resumeText);
  if (mode == RunMode::Live) {
    // The callbacks are moved out of `hooks`, which is the caller's object; after this, Run can
    // still use its `fit`, `pause` and `logLoss`.
    answerer->ask = std::move(hooks.ask);
    answerer->learn = std::move(hooks.learn);
    answerer->ai = std::move(hooks.ai);
    answerer->form = std::move(hooks.form);
    answerer->UseDB(&store);
  }
  answerer->log = log;
  return answerer;
}

// The applications this run may make: the portal's daily cap less today's, and at most the
// limit asked for; logged, and noted when none are left.
int allowedThisRun(const config::Profile& profile, DB& store, const RunOptions& opts, const Logger& log,
                   Report& report) {
  const bool test = opts.mode == RunMode::Test;
  const std::string_view portalID = PortalID(opts.portal);
  int cap = opts.portal == PortalKind::LinkedIn ? profile.LinkedInCap() : profile.limits.dailyCap;
  // This can be zero or negative, for instance after the cap was lowered during the day.
  int left = cap - store.AppliedTodayOn(portalID);
  // With a cap of 50 and 46 made today, 4 are left: a limit of 10 gives 4, a limit of 2 gives 2,
  // and 0 gives 4, as it sets no limit of its own.
  int runLimit = (opts.limit > 0 && opts.limit < left) ? opts.limit : left;
  log("info", fmt::format("Run start ({}). Applications allowed this run: {}", test ? "TEST RUN" : "LIVE",
                          std::max(runLimit, 0)));
  if (runLimit <= 0)
    report.notes.push_back(
        fmt::format("Daily limit of {} for {} already reached; scoring only.", cap, portalID));
  return runLimit;
}

// Notes the lines of this run that the logger's file did not take, when it keeps count.
class LostLines {
 public:
  explicit LostLines(std::function<LogLoss()> lost) : lost_(std::move(lost)) {
    // The count at the start is kept because the logger's file may have lost lines before this
    // run. With 3 then and 5 at the end, Note reports 2.
    if (lost_) before_ = lost_().lines;
  }
  void Note(Report& report) const {
    if (!lost_) return;
    const LogLoss now = lost_();
    const int n = now.lines - before_;
    if (n <= 0) return;
    report.notes.push_back(fmt::format("The day log is incomplete: {} {} could not be written ({}).", n,
                                       n == 1 ? "line" : "lines", now.reason));
  }

 private:
  std::function<LogLoss()> lost_;
  int before_ = 0;
};

}  // namespace

std::string_view RunEndName(RunEnd end) {
  switch (end) {
    case RunEnd::Done:
      return "done";
    case RunEnd::StoppedByUser:
      return "stopped";
    case RunEnd::NotLoggedIn:
      return "not_logged_in";
    case RunEnd::NoBrowser:
      return "no_browser";
    case RunEnd::StoppedByError:
      return "error";
    case RunEnd::Crashed:
      return "crashed";
  }
  // Reached just for a value outside the enum; the switch has no default, so a compiler can warn
  // when a new end is not handled.
  return "done";
}

// The setup order is fixed by what each part needs: the store, then the answerer that uses it,
// then the Runner that points to both. From runPortal on, crashes come back as a RunEnd, so the
// closing part below is reached after them too.
RunOutcome Run(const Context& ctx, const config::Profile& profile, const OpenFunc& opener,
               const Logger& logger, const RunOptions& opts, RunHooks hooks) {
  const bool test = opts.mode == RunMode::Test;
  Logger log = oneLineLogger(logger);
  // Made before the first line is logged, so that losses from the run's very first line are
  // counted.
  const LostLines lost(hooks.logLoss);
  const std::string portalID(PortalID(opts.portal));

  RunOutcome out;
  Report& report = out.report;
  // This one time serves as the report's start, the base of the deadline and the start stored with
  // the run.
  TimePoint start = Now();
  report.profile = profile.user.name.empty() ? profile.name : profile.user.name;
  report.dryRun = test;
  report.started = start;
  report.portal = portalID;

  // Without a store no run is possible, but a report with the error is still written, and `err` is
  // set for the caller.
  auto db = OpenDB(profile.DBPath());
  if (!db) {
    out.end = RunEnd::StoppedByError;
    out.err = wrap("database error", db.error());
    log("error", out.err.message());
    report.notes.push_back(out.err.message());
    lost.Note(report);
    ReportFiles files = report.Write(profile);
    out.htmlPath = files.htmlPath;
    // The caller still learns that the run ended, and where its report is.
    log("done", out.htmlPath);
    return out;
  }
  DB store = std::move(*db);
  // Read once: the settings signature, the answerer and the run's set-up all take this text.
  const std::string resumeText = resume::ResumeText(profile);
  // The store gets the signature before the run puts its first query to it.
  store.SetProfileSig(ProfileSig(profile, resumeText));
  std::unique_ptr<Answerer> answerer = runAnswerer(profile, resumeText, opts.mode, hooks, store, log);
  Pacer pacer = NewPacer(profile);

  // The setup points to locals of this function, which are declared before the Runner and so
  // outlive it. The deadline is at least 10 minutes after the start: a setting of 3 counts as 10.
  // Building the setup also logs the "Run start" line, through allowedThisRun.
  RunnerSetup setup{.profile = profile,
                    .portal = opts.portal,
                    .resumeText = resumeText,
                    .mode = opts.mode,
                    .runLimit = allowedThisRun(profile, store, opts, log, report),
                    .ids = opts.ids,
                    .log = log,
                    .ctx = ctx,
                    .deadline = start + std::chrono::minutes(std::max(profile.limits.maxRuntimeMinutes, 10)),
                    .pause = hooks.pause,
                    .store = &store,
                    .report = &report,
                    .answerer = answerer.get(),
                    .pacer = &pacer,
                    .fit = std::move(hooks.fit)};
  // This changes the setup's own copy; the caller's profile is const and keeps its portal.
  setup.profile.portal = portalID;
  Runner r(std::move(setup));
  out.end = runPortal(ctx, r, opener, log, report);

  if (!test) store.AddUnanswered(answerer->unanswered);
  report.inProgress = false;
  // The note must be added before the final write to appear in the report. Lines lost after this
  // point are not in its count.
  lost.Note(report);
  ReportFiles files = report.Write(profile);
  if (files.err) log("error", "report write failed: " + files.err.message());
  out.htmlPath = files.htmlPath;
  out.reportRewrites = r.reportWrites();

  std::map<std::string, int> summary = report.Summary();
  summary["seen_before"] = report.seenBefore;
  // The run is stored whatever its end was, so stopped and crashed runs are recorded as well.
  store.LogRun(portalID, start, test, summary, r.pagesOpened(), r.searches());
  log("info", "Summary: " + Listed(summary));
  log("done", out.htmlPath);
  // The answerer lets go of the store before it is closed, so it is not left pointing to a closed
  // one.
  answerer->UseDB(nullptr);
  store.Close();
  return out;
}

// --- Company-link pass ---

void FindCompanyLinks(const Context& ctx, const config::Profile& profile, const OpenFunc& opener,
                      const Logger& logger) {
  Logger log = oneLineLogger(logger);
  auto db = OpenDB(profile.DBPath());
  if (!db) {
    log("error", db.error().message());
    return;
  }
  DB store = std::move(*db);
  std::vector<NeedsYouJob> todo;
  // Keeps Naukri jobs that wait because of a company site and have no link yet. The reason is
  // matched by its opening words, so a change of that wording would empty this list.
  for (auto& j : store.NeedsYou(14)) {
    if (j.portal == "naukri" && j.companyURL.empty() && StartsWith(j.reason, "company site"))
      todo.push_back(j);
  }
  // Tested before the opener is called, so no browser is started when there is nothing to look up.
  if (todo.empty()) {
    log("info", "Every waiting company-site job already has its company link.");
    return;
  }
  log("info", fmt::format("Finding the company link for {} jobs (opens each job page once, never applies)",
                          todo.size()));
  auto opened = opener();
  if (!opened || !*opened) {
    log("error", "could not open the Naukri browser: " +
                     (opened ? std::string("the browser opener gave no driver") : opened.error().message()));
    return;
  }
  PortalPtr drv = *opened;
  std::mt19937_64 rng(std::random_device{}());
  int found = 0;
  const size_t n = todo.size();
  // The guard keeps a driver's exception inside the pass, so the closing lines and both Close()
  // calls below still run.
  try {
    for (size_t k = 0; k < n; ++k) {
      if (ctx.Done()) break;
      const NeedsYouJob& c = todo[k];
      log("status", fmt::format("Finding company link {} of {}: {} @ {}", k + 1, n, c.title, c.company));
      // The driver gets a fresh job with just the fields the store knows; an address found on the
      // page shows up in companyURL.
      JobPtr job = NewJob();
      job->portal = c.portal;
      job->id = c.id;
      job->title = c.title;
      job->company = c.company;
      job->url = c.url;
      if (Error e = drv->FetchDetails(*job)) {
        log("warn", fmt::format("  {} @ {}: job page did not load ({})", c.title, c.company, e.message()));
      } else if (!job->companyURL.empty()) {
        // Saved as soon as it is found, so links already read survive a later stop or crash.
        store.SaveCompanyURL(*job);
        log("info", fmt::format("  {} @ {} -> {}", c.title, c.company, job->companyURL));
        ++found;
      } else {
        log("info", fmt::format("  {} @ {}: Naukri's page doesn't show a company link", c.title, c.company));
      }
      // No wait follows the last job. A stop during the wait is picked up by the ctx test at the
      // top of the loop.
      if (k + 1 < n) {
        double f = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        // Rounding can make the distribution return its upper bound, so 1.0 is folded back to 0 to
        // keep the fraction below 1.
        if (f >= 1.0) f = 0;
        (void)Sleep(ctx, Pacer::Between(4, 9, f));
      }
    }
  } catch (const std::exception& e) {
    log("error", fmt::format("run crashed: {}", e.what()));
  } catch (...) {
    log("error", "run crashed: unknown failure");
  }
  log("status", "Finished");
  log("info", fmt::format("Company links found: {} of {}.", found, n));
  drv->Close();
  store.Close();
}

}  // namespace quorvel::engine
