// The Naukri driver's application on the employer's own site: the company page is found (the
// known address in a tab of its own, or wherever Naukri's "Apply on company site" button
// leads) and the form runner fills it there. Tabs the driver opened or attached are closed
// when the application ends; the driver's own tab never is.
#include <algorithm>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "naukri/apply_detail.h"
#include "naukri/form.h"
#include "platform/cdp/cdp.h"

namespace quorvel::naukri {

namespace {

engine::ApplyResult manual(std::string detail) {
  return {std::string(engine::kStatusNeedsManual), std::move(detail), {}};
}

std::string hrefOf(const Context& ctx, cdp::Tab& tab) {
  cdp::EvalOptions o;
  o.awaitPromise = false;
  Context c = ctx.WithTimeout(std::chrono::seconds(10));
  auto r = tab.Evaluate(c, "location.href", o);
  c.Cancel();
  if (!r) return "";
  auto j = ParseJson(*r);
  return j && j->is_string() ? j->get<std::string>() : "";
}

}  // namespace

engine::ApplyResult Portal::ApplyCompanySite(engine::Job& job, engine::Answerer& answerer) {
  if (Error e = ctxErr()) return detail::Cancelled(e);
  std::shared_ptr<cdp::Tab> tab;  // the form's tab; the driver's own, or one released at the end
  bool own = false;
  std::vector<std::string> opened;  // tabs the button opened, closed at the end
  auto finish = [&](engine::ApplyResult r) {
    if (tab && !own) tab->Release();
    for (const auto& id : opened) {
      if (tab && id == tab->TargetId()) continue;
      (void)run(std::chrono::seconds(10),
                [&](const Context& c, cdp::Tab& t) { return t.Owner()->CloseTarget(c, id); });
    }
    return r;
  };

  // 1. No address known: the portal's button shows the way.
  if (job.companyURL.empty()) {
    if (std::string addr = job.url.substr(0, job.url.find('?'));
        !addr.empty() && !Contains(location(), addr)) {
      if (Error e = navigate(job.url)) {
        if (Error c = ctxErr()) return detail::Cancelled(c);
        if (is(e, engine::ErrBlocked) || is(e, engine::ErrNotLoggedIn))
          return {std::string(engine::kStatusBlocked), e.message(), {}};
      }
    }
    std::vector<std::string> before = ApplyFlow::pageTargets(*this);
    if (!click(sel_.companySiteButton))
      return manual("company site - Naukri's \"Apply on company site\" button not found");
    std::string fresh;
    for (int i = 0; i < 30 && fresh.empty(); ++i) {
      if (ApplyFlow::sleep(*this, std::chrono::milliseconds(500))) return finish(detail::Cancelled(ctxErr()));
      for (const auto& id : ApplyFlow::pageTargets(*this)) {
        if (std::find(before.begin(), before.end(), id) != before.end()) continue;
        opened.push_back(id);
        fresh = id;
      }
    }
    if (!fresh.empty()) {
      auto t =
          runT<std::shared_ptr<cdp::Tab>>(std::chrono::seconds(10), [&](const Context& c, cdp::Tab& own) {
            return own.Owner()->AttachTab(c, fresh, cdp::OnRelease::Close);
          });
      if (t) {
        tab = *t;
        if (ApplyFlow::sleep(*this, std::chrono::seconds(3))) return finish(detail::Cancelled(ctxErr()));
        if (std::string href = hrefOf(ctx_, *tab); !href.empty()) job.companyURL = href;
      }
    } else {
      std::string here = location();
      if (!StartsWith(here, "http") || !IsCompanyLink(here)) {
        if (Error e = ctxErr()) return detail::Cancelled(e);
        return manual("company site - the company page did not open");
      }
      job.companyURL = here;
      tab = tab_;
      own = true;
    }
  }

  // 2. The site, and a tab of its own for a known address.
  std::string site = engine::ATSName(job.companyURL);
  if (!tab) {
    auto t = runT<std::shared_ptr<cdp::Tab>>(std::chrono::seconds(15), [&](const Context& c, cdp::Tab& own) {
      return own.Owner()->NewTab(c, "about:blank");
    });
    if (!t) {
      if (Error e = ctxErr()) return finish(detail::Cancelled(e));
      return finish(manual("company site (" + site + ") did not open - apply by hand"));
    }
    tab = *t;
  }

  // 3. The company page.
  std::string here = hrefOf(ctx_, *tab);
  if (here.empty() || here == "about:blank" || here != job.companyURL) {
    Context c = ctx_.WithTimeout(std::chrono::seconds(45));
    Error e = job.companyURL.empty() ? Error("no company address") : tab->Navigate(c, job.companyURL);
    c.Cancel();
    if (e && !is(e, ErrDeadlineExceeded)) {
      if (Error ce = ctxErr()) return finish(detail::Cancelled(ce));
      return finish(manual("company site (" + site + ") did not open - apply by hand"));
    }
  }

  // 4. The form.
  {
    Context c = ctx_.WithTimeout(std::chrono::seconds(10));
    (void)tab->BringToFront(c);
    c.Cancel();
  }
  if (ApplyFlow::sleep(*this, std::chrono::seconds(4))) return finish(detail::Cancelled(ctxErr()));
  FormOpts opts;
  opts.ats = site;
  opts.confirmFinal = true;
  opts.resumeFirst = true;
  opts.accounts = true;
  FormSession s{tab, ctx_, &p_, log_, pace_.get()};
  return finish(RunForm(s, job, answerer, opts));
}

}  // namespace quorvel::naukri
