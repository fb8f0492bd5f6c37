// The fake Naukri portal on the Host-routing loopback server (host www.naukri.test): login
// and home pages, search pages whose own script calls the search API with custom headers and
// the session cookie, the search API, job pages whose script calls the detail API, the
// applications-history page with its paged API, and the candidate's profile page: its data
// comes from the profile service as JSON answers, most of them loaded only as their sections
// scroll into view, with the resume headline's edit form, the resume upload and the
// full-profile update service (naukri_profile.cpp). Per-test state (the public setters) picks the
// scenario; handlers run on the server's threads, so all state is locked.
//
// Install() adds a catch-all GET route for the search pages: add other routes of the host
// (the quick apply's endpoints, a chatbot drawer) before calling it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fakes/sites.h"

namespace quorvel::fakes {

struct FakeJob {
  std::string id;
  std::string title = "Data Engineer";
  std::string company = "Acme Analytics";
  std::vector<std::string> locations = {"Pune"};
  std::string expLabel = "3-5 Yrs";
  int minExp = 3;
  int maxExp = 5;
  std::string salaryLabel = "10-18 Lacs PA";
  double maxSalary = 1800000;  // rupees a year; 0 leaves it out
  bool hideSalary = false;
  long long createdMs = 0;  // posting time in milliseconds since 1970; 0: createdText
  std::string createdText;  // used when createdMs is 0; empty leaves createdDate out
  std::string footerLabel = "2 days ago";
  std::vector<std::string> skills = {"python", "spark", "sql"};
  std::string description = "<p>Build data pipelines with <b>Spark</b> and Python.</p>";
  int applicants = 1234;  // shown as "Applicants: 1,234"; < 0 shows none
  // "easy", "company_site", "already_applied", "applied_and_apply" (an Apply button beside an
  // Applied one) or "none" (no button).
  std::string applyType = "easy";
  std::string companyURL;  // applyRedirectUrl
  // Where "Apply on company site" leads (empty: companyURL), and how: "new_tab" (as the portal
  // does) or "same_tab".
  std::string siteURL;
  std::string siteOpens = "new_tab";
  bool remote = false;  // wfhType 2
  std::string jdURL;    // empty: "/job-listings-<slug>-<id>" (a path)
};

// Job `i` (from 0) of a series of Go jobs that fit the run scenario's profile (golang developer in
// Bengaluru): id 900000000001 + i at "Company <i>", 3-8 years, quick apply, 30 + i applicants,
// posted at `posted`.
FakeJob GolangJob(int i, std::chrono::system_clock::time_point posted);

// The candidate's profile as the fake portal keeps it (and shows it on the profile page).
struct FakeProfile {
  std::string profileID = "0c9f3e1a7b2d4e6f";
  std::string name = "Asha Rao";
  std::string headline = "Data engineer building Spark and Python pipelines";
  std::string keySkills = "Python, Spark, , SQL";  // as the portal stores it
  std::string expYear = "4";
  std::string expMonth = "3";
  std::string city = "Pune";
  std::string absoluteCtc = "1850000";          // rupees a year
  std::string absoluteExpectedCtc = "2450000";  // rupees a year
  std::string notice = "15 Days or less";
  bool serving = true;
  long long lwdMs = 0;  // last working day, milliseconds since 1970; 0: none
  // IT skills: name, years, months.
  struct ITSkill {
    std::string name;
    int years = 0;
    int months = 0;
  };
  std::vector<ITSkill> itSkills = {{"Python", 4, 6}, {"Apache Spark", 3, 0}};
};

// One call of the full-profile update service.
struct FakeProfileSave {
  std::string body;  // as sent
  bool accepted = false;
  bool fromPage = false;  // sent by the profile page's own headline form
};

class FakeNaukri {
 public:
  static constexpr const char* kHost = "www.naukri.test";
  static constexpr const char* kSearchAPI = "/jobapi/v3/search";
  static constexpr const char* kDetailAPI = "/jobapi/v4/job/";
  static constexpr const char* kHistoryAPI = "/cloudgateway-apply/whtma-services/v0/applyapi/v5/history";
  // Headers and cookie the portal's own scripts send and its APIs require.
  static constexpr const char* kAppID = "109";
  static constexpr const char* kSystemID = "Naukri";
  static constexpr const char* kNkParam = "qv-nk-4d1e";
  static constexpr const char* kCookie = "nauk_at=qv-session-91b2";
  // The page size of the history page's own first call (the driver asks for 50).
  static constexpr int kPageOwnSize = 5;

  explicit FakeNaukri(Sites& sites);
  FakeNaukri(const FakeNaukri&) = delete;
  FakeNaukri& operator=(const FakeNaukri&) = delete;
  void Install();

  // "http://www.naukri.test" (the base address tests put in the selector override).
  static std::string BaseURL() { return std::string("http://") + kHost; }
  // The job page's path.
  static std::string JobPath(const FakeJob& j);
  // The selector override (naukri_selectors.json) that points the driver at this site.
  static std::string SelectorsJson();

  // ---- scenario ----
  // Back to the defaults: logged in, no block, every API answering, no jobs, no history.
  void Reset();
  // Logged out, pages send the browser to the login page; logged in, the login page goes on
  // to the home page (as after the user logged in).
  void SetLoggedIn(bool v);
  // The login lives in the browser as on the real site: a page counts as logged in only when
  // the request carries the session cookie (and the session is good, SetLoggedIn), and the
  // login page of a good session sets that cookie persistently for the whole domain.
  void SetCookieLogin(bool v);
  // "" (none), "short" (a short captcha page) or "long" (a long page mentioning captcha).
  void SetBlock(const std::string& kind);
  // The login page keeps loading for `ms` (a slow image), so a navigation times out.
  void SetLoginSlowMs(int ms);
  // The search API: "ok", "403" (every call refused), "replay403" (calls for several cities
  // refused), "object" (jobDetails as an object), "empty" (no jobs).
  void SetSearchAPI(const std::string& mode);
  // One city's search page fails: "down" (it sends the browser to an address that cannot be
  // reached), "short" (a short block page) or "" (it works again).
  void SetCityPage(const std::string& city, const std::string& mode);
  // Job cards without data-job-id (their id only in the link).
  void SetCardsWithoutID(bool v);
  // The job pages' detail API: "ok" or "none" (the page does not call it).
  void SetDetailAPI(const std::string& mode);
  // Applied job ids of the history, and whether its answer carries matchingRowsCount.
  void SetHistory(std::vector<std::string> ids, bool withCount = true);
  // HTML added to every job page (a script tag of the quick apply, say).
  void SetJobPageExtra(std::function<std::string(const FakeJob&)> f);

  void AddJob(FakeJob j);
  // The posting is taken down: it leaves the search results (its page stays).
  void CloseJob(const std::string& id);
  // n jobs with ids 100000000001.. spread over `cities`, all posted an hour ago.
  void AddSampleJobs(int n, const std::vector<std::string>& cities);
  std::vector<FakeJob> Jobs() const;

  // Calls of the search API refused for missing or wrong headers or cookie.
  int RefusedCalls() const;

  // ---- the profile page (naukri_profile.cpp) ----
  static constexpr const char* kProfileService = "/cloudgateway-mynaukri/resman-aggregator-services";
  static constexpr const char* kFullProfiles =
      "/cloudgateway-mynaukri/resman-aggregator-services/v1/users/self/fullprofiles";
  static constexpr const char* kResumeUpload =
      "/cloudgateway-mynaukri/resman-aggregator-services/v0/users/self/resume";
  // The authorization the portal's own profile calls carry (the session's bearer token).
  static std::string Authorization();

  void SetProfile(FakeProfile p);
  FakeProfile Profile() const;
  // Where the profile page's data is: "json" (the profile service's answers) or "text" (the
  // page text only, no answers).
  void SetProfileData(const std::string& mode);
  // The update service: "ok" or "refuse" (400 with the portal's message).
  void SetProfileUpdate(const std::string& mode);
  // The resume upload: "ok" or "fail" (the upload is refused).
  void SetResumeUpload(const std::string& mode);
  std::vector<FakeProfileSave> ProfileSaves() const;
  // Resumes received: file names.
  std::vector<std::string> ResumeUploads() const;

 private:
  void home(const httplib::Request& req, httplib::Response& res);
  void login(const httplib::Request& req, httplib::Response& res);
  void catchAll(const httplib::Request& req, httplib::Response& res);
  void searchPage(const httplib::Request& req, httplib::Response& res, const std::string& city, bool remote);
  void jobPage(const httplib::Request& req, httplib::Response& res, const std::string& id);
  void searchAPI(const httplib::Request& req, httplib::Response& res);
  void detailAPI(const httplib::Request& req, httplib::Response& res);
  void historyPage(const httplib::Request& req, httplib::Response& res);
  void historyAPI(const httplib::Request& req, httplib::Response& res);
  // False (and the answer set) when the request lacks the portal's headers or cookie.
  bool authorized(const httplib::Request& req, httplib::Response& res);
  // Not logged in: a redirect to the login page.
  bool requireLogin(const httplib::Request& req, httplib::Response& res);
  std::vector<FakeJob> jobsIn(const std::vector<std::string>& cities, bool remote) const;  // under mu_
  void installProfile();
  void profilePage(const httplib::Request& req, httplib::Response& res);
  void profileAPI(const httplib::Request& req, httplib::Response& res);
  void fullProfiles(const httplib::Request& req, httplib::Response& res);
  void resumeUpload(const httplib::Request& req, httplib::Response& res);

  Sites& sites_;
  mutable std::mutex mu_;
  bool loggedIn_ = true;
  bool cookieLogin_ = false;
  std::string block_;
  int loginSlowMs_ = 0;
  std::string searchAPI_ = "ok";
  bool cardsWithoutID_ = false;
  std::map<std::string, std::string> cityPage_;  // lower-case city -> mode
  std::string detailAPI_ = "ok";
  std::vector<std::string> history_;
  bool historyCount_ = true;
  std::function<std::string(const FakeJob&)> jobExtra_;
  std::vector<FakeJob> jobs_;
  std::set<std::string> closed_;  // taken down: out of the search results
  int refused_ = 0;
  FakeProfile profile_;
  std::string profileData_ = "json";
  std::string profileUpdate_ = "ok";
  std::string resumeUpload_ = "ok";
  std::vector<FakeProfileSave> saves_;
  std::vector<std::string> uploads_;
};

// The fake portal's whole page (its text escaped with Esc, fakes/html.h).
namespace naukri_html {
std::string Page(const std::string& title, const std::string& body);
}  // namespace naukri_html

}  // namespace quorvel::fakes
