// The world of the LinkedIn driver's browser tests: a temporary data folder, the fake LinkedIn
// and a small employer site on loopback, a real Chromium reaching them through host-resolver
// rules, a profile that fits the fake's data jobs, and a scripted form planner for the Easy
// Apply dialog. Everything is undone in the destructor, also after a failure.
#pragma once

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "browser/browser.h"
#include "config/profile.h"
#include "engine/answerer.h"
#include "fakes/linkedin_site.h"
#include "fakes/sites.h"
#include "linkedin/portal.h"
#include "linkedin/rules.h"
#include "platform/cdp/helpers.h"
#include "support/browser_hooks.h"
#include "support/fast_time.h"
#include "support/log_lines.h"
#include "support/run_profile.h"
#include "support/temp_folder.h"

namespace quorvel::linkedintest {

using namespace std::chrono_literals;

// The employer's site of the company-apply tests: one form page, then a thank-you page.
inline constexpr const char* kCareersHost = "careers.acme.test";

// Plans each page of the fake's forms as a careful planner would: fills the empty required
// fields it knows and names the button that moves on.
inline engine::FormPlan PlanPage(const engine::FormPage& page) {
  engine::FormPlan plan;
  auto has = [&](const engine::FormField& f, const char* part) {
    return Contains(ToLowerASCII(f.label), part);
  };
  for (const auto& f : page.fields) {
    std::string v;
    if (has(f, "mobile phone") || has(f, "phone number"))
      v = "9876543210";
    else if (has(f, "years of work experience"))
      v = "4";
    else if (has(f, "commuting"))
      v = "Yes";
    else if (has(f, "notice period"))
      v = "1 month";
    else if (has(f, "full name"))
      v = "Asha Rao";
    else if (has(f, "email") && f.value.empty())
      v = "asha@example.com";
    if (!v.empty()) plan.fills.push_back({f.id, v, true});
  }
  for (const char* b : {"Submit application", "Submit", "Review", "Next"}) {
    if (std::find(page.buttons.begin(), page.buttons.end(), b) == page.buttons.end()) continue;
    plan.next = b;
    plan.finalSubmit = StartsWith(b, "Submit");
    break;
  }
  return plan;
}

// The quick-apply tests' profile (data jobs in Pune, no waits of its own; the driver's floor
// still applies), on LinkedIn.
inline config::Profile FittingProfile(const std::string& dir) {
  config::Profile p = testing::FittingProfile(dir);
  p.portal = "linkedin";
  p.user.phone = "9876543210";
  p.linkedIn.enabled = true;
  p.linkedIn.dailyCap = 100;
  return p;
}

inline fakes::LinkedInJob DataJob(const std::string& id, const std::string& apply = "easy") {
  fakes::LinkedInJob j;
  j.id = id;
  j.company = "Firm " + id.substr(id.size() - 3);
  j.apply = apply;
  if (apply == "company") j.companyURL = std::string("http://") + kCareersHost + "/apply/" + id;
  j.description =
      "We build data pipelines with Spark, Python and SQL on AWS. You will design ETL jobs, model "
      "warehouses and run Airflow for job " +
      id + ".";
  return j;
}

class World {
 public:
  World() {
    fake.Install();
    installCareers();
    port = sites.Start();
    linkedin::SetSiteForTest(fakes::FakeLinkedIn::BaseURL(), fakes::FakeLinkedIn::kDomain);
    browser::SetBrowserHooksForTest(testing::SiteBrowserHooks({sites.HostResolverRules()}));
    profile = FittingProfile(tmp.sub("profiles/tester"));
    (void)MakeDirs(profile.dir);
    (void)WriteFileAtomic(
        JoinPath(profile.dir, "resume.txt"),
        "Asha Rao\nData Engineer\nPython, Spark, SQL, Airflow, AWS\n4 years of experience\n");
    profile.user.resume = "resume.txt";
  }
  ~World() {
    browser::ResetBrowserHooksForTest();
    linkedin::SetSiteForTest("", "");
    sites.Stop();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  engine::Logger Logger() { return log.Logger(); }
  std::string Log() { return log.Text(); }
  // Applications the employer's site received (its form's values).
  std::vector<std::string> CareersApplications() {
    std::lock_guard g(mu_);
    return careers_;
  }

  testing::TempDir tmp;  // first made, last gone: ends the browser and removes the folder
  testing::EnvVar homeVar{"QUORV_HOME", tmp.path().c_str()};
  fakes::Sites sites;
  fakes::FakeLinkedIn fake{sites};
  config::Profile profile;
  int port = 0;
  testing::LogLines log;

 private:
  void installCareers() {
    sites.Get(kCareersHost, "/apply/*", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(
          "<!doctype html><html><head><title>Apply - Acme Careers</title></head><body><h1>Apply for the "
          "role</h1>"
          "<form method=\"post\" action=\"" +
              req.path +
              "\"><label for=\"n\">Full name</label><input id=\"n\" name=\"name\" required>"
              "<label for=\"e\">Email</label><input id=\"e\" name=\"email\" type=\"email\" required>"
              "<button type=\"submit\">Submit</button></form></body></html>",
          "text/html; charset=utf-8");
    });
    sites.Post(kCareersHost, "/apply/*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard g(mu_);
        careers_.push_back(req.path + "?" + req.body);
      }
      res.set_content(
          "<!doctype html><html><head><title>Thank you</title></head><body><h1>Thank you for applying!</h1>"
          "<p>We have received your application.</p></body></html>",
          "text/html; charset=utf-8");
    });
  }

  std::mutex mu_;
  std::vector<std::string> careers_;
};

}  // namespace quorvel::linkedintest
