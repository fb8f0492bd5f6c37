// A login made by a real Chromium in its own profile is found, copied, and works in a new
// Chromium started on the copy, while a look-alike site's cookie stays behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "browserprofiles/profiles.h"
#include "fakes/sites.h"
#include "platform/cdp/cdp.h"
#include "platform/cdp/helpers.h"
#include "platform/process/process.h"

namespace quorvel::browserprofiles {
namespace {

namespace fs = std::filesystem;
constexpr char kSession[] = "nauk_at=qv-session-91b2";

class CopyLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    // Persistent cookies (a session cookie is never written to disk).
    sites_.Get("www.naukri.test", "/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", std::string(kSession) + "; Path=/; Domain=naukri.test; Max-Age=86400");
      res.set_content("<title>in</title>logged in", "text/html");
    });
    sites_.Get("www.naukri.test", "/whoami", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<pre>" + req.get_header_value("Cookie") + "</pre>", "text/html");
    });
    sites_.Get("www.evilnaukri.test", "/", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "evil=1; Path=/; Max-Age=86400");
      res.set_content("look-alike", "text/html");
    });
    ASSERT_GT(sites_.Start(), 0);
  }
  void TearDown() override { sites_.Stop(); }

  Result<std::shared_ptr<cdp::Browser>> launch(const std::string& dir) {
    cdp::LaunchOptions o;
    o.exec = testing::ChromiumPath();
    o.userDataDir = dir;
    o.switches = cdp::DefaultSwitches();
    o.switches.push_back("--password-store=basic");
    o.switches.push_back("--use-mock-keychain");
    o.switches.push_back(sites_.HostResolverRules());
    return cdp::Browser::Launch(Context::Background(), o);
  }

  std::string bodyAt(cdp::Browser& b, const std::string& url) {
    auto tab = b.AttachFirstPage(Context::Background());
    if (!tab) return "no tab: " + tab.error().message();
    if (Error e = (*tab)->Navigate(Context::Background(), url)) return "navigate: " + e.message();
    auto text = (*tab)->Evaluate(Context::Background(), "document.body.innerText");
    (*tab)->Release();
    if (!text) return "evaluate: " + text.error().message();
    auto j = ParseJson(*text);
    return j && j->is_string() ? j->get<std::string>() : *text;
  }

  // Asks the browser to close (it writes its cookies on the way out) and waits until it is gone.
  void closeGracefully(std::shared_ptr<cdp::Browser> b, const std::string& dir) {
    (void)b->Call(Context::Background(), "Browser.close");
    b->Close();
    for (int i = 0; i < 200 && !process::FindByArgPrefix("--user-data-dir=" + dir).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    testing::TempDir::KillBrowsersUnder(dir);
  }

  testing::TempDir tmp_;
  testing::EnvVar config_{"XDG_CONFIG_HOME", tmp_.sub("config").c_str()};
  testing::EnvVar tmpdir_{"TMPDIR", tmp_.path().c_str()};
  testing::EnvVar localAppData_{"LOCALAPPDATA", nullptr};
  fakes::Sites sites_;
};

TEST_F(CopyLogin, ARealLoginCarriesOverAndNothingElse) {
  const std::string source = UserDataDir("chromium");
  {
    auto b = launch(source);
    ASSERT_TRUE(b) << b.error().message();
    ASSERT_EQ(bodyAt(**b, "http://www.naukri.test/login"), "logged in");
    ASSERT_EQ(bodyAt(**b, "http://www.evilnaukri.test/"), "look-alike");
    closeGracefully(*b, source);
  }
  // The browser's own Local State, with one more listed profile whose folder is gone.
  auto state = ParseJson(ReadFile(source + "/Local State").value_or("{}"));
  ASSERT_TRUE(state && state->is_object());
  (*state)["profile"]["info_cache"]["Default"] = {
      {"name", "Asha"}, {"gaia_name", ""}, {"user_name", "asha@example.com"}};
  (*state)["profile"]["info_cache"]["Profile 3"] = {{"name", "Old"}};
  std::ofstream(source + "/Local State") << state->dump();

  auto found = Detect("naukri.test");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(Label(found[0]), "Chromium: Asha (asha@example.com)");
  EXPECT_EQ(found[0].naukri, "yes");

  const std::string target = tmp_.sub("profiles/asha/browser");
  ASSERT_FALSE(CopyNaukriLogin(target, found[0], "naukri.test"));
  auto b = launch(target);
  ASSERT_TRUE(b) << b.error().message();
  std::string cookies = bodyAt(**b, "http://www.naukri.test/whoami");
  EXPECT_NE(cookies.find(kSession), std::string::npos) << cookies;
  EXPECT_EQ(bodyAt(**b, "http://www.evilnaukri.test/"), "look-alike");
  EXPECT_EQ(sites_.RequestsTo("www.evilnaukri.test", "/").back().headers.count("Cookie"), 0u);
  testing::TempDir::KillBrowsersUnder(target);
}

}  // namespace
}  // namespace quorvel::browserprofiles
