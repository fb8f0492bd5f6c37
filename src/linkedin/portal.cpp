/*
 * Carries out the engine's requests as page loads and injected scripts, and turns the scripts'
 * text into jobs, job details and application results. Addresses are loaded through navigate,
 * which also looks for sign-in and security pages; script returns raw text that the detail parsers
 * check before it becomes job data. The methods share one tab, so each navigation replaces the
 * page an earlier step read. Applying on a company site clicks on whatever page the tab shows, so
 * the job's page must be loaded first. page_->Err() tells a stopped visit from a page that merely
 * lacks something.
 */
#include "linkedin/portal.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "engine/answerer.h"
#include "forms/form.h"
#include "linkedin/rules.h"
#include "linkedin_js.h"
#include "platform/cdp/page.h"
#include "textutil/textutil.h"

namespace quorvel::linkedin {
namespace {

using namespace std::chrono_literals;

constexpr auto kEvalLimit = 25s;
constexpr auto kNavLimit = 45s;
constexpr int kPageSize = 25;

// What a not-logged-in error of this driver says beside the engine's text.
constexpr std::string_view kHint = "(LinkedIn: click \"Connect LinkedIn\" and sign in once)";

// Where the Easy Apply dialog may be, in the order tried.
const std::vector<std::string> kDialogs = {
    "dialog[open]", ".jobs-easy-apply-modal,[data-test-modal-id='easy-apply-modal']", "div[role='dialog']"};

engine::ApplyResult result(std::string_view status, std::string detail) {
  return {std::string(status), std::move(detail), {}};
}

// Used when the page's context has ended or a wait was cut short, so the detail names the reason
// for the stop and not the step that happened to be running.
engine::ApplyResult cancelled(const Error& err) {
  return result(engine::kStatusFailed, "stopped before the application was finished: " + err.message());
}

// The not-logged-in error with the LinkedIn hint, once; any other error unchanged.
Error withHint(const Error& err) {
  // EnsureLoggedIn passes on an error that navigate has already given the hint, so without the
  // text check the hint would appear twice.
  if (!is(err, engine::ErrNotLoggedIn) || Contains(err.message(), kHint)) return err;
  // The old error goes along as the cause because Apply still has to recognise ErrNotLoggedIn.
  return Error(err.message() + " " + std::string(kHint), err);
}

Error blocked(std::string_view what) {
  return Error(engine::ErrBlocked.message() + " (" + Quoted(textutil::CollapseSpace(what)) + ")",
               engine::ErrBlocked);
}

// Schemes are compared in lower case. An address such as about:blank fails, which is how
// ApplyCompanySite knows that a new tab has not reached a web page yet.
bool httpAddress(std::string_view a) {
  std::string l = ToLowerASCII(a);
  return StartsWith(l, "http://") || StartsWith(l, "https://");
}

std::string argsOf(const Json& j) { return DumpJson(j); }

}  // namespace

// ---- lifecycle ----

Portal::Portal(const Context& ctx, const config::Profile& profile, engine::Logger log,
               browser::BrowserTab lease)
    : p_([&] {
        // Members are built in the order p_, log_, page_, pace_, so the floor must be applied here
        // for the pacer to be made from the raised delays. The caller's profile stays unchanged.
        config::Profile p = profile;
        p.limits.delayBetweenActionsSec = detail::FlooredActionDelays(p.limits.delayBetweenActionsSec);
        return p;
      }()),
      log_(std::move(log)),
      page_(std::make_unique<cdp::Page>(ctx, std::move(lease.tab), std::move(lease.release))),
      pace_(engine::NewPacer(p_)) {}

std::unique_ptr<Portal> Portal::OpenOn(const Context& ctx, const config::Profile& profile, engine::Logger log,
                                       browser::BrowserTab lease) {
  // A lease without a tab gives null, which Open turns into an error; other callers must test for
  // it.
  if (!lease.tab) return nullptr;
  return std::unique_ptr<Portal>(new Portal(ctx, profile, std::move(log), std::move(lease)));
}

Result<std::unique_ptr<Portal>> Open(const Context& ctx, const config::Profile& profile, engine::Logger log) {
  // The logger is still needed here, so it is moved only into OpenOn below. An empty logger
  // becomes an empty BrowserLog.
  auto lease = browser::OpenBrowser(ctx, profile, log ? browser::BrowserLog(log) : browser::BrowserLog());
  if (!lease) return fail(lease.error());
  auto p = Portal::OpenOn(ctx, profile, std::move(log), std::move(*lease));
  if (!p) return fail("no browser tab to drive");
  return p;
}

// The caller may have closed the driver already, so page_->Close() has to bear a second call.
Portal::~Portal() { Close(); }

void Portal::Close() { page_->Close(); }

// ---- page access ----

Result<std::string> Portal::script(std::string_view body, std::string_view args) {
  // The helper stays a local of the script, out of LinkedIn's sight.
  static const std::string head = "(function(ARGS){\nvar qv = " + std::string(cdp::HelperExpression()) +
                                  ";\n" + std::string(scripts::kCommon) + "\n";
  // The fixed part is built once and kept; the body is added per call, and `args` reaches it as
  // ARGS. A body must return text: a bare boolean or object is refused below, which is why the
  // click scripts are compared with "true" as a string.
  auto r = page_->EvalBare(cdp::JSCall(head + std::string(body) + "\n})", {args}), kEvalLimit);
  // A stopped visit also makes the evaluation fail, so the page's own error is preferred as the
  // real reason.
  if (!r) return fail(page_->Err() ? page_->Err() : r.error());
  auto j = ParseJson(*r);
  if (!j || !j->is_string()) return fail("the page script gave no text");
  return j->get<std::string>();
}

Error Portal::navigate(const std::string& address) {
  Error e = page_->Navigate(address, kNavLimit);
  // A page still loading after the limit counts as loaded.
  if (e && !is(e, ErrDeadlineExceeded)) return page_->Err() ? page_->Err() : e;
  // The pause comes before the address is read, so that a redirect during it is still seen by the
  // checks below.
  if (Error pe = pace_.Short(page_->Ctx())) return page_->Err() ? page_->Err() : pe;
  std::string here = page_->Location();
  std::string kind = detail::AddressKind(here);
  if (kind == "login") return withHint(engine::ErrNotLoggedIn);
  if (kind == "blocked") return blocked(detail::SecurityMatch(here).value_or(here));
  // A security check can stand under an ordinary address, so the start of the page's text is
  // tested too. If that text cannot be read, the navigation still succeeds unless the page itself
  // has ended.
  if (auto head = script(scripts::kPageStart))
    if (auto m = detail::SecurityMatch(*head)) return blocked(*m);
  return page_->Err();
}

// ---- the engine's operations ----

Error Portal::EnsureLoggedIn() { return withHint(navigate(BaseURL() + "/feed/")); }

Error Portal::RefreshProfile() { return {}; }

// Works on a best-effort basis: a failure skips a file or ends the dump and is not reported, so
// the caller's own result stands. A missing screenshot does not prevent the HTML file.
void Portal::DumpDebug(std::string_view name) {
  if (page_->Err()) return;
  auto dir = engine::DumpFolder(p_, log_, name);
  if (!dir) return;
  std::string base = JoinPath(*dir, DumpStampText(Now()) + "_linkedin_" + SanitizeDumpName(name));
  auto png = page_->Screenshot();
  if (png) (void)WriteFileAtomic(base + ".png", *png, 0644);
  auto html = page_->EvalBare("document.documentElement.outerHTML", kEvalLimit);
  if (!html) return;
  auto j = ParseJson(*html);
  if (j && j->is_string()) (void)WriteFileAtomic(base + ".html", j->get<std::string>(), 0644);
}

Result<std::vector<engine::JobPtr>> Portal::Search(std::string_view query,
                                                   const std::vector<std::string>& locations, bool remote,
                                                   int days, int page) {
  std::string address = SearchURL(query, remote, days);
  // Pages count from 1 and the site counts results from 0: page 2 starts at 25, page 3 at 50.
  if (page >= 2) address += "&start=" + std::to_string((page - 1) * kPageSize);
  if (Error e = navigate(address)) return fail(e);
  // The list loads its cards as it scrolls.
  for (auto w : {900ms, 1100ms, 1300ms, 1500ms}) {
    (void)script(scripts::kScrollResults);
    // The four waits add up to 4.8 s. A failed scroll is ignored, but a stopped wait ends the
    // search.
    if (Error e = page_->Sleep(w)) return fail(e);
  }
  auto text = script(scripts::kCards);
  if (!text) return fail(text.error());
  std::vector<detail::Card> cards = detail::ParseCards(*text);
  // Tested before the city filter, so a page whose cards all lie in other cities leaves no dump
  // and gives an empty list.
  if (cards.empty()) DumpDebug("search_empty");
  std::vector<engine::JobPtr> jobs;
  for (const auto& card : cards) {
    if (!remote && !detail::inCities(card.location, locations, p_.search.locationAliases)) continue;
    jobs.push_back(detail::JobFromCard(card, query, remote));
  }
  return jobs;
}

Error Portal::FetchDetails(engine::Job& job) {
  if (Error e = navigate(job.url)) return e;
  if (Error e = page_->Sleep(1500ms)) return e;
  auto text = script(scripts::kDetails);
  if (!text) return text.error();
  detail::Details d = detail::ParseDetails(*text);
  // Either text is enough to count the page as loaded; the dump is made only when both are
  // missing.
  if (d.desc.empty() && d.top.empty()) {
    DumpDebug("job_" + job.id);
    return Error("job page did not load");
  }
  // Title and company keep the card's values when the page gives none, whereas the description and
  // apply type are always replaced.
  if (!d.title.empty()) job.title = d.title;
  if (!d.company.empty()) job.company = d.company;
  job.description = d.desc;
  if (int n = detail::ApplicantsIn(d.top); n >= 0) job.applicants = n;
  if (auto h = detail::postedHours(d.top)) job.postedHours = *h;
  job.applyType = detail::ApplyTypeOf(d);
  return {};
}

engine::ApplyResult Portal::Apply(engine::Job& job, engine::Answerer& answerer) {
  if (Error e = page_->Err()) return cancelled(e);
  // The tab often still shows the job from an earlier FetchDetails, and then the page is not
  // loaded again and job.applyType is used as it stands.
  if (!detail::OnJobPage(page_->Location(), job.id)) {
    if (Error e = FetchDetails(job)) {
      // Sign-in and security pages are reported as blocked, apart from a plain failure to load
      // this one job.
      if (is(e, engine::ErrBlocked) || is(e, engine::ErrNotLoggedIn))
        return result(engine::kStatusBlocked, e.message());
      if (Error ce = page_->Err()) return cancelled(ce);
      return result(engine::kStatusFailed, "job page did not load");
    }
  }
  if (job.applyType == engine::kApplyAlreadyApplied)
    return result(engine::kStatusApplied, "already applied on LinkedIn");

  auto clicked = script(scripts::kClickApply, argsOf(Json{{"kind", "easy"}}));
  if (!clicked || *clicked != "true") {
    if (Error e = page_->Err()) return cancelled(e);
    DumpDebug("no_easy_apply_" + job.id);
    return result(engine::kStatusFailed, "Easy Apply button not found");
  }
  if (Error e = page_->Sleep(2500ms)) return cancelled(e);
  // The script's answer is used as the CSS selector of the form's root, so an empty text means no
  // dialog was found.
  auto dialog = script(scripts::kFindDialog, argsOf(Json{{"selectors", kDialogs}}));
  if (!dialog || dialog->empty()) {
    if (Error e = page_->Err()) return cancelled(e);
    DumpDebug("no_easy_apply_dialog_" + job.id);
    return result(engine::kStatusFailed, "Easy Apply form did not open");
  }

  forms::FormOpts opts;
  opts.ats = "LinkedIn Easy Apply";
  opts.where = "LinkedIn Easy Apply";
  opts.root = *dialog;
  forms::FormSession s{page_.get(), page_->Ctx(), &p_, log_, &pace_};
  engine::ApplyResult r = forms::RunForm(s, job, answerer, opts);
  if (r.status == engine::kStatusApplied) {
    r.detail = "applied (LinkedIn Easy Apply)";
    (void)script(scripts::kClickButton, argsOf(Json{{"exact", {"done", "dismiss"}}, {"aria", true}}));
  }
  return r;
}

engine::ApplyResult Portal::ApplyCompanySite(engine::Job& job, engine::Answerer& answerer) {
  if (Error e = page_->Err()) return cancelled(e);
  // The tab ids must be taken before the click, since the company's tab is recognised only by
  // being absent from this list.
  std::vector<std::string> before = page_->PageTargets();

  auto clicked = script(scripts::kClickApply, argsOf(Json{{"kind", "company"}}));
  if (!clicked || *clicked != "true") {
    if (Error e = page_->Err()) return cancelled(e);
    return result(engine::kStatusNeedsManual, "company site - LinkedIn's Apply button not found");
  }
  if (Error e = page_->Sleep(3s)) return cancelled(e);
  (void)script(scripts::kClickButton, argsOf(Json{{"prefix", {"continue"}}}));

  std::string fresh;
  // Waits up to 15 s (30 turns of 500 ms). If several new tabs appear in one turn, the last one
  // listed is taken.
  for (int i = 0; i < 30 && fresh.empty(); ++i) {
    if (Error e = page_->Sleep(500ms)) return cancelled(e);
    for (const auto& id : page_->PageTargets())
      if (std::find(before.begin(), before.end(), id) == before.end()) fresh = id;
  }
  const std::string notOpened = "company site - the company page did not open";
  if (fresh.empty()) return result(engine::kStatusNeedsManual, notOpened);

  auto attached = cdp::Page::Attach(page_->Ctx(), *page_->Browser(), fresh, 10s);
  if (!attached) {
    if (Error e = page_->Err()) return cancelled(e);
    return result(engine::kStatusNeedsManual, notOpened);
  }
  std::unique_ptr<cdp::Page> company = std::move(*attached);
  // Every return after the attach goes through here. The result is complete before the tab closes,
  // so RunForm has finished with the page by then.
  auto finish = [&](engine::ApplyResult r) {
    company->Close();  // closes the company tab
    return r;
  };
  if (Error e = page_->Sleep(3s)) return finish(cancelled(e));
  // Only a web page counts as the company's; a new tab shows none until its first page has
  // begun to load.
  std::string href = company->Location();
  // Allows up to 10 s more (20 turns of 500 ms) for the first web address to appear.
  for (int i = 0; i < 20 && !httpAddress(href); ++i) {
    if (Error e = page_->Sleep(500ms)) return finish(cancelled(e));
    href = company->Location();
  }
  if (!httpAddress(href)) return finish(result(engine::kStatusNeedsManual, notOpened));
  // Must be set before RunForm, which compares a page's host with this address before it types the
  // career-site password.
  job.companyURL = href;
  std::string site = engine::ATSName(job.companyURL);
  (void)company->BringToFront(10s);
  forms::FormOpts opts;
  opts.ats = site;
  opts.confirmFinal = true;
  opts.resumeFirst = true;
  opts.accounts = true;
  forms::FormSession s{company.get(), page_->Ctx(), &p_, log_, &pace_};
  return finish(forms::RunForm(s, job, answerer, opts));
}

Result<std::set<std::string>> Portal::AppliedJobIDs() {
  std::set<std::string> ids;
  if (Error e = navigate(BaseURL() + "/jobs-tracker/"); !e) {
    if (Error w = page_->Sleep(2s)) return fail(w);
    long long n = -2;  // -2: the script gave nothing
    if (auto r = script(scripts::kTrackerCount)) n = ParseWholeInt(*r).value_or(-2);
    if (n == 0) return ids;
    // Only -1 leads to the saved-jobs pages. An unread count (-2) still tries the tracker's ids,
    // in six passes of 1.5 s whose results are merged in the set.
    if (n != -1) {
      for (int pass = 0; pass < 6; ++pass) {
        if (Error w = page_->Sleep(1500ms)) return fail(w);
        if (auto r = script(scripts::kTrackerIds))
          for (auto& id : detail::ParseIDs(*r)) ids.insert(std::move(id));
      }
      if (ids.empty()) DumpDebug("applied_list_unread");
      return ids;
    }
  } else if (IsCanceled(e) && page_->Err()) {
    // Only a cancelled visit gives up here. After any other error, a sign-in page included, the
    // saved-jobs pages are tried and report their own error.
    return fail(e);
  }
  return savedJobsFallback();
}

Result<std::set<std::string>> Portal::savedJobsFallback() {
  std::set<std::string> ids;
  for (int offset = 0; offset <= 90; offset += 10) {
    if (Error e =
            navigate(BaseURL() + "/my-items/saved-jobs/?cardType=APPLIED&start=" + std::to_string(offset))) {
      // Ids already collected are returned as a success, so the list may be incomplete; the error
      // is passed on only when nothing was read.
      if (!ids.empty()) return ids;
      return fail(e);
    }
    if (Error w = page_->Sleep(1500ms)) return fail(w);
    std::vector<std::string> page;
    if (auto r = script(scripts::kJobLinks)) page = detail::ParseIDs(*r);
    ids.insert(page.begin(), page.end());
    // A page with fewer than ten ids is taken as the last. An unreadable page counts as empty and
    // ends the loop too; at most ten pages are visited.
    if (page.size() < 10) break;
  }
  return ids;
}

}  // namespace quorvel::linkedin
