// The section headings and role words of lines: what heads a section, and what names a role
// rather than a section ("Project Manager" beside "Projects").
#include <re2/re2.h>

#include <string>
#include <string_view>

#include "resume/patterns.h"
#include "resume/rules.h"
#include "resume/words.h"

namespace quorvel::resume::rules {

bool namesRole(const std::string& line) {
  const auto& p = patterns();
  if (!RE2::PartialMatch(line, p.roleWord)) return false;
  if (!RE2::PartialMatch(line, p.headingRoleWord)) return true;
  std::string rest = line;
  RE2::GlobalReplace(&rest, p.headingRoleWord, "");
  return RE2::PartialMatch(rest, p.roleWord);
}

bool isHeading(const std::string& line) {
  const auto& p = patterns();
  if (RE2::PartialMatch(line, p.skillsHeading) || RE2::PartialMatch(line, p.listHeading)) return true;
  if (nthWord(line, kMaxHeadingWords + 1) != std::string_view::npos) return false;
  if (RE2::PartialMatch(line, p.otherHeading)) {
    if (!namesRole(line)) return true;
    auto colon = line.find(':');
    return colon != std::string::npos && RE2::PartialMatch(line.substr(0, colon), p.otherHeading);
  }
  return RE2::PartialMatch(line, p.moreHeading) && !namesRole(line);
}

}  // namespace quorvel::resume::rules
