// Search, job details and the applications history.
#include <fmt/format.h>
#include <re2/re2.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "naukri/driver.h"
#include "naukri_js.h"
#include "platform/cdp/cdp.h"
#include "textutil/textutil.h"

namespace quorvel::naukri {

using namespace std::chrono_literals;
using engine::Job;
using engine::JobPtr;

namespace {

// ---- small readers of outside JSON ----

std::string itoa(long long v) {
  // 32 bytes hold any 64-bit number with its sign. to_chars writes no closing zero, so the length
  // comes from the end it returns.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string wholeText(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::llround(v)));
  return std::string(buf, r.ptr);
}

// Null stands for a missing key and for a value that is not an object, so lookups can be chained
// without a test before each. The pointer refers into `o` and lasts no longer than it. A JSON null
// is still returned as a value, so callers check the type.
const Json* member(const Json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

// A text trimmed; a number as a whole number; anything else empty.
std::string str(const Json& o, const char* key) {
  const Json* v = member(o, key);
  if (!v) return "";
  if (v->is_string()) return std::string(textutil::TrimSpace(v->get<std::string>()));
  // Whole numbers exactly (long ids do not fit a double), others rounded.
  if (v->is_number_unsigned()) return std::to_string(v->get<unsigned long long>());
  // The library counts unsigned values as integers too, so the unsigned test has to come first; a
  // very large id would turn negative here.
  if (v->is_number_integer()) return itoa(v->get<long long>());
  if (v->is_number()) return wholeText(v->get<double>());
  return "";
}

// The decimal number at the start of s (after blanks).
std::optional<double> leadingNumber(std::string_view s) {
  // Text after the number is ignored, so "4.2 stars" gives 4.2. A comma ends the number: "1,200"
  // gives 1. A leading plus sign is not accepted.
  std::string t(textutil::TrimSpace(s));
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr == t.data()) return std::nullopt;
  // from_chars also reads the words "inf" and "nan", which would spoil later arithmetic and casts.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> num(const Json& o, const char* key) {
  const Json* v = member(o, key);
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return leadingNumber(v->get<std::string>());
  return std::nullopt;
}

// A time ahead of this clock, from clock drift or a zone difference, counts as posted just now and
// not as a negative age.
double hoursSince(TimePoint t) {
  double h = std::chrono::duration<double>(Now() - t).count() / 3600.0;
  return h < 0 ? 0 : h;
}

// Milliseconds since 1970, up to the clock's last year (2200); a later or unreadable value
// would overflow the clock: unknown.
std::optional<double> hoursSinceMillis(double ms) {
  constexpr double kLast = 7258118400000.0;  // 2200-01-01T00:00:00Z
  if (!std::isfinite(ms) || ms < 0 || ms >= kLast) return std::nullopt;
  return hoursSince(TimePoint(std::chrono::milliseconds(static_cast<long long>(ms))));
}

// Reads exactly n digits and does its own bounds check, so a short text simply fails. `out` is
// written only on success.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// The date layouts of posting times: date alone; date, "T" or blank, time, optional
// fraction; with "T" an optional zone: "Z" or +hh:mm, or +hhmm after exactly three digits
// of milliseconds. No zone means local time.
std::optional<TimePoint> parseStamp(std::string_view s) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  // The order of these tests matters: the length is checked before the separators are indexed, so
  // a short text is never read past its end.
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  if (y < 1900 || y > 2200 || !ValidDate(y, mo, d)) return std::nullopt;  // beyond the clock's range
  if (s.size() == 10) return FromLocal(y, mo, d);
  char sep = s[10];
  if (sep != 'T' && sep != ' ') return std::nullopt;
  // As above, the length test stands before the fixed positions 13 and 16 are read.
  if (!digits(s, 11, 2, h) || s.size() < 19 || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, se))
    return std::nullopt;
  // Hour 24 and a leap second of 60 are refused, not carried over into the next day or minute.
  if (h > 23 || mi > 59 || se > 59) return std::nullopt;
  size_t i = 19;
  size_t fraction = 0;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    size_t j = i + 1;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    // A point or comma must be followed by a digit. The fraction's value is dropped, since ages
    // are counted in hours; its length is kept for the zone rule further down.
    if (j == i + 1) return std::nullopt;
    fraction = j - i - 1;
    i = j;
  }
  if (i == s.size()) return FromLocal(y, mo, d, h, mi, se);
  if (sep != 'T') return std::nullopt;
  int offMin = 0;
  if (s[i] == 'Z' && i + 1 == s.size()) {
    offMin = 0;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    std::string_view z = s.substr(i + 1);
    // The branch is empty because the test itself has already filled the hours and minutes of the
    // offset; the next one works the same way.
    if (z.size() == 5 && z[2] == ':' && digits(z, 0, 2, oh) && digits(z, 3, 2, om)) {
    } else if (z.size() == 4 && fraction == 3 && digits(z, 0, 2, oh) && digits(z, 2, 2, om)) {
    } else {
      return std::nullopt;
    }
    // The offset in minutes with its sign: "+05:30" gives 330 and "-08:00" gives -480.
    offMin = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  using namespace std::chrono;
  // The full name of the calendar type is needed because the variable declared here is also called
  // day and would hide it in its own initializer.
  sys_days day = year{y} / month{static_cast<unsigned>(mo)} / ::std::chrono::day{static_cast<unsigned>(d)};
  // The offset is subtracted to get from local time to UTC: 09:30 at +05:30 is 04:00 UTC.
  return TimePoint(day) + hours(h) + minutes(mi) + seconds(se) - minutes(offMin);
}

// Takes milliseconds as a number or as text, or one of the date layouts. A number must exceed
// 1e11, so a time in seconds (ten digits) is treated as unknown and not as a day in 1970.
std::optional<double> postedHoursOf(const Json& v) {
  if (v.is_number()) {
    double n = v.get<double>();
    if (n > 1e11) return hoursSinceMillis(n);
    return std::nullopt;
  }
  if (!v.is_string()) return std::nullopt;
  std::string t(textutil::TrimSpace(v.get<std::string>()));
  // The dates parseStamp accepts contain "-", so they never get to the number parser. Digits that
  // are too small fall through and are refused there.
  if (t.find_first_of("-/: ") == std::string::npos) {
    if (auto n = ParseNumber(t); n && *n > 1e11) return hoursSinceMillis(*n);
  }
  if (auto tp = parseStamp(t)) return hoursSince(*tp);
  return std::nullopt;
}

std::optional<double> postedHours(const Json& o, const char* key) {
  const Json* v = member(o, key);
  return v ? postedHoursOf(*v) : std::nullopt;
}

// ---- addresses ----

struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without port
  std::string authority;
  std::string rest;  // path, query and fragment
};

std::optional<URLParts> parseURL(std::string_view u) {
  auto p = u.find("://");
  if (p == std::string_view::npos || p == 0) return std::nullopt;
  URLParts out;
  out.scheme = ToLowerASCII(u.substr(0, p));
  for (char c : out.scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  std::string_view after = u.substr(p + 3);
  auto end = after.find_first_of("/?#");
  out.authority = std::string(after.substr(0, end));
  out.rest = end == std::string_view::npos ? "" : std::string(after.substr(end));
  std::string_view hp = out.authority;
  // The host begins after the last "@": in "one@two" it is "two". Taking the part before it would
  // let a user name pass for the host.
  if (auto at = hp.rfind('@'); at != std::string_view::npos) hp = hp.substr(at + 1);
  // An IPv6 host stands in brackets and has colons of its own, so it must be cut at the bracket
  // and not at the first colon.
  if (!hp.empty() && hp[0] == '[') {
    auto close = hp.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(hp.substr(1, close - 1));
  } else {
    out.host = std::string(hp.substr(0, hp.find(':')));
  }
  out.host = ToLowerASCII(out.host);
  // A blank or control character means this is not a properly escaped address, so it is refused
  // whole.
  for (char c : out.rest)
    if (static_cast<unsigned char>(c) <= ' ') return std::nullopt;
  return out;
}

// The dot before the domain matters: without it another domain that merely ends in the same
// letters would match. Domain() is asked on each call, so a replaced test domain takes effect here
// too.
bool onPortalHost(const std::string& host) {
  std::string d = ToLowerASCII(Domain());
  return host == d || EndsWith(host, "." + d);
}

// jdURL against the base address: an absolute address stays, a path gets the base's scheme
// and host. Empty when unparsable.
std::string resolve(const std::string& base, const std::string& ref) {
  std::string r = TrimASCII(ref);
  if (r.empty()) return "";
  if (r.find("://") != std::string::npos && r.find("://") < r.find_first_of("/?#")) {
    return parseURL(r) ? r : "";
  }
  auto b = parseURL(base);
  if (!b || b->host.empty()) return "";
  // An address that starts with two slashes names its own host and borrows only the base's scheme.
  // It must be tested before the single slash, which it would also match.
  if (StartsWith(r, "//")) return parseURL(b->scheme + ":" + r) ? b->scheme + ":" + r : "";
  if (r[0] == '/') return b->scheme + "://" + b->authority + r;
  // A name without a slash is put at the root of the host; the base's own path is not used.
  return b->scheme + "://" + b->authority + "/" + r;
}

// The portal's own job pages only: a search answer's address elsewhere is never opened.
bool portalAddress(const std::string& u) {
  auto p = parseURL(u);
  return p && (p->scheme == "https" || p->scheme == "http") && onPortalHost(p->host);
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// A form query's escaping: a blank as "+", other bytes but the unreserved as %XX.
std::string formEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned, or those above 127 would give a negative index into the hex
  // digits. "C++ dev" becomes "C%2B%2B+dev".
  for (unsigned char c : s) {
    if (unreserved(c))
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Keys in byte order (std::map), values escaped.
std::string formQuery(const std::map<std::string, std::string>& q) {
  std::string out;
  for (const auto& [k, v] : q) {
    if (!out.empty()) out += '&';
    out += formEscape(k) + "=" + formEscape(v);
  }
  return out;
}

// Accepts null and non-arrays, so the result of member() can be passed straight in. Order and
// duplicates are kept, blank labels are not.
std::vector<std::string> labels(const Json* arr) {
  std::vector<std::string> out;
  if (!arr || !arr->is_array()) return out;
  for (const Json& e : *arr) {
    std::string l = str(e, "label");
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// The names are tried in a fixed order and the first address outside the portal wins. One that
// leads back to the portal is passed over, and so is a relative one.
std::string companyLink(const Json& d) {
  for (const char* k :
       {"applyRedirectUrl", "companyApplyUrl", "redirectUrl", "externalApplyUrl", "applyUrl"}) {
    std::string u = str(d, k);
    if (IsCompanyLink(u)) return u;
  }
  return "";
}

// Lays the detail answer over what the search already found. A field is replaced only when the
// answer has something for it, so a sparse answer does not wipe out known facts.
void mergeDetail(Job& job, const Json& d) {
  std::string desc = textutil::StripHTML(str(d, "description"));
  if (!desc.empty()) job.description = desc;
  if (auto n = num(d, "applyCount")) job.applicants = static_cast<int>(*n);
  if (const Json* cd = member(d, "companyDetail")) {
    std::string name = str(*cd, "name");
    if (!name.empty()) job.company = name;
  }
  if (auto locs = labels(member(d, "locations")); !locs.empty()) job.locations = locs;
  if (auto n = num(d, "minimumExperience")) job.expMin = static_cast<int>(*n);
  if (auto n = num(d, "maximumExperience")) job.expMax = static_cast<int>(*n);
  if (const Json* ks = member(d, "keySkills")) {
    // Preferred skills go before the others. Together they replace the list from the search and
    // are not added to it.
    auto sk = labels(member(*ks, "preferred"));
    auto other = labels(member(*ks, "other"));
    sk.insert(sk.end(), other.begin(), other.end());
    if (!sk.empty()) job.skills = sk;
  }
  // str turns the number 2 into "2", so the code is recognised as a number or as text. The flag is
  // only ever set here, never cleared.
  std::string wfh = ToLowerASCII(str(d, "wfhType"));
  if (wfh == "2" || wfh == "remote") job.remote = true;
  if (auto h = postedHours(d, "createdDate")) job.postedHours = *h;
}

}  // namespace

// ---- pure parts ----

std::optional<double> PostedHoursFromJson(std::string_view jsonValue) {
  auto j = ParseJson(jsonValue);
  if (!j) return std::nullopt;
  return postedHoursOf(*j);
}

// True only for an absolute http or https address with a host outside the portal. Empty, relative
// and unreadable texts give false.
bool IsCompanyLink(std::string_view address) {
  auto p = parseURL(TrimASCII(address));
  if (!p || (p->scheme != "https" && p->scheme != "http") || p->host.empty()) return false;
  return !onPortalHost(p->host);
}

// The prefix is compared, case and all, with everything after the host, including the query. An
// empty prefix accepts any page of the portal.
bool IsPortalAddress(std::string_view address, std::string_view pathPrefix) {
  auto p = parseURL(TrimASCII(address));
  if (!p || (p->scheme != "https" && p->scheme != "http") || !onPortalHost(p->host)) return false;
  return StartsWith(p->rest, pathPrefix);
}

std::string SearchURL(const Selectors& sel, int experienceYears, std::string_view keyword,
                      std::string_view city, bool remote, int days, int page) {
  // The city goes into the query and the path for a city search and is left out of both for a
  // remote one. Experience is sent only when it is above zero.
  std::map<std::string, std::string> q{{"k", std::string(keyword)}, {"jobAge", itoa(days)}, {"sort", "f"}};
  if (experienceYears > 0) q["experience"] = itoa(experienceYears);
  if (!remote) q["l"] = std::string(city);
  // The first page has no number in its path; page 3 ends in "-3".
  std::string suffix = page > 1 ? "-" + itoa(page) : "";
  std::string slug = textutil::Slug(keyword);
  // The remote filter is appended as it stands, without escaping, so the selector must already be
  // in query form.
  if (remote) return sel.baseURL + "/" + slug + "-jobs" + suffix + "?" + formQuery(q) + "&" + sel.remoteParam;
  return sel.baseURL + "/" + slug + "-jobs-in-" + textutil::Slug(city) + suffix + "?" + formQuery(q);
}

// Builds one request that covers all the cities, where SearchURL covers a single one. "Pune" and "
// Mumbai" are joined as "pune,mumbai", and the comma is then escaped. A page below 2 is sent as 1.
std::string ReplayURL(const Selectors& sel, int experienceYears, std::string_view keyword,
                      const std::vector<std::string>& cities, int days, int page) {
  std::vector<std::string> cs;
  for (const auto& c : cities) cs.push_back(ToLowerASCII(TrimASCII(c)));
  std::map<std::string, std::string> q{{"noOfResults", "20"},
                                       {"urlType", "search_by_key_loc"},
                                       {"searchType", "adv"},
                                       {"keyword", std::string(keyword)},
                                       {"k", std::string(keyword)},
                                       {"location", Join(cs, ",")},
                                       {"pageNo", itoa(page < 2 ? 1 : page)},
                                       {"jobAge", itoa(days)},
                                       {"sort", "f"},
                                       {"src", "jobsearchDesk"}};
  if (experienceYears > 0) q["experience"] = itoa(experienceYears);
  // A plus sign in the keyword has already become "%2B", so each "+" left stands for a blank and
  // can be replaced without changing the keyword.
  return sel.baseURL + sel.apiSearch + "?" + ReplaceAll(formQuery(q), "+", "%20");
}

std::vector<JobPtr> ParseSearchJson(const Selectors& sel, std::string_view body, std::string_view keyword) {
  // When the variable names a file, the body is written there before it is parsed, so an answer
  // that cannot be read is kept too. A failed write does not stop the search.
  if (const char* dump = std::getenv("QUORV_DUMP_SEARCH"); dump && *dump) {
    (void)WriteFileAtomic(dump, body, 0600);
  }
  std::vector<JobPtr> jobs;
  auto j = ParseJson(body);
  if (!j || !j->is_object()) return jobs;
  const Json* list = member(*j, "jobDetails");
  if (!list || !list->is_array()) return jobs;
  for (const Json& e : *list) {
    if (!e.is_object()) continue;
    JobPtr job = engine::NewJob();
    job->id = str(e, "jobId");
    job->portal = "naukri";
    job->searchQuery = std::string(keyword);
    // Without an id the entry cannot be told apart from others, so it is dropped; other missing
    // fields just stay empty.
    if (job->id.empty()) continue;
    job->title = str(e, "title");
    job->company = str(e, "companyName");
    std::string u = resolve(sel.baseURL, str(e, "jdURL"));
    // The job is kept even when its address is refused. It then has an empty address, which
    // FetchDetails turns down before opening anything.
    job->url = portalAddress(u) ? u : "";
    // Experience, location and salary come as a list of type and label pairs, gathered here by
    // type. If a type is repeated the last one wins, and looking up an absent one gives an empty
    // text.
    std::map<std::string, std::string> ph;
    if (const Json* arr = member(e, "placeholders"); arr && arr->is_array()) {
      for (const Json& p : *arr) {
        std::string type = str(p, "type");
        if (!type.empty()) ph[type] = str(p, "label");
      }
    }
    auto [lo, hi] = textutil::ParseExpRange(ph["experience"]);
    job->expMin = lo;
    job->expMax = hi;
    job->locations = textutil::SplitList(ph["location"], ",/");
    job->salary = ph["salary"];
    if (std::string a = str(e, "applyRedirectUrl"); IsCompanyLink(a)) job->companyURL = a;
    if (const Json* sd = member(e, "salaryDetail"); sd && sd->is_object()) {
      const Json* hide = member(*sd, "hideSalary");
      // Only a real true hides the salary. Otherwise a maximum above zero is turned from rupees
      // into lakhs: 1,500,000 gives 15.
      bool hidden = hide && hide->is_boolean() && hide->get<bool>();
      if (auto mx = num(*sd, "maximumSalary"); !hidden && mx && *mx > 0) job->salaryMaxLPA = *mx / 100000;
    }
    // The creation time is preferred because it is exact. The label counts whole days, so 3 days
    // become 72 hours; a negative count means it could not be read and the age keeps its initial
    // value.
    if (auto h = postedHours(e, "createdDate")) {
      job->postedHours = *h;
    } else if (int d = textutil::ParsePostedDays(str(e, "footerPlaceholderLabel")); d >= 0) {
      job->postedHours = d * 24.0;
    }
    job->skills = textutil::SplitList(str(e, "tagsAndSkills"), ",");
    job->description = textutil::StripHTML(str(e, "jobDescription"));
    if (const Json* ab = member(e, "ambitionBoxData"); ab && ab->is_object()) {
      if (auto r = num(*ab, "AggregateRating")) job->companyRating = *r;
    }
    for (const auto& l : job->locations)
      if (Contains(ToLowerASCII(l), "remote")) job->remote = true;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// False means the body held no usable details and the job is unchanged. True means they were
// found, even if they added nothing new.
bool MergeDetailJson(Job& job, std::string_view body) {
  auto j = ParseJson(body);
  if (!j || !j->is_object()) return false;
  const Json* d = member(*j, "jobDetails");
  if (!d || !d->is_object()) return false;
  mergeDetail(job, *d);
  // A company link from the search answer is kept; the details supply one only when it is missing.
  if (job.companyURL.empty()) job.companyURL = companyLink(*d);
  return true;
}

// The card's own attribute is preferred. Otherwise the id is a run of at least six digits after a
// dash, at the end of the address or before its query: "/analyst-pune-1234567?src=x" gives
// "1234567". Empty means the card cannot be identified.
std::string CardID(std::string_view dataJobID, std::string_view href) {
  std::string id(textutil::TrimSpace(dataJobID));
  if (!id.empty()) return id;
  static const RE2 re(R"(-(\d{6,})(?:\?|$))");
  std::string path(href);
  // The fragment is cut off because the pattern expects the id at the very end or before "?".
  if (auto h = path.find('#'); h != std::string::npos) path.resize(h);
  std::string out;
  if (RE2::PartialMatch(path, re, &out)) return out;
  return "";
}

// ---- the driver's reading operations ----

std::string Driver::SearchURL(std::string_view keyword, std::string_view city, bool remote, int days,
                              int page) const {
  return naukri::SearchURL(sel_, p_.search.experienceYears, keyword, city, remote, days, page);
}

Result<std::vector<JobPtr>> Driver::Search(std::string_view query, const std::vector<std::string>& locations,
                                           bool remote, int days, int page) {
  // The first city is always searched by opening its page. For a remote search or a single city
  // that is the whole answer; otherwise it is the start of the city-by-city list if the joint
  // request fails.
  auto first = searchPage(query, locations.empty() ? "" : locations[0], remote, days, page);
  if (!first || remote || locations.size() < 2) return first;
  // The joint answer covers the first city as well, so it replaces the jobs already read and is
  // not added to them.
  if (auto all = searchAllCities(query, locations, days, page)) return std::move(*all);
  log("info", "  (searching city by city)");
  std::vector<JobPtr> jobs = std::move(*first);
  // Starts at 1 because the first city has been read. A job listed under several cities is added
  // once for each.
  for (size_t i = 1; i < locations.size(); ++i) {
    auto r = searchPage(query, locations[i], false, days, page);
    if (!r) {
      // The cities already read are kept unless the error ends the run (then nothing is read
      // anyway) or the driver can no longer work.
      if (jobs.empty() || engine::fatal(r.error()) || ctxErr()) return fail(r.error());
      log("warn", fmt::format("search failed '{}': {}", query, r.error().message()));
      // A failed city ends the loop: the remaining ones are not tried, and what was gathered so
      // far is returned.
      break;
    }
    for (auto& j : *r) jobs.push_back(std::move(j));
  }
  return jobs;
}

Result<std::vector<JobPtr>> Driver::searchPage(std::string_view keyword, std::string_view city, bool remote,
                                               int days, int page) {
  // Answers left from an earlier search are cleared before the page is opened; otherwise Await
  // could hand back an old list as the result of this one.
  page_.Drain(std::string(kSearch));
  if (auto e = navigate(SearchURL(keyword, city, remote, days, page))) return fail(e);
  std::vector<JobPtr> jobs;
  // No answer within 15 seconds is not an error. As with an answer that holds no jobs, the cards
  // on the page are read instead.
  if (auto body = page_.Await(std::string(kSearch), 15s)) jobs = ParseSearchJson(sel_, *body, keyword);
  if (jobs.empty()) jobs = parseSearchDOM(keyword);
  // The filter is part of the address, so every result counts as remote even when its own fields
  // do not say so.
  if (remote)
    for (auto& j : jobs) j->remote = true;
  return jobs;
}

// Repeats the page's own search request for all cities at once. Nothing returned means "not
// possible this way", never a failed search, and Search then goes city by city.
std::optional<std::vector<JobPtr>> Driver::searchAllCities(std::string_view keyword,
                                                           const std::vector<std::string>& cities, int days,
                                                           int page) {
  auto hdr = searchHeaders();
  if (hdr.empty()) return std::nullopt;
  std::string url = ReplayURL(sel_, p_.search.experienceYears, keyword, cities, days, page);
  if (pace_->Tiny(page_.Ctx())) return std::nullopt;
  page_.Drain(std::string(kSearch));
  // The body is read inside the page: a fetch whose body nobody reads may never finish
  // loading, so the listeners would not see it.
  auto body = page_.Eval<std::string>(cdp::JSCall(js::kFetchText, {cdp::JSText(url), DumpJson(Json(hdr))}));
  if (!body || body->empty()) return std::nullopt;
  auto jobs = ParseSearchJson(sel_, *body, keyword);
  // An empty list is treated like a failure, so the single-city searches get a chance before the
  // query counts as having no results.
  if (jobs.empty()) return std::nullopt;
  return jobs;
}

// The fallback when the search answer is missing or empty: a script returns the visible cards as
// JSON text. Any failure gives an empty list, so it looks the same as a page without results.
std::vector<JobPtr> Driver::parseSearchDOM(std::string_view keyword) {
  std::vector<JobPtr> jobs;
  auto text = page_.Eval<std::string>(cdp::JSCall(js::kSearchCards, {cdp::JSText(sel_.searchCard)}));
  if (!text) return jobs;
  auto j = ParseJson(*text);
  if (!j || !j->is_array()) return jobs;
  for (const Json& c : *j) {
    std::string id = CardID(str(c, "ID"), JStr(c, "Href"));
    if (id.empty()) continue;
    JobPtr job = engine::NewJob();
    job->id = id;
    job->portal = "naukri";
    job->title = str(c, "Title");
    job->company = str(c, "Company");
    // The link is taken as the card has it. Its host is checked later, when FetchDetails is asked
    // to open it.
    job->url = JStr(c, "Href");
    job->searchQuery = std::string(keyword);
    auto [lo, hi] = textutil::ParseExpRange(str(c, "Exp"));
    job->expMin = lo;
    job->expMax = hi;
    job->locations = textutil::SplitList(str(c, "Loc"), ",/");
    if (int d = textutil::ParsePostedDays(str(c, "Posted")); d >= 0) job->postedHours = d * 24.0;
    if (const Json* sk = member(c, "Skills"); sk && sk->is_array())
      for (const Json& s : *sk)
        if (s.is_string()) job->skills.push_back(s.get<std::string>());
    job->description = str(c, "Snippet");
    jobs.push_back(std::move(job));
  }
  return jobs;
}

Error Driver::FetchDetails(Job& job) {
  // Checked before anything is opened, so an address from a search result cannot take the
  // logged-in browser to another site. An empty address fails here too.
  if (!portalAddress(job.url)) return Error("the job's address is not a Naukri page: " + Quoted(job.url));
  page_.Drain(std::string(kDetail));
  if (auto e = navigate(job.url)) return e;
  // A missing answer is tolerated: the steps below fill the gaps from the page itself. Only a
  // failed navigation ends the call with an error.
  if (auto body = page_.Await(std::string(kDetail), 12s)) {
    MergeDetailJson(job, *body);
    dumpDetailOnce(*body);
  }
  // Under 200 bytes the description is probably a snippet from the search. The page's text
  // replaces it only if it is longer, so a failed read loses nothing.
  if (job.description.size() < 200) {
    std::string t =
        page_.Eval<std::string>(cdp::JSCall(js::kElementText, {cdp::JSList(sel_.description)})).value_or("");
    if (t.size() > job.description.size()) job.description = t;
  }
  if (job.applicants < 0) {
    // The pattern comes from the selectors and may be invalid, so it is checked before use and
    // kept from logging. The groups are counted because RE2 refuses a match that asks for more of
    // them than the pattern has.
    RE2 re(sel_.applicantsRegex, RE2::Quiet);
    if (re.ok() && re.NumberOfCapturingGroups() >= 1) {
      std::string body = page_.BodyText();
      std::string g1, g2;
      bool m = re.NumberOfCapturingGroups() >= 2 ? RE2::PartialMatch(body, re, &g1, &g2)
                                                 : RE2::PartialMatch(body, re, &g1);
      if (m) {
        // With two alternatives in the pattern only one group is filled, so the second is used
        // when the first is empty.
        if (auto n = textutil::ParseInt(g1.empty() ? g2 : g1)) job.applicants = static_cast<int>(*n);
      }
    }
  }
  // Needs the job's page to be open in the tab, so it can only come after the navigation above.
  job.applyType = detectApplyType();
  return {};
}

std::string Driver::detectApplyType() {
  // This check comes first and waits up to 3 seconds, which also gives the page time to draw its
  // buttons; the two after it look just once. A job already applied to is reported as such
  // whatever buttons are shown.
  if (page_.WaitVisible(sel_.alreadyApplied, 3s)) return std::string(engine::kApplyAlreadyApplied);
  if (page_.Visible(sel_.companySiteButton)) return std::string(engine::kApplyCompanySite);
  if (page_.Visible(sel_.applyButton)) return std::string(engine::kApplyEasy);
  // One dump per driver is enough to study an unknown page. When the context has ended the checks
  // may have failed for that reason alone, so nothing is dumped and the flag stays unset.
  if (!dumpedUnknown_ && !ctxErr()) {
    dumpedUnknown_ = true;
    DumpDebug("apply_type_unknown");
  }
  return std::string(engine::kApplyUnknown);
}

void Driver::dumpDetailOnce(const std::string& body) {
  if (dumpedDetail_ || body.empty()) return;
  // Set before the attempt, so a folder or file that cannot be written is not tried again for
  // every job.
  dumpedDetail_ = true;
  auto dir = debugFolder("job_detail_sample");
  if (!dir) return;
  (void)WriteFileAtomic(JoinPath(*dir, DumpStampText(Now()) + "_job_detail_sample.json"), body, 0644);
}

// Opens the history page to learn the headers of its own list request, then repeats that request
// page by page with them. The headers arrive through `historyHdr_`, which is shared under `mu_`
// and signalled by `cv_`.
Result<std::set<std::string>> Driver::AppliedJobIDs() {
  {
    // Headers from an earlier visit must go before the page is opened, or the wait below would end
    // at once with the old ones.
    std::lock_guard g(mu_);
    historyHdr_.clear();
  }
  std::string base = sel_.baseURL;
  while (EndsWith(base, "/")) base.pop_back();
  Error e = page_.Navigate(base + "/myapply/historypage", 45s);
  // A page that is slow to finish loading is accepted, because only its list request matters and
  // that may already have been sent.
  if (e && !is(e, ErrDeadlineExceeded)) return fail(e);
  std::map<std::string, std::string> hdr;
  {
    std::unique_lock lk(mu_);
    // The wait gives up after 15 seconds. The headers are copied while the lock is held, so the
    // requests below run without it.
    page_.Ctx().WaitOn(
        lk, cv_, [&] { return !historyHdr_.empty(); }, 15s);
    hdr = historyHdr_;
  }
  if (hdr.empty()) {
    // An ended context is reported as itself, not as a page that failed to load.
    if (auto ce = ctxErr()) return fail(ce);
    return fail("the applications page did not load its list");
  }
  std::set<std::string> ids;
  // Ten pages of 50 rows limit the reading to 500 applications, even if the reported total never
  // lets the loop end.
  for (int page = 1; page <= 10; ++page) {
    std::string url =
        base + std::string(kHistoryAPI) + "?pageSize=50&days=90&filterInfo=2&pageNumber=" + itoa(page);
    auto text = page_.Eval<std::string>(cdp::JSCall(js::kFetchText, {cdp::JSText(url), DumpJson(Json(hdr))}));
    if (!text || text->empty()) {
      // A failure is an error only while nothing has been read. Later on, the ids gathered so far
      // are returned as a partial list.
      if (ids.empty())
        return fail(!text ? Error("Naukri did not return the list", text.error())
                          : Error("Naukri did not return the list"));
      break;
    }
    auto j = ParseJson(*text);
    if (!j || !j->is_object()) break;
    int rows = 0;
    if (const Json* ad = member(*j, "applyDetails"); ad && ad->is_array()) {
      for (const Json& a : *ad) {
        // Rows without an id are counted too, so a page made up of them is not mistaken for the
        // end of the list.
        ++rows;
        if (std::string id = str(a, "jobId"); !id.empty()) ids.insert(id);
      }
    }
    auto total = num(*j, "matchingRowsCount");
    // Stops at an empty page, a missing total, or when the distinct ids reach the total. With 120
    // applications the set grows 50, 100, 120 and the third page is the last.
    if (rows == 0 || !total || *total <= static_cast<double>(ids.size())) break;
    if (pace_->Tiny(page_.Ctx())) break;
  }
  return ids;
}

}  // namespace quorvel::naukri
