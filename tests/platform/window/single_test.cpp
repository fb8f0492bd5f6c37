#include "platform/window/single.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/temp_folder.h"

namespace quorvel::window {
namespace {

TEST(SingleInstance, SecondLaunchCallsTheFirstAndAHolderThatDiedFreesTheLock) {
  quorvel::testing::TempFolder tmp("qv-single");
  const std::string dir = tmp.path();
  ASSERT_FALSE(dir.empty());
  // A holder that died (its process ended without letting go) leaves the files; the lock is
  // free all the same.
  pid_t child = fork();
  if (child == 0) {
    auto r = SingleInstance::Acquire(dir, "qv-test", [] {});
    _exit(r && *r == SingleInstance::Outcome::First ? 0 : 3);
  }
  int st = 0;
  waitpid(child, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  ASSERT_EQ(WEXITSTATUS(st), 0);

  std::atomic<int> calls{0};
  auto first = SingleInstance::Acquire(dir, "qv-test", [&] { ++calls; });
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, SingleInstance::Outcome::First);
  EXPECT_EQ(std::filesystem::status(dir + "/qv-test.sock").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Another process finds it held, calls back into this one and is told to end.
  for (int i = 0; i < 2; ++i) {
    pid_t second = fork();
    if (second == 0) {
      auto r = SingleInstance::Acquire(dir, "qv-test", [] {});
      _exit(r && *r == SingleInstance::Outcome::Forwarded ? 0 : 4);
    }
    waitpid(second, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
  }
  EXPECT_EQ(calls.load(), 2);
}

TEST(SingleInstance, AFolderThatCannotHoldTheLockIsAnError) {
  auto r = SingleInstance::Acquire("/proc/self/no-such", "qv-test", [] {});
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace quorvel::window
