/*
 * Serves a make-believe job portal to a browser under test, with its state held in memory.
 * Install() routes the host's paths to handlers; the public setters choose the scenario, and
 * handlers read it under the shared mutex, in the main copying what they need so that the HTML or
 * JSON is built after the lock is released. HTML pages hand the browser a session cookie, and
 * scripts embedded in them call the JSON APIs with that cookie and fixed headers, which
 * authorized() checks. Search pages and the search API draw on the same filtered job list, so
 * their results and paging agree. Paths without a route of their own reach catchAll(), which tells
 * job pages from search pages by the shape of the path.
 */
#include "fakes/naukri_site.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "fakes/html.h"

namespace quorvel::fakes {
namespace naukri_html {

// Only the title is escaped here. The body goes in as raw HTML, so callers must pass each piece of
// plain text through Esc first.
std::string Page(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + Esc(title) + "</title></head><body>" +
         body + "</body></html>";
}

}  // namespace naukri_html

namespace {

using Json = nlohmann::json;
using naukri_html::Page;

// Returns an empty string for blank input; without that early return, npos would reach substr as
// the start position and throw.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Lower-cases, keeps letters and digits, and turns each run of other characters into one hyphen,
// with none at either end: "C++ / Go" becomes "c-go". The loop variable is an unsigned char
// because isalnum is undefined for negative values, which bytes above 127 could otherwise give.
std::string slug(const std::string& s) {
  std::string out;
  for (unsigned char c : Lower(s)) {
    if (std::isalnum(c))
      out += static_cast<char>(c);
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

// Walks the digits from the right, puts a comma before every third one after the first group, then
// reverses: 1234 is collected as "432,1" and returned as "1,234". Meant for n of zero or more,
// since a minus sign would be counted as a digit; jobPage() calls it only for such values.
std::string grouped(int n) {
  std::string d = std::to_string(n), out;
  int k = 0;
  for (auto it = d.rbegin(); it != d.rend(); ++it) {
    if (k && k % 3 == 0) out += ',';
    out += *it;
    ++k;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Parts are trimmed and lower-cased, and blank ones dropped, so "Pune, ,Bengaluru" gives "pune"
// and "bengaluru", and an empty string gives an empty list. Lower case matters because jobsIn()
// compares these with lower-cased job locations.
std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound includes s.size() because a trailing comma leaves start exactly there; substr
  // accepts that position and returns an empty part, which is dropped.
  while (start <= s.size()) {
    size_t p = s.find(',', start);
    std::string part = trim(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (!part.empty()) out.push_back(Lower(part));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// The fetch options of the portal's own scripts: its custom headers and the session cookie.
std::string ownFetchOptions() {
  // The first three headers come from the constants that authorized() compares, so the pages' own
  // calls stay in step with the check; clientid is sent but not checked there.
  Json h{{"appid", FakeNaukri::kAppID},
         {"systemid", FakeNaukri::kSystemID},
         {"nkparam", FakeNaukri::kNkParam},
         {"clientid", "d3skt0p"}};
  // Dumped JSON is also a valid JavaScript object literal, so it can be pasted straight into a
  // script. The credentials option makes fetch send the session cookie.
  return "{headers:" + h.dump() + ",credentials:'include'}";
}

// Builds one entry of the search API's jobDetails list. Optional fields are left out rather than
// sent as null or zero, so a client meets absent keys for a missing company link, salary, date or
// remote flag.
Json jobJson(const FakeJob& j) {
  Json o;
  o["jobId"] = j.id;
  o["title"] = j.title;
  o["companyName"] = j.company;
  o["jdURL"] = j.jdURL.empty() ? FakeNaukri::JobPath(j) : j.jdURL;
  std::string locs;
  for (size_t i = 0; i < j.locations.size(); ++i) locs += (i ? ", " : "") + j.locations[i];
  o["placeholders"] = Json::array({Json{{"type", "experience"}, {"label", j.expLabel}},
                                   Json{{"type", "salary"}, {"label", j.salaryLabel}},
                                   Json{{"type", "location"}, {"label", locs}}});
  if (!j.companyURL.empty()) o["applyRedirectUrl"] = j.companyURL;
  Json sd{{"hideSalary", j.hideSalary}};
  if (j.maxSalary > 0) sd["maximumSalary"] = j.maxSalary;
  o["salaryDetail"] = sd;
  // createdDate changes type with its source: a number of milliseconds when createdMs is set,
  // otherwise the free text, and no key at all when both are unset.
  if (j.createdMs)
    o["createdDate"] = j.createdMs;
  else if (!j.createdText.empty())
    o["createdDate"] = j.createdText;
  o["footerPlaceholderLabel"] = j.footerLabel;
  // Skills travel as one string joined by commas without spaces, such as "python,spark,sql",
  // unlike the detail API, which sends a list of labelled objects.
  std::string tags;
  for (size_t i = 0; i < j.skills.size(); ++i) tags += (i ? "," : "") + j.skills[i];
  o["tagsAndSkills"] = tags;
  o["jobDescription"] = j.description;
  o["ambitionBoxData"] = Json{{"AggregateRating", "4.1"}};
  if (j.remote) o["wfhType"] = "2";
  return o;
}

}  // namespace

FakeJob GolangJob(int i, std::chrono::system_clock::time_point posted) {
  FakeJob j;
  j.id = std::to_string(900000000001LL + i);
  j.title = "Senior Golang Developer";
  j.company = "Company " + std::to_string(i);
  j.locations = {"Bengaluru"};
  j.expLabel = "3-8 Yrs";
  j.minExp = 3;
  j.maxExp = 8;
  j.skills = {"Golang", "Kubernetes", "Microservices"};
  j.description = "<p>We build microservices in Go (Golang) on Kubernetes.</p>";
  j.applyType = "easy";
  j.applicants = 30 + i;
  // The system clock's epoch is 1970, so this count is in the unit createdMs expects. A posting
  // time of exactly the epoch would give 0, which means "not set".
  j.createdMs = std::chrono::duration_cast<std::chrono::milliseconds>(posted.time_since_epoch()).count();
  return j;
}

FakeNaukri::FakeNaukri(Sites& sites) : sites_(sites) {}

std::string FakeNaukri::SelectorsJson() {
  const std::string b = BaseURL();
  return Json{{"base_url", b},
              {"login_url", b + "/nlogin/login"},
              {"home_url", b + "/mnjuser/homepage"},
              {"profile_url", b + "/mnjuser/profile"}}
      .dump();
}

// The id must not contain a hyphen, because catchAll() recovers it as the text after the last one:
// "/job-listings-data-engineer-100000000001" yields "100000000001".
std::string FakeNaukri::JobPath(const FakeJob& j) { return "/job-listings-" + slug(j.title) + "-" + j.id; }

// The handlers capture this, so the object must outlive the serving of its routes. The catch-all
// is registered last, after the specific paths that its pattern also covers.
void FakeNaukri::Install() {
  auto bind = [this](void (FakeNaukri::*f)(const httplib::Request&, httplib::Response&)) {
    return [this, f](const httplib::Request& q, httplib::Response& r) { (this->*f)(q, r); };
  };
  sites_.Get(kHost, "/nlogin/*", bind(&FakeNaukri::login));
  sites_.Get(kHost, "/mnjuser/homepage", bind(&FakeNaukri::home));
  installProfile();
  sites_.Get(kHost, "/myapply/historypage", bind(&FakeNaukri::historyPage));
  sites_.Get(kHost, std::string(kHistoryAPI), bind(&FakeNaukri::historyAPI));
  sites_.Get(kHost, kSearchAPI, bind(&FakeNaukri::searchAPI));
  sites_.Get(kHost, std::string(kDetailAPI) + "*", bind(&FakeNaukri::detailAPI));
  // Delays the answer to the image that login() embeds when a delay is set. A browser's load event
  // waits for images, so the login page stays in its loading state for that long.
  sites_.Get(kHost, "/_qvfake/slow.gif", [this](const httplib::Request&, httplib::Response& res) {
    int ms;
    {
      std::lock_guard g(mu_);
      ms = loginSlowMs_;
    }
    // The sleep comes after the lock is released; holding the mutex here would stall the setters
    // and the other handlers for the whole delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    res.set_content("GIF89a", "image/gif");
  });
  sites_.Get(kHost, "/*", bind(&FakeNaukri::catchAll));
}

void FakeNaukri::Reset() {
  std::lock_guard g(mu_);
  loggedIn_ = true;
  cookieLogin_ = false;
  block_.clear();
  loginSlowMs_ = 0;
  searchAPI_ = "ok";
  cardsWithoutID_ = false;
  cityPage_.clear();
  detailAPI_ = "ok";
  history_.clear();
  historyCount_ = true;
  jobExtra_ = nullptr;
  jobs_.clear();
  refused_ = 0;
  // A freshly built FakeProfile brings back the values given by its member initialisers, so
  // changing those also changes what a reset restores.
  profile_ = FakeProfile{};
  profileData_ = "json";
  profileUpdate_ = "ok";
  resumeUpload_ = "ok";
  saves_.clear();
  uploads_.clear();
}

void FakeNaukri::SetLoggedIn(bool v) {
  std::lock_guard g(mu_);
  loggedIn_ = v;
}
void FakeNaukri::SetCookieLogin(bool v) {
  std::lock_guard g(mu_);
  cookieLogin_ = v;
}
void FakeNaukri::SetBlock(const std::string& kind) {
  std::lock_guard g(mu_);
  block_ = kind;
}
void FakeNaukri::SetLoginSlowMs(int ms) {
  std::lock_guard g(mu_);
  loginSlowMs_ = ms;
}
void FakeNaukri::SetSearchAPI(const std::string& mode) {
  std::lock_guard g(mu_);
  searchAPI_ = mode;
}
// The city is trimmed and lower-cased just as searchPage() does for its lookup, so " Pune " and
// "pune" are one entry. An empty mode erases the entry instead of storing it, because a stored
// empty string would still take precedence there and hide a site-wide block.
void FakeNaukri::SetCityPage(const std::string& city, const std::string& mode) {
  std::lock_guard g(mu_);
  if (mode.empty())
    cityPage_.erase(Lower(trim(city)));
  else
    cityPage_[Lower(trim(city))] = mode;
}
void FakeNaukri::SetCardsWithoutID(bool v) {
  std::lock_guard g(mu_);
  cardsWithoutID_ = v;
}
void FakeNaukri::SetDetailAPI(const std::string& mode) {
  std::lock_guard g(mu_);
  detailAPI_ = mode;
}
void FakeNaukri::SetHistory(std::vector<std::string> ids, bool withCount) {
  std::lock_guard g(mu_);
  history_ = std::move(ids);
  historyCount_ = withCount;
}
void FakeNaukri::SetJobPageExtra(std::function<std::string(const FakeJob&)> f) {
  std::lock_guard g(mu_);
  jobExtra_ = std::move(f);
}
// Ids are not checked for duplicates. Search results would list both jobs, while jobPage() and
// detailAPI() would serve the one added last.
void FakeNaukri::AddJob(FakeJob j) {
  std::lock_guard g(mu_);
  jobs_.push_back(std::move(j));
}
void FakeNaukri::CloseJob(const std::string& id) {
  std::lock_guard g(mu_);
  closed_.insert(id);
}
// Returns a snapshot copied under the lock, closed jobs included; later changes do not show in it.
std::vector<FakeJob> FakeNaukri::Jobs() const {
  std::lock_guard g(mu_);
  return jobs_;
}
// Counts each request that authorized() turned away, which includes detail and history calls as
// well as searches. A 403 that comes from the search API's chosen mode is not counted.
int FakeNaukri::RefusedCalls() const {
  std::lock_guard g(mu_);
  return refused_;
}

// Title and apply type both cycle by i % 5, so they go together: job 2 is a "Python Developer"
// with a company-site button and job 4 an "ETL Developer" already applied to. Ids restart at the
// same number on each call, so a second call without a reset repeats them.
void FakeNaukri::AddSampleJobs(int n, const std::vector<std::string>& cities) {
  static const char* titles[] = {"Data Engineer", "Senior Data Engineer", "Python Developer",
                                 "Big Data Engineer", "ETL Developer"};
  static const char* types[] = {"easy", "easy", "company_site", "easy", "already_applied"};
  long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  for (int i = 0; i < n; ++i) {
    FakeJob j;
    j.id = std::to_string(100000000001LL + i);
    j.title = titles[i % 5];
    j.company = "Company " + std::to_string(i % 37);
    // The empty check must come first, as i % cities.size() would divide by zero; such jobs go to
    // Pune.
    j.locations = {cities.empty() ? std::string("Pune") : cities[i % cities.size()]};
    j.createdMs = now - 3600 * 1000;
    j.applyType = types[i % 5];
    if (j.applyType == "company_site")
      j.companyURL = "https://careers.company" + std::to_string(i) + ".example/apply";
    j.applicants = 40 + i;
    j.description = "<p>We build data pipelines with Spark, Python and SQL on AWS. Job " + std::to_string(i) +
                    ".</p><p>You will design ETL jobs, model warehouses and run Airflow.</p>";
    // AddJob() takes the lock for each job. This method must not hold mu_ around the loop, since a
    // std::mutex cannot be locked again by the thread that owns it.
    AddJob(std::move(j));
  }
}

// On false the redirect is already written, so the caller must return at once. It locks mu_ itself
// and must be called without the lock held.
bool FakeNaukri::requireLogin(const httplib::Request& req, httplib::Response& res) {
  bool in, byCookie;
  {
    std::lock_guard g(mu_);
    in = loggedIn_;
    byCookie = cookieLogin_;
  }
  // In cookie mode both conditions count: the session must be good and the request must carry the
  // cookie. The search is for a substring because the Cookie header can hold several pairs.
  if (byCookie) in = in && req.get_header_value("Cookie").find(kCookie) != std::string::npos;
  if (in) {
    // Without cookie mode the page itself hands out the session cookie, so that the API calls made
    // by its script pass authorized(). In cookie mode that would blur the test of whether the
    // browser holds the login, so it is left out.
    if (!byCookie) res.set_header("Set-Cookie", std::string(kCookie) + "; Path=/");
    return true;
  }
  res.status = 302;
  res.set_header("Location", "/nlogin/login?URL=" + req.path);
  return false;
}

// Checks only the headers and the cookie, not loggedIn_, so a request that carries them is
// accepted even after SetLoggedIn(false). Like requireLogin(), it writes the refusal itself and
// must be called without mu_ held.
bool FakeNaukri::authorized(const httplib::Request& req, httplib::Response& res) {
  bool ok = req.get_header_value("appid") == kAppID && req.get_header_value("systemid") == kSystemID &&
            req.get_header_value("nkparam") == kNkParam &&
            req.get_header_value("Cookie").find(kCookie) != std::string::npos;
  if (ok) return true;
  std::lock_guard g(mu_);
  ++refused_;
  res.status = 403;
  res.set_content(R"({"message":"missing headers"})", "application/json");
  return false;
}

void FakeNaukri::login(const httplib::Request&, httplib::Response& res) {
  int slow;
  bool in, byCookie;
  {
    std::lock_guard g(mu_);
    slow = loginSlowMs_;
    in = loggedIn_;
    byCookie = cookieLogin_;
  }
  // Max-Age=86400 keeps the cookie for a day, across browser restarts. It has to be set before the
  // script below moves on to the home page: in cookie mode that page would otherwise redirect back
  // here, and the two would loop.
  if (in && byCookie)
    res.set_header("Set-Cookie", std::string(kCookie) + "; Path=/; Domain=naukri.test; Max-Age=86400");
  std::string body =
      "<h1>Login</h1><form><input id=\"usernameField\"><input id=\"passwordField\" type=\"password\">"
      "<button type=\"submit\">Login</button></form>";
  if (slow > 0) body += "<img src=\"/_qvfake/slow.gif\" alt=\"\">";
  // A session that is (or has just become) logged in goes on to the home page.
  if (in) body += "<script>location.replace('/mnjuser/homepage');</script>";
  res.set_content(Page("Jobseeker's Login: Search the Best Jobs", body), "text/html; charset=utf-8");
}

void FakeNaukri::home(const httplib::Request& req, httplib::Response& res) {
  if (!requireLogin(req, res)) return;
  std::string block;
  {
    std::lock_guard g(mu_);
    block = block_;
  }
  if (block == "short") {
    res.set_content(
        Page("Access check", "<h1>Are you a robot?</h1><p>Please solve the CAPTCHA to continue.</p>"),
        "text/html; charset=utf-8");
    return;
  }
  std::string body = "<h1>Welcome back, Asha</h1><p>Your profile is 90% complete.</p>";
  // This is a working page that merely mentions a captcha; the 60 filler paragraphs make it long,
  // in contrast to the short block page above.
  if (block == "long") {
    body += "<p>Tip: never share your captcha or OTP with recruiters.</p>";
    for (int i = 0; i < 60; ++i)
      body += "<p>Recommended job " + std::to_string(i) +
              ": Data Engineer at a growing analytics firm in Pune.</p>";
  }
  res.set_content(Page("Home | Mynaukri", body), "text/html; charset=utf-8");
}

void FakeNaukri::catchAll(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  // Job pages are tested first because a title may itself produce "-jobs": "Bank Jobs" gives
  // "/job-listings-bank-jobs-<id>", which the search test below would also match.
  if (path.rfind("/job-listings-", 0) == 0) {
    auto dash = path.rfind('-');
    jobPage(req, res, path.substr(dash + 1));
    return;
  }
  if (path.find("-jobs") != std::string::npos) {
    bool remote = req.get_param_value("wfhType") == "2";
    searchPage(req, res, req.get_param_value("l"), remote);
    return;
  }
  res.status = 404;
  res.set_content("no such page", "text/plain");
}

// Returns copies in the order the jobs were added, so the caller can release mu_ before rendering.
// The cities must already be lower-case. A job in several of them appears once, and with remote
// set the cities are ignored.
std::vector<FakeJob> FakeNaukri::jobsIn(const std::vector<std::string>& cities, bool remote) const {
  std::vector<FakeJob> out;
  for (const auto& j : jobs_) {
    if (closed_.count(j.id)) continue;
    bool match = remote ? j.remote : false;
    if (!remote)
      for (const auto& l : j.locations)
        if (std::find(cities.begin(), cities.end(), Lower(l)) != cities.end()) match = true;
    if (match) out.push_back(j);
  }
  return out;
}

void FakeNaukri::searchPage(const httplib::Request& req, httplib::Response& res, const std::string& city,
                            bool remote) {
  if (!requireLogin(req, res)) return;
  std::string block;
  bool noID;
  std::vector<FakeJob> jobs;
  {
    std::lock_guard g(mu_);
    block = block_;
    // A mode set for this city replaces the site-wide block for this request. Remote searches are
    // not tied to a city, so they keep the site-wide one.
    if (auto it = cityPage_.find(Lower(trim(city))); !remote && it != cityPage_.end()) block = it->second;
    noID = cardsWithoutID_;
    jobs = jobsIn({Lower(trim(city))}, remote);
  }
  if (block == "down") {
    res.set_redirect("http://127.0.0.1:9/unreachable");  // a port the browser refuses to use
    return;
  }
  if (block == "short") {
    res.set_content(Page("Access check", "<p>Too many requests. Please verify you are human.</p>"),
                    "text/html; charset=utf-8");
    return;
  }
  int pageNo = 1;
  std::string p = req.path;
  // The page number is an all-digit suffix after the last hyphen: "/python-jobs-in-pune-2" is page
  // 2, while "/python-jobs" ends in "jobs" and stays page 1.
  if (auto d = p.rfind('-'); d != std::string::npos && d + 1 < p.size() &&
                             std::all_of(p.begin() + d + 1, p.end(), ::isdigit) && p.find("-jobs") < d)
    pageNo = std::stoi(p.substr(d + 1));
  std::string cards;
  // Pages hold 20 jobs, so page 2 covers indexes 20 to 39; a page past the end simply has no
  // cards. searchAPI() must use the same size to list the same jobs.
  size_t from = static_cast<size_t>(pageNo - 1) * 20;
  for (size_t i = from; i < jobs.size() && i < from + 20; ++i) {
    const auto& j = jobs[i];
    std::string locs;
    for (size_t k = 0; k < j.locations.size(); ++k) locs += (k ? ", " : "") + j.locations[k];
    cards += "<div class=\"srp-jobtuple-wrapper\"" +
             (noID ? std::string() : " data-job-id=\"" + Esc(j.id) + "\"") + "><a class=\"title\" href=\"" +
             Esc(JobPath(j)) + "?src=srp\">" + Esc(j.title) + "</a>" + "<a class=\"comp-name\">" +
             Esc(j.company) + "</a><span class=\"expwdth\">" + Esc(j.expLabel) +
             "</span><span class=\"locWdth\">" + Esc(locs) + "</span><span class=\"job-post-day\">" +
             Esc(j.footerLabel) + "</span><span class=\"job-desc\">Snippet of " + Esc(j.title) +
             "</span><ul class=\"tags-gt\">";
    for (const auto& s : j.skills) cards += "<li>" + Esc(s) + "</li>";
    cards += "</ul></div>";
  }
  // The query for the page's own search call. Numbers are written as strings, since the script
  // below only URL-encodes each value and joins them into a query string.
  Json q{{"noOfResults", "20"},
         {"urlType", "search_by_key_loc"},
         {"searchType", "adv"},
         {"keyword", req.get_param_value("k")},
         {"k", req.get_param_value("k")},
         {"pageNo", std::to_string(pageNo)},
         {"jobAge", req.get_param_value("jobAge")},
         {"sort", "f"},
         {"src", "jobsearchDesk"}};
  if (remote)
    q["wfhType"] = "2";
  else
    q["location"] = Lower(trim(city));
  if (req.has_param("experience")) q["experience"] = req.get_param_value("experience");
  // The script ignores the answer to its fetch; the cards are already in the HTML, so a refused or
  // odd API answer does not alter what the page shows.
  std::string script = "<script>(function(){var q=" + q.dump() +
                       ";var s=Object.keys(q).map(function(k){return encodeURIComponent(k)+'='+"
                       "encodeURIComponent(q[k]);}).join('&');fetch('" +
                       std::string(kSearchAPI) + "?'+s," + ownFetchOptions() + ");})();</script>";
  res.set_content(Page(req.get_param_value("k") + " Jobs",
                       "<h1>" + Esc(req.get_param_value("k")) + " jobs</h1>" + cards + script),
                  "text/html; charset=utf-8");
}

void FakeNaukri::searchAPI(const httplib::Request& req, httplib::Response& res) {
  if (!authorized(req, res)) return;
  std::string mode;
  std::vector<FakeJob> jobs;
  auto cities = splitComma(req.get_param_value("location"));
  {
    std::lock_guard g(mu_);
    mode = searchAPI_;
    jobs = jobsIn(cities, req.get_param_value("wfhType") == "2");
  }
  // "replay403" lets a call with one city or none through, as the page's own script makes, and
  // refuses one that names several, such as "pune,bengaluru".
  if (mode == "403" || (mode == "replay403" && cities.size() > 1)) {
    res.status = 403;
    res.set_content(R"({"message":"forbidden"})", "application/json");
    return;
  }
  Json out;
  if (mode == "object") {
    out["jobDetails"] = Json::object({{"count", jobs.size()}});
  } else {
    // atoi gives 0 for a missing or non-numeric value, and max raises that to page 1, which keeps
    // the offset below from going negative.
    int pageNo = std::max(1, std::atoi(req.get_param_value("pageNo").c_str()));
    Json list = Json::array();
    size_t from = static_cast<size_t>(pageNo - 1) * 20;
    if (mode != "empty")
      for (size_t i = from; i < jobs.size() && i < from + 20; ++i) list.push_back(jobJson(jobs[i]));
    out["jobDetails"] = list;
  }
  // This is the number of all matches, not of the entries on this page, and it stays so in "empty"
  // mode, where the list has none.
  out["noOfJobs"] = jobs.size();
  res.set_content(out.dump(), "application/json");
}

// Serves the page without a login check, and also for closed jobs, since closed_ is not consulted.
// An unknown id gives 404 even while a block is set, because that test comes first.
void FakeNaukri::jobPage(const httplib::Request&, httplib::Response& res, const std::string& id) {
  FakeJob j;
  bool found = false;
  std::string detail, block;
  std::function<std::string(const FakeJob&)> extra;
  {
    std::lock_guard g(mu_);
    for (const auto& x : jobs_)
      if (x.id == id) {
        j = x;
        found = true;
      }
    detail = detailAPI_;
    block = block_;
    extra = jobExtra_;
  }
  if (!found) {
    res.status = 404;
    res.set_content(Page("Not found", "<p>This job is no longer available.</p>"), "text/html; charset=utf-8");
    return;
  }
  if (block == "short") {
    res.set_content(Page("Access check", "<p>Access denied.</p>"), "text/html; charset=utf-8");
    return;
  }
  std::string button;
  if (j.applyType == "easy")
    button = "<button id=\"apply-button\" class=\"styles_apply-button\">Apply</button>";
  else if (j.applyType == "company_site") {
    std::string to = j.siteURL.empty() ? j.companyURL : j.siteURL;
    // Two layers of quoting: dump() turns the address into a quoted JavaScript string, and Esc
    // below then makes the whole statement fit inside the onclick attribute. Any value of
    // siteOpens other than "same_tab" opens a new tab.
    std::string go = j.siteOpens == "same_tab" ? "location.href=" + Json(to).dump()
                                               : "window.open(" + Json(to).dump() + ",'_blank')";
    button = "<button id=\"company-site-button\" class=\"styles_company-site-button\" onclick=\"" + Esc(go) +
             "\">Apply on company site</button>";
  } else if (j.applyType == "already_applied")
    button = "<button id=\"already-applied\" class=\"styles_already-applied\">Applied</button>";
  else if (j.applyType == "applied_and_apply")
    button = "<button id=\"apply-button\">Apply</button><button class=\"styles_status\">Applied</button>";
  // The description further down is inserted as it is because it holds HTML; the other job texts
  // are plain and go through Esc.
  std::string body = "<div data-job-id=\"" + Esc(j.id) + "\"><h1 class=\"jd-header-title\">" + Esc(j.title) +
                     "</h1><div class=\"jd-header-comp-name\"><a>" + Esc(j.company) + "</a></div>" +
                     "<div class=\"jd-stats\"><span>Posted: " + Esc(j.footerLabel) + "</span>";
  if (j.applicants >= 0) body += " <span>Applicants: " + grouped(j.applicants) + "</span>";
  body += "</div><section class=\"styles_job-desc-container\"><div class=\"dang-inner-html\">" +
          j.description + "</div></section><div class=\"apply-row\">" + button + "</div></div>";
  // The callback runs on a copy of the job and after mu_ is released, so it may call this object's
  // public methods, such as Jobs(), without deadlock.
  if (extra) body += extra(j);
  // Any mode other than "ok" only leaves out this call; the detail API itself goes on answering
  // requests that reach it.
  if (detail == "ok")
    body += "<script>fetch('" + std::string(kDetailAPI) + Esc(j.id) + "?microsite=y'," + ownFetchOptions() +
            ");</script>";
  // This page does not pass through requireLogin(), so it sets the cookie itself; the detail call
  // in its script needs it to be authorized.
  res.set_header("Set-Cookie", std::string(kCookie) + "; Path=/");
  res.set_content(Page(j.title + " - " + j.company, body), "text/html; charset=utf-8");
}

void FakeNaukri::detailAPI(const httplib::Request& req, httplib::Response& res) {
  if (!authorized(req, res)) return;
  // The path excludes the query string, so what follows the prefix is the bare id, without the
  // "?microsite=y" that the page adds.
  std::string id = req.path.substr(std::string(kDetailAPI).size());
  FakeJob j;
  bool found = false;
  {
    std::lock_guard g(mu_);
    for (const auto& x : jobs_)
      if (x.id == id) {
        j = x;
        found = true;
      }
  }
  if (!found) {
    res.status = 404;
    res.set_content("{}", "application/json");
    return;
  }
  Json d;
  d["description"] = j.description;
  if (j.applicants >= 0) d["applyCount"] = j.applicants;
  d["companyDetail"] = Json{{"name", j.company}};
  Json locs = Json::array();
  for (const auto& l : j.locations) locs.push_back(Json{{"label", l}});
  d["locations"] = locs;
  // The minimum is sent as a string and the maximum as a number ("3" and 5), so a client has to
  // accept both forms.
  d["minimumExperience"] = std::to_string(j.minExp);
  d["maximumExperience"] = j.maxExp;
  Json pref = Json::array();
  for (const auto& s : j.skills) pref.push_back(Json{{"label", s}});
  d["keySkills"] = Json{{"preferred", pref}, {"other", Json::array()}};
  d["wfhType"] = j.remote ? "2" : "0";
  // Unlike the search API, this answer has no fallback to createdText: a job with only the text
  // form carries no createdDate here.
  if (j.createdMs) d["createdDate"] = j.createdMs;
  if (!j.companyURL.empty()) d["applyRedirectUrl"] = j.companyURL;
  res.set_content(Json{{"jobDetails", d}}.dump(), "application/json");
}

void FakeNaukri::historyPage(const httplib::Request& req, httplib::Response& res) {
  if (!requireLogin(req, res)) return;
  std::string script = "<script>fetch('" + std::string(kHistoryAPI) +
                       "?pageNumber=1&pageSize=" + std::to_string(kPageOwnSize) + "&days=90&filterInfo=2'," +
                       ownFetchOptions() + ");</script>";
  res.set_content(Page("My Applies", "<h1>Applies</h1><div id=\"list\"></div>" + script),
                  "text/html; charset=utf-8");
}

// Paging follows the caller's pageSize: page 2 of size 5 returns entries 5 to 9, and a page past
// the end returns an empty list. Sizes and page numbers below 1, or missing, are raised to 1.
void FakeNaukri::historyAPI(const httplib::Request& req, httplib::Response& res) {
  if (!authorized(req, res)) return;
  int size = std::max(1, std::atoi(req.get_param_value("pageSize").c_str()));
  int pageNo = std::max(1, std::atoi(req.get_param_value("pageNumber").c_str()));
  Json list = Json::array();
  Json out;
  {
    std::lock_guard g(mu_);
    size_t from = static_cast<size_t>(pageNo - 1) * size;
    for (size_t i = from; i < history_.size() && i < from + size; ++i)
      list.push_back(Json{{"jobId", history_[i]}, {"jobTitle", "Job " + history_[i]}});
    // The count covers the whole history, not this page. When it is switched off the key is
    // absent, so a client must find the end from the pages themselves.
    if (historyCount_) out["matchingRowsCount"] = history_.size();
  }
  out["applyDetails"] = list;
  res.set_content(out.dump(), "application/json");
}

}  // namespace quorvel::fakes
