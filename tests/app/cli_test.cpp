// The headless run's options and its run lock.
#include "app/cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/runlock.h"
#include "base/files.h"
#include "support/temp_folder.h"

namespace quorvel::app {
namespace {

// Checks option parsing with tables of arguments, then the run lock with real files in a temporary
// folder. The lock tests never wait for hours: they set the lock file's time back and call
// AcquireLock again, since a lock's staleness is judged by that time. The process id in the file
// shows who holds it.
TEST(RunArgs, OneOrTwoDashesBlankOrEquals) {
  struct Case {
    std::vector<std::string> args;
    std::string profile;
    bool test;
    int limit;
  } cases[] = {
      {{"-profile", "cand", "-test", "-limit", "3"}, "cand", true, 3},
      {{"--profile=cand", "--test", "--limit=3"}, "cand", true, 3},
      {{"--profile", "cand", "-limit=0"}, "cand", false, 0},
      {{"-test=true", "-profile=a"}, "a", true, 0},
      {{"-test", "-test=false"}, "", false, 0},
      {{}, "", false, 0},
      // Options end at the first argument that is not one, and after "--".
      {{"-profile", "a", "extra", "-limit", "x"}, "a", false, 0},
      {{"--", "-limit", "x"}, "", false, 0},
      {{"-test", "false"}, "", true, 0},
  };
  // Where parsing must stop early, the leftover "-limit x" would be refused if it were still read.
  // A bare -test takes no value from the next argument, so "-test false" gives true, and of two
  // -test options the last one wins.
  for (const auto& c : cases) {
    auto r = ParseRunArgs(c.args);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->profile, c.profile);
    EXPECT_EQ(r->test, c.test);
    EXPECT_EQ(r->limit, c.limit);
  }
}

TEST(RunArgs, BadOptionsAndHelpAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string complaint;
  } cases[] = {
      {{"-limit", "2.5"}, "invalid value \"2.5\" for flag -limit: parse error"},
      {{"-limit=abc"}, "invalid value \"abc\" for flag -limit: parse error"},
      {{"-limit"}, "flag needs an argument: -limit"},
      {{"-profile"}, "flag needs an argument: -profile"},
      {{"-test=maybe"}, "invalid boolean value \"maybe\" for -test: parse error"},
      {{"-portal", "x"}, "flag provided but not defined: -portal"},
      {{"-h"}, "help requested"},
      {{"--help"}, "help requested"},
      {{"---profile=a"}, "bad flag syntax: ---profile=a"},
  };
  for (const auto& c : cases) {
    auto r = ParseRunArgs(c.args);
    ASSERT_FALSE(r) << c.args[0];
    // The whole message is compared, and it names the option with one dash. Three dashes are a
    // syntax error, not an unknown option.
    EXPECT_EQ(r.error().message(), c.complaint);
  }
  for (const char* part : {"-limit int", "max applications this run", "-profile string", "profile name",
                           "-test", "test run: score and report, never apply"})
    EXPECT_NE(RunUsage().find(part), std::string::npos) << part;
}

// A profile named cand whose folder is a fresh temporary one, so each test starts without a lock.
// path() must match the file name AcquireLock uses.
struct LockDir {
  LockDir() {
    p.name = "cand";
    p.dir = tmp.path();
  }
  std::string path() const { return p.dir + "/.run.lock"; }
  // Moves the file's access and modification times to s before now, in whole seconds. The file
  // must already exist.
  void age(std::chrono::seconds s) const {
    auto t = std::chrono::system_clock::now() - s;
    timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = std::chrono::system_clock::to_time_t(t);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path().c_str(), ts, 0);
  }
  testing::TempFolder tmp{"qv-lock"};
  config::Profile p;
};

TEST(RunLock, HeldFreshReplacedStaleReleasedOnEnd) {
  LockDir d;
  auto lock = AcquireLock(d.p);
  ASSERT_TRUE(lock) << lock.error().message();
  EXPECT_EQ(*ReadFile(d.path()), std::to_string(getpid()));
  struct stat st {};
  ASSERT_EQ(stat(d.path().c_str(), &st), 0);
  // The expected mode is 0644 less the umask, so 0600 under a umask of 077. The umask can only be
  // read by setting it, so the lambda puts the old value straight back.
  EXPECT_EQ(
      st.st_mode & 0777, 0644u & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
  // The same process is refused too: what counts is the file, not who asks.
  auto again = AcquireLock(d.p);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "another run is already in progress for cand");
  (*lock)->Release();
  EXPECT_FALSE(FileExists(d.path()));

  // Two hours old: still held. Two hours and eleven minutes: stale, replaced.
  ASSERT_FALSE(WriteFileAtomic(d.path(), "999999"));
  d.age(std::chrono::hours(2));
  // The refused attempt must leave the file in place, because the next step ages it again.
  EXPECT_FALSE(AcquireLock(d.p));
  d.age(std::chrono::hours(2) + std::chrono::minutes(11));
  auto fresh = AcquireLock(d.p);
  ASSERT_TRUE(fresh) << fresh.error().message();
  // Our own id in place of 999999 shows that the stale lock was taken over, not just tolerated.
  EXPECT_EQ(*ReadFile(d.path()), std::to_string(getpid()));
}

TEST(RunLock, NeverFollowsALinkAndOnlyExistsMeansInProgress) {
  LockDir d;
  std::string target = d.p.dir + "/elsewhere";
  ASSERT_EQ(symlink(target.c_str(), d.path().c_str()), 0);
  auto r = AcquireLock(d.p);
  ASSERT_FALSE(r);
  // The link points to a file that does not exist; creating the lock through it would have made
  // that file.
  EXPECT_FALSE(FileExists(target));
  std::filesystem::remove(d.path());

  config::Profile gone = d.p;
  // A missing folder also makes creating the lock fail, but it must not be reported as another run
  // in progress.
  gone.dir = d.p.dir + "/no-such-folder";
  auto e = AcquireLock(gone);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message().find("another run"), std::string::npos) << e.error().message();
  EXPECT_NE(e.error().message().find("could not create the run lock"), std::string::npos);
}

TEST(RunLock, HeldLockKeepsItsFileTimeFresh) {
  LockDir d;
  // The second argument shortens the renewal interval to 50 ms, so the 300 ms sleep leaves room
  // for several renewals.
  auto lock = AcquireLock(d.p, std::chrono::milliseconds(50));
  ASSERT_TRUE(lock);
  // Three hours is past the stale limit, so without a renewal the last AcquireLock would take the
  // lock over.
  d.age(std::chrono::hours(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  struct stat st {};
  ASSERT_EQ(stat(d.path().c_str(), &st), 0);
  EXPECT_LT(std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec),
            std::chrono::minutes(1));
  EXPECT_FALSE(AcquireLock(d.p));  // renewed, so not stale
}

}  // namespace
}  // namespace quorvel::app
