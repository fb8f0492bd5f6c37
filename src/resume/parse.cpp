// Parse on top of the text rules: the clean text's lines, with and without the end marks, read
// for the name and headline, the contacts, the years and the skills; and the new profile those
// give.
#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "resume/child.h"
#include "resume/resume.h"
#include "resume/rules.h"
#include "textutil/textutil.h"

namespace quorvel::resume {

ParsedResume Parse(const std::string& text) {
  if (std::string clean = CleanText(text); clean != text) return Parse(clean);
  // The lines with the end marks (for what a mark ends) and without them (no mark is a line):
  // the same lines when the text has no mark.
  std::vector<std::string> marked, unmarked;
  marked.reserve(std::count(text.begin(), text.end(), '\n') + 1);
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view raw = std::string_view(text).substr(at, end - at);
    at = end + 1;
    if (raw == kEndMark) {
      if (!marked.empty() && marked.back() != kEndMark) marked.emplace_back(kEndMark);
      continue;
    }
    if (const std::string_view l = textutil::TrimSpace(raw); !l.empty()) marked.emplace_back(l);
  }
  const bool ends = std::find(marked.begin(), marked.end(), kEndMark) != marked.end();
  if (ends)
    std::copy_if(marked.begin(), marked.end(), std::back_inserter(unmarked),
                 [](const std::string& l) { return l != kEndMark; });
  const std::vector<std::string>& lines = ends ? unmarked : marked;
  ParsedResume r;
  rules::Headings heading;
  auto [name, headline] = rules::readNameAndHeadline(lines, heading);
  r.name = std::move(name);
  r.headline = std::move(headline);
  r.email = rules::emailIn(marked);
  r.phone = rules::phoneIn(lines);
  r.years = rules::readYears(textutil::Lower(text), lines, heading);
  r.skills = rules::readSkillSections(marked, heading);
  if (r.skills.empty()) r.skills = rules::scanTechWords(lines);
  return r;
}

std::vector<config::Stack> SuggestRuleStacks(const std::string& headline,
                                             const std::vector<std::string>& skills) {
  auto titles = HeadlineTitles(headline);
  if (titles.empty()) return {};
  std::vector<std::string> keywords;
  std::set<std::string> seen;
  for (const auto& s : skills) {
    if (keywords.size() >= 30) break;
    std::string k = textutil::Lower(textutil::TrimSpace(s));
    if (k.empty() || !seen.insert(k).second) continue;
    keywords.push_back(std::move(k));
  }
  config::Stack st;
  st.name = Join(rules::headlineRoles(headline), " | ");
  st.queries = std::move(titles);
  st.keywords = std::move(keywords);
  st.fullMatchHits = 4;
  return {st};
}

config::Profile NewProfileFromResume(const std::string& id, const std::string& resumeFile,
                                     const std::string& text) {
  return NewProfileFromResume(id, resumeFile, Parse(text));
}

config::Profile NewProfileFromResume(const std::string& id, const std::string& resumeFile,
                                     const ParsedResume& r) {
  config::Profile p = config::Default();
  p.name = id;
  p.user.name = r.name;
  p.user.email = r.email;
  p.user.phone = r.phone;
  p.user.headline = r.headline;
  p.user.resume = resumeFile;
  p.user.experienceYears = r.years;
  if (r.years > 0) config::SetSearchYears(p.search, static_cast<int>(r.years));
  p.search.stacks = SuggestRuleStacks(r.headline, r.skills);
  for (const auto& s : r.skills) p.answers.skillYears[s] = 0;
  return p;
}

}  // namespace quorvel::resume
