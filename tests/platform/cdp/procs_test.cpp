/*
 * Runs real sh and sleep processes to check how programs are started, found by their user data
 * folder, ended and reaped. Children from StartChild are collected with WaitChild; those from
 * StartDetached cannot be, so their end is polled. Failed starts and refused addresses must come
 * back as errors.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cdp/helpers.h"
#include "platform/process/process.h"

namespace quorvel {
namespace {

using testing::TempDir;

TEST(Procs, FindsOnlyExactUserDataDirAndEndsTheGroup) {
  TempDir tmp;
  const std::string dir = tmp.sub("browser");
  // sh stays the group leader; its sleep child is in the same group.
  auto shell = [](const std::string& arg) {
    // The argument after sh becomes $1, which the script ignores, so it only shows on the command
    // line. The trailing true keeps sh from replacing itself with sleep.
    return procs::StartChild({"/bin/sh", "-c", "sleep 30; true", "sh", arg});
  };
  auto hit = shell("--user-data-dir=" + dir);
  // Near misses: a longer folder name, a folder below it, and the flag not at the argument's
  // start.
  auto longer = shell("--user-data-dir=" + dir + "2");
  auto nested = shell("--user-data-dir=" + dir + "/sub");
  auto prefixed = shell("x--user-data-dir=" + dir);
  ASSERT_TRUE(hit && longer && nested && prefixed);

  EXPECT_EQ(procs::FindByUserDataDir(dir), std::vector<int>{*hit});
  EXPECT_TRUE(procs::FindByUserDataDir("").empty());
  EXPECT_EQ(procs::EndAll(procs::FindByUserDataDir(dir)), 1);
  int st = procs::WaitChild(*hit);
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGKILL);
  EXPECT_TRUE(procs::FindByUserDataDir(dir).empty());
  EXPECT_EQ(procs::EndAll(procs::FindByUserDataDir(dir)), 0);

  for (int p : {*longer, *nested, *prefixed}) {
    EXPECT_TRUE(procs::Alive(p));
    EXPECT_TRUE(procs::End(p));
    procs::WaitChild(p);
  }
}

TEST(Procs, DetachedStartIsNotOurChildAndLeadsItsOwnSession) {
  auto pid = procs::StartDetached({"sleep", "30"});
  ASSERT_TRUE(pid) << pid.error().message();
  EXPECT_EQ(::getsid(*pid), *pid);
  EXPECT_NE(::getpgid(*pid), ::getpgrp());
  EXPECT_EQ(procs::WaitChild(*pid), -1);  // not ours to reap
  EXPECT_TRUE(procs::Alive(*pid));
  EXPECT_TRUE(procs::End(*pid));
  // Polls for about 2 seconds at most (100 waits of 20 ms), as there is no child status to block
  // on.
  for (int i = 0; i < 100 && procs::Alive(*pid); ++i) ::usleep(20000);
  EXPECT_FALSE(procs::Alive(*pid));
}

TEST(Procs, StartFailuresAreErrors) {
  auto missing = procs::StartDetached({"no-such-program-qv"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("no-such-program-qv"), std::string::npos);
  EXPECT_FALSE(procs::StartChild({}));
  // Found on disk but not runnable as a program.
  TempDir tmp;
  EXPECT_FALSE(procs::StartChild({tmp.path()}));
}

TEST(Procs, OpenWithDesktopRefusesOtherSchemes) {
  // Text with no scheme at all, such as -h, gets the same refusal.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "-h", ""}) {
    auto err = procs::OpenWithDesktop(url);
    ASSERT_TRUE(err) << url;
    EXPECT_NE(err.message().find("only http and https"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvel
