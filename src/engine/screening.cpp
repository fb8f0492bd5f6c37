#include "engine/screening.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "engine/rules.h"
#include "engine/screening_detail.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

using textutil::HasKwLower;
using textutil::Lower;
using textutil::Norm;

// ---- Small helpers ----------------------------------------------------------------------------

namespace detail {
std::string PrepKw(std::string_view keyword) { return Lower(textutil::TrimSpace(keyword)); }
}  // namespace detail

namespace {

using detail::PrepKw;

bool hasKwIn(std::string_view phrase, std::string_view lowerText) {
  // The tables' phrases are lower case already.
  return HasKwLower(phrase, lowerText);
}

// The shared patterns, compiled once.
struct Patterns {
  RE2 expRange{
      R"((?i)(?:total|overall|relevant|work|professional|industry)?\s*(?:experience|exp)\s*(?:required|reqd|needed|range|level)?\s*[:\-–]\s*(?:[a-z ]{0,20}?)(\d{1,2})\s*(\+?)\s*(?:(?:-|–|to)\s*(\d{1,2})\s*(\+?))?\s*(?:years?|yrs?))"};
  RE2 applicants{
      R"((?i)(?:over|more than|first)?\s*(\d[\d,]{0,7})\s*\+?\s*(?:applicants|people clicked apply))"};
  RE2 skillsLine{
      R"((?i)(?:^|\n)[^\n]{0,24}?(?:key |technical |required |core |primary |must[- ]have )?skills?\s*[:\-–]\s*([^\n]{3,400}))"};
  RE2 separator{R"(([,;·|/•]|\s+and\s+))"};
  RE2 lakhs{
      R"((?i)\b(?:up ?to|upto|max|maximum)?\s*(?:rs\.?|inr|₹)?\s*(\d{1,3}(?:\.\d+)?)\s*(?:(?:-|to|–)\s*(\d{1,3}(?:\.\d+)?)\s*)?(?:lpa|l\.p\.a|(?:lakhs?|lacs?|l)\s*(?:per annum|p\.?\s?a\.?|pa)\b))"};
  RE2 payWord{
      R"((?i)\b(?:ctc|salary|package|budget|compensation|pay)\b[^.\n]{0,25}?(\d{1,3}(?:\.\d+)?)\s*(?:(?:-|to|–)\s*(\d{1,3}(?:\.\d+)?)\s*)?(?:lakhs?|lacs?|lpa|l)\b)"};
  RE2 immediate{
      R"((?i)immediate(ly)?\s+(joiner|joining|join|start|available)|join\s+immediately|immediate\s+to\s+15)"};
  RE2 notice{
      R"((?i)(?:notice|join|joining)[^.\n]{0,40}?(?:0\s*(?:-|–|to)\s*)?(\d{1,2})\s*days|(\d{1,2})\s*days?\s*(?:notice|or less|max))"};
};

const Patterns& pat() {
  static const Patterns* p = new Patterns();
  return *p;
}

// Calls f(groups) for every match of re in text, left to right, without overlaps.
// groups[0] is the whole match; an unset group is empty with a null data pointer.
template <class F>
void eachMatch(const RE2& re, std::string_view text, F&& f) {
  int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> g(n);
  re2::StringPiece input(text.data(), text.size());
  size_t pos = 0;
  while (pos <= text.size()) {
    if (!re.Match(input, pos, text.size(), RE2::UNANCHORED, g.data(), n)) return;
    std::vector<std::string_view> groups(n);
    for (int i = 0; i < n; ++i) groups[i] = std::string_view(g[i].data(), g[i].size());
    if (!f(groups)) return;
    size_t end = static_cast<size_t>(g[0].data() - text.data()) + g[0].size();
    pos = g[0].empty() ? end + 1 : end;
  }
}

std::optional<std::vector<std::string_view>> firstMatch(const RE2& re, std::string_view text) {
  std::optional<std::vector<std::string_view>> out;
  eachMatch(re, text, [&](const std::vector<std::string_view>& g) {
    out = g;
    return false;
  });
  return out;
}

// ---- Prefilters ----

std::atomic<bool> gPrefilters{true};
bool prefiltersOn() { return gPrefilters.load(std::memory_order_relaxed); }

// Exact necessary conditions of the patterns: when one is false its pattern cannot match,
// and the scan of a long description is skipped. Case-blind as the patterns are; the only
// non-ASCII characters that fold to ASCII letters are the Kelvin sign (k) and the long s (s),
// so a text holding either always goes to the pattern when the literal has a k or an s.

bool foldTraps(std::string_view t) {
  return t.find("\xE2\x84\xAA") != std::string_view::npos ||
         t.find("\xC5\xBF") != std::string_view::npos;
}

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsCI(std::string_view t, size_t at, std::string_view lowerWord) {
  if (at + lowerWord.size() > t.size()) return false;
  for (size_t i = 0; i < lowerWord.size(); ++i)
    if (lowerASCII(t[at + i]) != lowerWord[i]) return false;
  return true;
}

// Calls f(pos) for each place where lowerWord stands, case-blind (ASCII); f gives false to stop.
// Looks for the word's rarest letter (English letter frequency) and checks the rest around it.
template <class F>
void eachCI(std::string_view t, std::string_view lowerWord, F&& f) {
  static constexpr std::string_view kRarestFirst = "zqxjkvbpygfwmucldrhsnioate";
  size_t off = 0, rank = kRarestFirst.size();
  for (size_t i = 0; i < lowerWord.size(); ++i) {
    size_t r = kRarestFirst.find(lowerWord[i]);
    if (r != std::string_view::npos && r < rank) {
      rank = r;
      off = i;
    }
  }
  char lo = lowerWord[off];
  char up = (lo >= 'a' && lo <= 'z') ? static_cast<char>(lo - 'a' + 'A') : lo;
  const char* base = t.data();
  size_t n = t.size();
  // The next place of each letter case at or after `at`; n when there is none.
  auto next = [&](char c, size_t at) {
    if (at >= n) return n;
    const void* p = std::memchr(base + at, c, n - at);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - base) : n;
  };
  size_t nl = next(lo, off);
  size_t nu = up != lo ? next(up, off) : n;
  while (true) {
    size_t at = std::min(nl, nu);
    if (at >= n) return;
    size_t pos = at - off;
    if (startsCI(t, pos, lowerWord) && !f(pos)) return;
    if (at == nl) nl = next(lo, at + 1);
    if (at == nu) nu = next(up, at + 1);
  }
}

bool reSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

size_t skipSpace(std::string_view t, size_t at) {
  while (at < t.size() && reSpace(t[at])) ++at;
  return at;
}

bool rangeMark(std::string_view t, size_t at) {
  return at < t.size() && (t[at] == ':' || t[at] == '-' || t.substr(at).starts_with("–"));
}

// "exp" or "experience", blanks, an optional level word, blanks, then ":", "-" or "–".
bool mayHaveExpRange(std::string_view t) {
  static const std::string_view levels[] = {"required", "reqd", "needed", "range", "level"};
  bool may = false;
  eachCI(t, "exp", [&](size_t f) {
    for (size_t end : {f + 3, startsCI(t, f, "experience") ? f + 10 : f + 3}) {
      size_t j = skipSpace(t, end);
      if (rangeMark(t, j)) may = true;
      for (auto w : levels)
        if (startsCI(t, j, w) && rangeMark(t, skipSpace(t, j + w.size()))) may = true;
    }
    return !may;
  });
  return may;
}


// ---- Windows ----
// The patterns that are read all over a description (salary, notice) are run only over the
// parts that can hold a match: a window around each place of a literal that every match
// contains, wide enough for the longest match through it (runs of blanks and digits are
// walked, bounded parts are counted with room for multi-byte characters). Overlapping
// windows are merged and run in order with the whole text as context, so the matches are
// exactly those of a scan of the whole text.

using Windows = std::vector<std::pair<size_t, size_t>>;

size_t backWs(std::string_view t, size_t p) {
  while (p > 0 && reSpace(t[p - 1])) --p;
  return p;
}
size_t fwdWs(std::string_view t, size_t p) {
  while (p < t.size() && reSpace(t[p])) ++p;
  return p;
}
size_t backBy(size_t p, size_t k) { return p > k ? p - k : 0; }
size_t fwdBy(std::string_view t, size_t p, size_t k) { return std::min(t.size(), p + k); }
// Back over blanks, digits and dots (the numbers of a salary).
size_t backNum(std::string_view t, size_t p) {
  while (p > 0 && (reSpace(t[p - 1]) || t[p - 1] == '.' || (t[p - 1] >= '0' && t[p - 1] <= '9'))) --p;
  return p;
}

template <class F>
void eachMatchIn(const RE2& re, std::string_view text, Windows w, F&& f) {
  std::sort(w.begin(), w.end());
  Windows merged;
  for (auto [a, b] : w) {
    if (!merged.empty() && a <= merged.back().second)
      merged.back().second = std::max(merged.back().second, b);
    else
      merged.emplace_back(a, b);
  }
  int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> g(n);
  std::vector<std::string_view> groups(n);
  re2::StringPiece input(text.data(), text.size());
  for (auto [a, b] : merged) {
    size_t pos = a;
    while (pos <= b) {
      if (!re.Match(input, pos, b, RE2::UNANCHORED, g.data(), n)) break;
      for (int i = 0; i < n; ++i) groups[i] = std::string_view(g[i].data(), g[i].size());
      if (!f(groups)) return;
      size_t end = static_cast<size_t>(g[0].data() - text.data()) + g[0].size();
      pos = g[0].empty() ? end + 1 : end;
    }
  }
}

// Around each "l" that follows a number: both salary patterns end in number, blanks, "l...".
Windows salaryWindows(std::string_view t) {
  Windows w;
  for (size_t q = 1; q < t.size(); ++q) {
    if (t[q] != 'l' && t[q] != 'L') continue;
    size_t k = backWs(t, q);
    if (k == 0 || t[k - 1] < '0' || t[k - 1] > '9') continue;
    size_t lo = backNum(t, q);           // the second (or only) number and its blanks
    lo = backNum(t, backBy(lo, 3));      // a range word, the first number
    size_t viaLakhs = backBy(backWs(t, backBy(lo, 5)), 10);  // currency, "maximum"
    size_t viaPay = backBy(lo, 4 * 25 + 14 + 4);             // 25 characters, a pay word
    size_t hi = fwdBy(t, fwdWs(t, fwdBy(t, q, 7)), 12);      // "lakhs", "per annum"
    w.emplace_back(std::min(viaLakhs, viaPay), hi);
  }
  return w;
}

// Around each "day": "notice ... 0 - 15 days" and "15 days notice".
Windows noticeWindows(std::string_view t) {
  Windows w;
  eachCI(t, "day", [&](size_t d) {
    size_t lo = backWs(t, backBy(backWs(t, backBy(backWs(t, d), 2)), 3));
    lo = backBy(backWs(t, lo), 1 + 4 * 40 + 8 + 4);
    size_t hi = fwdBy(t, fwdWs(t, fwdBy(t, d, 6)), 12);
    w.emplace_back(lo, hi);
    return true;
  });
  return w;
}

// Around each "immediate": "join immediately", "immediate joiner", "immediate to 15".
Windows immediateWindows(std::string_view t) {
  Windows w;
  eachCI(t, "immediate", [&](size_t h) {
    size_t lo = backBy(backWs(t, h), 8);
    size_t hi = fwdBy(t, fwdWs(t, fwdBy(t, fwdWs(t, fwdBy(t, h, 11)), 3)), 14);
    w.emplace_back(lo, hi);
    return true;
  });
  return w;
}

std::optional<std::vector<std::string_view>> firstMatchIn(const RE2& re, std::string_view text,
                                                          Windows w) {
  std::optional<std::vector<std::string_view>> out;
  eachMatchIn(re, text, std::move(w), [&](const std::vector<std::string_view>& g) {
    out = g;
    return false;
  });
  return out;
}

// Around each "exp": an optional "total"/"professional"... before it, then "experience",
// a level word, the mark, up to 20 letters, the range and "years" after it.
Windows expWindows(std::string_view t) {
  Windows w;
  eachCI(t, "exp", [&](size_t f) {
    size_t lo = backBy(backWs(t, f), 16);
    size_t hi = f;
    for (size_t step : {10, 10, 3, 4 * 20 + 2, 1, 3, 2, 1}) hi = fwdWs(t, fwdBy(t, hi, step));
    w.emplace_back(lo, fwdBy(t, hi, 8));
    return true;
  });
  return w;
}

// Around each "applicant" / "people clicked apply": the count and "over" / "more than" before.
Windows applicantWindows(std::string_view t) {
  Windows w;
  auto add = [&](size_t k) {
    size_t lo = backWs(t, backBy(backWs(t, backBy(backWs(t, k), 1)), 8));
    w.emplace_back(backBy(lo, 12), fwdBy(t, k, 24));
    return true;
  };
  eachCI(t, "applicant", add);
  eachCI(t, "people clicked apply", add);
  return w;
}

// Around each "skill": up to 24 characters and a qualifier before it on its line, the line after.
Windows skillWindows(std::string_view t) {
  Windows w;
  eachCI(t, "skill", [&](size_t h) {
    size_t hi = fwdWs(t, fwdBy(t, fwdWs(t, fwdBy(t, h, 7)), 3));
    w.emplace_back(backBy(h, 4 * 24 + 11 + 4), fwdBy(t, hi, 4 * 400 + 4));
    return true;
  });
  return w;
}

std::optional<double> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return ParseNumber(s);
}

}  // namespace

// ---- Reason sentences ----------------------------------------------------------------------

std::string FormatReason(std::string_view format, const std::vector<ReasonArg>& args) {
  std::string out;
  out.reserve(format.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    std::string_view rest = format.substr(i + 1);
    size_t used = 0;
    char verb = 0;
    if (rest[0] == 's' || rest[0] == 'd' || rest[0] == 'g') {
      verb = rest[0];
      used = 1;
    } else if (rest.starts_with(".1f")) {
      verb = 'f';
      used = 3;
    }
    if (!verb || next >= args.size()) {
      out += c;
      continue;
    }
    const ReasonArg& a = args[next++];
    double d = 0;
    long long n = 0;
    std::string_view s;
    if (auto* ps = std::get_if<std::string_view>(&a)) {
      s = *ps;
    } else if (auto* pn = std::get_if<long long>(&a)) {
      n = *pn;
      d = static_cast<double>(*pn);
    } else {
      d = std::get<double>(a);
      // %d of a decimal: cut; values outside the whole numbers saturate.
      n = !(d == d) ? 0
          : d >= 9.2e18 ? std::numeric_limits<long long>::max()
          : d <= -9.2e18 ? std::numeric_limits<long long>::min()
                         : static_cast<long long>(d);
    }
    bool isText = std::holds_alternative<std::string_view>(a);
    switch (verb) {
      case 's':
        if (isText) out += s;
        else if (std::holds_alternative<long long>(a)) out += fmt::format("{}", n);
        else out += G(d);
        break;
      case 'd':
        out += isText ? std::string(s) : fmt::format("{}", n);
        break;
      case 'g':
        out += isText ? std::string(s) : G(d);
        break;
      case 'f':
        out += isText ? std::string(s) : fmt::format("{:.1f}", d);
        break;
    }
    i += used;
  }
  return out;
}

namespace {

// The pattern that reads a format's sentence back, compiled on first use.
const RE2& reasonPattern(std::string_view format) {
  static std::mutex mu;
  static auto* cache = new std::map<std::string, std::unique_ptr<RE2>, std::less<>>();
  std::lock_guard lk(mu);
  auto it = cache->find(format);
  if (it != cache->end()) return *it->second;
  std::string re;
  std::string lit;
  auto flush = [&] {
    re += RE2::QuoteMeta(re2::StringPiece(lit.data(), lit.size()));
    lit.clear();
  };
  const std::string num = R"((-?(?:\d+(?:\.\d*)?|\.\d+)(?:e[-+]?\d+)?|[-+]?Inf|NaN))";
  for (size_t i = 0; i < format.size(); ++i) {
    std::string_view rest = format.substr(i);
    if (rest.starts_with("%s")) {
      flush();
      re += "(.*?)";
      i += 1;
    } else if (rest.starts_with("%d")) {
      flush();
      re += R"((-?\d+))";
      i += 1;
    } else if (rest.starts_with("%g")) {
      flush();
      re += num;
      i += 1;
    } else if (rest.starts_with("%.1f")) {
      flush();
      re += num;
      i += 3;
    } else {
      lit += format[i];
    }
  }
  flush();
  auto compiled = std::make_unique<RE2>("(?s)" + re);
  const RE2& ref = *compiled;
  cache->emplace(std::string(format), std::move(compiled));
  return ref;
}

}  // namespace

std::optional<std::vector<std::string>> ReasonFormat::Parse(std::string_view reason) const {
  const RE2& re = reasonPattern(format);
  if (!re.ok()) return std::nullopt;
  int n = re.NumberOfCapturingGroups();
  std::vector<std::string> vals(n);
  std::vector<RE2::Arg> args(n);
  std::vector<const RE2::Arg*> ptrs(n);
  for (int i = 0; i < n; ++i) {
    args[i] = &vals[i];
    ptrs[i] = &args[i];
  }
  if (!RE2::FullMatchN(re2::StringPiece(reason.data(), reason.size()), re, ptrs.data(), n))
    return std::nullopt;
  return vals;
}

std::string_view ReasonFormat::Prefix() const {
  size_t p = format.find('%');
  return p == std::string_view::npos ? format : format.substr(0, p);
}

namespace reasons {
const std::vector<const ReasonFormat*>& All() {
  static const std::vector<const ReasonFormat*> all = {
      &kSalary,     &kTitleExcluded,  &kBlockedCompany,    &kITServices,  &kStaffingAgency,
      &kCompanyRating, &kExpAbove,    &kExpBelow,          &kAlreadyApplied, &kTooManyApplicants,
      &kShortNotice, &kTechTitle,     &kRoleTitle,         &kTagSkills,   &kWeakStack,
      &kBelowCutoff};
  return all;
}

const ReasonFormat* Find(std::string_view reason) {
  for (const ReasonFormat* f : All())
    if (f->Matches(reason)) return f;
  return nullptr;
}
}  // namespace reasons

// ---- Tables --------------------------------------------------------------------------------

const std::vector<std::string>& ITServicesFirms() {
  static const std::vector<std::string> v = {
      "tcs",        "tata consultancy", "infosys",     "wipro",          "hcl",
      "hcltech",    "tech mahindra",    "cognizant",   "capgemini",      "accenture",
      "ltimindtree", "lti",             "mindtree",    "mphasis",        "hexaware",
      "persistent", "coforge",          "birlasoft",   "zensar",         "cybage",
      "nagarro",    "virtusa",          "ust",         "ust global",     "dxc",
      "ibm",        "ntt data",         "genpact",     "sonata",         "kpit",
      "cyient",     "globallogic",      "happiest minds", "lt technology", "epam",
      "epam systems"};
  return v;
}

const std::vector<std::string>& StaffingWords() {
  static const std::vector<std::string> v = {
      "consultancy",     "consultants",      "staffing",          "placement",
      "placements",      "manpower",         "recruitment",       "recruiters",
      "recruiting",      "hr solutions",     "hr services",       "talent solutions",
      "executive search", "search partners", "resourcing",        "headhunters",
      "leadership hiring", "hiring solutions", "recruitment services"};
  return v;
}

namespace {

const std::set<std::string, std::less<>>& companyFiller() {
  static const std::set<std::string, std::less<>> s = {
      "pvt",       "private",    "ltd",        "limited",      "llp",      "inc",
      "incorporated", "corp",    "corporation", "co",          "company",  "plc",
      "gmbh",      "sa",         "ag",         "india",        "indian",   "global",
      "international", "worldwide", "technologies", "technology", "tech",  "systems",
      "system",    "software",   "services",   "service",      "solutions", "solution",
      "consulting", "consultancy", "labs",     "lab",          "group",    "holdings",
      "ventures",  "enterprises", "the",       "and"};
  return s;
}

const std::set<std::string, std::less<>>& roleStop() {
  static const std::set<std::string, std::less<>> s = {
      "sr", "senior", "lead", "principal", "staff", "jr", "junior", "associate", "i",
      "ii", "iii", "iv", "1", "2", "3", "with", "and", "for", "of", "in", "the", "a",
      "an", "at", "to", "or"};
  return s;
}

// The IT-services firms in normal form.
const std::vector<std::string>& itNorms() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    for (const auto& f : ITServicesFirms()) out.push_back(Norm(f));
    return out;
  }();
  return v;
}

struct Cloud {
  std::string_view family;
  std::vector<std::string_view> plain;
};
const std::vector<Cloud>& clouds() {
  static const std::vector<Cloud> v = {
      {"Azure", {"azure", "microsoft azure"}},
      {"AWS", {"aws", "amazon web services"}},
      {"GCP", {"gcp", "google cloud", "google cloud platform"}},
  };
  return v;
}

std::vector<std::string> words(std::string_view normed) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < normed.size()) {
    size_t j = normed.find(' ', i);
    if (j == std::string_view::npos) j = normed.size();
    if (j > i) out.emplace_back(normed.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Whether " " + norm + " " holds " " + entryNorm + " ".
bool normHolds(std::string_view paddedCompany, std::string_view entryNorm) {
  if (entryNorm.empty()) return false;
  size_t pos = 0;
  while ((pos = paddedCompany.find(entryNorm, pos)) != std::string_view::npos) {
    if (pos > 0 && paddedCompany[pos - 1] == ' ' && pos + entryNorm.size() < paddedCompany.size() &&
        paddedCompany[pos + entryNorm.size()] == ' ')
      return true;
    ++pos;
  }
  return false;
}

}  // namespace

const std::vector<Family>& RoleFamilies() {
  static const std::vector<Family> v = {
      {"Software / AI engineer",
       {"software engineer", "software developer", "backend developer", "backend engineer",
        "frontend developer", "frontend engineer", "full stack developer", "full stack engineer",
        "ai engineer", "ml engineer", "machine learning engineer", "mlops engineer",
        "deep learning engineer", "nlp engineer", "genai engineer", "generative ai engineer",
        "llm engineer", "ai developer", "application developer", "sde", "android developer",
        "ios developer", "mobile developer", "platform engineer", "cloud engineer",
        "devops engineer", "site reliability engineer", "sre", "qa engineer",
        "automation engineer", "test engineer", "sdet", "embedded engineer", "firmware engineer"}},
      {"Data Scientist",
       {"data scientist", "data science", "data analyst", "data analytics", "statistician",
        "biostatistician", "quantitative analyst", "quant analyst"}},
      {"Data Engineer",
       {"data engineer", "etl developer", "etl engineer", "big data engineer",
        "data warehouse engineer", "bi developer", "bi engineer"}},
      {"Support / helpdesk",
       {"technical support", "customer support", "help desk", "helpdesk", "service desk",
        "production support", "application support", "desktop support", "noc engineer",
        "support engineer", "support executive"}},
      {"Database administrator", {"database administrator", "dba", "database engineer"}},
      {"Network engineer",
       {"network engineer", "network architect", "network administrator", "network specialist"}},
      {"Security",
       {"security engineer", "security analyst", "security architect", "soc analyst",
        "penetration tester", "cyber security", "cybersecurity", "information security"}},
      {"Designer",
       {"ux designer", "ui designer", "ux/ui designer", "graphic designer", "product designer",
        "visual designer", "interaction designer"}},
      {"Business analyst",
       {"business analyst", "functional consultant", "product owner", "process analyst"}},
      {"Project / delivery manager",
       {"project manager", "program manager", "programme manager", "scrum master",
        "delivery manager", "project coordinator", "pmo"}},
      {"Sales",
       {"sales executive", "sales manager", "business development", "account manager",
        "inside sales", "field sales", "pre sales", "presales"}},
      {"Marketing",
       {"marketing executive", "marketing manager", "digital marketing", "seo specialist",
        "content writer", "social media manager", "brand manager"}},
      {"HR / recruitment",
       {"recruiter", "talent acquisition", "hr executive", "hr manager", "hr generalist", "hrbp",
        "payroll specialist", "payroll executive"}},
      {"Finance / accounting",
       {"accountant", "accounts executive", "accounts manager", "accounts payable",
        "accounts receivable", "auditor", "financial analyst", "finance manager", "taxation",
        "bookkeeper"}},
      {"Operations",
       {"operations executive", "operations manager", "back office", "data entry",
        "warehouse executive", "supply chain", "logistics executive", "procurement"}},
      {"Teaching", {"teacher", "lecturer", "professor", "tutor", "faculty", "academic counsellor"}},
      {"Healthcare",
       {"nurse", "staff nurse", "doctor", "physician", "pharmacist", "radiologist",
        "lab technician", "physiotherapist"}},
      {"Legal",
       {"advocate", "legal counsel", "paralegal", "legal associate", "company secretary"}},
      {"Customer service / BPO",
       {"customer service", "call center", "call centre", "bpo", "telecaller", "tele caller",
        "chat process", "voice process"}},
  };
  return v;
}

const std::vector<Family>& TechFamilies() {
  static const std::vector<Family> v = {
      {".NET", {".net", "dot net", "dotnet", "asp.net", "c#", "vb.net"}},
      {"Java", {"java", "j2ee", "spring boot"}},
      {"SAP", {"sap", "abap", "s/4hana", "s4hana"}},
      {"Salesforce", {"salesforce", "sfdc"}},
      {"PHP", {"php", "laravel", "magento", "drupal", "wordpress"}},
      {"Ruby", {"ruby", "rails"}},
      {"iOS", {"ios", "swift"}},
      {"Android", {"android", "kotlin"}},
      {"Flutter", {"flutter", "dart"}},
      {"React Native", {"react native"}},
      {"C++", {"c++", "embedded"}},
      {"Mainframe", {"mainframe", "cobol"}},
      {"ServiceNow", {"servicenow"}},
      {"Workday", {"workday"}},
      {"SharePoint", {"sharepoint"}},
      {"Dynamics", {"dynamics 365", "d365"}},
      {"Oracle", {"oracle", "oci", "pl/sql", "plsql"}},
      {"Azure", {"azure", "azureai", "ai foundry", "azure openai", "azure ml", "azure devops"}},
      {"AWS", {"aws", "amazon web services"}},
      {"GCP", {"gcp", "google cloud"}},
      {"Databricks", {"databricks"}},
      {"Snowflake", {"snowflake"}},
      {"Pega", {"pega"}},
      {"Guidewire", {"guidewire"}},
      {"Mulesoft", {"mulesoft"}},
      {"Informatica", {"informatica"}},
      {"Tableau / Power BI", {"tableau", "power bi"}},
      {"QA / testing",
       {"qa", "sdet", "tester", "test automation", "testing", "test architect", "test lead",
        "test manager", "test engineer", "quality assurance", "quality engineering"}},
  };
  return v;
}

const std::vector<std::string_view>& AllFacts() {
  static const std::vector<std::string_view> v = {kFactExperience, kFactApplicants,
                                                  kFactSkills,     kFactPosted,
                                                  kFactLocation,   kFactApplyType};
  return v;
}

// ---- Salary and notice --------------------------------------------------------------------

std::optional<double> ListedSalaryMaxLPA(std::string_view salary) {
  std::string s = Lower(ReplaceAll(salary, ",", ""));
  if (s.find("lac") == std::string::npos && s.find("lpa") == std::string::npos) return std::nullopt;
  // Every match of \d+(?:\.\d+)?, left to right.
  std::optional<double> best;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] < '0' || s[i] > '9') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j + 1 < s.size() && s[j] == '.' && s[j + 1] >= '0' && s[j + 1] <= '9') {
      ++j;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    }
    auto v = ParseNumber(std::string_view(s).substr(i, j - i));
    if (v && *v > 0 && (!best || *v > *best)) best = *v;
    i = j;
  }
  return best;
}

std::optional<double> SalaryInText(std::string_view text) {
  std::optional<double> best;
  auto take = [&](const std::vector<std::string_view>& g) {
    for (size_t k = 1; k < g.size() && k <= 2; ++k) {
      auto v = number(g[k]);
      if (v && *v > 0 && *v < 500 && (!best || *v > *best)) best = *v;
    }
    return true;
  };
  if (!prefiltersOn()) {
    eachMatch(pat().lakhs, text, take);
    eachMatch(pat().payWord, text, take);
    return best;
  }
  Windows w = salaryWindows(text);
  if (w.empty()) return best;
  eachMatchIn(pat().lakhs, text, w, take);
  eachMatchIn(pat().payWord, text, w, take);
  return best;
}

bool ShortNoticeRequired(std::string_view description) {
  bool found = false;
  auto immediate = [&](const std::vector<std::string_view>&) {
    found = true;
    return false;
  };
  auto notice = [&](const std::vector<std::string_view>& g) {
    std::string_view num = !g[1].empty() ? g[1] : g[2];
    auto v = number(num);
    if (v && *v <= 15) {
      found = true;
      return false;
    }
    return true;
  };
  if (!prefiltersOn()) {
    eachMatch(pat().immediate, description, immediate);
    if (!found) eachMatch(pat().notice, description, notice);
    return found;
  }
  eachMatchIn(pat().immediate, description, immediateWindows(description), immediate);
  if (!found) eachMatchIn(pat().notice, description, noticeWindows(description), notice);
  return found;
}

namespace {

std::string salaryWith(const Job& job, double floor, std::string_view floorName,
                       std::string_view text) {
  if (!(floor > 0)) return "";
  double top = 0;
  std::string_view wording = reasons::kPaysUpTo;
  if (job.salaryMaxLPA > 0) {
    top = job.salaryMaxLPA;
  } else if (auto v = ListedSalaryMaxLPA(job.salary)) {
    top = *v;
  }
  if (!(top > 0) && !text.empty()) {
    if (auto v = SalaryInText(text)) {
      top = *v;
      wording = reasons::kSaysPayIsUpTo;
    }
  }
  if (top > 0 && top < floor) return reasons::kSalary.Make(wording, top, floorName, floor);
  return "";
}

}  // namespace

std::string salaryCheck(const Job& job, const config::Profile& profile, std::string_view text) {
  const auto& u = profile.user;
  const auto& f = profile.filters;
  double floor = 0;
  std::string_view name;
  if (u.currentCTC && *u.currentCTC > 0) {
    floor = *u.currentCTC;
    name = reasons::kFloorCurrentCTC;
  }
  if (f.minSalaryLPA && *f.minSalaryLPA > floor) {
    floor = *f.minSalaryLPA;
    name = reasons::kFloorMinSalary;
  }
  return salaryWith(job, floor, name, text);
}

// ---- Companies -----------------------------------------------------------------------------

bool companyIn(std::string_view company, const std::vector<std::string>& list) {
  std::string padded = " " + Norm(company) + " ";
  for (const auto& e : list)
    if (normHolds(padded, Norm(e))) return true;
  return false;
}

std::string ownTradeText(const config::Profile& p) {
  std::string t = p.user.headline;
  for (const auto& s : p.user.keySkills) t += " " + s;
  for (const auto& r : p.user.myRoles) t += " " + r;
  for (const auto& st : p.search.stacks) {
    t += " " + st.name;
    for (const auto& q : st.queries) t += " " + q;
  }
  return Lower(t);
}

bool AgencyFilterApplies(const config::Profile& profile) {
  std::string trade = ownTradeText(profile);
  for (const auto& w : StaffingWords())
    if (HasKwLower(w, trade)) return false;
  return true;
}

// ---- Screening -----------------------------------------------------------------------------

ScreenLists ScreenLists::From(const config::Profile& p) {
  ScreenLists s;
  for (const auto& k : p.filters.skipTitleKeywords) s.titleKeywords.push_back({k, PrepKw(k)});
  for (const auto& b : p.filters.blockedCompanies) {
    std::string n = Norm(b);
    if (!n.empty()) s.blockedNorms.push_back(std::move(n));
  }
  s.agencyFilter = AgencyFilterApplies(p);
  if (p.user.currentCTC && *p.user.currentCTC > 0) {
    s.floor = *p.user.currentCTC;
    s.floorName = reasons::kFloorCurrentCTC;
  }
  if (p.filters.minSalaryLPA && *p.filters.minSalaryLPA > s.floor) {
    s.floor = *p.filters.minSalaryLPA;
    s.floorName = reasons::kFloorMinSalary;
  }
  return s;
}

namespace {

std::string precheckWith(const Job& job, const config::Profile& p, const ScreenLists& s) {
  if (auto r = salaryWith(job, s.floor, s.floorName, job.title); !r.empty()) return r;

  std::string title = Lower(job.title);
  for (const auto& k : s.titleKeywords)
    if (HasKwLower(k.lower, title)) return reasons::kTitleExcluded.Make(k.written);

  std::string padded = " " + Norm(job.company) + " ";
  for (const auto& b : s.blockedNorms)
    if (normHolds(padded, b)) return reasons::kBlockedCompany.Make(job.company);

  if (p.filters.skipITServices) {
    for (const auto& n : itNorms())
      if (normHolds(padded, n)) return reasons::kITServices.Make(job.company);
  }

  if (p.filters.skipAgencies && s.agencyFilter) {
    std::string company = Lower(job.company);
    for (const auto& w : StaffingWords())
      if (HasKwLower(w, company)) return reasons::kStaffingAgency.Make(job.company);
  }

  if (p.filters.minCompanyRating && job.companyRating > 0 &&
      job.companyRating < *p.filters.minCompanyRating)
    return reasons::kCompanyRating.Make(job.companyRating, *p.filters.minCompanyRating);

  const auto& se = p.search;
  if (se.acceptExpMax > 0) {
    if (job.expMin >= 0 && job.expMin > se.acceptExpMax) return reasons::kExpAbove.Make(job.expMin);
    if (job.expMax >= 0 && job.expMax < se.acceptExpMin) return reasons::kExpBelow.Make(job.expMax);
  }
  return "";
}

std::string postcheckWith(const Job& job, const config::Profile& p, const ScreenLists& s) {
  if (auto r = precheckWith(job, p, s); !r.empty()) return r;
  if (s.floor > 0) {
    std::string text;
    text.reserve(job.title.size() + 1 + job.description.size());
    text += job.title;
    text += '\n';
    text += job.description;
    if (auto r = salaryWith(job, s.floor, s.floorName, text); !r.empty()) return r;
  }
  if (job.applyType == kApplyAlreadyApplied) return std::string(reasons::kAlreadyApplied.format);
  if (p.scoring.maxApplicants > 0 && job.applicants > p.scoring.maxApplicants)
    return reasons::kTooManyApplicants.Make(job.applicants, p.scoring.maxApplicants);
  if (p.user.noticePeriodDays && *p.user.noticePeriodDays > 15 &&
      ShortNoticeRequired(job.description))
    return std::string(reasons::kShortNotice.format);
  return "";
}

}  // namespace

std::string Precheck(const Job& job, const config::Profile& profile) {
  return precheckWith(job, profile, ScreenLists::From(profile));
}

std::string Postcheck(const Job& job, const config::Profile& profile) {
  return postcheckWith(job, profile, ScreenLists::From(profile));
}

std::string Precheck(const Job& job, const ProfileRules& rules) {
  return precheckWith(job, rules.profile(), rules.screen);
}

std::string Postcheck(const Job& job, const ProfileRules& rules) {
  return postcheckWith(job, rules.profile(), rules.screen);
}

// ---- Facts -------------------------------------------------------------------------------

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
  if (!hi || *hi > 50 || *hi < lowest) return std::nullopt;
  if (g[4] == "+") return YearsRange{lowest, -1};
  return YearsRange{lowest, static_cast<int>(*hi)};
}

std::optional<int> ApplicantsInText(std::string_view text) {
  // Texts with characters that fold to ASCII letters are scanned whole.
  auto m = !prefiltersOn() || foldTraps(text)
               ? firstMatch(pat().applicants, text)
               : firstMatchIn(pat().applicants, text, applicantWindows(text));
  if (!m) return std::nullopt;
  std::string digits = ReplaceAll((*m)[1], ",", "");
  auto n = ParseWholeInt(digits);
  if (!n || *n < 0 || *n > 100000) return std::nullopt;
  return static_cast<int>(*n);
}

namespace {

// Trims the characters . : - – • * ( ) from both ends.
std::string_view trimPunct(std::string_view s) {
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
  auto m = !prefiltersOn() || foldTraps(text)
               ? firstMatch(pat().skillsLine, text)
               : firstMatchIn(pat().skillsLine, text, skillWindows(text));
  if (!m) return std::nullopt;
  std::string_view line = (*m)[1];
  // Split at every separator match.
  std::vector<std::string_view> raw;
  size_t from = 0;
  eachMatch(pat().separator, line, [&](const std::vector<std::string_view>& g) {
    size_t at = static_cast<size_t>(g[0].data() - line.data());
    raw.push_back(line.substr(from, at - from));
    from = at + g[0].size();
    return true;
  });
  raw.push_back(line.substr(from));
  std::vector<std::string> pieces;
  for (auto r : raw) {
    std::string_view p = textutil::TrimSpace(trimPunct(r));
    if (p.empty()) continue;
    if (p.size() > 28 || wordCount(p) > 3) return std::nullopt;
    pieces.emplace_back(p);
    if (pieces.size() >= 15) return std::nullopt;
  }
  if (pieces.size() < 2) return std::nullopt;
  return pieces;
}

std::vector<std::string_view> FillFacts(Job& job) {
  std::vector<std::string_view> filled;
  bool needExp = job.expMin < 0 && job.expMax < 0;
  bool needApplicants = job.applicants < 0;
  bool needSkills = job.skills.empty();
  if (!needExp && !needApplicants && !needSkills) return filled;
  std::string text;
  text.reserve(job.title.size() + 1 + job.description.size());
  text += job.title;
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

// ---- Company and role keys ------------------------------------------------------------------

std::string CompanyKey(std::string_view company) {
  std::string n = Norm(company);
  std::string key;
  for (const auto& w : words(n)) {
    if (companyFiller().contains(w)) continue;
    if (!key.empty()) key += ' ';
    key += w;
  }
  return key.empty() ? n : key;
}

std::set<std::string> roleWords(std::string_view title) {
  std::set<std::string> out;
  for (auto& w : words(Norm(title)))
    if (!roleStop().contains(w)) out.insert(std::move(w));
  return out;
}

std::string RoleKey(std::string_view title) {
  auto w = roleWords(title);
  if (w.empty()) return Norm(title);
  std::string key;
  for (const auto& x : w) {
    if (!key.empty()) key += ' ';
    key += x;
  }
  return key;
}

bool SameRole(std::string_view a, std::string_view b) {
  auto wa = roleWords(a);
  auto wb = roleWords(b);
  if (wa.empty() || wb.empty()) return Norm(a) == Norm(b);
  const auto& small = wa.size() <= wb.size() ? wa : wb;
  const auto& large = wa.size() <= wb.size() ? wb : wa;
  if (!std::includes(large.begin(), large.end(), small.begin(), small.end())) return false;
  return small.size() == large.size() || small.size() >= 2;
}

// ---- Technology and role families ------------------------------------------------------------

std::string userTechText(const config::Profile& p, std::string_view resumeText) {
  std::string t(resumeText);
  t += "\n" + p.user.headline;
  for (const auto& s : p.user.keySkills) t += "\n" + s;
  for (const auto& [skill, years] : p.answers.skillYears)
    if (years > 0) t += "\n" + skill;
  return Lower(t);
}

std::string userTechText(const config::Profile& p) {
  return userTechText(p, resume::ResumeText(p));
}

namespace {

bool familyIn(const Family& f, std::string_view lowerText) {
  for (auto ph : f.phrases)
    if (hasKwIn(ph, lowerText)) return true;
  return false;
}

}  // namespace

std::string TechMismatch(std::string_view title, const config::Profile&, std::string_view techText) {
  std::string t = Lower(title);
  for (const auto& f : TechFamilies())
    if (familyIn(f, t) && !familyIn(f, techText)) return std::string(f.name);
  return "";
}

std::string userRoleText(const config::Profile& p, std::string_view techText) {
  std::string t = textutil::DropHiringLines(techText);
  for (const auto& r : p.user.myRoles) t += "\n" + r;
  for (const auto& st : p.search.stacks) {
    t += "\n" + st.name;
    for (const auto& q : st.queries) t += "\n" + q;
  }
  return Lower(t);
}

std::string RoleMismatchIn(std::string_view title, const config::Profile& p,
                           std::string_view roleText) {
  std::string t = Lower(title);
  const Family* remembered = nullptr;
  for (const auto& f : RoleFamilies()) {
    if (!familyIn(f, t)) continue;
    if (familyIn(f, roleText)) return "";
    if (!remembered) remembered = &f;
  }
  if (!remembered) return "";
  for (const auto& st : p.search.stacks) {
    if (st.disabled) continue;
    for (const auto& q : st.queries) {
      std::string k = PrepKw(q);
      if (!k.empty() && HasKwLower(k, t)) return "";
    }
  }
  return std::string(remembered->name);
}

std::string RoleMismatch(std::string_view title, const config::Profile& p,
                         std::string_view techText) {
  return RoleMismatchIn(title, p, userRoleText(p, techText));
}

bool plainOtherCloud(std::string_view family, std::string_view tag, std::string_view techText) {
  const Cloud* own = nullptr;
  for (const auto& c : clouds())
    if (c.family == family) own = &c;
  if (!own) return false;
  if (std::find(own->plain.begin(), own->plain.end(), tag) == own->plain.end()) return false;
  for (const auto& c : clouds()) {
    if (&c == own) continue;
    for (auto name : c.plain)
      if (hasKwIn(name, techText)) return true;
  }
  return false;
}

std::string foreignTech(std::string_view tag, std::string_view techText) {
  std::string t = Lower(tag);
  for (const auto& f : TechFamilies()) {
    if (f.name == "QA / testing") continue;
    if (!familyIn(f, t) || familyIn(f, techText)) continue;
    if (plainOtherCloud(f.name, textutil::TrimSpace(tag), techText)) return "";
    return std::string(f.name);
  }
  return "";
}

std::string TagMismatch(const std::vector<std::string>& tags, std::string_view techText) {
  std::map<std::string, int> counts;
  std::string leading;
  int foreign = 0, known = 0;
  for (const auto& raw : tags) {
    std::string tag = Lower(textutil::TrimSpace(raw));
    if (tag.empty()) continue;
    std::string fam = foreignTech(tag, techText);
    if (!fam.empty()) {
      int c = ++counts[fam];
      ++foreign;
      if (leading.empty() || c > counts[leading]) leading = fam;
    } else if (tag.size() >= 2 && HasKwLower(tag, techText)) {
      ++known;
    }
  }
  if (foreign == 0 || foreign < known) return "";
  return leading;
}

void detail::SetPrefiltersForTest(bool on) { gPrefilters = on; }

}  // namespace quorvel::engine
