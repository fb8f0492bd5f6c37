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

// The flow object lives for this one call; what the network listeners learn is kept in the
// driver's ApplyState instead, which outlasts it.
engine::ApplyResult Driver::Apply(engine::Job& job, engine::Answerer& answerer) {
  return ApplyFlow(*this).apply(job, answerer);
}

engine::ApplyResult ApplyFlow::apply(engine::Job& job, engine::Answerer& answerer) {
  ApplyState& st = d_.applyState();
  st.startCapture();
  // The steps sit in a lambda so that each early return still passes through stopCapture below,
  // which ends the capture and writes its file.
  auto once = [&]() -> ApplyResult {
    if (Error e = d_.ctxErr()) return detail::Cancelled(e);
    // 1. The job page, unless the tab shows it already.
    std::string addr = job.url.substr(0, job.url.find('?'));
    // The query is cut off before comparing: a tab at "/job-1" counts as showing the job url
    // "/job-1?src=x". A url without '?' is compared whole, since npos makes substr take
    // everything.
    if (!Contains(page_.Location(), addr)) {
      if (Error e = d_.navigate(job.url)) {
        if (is(e, engine::ErrBlocked) || is(e, engine::ErrNotLoggedIn))
          return result(engine::kStatusBlocked, e.message());
        if (Error c = d_.ctxErr()) return detail::Cancelled(c);
        return result(engine::kStatusFailed, "job page did not load");
      }
    }
    // 2. The apply button.
    if (!page_.WaitVisible(sel_.applyButton, std::chrono::seconds(8))) {
      if (Error c = d_.ctxErr()) return detail::Cancelled(c);
      d_.DumpDebug("no_apply_button_" + job.id);
      return result(engine::kStatusFailed, "apply button not found");
    }
    // Taken before the click: the count lets waitOutcome notice a new tab, and the ids tell
    // closeExtraTabs which tabs to keep.
    std::vector<std::string> before = page_.PageTargets();
    // A pacing error by itself does not end the application; it does so only when the run's own
    // context has ended.
    if (Error e = d_.pace().Tiny(page_.Ctx()); e && d_.ctxErr()) return detail::Cancelled(d_.ctxErr());
    page_.Click(sel_.applyButton);
    std::string outcome = waitOutcome(before.size(), std::chrono::seconds(15));
    // Must come before the outcome is read, because waitOutcome gives "unknown" for a cancelled
    // run as well as for a timeout.
    if (Error c = d_.ctxErr()) return detail::Cancelled(c);
    // 3. What the page did.
    if (outcome == "quota") return result(engine::kStatusBlocked, "Naukri daily apply quota reached");
    if (outcome == "chatbot") return runChatbot(job, answerer);
    if (outcome == "new_tab") {
      closeExtraTabs(before);
      return result(engine::kStatusNeedsManual, "company site (opened a new tab)");
    }
    if (outcome == "success") return result(engine::kStatusApplied, "applied");
    if (outcome == "rejected")
      return result(engine::kStatusNeedsManual,
                    st.rejectReason(page_, "Naukri did not accept the application (incomplete answers)"));
    d_.DumpDebug("apply_unknown_" + job.id);
    return result(engine::kStatusUnconfirmed,
                  "clicked Apply but saw no confirmation - check Naukri > My applies");
  };
  ApplyResult r = once();
  st.stopCapture(d_, job.id);
  return r;
}

void ApplyFlow::closeExtraTabs(const std::vector<std::string>& before) {
  for (const auto& id : page_.PageTargets()) {
    if (std::find(before.begin(), before.end(), id) != before.end()) continue;
    (void)page_.CloseTarget(id);
  }
}

// Looks every 700 ms, first for a new tab, then for the chat drawer, then at the page's text, so a
// chat that is open wins over any success text. A timeout, a cancellation or an interrupted sleep
// gives "unknown".
std::string ApplyFlow::waitOutcome(size_t targetsBefore, std::chrono::milliseconds limit) {
  auto until = Now() + limit;
  while (Now() < until && !d_.ctxErr()) {
    if (page_.PageTargets().size() > targetsBefore) return "new_tab";
    if (page_.Visible(sel_.chatDrawer)) return "chatbot";
    if (std::string s = successState(); !s.empty()) return s;
    if (page_.Sleep(std::chrono::milliseconds(700))) break;
  }
  return "unknown";
}

// Gives "quota", "rejected", "success", or an empty string for nothing decided yet, which makes
// the callers go on polling. The quota text is tested first, whatever the title says.
std::string ApplyFlow::successState() {
  std::string body = ToLowerASCII(page_.BodyText());
  if (anyIn(body, sel_.quotaText)) return "quota";
  std::string title = ToLowerASCII(page_.Title());
  // Once a success title matches, the body decides alone: a refusal outranks success wording, and
  // with neither the answer stays open without trying the weaker signs below.
  for (const auto& t : sel_.successTitle) {
    if (t.empty() || !Contains(title, t)) continue;
    if (anyIn(body, sel_.rejectedText)) return "rejected";
    if (Contains(body, "applied to ") || anyIn(body, sel_.successText)) return "success";
    return "";
  }
  if (anyIn(body, sel_.successText)) return "success";
  if (page_.Visible(sel_.alreadyApplied)) return "success";
  return "";
}

}  // namespace quorvel::naukri
