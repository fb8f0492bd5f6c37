// The person a text is of: the name on its first lines, the e-mail address and phone number,
// and the headline with the roles it names.
#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "resume/child.h"
#include "resume/patterns.h"
#include "resume/resume.h"
#include "resume/rules.h"
#include "resume/words.h"
#include "textutil/textutil.h"

namespace quorvel::resume {
namespace rules {
namespace {

// The most words of a headline's part.
constexpr size_t kMaxHeadlineWords = 8;

// The first phone number on a line, as a piece of it: a match of the phone pattern with at
// least kPhoneDigits digits, or kPlusPhoneDigits after a "+"; a span of years ("2015 - 2019") or
// a shorter figure is none. Empty when the line has none.
re2::StringPiece phoneMatch(std::string_view line) {
  // A line with fewer digits holds none.
  const size_t inLine =
      std::count_if(line.begin(), line.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
  if (inLine < kPlusPhoneDigits || (inLine < kPhoneDigits && line.find('+') == std::string_view::npos))
    return {};
  re2::StringPiece in(line.data(), line.size()), m;
  while (RE2::FindAndConsume(&in, patterns().phone, &m)) {
    const size_t digits =
        std::count_if(m.begin(), m.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    if (digits >= kPhoneDigits || (m.find('+') < 2 && digits >= kPlusPhoneDigits)) return m;
  }
  return {};
}

// The line's phone number, or "" when it has none or one longer than kMaxPhone.
std::string phoneOn(std::string_view line) {
  re2::StringPiece m = phoneMatch(line);
  std::string phone(textutil::TrimSpace(std::string_view(m.data(), m.size())));
  if (phone.size() > kMaxPhone) phone.clear();
  return phone;
}

// A line giving contacts: an e-mail, a phone number, a web address, LinkedIn or GitHub, or a
// contact label.
bool isContact(const std::string& line) {
  const auto& p = patterns();
  return RE2::PartialMatch(line, p.email) || !phoneMatch(line).empty() || RE2::PartialMatch(line, p.web) ||
         RE2::PartialMatch(line, p.contactWord);
}

// The name on a line, and the rest of the line after it (a role may stand there).
struct NameLine {
  std::string name, rest;
};

// The name is the line without a "Name:" label or a template's "[Name: ...]", cut before a
// contact or a separator, without a trailing parenthesis ("(Student)"). A line without letters
// or a bare contact word ("LinkedIn") gives none.
NameLine nameOn(const std::string& line) {
  const auto& p = patterns();
  std::string s = line;
  RE2::Replace(&s, p.nameBracket, "\\1");
  RE2::Replace(&s, p.nameLabel, "");
  size_t cut = s.size();
  for (const RE2* re : {&p.email, &p.web, &p.nameEnd}) {
    re2::StringPiece in(s), m;
    if (re->Match(in, 0, s.size(), RE2::UNANCHORED, &m, 1)) cut = std::min(cut, size_t(m.data() - s.data()));
  }
  if (auto phone = phoneMatch(s); !phone.empty()) cut = std::min(cut, size_t(phone.data() - s.data()));
  auto separator = [](char32_t cp) {
    return cp == ' ' || cp == ':' || cp == '/' || cp == '(' || cp == '[' || cp == ']' || isDash(cp) ||
           isItemSeparator(cp);
  };
  std::string name = trimIf(std::string_view(s).substr(0, cut), separator);
  if (auto open = name.rfind('('); !name.empty() && name.back() == ')' && open != std::string::npos)
    name = trimIf(std::string_view(name).substr(0, open), separator);
  if (!hasLetter(name) || RE2::FullMatch(name, p.bareContact)) return {};
  return {name, trimIf(std::string_view(s).substr(cut), separator)};
}

// A line that reads as a role: a few words with a role word, and no contact, heading,
// placeholder, degree or repeat of the name.
bool isRoleLine(const std::string& line, const std::string& lowerName) {
  const auto& p = patterns();
  if (line.size() > kMaxHeadline) return false;
  // Words are counted in each part between the marks a headline is read in, so a role followed
  // by the skills it works with ("Developer | React · Node.js · MongoDB") stays one.
  size_t words = 0;
  for (const auto& part : textutil::SplitList(line, kHeadlineMarks))
    words = std::max(words, textutil::Fields(part).size());
  if (words == 0 || words > kMaxHeadlineWords || !namesRole(line)) return false;
  if (isContact(line) || RE2::PartialMatch(line, p.degree) || RE2::FullMatch(line, p.placeholder))
    return false;
  return lowerName.size() < 3 || textutil::Lower(line).find(lowerName) == std::string::npos;
}

// A two-column page read sidebar first puts the sidebar's sections (skills, languages, links)
// between the name and the main column's role line. Past them, a role line of two or more
// words that lists nothing is the headline, up to the main column's first section.
std::string roleAfterSidebar(const std::vector<std::string>& lines, size_t after,
                             const std::string& lowerName, Headings& heading) {
  const auto& p = patterns();
  bool sidebar = false;
  for (size_t i = after; i < lines.size() && i < after + kSidebarLines; ++i) {
    const auto& l = lines[i];
    if (heading(l)) {
      if (RE2::PartialMatch(l, p.mainHeading) && !namesRole(l)) break;
      sidebar = true;
      continue;
    }
    if (!sidebar || hasItemSeparator(l) || textutil::Fields(l).size() < 2 || !isRoleLine(l, lowerName))
      continue;
    std::string strong = l;
    RE2::GlobalReplace(&strong, p.weakRole, "");
    if (namesRole(strong)) return l;
  }
  return "";
}

// The e-mail address of lines[i], or "". One cut at a narrow column's edge is joined with the
// line after it: in its host's ending ("asha@gmail.c" / "om") when only the joined ending is
// one, or the next line is nothing but the fragment; at its "@" ("asha.rao@" / "gmail.com").
// An address holds a "." after its "@": a line without one is matched by no pattern.
std::string emailAt(const std::vector<std::string>& lines, size_t i) {
  const std::string& line = lines[i];
  const size_t at = line.find('@');
  if (at == std::string::npos && (i + 1 == lines.size() || !lines[i + 1].starts_with('@'))) return {};
  const auto& p = patterns();
  static const RE2 fragment{R"(^([a-z]{1,3})(?:$|[\s|,;]))"};
  static const RE2 localPart{R"(([\w.+-]+@?)$)"};
  const std::string_view next =
      i + 1 < lines.size() && lines[i + 1] != kEndMark ? std::string_view(lines[i + 1]) : "";
  re2::StringPiece m;
  if (at != std::string::npos && line.find('.', at) != std::string::npos &&
      RE2::PartialMatch(line, p.email, &m)) {
    std::string email(m.data(), m.size());
    std::string frag;
    if (m.data() + m.size() != line.data() + line.size() ||
        !RE2::PartialMatch(re2::StringPiece(next.data(), next.size()), fragment, &frag))
      return email;
    const std::string ending = email.substr(email.rfind('.') + 1);
    const bool known = RE2::FullMatch(ending, p.hostEnding);
    if (RE2::FullMatch(ending + frag, p.hostEnding) && (!known || next == frag)) return email + frag;
    return email;
  }
  // Joined at the "@" only: one side ends or starts with it, not both; the host's "." is on
  // the next line.
  if (next.empty() || (line.back() == '@') == (next[0] == '@') || next.find('.') == std::string_view::npos)
    return "";
  std::string tail, joined;
  if (RE2::PartialMatch(line, localPart, &tail) &&
      RE2::PartialMatch(tail + std::string(next), p.emailStart, &joined))
    return joined;
  return "";
}

// A headline part's role: cut before the first of , ; – — ( : (not at the start), then before
// " - " (not at the start).
std::string roleOf(std::string_view part) {
  std::string s(textutil::TrimSpace(part));
  size_t cut = std::string::npos;
  for (std::string_view sep : {",", ";", "\u2013", "\u2014", "(", ":"}) {
    auto at = s.find(sep);
    if (at != std::string::npos && at < cut) cut = at;
  }
  if (cut != std::string::npos && cut > 0) s = s.substr(0, cut);
  auto dash = s.find(" - ");
  if (dash != std::string::npos && dash > 0) s = s.substr(0, dash);
  return std::string(textutil::TrimSpace(s));
}

}  // namespace

// The name stands before the first section: what follows a heading (a sidebar's skills or
// address read before the main column) is no name. Lines without letters (icons, a date) use up
// none of the lines it is looked for in. The headline is looked for first in what follows the
// name on its line, then in the lines after it, then past a sidebar.
NameAndHeadline readNameAndHeadline(const std::vector<std::string>& lines, Headings& heading) {
  const auto& p = patterns();
  NameAndHeadline r;
  size_t after = 0;  // the headline is looked for from here
  std::string rest;  // and first in what follows the name on its line
  for (size_t i = 0, looked = 0; i < lines.size() && looked < kNameLines && !heading(lines[i]); ++i) {
    const auto& l = lines[i];
    if (!hasLetter(l)) continue;
    ++looked;
    if (titleWord(l) || RE2::FullMatch(l, p.placeholder)) continue;
    if (NameLine n = nameOn(l); !n.name.empty() && n.name.size() <= kMaxName) {
      r.name = std::move(n.name);
      rest = std::move(n.rest);
      after = i + 1;
      break;
    }
  }
  const std::string lowerName = textutil::Lower(r.name);
  if (isRoleLine(rest, lowerName)) r.headline = rest;
  for (size_t i = after; r.headline.empty() && i < lines.size() && i < after + kHeadlineLines; ++i) {
    if (heading(lines[i])) break;
    if (isRoleLine(lines[i], lowerName)) r.headline = lines[i];
  }
  if (r.headline.empty()) r.headline = roleAfterSidebar(lines, after, lowerName, heading);
  return r;
}

std::string emailIn(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (std::string email = emailAt(lines, i); !email.empty() && email.size() <= kMaxEmail) return email;
  return "";
}

// Looked for line by line: the pattern's \s would otherwise run on into the next line's figures
// ("+91 98450 12345\n5 years" is no phone number).
std::string phoneIn(const std::vector<std::string>& lines) {
  for (const auto& line : lines)
    if (std::string phone = phoneOn(line); !phone.empty()) return phone;
  return "";
}

// Web addresses are no part of a headline. Its parts between "|", "·" and "•" are the first
// part, and every later one that names a role; the first is left out when it names none and a
// later one does.
std::vector<std::string> headlineRoles(const std::string& headline) {
  std::string s = headline;
  RE2::GlobalReplace(&s, patterns().web, "");
  std::vector<std::string> roles;
  bool firstIsRole = false;
  for (const auto& part : textutil::SplitList(s, kHeadlineMarks)) {
    std::string role = roleOf(part);
    if (role.empty()) continue;
    bool named = namesRole(role);
    if (roles.empty()) {
      firstIsRole = named;
      roles.push_back(std::move(role));
    } else if (named) {
      if (!firstIsRole) roles.clear();
      firstIsRole = true;
      roles.push_back(std::move(role));
    }
  }
  return roles;
}

}  // namespace rules

std::vector<std::string> HeadlineTitles(const std::string& headline) {
  const auto& p = rules::patterns();
  std::vector<std::string> out;
  for (const auto& role : rules::headlineRoles(headline)) {
    std::string s = textutil::Lower(role);
    RE2::GlobalReplace(&s, p.hope, "");
    for (std::string_view sep : {" & ", " and ", "/", " + "}) s = ReplaceAll(s, sep, "|");
    std::vector<std::string> parts;
    for (const auto& part : Split(s, "|"))
      if (std::string t = textutil::CollapseSpace(part); !t.empty()) parts.push_back(std::move(t));
    // Split, a part names a role or takes the role of the next that does: "software and web
    // developer" is a software developer and a web developer.
    std::string tail;
    for (size_t i = parts.size(); parts.size() > 1 && i-- > 0;) {
      re2::StringPiece m;
      if (p.roleWord.Match(parts[i], 0, parts[i].size(), RE2::UNANCHORED, &m, 1))
        tail = parts[i].substr(static_cast<size_t>(m.data() - parts[i].data()));
      else
        parts[i] = tail.empty() ? "" : parts[i] + " " + tail;
    }
    for (auto& t : parts)
      if (!t.empty() && textutil::Fields(t).size() <= 6 && out.size() < kMaxTitles)
        out.push_back(std::move(t));
    if (out.size() == kMaxTitles) break;
  }
  return out;
}

}  // namespace quorvel::resume
