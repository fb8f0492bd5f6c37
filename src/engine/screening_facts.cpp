// The fact readers: the experience range, the applicant count and the key skills read from a
// job's own text when the portal left them out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "engine/screening.h"
#include "engine/screening_detail.h"
#include "engine/screening_match.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

using namespace match;

// A negative number means unknown, so 0 applicants or 0 posted hours counts as stated. One known
// experience bound is enough, and a remote job needs no location. The order is that of AllFacts,
// so a new fact belongs in both.
std::vector<std::string_view> MissingFacts(const Job& job) {
  std::vector<std::string_view> out;
  if (!(job.expMin >= 0 || job.expMax >= 0)) out.push_back(kFactExperience);
  if (!(job.applicants >= 0)) out.push_back(kFactApplicants);
  if (job.skills.empty()) out.push_back(kFactSkills);
  if (!(job.postedHours >= 0)) out.push_back(kFactPosted);
  if (job.locations.empty() && !job.remote) out.push_back(kFactLocation);
  if (job.applyType.empty() || job.applyType == kApplyUnknown) out.push_back(kFactApplyType);
  return out;
}

// Only the first match counts: "Experience: 3 - 5 years" gives {3, 5}, "Experience: 4 years" gives
// {4, 4} and "Experience: 5+ years" gives {5, -1}. When that match fails a check, later ranges in
// the text are not tried.
std::optional<YearsRange> RoleYears(std::string_view text) {
  std::optional<std::vector<std::string_view>> m;
  if (!prefiltersOn()) {
    m = firstMatch(pat().expRange, text);
  } else if (mayHaveExpRange(text)) {
    m = firstMatchIn(pat().expRange, text, expWindows(text));
  }
  if (!m) return std::nullopt;
  const auto& g = *m;
  auto lo = ParseWholeInt(g[1]);
  if (!lo || *lo > 50) return std::nullopt;
  int lowest = static_cast<int>(*lo);
  if (g[2] == "+") return YearsRange{lowest, -1};
  if (g[3].empty()) return YearsRange{lowest, lowest};
  auto hi = ParseWholeInt(g[3]);
  // A reversed range such as "8 - 5" is dropped whole, not swapped.
  if (!hi || *hi > 50 || *hi < lowest) return std::nullopt;
  if (g[4] == "+") return YearsRange{lowest, -1};
  return YearsRange{lowest, static_cast<int>(*hi)};
}

std::optional<int> ApplicantsInText(std::string_view text) {
  // Texts with characters that fold to ASCII letters are scanned whole.
  auto m = !prefiltersOn() || foldTraps(text) ? firstMatch(pat().applicants, text)
                                              : firstMatchIn(pat().applicants, text, applicantWindows(text));
  if (!m) return std::nullopt;
  // ParseWholeInt gets bare digits: "1,200 applicants" is captured as "1,200" and becomes 1200,
  // while "250,000 applicants" exceeds the limit below and gives nullopt.
  std::string digits = ReplaceAll((*m)[1], ",", "");
  auto n = ParseWholeInt(digits);
  if (!n || *n < 0 || *n > 100000) return std::nullopt;
  return static_cast<int>(*n);
}

namespace {

// Trims the characters . : - – • * ( ) from both ends.
std::string_view trimPunct(std::string_view s) {
  // The dash and the bullet take several bytes in UTF-8; comparing whole strings keeps the cut
  // from splitting a character. Blanks are not listed and stop the trimming, so the caller trims
  // them afterwards.
  static constexpr std::string_view kCut[] = {".", ":", "-", "*", "(", ")", "–", "•"};
  for (bool front : {true, false}) {
    for (bool again = true; again && !s.empty();) {
      again = false;
      for (auto c : kCut) {
        if (!(front ? s.starts_with(c) : s.ends_with(c))) continue;
        front ? s.remove_prefix(c.size()) : s.remove_suffix(c.size());
        again = true;
        break;
      }
    }
  }
  return s;
}

size_t wordCount(std::string_view s) { return textutil::Fields(s).size(); }

}  // namespace

std::optional<std::vector<std::string>> SkillsInText(std::string_view text) {
  auto m = !prefiltersOn() || foldTraps(text) ? firstMatch(pat().skillsLine, text)
                                              : firstMatchIn(pat().skillsLine, text, skillWindows(text));
  if (!m) return std::nullopt;
  std::string_view line = (*m)[1];
  // Split at every separator match.
  std::vector<std::string_view> raw;
  size_t from = 0;
  eachMatch(pat().separator, line, [&](const std::vector<std::string_view>& g) {
    // The groups are views into line, so the pointer difference is the separator's offset in it.
    size_t at = static_cast<size_t>(g[0].data() - line.data());
    raw.push_back(line.substr(from, at - from));
    from = at + g[0].size();
    return true;
  });
  // The part after the last separator. Without a separator it is the whole line, which the minimum
  // of two pieces then rejects.
  raw.push_back(line.substr(from));
  std::vector<std::string> pieces;
  for (auto r : raw) {
    std::string_view p = textutil::TrimSpace(trimPunct(r));
    if (p.empty()) continue;
    // One long piece marks the line as prose and rejects all of it, not just the piece. The 28
    // counts bytes, so non-ASCII text reaches it sooner.
    if (p.size() > 28 || wordCount(p) > 3) return std::nullopt;
    pieces.emplace_back(p);
    if (pieces.size() >= 15) return std::nullopt;
  }
  if (pieces.size() < 2) return std::nullopt;
  return pieces;
}

std::vector<std::string_view> FillFacts(Job& job) {
  std::vector<std::string_view> filled;
  // Both bounds must be unknown, so a single bound the job already has is not overwritten.
  bool needExp = job.expMin < 0 && job.expMax < 0;
  bool needApplicants = job.applicants < 0;
  bool needSkills = job.skills.empty();
  if (!needExp && !needApplicants && !needSkills) return filled;
  std::string text;
  text.reserve(job.title.size() + 1 + job.description.size());
  text += job.title;
  // The skills pattern wants the start of the text or a newline shortly before its label; this
  // newline lets a description that opens with "Skills:" match even after a long title.
  text += '\n';
  text += job.description;
  if (needExp) {
    if (auto r = RoleYears(text)) {
      job.expMin = r->lowest;
      job.expMax = r->highest;
      filled.push_back(kFactExperience);
    }
  }
  if (needApplicants) {
    if (auto n = ApplicantsInText(text)) {
      job.applicants = *n;
      filled.push_back(kFactApplicants);
    }
  }
  if (needSkills) {
    if (auto s = SkillsInText(text)) {
      job.skills = std::move(*s);
      job.skillsDerived = true;
      filled.push_back(kFactSkills);
    }
  }
  return filled;
}

}  // namespace quorvel::engine
