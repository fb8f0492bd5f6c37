/*
 * Answers application questions by fixed rules from the profile and the resume text. FromProfile
 * joins the user's own rows with those of BuiltinBank and prepares skill years, resume text and
 * cities; autoAnswer then runs a question through long-phrase rows, years of experience, past
 * employers, preferred places and the ordinary rows. Each rule passes its answer through fit and
 * PickOption, so an answer that matches none of the offered options counts as no answer. Questions
 * must come in lower case, as normQ makes them, because some patterns and substring tests are
 * case-sensitive.
 */
#include "engine/bank.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/clock.h"
#include "base/text.h"
#include "engine/bank_detail.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

namespace {

// Patterns are compiled once, on first use, and shared read-only.
struct Patterns {
  RE2 yearsWords{R"((?i)(how many|years?|yrs|experience|exp\b))"};
  RE2 yesNoOpening{R"((?i)^\s*(do|does|have|has|are|is|did|can|will|would|were)\s+you\b)"};
  RE2 amountWords{R"((?i)how many|how much|number of)"};
  // Captures from the first fitting keyword to the end of the text. In "how many years of
  // experience do you have in python" the match starts at "years of", so the capture is
  // "experience do you have in python" and leadingFiller has to cut it down to "python".
  RE2 yearsSubject{
      R"((?i)(?:experience|exp\.?|expertise|years?|yrs)\s+(?:do you have\s+|you have\s+|of hands-on\s+|hands-on\s+)?(?:working\s+)?(?:in|on|with|using|of)\s+(.+)$)"};
  RE2 parenthesis{R"(\([^)]*\))"};
  RE2 exampleTail{
      R"((?i)[,;:\s]+(including|incl\.?|such as|like|e\.?g\.?|especially|along with|as well as|with focus on)\b.*$)"};
  RE2 orWord{R"((?i)\bor\b)"};
  RE2 leadingFiller{
      R"(^(?:(?:experience|exp|hands-on|of|do you have|you have|in|on|with|using|working|your|any)\b[\s.]*)+)"};
  RE2 trailingFiller{R"(\s*(?:do you have|you have|do you possess)$)"};
  RE2 skillSeparator{R"(\s*(?:,|/|&|\band\b|\bor\b|\+)\s*)"};
  RE2 fillerWords{
      R"((?i)\b(development|developer|programming|technologies|technology|framework|frameworks|platform|platforms|tools?|stack|skills?|hands-on|relevant|working|experience|the|of|years?|designing|developing|building|implementing|delivering|applications?|apps?|based|solutions?|systems?|projects?|production|enterprise|grade|scale|scalable|domain|role|concepts?)\b)"};
  // Case-sensitive, like leadingFiller and trailingFiller: the text must already be in lower case.
  RE2 totalWords{R"(\b(total|overall|professional|industry|career|work experience|it experience)\b)"};
  RE2 employedAt{
      R"((?i)(?:previously|earlier|ever|already|formerly|in the past)?\s*(?:been\s+)?(?:employed|worked|working|an employee)\s+(?:by|with|for|at|in)\s+([a-z0-9&.\- ]{2,60}))"};
  RE2 exEmployee{R"((?i)ex[- ]?employee\s+(?:of\s+)?([a-z0-9&.\- ]{2,60}))"};
  RE2 number{R"((\d+(?:\.\d+)?))"};  // one group, for FindAndConsume
};

// A function-local static is initialised once even when several threads make the first call.
const Patterns& pat() {
  static const Patterns p;
  return p;
}

// Names that count as the same skill. They are kept in lower case because the lookups compare
// lower-case text. The table is static since aliasIndex stores pointers to its groups.
const std::vector<std::vector<std::string>>& aliasGroups() {
  static const std::vector<std::vector<std::string>> groups = {
      {"llm", "llms", "large language model", "large language models"},
      {"generative ai", "genai", "gen ai", "gen-ai"},
      {"agentic ai", "agentic", "ai agents", "ai agent", "agentic ai frameworks", "multi-agent",
       "multi agent"},
      {"node.js", "nodejs", "node js", "node"},
      {"nestjs", "nest.js", "nest js"},
      {"golang", "go lang", "go language"},
      {"javascript", "java script"},
      {"typescript", "type script"},
      {"aws", "amazon web services"},
      {"gcp", "google cloud", "google cloud platform"},
      {"azure", "microsoft azure"},
      {"machine learning", "ml"},
      {"artificial intelligence", "ai"},
      {"rag", "retrieval augmented generation", "retrieval-augmented generation"},
      {"angular", "angularjs", "angular js"},
      {"react", "reactjs", "react.js", "react js"},
      {"postgresql", "postgres"},
      {"kubernetes", "k8s"},
      {"ci/cd", "cicd", "ci cd"},
      {"rest api", "rest apis", "restful"},
      {"microservices", "micro services", "microservice"},
      {"python", "python development", "python developer"},
  };
  return groups;
}

// Maps each name to its group. The transparent comparison allows a lookup by string_view without
// building a string. If a name stood in two groups, emplace would keep the first.
const std::map<std::string, const std::vector<std::string>*, std::less<>>& aliasIndex() {
  static const auto index = [] {
    std::map<std::string, const std::vector<std::string>*, std::less<>> m;
    for (const auto& g : aliasGroups())
      for (const auto& name : g) m.emplace(name, &g);
    return m;
  }();
  return index;
}

// Words too broad to ask the user about on their own account. yearsQuestion reports them as
// unknown only when the question names nothing more exact.
const std::vector<std::string> kGenericSkillWords = {"ai",           "ml",        "it",          "software",
                                                     "architecture", "architect", "engineering", "design"};

// Names treated as one place when locations are compared, in lower case like the text they are
// compared with.
const std::vector<std::vector<std::string>> kCityGroups = {
    {"delhi ncr", "delhi", "new delhi", "noida", "greater noida", "gurugram", "gurgaon", "ghaziabad",
     "faridabad", "ncr"},
    {"bengaluru", "bangalore"},
    {"mumbai", "navi mumbai", "thane", "mumbai (all areas)"},
    {"chennai", "madras"},
    {"hyderabad", "secunderabad"},
    {"pune"},
    {"kolkata", "calcutta"},
};

bool has(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool containsAny(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (auto p : parts)
    if (Contains(s, p)) return true;
  return false;
}

// s without any of the bytes of `cut` at either end.
std::string_view trimSet(std::string_view s, std::string_view cut) {
  // The result is a view into s, so s must outlive it.
  size_t b = s.find_first_not_of(cut);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(cut);
  return s.substr(b, e - b + 1);
}

std::string_view trimRightSet(std::string_view s, std::string_view cut) {
  size_t e = s.find_last_not_of(cut);
  if (e == std::string_view::npos) return {};
  return s.substr(0, e + 1);
}

// The filler words turned into blanks and the remaining words joined by one blank.
std::string stripFiller(std::string_view s) {
  std::string t(s);
  RE2::GlobalReplace(&t, pat().fillerWords, " ");
  return textutil::CollapseSpace(t);
}

// Pieces of s between the matches of re (a pattern that never matches empty).
std::vector<std::string> splitRE(std::string_view s, const RE2& re) {
  std::vector<std::string> out;
  size_t start = 0, pos = 0;
  re2::StringPiece text(s.data(), s.size());
  re2::StringPiece m;
  // Matches are located by pointer distance from the start of s. Two separators in a row give an
  // empty piece: "a, and b" becomes "a", "" and "b", and yearsQuestion skips the empty one.
  // Without a match the whole text is the single piece.
  while (pos <= s.size() && re.Match(text, pos, s.size(), RE2::UNANCHORED, &m, 1)) {
    size_t mb = static_cast<size_t>(m.data() - s.data());
    if (m.empty()) {  // cannot happen with the separator, but never loop forever
      pos = mb + 1;
      continue;
    }
    out.emplace_back(s.substr(start, mb - start));
    start = pos = mb + m.size();
  }
  out.emplace_back(s.substr(start));
  return out;
}

std::vector<double> numbersIn(std::string_view s) {
  std::vector<double> out;
  re2::StringPiece in(s.data(), s.size());
  re2::StringPiece m;
  // FindAndConsume moves the input past each match, which ends the loop. "3-5 years" gives 3 and
  // 5, as the pattern takes no sign.
  while (RE2::FindAndConsume(&in, pat().number, &m)) {
    if (auto v = ParseNumber(std::string_view(m.data(), m.size()))) out.push_back(*v);
  }
  return out;
}

std::string lower(std::string_view s) { return textutil::Lower(s); }

BankEntry row(std::vector<std::string> match, std::vector<std::string> exclude, std::string answer,
              std::vector<std::string> prefer) {
  return BankEntry{std::move(match), std::move(exclude), std::move(answer), std::move(prefer)};
}

// A row whose prefer_options is its answer in lower case.
BankEntry lowerRow(std::vector<std::string> match, std::string answer) {
  // The lower-case copy must be made before answer is moved into the row.
  std::string l = lower(answer);
  return row(std::move(match), {}, std::move(answer), {std::move(l)});
}

// Option wordings that suit a notice period, best first, since PickOption tries them in this
// order. A period between two bands goes to the upper one: 45 days looks for "2 months", then "60
// days". Someone still serving notice is first matched to an option that says so.
std::vector<std::string> noticeOptions(int days, bool stillServing) {
  std::vector<std::string> out;
  if (stillServing) out.push_back("serving notice");
  std::vector<std::string> more;
  if (days <= 0)
    more = {"immediate",       "available now", "immediately", "0 days",
            "15 days or less", "less than 15",  "1 week"};
  else if (days <= 15)
    more = {"15 days or less", "immediate"};
  else if (days <= 30)
    more = {"1 month", "30 days"};
  else if (days <= 60)
    more = {"2 months", "60 days"};
  else if (days <= 90)
    more = {"3 months", "90 days"};
  else
    more = {"more than 3 months"};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

size_t wordCount(std::string_view s) { return textutil::Fields(s).size(); }

// The first match phrase when the row has exactly one and it has five or more words.
bool isLongPhraseRow(const BankEntry& r) { return r.match.size() == 1 && wordCount(r.match[0]) >= 5; }

}  // namespace

std::string normQ(std::string_view text) { return lower(textutil::CollapseSpace(text)); }

// True when each word of the phrase is found in the question as a keyword; order and distance do
// not matter, so "how soon join" is found in "how soon can you join us". A blank phrase matches
// nothing.
bool phraseIn(std::string_view phrase, std::string_view question) {
  std::string lowered = lower(phrase);
  auto words = textutil::Fields(lowered);
  if (words.empty()) return false;
  std::string q = lower(question);
  for (const auto& w : words)
    if (!textutil::HasKwLower(w, q)) return false;
  return true;
}

namespace {

// A match phrase is in the question and no exclude phrase is.
bool matches(std::string_view question, const BankEntry& r) {
  bool any = false;
  for (const auto& m : r.match)
    if (phraseIn(m, question)) {
      any = true;
      break;
    }
  // One exclude phrase is enough to veto the row, however many match phrases were found.
  if (!any) return false;
  for (const auto& x : r.exclude)
    if (phraseIn(x, question)) return false;
  return true;
}

}  // namespace

// Tells whether a number falls under an option's wording. With two or more numbers the first two
// are inclusive bounds, so "3-5 years" holds 5. With one number, "5+" holds 5 and above, "less
// than 5" stops short of 5, and a plain "5" needs equality. An option without numbers never fits.
bool inRange(std::string_view option, double x) {
  std::string o = lower(option);
  auto nums = numbersIn(o);
  if (nums.empty()) return false;
  if (nums.size() >= 2) return nums[0] <= x && x <= nums[1];
  double n = nums[0];
  if (containsAny(o, {"+", "more", "above", "greater"})) return x >= n;
  if (containsAny(o, {"less", "below", "under"})) return x < n;
  return x == n;
}

// Picks the option for an answer in falling order of trust: preferred wordings, equality, number
// ranges, then prefix or single word. The comparison uses normalised text, but the option is
// returned exactly as the portal offered it. Empty means no match.
std::string PickOption(const std::vector<std::string>& options, std::string_view answer,
                       const std::vector<std::string>& prefer) {
  std::vector<std::string> norm;
  norm.reserve(options.size());
  for (const auto& o : options) norm.push_back(textutil::Norm(o));

  // The outer loop runs over the preferences, so an earlier preference wins over an earlier
  // option.
  for (const auto& p : prefer) {
    std::string np = textutil::Norm(p);
    if (np.empty()) continue;
    for (size_t i = 0; i < options.size(); ++i)
      if (Contains(norm[i], np)) return options[i];
  }
  std::string na = textutil::Norm(answer);
  for (size_t i = 0; i < options.size(); ++i)
    if (norm[i] == na) return options[i];

  // With touching ranges the first one wins: 5 takes "3-5" before "5-7".
  if (auto x = ParseNumber(textutil::TrimSpace(answer))) {
    for (size_t i = 0; i < options.size(); ++i)
      if (inRange(options[i], *x)) return options[i];
    // A numeric answer stops here, because the prefix test below would let "3" choose "30 days".
    return "";
  }
  if (!na.empty()) {
    // Both tests are made option by option, so a word match in an early option beats a prefix
    // match in a later one.
    for (size_t i = 0; i < options.size(); ++i) {
      if (StartsWith(norm[i], na)) return options[i];
      for (const auto& w : Split(norm[i], " "))
        if (w == na) return options[i];
    }
  }
  return "";
}

// Without options the answer is returned as it is and prefer is ignored; an empty answer then
// means no answer. With options the result is one of them or nothing.
std::optional<std::string> fit(std::string_view answer, const std::vector<std::string>& prefer,
                               const std::vector<std::string>& options) {
  if (options.empty()) {
    if (answer.empty()) return std::nullopt;
    return std::string(answer);
  }
  std::string picked = PickOption(options, answer, prefer);
  if (picked.empty()) return std::nullopt;
  return picked;
}

bool isYesNo(const std::vector<std::string>& options) {
  if (options.size() != 2) return false;
  std::string a = textutil::Norm(options[0]), b = textutil::Norm(options[1]);
  return (a == "yes" && b == "no") || (a == "no" && b == "yes");
}

// Separates overall experience, which a bank row answers, from experience in a skill. When the
// question has a total word, that is removed from the subject along with the filler: "professional
// career" leaves nothing and counts as total, while "professional python" leaves "python" and does
// not. A comma marks a list of skills.
bool isTotalExperience(std::string_view question, std::string_view subject) {
  std::string s = TrimASCII(subject);
  if (StartsWith(s, "the ")) s = TrimASCII(s.substr(4));
  if (s == "it" || s == "total" || s == "software industry" || StartsWith(s, "industry") ||
      StartsWith(s, "it industry"))
    return true;
  if (!RE2::PartialMatch(question, pat().totalWords) || Contains(s, ",")) return false;
  RE2::GlobalReplace(&s, pat().totalWords, " ");
  RE2::GlobalReplace(&s, pat().fillerWords, " ");
  return TrimASCII(s).empty();
}

// A city in a group gives the whole group, so "noida" also stands for "gurgaon" and "delhi". A
// city outside the table stands for itself.
std::vector<std::string> cityKeys(std::string_view city) {
  std::string c = lower(textutil::TrimSpace(city));
  for (const auto& g : kCityGroups)
    if (has(g, c)) return g;
  return {c};
}

namespace {

// The names of the alias group of a skill name (the whole group, table order), or nullptr.
const std::vector<std::string>* SkillAliases(std::string_view name) {
  const auto& idx = aliasIndex();
  auto it = idx.find(name);
  return it == idx.end() ? nullptr : it->second;
}

}  // namespace

// True once the last working day is over. The day is compared with today's local midnight, so on
// the last working day itself the user is still serving. A missing or unreadable date counts as
// not relieved.
bool Relieved(const config::Profile& profile) {
  const auto& u = profile.user;
  if (!u.servingNotice || u.lastWorkingDay.empty()) return false;
  auto day = config::ParseDate(u.lastWorkingDay);
  if (!day) return false;
  LocalTime now = ToLocal(Now());
  return *day < FromLocal(now.year, now.month, now.day);
}

// Builds rows from the profile fields that are filled in. Row order matters, because autoAnswer
// takes the first matching row whose answer fits the options.
std::vector<BankEntry> BuiltinBank(const config::Profile& profile) {
  const auto& u = profile.user;
  bool relieved = Relieved(profile);
  bool stillServing = u.servingNotice && !relieved;
  std::vector<BankEntry> rows;

  if (u.noticePeriodDays || relieved) {
    // Being relieved overrides the stored period. The period is read only when the user is not
    // relieved, and the condition above then guarantees that it is set.
    int days = relieved ? 0 : *u.noticePeriodDays;
    rows.push_back(row({"notice period", "how soon join", "how soon can you join", "when can you join",
                        "earliest joining", "how soon can you start", "joining time",
                        "how early can you join", "days to join", "earliest start"},
                       {"serving notice", "currently serving"},
                       days == 0 ? "Immediate (0 days)" : std::to_string(days),
                       noticeOptions(days, stillServing)));
    // 15 days still counts as immediate here; 30 days answers "No".
    rows.push_back(lowerRow({"immediate joiner", "join immediately", "immediately available"},
                            days <= 15 ? "Yes" : "No"));
    rows.push_back(lowerRow({"serving notice", "currently serving"}, stillServing ? "Yes" : "No"));
    // Unlike the row above, this stays "Yes" after the last working day, since the resignation
    // still holds.
    rows.push_back(lowerRow({"resigned"}, u.servingNotice ? "Yes" : "No"));
  }
  if (u.servingNotice && !u.lastWorkingDay.empty()) {
    // A date that cannot be parsed is passed on as the user typed it.
    std::string day = u.lastWorkingDay;
    if (auto d = config::ParseDate(u.lastWorkingDay)) day = HumanDate(*d);
    if (relieved) day += " (already relieved - can join immediately)";
    rows.push_back(row({"last working day", "lwd", "last working date", "last day"}, {}, day, {}));
  }
  // The bare phrase "ctc" also occurs in questions about the expected figure, and this row comes
  // before the expected one. Without the exclusions "expected ctc" would get the current salary.
  if (u.currentCTC) {
    rows.push_back(row({"current ctc", "current salary", "current package", "present ctc", "current annual",
                        "current fixed", "current compensation", "ctc", "annual salary"},
                       {"expected", "expectation"}, PlainNumber(*u.currentCTC), {}));
  }
  if (u.expectedCTC && *u.expectedCTC > 0) {
    rows.push_back(row({"expected ctc", "expected salary", "expected package", "salary expectation",
                        "expected compensation", "expectation"},
                       {}, PlainNumber(*u.expectedCTC), {}));
  }
  if (!u.currentCity.empty()) {
    rows.push_back(row({"current location", "currently located", "current city", "where are you located",
                        "where do you stay", "where are you based", "currently based", "residing"},
                       {}, u.currentCity, {lower(u.currentCity)}));
  }
  // Total-experience questions reach this row because yearsQuestion gives nothing for them. Zero
  // years adds no row, so such a question stays open for another source.
  if (u.experienceYears > 0) {
    rows.push_back(row(
        {"total experience", "overall experience", "total years", "total work experience",
         "total it experience", "professional experience", "total exp", "overall exp",
         "years of experience do you have", "work experience", "industry experience", "relevant experience"},
        {}, PlainNumber(u.experienceYears), {}));
  }
  rows.push_back(lowerRow({"relocate", "relocation", "willing to move"}, u.willingToRelocate ? "Yes" : "No"));
  rows.push_back(lowerRow(
      {"work from office", "hybrid", "onsite", "on site", "office days", "days a week in office", "wfo"},
      u.okWorkFromOffice ? "Yes" : "No"));
  if (!u.qualification.empty()) {
    rows.push_back(
        row({"highest qualification", "highest education", "educational qualification", "highest degree"}, {},
            u.qualification, {lower(u.qualification)}));
  }
  if (!u.email.empty()) rows.push_back(row({"email"}, {}, u.email, {}));
  if (!u.phone.empty())
    rows.push_back(row({"phone number", "mobile number", "contact number"}, {}, u.phone, {}));
  return rows;
}

Rules Rules::FromProfile(const config::Profile& profile, std::string_view resumeText) {
  Rules r;
  // The user's own rows go first so that they win over a built-in row matching the same question.
  r.bank = profile.answers.custom;
  auto builtin = BuiltinBank(profile);
  r.bank.insert(r.bank.end(), builtin.begin(), builtin.end());
  // Keys are trimmed and lowered because yearsFor looks them up exactly. Two spellings that become
  // the same key keep the years of the one visited last.
  for (const auto& [skill, years] : profile.answers.skillYears)
    r.skillYears[lower(textutil::TrimSpace(skill))] = years;
  r.resumeText = lower(resumeText);
  r.cities = profile.search.locations;
  // The current city goes last, so it is chosen only when none of the search locations fits an
  // option.
  if (!profile.user.currentCity.empty()) r.cities.push_back(profile.user.currentCity);
  return r;
}

// Scans free text for known skills, by their own name or by an alias, and returns the highest
// years among them. Skills with zero years are passed over, so they still count as unknown.
SkillHit Rules::knownSkillIn(std::string_view text) const {
  SkillHit hit;
  std::string t = lower(text);
  for (const auto& [skill, years] : skillYears) {
    if (years <= 0) continue;
    // One-letter names are left out of the scan, as a stray letter in the text could be taken for
    // the skill. yearsFor can still find them by exact key.
    bool counts = skill.size() >= 2 && textutil::HasKwLower(skill, t);
    if (!counts)
      if (const auto* group = SkillAliases(skill))
        for (const auto& name : *group)
          if (name.size() >= 2 && textutil::HasKwLower(name, t)) {
            counts = true;
            break;
          }
    if (counts) {
      hit.years = hit.found ? std::max(hit.years, years) : years;
      hit.found = true;
    }
  }
  return hit;
}

// Looks a skill up by its name, by the name without filler words, and by the aliases of both.
// "nodejs development" is stripped to "nodejs", whose group holds "node.js", so years stored under
// that name are found. The highest value wins; only if none is found is the text scanned for a
// skill inside it.
SkillHit Rules::yearsFor(std::string_view skill) const {
  std::vector<std::string> candidates{std::string(skill)};
  std::string stripped = stripFiller(skill);
  if (!stripped.empty() && stripped != skill) candidates.push_back(stripped);
  std::vector<std::string> names = candidates;
  for (const auto& c : candidates)
    if (const auto* group = SkillAliases(c)) names.insert(names.end(), group->begin(), group->end());
  SkillHit hit;
  for (const auto& n : names) {
    auto it = skillYears.find(n);
    if (it != skillYears.end() && it->second > 0) {
      hit.years = hit.found ? std::max(hit.years, it->second) : it->second;
      hit.found = true;
    }
  }
  if (hit.found) return hit;
  return knownSkillIn(skill);
}

// Reads a question as one about years in certain skills. The result holds the highest known years
// and the skills without years; nothing means that other rules should try. With 5 years stored for
// python alone, "years of experience in python and rust" gives 5 with "rust" unknown, while
// "python or rust" gives 5 with nothing unknown.
std::optional<YearsAnswer> Rules::yearsQuestion(std::string_view question) const {
  const auto& p = pat();
  if (!RE2::PartialMatch(question, p.yearsWords)) return std::nullopt;
  // "Do you have experience in java" wants yes or no, not a number, unless it also asks "how
  // many".
  if (RE2::PartialMatch(question, p.yesNoOpening) && !RE2::PartialMatch(question, p.amountWords))
    return std::nullopt;

  std::string subject;
  if (!RE2::PartialMatch(trimRightSet(question, "?. "), p.yearsSubject, &subject)) {
    // Without a subject phrase, as in "python experience (years)", a known skill anywhere in the
    // question is enough.
    SkillHit hit = knownSkillIn(question);
    if (!hit.found) return std::nullopt;
    return YearsAnswer{false, hit.years, {}};
  }

  YearsAnswer ya;
  // Parentheses must go before the example tail, which cuts to the end of the text. In "python
  // (frameworks like django) and aws" the tail would otherwise take "aws" with it.
  RE2::GlobalReplace(&subject, p.parenthesis, " ");
  RE2::GlobalReplace(&subject, p.exampleTail, "");
  // Tested after the examples are cut, so the "or" in "python including django or flask" does not
  // count, and before the split, which drops the word.
  ya.orWord = RE2::PartialMatch(subject, p.orWord);
  // Otherwise removing the filler word "based" from "cloud-based" would leave "cloud-", with a
  // dangling hyphen.
  subject = ReplaceAll(subject, "-based", " based");
  subject = TrimASCII(trimRightSet(subject, "?. "));
  RE2::Replace(&subject, p.leadingFiller, "");
  RE2::Replace(&subject, p.trailingFiller, "");
  subject = TrimASCII(subject);
  if (subject.empty() || isTotalExperience(question, subject)) return std::nullopt;

  std::vector<std::string> generic;
  for (const auto& raw : splitRE(subject, p.skillSeparator)) {
    std::string piece = TrimASCII(trimSet(raw, "-. "));
    if (piece.empty()) continue;
    SkillHit hit = yearsFor(piece);
    if (hit.found) {
      ya.years = std::max(ya.years, hit.years);
      continue;
    }
    // A piece made up of filler alone names no skill and is skipped.
    std::string name = stripFiller(piece);
    if (name.empty()) continue;
    (has(kGenericSkillWords, name) ? generic : ya.unknown).push_back(name);
  }
  // With "or", one known skill answers the question, so the others need not be asked about.
  if (ya.orWord && ya.years > 0) ya.unknown.clear();
  // Broad words count only if nothing else was named: "software and design" reports both, while
  // "python and design" with known python years drops "design".
  if (ya.years == 0 && ya.unknown.empty()) ya.unknown = generic;
  if (ya.years > 0 || !ya.unknown.empty()) return ya;
  return std::nullopt;
}

// Looks for the company named in the question in the resume text. Without a resume there is
// nothing to judge by, so it gives no answer.
std::optional<std::string> Rules::employedBefore(std::string_view question,
                                                 const std::vector<std::string>& options) const {
  if (resumeText.empty()) return std::nullopt;
  if (!containsAny(question, {"previously", "employed", "ex-employee", "ex employee", "worked with",
                              "worked for", "worked at"}))
    return std::nullopt;
  std::string company;
  if (!RE2::PartialMatch(question, pat().employedAt, &company) &&
      !RE2::PartialMatch(question, pat().exEmployee, &company))
    return std::nullopt;
  company = TrimASCII(trimSet(company, "?. "));
  for (std::string_view tail : {" before", " earlier"})
    if (EndsWith(company, tail)) company.resize(company.size() - tail.size());
  // Each ending is tried once, in list order: "example india pvt ltd" loses " ltd", " pvt" and "
  // india" in turn and becomes "example".
  for (std::string_view tail : {" technologies", " technology", " solutions", " limited", " ltd", " pvt",
                                " private", " india", " inc", " corporation", " corp"})
    if (EndsWith(company, tail)) company.resize(company.size() - tail.size());
  // A single character or six and more words is unlikely to be a company name.
  if (company.size() < 2 || wordCount(company) >= 6) return std::nullopt;
  std::string answer = textutil::HasKw(company, resumeText) ? "Yes" : "No";
  // "Worked with" may refer to something other than an employer, as in "worked with remote teams".
  // A name absent from the resume therefore gives "No" only when the question speaks clearly of
  // past employment.
  if (answer == "No" && !containsAny(question, {"employ", "previously", "formerly"})) return std::nullopt;
  return fit(answer, {lower(answer)}, options);
}

std::optional<std::string> Rules::preferredLocation(std::string_view question,
                                                    const std::vector<std::string>& options) const {
  if (cities.empty()) return std::nullopt;
  if (!containsAny(question, {"location", "city"})) return std::nullopt;
  if (!containsAny(question, {"prefer", "which", "looking", "interested", "open to"})) return std::nullopt;
  // Questions about the current location are left to the bank row for it.
  if (Contains(question, "current")) return std::nullopt;
  if (options.empty()) return Join(cities, ", ");
  // The user's city order decides first, then the names in the city's group, then the option
  // order. With "gurgaon" as the city and the options "Noida" and "Pune", "Noida" is returned
  // because it shares the group.
  for (const auto& city : cities)
    for (const auto& name : cityKeys(city))
      for (const auto& o : options) {
        std::string lo = lower(o);
        if (lo == name || textutil::HasKwLower(name, lo)) return o;
      }
  return std::nullopt;
}

std::optional<std::string> Rules::autoAnswer(std::string_view question,
                                             const std::vector<std::string>& options) const {
  // A row with one phrase of five or more words is close to a full question, so it goes before the
  // general rules. Of the rows FromProfile gathers, only the user's own can qualify, as the
  // built-in rows with a single phrase have one word.
  for (const auto& r : bank)
    if (isLongPhraseRow(r) && phraseIn(r.match[0], question))
      if (auto a = fit(r.answer, r.preferOptions, options)) return a;

  if (auto ya = yearsQuestion(question)) {
    if (ya->unknown.empty() && ya->years > 0) {
      // The number is matched to an option's range, or returned as it is for free text.
      if (auto a = fit(PlainNumber(ya->years), {}, options)) return a;
      // With only yes and no on offer, no range can hold the number, and having years in the skill
      // means "Yes".
      if (auto a = fit("Yes", {"yes"}, options); a && isYesNo(options)) return a;
    }
    // An unknown skill ends the search, so that no general experience row answers for it. If the
    // years are known but fit no option, the rules below still get their turn.
    if (!ya->unknown.empty() || ya->years == 0) return std::nullopt;
  }
  if (auto a = employedBefore(question, options)) return a;
  if (auto a = preferredLocation(question, options)) return a;
  // A matching row whose answer fits no option does not end the search; later rows are still
  // tried.
  for (const auto& r : bank)
    if (matches(question, r))
      if (auto a = fit(r.answer, r.preferOptions, options)) return a;
  return std::nullopt;
}

}  // namespace quorvel::engine
