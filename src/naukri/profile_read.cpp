// The readers of the portal's profile answers. The answers have no shape we rely on: every
// document is walked (members in their document order, depth-bounded) and values are taken by
// their member names.
#include <re2/re2.h>

#include <cmath>
#include <functional>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "naukri/imported.h"
#include "textutil/textutil.h"

namespace quorvel::naukri {

namespace {

using J = nlohmann::ordered_json;

// Deeper structures are not walked (outside input; no profile answer nests this deep).
constexpr int kMaxDepth = 64;

// There is no case flag, so the text has to be lower-cased first, as ParseNotice does. For "30
// days" the unit is captured as "day", which is enough because only its start is tested.
const RE2& noticeRE() {
  static const RE2 re(R"((\d+)\s*(day|days|month|months))");
  return re;
}
// Commas may stand anywhere in the amount, so Indian grouping such as "₹ 12,50,000" is captured
// whole; the caller removes them.
const RE2& rupeeRE() {
  static const RE2 re(R"(₹\s*([\d,]+(?:\.\d+)?))");
  return re;
}
// The months part is optional and its group stays empty when it is missing, which the caller reads
// as zero months.
const RE2& yearsMonthsRE() {
  static const RE2 re(R"((?i)(\d{1,2})\s*Years?(?:\s*(\d{1,2})\s*Months?)?)");
  return re;
}
// Neither side can cross a line break, so a match is one whole line and the next search goes on
// after it.
const RE2& noticeLineRE() {
  static const RE2 re(R"((?i)([^\n]*notice[^\n]*))");
  return re;
}
const RE2& numberRE() {
  static const RE2 re(R"((\d+(?:\.\d+)?))");
  return re;
}

std::string lower(std::string_view s) { return textutil::Lower(s); }
std::string trim(std::string_view s) { return std::string(textutil::TrimSpace(s)); }

// An object is asked for a fixed list of names in order of preference, whatever its document
// order, and only text counts there. An array gives its first element with a usable text. Empty
// means nothing was found.
std::string firstString(const J& v, int depth = 0) {
  if (depth > kMaxDepth) return "";
  if (v.is_string()) return trim(v.get<std::string>());
  if (v.is_number()) return PlainNumber(v);
  if (v.is_object()) {
    for (const char* key : {"label", "value", "name", "city", "text", "displayValue"}) {
      auto it = v.find(key);
      if (it != v.end() && it->is_string()) {
        std::string t = trim(it->get<std::string>());
        if (!t.empty()) return t;
      }
    }
    return "";
  }
  if (v.is_array()) {
    for (const auto& e : v)
      if (std::string t = firstString(e, depth + 1); !t.empty()) return t;
  }
  return "";
}

// Commas go first, or "12,50,000" would read as 12. A text gives its first number without a sign:
// "5 Years 7 Months" is 5.
std::optional<double> numOf(const J& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  std::string s = ReplaceAll(v.get<std::string>(), ",", "");
  std::string digits;
  if (!RE2::PartialMatch(s, numberRE(), &digits)) return std::nullopt;
  return ParseNumber(digits);
}

bool startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes)
    if (StartsWith(s, p)) return true;
  return false;
}

// The result is in lakhs (1 lakh is 100,000 rupees), whichever form the answer uses. An object may
// split the amount: lacs 12 and thousands 50 give 12 + 50 / 100 = 12.5. Zero and unreadable
// amounts give nothing, so a later key can still supply the figure.
std::optional<double> money(const J& v, int depth = 0) {
  if (depth > kMaxDepth) return std::nullopt;
  if (v.is_object()) {
    double sum = 0;
    bool met = false;
    for (const auto& [k, val] : v.items()) {
      auto n = numOf(val);
      if (!n) continue;
      std::string name = lower(k);
      if (startsWithAny(name, {"lac", "lakh"})) {
        sum += *n;
        met = true;
      } else if (StartsWith(name, "thousand")) {
        sum += *n / 100;
        met = true;
      } else if (name == "value" || name == "amount" || name == "absolute" || name == "absolutevalue") {
        // A usable whole amount ends the search at once and takes the place of parts summed so
        // far.
        if (auto m = money(val, depth + 1)) return m;
      }
    }
    if (met && sum > 0) return sum;
    return std::nullopt;
  }
  if (!v.is_string() && !v.is_number()) return std::nullopt;
  auto n = numOf(v);
  if (!n || *n <= 0) return std::nullopt;
  if (v.is_string()) {
    // The text names its unit, so the number is already in lakhs and must not reach the size tests
    // below.
    std::string l = lower(v.get<std::string>());
    if (Contains(l, "lac") || Contains(l, "lakh")) return *n;
  }
  // Without a unit the size decides. From 1000 up it is rupees, rounded to a tenth of a lakh:
  // 1,234,567 becomes 12.3. Up to 500 it is lakhs already. Between the two it could be either, so
  // it is dropped.
  if (*n >= 1000) return std::floor(*n / 100000 * 10 + 0.5) / 10;
  if (*n <= 500) return *n;
  return std::nullopt;
}

// Rounds to the nearest half year, upwards from the middle: 5 years 3 months is 5.25 and becomes
// 5.5, while 5 years 1 month becomes 5.
double halfYears(double years) { return std::floor(years * 2 + 0.5) / 2; }

// An object needs a years member; months alone give nothing. A plain figure must be under 50,
// which keeps calendar years and other large numbers out. Zero is accepted as text but not as a
// number.
std::optional<double> years(const J& v) {
  if (v.is_object()) {
    std::optional<double> y;
    double m = 0;
    for (const auto& [k, val] : v.items()) {
      auto n = numOf(val);
      if (!n) continue;
      std::string name = lower(k);
      if (StartsWith(name, "year"))
        y = *n;
      else if (StartsWith(name, "month"))
        m = *n;
    }
    if (!y) return std::nullopt;
    return halfYears(*y + m / 12);
  }
  if (v.is_string()) {
    auto n = numOf(v);
    if (n && *n < 50) return *n;
    return std::nullopt;
  }
  if (v.is_number()) {
    double n = v.get<double>();
    if (n > 0 && n < 50) return n;
  }
  return std::nullopt;
}

std::vector<std::string> splitSkills(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& part : Split(text, ","))
    if (std::string t = trim(part); !t.empty()) out.push_back(std::move(t));
  return out;
}

// A member is visited before its own contents, so for facts where the first value wins an outer
// key beats the same key nested under it. Array elements have no key and are only walked into.
void walk(const J& v, const std::function<void(const std::string&, const J&)>& visit, int depth = 0) {
  if (depth > kMaxDepth) return;
  if (v.is_object()) {
    for (const auto& [k, val] : v.items()) {
      visit(lower(k), val);
      walk(val, visit, depth + 1);
    }
  } else if (v.is_array()) {
    for (const auto& e : v) walk(e, visit, depth + 1);
  }
}

// Collects years per skill from the parts of a document that lie under an IT-skills key. Once such
// a key is passed, `inside` stays true for everything below it, through arrays and nested objects
// alike.
void itSkills(const J& v, bool inside, std::map<std::string, double>& out, int depth = 0) {
  if (depth > kMaxDepth) return;
  if (v.is_array()) {
    for (const auto& e : v) itSkills(e, inside, out, depth + 1);
    return;
  }
  if (!v.is_object()) return;
  if (inside) {
    std::string name;
    // The names are tried in order of preference and compared in lower case, so find() would not
    // do and the members are scanned for each name.
    for (const char* key : {"skill", "skillname", "name", "label", "itskill", "displayname"}) {
      for (const auto& [k, val] : v.items()) {
        if (lower(k) != key) continue;
        name = firstString(val);
        if (!name.empty()) break;
      }
      if (!name.empty()) break;
    }
    // A long text is more likely a sentence than a skill's name. A skill "Java" with years 3 and
    // months 6 is stored as "java" with 3.5; if the skill turns up again, the later figure
    // replaces it.
    if (!name.empty() && name.size() < 40) {
      for (const auto& [k, val] : v.items()) {
        std::string n = lower(k);
        if (!(Contains(n, "experience") || StartsWith(n, "year") || n == "exp")) continue;
        if (auto y = years(val)) out[lower(name)] = *y;
      }
    }
  }
  for (const auto& [k, val] : v.items()) {
    std::string n = lower(k);
    itSkills(val, inside || Contains(n, "itskill") || Contains(n, "it_skill"), out, depth + 1);
  }
}

}  // namespace

// The order of the tests matters. Somebody already serving notice may also state a number of days,
// and that must not be taken as the notice period. The serving answer therefore has `ok` false and
// `serving` true.
Notice ParseNotice(std::string_view text) {
  std::string l = lower(text);
  if (Contains(l, "serving")) return {0, true, false};
  if (Contains(l, "immediate")) return {0, false, true};
  // This has to come before the number pattern, which would read "more than 3 months" as exactly
  // 90 days.
  if (Contains(l, "more than 3")) return {120, false, true};
  std::string n, unit;
  if (RE2::PartialMatch(l, noticeRE(), &n, &unit)) {
    auto v = ParseWholeInt(n);
    // The limit keeps the multiplication by 30 well within an int. A month counts as 30 days, so
    // "2 months" gives 60.
    if (v && *v < 100000) {
      int days = static_cast<int>(*v);
      if (StartsWith(unit, "month")) days *= 30;
      return {days, false, true};
    }
  }
  return {};
}

namespace {

// The years of experience the documents give: the total, and a figure that may stand for it.
struct ExperienceSeen {
  // Both hold the largest figure seen. They are kept apart because a stated total is preferred
  // however large the other figure is.
  std::optional<double> total, fallback;
};

// One key of the documents (as walk gives it) with its value, taken into `in` when it names a
// fact not read yet.
void takeKey(const std::string& key, const J& v, Imported& in, ExperienceSeen& exp) {
  // The first readable notice period is kept, while serving notice can be set by a later key as
  // well. The keys form one chain, so a key is handled by the first branch that fits it.
  if (Contains(key, "noticeperiod") || key == "notice_period") {
    Notice n = ParseNotice(firstString(v));
    if (n.ok && !in.noticeDays)
      in.noticeDays = n.days;
    else if (n.serving)
      in.serving = true;
  } else if (Contains(key, "servingnotice")) {
    if (v.is_boolean() && v.get<bool>()) in.serving = true;
  } else if (Contains(key, "lastworkingday") || key == "lwd" || key == "noticeenddate") {
    std::string s = firstString(v);
    if (!in.lastWorkingDay.empty() || s.empty()) return;
    // A written date is tried first; failing that, a number between 1e11 and 1e15 is read as
    // milliseconds since 1970. The lower bound keeps out times given in seconds.
    if (auto t = config::ParseDate(s)) {
      in.lastWorkingDay = DateText(*t);
    } else if (auto n = numOf(v); n && *n > 1e11 && *n < 1e15) {
      in.lastWorkingDay = DateText(TimePoint(std::chrono::milliseconds(static_cast<long long>(*n))));
    }
  } else if (key == "absolutectc" || key == "currentctc" || key == "currentsalary" || key == "annualsalary" ||
             key == "ctc") {
    // The slot is filled only by an amount that could be read, so an unusable value leaves it open
    // for a later key.
    if (!in.currentCTC)
      if (auto m = money(v)) in.currentCTC = m;
  } else if (Contains(key, "expectedctc") || Contains(key, "expectedsalary") ||
             Contains(key, "desiredsalary")) {
    if (!in.expectedCTC)
      if (auto m = money(v)) in.expectedCTC = m;
  } else if (key == "currentlocation" || key == "currentcity" || key == "city") {
    std::string s = firstString(v);
    if (!s.empty() && s.size() < 40 && in.city.empty()) in.city = s;
  } else if (key == "rawtotalexperience" || key == "totalexperience") {
    // The largest figure wins here, not the first, so document order does not matter for
    // experience.
    if (auto y = years(v); y && (!exp.total || *y > *exp.total)) exp.total = y;
  } else if (key == "experience" || key == "workexperience") {
    if (auto y = years(v); y && (!exp.fallback || *y > *exp.fallback)) exp.fallback = y;
  } else if (key == "keyskills") {
    if (!in.keySkills.empty()) return;
    if (v.is_string()) {
      in.keySkills = splitSkills(v.get<std::string>());
    } else if (v.is_array()) {
      for (const auto& e : v)
        if (std::string s = firstString(e); !s.empty()) in.keySkills.push_back(s);
    }
  } else if (key == "resumeheadline" || key == "headline") {
    std::string s = firstString(v);
    if (!s.empty() && in.headline.empty()) in.headline = s;
  } else if (key == "profileid") {
    if (v.is_string() && v.get<std::string>().size() > 10 && in.profileID.empty())
      in.profileID = v.get<std::string>();
  }
}

// The facts the documents did not give, read from the page's text.
void fromPageText(const std::string& pageText, Imported& in) {
  // The documents come first: the page's text is searched only when they told neither the notice
  // days nor that notice is being served.
  if (!in.noticeDays && !in.serving) {
    re2::StringPiece rest(pageText);
    std::string line;
    // A heading such as "Notice period" matches but holds no answer, so the search moves on to the
    // next matching line, five at most.
    for (int i = 0; i < 5 && RE2::FindAndConsume(&rest, noticeLineRE(), &line); ++i) {
      Notice n = ParseNotice(line);
      if (n.ok) {
        in.noticeDays = n.days;
        break;
      }
      if (n.serving) {
        in.serving = true;
        break;
      }
    }
  }
  if (!in.currentCTC) {
    std::string digits;
    // The amount is handed over as text without a unit, so money judges it by size: "₹ 12,50,000"
    // becomes 1250000 and then 12.5 lakhs.
    if (RE2::PartialMatch(pageText, rupeeRE(), &digits))
      if (auto m = money(J(ReplaceAll(digits, ",", "")))) in.currentCTC = m;
  }
  if (in.experienceYears == 0) {
    std::string y, m;
    if (RE2::PartialMatch(pageText, yearsMonthsRE(), &y, &m)) {
      auto yy = ParseWholeInt(y);
      auto mm = m.empty() ? std::optional<long long>(0) : ParseWholeInt(m);
      // At least one full year is needed, so "0 Years 8 Months" leaves the experience unknown. "7
      // Years 4 Months" is 7.33 and becomes 7.5.
      if (yy && *yy >= 1 && *yy <= 49 && mm) in.experienceYears = halfYears(*yy + *mm / 12.0);
    }
  }
}

}  // namespace

// Documents that do not parse are skipped. The order of the rest matters, since many facts keep
// the first value found. The page's text is read last because it only fills gaps.
Imported ParseImport(const std::vector<std::string>& documents, const std::string& pageText) {
  std::vector<J> docs;
  for (const auto& d : documents) {
    if (auto j = ParseOrderedJson(d)) docs.push_back(std::move(*j));
  }
  Imported in;
  in.text = pageText;
  for (const auto& d : docs) itSkills(d, false, in.skillYears);

  ExperienceSeen exp;
  auto visit = [&](const std::string& key, const J& v) { takeKey(key, v, in, exp); };
  for (const auto& d : docs) walk(d, visit);
  // A total of zero counts as not given. Zero in the result means unknown, and it is what lets
  // fromPageText look for the experience.
  in.experienceYears = exp.total && *exp.total > 0 ? *exp.total : exp.fallback.value_or(0);
  fromPageText(pageText, in);
  return in;
}

}  // namespace quorvel::naukri
