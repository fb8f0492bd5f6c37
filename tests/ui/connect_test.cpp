// The connection endpoints without a browser: the login copy's refusals, in their order and
// before any task begins, and the hold on the activity while a copy replaces the browser folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/files.h"
#include "engine/sqlite.h"
#include "ui/activity.h"
#include "ui/fixture.h"

namespace quorvel::testing {
namespace {

// Profiles of the user's own Chromium, made by hand: Local State lists them and each cookie
// database holds the given hosts.
void makeSource(const std::string& userData,
                const std::map<std::string, std::vector<std::string>>& profiles) {
  Json cache = Json::object();
  for (const auto& [dir, hosts] : profiles) {
    cache[dir] = {{"name", "Asha " + dir}, {"user_name", "asha@example.com"}};
    ASSERT_FALSE(MakeDirs(JoinPath(userData, dir)));
    engine::sqlite::Conn::Options o;
    auto db = engine::sqlite::Conn::Open(JoinPath(userData, dir + "/Cookies"), o);
    ASSERT_TRUE(db) << db.error().message();
    ASSERT_FALSE((*db)->Exec("CREATE TABLE cookies (host_key TEXT, name TEXT, encrypted_value BLOB)"));
    for (const auto& h : hosts)
      ASSERT_FALSE((*db)->Run("INSERT INTO cookies VALUES (?1, 'nauk_at', x'7631')", h));
  }
  Json state = {{"os_crypt", {{"encrypted_key", "c2VhbGVk"}}}, {"profile", {{"info_cache", cache}}}};
  ASSERT_FALSE(WriteFileAtomic(JoinPath(userData, "Local State"), state.dump()));
}

class Connect : public ServerTest {
 protected:
  std::string userData() { return JoinPath(s.home, "config/chromium"); }
  EnvVar config_{"XDG_CONFIG_HOME", nullptr};
  EnvVar local_{"LOCALAPPDATA", nullptr};
  void prepare() override { ::setenv("XDG_CONFIG_HOME", JoinPath(s.home, "config").c_str(), 1); }
};

TEST_F(Connect, CopyRefusalsComeBeforeAnyTask) {
  makeSource(userData(),
             {{"Default", {".naukri.com"}}, {"Profile 2", {"www.evilnaukri.com", "naukri.com.evil.test"}}});
  // A task that ran before: its lines must stay for the page while a copy is refused.
  s.portal->AddPage("golang developer", false, {});
  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
  ASSERT_TRUE(waitIdle());
  const Json before = poll();

  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  const std::string nf = "that browser profile was not found";
  for (const Case& c : std::vector<Case>{
           {"", 400, "choose a browser profile"},
           {R"({"browser":"chromium","dir":"Default")", 400, "choose a browser profile"},
           {R"({"browser":"chromium","dir":""})", 400, "choose a browser profile"},
           {R"({"browser":"chrome","dir":"Default"})", 404, nf},
           {R"({"browser":"chromium","dir":"Profile 1"})", 404, nf},
           // Only folders that detection found: never a path from the request.
           {R"({"browser":"chromium","dir":"../chromium/Default"})", 404, nf},
           {R"({"browser":"chromium","dir":")" + userData() + R"(/Default"})", 404, nf},
       }) {
    SCOPED_TRACE(c.body);
    Reply r = post("/api/profile/cand/connect-from", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.json.value("error", ""), c.error);
  }
  EXPECT_EQ(post("/api/profile/nobody/connect-from", R"({"browser":"chromium","dir":"Default"})").status,
            404);

  // The user's browser is open (its lock names a live process of this host): the copy's 400.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string lock = JoinPath(userData(), "SingletonLock");
  ASSERT_EQ(::symlink((std::string(host) + "-" + std::to_string(::getpid())).c_str(), lock.c_str()), 0);
  Reply locked = post("/api/profile/cand/connect-from", R"({"browser":"chromium","dir":"Default"})");
  EXPECT_EQ(locked.status, 400);
  EXPECT_EQ(
      locked.json.value("error", ""),
      "your browser is open and is locking that profile. Close every window of it (check the system tray "
      "too) and try again");
  ::unlink(lock.c_str());

  // A profile with look-alike hosts only has no login of the portal: the copy's own message.
  Reply nologin = post("/api/profile/cand/connect-from", R"({"browser":"chromium","dir":"Profile 2"})");
  EXPECT_EQ(nologin.status, 400);
  EXPECT_EQ(
      nologin.json.value("error", ""),
      "that profile has no Naukri login. Log in to Naukri in it first, or use \"Log in in a new window\"");

  auto p = config::Load("cand");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->browser.kind, s.profile.browser.kind);
  EXPECT_EQ(p->browser.sourceLabel, "");
  EXPECT_FALSE(FileExists(JoinPath(p->dir, "browser/Default")));
  Json after = poll();
  EXPECT_FALSE(after["running"].get<bool>());
  EXPECT_EQ(after["kind"], "test");
  EXPECT_EQ(after["lines"], before["lines"]);
  // A refused copy let go of the activity.
  EXPECT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
  EXPECT_TRUE(waitIdle());
}

TEST_F(Connect, BusyWhileATaskRuns) {
  makeSource(userData(), {{"Default", {"www.naukri.com"}}});
  s.portal->AddPage("golang developer", false, {});
  auto held = holdAt(*s.portal, "search");
  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
  ASSERT_TRUE(held->arrived());
  Reply r = post("/api/profile/cand/connect-from", R"({"browser":"chromium","dir":"Default"})");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json.value("error", ""), "Busy. Wait for the current task to finish or press Stop.");
  // The other connection tasks answer with the activity's own busy message.
  for (const char* path : {"login", "import", "linkedin/login", "push-naukri", "find-links"}) {
    SCOPED_TRACE(path);
    Reply b = post(std::string("/api/profile/cand/") + path, "{}");
    EXPECT_EQ(b.status, 409);
    EXPECT_EQ(b.json.value("error", ""), "Already busy (test). Wait for it to finish or press Stop.");
  }
  EXPECT_FALSE(FileExists(JoinPath(JoinPath(config::ProfilesDir(), "cand"), "browser/Default")));
  held->open();
  EXPECT_TRUE(waitIdle());
}

// While a request holds the activity (the login copy), no task begins; the poll still shows
// the last task; the holder's own task then begins as usual.
TEST(ActivityHold, HoldsUntilTheTaskBeginsOrItLetsGo) {
  ui::Activity act;
  ASSERT_TRUE(act.reserve("login"));
  EXPECT_FALSE(act.reserve("login"));
  ui::Task run = act.begin("run", "cand");
  EXPECT_EQ(run.serial, 0u);
  EXPECT_EQ(run.busy, "Already busy (login). Wait for it to finish or press Stop.");
  EXPECT_EQ(act.runningProfile(), "");
  act.unreserve();
  ui::Task again = act.begin("run", "cand");
  ASSERT_NE(again.serial, 0u);
  EXPECT_FALSE(act.reserve("login"));  // a task runs
  act.end(again.serial, {});
  ASSERT_TRUE(act.reserve("login"));
  ui::Task login = act.beginReserved("login", "cand");
  ASSERT_NE(login.serial, 0u);
  EXPECT_EQ(act.snapshot().kind, "login");
  EXPECT_EQ(act.begin("run", "cand").busy, "Already busy (login). Wait for it to finish or press Stop.");
}

}  // namespace
}  // namespace quorvel::testing
