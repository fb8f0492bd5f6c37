// The company-site form runner: fills a multi-page application form (an employer's
// applicant-tracking site, or LinkedIn's Easy Apply dialog) page by page in one browser tab,
// with the answerer's form planner reading each page and the user doing what it cannot.
//
// Runs on the run's task and blocks it while the user is asked; takes no lock. Every way out
// is an ApplyResult: "applied" only on a thank-you page or when the planner says the
// application is done, "needs_manual" when the user is to take over.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "engine/answerer.h"
#include "engine/types.h"

namespace quorvel::cdp {
class Page;
}
namespace quorvel::config {
struct Profile;
}

namespace quorvel::forms {

// The options of one RunForm call.
struct FormOpts {
  std::string ats;            // the site's name: the page's `ats` for the planner, named in questions
  std::string where;          // the place named in result details; empty: "company site (" + ats + ")"
  std::string root;           // CSS selector of the element holding the form; empty: the whole page
  bool confirmFinal = false;  // ask the user before a final submit
  bool resumeFirst = false;   // try once to start the application from a resume button
  bool accounts = false;      // handle sign-in, account-creation and e-mail-verification pages
};

// What RunForm works with: the form's page and the calling driver's own parts. The page, the
// profile and the pacer must outlive the call.
struct FormSession {
  cdp::Page* page = nullptr;  // the form's tab: every page script of the form runs here
  Context ctx;                // the driver's browser connection: waits and stop checks
  const config::Profile* profile = nullptr;
  engine::Logger log;
  engine::Pacer* pace = nullptr;
};

// Fills the form in s.page for `job`. The career-site password (the secret store's SiteName of
// the profile id) is typed only into password fields of pages served over https from the host
// of job.companyURL or one of its sub-hosts.
engine::ApplyResult RunForm(const FormSession& s, engine::Job& job, engine::Answerer& answerer,
                            const FormOpts& opts);

// The result of an application its context stopped: failed, "stopped before the application was
// finished: " and the reason.
engine::ApplyResult Cancelled(const Error& err);

namespace detail {

// The form script's text (form.js).
const std::string& FormScript();

// The button to start an application from the resume, as read, or empty.
std::string resumeStartButton(const std::vector<std::string>& buttons);

// The form page of the script's JSON text, held to the page limits again (text 5,000
// characters, 100 fields, 40 buttons under 40 characters, labels 200 characters, 80 options,
// nesting, size); no password or file field carries a value, and every text is on one line
// except the page text. A text that is not such a page gives an empty page.
engine::FormPage ReadFormPage(std::string_view json);

// A thank-you page: its text says the application went through and it has fewer than 3 fields.
bool IsThankYouPage(const engine::FormPage& page);
// An e-mail verification page (its text asks to verify or confirm an e-mail address).
bool IsVerificationText(std::string_view text);
// A button whose normal form (lower case, single blanks, trimmed) starts with "submit".
bool IsSubmitButton(std::string_view text);
// True for an https address whose host is the host of `company` or one of its sub-hosts.
bool PasswordAllowed(std::string_view address, std::string_view company);
}  // namespace detail
}  // namespace quorvel::forms
