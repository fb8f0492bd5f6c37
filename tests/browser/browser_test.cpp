#include "browser/browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "fakes/devtools.h"
#include "fakes/sites.h"
#include "platform/cdp/helpers.h"
#include "platform/process/process.h"
#include "support/browser_hooks.h"
#include "support/log_lines.h"
#include "support/time_bound.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

using testing::EnvVar;
using testing::LogLines;
using testing::TimeBound;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A fake "google-chrome" first on PATH for the object's lifetime: it writes DevToolsActivePort
// naming `port` and then stays up without ever opening it.
struct HungBrowser {
  explicit HungBrowser(int port)
      : path("PATH", (bin.path() + ":/usr/bin:/bin").c_str()),
        portVar("QV_FAKE_PORT", std::to_string(port).c_str()) {
    written = !WriteFileAtomic(
        bin.path() + "/google-chrome",
        "#!/bin/sh\n"
        "for a in \"$@\"; do case \"$a\" in --user-data-dir=*) d=\"${a#--user-data-dir=}\";; esac; done\n"
        "printf '%s\\n/devtools/browser/silent\\n' \"$QV_FAKE_PORT\" > \"$d/DevToolsActivePort\"\n"
        "sleep 30; true\n",
        0755);
  }
  TempDir bin;
  EnvVar path;
  EnvVar portVar;
  bool written = false;
};

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<EnvVar>("QUORV_HOME", tmp_.path().c_str());
    for (const char* v : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"})
      envs_.push_back(std::make_unique<EnvVar>(v, nullptr));
    profile_.name = "tester";
    profile_.dir = tmp_.sub("profiles/tester");
    ASSERT_FALSE(MakeDirs(profile_.dir));
    sites_.Page("www.naukri.test", "/home", "<title>Naukri home</title>home");
    sites_.Page("www.linkedin.test", "/login",
                "<title>Sign in</title><script>setTimeout(() => location = '/feed/', 300)</script>");
    sites_.Page("www.linkedin.test", "/feed/", "<title>Feed</title>feed");
    sites_.Page("www.linkedin.test", "/wait", "<title>Sign in</title>waiting");
    sites_.Page(
        "www.linkedin.test", "/google",
        "<script>setTimeout(() => location = 'http://accounts.google.com/v3/signin/rejected?x=1', 200)"
        "</script>");
    sites_.Page("accounts.google.com", "/v3/signin/rejected", "<title>Couldn't sign you in</title>");
    ASSERT_GT(sites_.Start(), 0);
    browser::BrowserTestHooks h = testing::SiteBrowserHooks({sites_.HostResolverRules()});
    h.reattachLimit = 2s;
    h.signInPoll = 200ms;
    browser::SetBrowserHooksForTest(h);
  }
  void TearDown() override { browser::ResetBrowserHooksForTest(); }

  std::string folder() { return profile_.dir + "/browser"; }
  std::string wsFile() { return profile_.dir + "/browser.ws"; }
  std::string wsText() { return TrimASCII(ReadFile(wsFile()).value_or("")); }

  TempDir tmp_;  // last to go: ends the browsers and removes the folder
  std::unique_ptr<EnvVar> home_;
  std::vector<std::unique_ptr<EnvVar>> envs_;
  config::Profile profile_;
  fakes::Sites sites_;
};

TEST_F(BrowserTest, BrowserPathTakesTheKindsListFirst) {
  TempDir win;
  const std::string chrome = win.path() + "/Google\\Chrome\\Application\\chrome.exe";
  const std::string edge = win.path() + "/Microsoft\\Edge\\Application\\msedge.exe";
  ASSERT_FALSE(WriteFileAtomic(chrome, "x"));
  ASSERT_FALSE(WriteFileAtomic(edge, "x"));
  {
    EnvVar pf("ProgramFiles", win.path().c_str());
    EXPECT_EQ(browser::BrowserPath("edge"), edge);
    for (const char* kind : {"", "chrome", "Edge", "edge "})
      EXPECT_EQ(browser::BrowserPath(kind), chrome) << kind;
  }
  // On Linux: the usual names on PATH.
  TempDir bin;
  for (const char* n : {"microsoft-edge", "google-chrome"}) {
    ASSERT_FALSE(WriteFileAtomic(bin.path() + "/" + n, "#!/bin/sh\n", 0755));
  }
  EnvVar path("PATH", bin.path().c_str());
  EXPECT_EQ(browser::BrowserPath("edge"), bin.path() + "/microsoft-edge");
  EXPECT_EQ(browser::BrowserPath(""), bin.path() + "/google-chrome");
}

// What the browser must get: the profile's folder, a visible window kept open with its valued
// switches written "--name=value", nothing that marks it automated or headless, the Linux
// additions and the sandbox given up only as root; a seam's extra switch comes last, and one the
// list has already is not given twice.
TEST_F(BrowserTest, LaunchSwitchesCarryTheFolderAndTheKeptOpenList) {
  browser::BrowserTestHooks h;
  h.extraSwitches = {"--no-first-run", "--host-resolver-rules=MAP * 127.0.0.1:1"};
  browser::SetBrowserHooksForTest(h);
  const std::vector<std::string> got = browser::detail::LaunchSwitches("/p/browser");
  auto at = [&](std::string_view sw) { return std::find(got.begin(), got.end(), sw) - got.begin(); };
  for (const char* sw : {"--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                         "--enable-features=NetworkService,NetworkServiceInProcess",
                         "--disable-features=Translate,BlinkGenPropertyTrees", "--disable-sync",
                         "--force-color-profile=srgb", "--password-store=basic", "--use-mock-keychain",
                         "--disable-component-update", "--allow-pre-commit-input"})
    EXPECT_EQ(std::count(got.begin(), got.end(), sw), 1) << sw;
  EXPECT_EQ(got.front(), "--no-first-run");
  // The kept-open list ends with the folder and the window's two switches, before the additions.
  const auto folder = at("--user-data-dir=/p/browser");
  ASSERT_LT(folder + 2, static_cast<long>(got.size()));
  EXPECT_EQ(got[folder + 1], "--start-maximized");
  EXPECT_EQ(got[folder + 2], "--hide-crash-restore-bubble");
  EXPECT_LT(folder, at("--disable-component-update"));
  for (const std::string& sw : got) {
    EXPECT_TRUE(StartsWith(sw, "--")) << sw;
    EXPECT_FALSE(StartsWith(sw, "--headless") || sw == "--enable-automation") << sw;
  }
  EXPECT_EQ(std::count(got.begin(), got.end(), "--no-sandbox"), ::geteuid() == 0 ? 1 : 0);
  EXPECT_EQ(got.back(), "--host-resolver-rules=MAP * 127.0.0.1:1");
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size()) << "a switch given twice";
}

TEST_F(BrowserTest, StartsOnceThenReattachesAndCloseWindowsEndsIt) {
  LogLines log;
  auto ctx = Context::Background();
  auto first = browser::OpenBrowser(ctx, profile_, log.Logger());
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(first->reused);
  EXPECT_EQ(log.Count("info: Starting the browser window…"), 1) << log.Text();
  EXPECT_EQ(modeOf(folder()), 0700u);
  EXPECT_EQ(modeOf(wsFile()), 0600u);
  const std::string ws = wsText();
  EXPECT_TRUE(StartsWith(ws, "ws://127.0.0.1:")) << ws;
  ASSERT_FALSE(first->tab->Navigate(ctx, "http://www.naukri.test/home"));
  auto title = first->tab->Evaluate(ctx, "document.title");
  ASSERT_TRUE(title);
  EXPECT_EQ(*title, "\"Naukri home\"");
  auto pids = process::FindByUserDataDir(folder());
  ASSERT_FALSE(pids.empty());
  first->release();
  first->release();  // idempotent
  EXPECT_EQ(process::FindByUserDataDir(folder()), pids) << "release must leave the browser running";

  auto second = browser::OpenBrowser(ctx, profile_, log.Logger());
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(second->reused);
  EXPECT_EQ(log.Count("info: Using the browser window that is already open"), 1) << log.Text();
  EXPECT_EQ(log.Count("info: Starting the browser window…"), 1);
  EXPECT_EQ(wsText(), ws);
  auto where = second->tab->Evaluate(ctx, "location.href");
  ASSERT_TRUE(where);
  EXPECT_EQ(*where, "\"http://www.naukri.test/home\"");  // the same tab of the same browser
  second->release();

  EXPECT_GT(browser::CloseWindows(profile_), 0);
  EXPECT_FALSE(FileExists(wsFile()));
  EXPECT_TRUE(process::FindByUserDataDir(folder()).empty());
  // Nothing to end: the address file stays.
  ASSERT_FALSE(WriteFileAtomic(wsFile(), "ws://127.0.0.1:1/x\n", 0600));
  EXPECT_EQ(browser::CloseWindows(profile_), 0);
  EXPECT_TRUE(FileExists(wsFile()));
}

TEST_F(BrowserTest, ConcurrentOpensShareOneBrowser) {
  LogLines log;
  std::vector<Result<browser::BrowserTab>> got(2, fail("not run"));
  std::thread a([&] { got[0] = browser::OpenBrowser(Context::Background(), profile_, log.Logger()); });
  std::thread b([&] { got[1] = browser::OpenBrowser(Context::Background(), profile_, log.Logger()); });
  a.join();
  b.join();
  ASSERT_TRUE(got[0]) << got[0].error().message();
  ASSERT_TRUE(got[1]) << got[1].error().message();
  EXPECT_NE(got[0]->reused, got[1]->reused);  // one started it, the other reattached
  EXPECT_EQ(log.Count("info: Starting the browser window…"), 1) << log.Text();
  EXPECT_EQ(log.Count("info: Using the browser window that is already open"), 1) << log.Text();
  for (auto& g : got) g->release();
  EXPECT_GT(browser::CloseWindows(profile_), 0);
}

TEST_F(BrowserTest, UnusableAddressFileLeadsToAFreshStart) {
  fakes::SilentDevTools noPage(
      R"([{"id":"D","type":"page","url":"devtools://devtools/bundled/inspector.html"},)"
      R"({"id":"E","type":"page","url":"chrome-extension://abc/bg.html"},{"id":"W","type":"service_worker","url":"x"}])");
  fakes::SilentDevTools hung;
  ASSERT_GT(noPage.Start(), 0);
  ASSERT_GT(hung.Start(), 0);
  browser::BrowserTestHooks h;
  h.extraSwitches = {sites_.HostResolverRules()};
  h.reattachLimit = 300ms;
  browser::SetBrowserHooksForTest(h);
  struct Case {
    std::string name, content;
  } cases[] = {
      {"nothing listens", "ws://127.0.0.1:1/devtools/browser/gone"},
      {"no page target", noPage.WebSocketURL()},
      {"silent browser", hung.WebSocketURL()},
      {"not loopback", "ws://192.0.2.1:9222/devtools/browser/x"},
      {"garbage", "not an address"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(WriteFileAtomic(wsFile(), "  " + c.content + "\n", 0644));
    LogLines log;
    auto r = browser::OpenBrowser(Context::Background(), profile_, log.Logger());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(r->reused);
    EXPECT_EQ(log.Count("info: Starting the browser window…"), 1);
    EXPECT_NE(wsText(), c.content);
    EXPECT_TRUE(StartsWith(wsText(), "ws://127.0.0.1:"));
    EXPECT_EQ(modeOf(wsFile()), 0600u);
    r->release();
    EXPECT_GT(browser::CloseWindows(profile_), 0);
  }
  EXPECT_EQ(noPage.Upgrades(), 0);  // no target id: never connected
  EXPECT_EQ(hung.Upgrades(), 1);    // connected, then gave up after the limit
}

// A browser folder that is a link is neither started in nor tightened: its target stays as it was.
TEST_F(BrowserTest, ABrowserFolderThatIsALinkIsRefused) {
  TempDir outside;
  ASSERT_EQ(::chmod(outside.path().c_str(), 0755), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), folder().c_str()), 0);
  const std::string want = "profiles/tester/browser is a link, not a folder: it points to " + outside.path();

  auto own = browser::OwnBrowserFolder(profile_);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().message(), want);
  LogLines log;
  auto r = browser::OpenBrowser(Context::Background(), profile_, log.Logger());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), want);
  Error e = browser::PlainSignIn(
      Context::Background(), profile_, sites_.URL("www.linkedin.test", "/login"),
      [](const std::string&) { return true; }, log.Logger());
  EXPECT_EQ(e.message(), want);
  EXPECT_EQ(modeOf(outside.path()), 0755u);
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST_F(BrowserTest, StartThatFailsTwiceRetriesOnceAndNamesTheLimit) {
  // A "browser" that opens a debugging port that never answers.
  fakes::SilentDevTools hung;
  ASSERT_GT(hung.Start(), 0);
  HungBrowser browser(hung.Port());
  ASSERT_TRUE(browser.written);
  browser::BrowserTestHooks h;
  h.startLimit = 400ms;
  browser::SetBrowserHooksForTest(h);

  LogLines log;
  auto r = browser::OpenBrowser(Context::Background(), profile_, log.Logger());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "could not start the browser: the browser did not answer within 400ms");
  EXPECT_EQ(
      log.Count("info: The browser didn't start (could not start the browser: the browser did not answer "
                "within 400ms) - closing leftover windows and trying once more"),
      1)
      << log.Text();
  // Each start connects once; the leftover window is asked to close once before it is ended.
  EXPECT_EQ(hung.Upgrades(), 3);
  EXPECT_FALSE(FileExists(wsFile()));

  // A caller already cancelled: no second start.
  LogLines log2;
  auto ctx = Context::Background().WithCancel();
  ctx.Cancel();
  auto c = browser::OpenBrowser(ctx, profile_, log2.Logger());
  ASSERT_FALSE(c);
  EXPECT_TRUE(IsCanceled(c.error()));
  EXPECT_EQ(log2.Text().find("trying once more"), std::string::npos) << log2.Text();
}

TEST_F(BrowserTest, ReattachDeletesTheAddressFileOnlyWhenTheBrowserDoesNotAnswer) {
  // A page list with a tab, but the WebSocket upgrade is refused (404): not a silence.
  fakes::Sites refusing;
  refusing.Page("127.0.0.1", "/json/list", R"([{"id":"T","type":"page","url":"about:blank"}])",
                "application/json");
  ASSERT_GT(refusing.Start(), 0);
  fakes::SilentDevTools hung;  // takes the connection, then never answers
  ASSERT_GT(hung.Start(), 0);
  fakes::SilentDevTools startHung;  // what the new start finds: also silent
  ASSERT_GT(startHung.Start(), 0);
  HungBrowser browser(startHung.Port());
  ASSERT_TRUE(browser.written);
  browser::BrowserTestHooks h;
  h.reattachLimit = 300ms;
  h.startLimit = 30s;
  browser::SetBrowserHooksForTest(h);
  struct Case {
    std::string name, content;
    bool kept;
  } cases[] = {
      {"upgrade refused", "ws://127.0.0.1:" + std::to_string(refusing.Port()) + "/devtools/browser/x", true},
      {"silent browser", hung.WebSocketURL(), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(WriteFileAtomic(wsFile(), c.content + "\n", 0600));
    // The start then fails on the caller's deadline, so no retry clears the file.
    auto r = browser::OpenBrowser(Context::Background().WithTimeout(1500ms), profile_, nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(is(r.error(), ErrDeadlineExceeded)) << r.error().message();
    EXPECT_EQ(FileExists(wsFile()), c.kept);
    if (c.kept) {
      EXPECT_EQ(wsText(), c.content);
    }
    testing::TempDir::KillBrowsersUnder(tmp_.path());
  }
}

TEST_F(BrowserTest, OpenURLShowsWebAddressesOnly) {
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "--disable-web-security", ""}) {
    auto err = browser::OpenURL(profile_, bad);
    ASSERT_TRUE(err) << bad;
    EXPECT_NE(err.message().find("only http and https"), std::string::npos);
  }
  EXPECT_FALSE(FileExists(wsFile()));  // nothing was started
  ASSERT_FALSE(browser::OpenURL(profile_, "http://www.naukri.test/home"));
  EXPECT_EQ(sites_.RequestsTo("www.naukri.test", "/home").size(), 1u);
  EXPECT_FALSE(process::FindByUserDataDir(folder()).empty());  // the browser stays open
  EXPECT_TRUE(FileExists(wsFile()));
  EXPECT_GT(browser::CloseWindows(profile_), 0);
}

bool onFeed(const std::string& url) { return Contains(url, "www.linkedin.test/feed/"); }

TEST_F(BrowserTest, PlainSignInRecordsTheBrowserOnceSignedIn) {
  ASSERT_FALSE(browser::PlainSignIn(Context::Background(), profile_, "http://www.linkedin.test/login", onFeed,
                                    nullptr));
  EXPECT_EQ(modeOf(wsFile()), 0600u);
  EXPECT_TRUE(StartsWith(wsText(), "ws://127.0.0.1:")) << wsText();
  // The window stays open and is the profile's browser from now on.
  LogLines log;
  auto r = browser::OpenBrowser(Context::Background(), profile_, log.Logger());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->reused);
  r->release();
  EXPECT_GT(browser::CloseWindows(profile_), 0);

  // The address cannot be saved: the user is signed in all the same, and is told.
  ASSERT_FALSE(MakeDirs(wsFile()));
  LogLines failed;
  EXPECT_FALSE(browser::PlainSignIn(Context::Background(), profile_, "http://www.linkedin.test/login", onFeed,
                                    failed.Logger()));
  EXPECT_EQ(failed.Text().find("warn: could not save the browser address: "), 0u) << failed.Text();
  EXPECT_GT(browser::CloseWindows(profile_), 0);
}

TEST_F(BrowserTest, PlainSignInClosedWindowOrCancelled) {
  // The user closes the window before signing in.
  std::thread closer([&] {
    for (int i = 0; i < 200 && !FileExists(folder() + "/DevToolsActivePort"); ++i)
      std::this_thread::sleep_for(25ms);
    std::this_thread::sleep_for(300ms);
    process::EndAll(process::FindByUserDataDir(folder()));
  });
  auto err =
      browser::PlainSignIn(Context::Background(), profile_, "http://www.linkedin.test/wait", onFeed, nullptr);
  closer.join();
  EXPECT_FALSE(err) << err.message();
  EXPECT_FALSE(FileExists(wsFile()));

  // The task is stopped: the window is ended and the context's error comes back.
  auto ctx = Context::Background().WithCancel();
  std::thread stopper([ctx] {
    std::this_thread::sleep_for(1500ms);
    ctx.Cancel();
  });
  auto c = browser::PlainSignIn(ctx, profile_, "http://www.linkedin.test/wait", onFeed, nullptr);
  stopper.join();
  EXPECT_TRUE(is(c, ErrCanceled)) << c.message();
  EXPECT_FALSE(FileExists(wsFile()));
  EXPECT_TRUE(process::FindByUserDataDir(folder()).empty());

  // The time limit passes: no error, a warning, and the window stays open.
  browser::BrowserTestHooks h;
  h.extraSwitches = {sites_.HostResolverRules()};
  h.signInPoll = 200ms;
  h.signInLimit = 1500ms;
  browser::SetBrowserHooksForTest(h);
  LogLines log;
  EXPECT_FALSE(browser::PlainSignIn(Context::Background(), profile_, "http://www.linkedin.test/wait", onFeed,
                                    log.Logger()));
  EXPECT_EQ(log.Count("warn: Sign-in window still open after 15 minutes; checking anyway"), 1) << log.Text();
  EXPECT_FALSE(FileExists(wsFile()));
  EXPECT_GT(browser::CloseWindows(profile_), 0);
}

TEST_F(BrowserTest, PlainSignInRestartsWithoutDebuggingPortWhenGoogleRefuses) {
  LogLines log;
  auto ctx = Context::Background().WithCancel();
  std::atomic<bool> plainSeen{false};
  std::thread watcher([&] {
    // Wait for the restarted window (no debugging port), then stop the task.
    const auto until = std::chrono::steady_clock::now() + TimeBound(10s);
    while (!plainSeen && std::chrono::steady_clock::now() < until) {
      for (int pid : process::FindByUserDataDir(folder())) {
        auto cmd = ReadFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
        if (Contains(cmd, "--new-window") && !Contains(cmd, "--remote-debugging-port") &&
            log.Count(
                "warn: Google refused the sign-in in this window. Restarting it as a plain window: sign in, "
                "then close it when you see your feed.") == 1)
          plainSeen = true;
      }
      std::this_thread::sleep_for(25ms);
    }
    ctx.Cancel();
  });
  auto err = browser::PlainSignIn(ctx, profile_, "http://www.linkedin.test/google", onFeed, log.Logger());
  watcher.join();
  EXPECT_TRUE(plainSeen) << log.Text();
  EXPECT_TRUE(is(err, ErrCanceled)) << err.message();
  EXPECT_FALSE(FileExists(wsFile()));
}

}  // namespace
}  // namespace quorvel
