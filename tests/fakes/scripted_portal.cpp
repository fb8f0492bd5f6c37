/*
 * Plays the portal's side of a run from data the test sets up, and records what the run asked for.
 * Most calls first pass through enter, which logs them, runs the test's hook and may throw; then a
 * lost browser takes precedence over the scripted answers. AsDriver wraps the script in a thin
 * Driver that forwards each call and exposes only the chosen optional interfaces. The test and the
 * Driver share one ScriptedPortal, so the test can read the counters and calls after the run.
 */
#include "fakes/scripted_portal.h"

#include <stdexcept>
#include <type_traits>

#include "engine/answerer.h"

namespace quorvel::fakes {

using engine::ApplyResult;
using engine::Job;
using engine::JobPtr;

// Wraps ErrCanceled, so a lost browser carries the cancellation error even though nothing here
// ends the run's context.
Error BrowserGoneError() { return wrap("devtools: read from the browser failed", ErrCanceled); }

// Keeps the remote and the local search for one query apart: "golang developer" stays as it is, or
// becomes "remote:golang developer".
std::string ScriptedPortal::SearchKey(std::string_view query, bool remote) {
  return (remote ? "remote:" : "") + std::string(query);
}

void ScriptedPortal::AddPage(std::string_view query, bool remote, std::vector<Job> jobs) {
  // Appends, so the order of AddPage calls sets the page numbers: the first call for a key makes
  // page 1, the second page 2.
  pages[SearchKey(query, remote)].push_back(std::move(jobs));
}

// Matches from the start of each entry, so "apply" leaves out "company_apply" entries. A prefix
// ending in "page 1" also counts page 10.
int ScriptedPortal::Count(std::string_view opPrefix) const {
  int n = 0;
  for (const auto& c : calls)
    if (c.compare(0, opPrefix.size(), opPrefix) == 0) ++n;
  return n;
}

// The order matters: the call is recorded even if it then throws, and the hook runs before throwOn
// and gone are read, so a hook can make the very call it was told about fail. Callers raise their
// own counters after this, so a call that throws is not counted there.
void ScriptedPortal::enter(std::string_view op, std::string_view what) {
  calls.push_back(std::string(op) + " " + std::string(what));
  if (onCall) onCall(op, what);
  if (throwOn.count(std::string(op))) throw std::runtime_error("scripted " + std::string(op) + " failure");
}

ApplyResult ScriptedPortal::Apply(Job& job, engine::Answerer& answerer) {
  enter("apply", job.id);
  ++applies;
  if (gone) return {"failed", "the browser went away", {}};
  // The answers are discarded; asking is the point, so the answerer is exercised even when the
  // result below is garbage.
  for (const auto& q : applyQuestions) (void)answerer.Answer(q, {});
  if (garbageOn.count("apply")) return {"maybe", "?", {}};
  auto it = applyResults.find(job.id);
  ApplyResult r = it == applyResults.end() ? defaultApply : it->second;
  // Only the status "applied" adds the id that AppliedJobIDs later reports. An id in notListed
  // keeps its successful result but stays out of that set.
  if (r.status == "applied" && !notListed.count(job.id)) appliedHere_.insert(job.id);
  return r;
}

void ScriptedPortal::Close() {
  calls.push_back("close");
  ++closed;
}

// Bypasses enter, so neither onCall nor throwOn affects it.
void ScriptedPortal::DumpDebug(std::string_view name) { calls.push_back("dump " + std::string(name)); }

Error ScriptedPortal::EnsureLoggedIn() {
  enter("login", "");
  if (gone) return BrowserGoneError();
  return loginErr;
}

Error ScriptedPortal::FetchDetails(Job& job) {
  enter("details", job.id);
  ++pagesOpened;
  if (gone) return BrowserGoneError();
  auto it = details.find(job.id);
  const ScriptedPage& p = it == details.end() ? defaultPage : it->second;
  // Returns before the first write, so a failing page leaves the job untouched, though pagesOpened
  // has already counted it.
  if (p.err) return p.err;
  job.description = p.description;
  job.applyType = p.applyType;
  // From here on a field changes only if the script sets it. With expMin unset, a job from
  // ResultJob keeps its 3.
  if (p.skills) job.skills = *p.skills;
  if (p.applicants) job.applicants = *p.applicants;
  if (p.companyURL) job.companyURL = *p.companyURL;
  if (p.expMin) job.expMin = *p.expMin;
  if (p.expMax) job.expMax = *p.expMax;
  if (p.postedHours) job.postedHours = *p.postedHours;
  return {};
}

Error ScriptedPortal::RefreshProfile() {
  enter("refresh", "");
  if (gone) return BrowserGoneError();
  return refreshErr;
}

Result<std::vector<JobPtr>> ScriptedPortal::Search(std::string_view query, const std::vector<std::string>&,
                                                   bool remote, int days, int page) {
  std::string key = SearchKey(query, remote);
  enter("search", key + " page " + std::to_string(page));
  ++searches;
  if (gone) return fail(BrowserGoneError());
  if (garbageOn.count("search")) return std::vector<JobPtr>{nullptr};
  // A custom search takes over completely: searchErrors and pages are not looked at, and
  // searchQuery is not filled in for it.
  if (search) return search(query, remote, days, page);
  if (auto e = searchErrors.find(key); e != searchErrors.end()) return fail(e->second);
  std::vector<JobPtr> out;
  auto it = pages.find(key);
  // A page outside the script is an empty success, not an error: with two pages scripted, page 3
  // returns no jobs. Testing page < 1 first keeps a negative number from becoming a huge size_t.
  if (it == pages.end() || page < 1 || static_cast<size_t>(page) > it->second.size()) return out;
  for (const Job& j : it->second[page - 1]) {
    // A fresh copy per search, so what the run or FetchDetails writes into a job does not leak
    // back into the script, and the same page can be served again unchanged.
    auto p = std::make_shared<Job>(j);
    p->searchQuery = std::string(query);
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::set<std::string>> ScriptedPortal::AppliedJobIDs() {
  enter("applied", "");
  if (gone) return fail(BrowserGoneError());
  if (!appliedErrs.empty()) {
    // Takes one entry per call, so a failing entry followed by an empty one means fail once, then
    // succeed. A call made while gone is set returns earlier and uses up no entry.
    Error e = appliedErrs.front();
    appliedErrs.erase(appliedErrs.begin());
    if (e) return fail(e);
  }
  std::set<std::string> out = appliedList;
  out.insert(appliedHere_.begin(), appliedHere_.end());
  return out;
}

// Leaves applies and appliedHere_ alone; Count("company_apply") tells how often this ran.
ApplyResult ScriptedPortal::ApplyCompanySite(Job& job, engine::Answerer& answerer) {
  enter("company_apply", job.id);
  if (gone) return {"failed", "the browser went away", {}};
  for (const auto& q : applyQuestions) (void)answerer.Answer(q, {});
  auto it = companyResults.find(job.id);
  return it == companyResults.end() ? defaultCompanyApply : it->second;
}

namespace {

// Two separate empty types, because Driver<false, false> could not list the same class twice as a
// direct base.
struct NoLister {};
struct NoSite {};

// Forwards to the script and shows only the chosen abilities to dynamic_cast.
template <bool L, bool C>
class Driver : public engine::Portal,
               public std::conditional_t<L, engine::AppliedLister, NoLister>,
               public std::conditional_t<C, engine::CompanySiteApplier, NoSite> {
 public:
  explicit Driver(std::shared_ptr<ScriptedPortal> s) : s_(std::move(s)) {}
  ApplyResult Apply(Job& job, engine::Answerer& a) override { return s_->Apply(job, a); }
  void Close() override { s_->Close(); }
  void DumpDebug(std::string_view name) override { s_->DumpDebug(name); }
  Error EnsureLoggedIn() override { return s_->EnsureLoggedIn(); }
  Error FetchDetails(Job& job) override { return s_->FetchDetails(job); }
  Error RefreshProfile() override { return s_->RefreshProfile(); }
  Result<std::vector<JobPtr>> Search(std::string_view q, const std::vector<std::string>& locs, bool remote,
                                     int days, int page) override {
    return s_->Search(q, locs, remote, days, page);
  }
  // These two carry no override, since the base that declares them is absent in some
  // instantiations and the keyword would not compile there.
  Result<std::set<std::string>> AppliedJobIDs() { return s_->AppliedJobIDs(); }
  ApplyResult ApplyCompanySite(Job& job, engine::Answerer& a) { return s_->ApplyCompanySite(job, a); }

 private:
  std::shared_ptr<ScriptedPortal> s_;
};

}  // namespace

engine::PortalPtr AsDriver(std::shared_ptr<ScriptedPortal> script, Abilities a) {
  // Template arguments must be known at compile time, so the two runtime flags select one of four
  // instantiations.
  if (a.appliedLister && a.companySite) return std::make_shared<Driver<true, true>>(std::move(script));
  if (a.appliedLister) return std::make_shared<Driver<true, false>>(std::move(script));
  if (a.companySite) return std::make_shared<Driver<false, true>>(std::move(script));
  return std::make_shared<Driver<false, false>>(std::move(script));
}

Job ResultJob(std::string id, std::string title, std::string company, double postedHours,
              std::vector<std::string> skills) {
  Job j;
  j.portal = "naukri";
  // Built before id is moved from on the next line; the other way round, the URL could lose its
  // id.
  j.url = "https://www.naukri.test/job-listings-" + id;
  j.id = std::move(id);
  j.title = std::move(title);
  j.company = std::move(company);
  j.postedHours = postedHours;
  j.skills = std::move(skills);
  j.locations = {"Bengaluru"};
  j.expMin = 3;
  j.expMax = 8;
  j.applicants = 40;
  return j;
}

}  // namespace quorvel::fakes
