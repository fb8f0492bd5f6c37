// The quick apply through the portal's own apply button.
#include <algorithm>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "naukri/apply_detail.h"
#include "platform/cdp/cdp.h"

namespace quorvel::naukri {

namespace {

using engine::ApplyResult;

ApplyResult result(std::string_view status, std::string detail) {
  return {std::string(status), std::move(detail), {}};
}

bool anyIn(const std::string& text, const std::vector<std::string>& phrases) {
  for (const auto& ph : phrases)
    if (!ph.empty() && Contains(text, ph)) return true;
  return false;
}

}  // namespace

namespace detail {
// A cancelled connection can read no page: an outcome check would only record "unconfirmed",
// a final status that keeps the job from ever being tried again. "failed" lets a later run retry.
engine::ApplyResult Cancelled(const Error& err) {
  return result(engine::kStatusFailed, "stopped before the application was finished: " + err.message());
}
}  // namespace detail

engine::ApplyResult Portal::Apply(engine::Job& job, engine::Answerer& answerer) {
  return ApplyFlow::apply(*this, job, answerer);
}

Error ApplyFlow::sleep(Portal& p, std::chrono::nanoseconds d) {
  if (Error e = Sleep(p.ctx_, d)) return p.ctxErr() ? p.ctxErr() : e;
  return p.ctxErr();
}

engine::ApplyResult ApplyFlow::apply(Portal& p, engine::Job& job, engine::Answerer& answerer) {
  startCapture(p);
  auto once = [&]() -> ApplyResult {
    if (Error e = p.ctxErr()) return detail::Cancelled(e);
    // 1. The job page, unless the tab shows it already.
    std::string addr = job.url.substr(0, job.url.find('?'));
    if (!Contains(p.location(), addr)) {
      if (Error e = p.navigate(job.url)) {
        if (is(e, engine::ErrBlocked) || is(e, engine::ErrNotLoggedIn))
          return result(engine::kStatusBlocked, e.message());
        if (Error c = p.ctxErr()) return detail::Cancelled(c);
        return result(engine::kStatusFailed, "job page did not load");
      }
    }
    // 2. The apply button.
    if (!waitVisible(p, p.sel_.applyButton, std::chrono::seconds(8))) {
      if (Error c = p.ctxErr()) return detail::Cancelled(c);
      p.DumpDebug("no_apply_button_" + job.id);
      return result(engine::kStatusFailed, "apply button not found");
    }
    std::vector<std::string> before = pageTargets(p);
    if (Error e = p.pace_->Tiny(p.ctx_); e && p.ctxErr()) return detail::Cancelled(p.ctxErr());
    p.click(p.sel_.applyButton);
    std::string outcome = waitOutcome(p, before.size(), std::chrono::seconds(15));
    if (Error c = p.ctxErr()) return detail::Cancelled(c);
    // 3. What the page did.
    if (outcome == "quota") return result(engine::kStatusBlocked, "Naukri daily apply quota reached");
    if (outcome == "chatbot") return runChatbot(p, job, answerer);
    if (outcome == "new_tab") {
      closeExtraTabs(p, before);
      return result(engine::kStatusNeedsManual, "company site (opened a new tab)");
    }
    if (outcome == "success") return result(engine::kStatusApplied, "applied");
    if (outcome == "rejected")
      return result(engine::kStatusNeedsManual,
                    rejectReason(p, "Naukri did not accept the application (incomplete answers)"));
    p.DumpDebug("apply_unknown_" + job.id);
    return result(engine::kStatusUnconfirmed,
                  "clicked Apply but saw no confirmation - check Naukri > My applies");
  };
  ApplyResult r = once();
  stopCapture(p, job.id);
  return r;
}

bool ApplyFlow::waitVisible(Portal& p, const std::vector<std::string>& sel, std::chrono::milliseconds limit) {
  auto until = Now() + limit;
  while (true) {
    if (p.visible(sel)) return true;
    if (Now() >= until || sleep(p, std::chrono::milliseconds(500))) return false;
  }
}

std::vector<std::string> ApplyFlow::pageTargets(Portal& p) {
  auto r = p.runT<std::vector<cdp::TargetInfo>>(
      std::chrono::seconds(10), [](const Context& c, cdp::Tab& t) { return t.Owner()->Targets(c); });
  std::vector<std::string> out;
  if (!r) return out;
  for (const auto& t : *r)
    if (t.type == "page") out.push_back(t.id);
  return out;
}

void ApplyFlow::closeExtraTabs(Portal& p, const std::vector<std::string>& before) {
  for (const auto& id : pageTargets(p)) {
    if (std::find(before.begin(), before.end(), id) != before.end()) continue;
    (void)p.run(std::chrono::seconds(10),
                [&](const Context& c, cdp::Tab& t) { return t.Owner()->CloseTarget(c, id); });
  }
}

std::string ApplyFlow::waitOutcome(Portal& p, size_t targetsBefore, std::chrono::milliseconds limit) {
  auto until = Now() + limit;
  while (Now() < until && !p.ctxErr()) {
    if (pageTargets(p).size() > targetsBefore) return "new_tab";
    if (p.visible(p.sel_.chatDrawer)) return "chatbot";
    if (std::string s = successState(p); !s.empty()) return s;
    if (sleep(p, std::chrono::milliseconds(700))) break;
  }
  return "unknown";
}

std::string ApplyFlow::successState(Portal& p) {
  std::string body = ToLowerASCII(p.bodyText());
  if (anyIn(body, p.sel_.quotaText)) return "quota";
  std::string title = ToLowerASCII(p.title());
  for (const auto& t : p.sel_.successTitle) {
    if (t.empty() || !Contains(title, t)) continue;
    if (anyIn(body, p.sel_.rejectedText)) return "rejected";
    if (Contains(body, "applied to ") || anyIn(body, p.sel_.successText)) return "success";
    return "";
  }
  if (anyIn(body, p.sel_.successText)) return "success";
  if (p.visible(p.sel_.alreadyApplied)) return "success";
  return "";
}

}  // namespace quorvel::naukri
