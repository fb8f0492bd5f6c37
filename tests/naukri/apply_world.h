// The world of the quick-apply tests and benchmark: a temporary data folder, time that runs
// ten times faster for the code's waits, the fake Naukri with its quick apply and chatbot on
// loopback, a real Chromium reaching it through host-resolver rules, and a profile that fits
// the fake's data jobs. Everything is undone in the destructor, also after a failure.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "browser/browser.h"
#include "config/profile.h"
#include "engine/run.h"
#include "fakes/naukri_apply.h"
#include "fakes/naukri_site.h"
#include "fakes/sites.h"
#include "naukri/driver.h"
#include "naukri/portal.h"
#include "naukri/seams.h"
#include "platform/cdp/helpers.h"
#include "support/fast_time.h"
#include "support/log_lines.h"
#include "support/run_profile.h"

namespace quorvel::applytest {

using namespace std::chrono_literals;

using quorvel::testing::EnvVar;
using quorvel::testing::FastTime;
using quorvel::testing::FittingProfile;

// The chat every job of the world gets unless a test sets its own.
inline fakes::ApplyScenario DefaultChat() {
  fakes::ApplyScenario s;
  s.outcome = "chatbot";
  fakes::BotStep ctc;
  ctc.speech = {"Hi Asha, thank you for showing interest.", "What is your current CTC in lakhs?"};
  ctc.accept = "number";
  ctc.maxLength = "10";
  fakes::BotStep relocate;
  relocate.speech = {"Are you willing to relocate?"};
  relocate.input = "chips";
  relocate.options = {"Yes", "No"};
  relocate.accept = "option";
  fakes::BotStep notice;
  notice.speech = {"What is your notice period?"};
  notice.input = "radio";
  notice.options = {"15 days or less", "1 month", "2 months", "3 months"};
  notice.accept = "option";
  s.chat = {ctc, relocate, notice};
  return s;
}

class World {
 public:
  World() {
    naukri.SetJobPageExtra([](const fakes::FakeJob&) { return fakes::NaukriApply::ScriptTag(); });
    apply.Default(DefaultChat());
    time.HoldWhile([this] { return apply.Busy(); });
    apply.OnAccepted([this](const std::vector<std::string>& ids) { naukri.SetHistory(ids); });
    port = testing::StartFakeNaukri(sites, naukri, tmp.path());
    profile = FittingProfile(tmp.sub("profiles/tester"));
    (void)MakeDirs(profile.dir);
  }
  ~World() {
    time.HoldWhile(nullptr);
    testing::StopFakeNaukri(sites);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // n easy jobs (ids from 300000000001), each at its own company in Pune, posted an hour ago.
  std::vector<std::string> AddJobs(int n, const std::string& type = "easy") {
    std::vector<std::string> ids;
    long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    for (int i = 0; i < n; ++i) {
      fakes::FakeJob j;
      j.id = std::to_string(300000000001LL + next_++);
      j.title = i % 2 ? "Senior Data Engineer" : "Data Engineer";
      j.company = "Firm " + j.id.substr(j.id.size() - 3);
      j.locations = {"Pune"};
      j.createdMs = now - 3600 * 1000;
      j.applyType = type;
      if (type == "company_site") j.companyURL = "https://careers.firm" + j.id + ".example/apply";
      j.applicants = 30 + i;
      j.description =
          "<p>We build data pipelines with Spark, Python and SQL on AWS.</p>"
          "<p>You will design ETL jobs, model warehouses and run Airflow for job " +
          j.id + ".</p>";
      ids.push_back(j.id);
      naukri.AddJob(std::move(j));
    }
    return ids;
  }

  engine::Logger Logger() { return log.Logger(); }
  std::string Log() { return log.Text(); }

  // One live run with the real driver.
  engine::RunOutcome Run(const Context& ctx, engine::AskFunc ask = nullptr) {
    log.Clear();
    engine::Logger logger = Logger();
    engine::OpenFunc opener = [this, ctx, logger]() -> Result<engine::PortalPtr> {
      auto p = naukri::Open(ctx, profile, logger);
      if (!p) return fail(p.error());
      return engine::PortalPtr(std::move(*p));
    };
    engine::RunHooks hooks;
    hooks.ask = std::move(ask);
    return engine::Run(ctx, profile, opener, logger, engine::RunOptions{}, std::move(hooks));
  }

  testing::TempDir tmp;  // first made, last gone: ends the browser and removes the folder
  EnvVar home{"QUORV_HOME", tmp.path().c_str()};
  FastTime time;
  fakes::Sites sites;
  fakes::NaukriApply apply{sites};  // its routes go before the portal's catch-all
  fakes::FakeNaukri naukri{sites};
  config::Profile profile;
  int port = 0;
  testing::LogLines log;

 private:
  long long next_ = 0;
};

}  // namespace quorvel::applytest
