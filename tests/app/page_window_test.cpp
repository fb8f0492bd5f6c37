// The page in the real window: for a fresh data folder the window shows the welcome screen, and
// the page asks for the user list and nothing of the activity (no polling before a profile
// exists). The window's snapshot goes into the test log folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/child.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/cdp/helpers.h"

namespace quorvel::testing {
namespace {

TEST(PageWindow, FreshDataFolderShowsTheWelcomeScreen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
  TempDir tmp;
  const std::string home = tmp.sub("data");
  const std::string trace = tmp.sub("trace.txt");
  const std::string shot = std::string(QUORVEL_TEST_LOGS) + "/quorvel-window-fresh.png";
  std::filesystem::create_directories(QUORVEL_TEST_LOGS);
  std::filesystem::remove(shot);
  Child c(QUORVEL_SEAMED_EXE, {},
          {{"QUORV_HOME", home},
           {"QV_SEAM_TRACE", trace},
           {"QV_SEAM_SNAPSHOT", shot},
           {"QV_SEAM_SNAPSHOT_DELAY_MS", "2500"}},
          tmp.path());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  while (!Contains(ReadFile(trace).value_or(""), "loaded ") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string t = ReadFile(trace).value_or("");
  ASSERT_TRUE(Contains(t, "loaded ")) << t << c.Err();
  EXPECT_TRUE(Contains(t, "served GET / 200")) << t;
  EXPECT_TRUE(Contains(t, "served GET /api/profiles 200")) << t;
  EXPECT_FALSE(Contains(t, "/api/activity")) << t;
  EXPECT_FALSE(Contains(t, " 403")) << t;
  ASSERT_TRUE(FileExists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 5000u);
  std::printf("window snapshot: %s\n", shot.c_str());
  c.Signal(SIGTERM);
  EXPECT_EQ(c.Wait(std::chrono::seconds(20)), 0) << c.Err();
}

}  // namespace
}  // namespace quorvel::testing
