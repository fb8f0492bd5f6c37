#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_folder.h"

namespace quorvel {
namespace {

using TempDir = testing::TempFolder;

TEST(Process, FindsOnlyExactUserDataDirAndEndsTheGroup) {
  TempDir tmp;
  const std::string dir = tmp.sub("browser");
  // sh stays the group leader; its sleep child is in the same group.
  auto shell = [](const std::string& arg) {
    return process::StartChild({"/bin/sh", "-c", "sleep 30; true", "sh", arg});
  };
  auto hit = shell("--user-data-dir=" + dir);
  auto longer = shell("--user-data-dir=" + dir + "2");
  auto nested = shell("--user-data-dir=" + dir + "/sub");
  auto prefixed = shell("x--user-data-dir=" + dir);
  ASSERT_TRUE(hit && longer && nested && prefixed);

  EXPECT_EQ(process::FindByUserDataDir(dir), std::vector<int>{*hit});
  EXPECT_TRUE(process::FindByUserDataDir("").empty());
  EXPECT_EQ(process::EndAll(process::FindByUserDataDir(dir)), 1);
  int st = process::WaitChild(*hit);
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGKILL);
  EXPECT_TRUE(process::FindByUserDataDir(dir).empty());
  EXPECT_EQ(process::EndAll(process::FindByUserDataDir(dir)), 0);

  for (int p : {*longer, *nested, *prefixed}) {
    EXPECT_TRUE(process::Alive(p));
    EXPECT_TRUE(process::End(p));
    process::WaitChild(p);
  }
}

TEST(Process, DetachedStartIsNotOurChildAndLeadsItsOwnSession) {
  auto pid = process::StartDetached({"sleep", "30"});
  ASSERT_TRUE(pid) << pid.error().message();
  EXPECT_EQ(::getsid(*pid), *pid);
  EXPECT_NE(::getpgid(*pid), ::getpgrp());
  EXPECT_EQ(process::WaitChild(*pid), -1);  // not ours to reap
  EXPECT_TRUE(process::Alive(*pid));
  EXPECT_TRUE(process::End(*pid));
  for (int i = 0; i < 100 && process::Alive(*pid); ++i) ::usleep(20000);
  EXPECT_FALSE(process::Alive(*pid));
}

TEST(Process, StartFailuresAreErrors) {
  auto missing = process::StartDetached({"no-such-program-qv"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("no-such-program-qv"), std::string::npos);
  EXPECT_FALSE(process::StartChild({}));
  // Found on disk but not runnable as a program.
  TempDir tmp;
  EXPECT_FALSE(process::StartChild({tmp.path()}));
}

TEST(Process, OpenWithDesktopRefusesOtherSchemes) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "-h", ""}) {
    auto err = process::OpenWithDesktop(url);
    ASSERT_TRUE(err) << url;
    EXPECT_NE(err.message().find("only http and https"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvel
