// The fixed rules that read a resume text. Patterns are RE2, compiled once, shared read-only.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/clock.h"
#include "base/text.h"
#include "resume/resume.h"
#include "resume/words.h"
#include "textutil/kwset.h"
#include "textutil/textutil.h"

namespace quorvel::resume {
namespace {

// ---- UTF-8 and white space ----

// One code point at s[i]; a byte that starts no valid character reads as kBadUTF8, length 1.
struct CodePoint {
  char32_t cp;
  size_t len;
};

CodePoint decodeAt(std::string_view s, size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return {static_cast<char32_t>(s[i]), 1};
  CodePoint c{0, 0};
  c.cp = DecodeUTF8(s, i, c.len);
  return c;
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

// The spaces and tabs of s in order: each find reads on from the one before.
class Blanks {
 public:
  explicit Blanks(std::string_view s) : s_(s), space_(s.find(' ')), tab_(s.find('\t')) {}
  // The first space or tab at or past i, or npos.
  size_t from(size_t i) {
    if (space_ < i) space_ = s_.find(' ', i);
    if (tab_ < i) tab_ = s_.find('\t', i);
    return std::min(space_, tab_);
  }

 private:
  std::string_view s_;
  size_t space_, tab_;
};

// Where the n-th word (from 1) of s starts, or npos when it has fewer: read no further. s is a
// piece of a line of clean text (CleanText), whose only blanks are spaces and tabs, so its
// words are those of fields().
size_t nthWord(std::string_view s, size_t n) {
  Blanks blanks(s);
  size_t words = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    if (++words == n) return i;
    i = blanks.from(i);
  }
  return std::string_view::npos;
}

// ---- The rules ----

constexpr size_t kMaxSkills = 24;
constexpr size_t kMaxSectionLine = 120;
constexpr int kBracketDepth = 3;      // lists in brackets inside lists in brackets, and one more
constexpr size_t kNameLines = 6;      // the name is looked for in the first lines only
constexpr size_t kHeadlineLines = 8;  // and the headline in the lines right after it
constexpr size_t kSidebarLines = 30;  // or, past a sidebar read first, within these
constexpr size_t kMaxHeadlineWords = 8;
// The marks a headline's parts stand between: "Data Engineer | Python · Spark".
constexpr std::string_view kHeadlineMarks = "|\u00b7\u2022";
constexpr size_t kItemWords = 6;  // the most words of a skill
constexpr int kMaxYears = 45;

// ---- Vocabularies ----

// "(?:a|b|c)": one alternation of RE2 pieces.
template <class Words>
std::string anyOfList(const Words& words) {
  std::string out = "(?:";
  for (std::string_view w : words) {
    if (out.size() > 3) out += '|';
    out += w;
  }
  return out + ")";
}
std::string anyOf(std::initializer_list<std::string_view> words) { return anyOfList(words); }

// "(?:a|b\s+c)": the phrases of a list of words as one alternation, the longest first (as a
// greedy pattern takes them), their words a run of blanks apart, a hyphen's sides blanks,
// hyphens or nothing apart ("extra-curricular" is "extra - curricular" too).
std::string phrasesOf(std::span<const std::string_view> phrases) {
  std::vector<std::string_view> sorted(phrases.begin(), phrases.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a.size() > b.size(); });
  std::vector<std::string> pieces;
  for (std::string_view phrase : sorted) {
    std::string piece;
    for (auto word : textutil::Fields(phrase)) {
      if (!piece.empty()) piece += "\\s+";
      for (size_t at = 0, dash = 0; at <= word.size(); at = dash + 1) {
        dash = std::min(word.find('-', at), word.size());
        if (at > 0) piece += "[\\s-]*";
        piece += RE2::QuoteMeta(word.substr(at, dash - at));
      }
    }
    pieces.push_back(std::move(piece));
  }
  return anyOfList(pieces);
}

// The sections of the jobs held and of the courses taken, those of a page's main column, every
// section a line may start with, and the words a short heading ends with.
const std::string kWorkSections = phrasesOf(kWorkSectionWords);
const std::string kSchoolSections = phrasesOf(kSchoolSectionWords);
const std::string kMainSections = anyOf({kWorkSections, kSchoolSections, phrasesOf(kMainSectionWords)});
const std::string kSections = anyOf({kMainSections, phrasesOf(kMoreSectionWords)});
const std::string kHeadingEnds = phrasesOf(kHeadingEndWords);
// The labels of contact lines, and the profile sites that stand for one.
const std::string kContactLabels = anyOf({"e-?mail", "mail", "phone", "mobile", "mob", "cell", "tel",
                                          "telephone", "contact", "location", "address", "dob"});
const std::string kProfileSites = anyOf({"linkedin", "github"});
const std::string kContactNumber = R"((?:\s*(?:no\.?|number|id))?)";
// The endings of the web hosts people write without a scheme.
const std::string kHostEndings = anyOf({"com", "in", "io", "org", "dev", "me", "co", "ai", "app", "xyz",
                                        "info", "tech", "site", "page", "link"});
constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
const std::string kMonths = anyOfList(kMonthNames);
// The end of a span of dates still running, and the words of a course not yet finished.
const std::string kPresent =
    anyOf({"present", "current", "now", "till\\s+date", "to\\s+date", "date", "ongoing", "today"});
const std::string kPursuing = "pursuing";
const std::string kInProgress = anyOf({kPresent, kPursuing, "expected"});
const std::string kYearWord = "(?:years?|yrs?)";
const std::string kEmail = R"([\w.+-]+@[\w-]+\.[\w.]+)";
// The kinds of skills a label or a heading names.
std::string kindsOf(bool plural) {
  std::vector<std::string> names;
  for (const Kind& k : kKindNames) {
    names.emplace_back(k.many);
    if (!plural) names.emplace_back(k.one);
  }
  return anyOfList(names);
}
const std::string kKinds = kindsOf(false);
const std::string kPluralKinds = kindsOf(true);
// The words that name a role; the weak ones name none where another stands beside them
// ("QA Automation" in a sidebar).
const std::string kWeakRoles = anyOf({"qa", "devops", "sre", "admin", "leads?", "experts?"});
const std::string kRoleWords = anyOf({"engineers?",
                                      "developers?",
                                      "analysts?",
                                      "architects?",
                                      "managers?",
                                      "consultants?",
                                      "designers?",
                                      "scientists?",
                                      "administrators?",
                                      "testers?",
                                      "programmers?",
                                      "specialists?",
                                      "interns?",
                                      "executives?",
                                      "officers?",
                                      "accountants?",
                                      "teachers?",
                                      "associates?",
                                      "trainees?",
                                      "directors?",
                                      "coordinators?",
                                      "assistants?",
                                      "technicians?",
                                      "heads?",
                                      "founders?",
                                      "co-founders?",
                                      "advis[eo]rs?",
                                      "auditors?",
                                      "lecturers?",
                                      "professors?",
                                      "supervisors?",
                                      "representatives?",
                                      "recruiters?",
                                      "strategists?",
                                      "writers?",
                                      "editors?",
                                      "marketers?",
                                      "researchers?",
                                      "trainers?",
                                      "tutors?",
                                      "counsell?ors?",
                                      "operators?",
                                      "freelancers?",
                                      "partners?",
                                      "generalists?",
                                      "owners?",
                                      "scrum\\s+masters?",
                                      "leaders?",
                                      "doctors?",
                                      "physicians?",
                                      "surgeons?",
                                      "dentists?",
                                      "(?:physio)?therapists?",
                                      "pharmacists?",
                                      "nurses?",
                                      "chemists?",
                                      "economists?",
                                      "statisticians?",
                                      "actuar(?:y|ies)",
                                      "underwriters?",
                                      "bankers?",
                                      "brokers?",
                                      "traders?",
                                      "cashiers?",
                                      "clerks?",
                                      "secretar(?:y|ies)",
                                      "receptionists?",
                                      "chefs?",
                                      "electricians?",
                                      "mechanics?",
                                      "draftsm[ae]n",
                                      "surveyors?",
                                      "planners?",
                                      "buyers?",
                                      "merchandisers?",
                                      "stylists?",
                                      "photographers?",
                                      "animators?",
                                      "artists?",
                                      "journalists?",
                                      "copywriters?",
                                      "translators?",
                                      "lawyers?",
                                      "advocates?",
                                      "attorneys?",
                                      "paralegals?",
                                      "inspectors?",
                                      "agents?",
                                      "pilots?",
                                      "librarians?",
                                      "instructors?",
                                      "educators?",
                                      "nutritionists?",
                                      "sde",
                                      "swe",
                                      "cto",
                                      "ceo",
                                      "cfo",
                                      "vp",
                                      "president",
                                      kWeakRoles});

// The words of a skills heading, and of a heading that reads like a label: these, computer
// skills, skills and tools, and kinds joined ("Tools & Technologies").
const std::string kSkillsHeadings = R"((?i)^\s*)" + phrasesOf(kSkillsHeadingWords);
const std::string kListHeadings =
    R"((?i)^\s*(?:)" + phrasesOf(kListHeadingWords) + "|(?:" + phrasesOf(kComputerWords) +
    R"(\s*(?:/|&|and)?\s*)+skills?|skills\s*(?:&|and|/|\+)\s*)" + phrasesOf(kSkillsAndWords) + "|" +
    phrasesOf(kKindHeadWords) + R"((?:\s*(?:&|and|/|\+|,)\s*(?:programming\s+)?)" + kKinds +
    R"()*(?:\s*\(?\s*known\s*\)?)?))";
// What may follow a heading's words on its line: a note in brackets, then a colon (and any
// items) or a dash at the end; and what stands before those items. A match ends at the colon,
// so a long line of items is not read to its end.
const std::string kHeadingEnd = R"((?:\s*\([^()]*\))?\s*(?::|[\-\x{2013}\x{2014}]?\s*$))";
const std::string kHeadingItems = R"((?:\s*\([^()]*\))?\s*(?::\s*)?)";

// ---- Patterns ----

struct Patterns {
  RE2 email{"(" + kEmail + ")"};
  RE2 emailStart{"^(" + kEmail + ")"};  // an address at a text's start
  // A phone number, its country or area code maybe in brackets: "(416)-858-7321",
  // "(+91) 98450-12345".
  RE2 phone{R"(((?:\(\+?\d{1,3}\)[\s-]*|\+)?\d[\d\s-]{6,}\d))"};
  // A figure of years; the guard keeps "3.5 years" from reading as 5 and "100 years" as 0.
  RE2 years{R"((?:^|[^\d.])(\d{1,2})(?:\.\d+)?\+?\s*)" + kYearWord};
  // A job's tenure written in brackets beside its dates: "(6 years)", "(2 yrs 3 months)",
  // "(8 months)".
  RE2 tenure{R"(\(\s*(?:(\d{1,2}(?:\.\d+)?)\s*\+?\s*)" + kYearWord +
             R"()?\s*(?:(?:and\s+|,\s*)?(\d{1,2})\s*(?:months?|mos?))?\s*\))"};
  RE2 skillsHeading{kSkillsHeadings + kHeadingEnd};
  RE2 skillsHeadingStart{kSkillsHeadings + kHeadingItems};
  // Headings that read like a label when they carry items on their own line ("Tools: Git"):
  // those items are all such a line gives. Kinds may be joined ("Tools & Technologies").
  RE2 listHeading{kListHeadings + kHeadingEnd};
  RE2 listHeadingStart{kListHeadings + kHeadingItems};
  RE2 otherHeading{R"((?i)^\s*(?:professional\s+)?(?:work\s+)?)" + kSections + R"(\b)"};
  // The headings the two above miss: a short line of words ending in a heading word ("5 Years
  // Experience" is none).
  RE2 moreHeading{R"((?i)^\s*(?:[a-z&/'-]+\s+){0,3})" + anyOf({kHeadingEnds, kSections}) + R"(\s*:?\s*$)"};
  RE2 softSkills{R"((?i)^\s*soft\s+skills?\b)"};
  RE2 bullet{
      R"(^[\s\x{25aa}\x{25cf}\x{2022}\x{00b7}\x{25a0}\x{2023}\x{2043}\x{25e6}*>\-\x{2013}\x{2014}]+|^\s*\d+[.)]\s*)"};
  RE2 web{R"((?i)(?:https?://|www\.)[^\s|,;]+|\b[a-z0-9][\w-]*(?:\.[\w-]+)*\.)" + kHostEndings +
          R"(\b(?:/[^\s|,;]*)?)"};
  RE2 mainHeading{R"((?i)\b)" + anyOf({kMainSections, "about\\s+me", "internships?"}) + R"(\b)"};
  // A web address as written in a list: a scheme, "www." or a host with a path.
  RE2 webLink{R"((?i)(?:https?://|www\.)|\b[a-z0-9][\w-]*(?:\.[\w-]+)*\.)" + kHostEndings + "/"};
  RE2 hostEnding{"(?i)" + kHostEndings};
  RE2 nameLabel{R"((?i)^(?:full\s+)?name\s*[:\-\x{2013}]\s*)"};
  // A filled-in template's "[Name: Asha Rao]": group 1 is the name.
  RE2 nameBracket{R"((?i)^\[\s*(?:full\s+)?name\s*[:\-\x{2013}]\s*([^\]]*)\])"};
  // Where the name stops on its line: a contact label, a run of blanks, a tab or a separator.
  RE2 nameEnd{R"((?i)\b)" + anyOf({kContactLabels, kProfileSites}) + kContactNumber +
              R"(\s*[:\-\x{2013}]| {3,}|\t|[|\x{00b7}\x{2022}]| [\-\x{2013}\x{2014}] )"};
  // A contact word standing for the name ("LinkedIn", "Contact me").
  RE2 bareContact{"(?i)" + anyOf({"contact\\s+me", kContactLabels, kProfileSites}) + kContactNumber};
  RE2 roleWord{R"((?i)\b)" + kRoleWords + R"(\b)"};
  RE2 weakRole{R"((?i)\b)" + kWeakRoles + R"(\b)"};
  // The words of hope of a headline, no part of a job's title ("Aspiring Data Analyst").
  RE2 hope{R"((?i)\b(?:aspiring|seeking|fresher)\b)"};
  // The one usual heading that holds a role word.
  RE2 headingRoleWord{R"((?i)\bexecutive\s+(?:summary|profile)\b)"};
  RE2 contactWord{R"((?i)\b)" + kProfileSites + R"(\b|\b)" + kContactLabels + kContactNumber + R"(\s*:)"};
  RE2 degree{
      R"((?i)^\s*(?:b\.?\s?tech|m\.?\s?tech|[bm]\.?\s?e\.?(?:\s|$|,|\()|[bm]\.?\s?sc|[bm]\.?\s?com|[bm]\.?\s?c\.?\s?a\b|[bm]\.?\s?b\.?\s?a\b|[bm]\.?\s?a\.?(?:\s|$|,|\()|b\.?\s?arch|[bm]\.?\s?pharm|ph\.?\s?d|pgd(?:m|ca)|bachelor|masters?\s+degree|master(?:'?s)?\s+(?:of|in)\b|diploma|associate\s+degree))"};
  RE2 placeholder{
      R"((?i)^(?:(?:your|insert|add|upload|paste)\s+)?(?:photo(?:graph)?|picture|image|pic|passport\s+(?:size\s+)?photo)(?:\s+(?:here|placeholder))?$)"};
  // A label standing for the items after it ("Languages", "Frameworks:", "Web Technologies").
  // Only plural names of kinds take words before them: "Distributed Systems" is a skill.
  RE2 labelWords{
      R"((?i)^(?:(?:[\w&/+.'-]+\s+){0,)" + std::to_string(kLabelWords - 1) + "}" + kPluralKinds +
      R"(|cloud|front[\s-]?end|back[\s-]?end|others|operating\s+systems|version\s+control|scripting)\s*:?$)"};
  // A kind heading in capitals inside a skills area ("CLOUD SERVICES").
  RE2 capitalKind{R"(^(?:[A-Z&/+.'-]+\s+){0,3}(?:SERVICES|SKILLS)\s*:?$)"};
  // What is never a skill alone: a kind or a level ("Framework(s)", "Intermediate"), the heading
  // of a skills table's column ("Skill", "Level", "Years"), a list of versions ("17 and 21"),
  // praise ("Quick learner", "Ability to lead").
  RE2 kindOrLevel{
      "(?i)(?:programming|" + kKinds.substr(3, kKinds.size() - 4) +
      R"()(?:\s*\(s\))?|(?:basic|intermediate|advanced|beginner|proficient|familiar|core|expert)(?:\s+level)?|)"
      R"(skills?|levels?|proficiency|ratings?|years?(?:\s+of\s+experience)?)"};
  RE2 versions{R"((?i)v?\d[\d.]*\+?(?:\s*(?:and|or|&|/|to|-)\s*v?\d[\d.]*\+?)*(?:\s*versions?)?)"};
  RE2 praise{R"((?i)^(?:good|great|excellent|quick|ability\s+to|able\s+to|team\s+player)\b)"};
  // A label naming languages, matched at a line's start.
  RE2 languages{
      R"((?i)^(?:(?:spoken|foreign)\s+)?languages?(?:\s+(?:known|spoken|proficiency))?(?:\s*:\s*|\t\s*| {2,}|$))"};
  RE2 spokenLabel{R"((?i)^(?:spoken|foreign)|\b(?:known|spoken|proficiency)\b)"};
  RE2 spokenLanguage{
      R"((?i)^(?:english|hindi|marathi|tamil|telugu|kannada|malayalam|bengali|bangla|gujarati|punjabi|urdu|odia|oriya|assamese|konkani|sanskrit|nepali|french|german|spanish|japanese|chinese|mandarin|korean|arabic|russian|italian|portuguese)\b)"};
  // Statements of total experience.
  RE2 statedYears{
      R"((?:^|[^\d.])(\d{1,2})(?:\.\d+)?\s*\+?\s*)" + kYearWord +
      R"(\.?\s*(?:of\s+)?(?:(?:total|overall|professional|industry|work|working|it|relevant|hands-on|rich|extensive|combined|cumulative)\s+)*(?:experience|exp)\b)"};
  RE2 totalYears{
      R"((?:total|overall)\s+(?:work\s+|professional\s+|it\s+|industry\s+)?(?:experience|exp)\.?\s*(?:of\s+|is\s+|[:\-\x{2013}\x{2014}]\s*)?(?:about\s+|around\s+|over\s+|~\s*)?(\d{1,2})(?:\.\d+)?\s*\+?\s*)" +
      kYearWord};
  RE2 labelledYears{R"(experience\s*[:\-\x{2013}]\s*(\d{1,2})(?:\.\d+)?\s*\+?\s*)" + kYearWord};
  // "3 years 6 months", but not the "(4 years 11 months)" written beside a job's dates.
  RE2 yearsMonths{R"((?:^|[^\d.(])(\d{1,2})\s*)" + kYearWord +
                  R"(\s*(?:and\s+|,\s*)?\d{1,2}\s*(?:months?|mos?)\b)"};
  // A span of dates in lower case: start month (name or number) and year, end the same or
  // "present" and its like.
  const std::string monthYear =
      "(?:(" + kMonths + R"()[a-z]*\.?\s*[,'\x{2019}.\-/]?\s*|(\d{1,2})\s*[/.\-]\s*)?((?:19|20)\d\d))";
  RE2 dateRange{monthYear + R"(\s*(?:-|\x{2013}|\x{2014}|to|till|until)\s*(?:)" + monthYear + "|(" +
                kPresent + "))"};
  // A course still running, in lower case.
  RE2 inProgress{R"(\b)" + kInProgress + R"(\b)"};
  RE2 workSection{R"((?i)\b)" + kWorkSections + R"(\b)"};
  RE2 schoolSection{R"((?i)\b)" + kSchoolSections + R"(\b)"};
  RE2 student{R"((?i)\bstudent\b)"};
  RE2 saysStudent{R"((?i)\b(?:i\s+am|i'm|currently)\s+(?:an?\s+)?(?:[\w-]+\s+){0,4}student\b)"};
  RE2 pursuing{R"(\b)" + kPursuing + R"(\b)"};
  RE2 year{R"(\b((?:19|20)\d\d)\b)"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

bool has(const std::string& line, const RE2& re) { return RE2::PartialMatch(line, re); }

// The results of a rule for lines read again (a page's header or footer, a million copies of
// one line), by the line: the rules cost far more than a lookup. Forgotten all at once when
// kMemoLines are kept; the lines outlive it.
template <class Value>
class LineMemo {
 public:
  template <class Read>
  const Value& of(std::string_view line, Read read) {
    if (auto it = memo_.find(line); it != memo_.end()) return it->second;
    if (memo_.size() >= kMemoLines) memo_.clear();
    return memo_.emplace(line, read()).first->second;
  }

 private:
  static constexpr size_t kMemoLines = 1 << 14;
  std::unordered_map<std::string_view, Value> memo_;
};

// The hyphen, en dash and em dash.
constexpr std::string_view kDashes[] = {"-", "\u2013", "\u2014"};

// Tab , ; | and the middle dot, bullet, small black square and black circle.
constexpr std::string_view kItemSeparators = "\t,;|\u00b7\u2022\u25aa\u25cf";

bool isSeparator(const CodePoint& c) {
  static constexpr auto kASCII = [] {
    std::array<bool, 0x80> is{};
    for (char c : kItemSeparators)
      if (static_cast<unsigned char>(c) < 0x80) is[static_cast<unsigned char>(c)] = true;
    return is;
  }();
  static const std::vector<char32_t> kWide = [] {
    std::vector<char32_t> cps;
    for (size_t at = 0; at < kItemSeparators.size();) {
      const auto sep = decodeAt(kItemSeparators, at);
      if (sep.cp >= 0x80) cps.push_back(sep.cp);
      at += sep.len;
    }
    return cps;
  }();
  if (c.cp < 0x80) return kASCII[c.cp];
  return std::find(kWide.begin(), kWide.end(), c.cp) != kWide.end();
}

bool endsWithSeparator(std::string_view s) {
  s = textutil::TrimSpace(s);
  size_t last = s.size();
  while (last > 0 && (static_cast<unsigned char>(s[last - 1]) & 0xC0) == 0x80) --last;
  if (last == 0) return false;
  --last;
  return isSeparator(decodeAt(s, last));
}

bool hasSeparator(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = decodeAt(s, i);
    if (isSeparator(c)) return true;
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

// The first c in s outside round and square brackets, or npos.
size_t outsideBrackets(std::string_view s, char c) {
  if (s.find(c) == std::string_view::npos) return std::string_view::npos;
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(' || s[i] == '[') ++depth;
    if ((s[i] == ')' || s[i] == ']') && depth > 0) --depth;
    if (s[i] == c && depth == 0) return i;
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
    } else if (depth == 0 && isSeparator(c)) {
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
  // Every bullet or number prefix starts with white space, one of * > - or a digit, or a
  // character of two or three bytes led by 0xC2 (middle dot) or 0xE2 (the others).
  const unsigned char c = out.empty() ? 0 : static_cast<unsigned char>(out[0]);
  if (c == 0 ||
      !(std::isspace(c) || c == '*' || c == '>' || c == '-' || std::isdigit(c) || c == 0xC2 || c == 0xE2))
    return out;
  RE2::Replace(&out, patterns().bullet, "");
  return out;
}

// The item kept, or "" when it is no skill: 1 to 6 words, 2 to 48 bytes, no "@", an ASCII
// letter, and not a kind, a level, a list of versions or praise. The languages C and R are the
// two one-letter skills.
std::string cleanItem(std::string_view raw) {
  const auto& p = patterns();
  std::string s = dropBullet(textutil::TrimSpace(raw));
  s.erase(0, s.find_first_not_of(':'));
  // A dot before a letter starts a name (".NET"); any other trimmed.
  const bool dotName = s.size() > 1 && s[0] == '.' && std::isalnum(static_cast<unsigned char>(s[1]));
  s = (dotName ? "." : "") + trimIf(std::string_view(s).substr(dotName ? 1 : 0), [](char32_t cp) {
        return cp == ' ' || cp == '\t' || cp == '.' || cp == '-' || cp == 0x2013 || cp == 0x2014;
      });
  // What is no blank stays when blanks are collapsed: more than 48 bytes of it are no item.
  size_t kept = 0;
  for (size_t k = 0; k < s.size() && kept <= 48;) {
    const auto c = decodeAt(s, k);
    if (!textutil::TrimSpace(std::string_view(s).substr(k, c.len)).empty()) kept += c.len;
    k += c.len;
  }
  if (kept > 48) return "";
  s = textutil::CollapseSpace(s);
  if (s == "C" || s == "R") return s;
  if (s.size() < 2 || s.size() > 48) return "";
  size_t words = fields(s).size();
  if (words < 1 || words > kItemWords) return "";
  // A web link holds a "." or a ":".
  if (s.find('@') != std::string::npos || (s.find_first_of(".:") != std::string::npos && has(s, p.webLink)))
    return "";
  if (RE2::FullMatch(s, p.kindOrLevel) || RE2::FullMatch(s, p.versions) || has(s, p.praise)) return "";
  bool letter = false;
  for (unsigned char c : s) letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter ? s : "";
}

// A label standing alone on its line, with or without a colon.
bool isLabel(const std::string& line) {
  std::string s = dropBullet(line);
  return !hasSeparator(s) && RE2::FullMatch(s, patterns().labelWords);
}

// Where the first kLabelWords words of s and the character after them end: a colon or blank
// past that stands after more than kLabelWords words, so it ends no label.
size_t labelReach(std::string_view s) {
  const size_t word = nthWord(s, kLabelWords + 1);
  return word == std::string_view::npos ? s.size() : word + 1;
}

// A line split at its first tab, run of blanks or dash between blanks before reach, with text
// before it and after: the head, the rest past the blanks that follow, and whether it was a dash.
struct BlankSplit {
  std::string_view head, rest;
  bool dash = false;
};

std::optional<BlankSplit> splitAtBlank(std::string_view s, size_t reach) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  // Every separator starts at a space or a tab.
  Blanks blanks(s);
  for (size_t i = blanks.from(1); i < reach && i + 1 < s.size(); i = blanks.from(i + 1)) {
    size_t least = 0, end = 0;  // past the shortest separator, and past the longest
    bool dash = false;
    if (s[i] == '\t') {
      least = end = i + 1;
    } else if (s[i] == ' ' && s[i + 1] == ' ') {
      least = end = i + 2;
      while (end < s.size() && s[end] == ' ') ++end;
    } else if (s[i] == ' ') {
      for (std::string_view d : kDashes)
        if (s[i + 1] == d[0] && s.substr(i + 1).starts_with(d) &&
            s.substr(i + 1 + d.size()).starts_with(' ')) {
          least = end = i + 2 + d.size();
          dash = true;
        }
    }
    if (least == 0 || least >= s.size()) continue;
    // The blanks after it, all but a last character: the rest is never empty.
    size_t rest = std::min(end, s.size() - 1);
    while (rest + 1 < s.size() && blank(s[rest])) ++rest;
    return BlankSplit{s.substr(0, i), s.substr(rest), dash};
  }
  return std::nullopt;
}

// The text after a label that ends at a tab or a run of blanks instead of a colon: the label
// has at most kLabelWords words and no separator, and is a label word or is followed by a list.
// A dash between blanks ends a label too; what stands before one and is no label word heads a
// list of its own ("Python - Pandas, NumPy" gives all three). reach is labelReach(s).
std::optional<std::string> afterBlankLabel(const std::string& s, size_t reach) {
  const auto& p = patterns();
  auto split = splitAtBlank(s, reach);
  if (!split) return std::nullopt;
  const std::string head = trim(split->head);
  const std::string_view rest = split->rest;
  if (head.empty() || fields(head).size() > kLabelWords || hasSeparator(head)) return std::nullopt;
  std::string restNoTabs(rest);
  std::replace(restNoTabs.begin(), restNoTabs.end(), '\t', ' ');
  const bool label = RE2::FullMatch(head, p.labelWords);
  if (!hasSeparator(restNoTabs) && !label) return std::nullopt;
  if (split->dash && !label) return head + ", " + std::string(rest);
  return std::string(rest);
}

// The items of a line: without its bullet and without a label of at most kLabelWords words
// before a colon, a tab or a run of blanks.
std::string withoutLabel(std::string_view line) {
  std::string s = dropBullet(line);
  const size_t reach = labelReach(s);
  auto colon = outsideBrackets(std::string_view(s).substr(0, reach), ':');
  if (colon != std::string::npos && colon > 0 &&
      fields(std::string_view(s).substr(0, colon)).size() <= kLabelWords)
    return s.substr(colon + 1);
  if (auto rest = afterBlankLabel(s, reach)) return *rest;
  return s;
}

// A technology the scan knows ("python", "machine learning"), or one of the languages C and R,
// in any letter case.
bool knownTechnology(std::string_view item) {
  static const std::unordered_set<std::string> known = [] {
    std::unordered_set<std::string> words(TechWords().begin(), TechWords().end());
    words.insert({"c", "r"});
    return words;
  }();
  return known.contains(textutil::Lower(textutil::CollapseSpace(textutil::TrimSpace(item))));
}

struct SkillList {
  std::set<std::string> seen;  // lower case
  std::vector<std::string> list;
  // The items and lines read already, as written: read again they add nothing, and a list
  // of one item repeated a million times costs a lookup per repeat.
  std::unordered_set<std::string> tried;
  static constexpr size_t kTriedItem = 256;  // a longer one costs a read of it either way

  bool full() const { return list.size() >= kMaxSkills; }
  // A list's last item after ", and" is the item alone. "A and B" is two items where both sides
  // are known technologies ("R and Python", "Machine Learning and Deep Learning"), or single
  // words in a list of single words ("Java, Python and Go"); else one ("Design and Analysis of
  // Algorithms", "Mergers and Acquisitions, Health and Safety").
  void take(std::string_view item, bool amongWords = false) {
    item = withoutAnd(item);
    if (auto at = item.find(" and "); at != std::string_view::npos) {
      const auto left = item.substr(0, at), right = item.substr(at + 5);
      const bool words = amongWords && fields(left).size() == 1 && fields(right).size() == 1;
      if ((words || (knownTechnology(left) && knownTechnology(right))) && !cleanItem(left).empty() &&
          !cleanItem(right).empty()) {
        addClean(left);
        addClean(right);
        return;
      }
    }
    addClean(item);
  }
  static std::string_view withoutAnd(std::string_view item) {
    item = textutil::TrimSpace(item);
    if (item.size() > 4 && (item.substr(0, 4) == "and " || item.substr(0, 4) == "And "))
      item.remove_prefix(4);
    return item;
  }
  // Each piece's other pieces are single words, before any bracket ("JAVA (core)"): the pieces
  // of a list of two or more, of which at most one (the one that may join two) is longer.
  static std::vector<bool> amongWords(const std::vector<std::string_view>& pieces) {
    auto longer = [](std::string_view piece) {
      piece = withoutAnd(piece);
      return fields(piece.substr(0, piece.find_first_of("(["))).size() > 1;
    };
    size_t longerPieces = 0;
    for (auto piece : pieces) longerPieces += longer(piece);
    std::vector<bool> out;
    for (auto piece : pieces) out.push_back(pieces.size() >= 2 && longerPieces == (longer(piece) ? 1u : 0u));
    return out;
  }
  void addClean(std::string_view item) {
    if (full()) return;
    std::string c = cleanItem(item);
    if (c.empty()) return;
    if (!seen.insert(textutil::Lower(c)).second) return;
    list.push_back(std::move(c));
  }
  void takeLine(std::string_view line) {
    if (full()) return;
    const std::string s = withoutLabel(line);
    takeList(splitItems(s));
  }
  void takeList(const std::vector<std::string_view>& pieces, int depth = 0) {
    const std::vector<bool> words = amongWords(pieces);
    for (size_t i = 0; i < pieces.size(); ++i) takeItem(pieces[i], words[i], depth);
  }
  // "Head (a, b, c)" gives Head, then a, b and c ("SQL (MySQL)" both, "Database (MySQL)"
  // MySQL: a kind is no skill); a label inside the brackets is dropped ("Frameworks: React").
  // Any other item, and one in brackets deeper than kBracketDepth, is taken whole: each level
  // reads its text once, so a line of nested brackets costs a few passes over it.
  void takeItem(std::string_view item, bool amongWords, int depth) {
    item = textutil::TrimSpace(item);
    if (full() || (item.size() <= kTriedItem && !tried.emplace(item).second)) return;
    // Each bracket looked for on its own: find_first_of reads the set at every character.
    size_t open = std::min(item.find('('), item.find('['));
    if (open != std::string_view::npos && depth < kBracketDepth) {
      size_t close = closingBracket(item, open);
      if (close == std::string_view::npos || close + 1 == item.size()) {
        size_t end = close == std::string_view::npos ? item.size() : close;
        take(item.substr(0, open));
        const std::string inner = withoutLabel(item.substr(open + 1, end - open - 1));
        takeList(splitItems(inner), depth + 1);
        return;
      }
    }
    take(item, amongWords);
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
  if (nthWord(line, kMaxHeadingWords + 1) != std::string_view::npos) return false;
  if (has(line, p.otherHeading)) {
    if (!namesRole(line)) return true;
    auto colon = line.find(':');
    return colon != std::string::npos && has(line.substr(0, colon), p.otherHeading);
  }
  return has(line, p.moreHeading) && !namesRole(line);
}

// isHeading of lines, each distinct line read once: the rules ask it of a line in several
// places.
class Headings {
 public:
  bool operator()(const std::string& line) {
    return memo_.of(line, [&line] { return isHeading(line); });
  }

 private:
  LineMemo<bool> memo_;
};

// The first phone number on a line, as a piece of it: a match of the phone pattern with at
// least ten digits, or eight after a "+"; a span of years ("2015 - 2019") or a shorter figure is
// none. Empty when the line has none.
re2::StringPiece phoneIn(std::string_view line) {
  // A line with fewer digits holds none.
  const size_t inLine =
      std::count_if(line.begin(), line.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
  if (inLine < 8 || (inLine < 10 && line.find('+') == std::string_view::npos)) return {};
  re2::StringPiece in(line.data(), line.size()), m;
  while (RE2::FindAndConsume(&in, patterns().phone, &m)) {
    const size_t digits =
        std::count_if(m.begin(), m.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    if (digits >= 10 || (m.find('+') < 2 && digits >= 8)) return m;
  }
  return {};
}

// The line's phone number, or "" when it has none or one longer than kMaxPhone.
std::string phoneOn(std::string_view line) {
  re2::StringPiece m = phoneIn(line);
  std::string phone = trim(std::string_view(m.data(), m.size()));
  if (phone.size() > kMaxPhone) phone.clear();
  return phone;
}

// A line giving contacts: an e-mail, a phone number, a web address, LinkedIn or GitHub, or a
// contact label.
bool isContact(const std::string& line) {
  const auto& p = patterns();
  return has(line, p.email) || !phoneIn(line).empty() || has(line, p.web) || has(line, p.contactWord);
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
  if (auto phone = phoneIn(s); !phone.empty()) cut = std::min(cut, size_t(phone.data() - s.data()));
  auto separator = [](char32_t cp) {
    return cp == ' ' || cp == '\t' || cp == '|' || cp == ',' || cp == ';' || cp == ':' || cp == '/' ||
           cp == '(' || cp == '[' || cp == ']' || cp == '-' || cp == 0x00b7 || cp == 0x2022 || cp == 0x2013 ||
           cp == 0x2014;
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
    words = std::max(words, fields(part).size());
  if (words == 0 || words > kMaxHeadlineWords || !namesRole(line)) return false;
  if (isContact(line) || has(line, p.degree) || RE2::FullMatch(line, p.placeholder)) return false;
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
      if (has(l, p.mainHeading) && !namesRole(l)) break;
      sidebar = true;
      continue;
    }
    if (!sidebar || hasSeparator(l) || fields(l).size() < 2 || !isRoleLine(l, lowerName)) continue;
    std::string strong = l;
    RE2::GlobalReplace(&strong, p.weakRole, "");
    if (namesRole(strong)) return l;
  }
  return "";
}

// A label naming spoken languages ("Languages Known", "Languages: English, Hindi") ends a
// skills section; "Languages: Python, SQL" is a label of the section's items.
bool isSpokenLanguages(const std::vector<std::string>& lines, size_t i) {
  const auto& p = patterns();
  const std::string label = dropBullet(lines[i]);
  re2::StringPiece m;
  if (!p.languages.Match(label, 0, label.size(), RE2::ANCHOR_START, &m, 1)) return false;
  std::string rest = label.substr(m.size());
  if (RE2::PartialMatch(m, p.spokenLabel)) return true;
  if (trim(rest).empty() && i + 1 < lines.size()) rest = lines[i + 1];
  const std::string items = dropBullet(rest);
  return has(trim(splitItems(items)[0]), p.spokenLanguage);
}

// A long line inside a section is read when it is a list: two or more pieces between item
// separators and brackets, none longer than an item may be.
bool isLongList(const std::string& line) {
  const std::string s = withoutLabel(line);
  size_t pieces = 0, start = 0;
  for (size_t i = 0; i <= s.size();) {
    const auto c = i < s.size() ? decodeAt(s, i) : CodePoint{0, 1};
    if (i == s.size() || c.cp == '(' || c.cp == ')' || c.cp == '[' || c.cp == ']' || isSeparator(c)) {
      const auto piece = textutil::TrimSpace(std::string_view(s).substr(start, i - start));
      if (!piece.empty() && ++pieces && nthWord(piece, kItemWords + 1) != std::string_view::npos)
        return false;
      start = i + c.len;
    }
    i += c.len;
  }
  return pieces >= 2;
}

// A line of capitals the rules do not know, set as a heading in a skills area: three words or
// more, no bullet and no list separator ("RELEVANT COURSES TAKEN"; "AWS", "CORE JAVA" and
// "HTML & CSS" are items: a sign is no word).
bool isCapitalsHeading(const std::string& line) {
  size_t lettered = 0;  // words with letters, counted up to three
  for (size_t i = 0; i < line.size() && lettered < 3;) {
    size_t end = std::min(line.find(' ', i), line.find('\t', i));
    if (end == std::string::npos) end = line.size();
    lettered += end > i && hasLetter(std::string_view(line).substr(i, end - i));
    i = end + 1;
  }
  return lettered >= 3 && !hasSeparator(line) && dropBullet(line) == line && capitalLetters(line) > 0;
}

bool hasLowerCase(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

enum class SkillsHeading { kNone, kSection, kList };

// The items a heading line carries: what follows its words and colon, without the blanks and
// the dash at its end. Read past the match of its start, so a long line is never matched whole
// for a group.
std::string headingItems(const std::string& line, const RE2& start) {
  re2::StringPiece m;
  if (!start.Match(line, 0, line.size(), RE2::ANCHOR_START, &m, 1)) return "";
  std::string_view rest = std::string_view(line).substr(m.size());
  auto blankEnd = [&rest] {
    while (!rest.empty() && std::string_view(" \t\n\f\r").find(rest.back()) != std::string_view::npos)
      rest.remove_suffix(1);
  };
  blankEnd();
  for (std::string_view dash : kDashes)
    if (rest.ends_with(dash)) {
      rest.remove_suffix(dash.size());
      break;
    }
  blankEnd();
  return std::string(rest);
}

// Whether line is a skills heading, and which kind; items gets the text after its colon.
SkillsHeading skillsHeadingOf(const std::string& line, std::string* items) {
  const auto& p = patterns();
  if (has(line, p.skillsHeading)) {
    *items = headingItems(line, p.skillsHeadingStart);
    return SkillsHeading::kSection;
  }
  if (has(line, p.listHeading)) {
    *items = headingItems(line, p.listHeadingStart);
    return SkillsHeading::kList;
  }
  return SkillsHeading::kNone;
}

std::vector<std::string> readSkillSections(const std::vector<std::string>& lines, Headings& heading) {
  const auto& p = patterns();
  SkillList skills;
  // The lines read in a list already, that ended none: read again they add nothing.
  std::unordered_set<std::string_view> read;
  LineMemo<bool> opensList;  // most lines open none: read once for a line read again
  for (size_t i = 0; i < lines.size() && !skills.full();) {
    std::string items;
    if (!opensList.of(lines[i], [&] {
          return skillsHeadingOf(lines[i], &items) != SkillsHeading::kNone && !has(lines[i], p.otherHeading);
        })) {
      ++i;
      continue;
    }
    SkillsHeading kind = skillsHeadingOf(lines[i], &items);
    skills.takeLine(items);
    // Items in lower case: below them a line of capitals is a heading, in a list of items in
    // capitals ("JAVA", "SPRING BOOT") an item.
    bool lowerItems = hasLowerCase(items);
    // A heading alone in its text box or table cell heads the items of the next one: the end
    // mark right after it ends nothing.
    bool listed = !trim(items).empty();
    ++i;
    // "Tools: Git" outside a section gives its own items only.
    if (kind == SkillsHeading::kList && !trim(items).empty()) continue;
    for (; i < lines.size() && !skills.full(); ++i) {
      const auto& l = lines[i];
      if (read.contains(l)) continue;
      if (skillsHeadingOf(l, &items) != SkillsHeading::kNone) {
        skills.takeLine(items);
        lowerItems = lowerItems || hasLowerCase(items);
        listed = listed || !trim(items).empty();
        read.insert(l);
        continue;
      }
      if (l == kEndMark && !listed) continue;
      listed = true;
      // Soft skills with their items on their line are a row of labelled ones, left out ("Soft
      // Skills<tab>Teamwork" between "Programming<tab>Python" and "Framework<tab>Flutter"); a row
      // that runs on to the next line ("Soft Skills: Teamwork,") ends the list, as its lines
      // are not told from the list's.
      if (has(l, p.softSkills) && !endsWithSeparator(l) && withoutLabel(l) != dropBullet(l) &&
          !trim(withoutLabel(l)).empty())
        continue;
      // A page's or a column's end, soft skills and spoken languages end it.
      if (l == kEndMark || has(l, p.softSkills) || isSpokenLanguages(lines, i)) break;
      const bool label = isLabel(l) || RE2::FullMatch(l, p.capitalKind);
      if (has(l, p.otherHeading) || (!label && (heading(l) || (lowerItems && isCapitalsHeading(l))))) break;
      if (l.size() > kMaxSectionLine && !isLongList(l)) break;
      if (!label) {
        skills.takeLine(l);
        lowerItems = lowerItems || hasLowerCase(withoutLabel(l));
      }
      // A label of languages reads the next line: it may end the list another time.
      const std::string unbulleted = dropBullet(l);
      if (!p.languages.Match(unbulleted, 0, unbulleted.size(), RE2::ANCHOR_START, nullptr, 0)) read.insert(l);
    }
  }
  return skills.list;
}

// The technology words named on a line that is not about hiring. The lines are lower-cased and
// joined once, and each word list is looked for in one pass over the whole: a hiring word's
// lines are cut out first. No word holds a line break, so a word found in the joined text is
// found on one line.
std::vector<std::string> scanTechWords(const std::vector<std::string>& lines) {
  static const textutil::KeywordSet hiringWords(textutil::HiringWords()), techWords(TechWords());
  std::string all;
  for (const auto& l : lines) {
    all += l;
    all += '\n';
  }
  all = textutil::Lower(all);
  std::vector<char> found;
  hiringWords.Find(all, found);
  if (std::find(found.begin(), found.end(), 1) != found.end()) {
    std::vector<bool> hiring(all.size());  // by the byte that starts a hiring line
    for (size_t k = 0; k < found.size(); ++k)
      for (size_t at = found[k] ? textutil::FindKwLower(textutil::HiringWords()[k], all) : std::string::npos;
           at != std::string::npos;) {
        const size_t start = all.rfind('\n', at), end = all.find('\n', at);
        hiring[start == std::string::npos ? 0 : start + 1] = true;
        at = textutil::FindKwLower(textutil::HiringWords()[k], all, end + 1);
      }
    std::string kept;
    for (size_t at = 0; at < all.size();) {
      const size_t end = all.find('\n', at) + 1;
      if (!hiring[at]) kept.append(all, at, end - at);
      at = end;
    }
    all = std::move(kept);
  }
  techWords.Find(all, found);
  std::vector<std::string> out;
  for (size_t k = 0; k < found.size(); ++k)
    if (found[k]) out.push_back(TechWords()[k]);
  return out;
}

// ---- E-mail ----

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

// The first e-mail address of the lines of at most kMaxEmail bytes.
std::string emailIn(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (std::string email = emailAt(lines, i); !email.empty() && email.size() <= kMaxEmail) return email;
  return "";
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
  if (!name.empty())
    return static_cast<int>(std::find(kMonthNames.begin(), kMonthNames.end(), name) - kMonthNames.begin()) +
           1;
  if (number.empty()) return 1;
  int m = std::stoi(number);
  return m >= 1 && m <= 12 ? m : 0;
}

// What the dated entries tell of the years worked.
struct Dates {
  int span = 0;           // whole years from the first start to the last end of the dated jobs
  int tenures = -1;       // the tenures written beside two or more dated jobs, added up (the
                          // months their dates cover where those overlap); else -1
  bool studying = false;  // a course is still running: dates tell nothing of the years worked
};

// A line of the education section that shows its course still running: "present", "pursuing",
// "expected", or a year still to come.
bool courseRunning(const std::string& lower, int thisYear) {
  const auto& p = patterns();
  if (has(lower, p.inProgress)) return true;
  re2::StringPiece in(lower);
  int y = 0;
  while (RE2::FindAndConsume(&in, p.year, &y))
    if (y > thisYear) return true;
  return false;
}

// The months of a job's tenure ("(2 yrs 3 months)"), or -1 when its line states none.
int tenureMonths(const std::string& lower) {
  re2::StringPiece in(lower);
  std::string years, months;
  int total = -1;
  while (RE2::FindAndConsume(&in, patterns().tenure, &years, &months)) {
    if (years.empty() && months.empty()) continue;
    double y = years.empty() ? 0 : ParseNumber(years).value_or(0);
    total = std::max(total, 0) + static_cast<int>(y * 12 + 0.5) + (months.empty() ? 0 : std::stoi(months));
  }
  return total;
}

// The jobs a line of an experience section dates, in months ("present" is today), and the
// tenure written beside them (-1 when the line dates none or states none).
struct DatedJobs {
  std::vector<std::pair<int, int>> spans;
  int tenure = -1;
};

DatedJobs datedJobs(const std::string& lower, const LocalTime& today) {
  const auto& p = patterns();
  const int now = today.year * 12 + today.month - 1;
  DatedJobs jobs;
  re2::StringPiece in(lower);
  std::string m1, n1, y1, m2, n2, y2, present;
  while (RE2::FindAndConsume(&in, p.dateRange, &m1, &n1, &y1, &m2, &n2, &y2, &present)) {
    int sm = monthOf(m1, n1), em = present.empty() ? monthOf(m2, n2) : today.month;
    if (sm == 0 || em == 0) continue;
    int start = std::stoi(y1) * 12 + sm - 1;
    int end = present.empty() ? std::stoi(y2) * 12 + em - 1 : now;
    if (end < start || end > now) continue;
    jobs.spans.emplace_back(start, end);
  }
  if (!jobs.spans.empty()) jobs.tenure = tenureMonths(lower);
  return jobs;
}

// The dated jobs of the experience sections, the courses of the education section, and a
// student's own word before the first section or in a sentence.
Dates readDates(const std::vector<std::string>& lines, Headings& heading) {
  const auto& p = patterns();
  const LocalTime today = ToLocal(Now());
  int months = 0, tenures = 0;
  std::vector<std::pair<int, int>> spans;  // of the dated jobs, in months
  enum class Section { kTop, kExperience, kEducation, kOther } section = Section::kTop;
  // What a line tells wherever it stands: the section a heading opens, and a student's word.
  struct LineFacts {
    std::optional<Section> opens;
    bool student = false, saysStudent = false, pursuing = false;
  };
  LineMemo<LineFacts> factsOf;
  LineMemo<DatedJobs> jobsOn;
  Dates d;
  for (const auto& line : lines) {
    const LineFacts& facts = factsOf.of(line, [&line, &p, &heading] {
      LineFacts f;
      if (heading(line)) {
        const bool work = has(line, p.workSection), school = has(line, p.schoolSection);
        f.opens = school ? (work ? Section::kOther : Section::kEducation)
                         : (work ? Section::kExperience : Section::kOther);
        return f;
      }
      const std::string lower = textutil::Lower(line);
      if (Contains(lower, "student")) {
        f.student = has(line, p.student);
        f.saysStudent = has(line, p.saysStudent);
      }
      f.pursuing = Contains(lower, kPursuing) && has(lower, p.pursuing);
      return f;
    });
    if (facts.opens) {
      section = *facts.opens;
      continue;
    }
    if ((section == Section::kTop ? facts.student : facts.saysStudent) || facts.pursuing ||
        (!d.studying && section == Section::kEducation && courseRunning(textutil::Lower(line), today.year)))
      d.studying = true;
    if (section != Section::kExperience) continue;
    const DatedJobs& jobs =
        jobsOn.of(line, [&line, &today] { return datedJobs(textutil::Lower(line), today); });
    spans.insert(spans.end(), jobs.spans.begin(), jobs.spans.end());
    if (jobs.tenure >= 0) {
      months += jobs.tenure;
      ++tenures;
    }
  }
  // Jobs held at once count once: where the dated spans overlap, their tenures would add up
  // twice, and the months the spans cover together stand for them.
  std::sort(spans.begin(), spans.end());
  int covered = 0, added = 0, reach = INT_MIN;
  for (const auto& [start, end] : spans) {
    added += end - start;
    covered += std::max(0, end - std::max(start, reach));
    reach = std::max(reach, end);
  }
  if (!spans.empty()) d.span = (reach - spans.front().first) / 12;
  if (tenures >= 2) d.tenures = (covered < added ? covered : months) / 12;
  return d;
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
    if (std::string l = trim(raw); !l.empty()) marked.push_back(std::move(l));
  }
  const bool ends = std::find(marked.begin(), marked.end(), kEndMark) != marked.end();
  if (ends)
    std::copy_if(marked.begin(), marked.end(), std::back_inserter(unmarked),
                 [](const std::string& l) { return l != kEndMark; });
  const std::vector<std::string>& lines = ends ? unmarked : marked;
  ParsedResume r;
  Headings heading;
  size_t after = 0;  // the headline is looked for from here
  std::string rest;  // and first in what follows the name on its line
  // The name stands before the first section: what follows a heading (a sidebar's skills or
  // address read before the main column) is no name.
  // Lines without letters (icons, a date) use up none of the lines it is looked for in.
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
  r.email = emailIn(marked);
  // Looked for line by line: the pattern's \s would otherwise run on into the next line's
  // figures ("+91 98450 12345\n5 years" is no phone number).
  for (size_t i = 0; i < lines.size() && r.phone.empty(); ++i) r.phone = phoneOn(lines[i]);

  std::string lower = textutil::Lower(text);
  const Dates dates = readDates(lines, heading);
  // Every figure of years stands before a year word: a text without one states none.
  const bool yearWords = Contains(lower, "yr") || Contains(lower, "year");
  if (int stated = yearWords ? statedYears(lower) : -1; stated >= 0) {
    r.years = stated;
  } else if (dates.studying) {
    r.years = 0;
  } else if (dates.tenures >= 0) {
    r.years = dates.tenures;
  } else {
    r.years = std::max({0, yearWords ? largestFigure(lower, p.years) : -1, dates.span});
  }

  r.skills = readSkillSections(marked, heading);
  if (r.skills.empty()) r.skills = scanTechWords(lines);
  return r;
}

std::vector<std::string> HeadlineTitles(const std::string& headline) {
  const auto& p = patterns();
  std::vector<std::string> out;
  for (const auto& role : headlineRoles(headline)) {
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
      if (!t.empty() && fields(t).size() <= 6 && out.size() < kMaxTitles) out.push_back(std::move(t));
    if (out.size() == kMaxTitles) break;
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
