/*
 * Decides job by job whether to apply, sends the application through the driver and keeps the
 * report, the store and the run's counters in step. A job passes prefilter() on its listing data,
 * then consider() on its full page, then applyOne(), and its outcome goes through
 * recordApplication(). remaining_ falls as applications are made and ends the walk when used up;
 * the company maps grow at the same time, so later jobs see what this run did. The closing steps
 * compare the applications with the portal's own list and sum up facts and time.
 */
#include "engine/runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "base/text.h"
#include "engine/answerer.h"
#include "engine/db.h"
#include "engine/rules.h"
#include "engine/score.h"
#include "engine/score_detail.h"
#include "engine/screening_detail.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

namespace {

constexpr std::string_view kDot = "  \u00b7  ";

bool oneOf(std::string_view s, std::initializer_list<std::string_view> list) {
  for (auto x : list)
    if (s == x) return true;
  return false;
}

}  // namespace

// --- Plain functions ---

std::string fmtDur(std::chrono::nanoseconds d) {
  // Rounds to whole seconds before the unit is chosen, so 59.6 s reads "1m00s" and not "60s".
  // There is no hour unit: 3700 s gives "61m40s".
  long long secs = std::llround(std::chrono::duration<double>(d).count());
  if (secs < 0) secs = 0;
  if (secs < 60) return fmt::format("{}s", secs);
  return fmt::format("{}m{:02}s", secs / 60, secs % 60);
}

// For callers without the resume text at hand; stages() passes the text that was read at the start
// of the run.
std::vector<SkillGap> SkillGaps(const std::vector<JobPtr>& jobs, const config::Profile& profile) {
  return SkillGaps(jobs, profile, resume::ResumeText(profile));
}

// Lists skills that several suitable jobs ask for and the user's resume and terms do not show.
// Example: docker in 3 jobs, aws and kafka in 2 each and helm in 1 give docker, aws, kafka.
std::vector<SkillGap> SkillGaps(const std::vector<JobPtr>& jobs, const config::Profile& profile,
                                std::string_view resumeText) {
  std::string known = textutil::Lower(resumeText);
  // The space keeps the resume's last word from running into the first skill term, which would
  // spoil a whole-word match.
  known += ' ';
  known += textutil::Lower(Join(userSkillTerms(profile), " "));

  struct Tally {
    int count = 0;
    std::string shown;
  };
  std::map<std::string, Tally> tally;             // by lower-case tag
  std::unordered_map<std::string, bool> isKnown;  // a tag's test against the known text
  for (const auto& job : jobs) {
    // Jobs with too few stack points are not the user's kind of work, so their tags would show up
    // as false gaps.
    if (!job || job->breakdown.stack < profile.scoring.minStackPoints) continue;
    std::set<std::string> thisJob;  // a job asking twice still counts once
    for (const auto& tag : job->skills) {
      std::string trimmed = TrimASCII(tag);
      if (trimmed.empty() || trimmed.size() > 40) continue;
      std::string lower = textutil::Lower(trimmed);
      // The search through the whole resume text runs once per distinct tag; further jobs with the
      // same tag reuse the stored answer.
      auto [it, fresh] = isKnown.try_emplace(lower, false);
      if (fresh) it->second = textutil::HasKwLower(lower, known);
      if (it->second) continue;
      Tally& t = tally[lower];
      t.shown = trimmed;  // the form last met, also on a repeat within one job
      if (thisJob.insert(lower).second) ++t.count;
    }
  }
  // A tag asked for by a single job is dropped; at least two jobs must name it.
  std::vector<std::pair<std::string, Tally>> kept;
  for (auto& [k, t] : tally)
    if (t.count > 1) kept.emplace_back(k, t);
  // The map gives keyword order; the stable sort keeps it among equal counts.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  std::vector<SkillGap> out;
  for (size_t i = 0; i < kept.size() && i < 15; ++i)
    out.push_back({kept[i].second.shown, kept[i].second.count});
  return out;
}

// Every portal other than LinkedIn gets the Naukri wording, while the id comes from PortalID. A
// further portal would need its own branch here.
PortalNames NamesFor(PortalKind portal) {
  PortalNames n;
  n.id = PortalID(portal);
  if (portal == PortalKind::LinkedIn) {
    n.display = "LinkedIn";
    n.listPlace = "LinkedIn > Applied jobs";
    n.alreadyApplied = "already applied on LinkedIn (Applied jobs)";
    n.notListed =
        "LinkedIn's applied jobs list doesn't show it - the application did not go through, apply by hand";
    n.notOn = "NOT on LinkedIn";
    n.checkFailed = "could not check LinkedIn > Applied jobs";
  } else {
    n.display = "Naukri";
    n.listPlace = "Naukri > My applies";
    n.alreadyApplied = "already applied on Naukri (My applies)";
    n.notListed = "Naukri's My applies doesn't list it - the application did not go through, apply by hand";
    n.notOn = "NOT on Naukri";
    n.checkFailed = "could not check Naukri > My applies";
  }
  return n;
}

// --- Run state ---

Runner::Runner(RunnerSetup setup)
    : set_(std::move(setup)),
      names_(NamesFor(set_.portal)),
      rules_(std::make_unique<ProfileRules>(profile_)),
      deadline_(set_.deadline),
      limit_(std::max(set_.runLimit, 0)),
      remaining_(set_.runLimit),
      rng_(std::random_device{}()) {}

// Defined here because rules_ is a unique_ptr, and deleting its ProfileRules needs the full type
// from engine/rules.h.
Runner::~Runner() = default;

void Runner::logLine(std::string_view kind, std::string_view text) const {
  if (set_.log) set_.log(kind, text);
}
void Runner::info(std::string_view text) const { logLine("info", text); }
void Runner::warn(std::string_view text) const { logLine("warn", text); }
void Runner::note(std::string text) {
  if (set_.report) set_.report->notes.push_back(std::move(text));
}

// Built on first use and then kept, since the prefilter asks for it with each job. The profile and
// resume must therefore stay the same during the run.
const std::string& Runner::tech() {
  if (!techText_) techText_ = userTechText(profile_, set_.resumeText);
  return *techText_;
}

const std::string& Runner::roleText() {
  // Built on top of tech(), so the first call may fill both caches.
  if (!roleText_) roleText_ = userRoleText(profile_, tech());
  return *roleText_;
}

void Runner::status(std::string_view text) {
  // With a limit of 10 and 7 remaining, the line says 3 of 10. A job that verifyApplied() hands
  // back raises remaining_ and so lowers this number.
  int done = limit_ - remaining_;
  if (test_) {
    logLine("status", fmt::format("{}{}{} found for you so far", text, kDot, done));
  } else {
    logLine("status", fmt::format("{}{}{} of {} applied", text, kDot, done, limit_));
  }
}

// The check to make before each costly step. It returns the cancellation if there is one, and
// otherwise blocks for as long as the run is paused.
Error Runner::stop() {
  if (set_.ctx.Done()) return set_.ctx.Err();
  return holdIfPaused();
}

Error Runner::holdIfPaused() {
  if (!IsPaused(set_.pause)) return set_.ctx.Err();
  // Results held back by saveReport() are written now, so the user reads a current report during
  // the pause.
  flushReport();
  info("Paused. Press Resume to carry on (Stop ends the run).");
  status("Paused - press Resume to continue");
  PauseWait w = WaitPause(set_.pause, set_.ctx);
  // Paused time does not count against the run: a pause of 20 minutes moves the deadline 20
  // minutes back. The error is looked at afterwards.
  deadline_ += std::chrono::duration_cast<TimePoint::duration>(w.waited);
  if (w.err) return w.err;
  info("Resumed after " + fmtDur(w.waited));
  status("Resumed");
  return {};
}

bool Runner::timeLeft() const { return Now() < deadline_; }

// --- Per-job steps ---

bool Runner::prefilter(const JobPtr& job) {
  // Screens on listing data alone, so a job rejected here costs no page view. The first failing
  // test gives the recorded reason.
  Job& j = *job;
  if (std::string why = Precheck(j, *rules_); !why.empty()) {
    record(job, "skipped", why);
    return false;
  }
  if (std::string fam = TechMismatch(j.title, profile_, tech()); !fam.empty()) {
    record(job, "skipped", reasons::kTechTitle.Make(fam));
    return false;
  }
  if (std::string fam = RoleMismatchIn(j.title, profile_, roleText()); !fam.empty()) {
    record(job, "skipped", reasons::kRoleTitle.Make(fam));
    return false;
  }
  // Tags marked as derived are not used to reject a job; a mismatch counts against it only when
  // that mark is absent.
  if (!j.skillsDerived) {
    if (std::string fam = TagMismatch(j.skills, tech()); !fam.empty()) {
      record(job, "skipped", reasons::kTagSkills.Make(fam));
      return false;
    }
  }
  // A first score from the listing, used to order search results. consider() scores again when the
  // page has been read.
  Score(j, *rules_);
  if (std::string why = sameRoleAt(j); !why.empty()) {
    record(job, "skipped", why);
    return false;
  }
  // A full company is a passing state, so the job is deferred and not recorded as skipped: it gets
  // a report row but none in the store.
  if (std::string why = companyFull(j); !why.empty()) {
    deferJob(job, why);
    return false;
  }
  return true;
}

StepEnd Runner::consider(const JobPtr& job) {
  Job& j = *job;
  // Three results are possible: {true, {}} ends the walk normally, {true, e} ends it with an
  // error, and {} moves on to the next job.
  if (remaining_ <= 0) return {true, {}};
  if (Error e = stop()) return {true, e};
  if (!timeLeft()) {
    note("Runtime limit hit while reading job pages.");
    return {true, {}};
  }
  if (opened_ >= pageCap_) {
    note(fmt::format("Opened {} job pages (the per-run limit).", pageCap_));
    return {true, {}};
  }
  // Asked again although the prefilter did so, because applications made since then may have
  // filled the company's quota.
  if (std::string why = companyFull(j); !why.empty()) {
    deferJob(job, why);
    return {};
  }
  // Counted before the fetch, so pages that fail to load use up the page cap too.
  ++opened_;
  status(fmt::format("Checking {} @ {}", j.title, j.company));
  if (Error e = driver_->FetchDetails(j)) {
    if (fatal(e)) return {true, e};
    warn(fmt::format("job page failed {}: {}", j.url, e.message()));
    record(job, "failed", runreasons::kPageFailed.Make());
    return {};
  }
  // FillFacts completes the job from its ad before Postcheck and Score read it, so this line must
  // stay above them.
  noteFacts(j, FillFacts(j));

  // Three tests in turn, each asked only while no reason has been found: the profile's lists, the
  // store's earlier postings, and the listings met in this run.
  std::string why = Postcheck(j, *rules_);
  if (why.empty() && set_.store) why = set_.store->FindRepost(j);
  // Built from role and company, not the id, so one opening posted under two ids is handled once.
  std::string key = RoleKey(j.title) + "|" + CompanyKey(j.company);
  if (why.empty() && listings_.count(key)) why = runreasons::kDuplicate.Make();
  if (!why.empty()) {
    record(job, "skipped", why);
    return {};
  }
  // Entered before the cutoffs below, so the twin of a job that scores too low is skipped as a
  // duplicate and not scored again.
  listings_.insert(key);
  Score(j, *rules_);
  // Kept for the skill gaps at the end of the run, including jobs that the cutoffs then reject.
  scored_.push_back(job);
  const Breakdown& b = j.breakdown;
  info(fmt::format(
      "{:5.1f}  {} @ {}  [posted {}, stack {:.0f}, fresh {:.0f}, applicants {:.0f}, location {:.0f}, "
      "seniority {:.0f}]",
      j.score, j.title, j.company, posted(j), b.stack, b.freshness, b.applicants, b.location, b.seniority));
  // The stack points have their own floor, tested first: a job that is fresh and near but hardly
  // matches the user's skills fails here, even with a total above the cutoff.
  if (b.stack < profile_.scoring.minStackPoints) {
    record(job, "below_cutoff", reasons::kWeakStack.Make(b.stack, profile_.scoring.minStackPoints));
    return {};
  }
  if (j.score < profile_.scoring.cutoff) {
    record(job, "below_cutoff", reasons::kBelowCutoff.Make(j.score, profile_.scoring.cutoff));
    return {};
  }
  // The AI check comes last, so it is spent only on jobs that every other test let through.
  if (set_.fit) {
    status(fmt::format("Checking {} @ {} against your resume (AI)", j.title, j.company));
    Fit verdict = set_.fit(j);
    if (!verdict.match) {
      info("  AI: not a match - " + verdict.reason);
      record(job, "skipped", runreasons::kAINoMatch.Make(verdict.reason));
      return {};
    }
  }
  if (Error e = applyOne(job)) return {true, e};
  return {};
}

// One application through the driver: the answerer is told the job before and the outcome
// after (so the answers given count as accepted or rejected, on a company site too). An
// answer the run cannot work with ends the run as a crash.
Runner::Applied Runner::applyThrough(const JobPtr& job, const std::function<ApplyResult()>& apply) {
  // StartJob and FinishJob form a pair around the driver call. The time measured covers the whole
  // call, including any wait for the user's answers.
  set_.answerer->StartJob(job);
  auto t0 = Now();
  ApplyResult res = apply();
  auto took = Now() - t0;
  // "blocked" passes this test although it is no job status; applyOne() turns it into ErrBlocked
  // before anything is recorded.
  if (!oneOf(res.status,
             {kStatusApplied, kStatusUnconfirmed, kStatusNeedsManual, kStatusFailed, kStatusBlocked}))
    throw detail::RunCrash("the driver gave an unknown application status " + Quoted(res.status));
  set_.answerer->FinishJob(res.status, res.detail);
  return {std::move(res), std::chrono::duration_cast<std::chrono::nanoseconds>(took)};
}

// Chooses the route by applyType: company site, quick application, or a failure for any other
// type. A returned error ends the run; a failed application does not.
Error Runner::applyOne(const JobPtr& job) {
  Job& j = *job;
  if (j.applyType == kApplyCompanySite) {
    std::string ats = ATSName(j.companyURL);
    // Filling in a company's form needs a live run, a driver with that ability and a form
    // callback. If one is absent in a live run, the job goes to the user as needs_manual.
    auto* site = dynamic_cast<CompanySiteApplier*>(driver_);
    if (!test_ && site && set_.answerer && set_.answerer->form) {
      info(fmt::format("Applying on the company site ({}): {} @ {}", ats, j.title, j.company));
      status(fmt::format("Applying {} of {} on the company site ({}): {} @ {}", limit_ - remaining_ + 1,
                         limit_, ats, j.title, j.company));
      auto [res, took] = applyThrough(job, [&] { return site->ApplyCompanySite(j, *set_.answerer); });
      // A block page ends the run here as in the quick application; "blocked" is no job status.
      if (res.status == kStatusBlocked) return ErrBlocked;
      std::string detail = res.detail + " (took " + fmtDur(took) + ")";
      // The error is held until the outcome has been logged, so the user still sees what happened
      // before the run ends.
      Error unrecorded = recordApplication(job, res.status, detail);
      info("  -> " + res.status + ": " + detail);
      if (unrecorded) return unrecorded;
      // On this route just a confirmed application uses up one of the run's applications; in the
      // quick application below, an unconfirmed one does as well.
      if (res.status == kStatusApplied) {
        --remaining_;
        if (remaining_ >= 1) waitBetween();
      }
      return {};
    }
    if (!test_) {
      record(job, "needs_manual",
             ats.empty() ? runreasons::kCompanySite.Make() : runreasons::kCompanySiteATS.Make(ats));
    } else {
      set_.report->Add("would_apply", job,
                       ats.empty() ? "on the company site" : "on the company site (" + ats + ")");
      // A test run uses up its limit as a live run would, so it ends after the same number of
      // finds.
      --remaining_;
    }
    return {};
  }
  if (j.applyType == kApplyEasy) {
    if (test_) {
      set_.report->Add("would_apply", job, fmt::format("score {:.1f}", j.score));
      info(fmt::format("  -> would apply: {} @ {}", j.title, j.company));
      --remaining_;
      return {};
    }
    info(fmt::format("Applying: {} @ {} (score {:.1f})", j.title, j.company, j.score));
    status(fmt::format("Applying {} of {}: {} @ {}", limit_ - remaining_ + 1, limit_, j.title, j.company));
    auto [res, took] = applyThrough(job, [&] { return driver_->Apply(j, *set_.answerer); });
    if (res.status == kStatusBlocked) return ErrBlocked;
    std::string timeText = "took " + fmtDur(took);
    // Waiting time is shown from one second up, as in "took 1m20s, of which 45s waiting for your
    // answers".
    if (set_.answerer->waited >= std::chrono::seconds(1))
      timeText += ", of which " + fmtDur(set_.answerer->waited) + " waiting for your answers";
    std::string detail = res.detail + " (" + timeText + ")";
    Error unrecorded = recordApplication(job, res.status, detail);
    info("  -> " + res.status + ": " + detail);
    // Added before the error is returned, so the closing check still covers a job that the store
    // could not record.
    if (res.status == kStatusApplied) toVerify_.push_back(job);
    if (unrecorded) return unrecorded;
    if (res.status == kStatusApplied || res.status == kStatusUnconfirmed) {
      --remaining_;
      // After the last allowed application there is nothing to wait for, so the run ends without a
      // pause.
      if (remaining_ >= 1) waitBetween();
    }
    return {};
  }
  record(job, "failed", runreasons::kNoApplyButton.Make(j.applyType));
  return {};
}

// For outcomes whose failed store write should not end the run; applyOne() calls
// recordApplication() itself where the error matters.
void Runner::record(const JobPtr& job, std::string_view st, std::string_view reason) {
  (void)recordApplication(job, st, reason);
}

Error Runner::recordApplication(const JobPtr& job, std::string_view st, std::string_view reason) {
  set_.report->Add(st, job, reason);
  // needs_manual counts towards the company caps too, so a job handed to the user takes up a place
  // at that company.
  if (oneOf(st, {"applied", "unconfirmed", "needs_manual"})) countApplication(*job);
  // A test run, or a run without a store, counts as stored, so neither can end with
  // ErrNotRecorded.
  bool stored = test_ || !set_.store || set_.store->Record(*job, st, reason);
  // Skipped and below-cutoff rows do not trigger a write by themselves; they reach the file with
  // the next one.
  if (oneOf(st, {"failed", "applied", "unconfirmed", "needs_manual"})) saveReport();
  // Going on would apply with nothing remembered: the next run could apply to it again.
  if (!stored && oneOf(st, {"applied", "unconfirmed"})) return ErrNotRecorded;
  return {};
}

// The report is rewritten after each result that matters, but a whole rewrite costs time in
// proportion to the rows, so back-to-back results (a fast run over thousands of jobs) would
// cost time in proportion to the square of the rows. A rewrite is therefore held back while
// the rows added since the last write are fewer than a sixteenth of the rows written then
// and that write is less than a second old; every wait (between applications, in a pause)
// and the final write catch up. Small reports and the usual paced runs write every time.
void Runner::saveReport() {
  dirty_ = true;
  auto now = std::chrono::steady_clock::now();
  size_t rows = set_.report->rows.size();
  // With 320 rows at the last write, 19 new ones give 304 and are held back, while 20 give 320 and
  // count as grown. The min keeps the unsigned subtraction from wrapping if there are fewer rows
  // than before.
  bool grown = (rows - std::min(rows, rowsAtWrite_)) * 16 >= rowsAtWrite_;
  if (writes_ > 0 && !grown && now - lastWrite_ < std::chrono::seconds(1)) return;
  flushReport();
}

void Runner::flushReport() {
  if (!dirty_ || !set_.report) return;
  // The flag is set just for this write, so the file on disk says the run is still going; the
  // final write in run.cpp goes out without it.
  set_.report->inProgress = true;
  (void)set_.report->Write(profile_);  // a failed rewrite is ignored; the final write reports
  set_.report->inProgress = false;
  dirty_ = false;
  ++writes_;
  rowsAtWrite_ = set_.report->rows.size();
  lastWrite_ = std::chrono::steady_clock::now();
}

// Waits a random time within the pacer's range. A cancellation ends the wait early, and the walk's
// next stop() reports it.
void Runner::waitBetween() {
  flushReport();
  DelayRange r = set_.pacer ? set_.pacer->Apps() : DelayRange{};
  double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
  if (fraction >= 1.0) fraction = 0;
  auto wait = Pacer::Between(r.low, r.high, fraction);
  auto end = Now() + std::chrono::duration_cast<TimePoint::duration>(wait);
  info("  Waiting " + fmtDur(wait) + " before the next application (human-like pace)");
  while (true) {
    auto now = Now();
    if (now >= end) return;
    auto left = end - now;
    // The time left is measured before the pause and starts again after it: with 40 s to go, a
    // pause of any length still leaves 40 s.
    if (IsPaused(set_.pause)) {
      if (holdIfPaused()) return;
      end = Now() + left;
      continue;
    }
    status("Next application in " + fmtDur(left) + " (human-like pace)");
    // Sleeping at most one second at a time lets the loop notice a pause soon and refresh the
    // countdown.
    auto slice = std::min<std::chrono::nanoseconds>(left, std::chrono::seconds(1));
    if (Sleep(set_.ctx, slice)) return;
  }
}

// Returns the reason why no more applications may go to this company, or an empty string. A job
// without a usable company name is never capped. Lookups use CompanyKey, so the maps loaded from
// the store must have the same keys.
std::string Runner::companyFull(const Job& job) const {
  if (TrimASCII(job.company).empty()) return "";
  std::string key = CompanyKey(job.company);
  if (key.empty()) return "";
  const auto& lim = profile_.limits;
  if (lim.maxPerCompanyLong > 0) {
    int window = lim.companyLongDays > 0 ? lim.companyLongDays : 60;
    auto it = companyRoles_.find(key);
    // The long cap counts roles: with a cap of 3, a third stored role closes the company, and the
    // reason names the last one in the list.
    if (it != companyRoles_.end() && !it->second.empty() &&
        static_cast<int>(it->second.size()) >= lim.maxPerCompanyLong) {
      return runreasons::kLongCap.Make(static_cast<long long>(it->second.size()), job.company, window,
                                       it->second.back(), lim.maxPerCompanyLong);
    }
  }
  // The short cap uses plain counts over its own window and is asked only when the long cap has
  // not already given a reason.
  if (lim.maxPerCompany > 0) {
    int window = lim.companyWindowDays > 0 ? lim.companyWindowDays : 7;
    auto it = companyCounts_.find(key);
    int count = it == companyCounts_.end() ? 0 : it->second;
    if (count >= lim.maxPerCompany) {
      std::string when = window <= 1 ? "today" : fmt::format("in the last {} days", window);
      return runreasons::kCompanyCap.Make(count, job.company, when, lim.maxPerCompany);
    }
  }
  return "";
}

void Runner::countApplication(const Job& job) {
  if (TrimASCII(job.company).empty()) return;
  std::string key = CompanyKey(job.company);
  if (key.empty()) return;
  // Both maps grow together: the count feeds the short cap, the title feeds the long cap and
  // sameRoleAt().
  ++companyCounts_[key];
  companyRoles_[key].push_back(job.title);
}

std::string Runner::sameRoleAt(const Job& job) const {
  if (TrimASCII(job.company).empty()) return "";
  auto it = companyRoles_.find(CompanyKey(job.company));
  if (it == companyRoles_.end()) return "";
  // The job's title is compared with each role known for the company, including those added
  // earlier in this run, and the first match gives the reason.
  for (const auto& t : it->second)
    if (SameRole(t, job.title)) return runreasons::kSameRole.Make(job.company, t);
  return "";
}

void Runner::deferJob(const JobPtr& job, std::string_view reason) {
  set_.report->Add("deferred", job, reason);
  info(fmt::format("  held back: {} @ {} - {}", job->title, job->company, reason));
}

// --- Closing steps ---

void Runner::verifyApplied(Portal& drv) {
  auto* lister = dynamic_cast<AppliedLister*>(&drv);
  // With no list to read, nothing to check or a canceled run, toVerify_ stays as it is, and its
  // jobs go on counting as applied. The same holds when the list cannot be read.
  if (!lister || toVerify_.empty() || set_.ctx.Done()) return;
  status("Checking " + names_.listPlace);
  auto got = lister->AppliedJobIDs();
  if (!got) {
    warn(names_.checkFailed + ": " + got.error().message());
    return;
  }
  std::vector<JobPtr> confirmed;
  for (const auto& job : toVerify_) {
    if (got->count(job->id)) {
      confirmed.push_back(job);
      continue;
    }
    warn(fmt::format("{}: {} @ {} - moved to Needs you", names_.notOn, job->title, job->company));
    // A job the portal does not list is corrected everywhere it was counted as applied: the report
    // row, the answers given, the applications left and the store's status.
    set_.report->Move(job, "needs_manual", names_.notListed);
    // Move() does not pass through saveReport(), so the report is marked as changed by hand;
    // otherwise flushReport() would do nothing.
    dirty_ = true;
    flushReport();
    if (set_.answerer) set_.answerer->MarkJobRejected(job->id);
    ++remaining_;
    if (set_.store) set_.store->SetStatus(*job, "needs_manual", names_.notListed);
  }
  toVerify_ = std::move(confirmed);
}

void Runner::noteFacts(const Job& job, const std::vector<std::string_view>& read) {
  ++factJobs_;
  for (auto f : read) {
    ++factsRead_[std::string(f)];
    // A fact read from the ad text also counts as not given, because the portal itself left it
    // out. If 3 of 10 jobs had it read and 4 still lack it, the summary says "not given for 7 of
    // 10 (read 3 from the ad)".
    ++factsMissing_[std::string(f)];
  }
  for (auto f : MissingFacts(job)) ++factsMissing_[std::string(f)];
}

void Runner::factsSummary() {
  if (factJobs_ == 0) return;
  std::vector<std::string> pieces;
  // Walks AllFacts() and not the maps, so the order of the facts is the same in every run; facts
  // that were never missing are left out.
  for (auto f : AllFacts()) {
    auto m = factsMissing_.find(f);
    if (m == factsMissing_.end() || m->second <= 0) continue;
    std::string piece = fmt::format("{}: not given for {} of {}", f, m->second, factJobs_);
    auto r = factsRead_.find(f);
    if (r != factsRead_.end() && r->second > 0) piece += fmt::format(" (read {} from the ad)", r->second);
    pieces.push_back(std::move(piece));
  }
  if (pieces.empty()) return;
  std::string who = set_.report ? set_.report->portal : names_.id;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  // "naukri" becomes "Naukri".
  if (!who.empty()) who[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(who[0])));
  std::string text = who + " did not give every fact - " + Join(pieces, "; ");
  info(text);
  note(text + ".");
}

std::string RunTimeText(std::chrono::nanoseconds took, size_t applied) {
  std::string text = "Run took " + fmtDur(took);
  // Guards the division below. A run of 30 minutes with 4 applications reads "Run took 30m00s - 4
  // applied, 7m30s per application on average".
  if (applied > 0) {
    auto n = static_cast<long long>(applied);
    text += fmt::format(" - {} applied, {} per application on average (incl. pauses and your answers)", n,
                        fmtDur(took / n));
  }
  return text;
}

void Runner::timingSummary() {
  // started_ is set after login and profile refresh, so those are not in the time. The count is
  // what verifyApplied() left in toVerify_.
  std::string text = RunTimeText(Now() - started_, toVerify_.size());
  info(text);
  note(text + ".");
}

}  // namespace quorvel::engine
