// Fake employer career sites (applicant-tracking systems), shaped as the real ones are:
// - Workday (acme.myworkdayjobs.ats.test, TLS): a job page whose "Apply" opens a start dialog
//   ("Autofill with Resume", "Apply Manually", "Use My Last Application"), a sign-in or
//   create-account page checked by the server, an e-mail verification page, then one
//   single-page application whose steps stay in the document (the earlier ones hidden):
//   My Information (a custom list box, a phone box that takes a value only through the
//   element's own setter and its events, a select), My Experience (hidden file inputs for the
//   resume and the cover letter, uploaded by the page's script), Application Questions (a
//   fieldset of radios, a select, a consent checkbox, a text area with a maximum length) and
//   Review with "Submit", ending on a thank-you step.
// - Greenhouse (boards.greenhouse.ats.test, TLS): one multipart form posted to the server,
//   with every label source, radios in a radio group, selects, a checkbox, a text area with a
//   maximum length and hidden file inputs; a refused post comes back as the same page.
// - Lever (jobs.lever.co.ats.test, TLS): the application page with captions in ancestors and
//   placeholders; a trap page that thanks for the interest but holds a whole form (and whose
//   own script defines window.__qvf); a page that never moves on.
// - careers.acme.ats.test: a sign-in page over plain http (on the plain server).
// The server records every accepted post. Handlers run on the servers' threads; state is locked.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/sites.h"

namespace quorvel::fakes {

struct ATSPost {
  std::string host;
  std::string step;                           // "account", "signin", "info", "final", ...
  std::map<std::string, std::string> values;  // form names -> values (password fields never)
  std::map<std::string, std::string> files;   // form names -> "file name:size"
};

class FakeATS {
 public:
  static constexpr const char* kWorkday = "acme.myworkdayjobs.ats.test";
  static constexpr const char* kGreenhouse = "boards.greenhouse.ats.test";
  static constexpr const char* kLever = "jobs.lever.co.ats.test";
  static constexpr const char* kPlain = "careers.acme.ats.test";

  static std::string WorkdayJob() {
    return std::string("https://") + kWorkday + "/en-US/acme/job/Pune/Data-Engineer_R-1001";
  }
  static std::string GreenhouseJob() { return std::string("https://") + kGreenhouse + "/acme/jobs/4001"; }
  static std::string LeverJob() { return std::string("https://") + kLever + "/acme/5001/apply"; }
  static std::string LeverTrap() { return std::string("https://") + kLever + "/acme/5002/apply"; }
  static std::string LeverStuck() { return std::string("https://") + kLever + "/acme/5003/apply"; }
  static std::string PlainLogin() { return std::string("http://") + kPlain + "/login"; }
  static std::vector<std::string> TLSHosts() { return {kWorkday, kGreenhouse, kLever}; }

  // Routes for the TLS hosts on `tls` and the plain host on `plain`.
  FakeATS(Sites& tls, Sites& plain);
  FakeATS(const FakeATS&) = delete;
  FakeATS& operator=(const FakeATS&) = delete;

  // Workday's page after "Autofill with Resume": "create" (create account) or "signin".
  void SetWorkdayAuth(const std::string& first);
  // An account the Workday tenant knows.
  void AddAccount(const std::string& email, const std::string& password);
  bool HasAccount(const std::string& email) const;
  // The user opened the verification link of the e-mail.
  void VerifyEmail();

  std::vector<ATSPost> Posts(const std::string& host) const;
  // The last final submit of the host, or an empty post.
  ATSPost Application(const std::string& host) const;
  int Applications(const std::string& host) const;
  // Sign-in and account posts, with whether their password was right.
  int SignIns() const;
  int AccountsCreated() const;

 private:
  void workday(Sites& s);
  void greenhouse(Sites& s);
  void lever(Sites& s);
  void plain(Sites& s);
  void record(ATSPost p);

  mutable std::mutex mu_;
  std::string auth_ = "create";
  std::map<std::string, std::string> accounts_;  // email -> password
  bool verified_ = false;
  bool signedIn_ = false;
  int signIns_ = 0;
  int created_ = 0;
  std::vector<ATSPost> posts_;
};

}  // namespace quorvel::fakes
