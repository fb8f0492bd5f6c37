// The fake LinkedIn on the Host-routing loopback server (host www.linkedin.test): the sign-in
// page with its redirect to the feed, the security check, job search results in two page
// layouts (the classic one with its class names, and the newer one without classes, with its
// "results related to your search that may not be exact" section), job pages in both layouts
// with Easy Apply, company-website and Applied states, the Easy Apply dialog (contact, resume,
// questions, review, "Your application was sent"), the company-apply modal, the job tracker
// with its "Applied · N" count, and the saved-jobs list of applied jobs.
//
// Per-test state (the public setters) picks the scenario; handlers run on the server's
// threads, so all state is locked. Pages lazy-load as the real site does: search cards beyond
// the first few fill in as the result list scrolls, tracker cards as the window scrolls.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fakes/sites.h"

namespace quorvel::fakes {

struct LinkedInJob {
  std::string id;  // digits
  std::string title = "Data Engineer";
  std::string company = "Acme Analytics";
  std::string location = "Pune, Maharashtra, India";
  double postedHours = 5;  // shown as "5 hours ago"; the classic card also gives a datetime
  bool remote = false;     // shown in the location as "(Remote)"
  bool verified = true;    // "with verification" / "(Verified job)" in the titles
  int applicants = 42;     // "42 applicants"; < 0 shows "Over 100 people clicked apply"
  // "easy", "company" (an Apply button to the company's site) or "applied".
  std::string apply = "easy";
  std::string companyURL;  // for "company": the employer's page the Apply button opens
  std::string description = "We build data pipelines with Spark, Python and SQL on AWS.";
  bool loose = false;  // listed after "results related to your search" (newer layout only)
  bool blank = false;  // the job page comes up blank (its scripts failed to load)
};

// One Easy Apply application as the dialog sent it.
struct LinkedInApplication {
  std::string jobID;
  std::map<std::string, std::string> fields;  // field name -> value
};

class FakeLinkedIn {
 public:
  static constexpr const char* kHost = "www.linkedin.test";
  static constexpr const char* kDomain = "linkedin.test";
  // The session cookie the sign-in sets.
  static constexpr const char* kCookieName = "li_at";

  explicit FakeLinkedIn(Sites& sites);
  FakeLinkedIn(const FakeLinkedIn&) = delete;
  FakeLinkedIn& operator=(const FakeLinkedIn&) = delete;
  void Install();

  static std::string BaseURL() { return std::string("http://") + kHost; }
  static std::string JobPath(const std::string& id) { return "/jobs/view/" + id + "/"; }

  // ---- scenario ----
  // Back to the defaults: signed in, no security check, classic layout, tracker with its
  // count, no jobs, nothing applied.
  void Reset();
  // Signed out: pages send the browser to /login (only the sign-in's cookie counts).
  void SetSignedIn(bool v);
  // "" (none), "redirect" (pages send the browser to /checkpoint/challenge/...) or "page"
  // (pages answer with a security-check page at their own address).
  void SetCheckpoint(const std::string& kind);
  // "classic" or "plain" (no class names), for search results and job pages.
  void SetLayout(const std::string& layout);
  // "count" (the tracker shows "Applied · N"), "nocount" (the tracker shows no count) or
  // "gone" (the tracker page redirects to the feed).
  void SetTracker(const std::string& mode);
  // Ids listed as applied before any application of the test (newest first).
  void SetApplied(std::vector<std::string> ids);
  void AddJob(LinkedInJob j);
  std::vector<LinkedInJob> Jobs() const;

  // ---- what happened ----
  std::vector<LinkedInApplication> Applications() const;
  // Clicks on an Easy Apply or Apply button, per job id.
  int ApplyClicks(const std::string& id) const;
  // Ids currently listed as applied, newest first.
  std::vector<std::string> AppliedIDs() const;

 private:
  void signInPage(const httplib::Request& req, httplib::Response& res);
  void signInSubmit(const httplib::Request& req, httplib::Response& res);
  void feed(const httplib::Request& req, httplib::Response& res);
  void search(const httplib::Request& req, httplib::Response& res);
  void jobPage(const httplib::Request& req, httplib::Response& res, const std::string& id);
  void easyApplySubmit(const httplib::Request& req, httplib::Response& res);
  void tracker(const httplib::Request& req, httplib::Response& res);
  void savedJobs(const httplib::Request& req, httplib::Response& res);
  // False (and the answer set) when the request must go to the sign-in or a security check.
  bool gate(const httplib::Request& req, httplib::Response& res);
  bool appliedLocked(const std::string& id) const;  // under mu_
  std::string cookieValue() const;                  // under mu_

  Sites& sites_;
  mutable std::mutex mu_;
  bool signedIn_ = true;
  int session_ = 0;  // a signing out makes earlier sessions' cookies stale
  std::string checkpoint_;
  std::string layout_ = "classic";
  std::string tracker_ = "count";
  std::vector<LinkedInJob> jobs_;
  std::vector<std::string> applied_;
  std::vector<LinkedInApplication> applications_;
  std::map<std::string, int> clicks_;
};

}  // namespace quorvel::fakes
