// The world of the form-runner tests: a temporary data folder, the fake career sites (over TLS
// with a certificate made here, trusted by the test's Chromium through its SPKI switch alone,
// and a plain one), a profile with a resume file, a scripted form planner and a user whose
// answers each test scripts. Time runs five times faster for the code's waits unless the test
// asks for real time. The Naukri driver's company-site tests add the fake Naukri to it
// (tests/naukri/company_site_world.h).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "browser/browser.h"
#include "engine/answerer.h"
#include "fakes/ats_sites.h"
#include "fakes/sites.h"
#include "fakes/tls.h"
#include "platform/cdp/helpers.h"
#include "support/browser_hooks.h"
#include "support/fast_time.h"
#include "support/log_lines.h"
#include "support/run_profile.h"
#include "support/temp_folder.h"

namespace quorvel::formtest {

using namespace std::chrono_literals;

// One entry of the scripted planner: fields whose lower-case label contains `match` get `value`.
struct Planned {
  std::string match;
  std::string value;
  bool sure = true;
};

// A planner as a form callback: fills from the table, and moves on with the page's own button
// (a submit button marked final when `markFinal`). Every page it sees is kept in *seen.
inline engine::FormFunc ScriptedPlanner(std::vector<Planned> table,
                                        std::shared_ptr<std::vector<engine::FormPage>> seen,
                                        bool markFinal = true) {
  return
      [table = std::move(table), seen, markFinal](const engine::FormPage& page) -> Result<engine::FormPlan> {
        if (seen) seen->push_back(page);
        engine::FormPlan plan;
        for (const auto& f : page.fields) {
          std::string label = ToLowerASCII(f.label);
          for (const auto& t : table) {
            if (!Contains(label, t.match)) continue;
            plan.fills.push_back({f.id, t.value, t.sure});
            break;
          }
        }
        for (const char* b :
             {"Submit Application", "Submit application", "Submit", "Save and Continue", "Apply"}) {
          bool found = false;
          for (const auto& have : page.buttons) found = found || have == b;
          if (!found) continue;
          plan.next = b;
          plan.finalSubmit = markFinal && StartsWith(ToLowerASCII(b), "submit");
          break;
        }
        return plan;
      };
}

class FormWorld {
 public:
  explicit FormWorld(bool fastTime = true) {
    // The code's waits pass five times faster than the clock it reads (a 4 s wait between form
    // pages takes 0.8 s): enough for a page's own scripts on loopback to have answered.
    if (fastTime) time.emplace(5, std::chrono::nanoseconds::max());
    port = sites.Start();
    tlsPort = tls->Start();
    // Every host under .test (the fake portals' too) goes to the plain server.
    browser::SetBrowserHooksForTest(testing::SiteBrowserHooks(
        {fakes::Sites::HostResolverRules({&sites, tls.get()}), fakes::SPKISwitch(cert)}));
    profile = testing::FittingProfile(tmp.sub("profiles/tester"));
    profile.user.resume = "resume.pdf";
    (void)MakeDirs(profile.dir);
    (void)WriteFileAtomic(JoinPath(profile.dir, "resume.pdf"), "%PDF-1.4 Asha Rao resume\n");
  }
  ~FormWorld() {
    browser::ResetBrowserHooksForTest();
    StopSites();
  }
  FormWorld(const FormWorld&) = delete;
  FormWorld& operator=(const FormWorld&) = delete;

  engine::Logger Logger() { return log_.Logger(); }
  std::string Log() { return log_.Text(); }

  // The user: every question is kept; `answer` gives the reply (by default yes to every
  // action and confirmation, a skip for anything to type).
  std::function<engine::AskReply(const engine::Question&)> answer = [](const engine::Question& q) {
    return engine::AskReply{"", q.kind == engine::kAskAction || q.kind == engine::kAskConfirm};
  };
  engine::AskFunc Ask() {
    return [this](const engine::Question& q) {
      {
        std::lock_guard g(mu_);
        questions_.push_back(q);
      }
      return answer(q);
    };
  }
  std::vector<engine::Question> Questions() {
    std::lock_guard g(mu_);
    return questions_;
  }
  // Questions of one kind whose text contains `part`.
  int Asked(std::string_view kind, std::string_view part) {
    int n = 0;
    for (const auto& q : Questions()) n += q.kind == kind && Contains(q.text, part);
    return n;
  }

  std::unique_ptr<engine::Answerer> NewAnswerer(engine::FormFunc form) {
    auto a = engine::NewAnswerer(profile, "");
    a->ask = Ask();
    a->form = std::move(form);
    a->log = Logger();
    return a;
  }

  // Ends both servers (a second call does nothing). A world that adds fakes of its own to them
  // calls it before its fakes go, since their handlers run on the servers' threads.
  void StopSites() {
    tls->Stop();
    sites.Stop();
  }

  testing::TempDir tmp;  // first made, last gone: ends the browser and removes the folder
  testing::EnvVar home{"QUORV_HOME", tmp.path().c_str()};
  std::optional<testing::FastTime> time;
  fakes::Sites sites;
  fakes::TestCert cert = fakes::MakeTestCert(tmp.path(), fakes::FakeATS::TLSHosts());
  std::unique_ptr<fakes::Sites> tls = std::make_unique<fakes::Sites>(cert.certFile, cert.keyFile);
  fakes::FakeATS ats{*tls, sites};
  config::Profile profile;
  int port = 0;
  int tlsPort = 0;

 private:
  testing::LogLines log_;
  std::mutex mu_;
  std::vector<engine::Question> questions_;
};

// A test on the sites of a world W: its context has four minutes for the whole test and is
// cancelled at its end.
template <class W>
class SitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Context::Background().WithTimeout(240s);
    ASSERT_TRUE(w_.tlsPort > 0 && w_.port > 0);
    ASSERT_FALSE(w_.cert.spki.empty());
  }
  void TearDown() override { ctx_.Cancel(); }

  W w_;
  Context ctx_ = Context::Background();
};

}  // namespace quorvel::formtest
