/*
 * Decides from a job and the candidate's profile whether the job should be skipped, and gives the
 * answer as one sentence, with an empty string meaning no objection. The rules run in a fixed
 * order and stop at the first hit, so the order decides which reason is reported. The page-level
 * check runs the search-result check first and then adds tests on the description. Sentences are
 * written from format strings, and the same strings are turned into patterns that read them back,
 * so writer and reader must agree on every placeholder. Text tests work on lower-cased or
 * normalised strings, which callers must prepare. The compiled reason patterns are shared between
 * threads behind a mutex.
 */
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
#include "engine/screening_match.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

using namespace match;
using detail::Cloud;
using detail::clouds;
using detail::companyFiller;
using detail::itNorms;
using detail::roleStop;
using textutil::HasKwLower;
using textutil::Lower;
using textutil::Norm;

// ---- Small helpers ----------------------------------------------------------------------------

namespace detail {
// Keyword tests compare lower-case text with lower-case text, so a profile's keyword must pass
// through here before HasKwLower sees it.
std::string PrepKw(std::string_view keyword) { return Lower(textutil::TrimSpace(keyword)); }
}  // namespace detail

namespace {

using detail::PrepKw;

bool hasKwIn(std::string_view phrase, std::string_view lowerText) {
  // The tables' phrases are lower case already.
  return HasKwLower(phrase, lowerText);
}

}  // namespace

// ---- Reason sentences ----------------------------------------------------------------------

std::string FormatReason(std::string_view format, const std::vector<ReasonArg>& args) {
  std::string out;
  out.reserve(format.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A percent sign in the last position cannot start a placeholder, so it is copied; this also
    // guarantees that rest[0] below exists.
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
    // With an unknown verb or no argument left, only the percent sign is written here. The letters
    // after it follow as ordinary text on the next passes, so the whole placeholder survives
    // unchanged.
    if (!verb || next >= args.size()) {
      out += c;
      continue;
    }
    const ReasonArg& a = args[next++];
    double d = 0;
    long long n = 0;
    std::string_view s;
    // A text argument is only a view of the caller's string, which must stay alive until this call
    // returns.
    if (auto* ps = std::get_if<std::string_view>(&a)) {
      s = *ps;
    } else if (auto* pn = std::get_if<long long>(&a)) {
      n = *pn;
      d = static_cast<double>(*pn);
    } else {
      // NaN becomes 0, and the limits of 9.2e18 lie just inside the range of long long, because
      // casting a double outside that range is undefined. Example: 7.9 gives n = 7 for %d, while d
      // keeps 7.9 for %g.
      d = std::get<double>(a);
      // %d of a decimal: cut; values outside the whole numbers saturate.
      n = !(d == d)      ? 0
          : d >= 9.2e18  ? std::numeric_limits<long long>::max()
          : d <= -9.2e18 ? std::numeric_limits<long long>::min()
                         : static_cast<long long>(d);
    }
    bool isText = std::holds_alternative<std::string_view>(a);
    switch (verb) {
      case 's':
        if (isText)
          out += s;
        else if (std::holds_alternative<long long>(a))
          out += fmt::format("{}", n);
        else
          out += ShortestNumber(d);
        break;
      case 'd':
        out += isText ? std::string(s) : fmt::format("{}", n);
        break;
      case 'g':
        out += isText ? std::string(s) : ShortestNumber(d);
        break;
      case 'f':
        out += isText ? std::string(s) : fmt::format("{:.1f}", d);
        break;
    }
    // Skips the verb's letters, 1 for %s, %d and %g or 3 for %.1f; the loop's own step passes the
    // percent sign.
    i += used;
  }
  return out;
}

namespace {

// The pattern that reads a format's sentence back, compiled on first use.
const RE2& reasonPattern(std::string_view format) {
  // The lock covers both lookup and compilation, so two threads cannot compile the same format
  // twice. Entries are never erased and each RE2 sits behind its own pointer, so the returned
  // reference stays valid after the lock is released and while the map grows.
  static std::mutex mu;
  static auto* cache = new std::map<std::string, std::unique_ptr<RE2>, std::less<>>();
  std::lock_guard lk(mu);
  auto it = cache->find(format);
  if (it != cache->end()) return *it->second;
  std::string re;
  std::string lit;
  // Fixed text is quoted before it joins the pattern. Otherwise the brackets in a format such as
  // "blocked company (%s)" would become a group of their own and shift the captured values.
  auto flush = [&] {
    re += RE2::QuoteMeta(re2::StringPiece(lit.data(), lit.size()));
    lit.clear();
  };
  // Accepts whole numbers, decimals, exponents, Inf and NaN. The inner groups do not capture, so
  // each placeholder yields exactly one value.
  const std::string num = R"((-?(?:\d+(?:\.\d*)?|\.\d+)(?:e[-+]?\d+)?|[-+]?Inf|NaN))";
  for (size_t i = 0; i < format.size(); ++i) {
    std::string_view rest = format.substr(i);
    if (rest.starts_with("%s")) {
      flush();
      // The lazy group takes as little as it can, but the full match in Parse makes it stretch
      // until the fixed text after it fits.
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
  // The (?s) flag lets the dot match line breaks, so a company name or keyword containing one can
  // still be read back.
  auto compiled = std::make_unique<RE2>("(?s)" + re);
  // Refers to the RE2 object rather than to the pointer, so it survives the move into the map.
  const RE2& ref = *compiled;
  cache->emplace(std::string(format), std::move(compiled));
  return ref;
}

}  // namespace

// Matches the whole sentence and returns one string per placeholder, numbers included. A format
// without placeholders gives an empty vector on a match, which still counts as success for
// Matches(). RE2 writes through pointers into vals and args, so neither vector may be resized once
// they are set.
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

// A format that opens with a placeholder, such as the salary one, has an empty prefix, which is a
// prefix of every string.
std::string_view ReasonFormat::Prefix() const {
  size_t p = format.find('%');
  return p == std::string_view::npos ? format : format.substr(0, p);
}

namespace reasons {
const std::vector<const ReasonFormat*>& All() {
  static const std::vector<const ReasonFormat*> all = {
      &kSalary,    &kTitleExcluded, &kBlockedCompany, &kITServices,        &kStaffingAgency, &kCompanyRating,
      &kExpAbove,  &kExpBelow,      &kAlreadyApplied, &kTooManyApplicants, &kShortNotice,    &kTechTitle,
      &kRoleTitle, &kTagSkills,     &kWeakStack,      &kBelowCutoff};
  return all;
}

// Tries the formats in All()'s order and returns the first whose full pattern fits, so that order
// settles the answer if two formats could fit the same sentence.
const ReasonFormat* Find(std::string_view reason) {
  for (const ReasonFormat* f : All())
    if (f->Matches(reason)) return f;
  return nullptr;
}
}  // namespace reasons

// ---- Word helpers ----

namespace {

std::vector<std::string> words(std::string_view normed) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < normed.size()) {
    size_t j = normed.find(' ', i);
    if (j == std::string_view::npos) j = normed.size();
    // Runs of spaces and spaces at the ends produce no empty words.
    if (j > i) out.emplace_back(normed.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Whether " " + norm + " " holds " " + entryNorm + " ".
bool normHolds(std::string_view paddedCompany, std::string_view entryNorm) {
  // Finds an entry only as whole words: "acme" is in " acme labs " but not in " acmeware labs ".
  // An empty entry must be refused, since it would fit between the two spaces of an empty padded
  // name.
  if (entryNorm.empty()) return false;
  size_t pos = 0;
  while ((pos = paddedCompany.find(entryNorm, pos)) != std::string_view::npos) {
    if (pos > 0 && paddedCompany[pos - 1] == ' ' && pos + entryNorm.size() < paddedCompany.size() &&
        paddedCompany[pos + entryNorm.size()] == ' ')
      return true;
    // Moves on by one character, not by the entry's length, so an overlapping later occurrence is
    // not missed.
    ++pos;
  }
  return false;
}

}  // namespace

// ---- Salary and notice --------------------------------------------------------------------

std::optional<double> ListedSalaryMaxLPA(std::string_view salary) {
  // Takes the largest positive number once the text mentions "lac" or "lpa"; without either the
  // unit is unknown and nothing is returned. Example: "12-18 Lacs PA" gives 12 and then 18, so the
  // result is 18.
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
    // A dot belongs to the number only when a digit follows, so "18." at the end of a sentence
    // reads as 18.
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
  // Looks at the first two captured groups of a match, so both ends of a range can count, and
  // keeps the largest value above 0 and below 500. It returns true so that the scan goes on to
  // later matches.
  auto take = [&](const std::vector<std::string_view>& g) {
    for (size_t k = 1; k < g.size() && k <= 2; ++k) {
      auto v = number(g[k]);
      if (v && *v > 0 && *v < 500 && (!best || *v > *best)) best = *v;
    }
    return true;
  };
  // Without prefilters both patterns run over the whole text; with them they run only inside the
  // windows picked out beforehand, and no windows means no pay was found.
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

// Looks for immediate-joiner wording first and reads notice periods only if that finds nothing. A
// callback returns false to stop the scan as soon as the answer is known.
bool ShortNoticeRequired(std::string_view description) {
  bool found = false;
  auto immediate = [&](const std::vector<std::string_view>&) {
    found = true;
    return false;
  };
  auto notice = [&](const std::vector<std::string_view>& g) {
    // The number of days may sit in either of two groups, so the first one that is not empty is
    // used.
    std::string_view num = !g[1].empty() ? g[1] : g[2];
    auto v = number(num);
    // Exactly 15 days counts as short. A longer period does not end the scan: an ad naming 30 days
    // and later 15 still gives true.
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

// Compares the best pay known for the job with the candidate's floor. Sources are tried in order:
// the numeric maximum, the listed salary string, then the free text. Example: with a floor of 15
// and a listing of "10-12 Lacs", top is 12 and the reason is returned.
std::string salaryWith(const Job& job, double floor, std::string_view floorName, std::string_view text) {
  // Written as a negation so that a NaN floor also turns the check off.
  if (!(floor > 0)) return "";
  double top = 0;
  std::string_view wording = reasons::kPaysUpTo;
  if (job.salaryMaxLPA > 0) {
    top = job.salaryMaxLPA;
  } else if (auto v = ListedSalaryMaxLPA(job.salary)) {
    top = *v;
  }
  // Free text is read only when the job's own pay fields gave nothing, and the wording changes to
  // show that the figure came from the ad.
  if (!(top > 0) && !text.empty()) {
    if (auto v = SalaryInText(text)) {
      top = *v;
      wording = reasons::kSaysPayIsUpTo;
    }
  }
  // Unknown pay stays at 0 and passes, as does pay equal to the floor.
  if (top > 0 && top < floor) return reasons::kSalary.Make(wording, top, floorName, floor);
  return "";
}

}  // namespace

std::string salaryCheck(const Job& job, const config::Profile& profile, std::string_view text) {
  const auto& u = profile.user;
  const auto& f = profile.filters;
  // The floor is the higher of current CTC and minimum salary; on a tie the current CTC gives the
  // name. With 12 and 15 the floor is 15, named as the minimum salary. ScreenLists::From makes the
  // same choice, so a change here must be made there too.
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
  // The added spaces let normHolds recognise a word at the very start or end of the name.
  std::string padded = " " + Norm(company) + " ";
  for (const auto& e : list)
    if (normHolds(padded, Norm(e))) return true;
  return false;
}

std::string ownTradeText(const config::Profile& p) {
  std::string t = p.user.headline;
  for (const auto& s : p.user.keySkills) t += " " + s;
  for (const auto& r : p.user.myRoles) t += " " + r;
  // Disabled job types are included here as well, so their names and searches still count as the
  // candidate's trade.
  for (const auto& st : p.search.stacks) {
    t += " " + st.name;
    for (const auto& q : st.queries) t += " " + q;
  }
  return Lower(t);
}

// Turns the staffing-agency rule off for candidates whose own headline, skills, roles or job types
// contain a staffing word, since such firms may be where they want to work.
bool AgencyFilterApplies(const config::Profile& profile) {
  std::string trade = ownTradeText(profile);
  for (const auto& w : StaffingWords())
    if (HasKwLower(w, trade)) return false;
  return true;
}

// ---- Screening -----------------------------------------------------------------------------

ScreenLists ScreenLists::From(const config::Profile& p) {
  ScreenLists s;
  // Keeps the keyword as written for the reason sentence beside the lower-case form used for
  // matching.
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

// Returns the first objection, so moving a rule changes the reason reported for jobs that break
// several. Only the title is passed as free text for the salary test; the description is left to
// postcheckWith.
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

  // A rating of 0 or less counts as unknown and passes, and so does a rating equal to the minimum.
  if (p.filters.minCompanyRating && job.companyRating > 0 && job.companyRating < *p.filters.minCompanyRating)
    return reasons::kCompanyRating.Make(job.companyRating, *p.filters.minCompanyRating);

  const auto& se = p.search;
  // An upper limit of 0 switches off both experience tests, the lower bound included. A negative
  // expMin or expMax means unknown. With an accepted range of 3 to 7, a job from 8 years is above
  // and one up to 2 years is below, while 5 to 10 overlaps and passes.
  if (se.acceptExpMax > 0) {
    if (job.expMin >= 0 && job.expMin > se.acceptExpMax) return reasons::kExpAbove.Make(job.expMin);
    if (job.expMax >= 0 && job.expMax < se.acceptExpMin) return reasons::kExpBelow.Make(job.expMax);
  }
  return "";
}

std::string postcheckWith(const Job& job, const config::Profile& p, const ScreenLists& s) {
  if (auto r = precheckWith(job, p, s); !r.empty()) return r;
  // Repeats the salary test with the description added. Pay from the job's own fields has already
  // passed in precheckWith, so only a figure found in the text can change the result here. The
  // line break keeps the title's last word from running into the description's first.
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
  // Candidates with a notice period of 15 days or less, or none stated, can meet such a demand, so
  // the description is scanned only for the others.
  if (p.user.noticePeriodDays && *p.user.noticePeriodDays > 15 && ShortNoticeRequired(job.description))
    return std::string(reasons::kShortNotice.format);
  return "";
}

}  // namespace

std::string Precheck(const Job& job, const config::Profile& profile) {
  // Prepares the lists anew on every call; for many jobs, the overload taking ProfileRules avoids
  // that work.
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

// ---- Company and role keys ------------------------------------------------------------------

std::string CompanyKey(std::string_view company) {
  std::string n = Norm(company);
  std::string key;
  for (const auto& w : words(n)) {
    if (companyFiller().contains(w)) continue;
    if (!key.empty()) key += ' ';
    key += w;
  }
  // A name made up only of filler words falls back to its full normalised form, so such firms do
  // not all share an empty key.
  return key.empty() ? n : key;
}

// The set sorts the words and drops repeats, which RoleKey needs for a key that ignores word order
// and SameRole needs for std::includes.
std::set<std::string> roleWords(std::string_view title) {
  std::set<std::string> out;
  for (auto& w : words(Norm(title)))
    if (!roleStop().contains(w)) out.insert(std::move(w));
  return out;
}

std::string RoleKey(std::string_view title) {
  auto w = roleWords(title);
  // When every word is a stop word, the normalised title serves as the key instead of an empty
  // string.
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
  // An empty set is contained in every other, so without this test a title of stop words alone
  // would match many roles.
  if (wa.empty() || wb.empty()) return Norm(a) == Norm(b);
  const auto& small = wa.size() <= wb.size() ? wa : wb;
  const auto& large = wa.size() <= wb.size() ? wb : wa;
  if (!std::includes(large.begin(), large.end(), small.begin(), small.end())) return false;
  // A smaller set must share at least two words. {engineer} does not match {engineer, software},
  // but {engineer, software} matches {engineer, payments, software}; equal sets match even with a
  // single word.
  return small.size() == large.size() || small.size() >= 2;
}

// ---- Technology and role families ------------------------------------------------------------

std::string userTechText(const config::Profile& p, std::string_view resumeText) {
  // Each item goes on its own line, which keeps the pieces apart and suits userRoleText, which
  // later drops whole lines. Skills with 0 years are left out, so they do not count as known.
  std::string t(resumeText);
  t += "\n" + p.user.headline;
  for (const auto& s : p.user.keySkills) t += "\n" + s;
  for (const auto& [skill, years] : p.answers.skillYears)
    if (years > 0) t += "\n" + skill;
  return Lower(t);
}

std::string userTechText(const config::Profile& p) { return userTechText(p, resume::ResumeText(p)); }

namespace {

bool familyIn(const Family& f, std::string_view lowerText) {
  for (auto ph : f.phrases)
    if (hasKwIn(ph, lowerText)) return true;
  return false;
}

}  // namespace

// Returns the first family in table order that the title names and techText lacks. One such family
// is enough, even when the title also names a technology the candidate has. techText must already
// be lower case, as userTechText makes it.
std::string TechMismatch(std::string_view title, const config::Profile&, std::string_view techText) {
  std::string t = Lower(title);
  for (const auto& f : TechFamilies())
    if (familyIn(f, t) && !familyIn(f, techText)) return std::string(f.name);
  return "";
}

std::string userRoleText(const config::Profile& p, std::string_view techText) {
  // Hiring lines are dropped before the roles and job types are added, so the candidate's own
  // wishes cannot be removed with them.
  std::string t = textutil::DropHiringLines(techText);
  for (const auto& r : p.user.myRoles) t += "\n" + r;
  for (const auto& st : p.search.stacks) {
    t += "\n" + st.name;
    for (const auto& q : st.queries) t += "\n" + q;
  }
  return Lower(t);
}

// Unlike TechMismatch, a single role family shared by the title and roleText clears the title at
// once. Only if none is shared does the first family found become the reason.
std::string RoleMismatchIn(std::string_view title, const config::Profile& p, std::string_view roleText) {
  std::string t = Lower(title);
  const Family* remembered = nullptr;
  for (const auto& f : RoleFamilies()) {
    if (!familyIn(f, t)) continue;
    if (familyIn(f, roleText)) return "";
    if (!remembered) remembered = &f;
  }
  if (!remembered) return "";
  // Last way out: a title that contains a search of an enabled job type is wanted, whatever its
  // family.
  for (const auto& st : p.search.stacks) {
    if (st.disabled) continue;
    for (const auto& q : st.queries) {
      std::string k = PrepKw(q);
      if (!k.empty() && HasKwLower(k, t)) return "";
    }
  }
  return std::string(remembered->name);
}

std::string RoleMismatch(std::string_view title, const config::Profile& p, std::string_view techText) {
  return RoleMismatchIn(title, p, userRoleText(p, techText));
}

// True when the tag is just a cloud's plain name and the candidate's text names a different cloud,
// so that foreignTech can let it pass. The tag is compared exactly and must arrive trimmed and in
// lower case.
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
    // This family never makes a tag foreign. The test is by name, so renaming the family in the
    // table would silently end the exception.
    if (f.name == "QA / testing") continue;
    if (!familyIn(f, t) || familyIn(f, techText)) continue;
    // A forgiven cloud tag ends the search at once; later families are not tried for it.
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
      // The leader changes only when another family's count passes it, so ties keep the earlier
      // one. For tags of families A, B, B the counts end at 1 and 2, and B leads.
      if (leading.empty() || c > counts[leading]) leading = fam;
    } else if (tag.size() >= 2 && HasKwLower(tag, techText)) {
      ++known;
    }
  }
  // A tie goes against the job: 2 foreign and 2 known tags give a reason, while 2 foreign and 3
  // known pass.
  if (foreign == 0 || foreign < known) return "";
  return leading;
}

void detail::SetPrefiltersForTest(bool on) { gPrefilters = on; }

}  // namespace quorvel::engine
