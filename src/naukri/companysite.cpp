// The Naukri driver's application on the employer's own site: the company page is found (the
// known address in a tab of its own, or wherever Naukri's "Apply on company site" button
// leads) and the form runner fills it there. Tabs the driver opened or attached are closed
// when the application ends; the driver's own tab never is.
#include <algorithm>
#include <optional>

#include "base/clock.h"
#include "base/text.h"
#include "forms/form.h"
#include "naukri/apply_detail.h"
#include "naukri/driver.h"
#include "platform/cdp/page.h"

namespace quorvel::naukri {

namespace {

engine::ApplyResult manual(std::string detail) {
  return {std::string(engine::kStatusNeedsManual), std::move(detail), {}};
}

// The tabs of one application on a company site.
struct SiteTabs {
  cdp::Page& own;                     // the driver's tab, never closed here
  std::unique_ptr<cdp::Page> form{};  // a tab of the application's own, closed at the end
  cdp::Page* where = nullptr;         // the tab holding the form: `form` or `own`
  std::vector<std::string> opened{};  // tabs the button opened, closed at the end

  engine::ApplyResult finish(engine::ApplyResult r) {
    std::string kept = form ? form->Tab().TargetId() : std::string();
    if (form) form->Close();
    for (const auto& id : opened)
      if (id != kept) (void)own.CloseTarget(id);
    return r;
  }
};

// Clicks the portal's company-site button on the job page and finds where it led: a tab it
// opened (which then holds the form) or the driver's own tab; job.companyURL is set to the
// address found. Nothing when the form's tab is known; else the application's end.
std::optional<engine::ApplyResult> followButton(SiteTabs& t, engine::Job& job,
                                                const cdp::SelectorList& button) {
  cdp::Page& page = t.own;
  std::vector<std::string> before = page.PageTargets();
  if (!page.Click(button))
    return manual("company site - Naukri's \"Apply on company site\" button not found");
  std::string fresh;
  for (int i = 0; i < 30 && fresh.empty(); ++i) {
    if (page.Sleep(std::chrono::milliseconds(500))) return t.finish(detail::Cancelled(page.Err()));
    for (const auto& id : page.PageTargets()) {
      if (std::find(before.begin(), before.end(), id) != before.end()) continue;
      if (std::find(t.opened.begin(), t.opened.end(), id) == t.opened.end()) t.opened.push_back(id);
      fresh = id;
    }
  }
  if (!fresh.empty()) {
    auto p = cdp::Page::Attach(page.Ctx(), *page.Browser(), fresh);
    if (p) {
      t.form = std::move(*p);
      t.where = t.form.get();
      if (page.Sleep(std::chrono::seconds(3))) return t.finish(detail::Cancelled(page.Err()));
      if (std::string href = t.form->Location(); !href.empty()) job.companyURL = href;
    }
    return std::nullopt;
  }
  std::string here = page.Location();
  if (!StartsWith(here, "http") || !IsCompanyLink(here)) {
    if (Error e = page.Err()) return detail::Cancelled(e);
    return manual("company site - the company page did not open");
  }
  job.companyURL = here;
  t.where = &page;
  return std::nullopt;
}

}  // namespace

engine::ApplyResult Driver::ApplyCompanySite(engine::Job& job, engine::Answerer& answerer) {
  if (Error e = ctxErr()) return detail::Cancelled(e);
  SiteTabs t{page_};

  // 1. No address known: the portal's button shows the way.
  if (job.companyURL.empty()) {
    if (std::string addr = job.url.substr(0, job.url.find('?'));
        !addr.empty() && !Contains(page_.Location(), addr)) {
      if (Error e = navigate(job.url)) {
        if (Error c = ctxErr()) return detail::Cancelled(c);
        if (is(e, engine::ErrBlocked) || is(e, engine::ErrNotLoggedIn))
          return {std::string(engine::kStatusBlocked), e.message(), {}};
      }
    }
    if (auto end = followButton(t, job, sel_.companySiteButton)) return *end;
  }

  // 2. The site, and a tab of its own for a known address.
  std::string site = engine::ATSName(job.companyURL);
  if (!t.where) {
    auto p = cdp::Page::Open(page_.Ctx(), *page_.Browser(), "about:blank");
    if (!p) {
      if (Error e = ctxErr()) return t.finish(detail::Cancelled(e));
      return t.finish(manual("company site (" + site + ") did not open - apply by hand"));
    }
    t.form = std::move(*p);
    t.where = t.form.get();
  }
  cdp::Page* where = t.where;

  // 3. The company page.
  std::string here = where->Location();
  if (here.empty() || here == "about:blank" || here != job.companyURL) {
    Error e = job.companyURL.empty() ? Error("no company address")
                                     : where->Navigate(job.companyURL, std::chrono::seconds(45));
    if (e && !is(e, ErrDeadlineExceeded)) {
      if (Error c = ctxErr()) return t.finish(detail::Cancelled(c));
      return t.finish(manual("company site (" + site + ") did not open - apply by hand"));
    }
  }

  // 4. The form.
  (void)where->BringToFront();
  if (page_.Sleep(std::chrono::seconds(4))) return t.finish(detail::Cancelled(ctxErr()));
  forms::FormOpts opts;
  opts.ats = site;
  opts.confirmFinal = true;
  opts.resumeFirst = true;
  opts.accounts = true;
  forms::FormSession s{where, page_.Ctx(), &p_, log_, pace_.get()};
  return t.finish(forms::RunForm(s, job, answerer, opts));
}

}  // namespace quorvel::naukri
