// The set-up the Naukri driver's browser suites share: one data folder and one fake Naukri on
// loopback for the whole suite (its browser stays open from test to test), and each test with
// the fake reset, no requests recorded and a profile "tester" without waits between actions.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/files.h"
#include "config/profile.h"
#include "fakes/naukri_site.h"
#include "fakes/sites.h"
#include "naukri/portal.h"
#include "naukri/seams.h"
#include "platform/cdp/helpers.h"
#include "support/log_lines.h"
#include "support/temp_folder.h"

namespace quorvel::testing {

class FakeNaukriSuite : public ::testing::Test {
 protected:
  // For SetUpTestSuite: QUORV_HOME names the suite's folder (its earlier value comes back in
  // StopSuite) and the fake runs, after the routes `routes` adds of the suite's own.
  static void StartSuite(const std::function<void(fakes::Sites&)>& routes = nullptr) {
    tmp_ = new TempDir();
    home_ = new EnvVar("QUORV_HOME", tmp_->path().c_str());
    sites_ = new fakes::Sites();
    if (routes) routes(*sites_);
    fake_ = new fakes::FakeNaukri(*sites_);
    ASSERT_GT(StartFakeNaukri(*sites_, *fake_, tmp_->path()), 0);
  }
  // For TearDownTestSuite.
  static void StopSuite() {
    if (sites_) StopFakeNaukri(*sites_);
    delete fake_;
    delete sites_;
    delete home_;
    delete tmp_;  // ends the browser and removes the folder
    fake_ = nullptr;
    sites_ = nullptr;
    home_ = nullptr;
    tmp_ = nullptr;
  }

  static std::string ProfileDir() { return tmp_->sub("profiles/tester"); }

  // For SetUp: the fake as new, no requests recorded, and profile_ the default profile "tester"
  // in ProfileDir (made when missing) with no waits between actions or applications.
  void ResetForTest() {
    fake_->Reset();
    sites_->ClearRequests();
    profile_ = config::Default();
    profile_.name = "tester";
    profile_.dir = ProfileDir();
    ASSERT_FALSE(MakeDirs(profile_.dir));
    profile_.limits.delayBetweenActionsSec = {0, 0};
    profile_.limits.delayBetweenApplicationsS = {0, 0};
  }

  static inline TempDir* tmp_ = nullptr;
  static inline EnvVar* home_ = nullptr;
  static inline fakes::Sites* sites_ = nullptr;
  static inline fakes::FakeNaukri* fake_ = nullptr;
  config::Profile profile_;
  LogLines log_;
  std::unique_ptr<naukri::Portal> portal_;
};

}  // namespace quorvel::testing
