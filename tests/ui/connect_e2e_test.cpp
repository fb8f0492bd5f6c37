// The connection tasks as a user starts them from the page: a POST, then the activity polled to
// the end, in real time, with the real drivers in a real Chromium against the fake Naukri and
// LinkedIn on loopback. The login copy takes a login that a real Chromium made in the user's
// own browser profile (in a temporary configuration folder).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browserprofiles/profiles.h"
#include "config/profile.h"
#include "engine/db.h"
#include "engine/sqlite.h"
#include "fakes/linkedin_site.h"
#include "fakes/naukri_site.h"
#include "fakes/sites.h"
#include "linkedin/portal.h"
#include "naukri/apply_world.h"
#include "naukri/portal.h"
#include "platform/cdp/cdp.h"
#include "platform/cdp/helpers.h"
#include "platform/process/process.h"
#include "support/browser_hooks.h"
#include "ui/fixture.h"

using namespace std::chrono_literals;

namespace quorvel::testing {
namespace {

using fakes::FakeNaukri;

class ConnectE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    naukri.Install();
    naukri.SetCookieLogin(true);
    linkedin.Install();
    ASSERT_GT(sites.Start(), 0);
    ASSERT_FALSE(WriteFileAtomic(tmp.sub("naukri_selectors.json"), FakeNaukri::SelectorsJson()));
    naukri::SetDomainForTest("naukri.test");
    linkedin::SetSiteForTest(fakes::FakeLinkedIn::BaseURL(), fakes::FakeLinkedIn::kDomain);
    browser::BrowserTestHooks h = testing::SiteBrowserHooks({sites.HostResolverRules()});
    h.signInPoll = 300ms;
    h.signInLimit = 3s;
    browser::SetBrowserHooksForTest(h);

    profile = applytest::FittingProfile(tmp.sub("profiles/tester"));
    ASSERT_FALSE(MakeDirs(profile.dir));
    ASSERT_FALSE(WriteFileAtomic(
        JoinPath(profile.dir, "resume.txt"),
        "Asha Rao\nData Engineer\nPython, Spark, SQL, Airflow, AWS\n4 years of experience\n"));
    profile.user.resume = "resume.txt";
    profile.user.reviewed = true;
    ASSERT_FALSE(profile.Save());

    srv = ui::Server::New();
    ASSERT_TRUE(srv->Start().has_value());
  }
  void TearDown() override {
    srv.reset();
    browser::CloseWindows(profile);
    browser::ResetBrowserHooksForTest();
    naukri::SetDomainForTest("");
    linkedin::SetSiteForTest("", "");
    sites.Stop();
  }

  Reply post(const std::string& path, const std::string& body = "") {
    return httpCall(srv->Port(), srv->Token(), "POST", path, body);
  }
  Json activity() { return httpCall(srv->Port(), srv->Token(), "GET", "/api/activity?since=0").json; }
  // Polls until the task has ended; gives the last reply.
  Json untilEnd(std::chrono::milliseconds limit = 120s) {
    pollUntil(
        srv->Port(), srv->Token(), [](const Json& a) { return !a.value("running", true); }, limit);
    return activity();
  }
  bool untilLine(std::string_view part, std::chrono::milliseconds limit = 60s) {
    return pollUntil(
        srv->Port(), srv->Token(), [&](const Json& a) { return lineOf(a, part) >= 0; }, limit);
  }
  static int lineOf(const Json& a, std::string_view part) {
    int i = 0;
    for (const auto& l : a.value("lines", Json::array())) {
      if (Contains(l.get<std::string>(), part)) return i;
      ++i;
    }
    return -1;
  }
  config::Profile onDisk() {
    auto p = config::Load("tester");
    EXPECT_TRUE(p) << p.error().message();
    return p ? *p : config::Profile{};
  }

  // The user's own Chromium profile "Default", logged in to the fake Naukri by a real Chromium
  // and closed again; its Local State names the profile and its account.
  std::string makeUserProfile() {
    const std::string ud = browserprofiles::UserDataDir("chromium");
    cdp::LaunchOptions o;
    o.exec = ChromiumPath();
    o.userDataDir = ud;
    o.switches = cdp::DefaultSwitches();
    o.switches.push_back("--password-store=basic");
    o.switches.push_back("--use-mock-keychain");
    o.switches.push_back(sites.HostResolverRules());
    auto b = cdp::Browser::Launch(Context::Background(), o);
    EXPECT_TRUE(b) << b.error().message();
    if (!b) return ud;
    auto tab = (*b)->AttachFirstPage(Context::Background());
    EXPECT_TRUE(tab) << tab.error().message();
    if (tab) {
      EXPECT_FALSE((*tab)->Navigate(Context::Background(), FakeNaukri::BaseURL() + "/nlogin/login"));
      (*tab)->Release();
    }
    // A browser writes its cookies on the way out.
    (void)(*b)->Call(Context::Background(), "Browser.close");
    (*b)->Close();
    for (int i = 0; i < 200 && !process::FindByArgPrefix("--user-data-dir=" + ud).empty(); ++i)
      std::this_thread::sleep_for(50ms);
    TempDir::KillBrowsersUnder(ud);
    auto state = ParseJson(ReadFile(ud + "/Local State").value_or("{}"));
    EXPECT_TRUE(state && state->is_object());
    if (state && state->is_object()) {
      (*state)["profile"]["info_cache"]["Default"] = {
          {"name", "Asha"}, {"gaia_name", "Asha Rao"}, {"user_name", "asha@example.com"}};
      std::ofstream(ud + "/Local State") << state->dump();
    }
    return ud;
  }

  // The user logs in by hand in the program's browser window: the site takes the login and
  // the login page goes on to the home page.
  void userLogsIn() {
    naukri.SetLoggedIn(true);
    auto ws = ReadFile(browser::WsFile(profile));
    ASSERT_TRUE(ws) << ws.error().message();
    auto b = cdp::Browser::Connect(Context::Background(), TrimASCII(*ws));
    ASSERT_TRUE(b) << b.error().message();
    auto tab = (*b)->AttachFirstPage(Context::Background());
    ASSERT_TRUE(tab) << tab.error().message();
    EXPECT_FALSE((*tab)->Navigate(Context::Background(), FakeNaukri::BaseURL() + "/nlogin/login"));
    (*tab)->Release();
    (*b)->Close();
  }

  TempDir tmp;  // first made, last gone: ends the browsers and removes the folder
  EnvVar home{"QUORV_HOME", tmp.path().c_str()};
  EnvVar config{"XDG_CONFIG_HOME", tmp.sub("config").c_str()};
  EnvVar temp{"TMPDIR", tmp.path().c_str()};
  EnvVar local{"LOCALAPPDATA", nullptr};
  fakes::Sites sites;
  fakes::FakeNaukri naukri{sites};
  fakes::FakeLinkedIn linkedin{sites};
  config::Profile profile;
  std::unique_ptr<ui::Server> srv;
};

TEST_F(ConnectE2E, LoginCopiedFromTheUsersBrowserConnects) {
  makeUserProfile();
  // Another task has used the profile's browser: the copy closes it first.
  ASSERT_EQ(post("/api/profile/tester/import").status, 200);
  Json imp = untilEnd();
  ASSERT_FALSE(imp.value("running", true)) << imp.dump(1);
  EXPECT_FALSE(process::FindByUserDataDir(browser::BrowserFolder(profile)).empty());
  sites.ClearRequests();

  Reply r = post("/api/profile/tester/connect-from", R"({"browser":"chromium","dir":"Default"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"ok\":true}\n");
  Json a = untilEnd();
  SCOPED_TRACE(a.dump(1));
  EXPECT_EQ(a["kind"], "login");
  EXPECT_EQ(a["error"], "");
  const int copied =
      lineOf(a,
             "Copied your Naukri login from Chromium: Asha – Asha Rao (asha@example.com) (only "
             "naukri.test cookies; your browser profile was not changed).");
  EXPECT_EQ(copied, 0);
  EXPECT_GT(lineOf(a, "  Connected to Naukri."), copied);
  EXPECT_LT(lineOf(a, "didn't carry over"), 0);
  // The copied cookie alone logged the browser in: the login page was never shown.
  EXPECT_TRUE(sites.RequestsTo(FakeNaukri::kHost, "/nlogin/login").empty());
  auto home = sites.RequestsTo(FakeNaukri::kHost, "/mnjuser/homepage");
  ASSERT_FALSE(home.empty());
  auto cookie = home.front().headers.find("Cookie");
  ASSERT_NE(cookie, home.front().headers.end());
  EXPECT_TRUE(Contains(cookie->second, FakeNaukri::kCookie));

  config::Profile p = onDisk();
  EXPECT_EQ(p.browser.kind, "chromium");
  EXPECT_EQ(p.browser.sourceLabel, "Chromium: Asha – Asha Rao (asha@example.com)");
  EXPECT_EQ(p.browser.connectedAt.size(), 16u) << p.browser.connectedAt;
  struct stat st {};
  ASSERT_EQ(::stat(browser::BrowserFolder(profile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The day file holds the task's lines.
  auto day = ReadFile(JoinPath(profile.dir, "logs/" + DateText(Now()) + ".log"));
  ASSERT_TRUE(day);
  EXPECT_TRUE(Contains(*day, "info  Copied your Naukri login from Chromium"));
}

// On Linux the user's own browser seals its cookies with the desktop keyring, which the
// program's browser (basic password store) cannot open: the login does not carry over, and
// the user logs in by hand in the window.
TEST_F(ConnectE2E, SealedLoginFallsBackToTheLoginWindow) {
  const std::string ud = makeUserProfile();
  {
    engine::sqlite::Conn::Options o;
    o.create = false;
    auto db = engine::sqlite::Conn::Open(browserprofiles::CookiesPath(ud + "/Default"), o);
    ASSERT_TRUE(db) << db.error().message();
    ASSERT_FALSE((*db)->Exec("UPDATE cookies SET encrypted_value = x'763131' || randomblob(48)"));
  }
  naukri.SetLoggedIn(false);  // nobody is logged in until the user does it in the window
  Reply r = post("/api/profile/tester/connect-from", R"({"browser":"chromium","dir":"Default"})");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(untilLine("Log in to Naukri in the browser window (password or OTP as usual)."))
      << activity().dump(1);
  Json a = activity();
  EXPECT_TRUE(a["running"].get<bool>());
  EXPECT_GE(lineOf(a,
                   "[WARN] That login didn't carry over (it may have expired). Please log in in the browser "
                   "window."),
            0)
      << a.dump(1);
  EXPECT_EQ(onDisk().browser.connectedAt, "");
  userLogsIn();
  a = untilEnd();
  SCOPED_TRACE(a.dump(1));
  EXPECT_EQ(a["error"], "");
  EXPECT_GE(lineOf(a, "  Connected to Naukri."), 0);
  EXPECT_FALSE(onDisk().browser.connectedAt.empty());
}

TEST_F(ConnectE2E, NaukriLoginWaitsForTheUserAndImportNeedsTheLogin) {
  naukri.SetLoggedIn(false);
  // Not logged in: the import ends with the portal's error and changes nothing.
  const std::string before = ReadFile(JoinPath(profile.dir, "profile.yaml")).value_or("");
  ASSERT_EQ(post("/api/profile/tester/import").status, 200);
  Json a = untilEnd();
  EXPECT_EQ(a["kind"], "import");
  EXPECT_EQ(a["error"], engine::ErrNotLoggedIn.message()) << a.dump(1);
  EXPECT_EQ(ReadFile(JoinPath(profile.dir, "profile.yaml")).value_or(""), before);

  // The login answers at once and the task waits for the user.
  Reply r = post("/api/profile/tester/login");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(untilLine("Log in to Naukri in the browser window")) << activity().dump(1);
  a = activity();
  EXPECT_EQ(a["kind"], "login");
  EXPECT_TRUE(a["running"].get<bool>());
  EXPECT_FALSE(a["can_pause"].get<bool>());
  Reply busy = post("/api/profile/tester/run", R"({"dry_run":true})");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.json.value("error", ""), "Already busy (login). Wait for it to finish or press Stop.");
  userLogsIn();
  a = untilEnd();
  SCOPED_TRACE(a.dump(1));
  EXPECT_EQ(a["error"], "");
  EXPECT_GE(
      lineOf(a, "Connected to Naukri. Your session is saved; you won't need to log in again for a while."),
      0);
  EXPECT_FALSE(onDisk().browser.connectedAt.empty());

  // Stop ends a login that waits, as stopped and not as failed.
  naukri.SetLoggedIn(false);
  ASSERT_EQ(post("/api/profile/tester/login").status, 200);
  ASSERT_TRUE(untilLine("Log in to Naukri in the browser window"));
  ASSERT_EQ(post("/api/stop", R"({"profile":"tester"})").status, 200);
  a = untilEnd(30s);
  SCOPED_TRACE(a.dump(1));
  EXPECT_FALSE(a["running"].get<bool>());
  EXPECT_EQ(a["error"], "");
  EXPECT_EQ(a["status"], "Stopped.");
  EXPECT_EQ(lineOf(a, "[ERROR]"), -1);
  EXPECT_EQ(a["lines"].back().get<std::string>().substr(8), "  Stopped.");
}

TEST_F(ConnectE2E, LinkedInSignInThenItsTestRun) {
  // A sign-in that is never confirmed: the driver's error, no connection, no test run.
  linkedin.SetSignedIn(false);
  ASSERT_EQ(post("/api/profile/tester/linkedin/login").status, 200);
  Json a = untilEnd();
  SCOPED_TRACE(a.dump(1));
  EXPECT_EQ(lineOf(a,
                   "Sign in to LinkedIn in the window that opens (Google sign-in works there). The app "
                   "notices when you are in and carries on by itself."),
            0);
  EXPECT_GE(lineOf(a,
                   "[WARN] LinkedIn is not signed in yet. Click \"Connect LinkedIn\" again and finish "
                   "signing in."),
            0);
  EXPECT_NE(a["error"], "");
  EXPECT_EQ(a["kind"], "login");
  EXPECT_EQ(onDisk().linkedIn.connectedAt, "");

  // Signed in: the connection is saved, then a test run of LinkedIn alone follows.
  linkedin.SetSignedIn(true);
  config::Profile p = onDisk();
  p.linkedIn.enabled = false;
  ASSERT_FALSE(p.Save());
  ASSERT_EQ(post("/api/profile/tester/linkedin/login").status, 200);
  ASSERT_TRUE(untilLine("Starting a LinkedIn test run (nothing is submitted).", 120s)) << activity().dump(1);
  a = activity();
  EXPECT_EQ(a["kind"], "test") << a.dump(1);
  p = onDisk();
  EXPECT_TRUE(p.linkedIn.enabled);
  EXPECT_EQ(p.linkedIn.connectedAt.size(), 16u);
  (void)post("/api/stop", R"({"profile":"tester"})");
  a = untilEnd(60s);
  EXPECT_FALSE(a["running"].get<bool>()) << a.dump(1);
  auto day = ReadFile(JoinPath(profile.dir, "logs/" + DateText(Now()) + ".log")).value_or("");
  EXPECT_TRUE(Contains(day, "info  Connected to LinkedIn. Your session is saved in the app's browser."))
      << day;
  EXPECT_TRUE(Contains(day, "info  Starting a LinkedIn test run (nothing is submitted).")) << day;

  // A profile with problems: the sign-in succeeds and is saved; the test run is refused.
  p = onDisk();
  p.linkedIn.connectedAt.clear();
  p.search.locations.clear();
  ASSERT_FALSE(p.Save());
  ASSERT_FALSE(p.Problems().empty());
  ASSERT_EQ(post("/api/profile/tester/linkedin/login").status, 200);
  ASSERT_TRUE(untilLine("Could not start the LinkedIn test run: ")) << activity().dump(1);
  a = activity();
  EXPECT_EQ(a["kind"], "login");
  EXPECT_EQ(a["error"], "");
  EXPECT_GE(lineOf(a, "[WARN] Could not start the LinkedIn test run: Fix your profile first: " +
                          Join(p.Problems(), "; ")),
            0)
      << a.dump(1);
  EXPECT_FALSE(onDisk().linkedIn.connectedAt.empty());
}

TEST_F(ConnectE2E, FindLinksReadsTheWaitingJobsPages) {
  fakes::FakeJob j;
  j.id = "300000000007";
  j.applyType = "company_site";
  j.companyURL = "https://careers.firm7.example/apply";
  naukri.AddJob(j);
  {
    auto db = engine::OpenDB(profile.DBPath());
    ASSERT_TRUE(db) << db.error().message();
    engine::Job job;
    job.portal = "naukri";
    job.id = j.id;
    job.title = j.title;
    job.company = j.company;
    job.url = FakeNaukri::BaseURL() + FakeNaukri::JobPath(j);
    db->SetProfileSig(engine::ProfileSig(profile));
    db->Record(job, "needs_manual", "company site - apply by hand");
  }
  Reply r = post("/api/profile/tester/find-links");
  ASSERT_EQ(r.status, 200) << r.body;
  Json a = untilEnd();
  SCOPED_TRACE(a.dump(1));
  EXPECT_EQ(a["kind"], "links");
  EXPECT_EQ(a["error"], "");
  EXPECT_GE(lineOf(a, "Finding the company link for 1 jobs (opens each job page once, never applies)"), 0);
  EXPECT_GE(lineOf(a, "  Data Engineer @ Acme Analytics -> https://careers.firm7.example/apply"), 0);
  EXPECT_GE(lineOf(a, "Company links found: 1 of 1."), 0);
  // Stored: the next pass has nothing left to find.
  ASSERT_EQ(post("/api/profile/tester/find-links").status, 200);
  a = untilEnd();
  EXPECT_GE(lineOf(a, "Every waiting company-site job already has its company link."), 0) << a.dump(1);
}

TEST_F(ConnectE2E, LoginImportAndPushThroughTheProfilePage) {
  // The session is good: the login page goes on at once, and the import follows the login.
  ASSERT_EQ(post("/api/profile/tester/login").status, 200);
  Json a = untilEnd();
  EXPECT_EQ(a["error"], "") << a.dump(1);
  EXPECT_GE(lineOf(a, "Reading your details from your Naukri profile…"), 0) << a.dump(1);
  EXPECT_LT(lineOf(a, "Could not read your Naukri profile"), 0) << a.dump(1);
  config::Profile p = onDisk();
  ASSERT_TRUE(p.naukri);
  EXPECT_EQ(p.naukri->profileID, naukri.Profile().profileID);
  EXPECT_EQ(p.user.headline, naukri.Profile().headline);

  // The import alone, on the same login.
  ASSERT_EQ(post("/api/profile/tester/import").status, 200);
  a = untilEnd();
  EXPECT_EQ(a["kind"], "import");
  EXPECT_EQ(a["error"], "") << a.dump(1);
  EXPECT_GE(lineOf(a, "Your profile already matches Naukri where you haven't changed anything."), 0)
      << a.dump(1);

  // The user's new headline goes to Naukri.
  p = onDisk();
  p.user.headline = "Senior data engineer: Spark, Python and Airflow pipelines";
  ASSERT_FALSE(p.Save());
  const size_t saves = naukri.ProfileSaves().size();
  ASSERT_EQ(post("/api/profile/tester/push-naukri", R"({"fields":["headline"]})").status, 200);
  a = untilEnd();
  SCOPED_TRACE(a.dump(1));
  EXPECT_EQ(a["kind"], "push");
  EXPECT_EQ(a["error"], "");
  EXPECT_GE(lineOf(a, "Saving to Naukri: resumeHeadline"), 0);
  ASSERT_EQ(naukri.ProfileSaves().size(), saves + 1);
  EXPECT_TRUE(naukri.ProfileSaves().back().accepted);
  EXPECT_EQ(naukri.Profile().headline, "Senior data engineer: Spark, Python and Airflow pipelines");

  // A body that does not decode counts as no fields chosen: the push still runs to its end.
  ASSERT_EQ(post("/api/profile/tester/push-naukri", "{\"fields\":").status, 200);
  a = untilEnd();
  EXPECT_EQ(a["kind"], "push");
  EXPECT_EQ(a["error"], "") << a.dump(1);
  EXPECT_TRUE(lineOf(a, "Saving to Naukri: ") >= 0 || lineOf(a, "Nothing to save to Naukri.") >= 0)
      << a.dump(1);
}

}  // namespace
}  // namespace quorvel::testing
