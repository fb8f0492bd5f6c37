#include "browserprofiles/profiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/json.h"
#include "engine/sqlite.h"
#include "support/temp_folder.h"

namespace quorvel::browserprofiles {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kDomain[] = "naukri.test";

// A configuration folder with browsers' user-data folders made by hand.
class BrowserFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty()) << "no temporary folder";
    fs::create_directories(root_ + "/config");
    fs::create_directories(root_ + "/tmp");
  }

  // Writes Local State; profiles are (dir, name, gaia, email).
  void localState(const std::string& browser, const std::vector<std::array<std::string, 4>>& profiles) {
    Json cache = Json::object();
    for (const auto& p : profiles) cache[p[0]] = {{"name", p[1]}, {"gaia_name", p[2]}, {"user_name", p[3]}};
    Json state = {{"profile", {{"info_cache", cache}}},
                  {"os_crypt", {{"encrypted_key", "c2VhbGVk"}}},
                  {"browser", {{"last_redirect_origin", "x"}}}};
    fs::create_directories(UserDataDir(browser));
    std::ofstream(UserDataDir(browser) + "/Local State") << state.dump();
  }

  // A cookie database with rows of the given hosts; network picks Network/Cookies.
  void cookies(const std::string& browser, const std::string& dir, const std::vector<std::string>& hosts,
               bool network = true) {
    std::string folder = UserDataDir(browser) + "/" + dir + (network ? "/Network" : "");
    fs::create_directories(folder);
    auto db = engine::sqlite::Conn::Open(folder + "/Cookies");
    ASSERT_TRUE(db);
    ASSERT_FALSE((*db)->Exec("CREATE TABLE cookies (host_key TEXT, name TEXT, value TEXT)"));
    for (const auto& h : hosts) ASSERT_FALSE((*db)->Run("INSERT INTO cookies VALUES (?1, 'sid', 'v')", h));
  }

  static std::vector<std::string> hostsIn(const std::string& path) {
    std::vector<std::string> out;
    auto db = engine::sqlite::Conn::Open(path);
    if (!db) return out;
    auto st = (*db)->Prepare("SELECT host_key FROM cookies ORDER BY host_key");
    while (st && st->Step().value_or(false)) out.push_back(st->Text(0));
    return out;
  }

  int tempFiles() const {
    int n = 0;
    for (auto& e : fs::directory_iterator(root_ + "/tmp"))
      n += e.path().filename().string().rfind("qv-cookies-", 0) == 0;
    return n;
  }

  testing::TempFolder tmp_{"qv-bp"};
  std::string root_ = tmp_.path();
  testing::EnvVar config_{"XDG_CONFIG_HOME", (root_ + "/config").c_str()};
  testing::EnvVar tmpdir_{"TMPDIR", (root_ + "/tmp").c_str()};
  testing::EnvVar localAppData_{"LOCALAPPDATA", nullptr};
};

TEST_F(BrowserFolders, DetectListsLiveProfilesLoginFirstWithTheirNames) {
  localState("chrome", {{"Default", "Person 1", "Asha Rao", "asha@example.com"},
                        {"Profile 2", "Asha Rao (work)", "Asha Rao", ""},
                        {"Profile 9", "Gone", "", ""}});
  localState("edge", {{"Default", "Home", "", "a@b.c"}});
  cookies("chrome", "Default", {".google.com"});
  cookies("chrome", "Profile 2", {"www.evilnaukri.test", "naukri.test.evil.com"});
  cookies("edge", "Default", {".naukri.test"});
  auto found = Detect(kDomain);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].browser, "edge");
  EXPECT_EQ(found[0].naukri, "yes");
  EXPECT_EQ(Label(found[0]), "Edge: Home (a@b.c)");
  EXPECT_EQ(found[1].name, "Asha Rao (work)");  // the account's name is already in it
  EXPECT_EQ(found[1].naukri, "no");             // look-alike hosts are no login
  EXPECT_EQ(Label(found[1]), "Chrome: Asha Rao (work)");
  EXPECT_EQ(found[2].name, "Person 1 – Asha Rao");
  EXPECT_EQ(found[2].email, "asha@example.com");
  EXPECT_EQ(tempFiles(), 0);
}

TEST_F(BrowserFolders, StatusIsUnknownWhenTheDatabaseCannotBeReadAndLeavesNoCopy) {
  fs::create_directories(root_ + "/p");
  EXPECT_EQ(detail::NaukriStatus(root_ + "/p", kDomain), "unknown");
  std::ofstream(root_ + "/p/Cookies") << "not a database";
  EXPECT_EQ(detail::NaukriStatus(root_ + "/p", kDomain), "unknown");
  EXPECT_EQ(tempFiles(), 0);
  localState("chromium", {});
  EXPECT_THAT(Detect(kDomain), IsEmpty());
}

TEST_F(BrowserFolders, CopyKeepsOnlyThePortalsCookiesAndTheCookieKey) {
  localState("chromium", {{"Default", "Me", "", ""}});
  cookies("chromium", "Default",
          {".naukri.test", "www.naukri.test", "naukri.test", "evilnaukri.test", "naukri.test.evil.com",
           ".google.com"},
          /*network=*/false);
  std::string target = root_ + "/profile/browser";
  fs::create_directories(target + "/Default");
  std::ofstream(target + "/old-file") << "x";
  ASSERT_FALSE(CopyNaukriLogin(target, {"chromium", "Default", "Me", "", "yes"}, kDomain));
  EXPECT_THAT(hostsIn(target + "/Default/Cookies"),
              ElementsAre(".naukri.test", "naukri.test", "www.naukri.test"));
  EXPECT_FALSE(fs::exists(target + "/old-file"));
  EXPECT_FALSE(fs::exists(target + ".new"));
  EXPECT_FALSE(fs::exists(target + ".old"));
  auto state = ParseJson(ReadFile(target + "/Local State").value_or(""));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->dump(), R"({"os_crypt":{"encrypted_key":"c2VhbGVk"}})");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((target + "/Default/Cookies").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  ASSERT_EQ(::stat((target + "/Local State").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(BrowserFolders, FailedCopiesLeaveTheTargetAsItWas) {
  localState("chromium", {{"Default", "Me", "", ""}});
  cookies("chromium", "Default", {".google.com"});
  std::string target = root_ + "/browser";
  fs::create_directories(target);
  std::ofstream(target + "/keep") << "x";
  const Source src{"chromium", "Default", "Me", "", "no"};

  EXPECT_EQ(
      CopyNaukriLogin(target, src, kDomain).message(),
      "that profile has no Naukri login. Log in to Naukri in it first, or use \"Log in in a new window\"");

  // A running browser of this host holds its user-data folder.
  std::string lock = UserDataDir("chromium") + "/SingletonLock";
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  fs::create_symlink(std::string(host) + "-" + std::to_string(::getpid()), lock);
  EXPECT_THAT(CopyNaukriLogin(target, src, kDomain).message(),
              ::testing::StartsWith("your browser is open and is locking that profile."));
  fs::remove(lock);

  EXPECT_EQ(CopyNaukriLogin(target, {"chromium", "../x", "", "", ""}, kDomain).message(),
            "that browser profile was not found");
  fs::remove(UserDataDir("chromium") + "/Default/Network/Cookies");  // nothing to copy
  EXPECT_THAT(CopyNaukriLogin(target, src, kDomain).message(),
              ::testing::StartsWith("your browser is open and is locking that profile."));

  EXPECT_TRUE(fs::exists(target + "/keep"));
  EXPECT_FALSE(fs::exists(target + ".new"));
}

// The cookie database is copied from a regular file only: a link is not followed, a FIFO is not
// waited on, and the target is not made.
TEST_F(BrowserFolders, CopyReadsRegularFilesOnly) {
  const std::string from = root_ + "/Cookies";
  std::ofstream(from) << "cookies";
  fs::create_symlink(from, root_ + "/link");
  ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0600), 0);
  for (const std::string name : {"link", "fifo"}) {
    Error e = detail::CopyFile(root_ + "/" + name, root_ + "/copy", 0600);
    EXPECT_THAT(e.message(), ::testing::HasSubstr("not a regular file")) << name;
    EXPECT_FALSE(fs::exists(root_ + "/copy")) << name;
  }
  ASSERT_FALSE(detail::CopyFile(from, root_ + "/copy", 0600));
  std::ifstream in(root_ + "/copy");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "cookies");
}

TEST_F(BrowserFolders, AStaleLockOfAGoneBrowserIsNoLock) {
  fs::create_directories(UserDataDir("chromium"));
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  fs::create_symlink(std::string(host) + "-999999999", UserDataDir("chromium") + "/SingletonLock");
  EXPECT_FALSE(detail::BrowserRunning(UserDataDir("chromium")));
  fs::remove(UserDataDir("chromium") + "/SingletonLock");
  fs::create_symlink("other-host-1", UserDataDir("chromium") + "/SingletonLock");
  EXPECT_TRUE(detail::BrowserRunning(UserDataDir("chromium")));
}

TEST_F(BrowserFolders, WindowsPlacesWhereLocalAppDataIsSet) {
  {
    testing::EnvVar local("LOCALAPPDATA", "/w");
    EXPECT_EQ(UserDataDir("edge"), "/w/Microsoft/Edge/User Data");
    EXPECT_EQ(UserDataDir("chrome"), "/w/Google/Chrome/User Data");
  }
  EXPECT_EQ(UserDataDir("chrome"), root_ + "/config/google-chrome");
  EXPECT_EQ(UserDataDir("chromium"), root_ + "/config/chromium");
  EXPECT_EQ(UserDataDir("edge"), root_ + "/config/microsoft-edge");
}

}  // namespace
}  // namespace quorvel::browserprofiles
