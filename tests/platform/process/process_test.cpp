#include "platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/text.h"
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

TEST(Process, DetachedStartLeadsItsOwnSessionAndLeavesNoZombie) {
  auto pid = process::StartDetached({"sleep", "30"});
  ASSERT_TRUE(pid) << pid.error().message();
  EXPECT_EQ(::getsid(*pid), *pid);
  EXPECT_NE(::getpgid(*pid), ::getpgrp());
  EXPECT_TRUE(process::Alive(*pid));
  EXPECT_TRUE(process::End(*pid));
  // Reaped without the caller: the id leaves the process table, not only the running state.
  for (int i = 0; i < 100 && ::kill(*pid, 0) == 0; ++i) ::usleep(20000);
  EXPECT_NE(::kill(*pid, 0), 0);
  EXPECT_FALSE(process::Alive(*pid));
}

TEST(Process, StartFailuresAreErrors) {
  auto missing = process::StartDetached({"no-such-program-qv"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("no-such-program-qv"), std::string::npos);
  EXPECT_FALSE(process::StartChild({}));
  TempDir tmp;
  // Found on disk but not runnable as a program: a folder, a file without execute permission.
  ASSERT_FALSE(WriteFileAtomic(tmp.sub("plain"), "#!/bin/sh\n", 0644));
  for (const std::string& p : {tmp.path(), tmp.sub("plain")}) {
    auto r = process::StartChild({p});
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().message(), "exec: \"" + p + "\": no such file or directory");
  }
  // Executable files the kernel refuses: the child's exec failure comes back as the error.
  ASSERT_FALSE(WriteFileAtomic(tmp.sub("garbage"),
                               std::string("\x7f"
                                           "ELF\x01junk",
                                           9),
                               0755));
  ASSERT_FALSE(WriteFileAtomic(tmp.sub("lost"), "#!/no/such/interpreter\n", 0755));
  const struct {
    std::string prog, why;
  } refused[] = {{tmp.sub("garbage"), "exec format error"}, {tmp.sub("lost"), "no such file or directory"}};
  for (const auto& c : refused) {
    auto child = process::StartChild({c.prog});
    ASSERT_FALSE(child) << c.prog;
    EXPECT_EQ(child.error().message(), "exec \"" + c.prog + "\": " + c.why);
    auto detached = process::StartDetached({c.prog});
    ASSERT_FALSE(detached) << c.prog;
    EXPECT_EQ(detached.error().message(), child.error().message());
    auto run = process::RunCollect({c.prog});
    ASSERT_FALSE(run) << c.prog;
    EXPECT_EQ(run.error().message(), child.error().message());
  }
}

TEST(Process, RunCollectGathersBothStreamsAndTheStatus) {
  const struct {
    std::string script;
    std::string output;
    int exit;
  } cases[] = {
      {"echo out; echo err >&2; exit 3", "out\nerr\n", 3},
      {"true", "", 0},
      // More than a pipe holds: read while the child still writes.
      {"head -c 300000 /dev/zero", std::string(300000, '\0'), 0},
  };
  for (const auto& c : cases) {
    auto r = process::RunCollect({"/bin/sh", "-c", c.script});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->output, c.output) << c.script;
    ASSERT_TRUE(WIFEXITED(r->status)) << c.script;
    EXPECT_EQ(WEXITSTATUS(r->status), c.exit) << c.script;
  }
}

// The child gets stdin on /dev/null, none of our other descriptors (even those not marked
// close-on-exec), every signal at its default and none blocked.
TEST(Process, ChildStartsClean) {
  int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 0);
  ASSERT_GE(::dup2(leaked, 57), 0);
  struct sigaction ign {};
  struct sigaction oldPipe {};
  struct sigaction oldRt {};
  ign.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ign, &oldPipe), 0);
  ASSERT_EQ(::sigaction(SIGRTMIN + 2, &ign, &oldRt), 0);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGRTMIN + 1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask), 0);

  auto fds = process::RunCollect({"/bin/sh", "-c", "readlink /proc/$$/fd/0; ls /proc/$$/fd"});
  auto sig = process::RunCollect({"grep", "-E", "^(SigBlk|SigIgn)", "/proc/self/status"});

  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGRTMIN + 2, &oldRt, nullptr);
  ::close(57);
  ::close(leaked);

  ASSERT_TRUE(fds) << fds.error().message();
  auto lines = Split(TrimASCII(fds->output), "\n");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "/dev/null");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"0", "1", "2"}));
  ASSERT_TRUE(sig) << sig.error().message();
  auto masks = Split(TrimASCII(sig->output), "\n");
  ASSERT_EQ(masks.size(), 2u) << sig->output;
  EXPECT_EQ(masks[0], "SigBlk:\t0000000000000000");
  ASSERT_TRUE(StartsWith(masks[1], "SigIgn:\t")) << masks[1];
  // glibc's posix_spawn leaves its two internal signals (32 and 33, below SIGRTMIN) ignored;
  // the C library of the started program takes them over.
  const unsigned long long internal = (1ull << 31) | (1ull << 32);
  EXPECT_EQ(std::stoull(masks[1].substr(8), nullptr, 16) & ~internal, 0u) << masks[1];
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
