/*
 * Builds LinkedIn addresses and decides from text alone what a card, a job page, an address or a
 * posting age means. Script results pass through parseBounded, and bad input gives empty results
 * instead of errors, so the driver has to act on emptiness itself. Cards become jobs through
 * JobFromCard, and the job page later refines them with the same age rules. The only changeable
 * shared state is the site's base address and domain, kept under one lock; apart from that and the
 * clock, results depend on the arguments alone.
 */
#include "linkedin/rules.h"

#include <re2/re2.h>

#include <chrono>
#include <mutex>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "forms/form.h"
#include "linkedin/portal.h"
#include "textutil/textutil.h"

namespace quorvel::linkedin {
namespace detail {
namespace {

using textutil::CollapseSpace;

// Guards gBase and gDomain. The accessors return copies, so no caller holds a reference that
// SetSiteForTest could change.
std::mutex gSiteMu;
std::string gBase(kBaseURL);
std::string gDomain(kDomain);

// Page-script results nest two levels (a list of objects); anything deeper is not theirs.
constexpr int kMaxDepth = 8;

// The single outer group is what SecurityMatch returns, so a further alternative belongs inside
// it.
const RE2& securityRe() {
  static const RE2 re(
      "(?i)(/checkpoint/|/authwall|captcha|unusual activity|security verification|let's do a quick security "
      "check)");
  return re;
}
// The plural "s" stays outside the unit's group, so postedHours compares singular words only.
const RE2& ageRe() {
  static const RE2 re("(?i)(\\d+)\\s*(minute|hour|day|week|month)s?\\s+ago");
  return re;
}
const RE2& applicantsRe() {
  static const RE2 re("(?i)(\\d[\\d,]*)\\+?\\s+(applicants|people clicked apply)");
  return re;
}

// Empty text is refused, so a card without an id is dropped by the same test.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Depth is measured on the raw text, so an answer that nests too deep never reaches the parser.
Result<Json> parseBounded(std::string_view text) {
  if (!JsonDepthWithin(text, kMaxDepth)) return fail("the page script's answer nests too deep");
  return ParseJson(text);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(int y, int m, int d) {
  // January and February count as months of the year before, which puts the leap day at the end of
  // the shifted year. For 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Integer division rounds towards zero; taking off 399 first makes it round down for negative
  // years.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::optional<double> hoursSinceDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto y = ParseWholeInt(t.substr(0, 4)), m = ParseWholeInt(t.substr(5, 2)),
       d = ParseWholeInt(t.substr(8, 2));
  // The digit test refuses signed parts such as "+5", which a number parser could accept.
  if (!y || !m || !d || !allDigits(t.substr(0, 4)) || !allDigits(t.substr(5, 2)) ||
      !allDigits(t.substr(8, 2)))
    return std::nullopt;
  if (!ValidDate(static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d))) return std::nullopt;
  auto midnight = std::chrono::sys_days(
      std::chrono::days(daysFromCivil(static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d))));
  double h = std::chrono::duration<double, std::ratio<3600>>(Now() - midnight).count();
  // A date that is still ahead in UTC counts as just posted. Yesterday's date read at 06:00 UTC
  // gives 30 hours.
  return h < 0 ? 0.0 : h;
}

std::string str(const Json& j, const char* key) { return JStr(j, key); }

}  // namespace
}  // namespace detail

std::string BaseURL() {
  std::lock_guard g(detail::gSiteMu);
  return detail::gBase;
}
std::string Domain() {
  std::lock_guard g(detail::gSiteMu);
  return detail::gDomain;
}
void SetSiteForTest(std::string baseURL, std::string domain) {
  std::lock_guard g(detail::gSiteMu);
  detail::gBase = baseURL.empty() ? std::string(kBaseURL) : std::move(baseURL);
  detail::gDomain = domain.empty() ? std::string(kDomain) : std::move(domain);
}

namespace detail {

std::vector<Card> ParseCards(std::string_view json) {
  std::vector<Card> out;
  auto j = parseBounded(json);
  if (!j || !j->is_array()) return out;
  for (const Json& c : *j) {
    if (!c.is_object()) continue;
    // The values follow the order of Card's fields, so a field added in the middle of the struct
    // has to be added here at the same place.
    Card card{CollapseSpace(str(c, "id")),      CollapseSpace(str(c, "title")),
              CollapseSpace(str(c, "company")), CollapseSpace(str(c, "location")),
              CollapseSpace(str(c, "posted")),  FirstChars(CollapseSpace(str(c, "text")), 400)};
    // The id becomes part of the job's address, so anything but digits is dropped. Of several
    // cards with one id the first is kept.
    if (!allDigits(card.id)) continue;
    bool dup = false;
    for (const auto& o : out) dup = dup || o.id == card.id;
    if (!dup) out.push_back(std::move(card));
  }
  return out;
}

Details ParseDetails(std::string_view json) {
  Details d;
  auto j = parseBounded(json);
  if (!j || !j->is_object()) return d;
  // Only the description keeps its line breaks; the other texts are put on one line.
  d.desc = FirstChars(RepairUTF8(str(*j, "desc")), 12000);
  d.top = FirstChars(CollapseSpace(str(*j, "top")), 800);
  d.button = CollapseSpace(str(*j, "button"));
  d.title = CollapseSpace(str(*j, "title"));
  d.company = CollapseSpace(str(*j, "company"));
  d.applied = JBool(*j, "applied");
  return d;
}

std::vector<std::string> ParseIDs(std::string_view json) {
  std::vector<std::string> out;
  auto j = parseBounded(json);
  if (!j || !j->is_array()) return out;
  std::set<std::string> seen;
  for (const Json& v : *j) {
    if (!v.is_string()) continue;
    std::string id = v.get<std::string>();
    if (allDigits(id) && seen.insert(id).second) out.push_back(id);
  }
  return out;
}

engine::JobPtr JobFromCard(const Card& card, std::string_view query, bool remoteOnly) {
  auto job = engine::NewJob();
  job->portal = "linkedin";
  job->id = card.id;
  job->searchQuery = std::string(query);
  job->title = card.title;
  job->company = card.company;
  // Has the "/jobs/view/" + id form that OnJobPage looks for, so the two must change together.
  job->url = BaseURL() + "/jobs/view/" + card.id + "/";
  job->locations = textutil::SplitList(card.location, ",·");
  job->remote = remoteOnly || Contains(textutil::Lower(card.location), "remote");
  // An age that cannot be read leaves the new job's default in place.
  if (auto h = postedHours(card.posted)) job->postedHours = *h;
  return job;
}

std::string ApplyTypeOf(const Details& d) {
  std::string b = textutil::Lower(d.button);
  if (d.applied || StartsWith(b, "applied")) return std::string(engine::kApplyAlreadyApplied);
  // "easy apply" also contains "apply", so it must be tested first. An empty button text ends as
  // unknown.
  if (Contains(b, "easy apply")) return std::string(engine::kApplyEasy);
  if (Contains(b, "apply")) return std::string(engine::kApplyCompanySite);
  return std::string(engine::kApplyUnknown);
}

int ApplicantsIn(std::string_view top) {
  std::string digits;
  if (!RE2::PartialMatch(re2::StringPiece(top.data(), top.size()), applicantsRe(), &digits)) return -1;
  std::string plain;
  // "1,234 applicants" gives 1234. The limit below keeps the value within an int, and -1 makes
  // FetchDetails keep the count it had.
  for (char c : digits)
    if (c != ',') plain += c;
  auto n = ParseWholeInt(plain);
  if (!n || *n > 2000000000LL) return -1;
  return static_cast<int>(*n);
}

bool OnJobPage(std::string_view address, std::string_view id) {
  if (id.empty()) return false;
  std::string needle = "/jobs/view/" + std::string(id);
  // The search goes on after a longer id: for 123, "/jobs/view/1234/?next=/jobs/view/123" fails at
  // the "4" and then matches at the end.
  for (size_t at = address.find(needle); at != std::string_view::npos; at = address.find(needle, at + 1)) {
    size_t end = at + needle.size();
    if (end == address.size()) return true;
    char c = address[end];
    if (c == '/' || c == '?' || c == '#') return true;
  }
  return false;
}

std::optional<std::string> SecurityMatch(std::string_view text) {
  std::string m;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), securityRe(), &m)) return std::nullopt;
  return m;
}

std::string AddressKind(std::string_view address) {
  std::string a = ToLowerASCII(address);
  // Tested before the security expression, so "/checkpoint/login" counts as a sign-in page and not
  // as a block.
  if (Contains(a, "/login") || Contains(a, "/uas/") || Contains(a, "/signup")) return "login";
  if (SecurityMatch(address)) return "blocked";
  return "";
}

std::vector<double> FlooredActionDelays(const std::vector<double>& delays) {
  // A single value counts as the upper bound, and an empty list as 0. So {2, 5} becomes {4, 9},
  // while {3, 10} stays as it is, low bound included.
  double high = delays.empty() ? 0 : delays.size() == 1 ? delays[0] : delays[1];
  if (high < 8) return {4, 9};
  return delays;
}

bool inCities(std::string_view location, const std::vector<std::string>& cities,
              const std::map<std::string, std::vector<std::string>>& aliases) {
  std::string loc = textutil::Lower(location);
  // A card without a location is kept, since nothing shows that it lies elsewhere.
  if (loc.empty()) return true;
  std::string bare = loc;
  if (EndsWith(bare, "(remote)")) bare.resize(bare.size() - 8);
  // The country alone passes, but "Pune, India" still needs a matching city or alias.
  if (textutil::TrimSpace(bare) == "india" || Contains(loc, "remote")) return true;
  for (const auto& city : cities) {
    // A blank city or alias would be found in every location.
    std::string c = textutil::Lower(textutil::TrimSpace(city));
    if (!c.empty() && Contains(loc, c)) return true;
    // Aliases are looked up by the city exactly as listed, untrimmed and with its case, unlike the
    // comparison above.
    auto it = aliases.find(city);
    if (it == aliases.end()) continue;
    for (const auto& alias : it->second) {
      std::string a = textutil::Lower(textutil::TrimSpace(alias));
      if (!a.empty() && Contains(loc, a)) return true;
    }
  }
  return false;
}

std::optional<double> postedHours(std::string_view text) {
  std::string_view t = textutil::TrimSpace(text);
  if (auto h = hoursSinceDate(t)) return h;
  std::string n, unit;
  // The first age anywhere in the text counts: "Reposted 2 weeks ago" gives 336 hours.
  if (!RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), ageRe(), &n, &unit)) return std::nullopt;
  auto v = ParseNumber(n);
  if (!v || *v > 1e9) return std::nullopt;
  std::string u = ToLowerASCII(unit);
  if (u == "minute") return *v / 60;
  if (u == "hour") return *v;
  if (u == "day") return 24 * *v;
  if (u == "week") return 168 * *v;
  // Only "month" is left here and counts as 30 days, so 3 months give 2160 hours.
  return 720 * *v;
}

}  // namespace detail

namespace {

// The standard form encoding of one query value: unreserved bytes kept, a blank as "+".
std::string queryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char would give a negative index into `hex`. "c++ dev"
  // becomes "c%2B%2B+dev".
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string SearchURL(std::string_view keywords, bool remote, int days) {
  // Zero or negative days count as one. Widening comes before the multiplication, which would
  // overflow a 32-bit int from 24,856 days on; 7 days give "r604800".
  long long age = static_cast<long long>(std::max(days, 1)) * 86400;
  // Keys in sorted order.
  std::vector<std::pair<std::string, std::string>> q = {
      {"f_AL", "true"}, {"f_E", "4,5"}, {"f_TPR", "r" + std::to_string(age)}};
  if (remote) q.push_back({"f_WT", "2"});
  q.push_back({"keywords", std::string(keywords)});
  // The place is fixed, so the cities asked for take effect only later, when Search filters the
  // cards.
  q.push_back({"location", "India"});
  q.push_back({"sortBy", "DD"});
  std::string out = BaseURL() + "/jobs/search/?";
  for (size_t i = 0; i < q.size(); ++i) {
    // The address always has a query part, which lets Search append "&start=" directly.
    if (i) out += '&';
    out += queryEscape(q[i].first) + "=" + queryEscape(q[i].second);
  }
  return out;
}

bool SignedInURL(std::string_view address) {
  if (!Contains(address, Domain() + "/")) return false;
  for (std::string_view p : {"/feed", "/jobs", "/in/", "/mynetwork", "/messaging", "/notifications"})
    if (Contains(address, p)) return true;
  return false;
}

}  // namespace quorvel::linkedin
