// The fixed rules that read a resume text. Patterns are RE2, compiled once, shared read-only.
#include <locale.h>
#include <re2/re2.h>

#include <algorithm>
#include <climits>
#include <cwctype>
#include <optional>
#include <set>
#include <string_view>

#include "base/clock.h"
#include "base/text.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::resume {
namespace {

// ---- UTF-8 and white space ----

// One code point of UTF-8 at s[i]; an invalid byte reads as itself with length 1 and cp -1.
struct CodePoint {
  int cp;
  size_t len;
};

CodePoint decodeAt(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  size_t len = c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {-1, 1};
  int cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return {-1, 1};
  return {cp, len};
}

template <class Pred>
std::string trimIf(std::string_view s, Pred drop) {
  size_t b = 0;
  while (b < s.size()) {
    auto c = decodeAt(s, b);
    if (!drop(c.cp)) break;
    b += c.len;
  }
  size_t e = b;
  for (size_t i = b; i < s.size();) {
    auto c = decodeAt(s, i);
    i += c.len;
    if (!drop(c.cp)) e = i;
  }
  return std::string(s.substr(b, e - b));
}

// Unicode white space (the resume's PDF text often carries no-break spaces).
std::string trim(std::string_view s) { return std::string(textutil::TrimSpace(s)); }

// The words of s between runs of white space.
std::vector<std::string_view> fields(std::string_view s) { return textutil::Fields(s); }

// True when s holds a letter of any script.
bool hasLetter(std::string_view s) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  for (size_t i = 0; i < s.size();) {
    auto c = decodeAt(s, i);
    i += c.len;
    if ((c.cp >= 'a' && c.cp <= 'z') || (c.cp >= 'A' && c.cp <= 'Z')) return true;
    if (c.cp >= 0x80 && utf8 && iswalpha_l(static_cast<wint_t>(c.cp), utf8)) return true;
  }
  return false;
}

// ---- The rules ----

constexpr size_t kMaxSkills = 24;
constexpr size_t kMaxSectionLine = 120;
constexpr size_t kNameLines = 6;      // the name is looked for in the first lines only
constexpr size_t kHeadlineLines = 8;  // and the headline in the lines right after it
constexpr size_t kSidebarLines = 30;  // or, past a sidebar read first, within these
constexpr size_t kMaxHeadlineWords = 8;
constexpr size_t kMaxHeadingWords = 6;
constexpr int kMaxYears = 45;

struct Patterns {
  RE2 email{R"(([\w.+-]+@[\w-]+\.[\w.]+))"};
  RE2 phone{R"((\+?\d[\d\s-]{8,}\d))"};
  // A figure of years; the guard keeps "3.5 years" from reading as 5 and "100 years" as 0.
  RE2 years{R"((?:^|[^\d.])(\d{1,2})(?:\.\d+)?\+?\s*(?:years|yrs))"};
  RE2 skillsHeading{
      R"((?i)^\s*(?:key\s+skills|core\s+competenc(?:y|ies)|competencies|core\s+skills|technical\s+skills|it\s+skills|professional\s+skills|skills?\s*(?:summary|set|profile)?|areas?\s+of\s+expertise|areas?\s+of\s+specializations?|expertise|strengths))"
      R"(\s*(?::\s*(.*?))?\s*[\-\x{2013}\x{2014}]?\s*$)"};
  // Headings that read like a label when they carry items on their own line ("Tools: Git"):
  // those items are all such a line gives.
  RE2 listHeading{
      R"((?i)^\s*(?:technical\s+(?:proficienc(?:y|ies)|expertise)|(?:(?:software|computer)\s*(?:/|&|and)?\s*)+skills|programming\s+languages?(?:\s*\(?\s*known\s*\)?)?|technologies|tech(?:nology)?\s+stack|tools(?:\s*(?:&|and|/|\+)\s*technologies)?|technologies\s*(?:&|and|/|\+)\s*tools|skills\s*(?:&|and|/|\+)\s*(?:certifications?|tools|technologies|abilities|expertise)))"
      R"(\s*(?::\s*(.*?))?\s*[\-\x{2013}\x{2014}]?\s*$)"};
  RE2 otherHeading{
      R"((?i)^\s*(?:professional\s+)?(?:work\s+)?(?:experience|employment|career|summary|objective|profile|education|qualifications?|projects?|certifications?|achievements?|awards?|training|personal|declaration|references?|interests?|hobbies)\b)"};
  // The headings the two above miss: a short line of words ending in a heading word ("5 Years
  // Experience" is none).
  RE2 moreHeading{
      R"((?i)^\s*(?:[a-z&/'-]+\s+){0,3}(?:about\s+me|contacts?|links|social(?:\s+media)?|online\s+profiles|portfolio|websites?|details|information|history|background|languages?(?:\s+known)?|internships?|publications?|activities|extra[\s-]*curriculars?|volunteer(?:ing)?|accomplishments?|honou?rs|responsibilit(?:y|ies)|coursework|courses|highlights|overview|education(?:al)?|qualifications?|experiences?|projects?|certifications?|certificates|achievements?|awards?|trainings?|declaration|references?|interests?|hobbies|summary|objective|profile)\s*:?\s*$)"};
  RE2 bullet{
      R"(^[\s\x{25aa}\x{25cf}\x{2022}\x{00b7}\x{25a0}\x{2023}\x{2043}\x{25e6}*>\-\x{2013}\x{2014}]+|^\s*\d+[.)]\s*)"};
  RE2 web{
      R"((?i)(?:https?://|www\.)[^\s|,;]+|\b[a-z0-9][\w-]*(?:\.[\w-]+)*\.(?:com|in|io|org|dev|me|co|ai|app|xyz|info|tech|site|page|link)\b(?:/[^\s|,;]*)?)"};
  // The sections of a page's main column, which a sidebar read before it never holds.
  RE2 mainHeading{
      R"((?i)\b(?:experience|employment|career|summary|objective|profile|about\s+me|education|qualifications?|projects?|internships?)\b)"};
  // A web address as written in a list: a scheme, "www." or a host with a path.
  RE2 webLink{
      R"((?i)(?:https?://|www\.)|\b[a-z0-9][\w-]*(?:\.[\w-]+)*\.(?:com|in|io|org|dev|me|co|ai|app|xyz|info|tech|site|page|link)/)"};
  RE2 titleLine{
      R"((?i)^(?:my\s+)?(?:resume|r\x{e9}sum\x{e9}|curriculum[\s-]*vita[e]?|c\.?\s*v\.?|bio[\s-]*data)\s*[:.]?$)"};
  RE2 nameLabel{R"((?i)^(?:full\s+)?name\s*[:\-\x{2013}]\s*)"};
  // Where the name stops on its line: a contact label, a run of blanks, a tab or a separator.
  RE2 nameEnd{
      R"((?i)\b(?:e-?mail|mail|phone|mobile|mob|cell|tel|telephone|contact|location|address|linkedin|github|dob)\s*(?:no\.?|number|id)?\s*[:\-\x{2013}]| {3,}|\t|[|\x{00b7}\x{2022}]| [\-\x{2013}\x{2014}] )"};
  RE2 roleWord{
      R"((?i)\b(?:engineers?|developers?|analysts?|architects?|managers?|leads?|consultants?|designers?|scientists?|administrators?|admin|testers?|programmers?|specialists?|interns?|executives?|officers?|accountants?|teachers?|associates?|trainees?|directors?|coordinators?|assistants?|technicians?|heads?|founders?|co-founders?|advis[eo]rs?|auditors?|lecturers?|professors?|supervisors?|representatives?|recruiters?|strategists?|writers?|editors?|marketers?|researchers?|trainers?|tutors?|counsell?ors?|operators?|experts?|freelancers?|sde|swe|sre|devops|qa|cto|ceo|cfo|vp|president)\b)"};
  // The one usual heading that holds a role word.
  RE2 headingRoleWord{R"((?i)\bexecutive\s+(?:summary|profile)\b)"};
  RE2 contactWord{
      R"((?i)\b(?:linkedin|github)\b|\b(?:e-?mail|phone|mobile|mob|tel|address|location)\s*(?:no\.?|number|id)?\s*:)"};
  RE2 degree{
      R"((?i)^\s*(?:b\.?\s?tech|m\.?\s?tech|[bm]\.?\s?e\.?(?:\s|$|,|\()|[bm]\.?\s?sc|[bm]\.?\s?com|[bm]\.?\s?c\.?\s?a\b|[bm]\.?\s?b\.?\s?a\b|[bm]\.?\s?a\.?(?:\s|$|,|\()|b\.?\s?arch|[bm]\.?\s?pharm|ph\.?\s?d|pgd(?:m|ca)|bachelor|masters?\s+degree|master(?:'?s)?\s+(?:of|in)\b|diploma|associate\s+degree))"};
  RE2 placeholder{
      R"((?i)^(?:(?:your|insert|add|upload|paste)\s+)?(?:photo(?:graph)?|picture|image|pic|passport\s+(?:size\s+)?photo)(?:\s+(?:here|placeholder))?$)"};
  // A label standing for the items after it ("Languages", "Frameworks:", "Web Technologies").
  // Only plural names of kinds take words before them: "Distributed Systems" is a skill.
  RE2 labelWords{
      R"((?i)^(?:(?:[\w&/+.'-]+\s+){0,3}(?:languages|frameworks|libraries|tools|databases|technologies|platforms|skills|packages|ides)|cloud|front[\s-]?end|back[\s-]?end|others|operating\s+systems|version\s+control|scripting)\s*:?$)"};
  // A line split at its first tab or run of blanks.
  RE2 blankLabel{R"(^(.+?)(?:\t| {2,})\s*(.+)$)"};
  // A label naming languages, with what follows it on the line (group 1).
  RE2 languages{
      R"((?i)^(?:(?:spoken|foreign)\s+)?languages?(?:\s+(?:known|spoken|proficiency))?(?:\s*:\s*|\t\s*| {2,}|$)(.*)$)"};
  RE2 spokenLabel{R"((?i)^(?:spoken|foreign)|\b(?:known|spoken|proficiency)\b)"};
  RE2 spokenLanguage{
      R"((?i)^(?:english|hindi|marathi|tamil|telugu|kannada|malayalam|bengali|bangla|gujarati|punjabi|urdu|odia|oriya|assamese|konkani|sanskrit|nepali|french|german|spanish|japanese|chinese|mandarin|korean|arabic|russian|italian|portuguese)\b)"};
  // Statements of total experience.
  RE2 statedYears{
      R"((?:^|[^\d.])(\d{1,2})(?:\.\d+)?\s*\+?\s*(?:years?|yrs?)\.?\s*(?:of\s+)?(?:(?:total|overall|professional|industry|work|working|it|relevant|hands-on|rich|extensive|combined|cumulative)\s+)*(?:experience|exp)\b)"};
  RE2 totalYears{
      R"((?:total|overall)\s+(?:work\s+|professional\s+|it\s+|industry\s+)?(?:experience|exp)\.?\s*(?:of\s+|is\s+|[:\-\x{2013}\x{2014}]\s*)?(?:about\s+|around\s+|over\s+|~\s*)?(\d{1,2})(?:\.\d+)?\s*\+?\s*(?:years?|yrs?))"};
  RE2 labelledYears{R"(experience\s*[:\-\x{2013}]\s*(\d{1,2})(?:\.\d+)?\s*\+?\s*(?:years?|yrs?))"};
  // "3 years 6 months", but not the "(4 years 11 months)" written beside a job's dates.
  RE2 yearsMonths{
      R"((?:^|[^\d.(])(\d{1,2})\s*(?:years?|yrs?)\s*(?:and\s+|,\s*)?\d{1,2}\s*(?:months?|mos?)\b)"};
  // A span of dates in lower case: start month (name or number) and year, end the same or
  // "present" and its like.
  RE2 dateRange{
      R"((?:(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s*[,'\x{2019}.\-/]?\s*|(\d{1,2})\s*[/.\-]\s*)?((?:19|20)\d\d)\s*(?:-|\x{2013}|\x{2014}|to|till|until)\s*)"
      R"((?:(?:(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s*[,'\x{2019}.\-/]?\s*|(\d{1,2})\s*[/.\-]\s*)?((?:19|20)\d\d)|(present|current|now|till\s+date|to\s+date|date|ongoing|today)))"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

bool has(const std::string& line, const RE2& re) { return RE2::PartialMatch(line, re); }

// Tab , ; | and the middle dot, bullet, small black square and black circle.
constexpr std::string_view kItemSeparators = "\t,;|\u00b7\u2022\u25aa\u25cf";

bool isSeparatorAt(std::string_view s, size_t i, const CodePoint& c) {
  return c.cp >= 0 && kItemSeparators.find(s.substr(i, c.len)) != std::string_view::npos;
}

bool hasSeparator(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = decodeAt(s, i);
    if (isSeparatorAt(s, i, c)) return true;
    i += c.len;
  }
  return false;
}

// The position of the bracket that closes the one at s[open], or npos when none does.
size_t closingBracket(std::string_view s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(' || s[i] == '[') ++depth;
    if ((s[i] == ')' || s[i] == ']') && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// The pieces of s between item separators that stand outside round and square brackets; a
// bracket left open runs to the end, a closing one without its opening one is text.
std::vector<std::string_view> splitItems(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < s.size();) {
    auto c = decodeAt(s, i);
    if (c.cp == '(' || c.cp == '[') {
      ++depth;
    } else if (c.cp == ')' || c.cp == ']') {
      if (depth > 0) --depth;
    } else if (depth == 0 && isSeparatorAt(s, i, c)) {
      out.push_back(s.substr(start, i - start));
      start = i + c.len;
    }
    i += c.len;
  }
  out.push_back(s.substr(start));
  return out;
}

std::string dropBullet(std::string_view s) {
  std::string out(s);
  RE2::Replace(&out, patterns().bullet, "");
  return out;
}

// The item kept, or "" when it is no skill: 1 to 6 words, 2 to 48 bytes, no "@", an ASCII
// letter. The languages C and R are the two one-letter skills.
std::string cleanItem(std::string_view raw) {
  std::string s = dropBullet(trim(raw));
  s = trimIf(s, [](int cp) {
    return cp == ' ' || cp == '\t' || cp == '.' || cp == '-' || cp == 0x2013 || cp == 0x2014;
  });
  s = textutil::CollapseSpace(s);
  if (s == "C" || s == "R") return s;
  size_t words = fields(s).size();
  if (words < 1 || words > 6 || s.size() < 2 || s.size() > 48) return "";
  if (s.find('@') != std::string::npos || has(s, patterns().webLink)) return "";
  bool letter = false;
  for (unsigned char c : s) letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter ? s : "";
}

// A label standing alone on its line, with or without a colon.
bool isLabel(const std::string& line) {
  std::string s = dropBullet(line);
  return !hasSeparator(s) && RE2::FullMatch(s, patterns().labelWords);
}

// The text after a label that ends at a tab or a run of blanks instead of a colon: the label
// has at most 4 words and no separator, and is a label word or is followed by a list.
std::optional<std::string> afterBlankLabel(const std::string& s) {
  const auto& p = patterns();
  std::string head, rest;
  if (!RE2::FullMatch(s, p.blankLabel, &head, &rest)) return std::nullopt;
  head = trim(head);
  if (head.empty() || fields(head).size() > 4 || hasSeparator(head)) return std::nullopt;
  std::string restNoTabs = rest;
  std::replace(restNoTabs.begin(), restNoTabs.end(), '\t', ' ');
  if (!hasSeparator(restNoTabs) && !RE2::FullMatch(head, p.labelWords)) return std::nullopt;
  return rest;
}

// The items of a line: without its bullet and without a label of at most 4 words before a
// colon, a tab or a run of blanks.
std::string withoutLabel(std::string_view line) {
  std::string s = dropBullet(line);
  auto colon = s.find(':');
  if (colon != std::string::npos && colon > 0 && fields(std::string_view(s).substr(0, colon)).size() <= 4)
    return s.substr(colon + 1);
  if (auto rest = afterBlankLabel(s)) return *rest;
  return s;
}

struct SkillList {
  std::set<std::string> seen;  // lower case
  std::vector<std::string> list;

  bool full() const { return list.size() >= kMaxSkills; }
  void take(std::string_view item) {
    std::string c = cleanItem(item);
    if (c.empty() || full()) return;
    if (!seen.insert(textutil::Lower(c)).second) return;
    list.push_back(std::move(c));
  }
  void takeLine(std::string_view line) {
    const std::string s = withoutLabel(line);
    for (auto piece : splitItems(s)) takeItem(piece);
  }
  // "Head (a, b, c)" gives Head, then a, b and c; any other item is taken whole.
  void takeItem(std::string_view item) {
    item = textutil::TrimSpace(item);
    size_t open = item.find_first_of("([");
    if (open != std::string_view::npos) {
      size_t close = closingBracket(item, open);
      if (close == std::string_view::npos || close + 1 == item.size()) {
        size_t end = close == std::string_view::npos ? item.size() : close;
        auto inner = splitItems(item.substr(open + 1, end - open - 1));
        if (inner.size() > 1) {
          take(item.substr(0, open));
          for (auto piece : inner) takeItem(piece);
          return;
        }
      }
    }
    take(item);
  }
};

// A role word outside the heading "Executive Summary".
bool namesRole(const std::string& line) {
  const auto& p = patterns();
  if (!has(line, p.roleWord)) return false;
  if (!has(line, p.headingRoleWord)) return true;
  std::string rest = line;
  RE2::GlobalReplace(&rest, p.headingRoleWord, "");
  return has(rest, p.roleWord);
}

// A section heading: a skills heading, or a short line starting with an other-section word
// (not a role such as "Project Manager", but "Profile: ..." is one) or ending in a heading word.
bool isHeading(const std::string& line) {
  const auto& p = patterns();
  if (has(line, p.skillsHeading) || has(line, p.listHeading)) return true;
  if (fields(line).size() > kMaxHeadingWords) return false;
  if (has(line, p.otherHeading)) {
    if (!namesRole(line)) return true;
    auto colon = line.find(':');
    return colon != std::string::npos && has(line.substr(0, colon), p.otherHeading);
  }
  return has(line, p.moreHeading) && !namesRole(line);
}

// A line giving contacts: an e-mail, a phone number, a web address, LinkedIn or GitHub, or a
// contact label.
bool isContact(const std::string& line) {
  const auto& p = patterns();
  return has(line, p.email) || has(line, p.phone) || has(line, p.web) || has(line, p.contactWord);
}

// The first phone number on a line: a match of the phone pattern with at least ten digits, or
// eight after a "+"; a span of years ("2015 - 2019") or a shorter figure is none.
std::string phoneOn(std::string_view line) {
  re2::StringPiece in(line.data(), line.size());
  std::string m;
  while (RE2::FindAndConsume(&in, patterns().phone, &m)) {
    const size_t digits =
        std::count_if(m.begin(), m.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    if (digits >= 10 || (m[0] == '+' && digits >= 8)) return trim(m);
  }
  return "";
}

// The name on a line, and the rest of the line after it (a role may stand there).
struct NameLine {
  std::string name, rest;
};

// The name is the line without a "Name:" label, cut before a contact or a separator; a line
// without letters gives none.
NameLine nameOn(const std::string& line) {
  const auto& p = patterns();
  std::string s = line;
  RE2::Replace(&s, p.nameLabel, "");
  size_t cut = s.size();
  for (const RE2* re : {&p.email, &p.phone, &p.web, &p.nameEnd}) {
    re2::StringPiece in(s), m;
    if (re->Match(in, 0, s.size(), RE2::UNANCHORED, &m, 1)) cut = std::min(cut, size_t(m.data() - s.data()));
  }
  auto separator = [](int cp) {
    return cp == ' ' || cp == '\t' || cp == '|' || cp == ',' || cp == ';' || cp == ':' || cp == '/' ||
           cp == '(' || cp == '-' || cp == 0x00b7 || cp == 0x2022 || cp == 0x2013 || cp == 0x2014;
  };
  std::string name = trimIf(std::string_view(s).substr(0, cut), separator);
  if (!hasLetter(name)) return {};
  return {name, trimIf(std::string_view(s).substr(cut), separator)};
}

// A line that reads as a role: a few words with a role word, and no contact, heading,
// placeholder, degree or repeat of the name.
bool isRoleLine(const std::string& line, const std::string& lowerName) {
  const auto& p = patterns();
  size_t words = fields(line).size();
  if (words == 0 || words > kMaxHeadlineWords || !namesRole(line)) return false;
  if (isContact(line) || has(line, p.degree) || RE2::FullMatch(line, p.placeholder)) return false;
  return lowerName.size() < 3 || textutil::Lower(line).find(lowerName) == std::string::npos;
}

// A two-column page read sidebar first puts the sidebar's sections (skills, languages, links)
// between the name and the main column's role line. Past them, a role line of two or more
// words that lists nothing is the headline, up to the main column's first section.
std::string roleAfterSidebar(const std::vector<std::string>& lines, size_t after,
                             const std::string& lowerName) {
  const auto& p = patterns();
  static const RE2 weakRole{R"((?i)\b(?:qa|devops|sre|admin|lead|leads|experts?)\b)"};
  bool sidebar = false;
  for (size_t i = after; i < lines.size() && i < after + kSidebarLines; ++i) {
    const auto& l = lines[i];
    if (isHeading(l)) {
      if (has(l, p.mainHeading) && !namesRole(l)) break;
      sidebar = true;
      continue;
    }
    if (!sidebar || hasSeparator(l) || fields(l).size() < 2 || !isRoleLine(l, lowerName)) continue;
    std::string strong = l;
    RE2::GlobalReplace(&strong, weakRole, "");
    if (namesRole(strong)) return l;
  }
  return "";
}

// A label naming spoken languages ("Languages Known", "Languages: English, Hindi") ends a
// skills section; "Languages: Python, SQL" is a label of the section's items.
bool isSpokenLanguages(const std::vector<std::string>& lines, size_t i) {
  const auto& p = patterns();
  std::string label = dropBullet(lines[i]), rest;
  if (!RE2::FullMatch(label, p.languages, &rest)) return false;
  if (has(label.substr(0, label.size() - rest.size()), p.spokenLabel)) return true;
  if (trim(rest).empty() && i + 1 < lines.size()) rest = lines[i + 1];
  const std::string items = dropBullet(rest);
  return has(trim(splitItems(items)[0]), p.spokenLanguage);
}

// A long line inside a section is read when it is a list: two or more pieces, none longer
// than an item may be.
bool isLongList(const std::string& line) {
  auto pieces = textutil::SplitList(withoutLabel(line), std::string(kItemSeparators) + "()[]");
  if (pieces.size() < 2) return false;
  for (const auto& piece : pieces)
    if (fields(piece).size() > 6) return false;
  return true;
}

enum class SkillsHeading { kNone, kSection, kList };

// Whether line is a skills heading, and which kind; items gets the text after its colon.
SkillsHeading skillsHeadingOf(const std::string& line, std::string* items) {
  const auto& p = patterns();
  if (RE2::PartialMatch(line, p.skillsHeading, items)) return SkillsHeading::kSection;
  if (RE2::PartialMatch(line, p.listHeading, items)) return SkillsHeading::kList;
  return SkillsHeading::kNone;
}

std::vector<std::string> readSkillSections(const std::vector<std::string>& lines) {
  const auto& p = patterns();
  SkillList skills;
  for (size_t i = 0; i < lines.size() && !skills.full();) {
    std::string items;
    SkillsHeading kind = skillsHeadingOf(lines[i], &items);
    if (kind == SkillsHeading::kNone || has(lines[i], p.otherHeading)) {
      ++i;
      continue;
    }
    skills.takeLine(items);
    ++i;
    // "Tools: Git" outside a section gives its own items only.
    if (kind == SkillsHeading::kList && !trim(items).empty()) continue;
    for (; i < lines.size() && !skills.full(); ++i) {
      const auto& l = lines[i];
      if (skillsHeadingOf(l, &items) != SkillsHeading::kNone) {
        skills.takeLine(items);
        continue;
      }
      if (isSpokenLanguages(lines, i)) break;
      if (has(l, p.otherHeading) || (isHeading(l) && !isLabel(l))) break;
      if (l.size() > kMaxSectionLine && !isLongList(l)) break;
      if (!isLabel(l)) skills.takeLine(l);
    }
  }
  return skills.list;
}

std::vector<std::string> scanTechWords(const std::string& text, const std::vector<std::string>& lines) {
  std::string lower = textutil::Lower(text);
  std::vector<std::string> out;
  for (const auto& w : TechWords()) {
    if (!textutil::HasKwLower(w, lower)) continue;
    for (const auto& l : lines) {
      if (textutil::HasKw(w, l) && !textutil::AboutHiringOthers(l)) {
        out.push_back(w);
        break;
      }
    }
  }
  return out;
}

// ---- Years ----

// The largest figure of re's group 1 below kMaxYears in text, or -1 when none.
int largestFigure(const std::string& text, const RE2& re) {
  re2::StringPiece in(text);
  int n = 0, best = -1;
  while (RE2::FindAndConsume(&in, re, &n))
    if (n < kMaxYears && n > best) best = n;
  return best;
}

// The largest stated total of experience, or -1 when the text states none.
int statedYears(const std::string& lower) {
  const auto& p = patterns();
  int best = -1;
  for (const RE2* re : {&p.statedYears, &p.totalYears, &p.labelledYears, &p.yearsMonths})
    best = std::max(best, largestFigure(lower, *re));
  return best;
}

int monthOf(const std::string& name, const std::string& number) {
  static constexpr std::string_view kMonths = "janfebmaraprmayjunjulaugsepoctnovdec";
  if (!name.empty()) return static_cast<int>(kMonths.find(name.substr(0, 3)) / 3) + 1;
  if (number.empty()) return 1;
  int m = std::stoi(number);
  return m >= 1 && m <= 12 ? m : 0;
}

// Whole years from the first start to the last end of the dated jobs in the experience
// sections ("present" is today), or 0 when they date none.
int spanYears(const std::vector<std::string>& lines) {
  const auto& p = patterns();
  const LocalTime today = ToLocal(Now());
  const int now = today.year * 12 + today.month - 1;
  int first = INT_MAX, last = INT_MIN;
  bool inExperience = false;
  for (const auto& line : lines) {
    if (isHeading(line)) {
      std::string l = textutil::Lower(line);
      inExperience = !Contains(l, "education") &&
                     (Contains(l, "experience") || Contains(l, "employment") || Contains(l, "work history"));
      continue;
    }
    if (!inExperience) continue;
    std::string lower = textutil::Lower(line);
    re2::StringPiece in(lower);
    std::string m1, n1, y1, m2, n2, y2, present;
    while (RE2::FindAndConsume(&in, p.dateRange, &m1, &n1, &y1, &m2, &n2, &y2, &present)) {
      int sm = monthOf(m1, n1), em = present.empty() ? monthOf(m2, n2) : today.month;
      if (sm == 0 || em == 0) continue;
      int start = std::stoi(y1) * 12 + sm - 1;
      int end = present.empty() ? std::stoi(y2) * 12 + em - 1 : now;
      if (end < start || end > now) continue;
      first = std::min(first, start);
      last = std::max(last, end);
    }
  }
  return first <= last ? (last - first) / 12 : 0;
}

// ---- Headline ----

// A headline part's role: cut before the first of , ; – — ( : (not at the start), then before
// " - " (not at the start).
std::string roleOf(std::string_view part) {
  std::string s = trim(part);
  size_t cut = std::string::npos;
  for (std::string_view sep : {",", ";", "\u2013", "\u2014", "(", ":"}) {
    auto at = s.find(sep);
    if (at != std::string::npos && at < cut) cut = at;
  }
  if (cut != std::string::npos && cut > 0) s = s.substr(0, cut);
  auto dash = s.find(" - ");
  if (dash != std::string::npos && dash > 0) s = s.substr(0, dash);
  return trim(s);
}

// The roles a headline names, in its own letter case. Web addresses are no part of it. Its
// parts between "|", "·" and "•" are the first part, and every later one that names a role;
// the first is left out when it names none and a later one does.
std::vector<std::string> headlineRoles(const std::string& headline) {
  std::string s = headline;
  RE2::GlobalReplace(&s, patterns().web, "");
  std::vector<std::string> roles;
  bool firstIsRole = false;
  for (const auto& part : textutil::SplitList(s, "|\u00b7\u2022")) {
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

}  // namespace

const std::vector<std::string>& TechWords() {
  static const std::vector<std::string> words = {"python",        "golang",
                                                 "java",          "javascript",
                                                 "typescript",    "c#",
                                                 "c++",           "kotlin",
                                                 "scala",         "rust",
                                                 "php",           "ruby",
                                                 "node.js",       "nestjs",
                                                 "express",       "fastapi",
                                                 "django",        "flask",
                                                 "spring boot",   ".net",
                                                 "microservices", "graphql",
                                                 "grpc",          "rest api",
                                                 "kafka",         "rabbitmq",
                                                 "angular",       "react",
                                                 "vue",           "next.js",
                                                 "rxjs",          "ngrx",
                                                 "redux",         "aws",
                                                 "gcp",           "azure",
                                                 "docker",        "kubernetes",
                                                 "terraform",     "jenkins",
                                                 "ci/cd",         "mongodb",
                                                 "postgresql",    "mysql",
                                                 "redis",         "elasticsearch",
                                                 "snowflake",     "spark",
                                                 "airflow",       "llm",
                                                 "rag",           "langchain",
                                                 "langgraph",     "generative ai",
                                                 "agentic",       "multi-agent",
                                                 "mcp",           "vector database",
                                                 "embeddings",    "machine learning",
                                                 "deep learning", "pytorch",
                                                 "tensorflow",    "nlp",
                                                 "mlops",         "vllm"};
  return words;
}

ParsedResume Parse(const std::string& text) {
  if (std::string clean = CleanText(text); clean != text) return Parse(clean);
  const auto& p = patterns();
  std::vector<std::string> lines;
  for (const auto& raw : Split(text, "\n")) {
    std::string l = trim(raw);
    if (!l.empty()) lines.push_back(std::move(l));
  }
  ParsedResume r;
  size_t after = 0;  // the headline is looked for from here
  std::string rest;  // and first in what follows the name on its line
  // The name stands before the first section: what follows a heading (a sidebar's skills or
  // address read before the main column) is no name.
  for (size_t i = 0; i < lines.size() && i < kNameLines && !isHeading(lines[i]); ++i) {
    const auto& l = lines[i];
    if (RE2::FullMatch(l, p.titleLine) || RE2::FullMatch(l, p.placeholder)) continue;
    if (NameLine n = nameOn(l); !n.name.empty()) {
      r.name = std::move(n.name);
      rest = std::move(n.rest);
      after = i + 1;
      break;
    }
  }
  const std::string lowerName = textutil::Lower(r.name);
  if (isRoleLine(rest, lowerName)) r.headline = rest;
  for (size_t i = after; r.headline.empty() && i < lines.size() && i < after + kHeadlineLines; ++i) {
    if (isHeading(lines[i])) break;
    if (isRoleLine(lines[i], lowerName)) r.headline = lines[i];
  }
  if (r.headline.empty()) r.headline = roleAfterSidebar(lines, after, lowerName);
  RE2::PartialMatch(text, p.email, &r.email);
  // Looked for line by line: the pattern's \s would otherwise run on into the next line's
  // figures ("+91 98450 12345\n5 years" is no phone number).
  for (const auto& raw : Split(text, "\n")) {
    if (r.phone = phoneOn(raw); !r.phone.empty()) break;
  }

  std::string lower = textutil::Lower(text);
  if (int stated = statedYears(lower); stated >= 0) {
    r.years = stated;
  } else {
    r.years = std::max({0, largestFigure(lower, p.years), spanYears(lines)});
  }

  r.skills = readSkillSections(lines);
  if (r.skills.empty()) r.skills = scanTechWords(text, lines);
  return r;
}

std::vector<std::string> HeadlineTitles(const std::string& headline) {
  std::vector<std::string> out;
  for (const auto& role : headlineRoles(headline)) {
    std::string s = textutil::Lower(role);
    for (std::string_view sep : {" & ", " and ", "/", " + "}) s = ReplaceAll(s, sep, "|");
    for (const auto& part : Split(s, "|")) {
      std::string t = textutil::CollapseSpace(part);
      if (!t.empty() && fields(t).size() <= 6) out.push_back(std::move(t));
    }
  }
  return out;
}

std::vector<config::Stack> SuggestRuleStacks(const std::string& headline,
                                             const std::vector<std::string>& skills) {
  auto titles = HeadlineTitles(headline);
  if (titles.empty()) return {};
  std::vector<std::string> keywords;
  std::set<std::string> seen;
  for (const auto& s : skills) {
    if (keywords.size() >= 30) break;
    std::string k = textutil::Lower(trim(s));
    if (k.empty() || !seen.insert(k).second) continue;
    keywords.push_back(std::move(k));
  }
  config::Stack st;
  st.name = Join(headlineRoles(headline), " | ");
  st.queries = std::move(titles);
  st.keywords = std::move(keywords);
  st.fullMatchHits = 4;
  return {st};
}

config::Profile NewProfileFromResume(const std::string& id, const std::string& resumeFile,
                                     const std::string& text) {
  ParsedResume r = Parse(text);
  config::Profile p = config::Default();
  p.name = id;
  p.user.name = r.name;
  p.user.email = r.email;
  p.user.phone = r.phone;
  p.user.headline = r.headline;
  p.user.resume = resumeFile;
  p.user.experienceYears = r.years;
  if (r.years > 0) {
    int y = static_cast<int>(r.years);
    p.search.experienceYears = y;
    p.search.acceptExpMin = config::AcceptExpFloor(y);
    p.search.acceptExpMax = y + 4;
  }
  p.search.stacks = SuggestRuleStacks(r.headline, r.skills);
  for (const auto& s : r.skills) p.answers.skillYears[s] = 0;
  return p;
}

}  // namespace quorvel::resume
