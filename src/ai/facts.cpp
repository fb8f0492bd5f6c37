// The candidate facts text: the only facts about the candidate the services send.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ai/detail.h"
#include "base/clock.h"
#include "base/text.h"
#include "engine/bank.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::ai::detail {
namespace {

// Turns a profile into one text block: a heading, a bullet for each fact that has a value, then at
// most this many bytes of resume. Facts fixes the order and sends each value through line, which
// drops blank ones, so an unknown fact leaves no bullet. The notice text is worked out from the
// current time, so the same profile can give a different text on another day.
constexpr size_t kResumeBytes = 14'000;

void line(std::string& out, std::string_view label, std::string_view value) {
  std::string v(textutil::TrimSpace(value));
  // A value of "0" counts as unknown, so a caller that must send a negative answer has to spell it
  // out, as the "false" of the yes/no facts does.
  if (v.empty() || v == "<nil>" || v == "0") return;
  out += "- ";
  out += label;
  out += ": ";
  out += v;
  out += '\n';
}

// Whole days of notice left: from now to the day's local midnight, plus one; never below 0.
int daysLeft(TimePoint lastDay) {
  double hours = std::chrono::duration<double, std::ratio<3600>>(lastDay - Now()).count();
  // With 36 hours left, 1.5 days truncates to 1 and gives 2; 30 hours past, -1.25 truncates to -1
  // and gives 0.
  int days = static_cast<int>(std::trunc(hours / 24)) + 1;
  return std::max(days, 0);
}

std::string noticeText(const config::Profile& p) {
  const auto& lwd = p.user.lastWorkingDay;
  auto day = config::ParseDate(lwd);
  // Must come before the plain date branch, which would take the same parsed date and report a
  // relieved candidate as still serving.
  if (engine::Relieved(p) && day)
    return "already relieved from the previous employer on " + HumanDate(*day) +
           "; NOT serving notice any more; available to join immediately (notice period: immediate / 0 days)";
  if (day) {
    int left = daysLeft(*day);
    return fmt::format(
        "serving notice period; last working day {}; {} day(s) of notice left as of today ({}) - so for "
        "notice-period choices pick the shortest option that covers {} days (e.g. Immediate / 15 days or "
        "less / "
        "up to 30 days)",
        HumanDate(*day), left, HumanDate(Now()), left);
  }
  return "serving notice period, last working day " + std::string(textutil::TrimSpace(lwd));
}

std::string skillYears(const std::map<std::string, double>& years) {
  std::vector<std::string> items;
  for (const auto& [skill, y] : years)
    if (y > 0) items.push_back(skill + " " + ShortestNumber(y));
  std::sort(items.begin(), items.end());
  return Join(items, "; ");
}

}  // namespace

std::string Facts(const config::Profile& p) {
  const auto& u = p.user;
  std::string out = "## Candidate facts\n";
  line(out, "Name", u.name);
  line(out, "Headline", u.headline);
  line(out, "Total experience (years)", ShortestNumber(u.experienceYears));
  line(out, "Highest qualification", u.qualification);
  if (u.currentCTC) line(out, "Current CTC (lakhs per annum)", ShortestNumber(*u.currentCTC));
  if (u.expectedCTC) line(out, "Expected CTC (lakhs per annum)", ShortestNumber(*u.expectedCTC));
  if (u.servingNotice) line(out, "Notice", noticeText(p));
  if (!u.servingNotice && u.noticePeriodDays)
    line(out, "Notice period (days)", std::to_string(*u.noticePeriodDays));
  // The fit prompt quotes the start of this label in its seniority rule, so the two wordings must
  // change together. A maximum of 0 leaves the range out.
  if (p.search.acceptExpMax > 0)
    line(out, "Applies for roles asking (years of experience)",
         fmt::format("{} to {}", p.search.acceptExpMin, p.search.acceptExpMax));
  line(out, "Preferred locations (best first)", Join(p.search.locations, ", "));
  line(out, "Willing to relocate", u.willingToRelocate ? "true" : "false");
  line(out, "OK to work from office", u.okWorkFromOffice ? "true" : "false");
  line(out, "Key skills", Join(u.keySkills, ", "));
  line(out, "Years per skill", skillYears(p.answers.skillYears));
  std::string resume = resume::ResumeText(p);
  if (!resume.empty()) out += "\n## Resume\n" + CutBytes(resume, kResumeBytes) + "\n";
  return out;
}

}  // namespace quorvel::ai::detail
