#include "linkedin/portal.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "engine/answerer.h"
#include "linkedin/rules.h"
#include "linkedin_js.h"
#include "naukri/driver.h"
#include "naukri/form.h"
#include "naukri/portal.h"
#include "platform/cdp/cdp.h"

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

engine::ApplyResult cancelled(const Error& err) {
  return result(engine::kStatusFailed, "stopped before the application was finished: " + err.message());
}

// The not-logged-in error with the LinkedIn hint, once; any other error unchanged.
Error withHint(const Error& err) {
  if (!is(err, engine::ErrNotLoggedIn) || Contains(err.message(), kHint)) return err;
  return Error(err.message() + " " + std::string(kHint), err);
}

Error blocked(std::string_view what) {
  return Error(engine::ErrBlocked.message() + " (" + Q(naukri::detail::OneLine(what)) + ")",
               engine::ErrBlocked);
}

bool httpAddress(std::string_view a) {
  std::string l = ToLowerASCII(a);
  return StartsWith(l, "http://") || StartsWith(l, "https://");
}

std::string argsOf(const Json& j) { return DumpJson(j); }

}  // namespace

// ---- lifecycle ----

Portal::Portal(const Context& ctx, const config::Profile& profile, engine::Logger log,
               naukri::BrowserTab lease)
    : p_([&] {
        config::Profile p = profile;
        p.limits.delayBetweenActionsSec = detail::FlooredActionDelays(p.limits.delayBetweenActionsSec);
        return p;
      }()),
      log_(std::move(log)),
      ctx_(ctx.WithCancel()),
      tab_(std::move(lease.tab)),
      cancel_(std::move(lease.release)),
      pace_(engine::NewPacer(p_)) {}

std::unique_ptr<Portal> Portal::OpenOn(const Context& ctx, const config::Profile& profile, engine::Logger log,
                                       naukri::BrowserTab lease) {
  if (!lease.tab) return nullptr;
  std::unique_ptr<Portal> p(new Portal(ctx, profile, std::move(log), std::move(lease)));
  // The tab's end (browser lost or released) ends the driver's context too.
  Context dctx = p->ctx_;
  p->tab_->Ctx().OnDone([dctx] { dctx.Cancel(); });
  return p;
}

Result<std::unique_ptr<Portal>> Open(const Context& ctx, const config::Profile& profile, engine::Logger log) {
  auto lease = naukri::OpenBrowser(ctx, profile, log ? naukri::BrowserLog(log) : naukri::BrowserLog());
  if (!lease) return fail(lease.error());
  auto p = Portal::OpenOn(ctx, profile, std::move(log), std::move(*lease));
  if (!p) return fail("no browser tab to drive");
  return p;
}

Portal::~Portal() { Close(); }

void Portal::Close() {
  if (closed_) return;
  closed_ = true;
  ctx_.Cancel();
  if (cancel_)
    cancel_();
  else
    tab_->Release();
}

Error Portal::ctxErr() const {
  if (!ctx_.Err()) return {};
  if (auto lost = tab_->Owner()->Lost()) return lost;
  return ctx_.Err();
}

Error Portal::wait(std::chrono::milliseconds d) {
  if (Error e = Sleep(ctx_, d)) return ctxErr() ? ctxErr() : e;
  return {};
}

// ---- page access ----

Result<std::string> Portal::script(cdp::Tab& tab, std::string_view body, std::string_view args) {
  if (Error e = ctxErr()) return fail(e);
  std::string expr = "(function(ARGS){\n";
  expr += scripts::kCommon;
  expr += "\n";
  expr += body;
  expr += "\n})(" + std::string(args) + ")";
  cdp::EvalOptions o;
  o.awaitPromise = false;
  Context c = ctx_.WithTimeout(kEvalLimit);
  auto r = tab.Evaluate(c, expr, o);
  c.Cancel();
  if (!r) return fail(ctxErr() ? ctxErr() : r.error());
  auto j = ParseJson(*r);
  if (!j || !j->is_string()) return fail("the page script gave no text");
  return j->get<std::string>();
}

Result<std::string> Portal::script(std::string_view body, std::string_view args) {
  return script(*tab_, body, args);
}

std::string Portal::location(cdp::Tab& tab) {
  if (ctxErr()) return "";
  cdp::EvalOptions o;
  o.awaitPromise = false;
  Context c = ctx_.WithTimeout(10s);
  auto r = tab.Evaluate(c, "location.href", o);
  c.Cancel();
  if (!r) return "";
  auto j = ParseJson(*r);
  return j && j->is_string() ? j->get<std::string>() : "";
}

Error Portal::navigate(const std::string& address) {
  if (Error e = ctxErr()) return e;
  Context c = ctx_.WithTimeout(kNavLimit);
  Error e = tab_->Navigate(c, address);
  c.Cancel();
  // A page still loading after the limit counts as loaded.
  if (e && !is(e, ErrDeadlineExceeded)) return ctxErr() ? ctxErr() : e;
  if (Error pe = pace_.Short(ctx_)) return ctxErr() ? ctxErr() : pe;
  std::string here = location(*tab_);
  std::string kind = detail::AddressKind(here);
  if (kind == "login") return withHint(engine::ErrNotLoggedIn);
  if (kind == "blocked") return blocked(detail::SecurityMatch(here).value_or(here));
  if (auto head = script(scripts::kPageStart))
    if (auto m = detail::SecurityMatch(*head)) return blocked(*m);
  return ctxErr();
}

// ---- the engine's operations ----

Error Portal::EnsureLoggedIn() { return withHint(navigate(detail::BaseURL() + "/feed/")); }

Error Portal::RefreshProfile() { return {}; }

void Portal::DumpDebug(std::string_view name) {
  std::string base =
      JoinPath(p_.DebugDir(), DumpStampText(Now()) + "_linkedin_" + naukri::SanitizeDumpName(name));
  if (ctxErr()) return;
  Context c = ctx_.WithTimeout(15s);
  auto png = tab_->Screenshot(c);
  c.Cancel();
  if (png) (void)WriteFileAtomic(base + ".png", *png, 0644);
  cdp::EvalOptions o;
  o.awaitPromise = false;
  Context h = ctx_.WithTimeout(kEvalLimit);
  auto html = tab_->Evaluate(h, "document.documentElement.outerHTML", o);
  h.Cancel();
  if (!html) return;
  auto j = ParseJson(*html);
  if (j && j->is_string()) (void)WriteFileAtomic(base + ".html", j->get<std::string>(), 0644);
}

Result<std::vector<engine::JobPtr>> Portal::Search(std::string_view query,
                                                   const std::vector<std::string>& locations, bool remote,
                                                   int days, int page) {
  std::string address = SearchURL(query, remote, days);
  if (page >= 2) address += "&start=" + std::to_string((page - 1) * kPageSize);
  if (Error e = navigate(address)) return fail(e);
  // The list loads its cards as it scrolls.
  for (auto w : {900ms, 1100ms, 1300ms, 1500ms}) {
    (void)script(scripts::kScrollResults);
    if (Error e = wait(w)) return fail(e);
  }
  auto text = script(scripts::kCards);
  if (!text) return fail(text.error());
  std::vector<detail::Card> cards = detail::ParseCards(*text);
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
  if (Error e = wait(1500ms)) return e;
  auto text = script(scripts::kDetails);
  if (!text) return text.error();
  detail::Details d = detail::ParseDetails(*text);
  if (d.desc.empty() && d.top.empty()) {
    DumpDebug("job_" + job.id);
    return Error("job page did not load");
  }
  if (!d.title.empty()) job.title = d.title;
  if (!d.company.empty()) job.company = d.company;
  job.description = d.desc;
  if (int n = detail::ApplicantsIn(d.top); n >= 0) job.applicants = n;
  if (auto h = detail::postedHours(d.top)) job.postedHours = *h;
  job.applyType = detail::ApplyTypeOf(d);
  return {};
}

engine::ApplyResult Portal::Apply(engine::Job& job, engine::Answerer& answerer) {
  if (Error e = ctxErr()) return cancelled(e);
  if (!detail::OnJobPage(location(*tab_), job.id)) {
    if (Error e = FetchDetails(job)) {
      if (is(e, engine::ErrBlocked) || is(e, engine::ErrNotLoggedIn))
        return result(engine::kStatusBlocked, e.message());
      if (Error ce = ctxErr()) return cancelled(ce);
      return result(engine::kStatusFailed, "job page did not load");
    }
  }
  if (job.applyType == engine::kApplyAlreadyApplied)
    return result(engine::kStatusApplied, "already applied on LinkedIn");

  auto clicked = script(scripts::kClickApply, argsOf(Json{{"kind", "easy"}}));
  if (!clicked || *clicked != "true") {
    if (Error e = ctxErr()) return cancelled(e);
    DumpDebug("no_easy_apply_" + job.id);
    return result(engine::kStatusFailed, "Easy Apply button not found");
  }
  if (Error e = wait(2500ms)) return cancelled(e);
  auto dialog = script(scripts::kFindDialog, argsOf(Json{{"selectors", kDialogs}}));
  if (!dialog || dialog->empty()) {
    if (Error e = ctxErr()) return cancelled(e);
    DumpDebug("no_easy_apply_dialog_" + job.id);
    return result(engine::kStatusFailed, "Easy Apply form did not open");
  }

  naukri::FormOpts opts;
  opts.ats = "LinkedIn Easy Apply";
  opts.where = "LinkedIn Easy Apply";
  opts.root = *dialog;
  naukri::FormSession s{tab_, ctx_, &p_, log_, &pace_};
  engine::ApplyResult r = naukri::RunForm(s, job, answerer, opts);
  if (r.status == engine::kStatusApplied) {
    r.detail = "applied (LinkedIn Easy Apply)";
    (void)script(scripts::kClickButton, argsOf(Json{{"exact", {"done", "dismiss"}}, {"aria", true}}));
  }
  return r;
}

engine::ApplyResult Portal::ApplyCompanySite(engine::Job& job, engine::Answerer& answerer) {
  if (Error e = ctxErr()) return cancelled(e);
  auto targets = [&]() -> std::vector<cdp::TargetInfo> {
    Context c = ctx_.WithTimeout(10s);
    auto t = tab_->Owner()->Targets(c);
    c.Cancel();
    return t ? *t : std::vector<cdp::TargetInfo>{};
  };
  std::vector<std::string> before;
  for (const auto& t : targets()) before.push_back(t.id);

  auto clicked = script(scripts::kClickApply, argsOf(Json{{"kind", "company"}}));
  if (!clicked || *clicked != "true") {
    if (Error e = ctxErr()) return cancelled(e);
    return result(engine::kStatusNeedsManual, "company site - LinkedIn's Apply button not found");
  }
  if (Error e = wait(3s)) return cancelled(e);
  (void)script(scripts::kClickButton, argsOf(Json{{"prefix", {"continue"}}}));

  std::string fresh;
  for (int i = 0; i < 30 && fresh.empty(); ++i) {
    if (Error e = wait(500ms)) return cancelled(e);
    for (const auto& t : targets())
      if (t.type == "page" && std::find(before.begin(), before.end(), t.id) == before.end()) fresh = t.id;
  }
  const std::string notOpened = "company site - the company page did not open";
  if (fresh.empty()) return result(engine::kStatusNeedsManual, notOpened);

  Context c = ctx_.WithTimeout(10s);
  auto attached = tab_->Owner()->AttachTab(c, fresh, cdp::OnRelease::Close);
  c.Cancel();
  if (!attached) {
    if (Error e = ctxErr()) return cancelled(e);
    return result(engine::kStatusNeedsManual, notOpened);
  }
  std::shared_ptr<cdp::Tab> tab = *attached;
  auto finish = [&](engine::ApplyResult r) {
    tab->Release();  // closes the company tab
    return r;
  };
  if (Error e = wait(3s)) return finish(cancelled(e));
  // Only a web page counts as the company's; a new tab shows none until its first page has
  // begun to load.
  std::string href = location(*tab);
  for (int i = 0; i < 20 && !httpAddress(href); ++i) {
    if (Error e = wait(500ms)) return finish(cancelled(e));
    href = location(*tab);
  }
  if (!httpAddress(href)) return finish(result(engine::kStatusNeedsManual, notOpened));
  job.companyURL = href;
  std::string site = engine::ATSName(job.companyURL);
  {
    Context f = ctx_.WithTimeout(10s);
    (void)tab->BringToFront(f);
    f.Cancel();
  }
  naukri::FormOpts opts;
  opts.ats = site;
  opts.confirmFinal = true;
  opts.resumeFirst = true;
  opts.accounts = true;
  naukri::FormSession s{tab, ctx_, &p_, log_, &pace_};
  return finish(naukri::RunForm(s, job, answerer, opts));
}

Result<std::set<std::string>> Portal::AppliedJobIDs() {
  std::set<std::string> ids;
  if (Error e = navigate(detail::BaseURL() + "/jobs-tracker/"); !e) {
    if (Error w = wait(2s)) return fail(w);
    long long n = -2;  // -2: the script gave nothing
    if (auto r = script(scripts::kTrackerCount)) n = ParseWholeInt(*r).value_or(-2);
    if (n == 0) return ids;
    if (n != -1) {
      for (int pass = 0; pass < 6; ++pass) {
        if (Error w = wait(1500ms)) return fail(w);
        if (auto r = script(scripts::kTrackerIds))
          for (auto& id : detail::ParseIDs(*r)) ids.insert(std::move(id));
      }
      if (ids.empty()) DumpDebug("applied_list_unread");
      return ids;
    }
  } else if (IsCanceled(e) && ctxErr()) {
    return fail(e);
  }
  return savedJobsFallback();
}

Result<std::set<std::string>> Portal::savedJobsFallback() {
  std::set<std::string> ids;
  for (int offset = 0; offset <= 90; offset += 10) {
    if (Error e = navigate(detail::BaseURL() +
                           "/my-items/saved-jobs/?cardType=APPLIED&start=" + std::to_string(offset))) {
      if (!ids.empty()) return ids;
      return fail(e);
    }
    if (Error w = wait(1500ms)) return fail(w);
    std::vector<std::string> page;
    if (auto r = script(scripts::kJobLinks)) page = detail::ParseIDs(*r);
    ids.insert(page.begin(), page.end());
    if (page.size() < 10) break;
  }
  return ids;
}

}  // namespace quorvel::linkedin
