// Shared by the browser tests: a temporary folder and a real Chromium that are always
// cleaned up, even when a test fails.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "support/temp_folder.h"

namespace quorvel::testing {

// A temporary folder whose browsers are ended before it is removed.
class TempDir : public TempFolder {
 public:
  TempDir() = default;
  ~TempDir() { KillBrowsersUnder(path()); }

  // Ends every process whose --user-data-dir lies in root, and waits until they have gone.
  static void KillBrowsersUnder(const std::string& root) {
    if (root.empty()) return;
    for (int round = 0; round < 100; ++round) {
      auto pids = procs::FindByArgPrefix("--user-data-dir=" + root);
      if (pids.empty()) return;
      procs::EndAll(pids);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

inline std::string ChromiumPath() {
  if (const char* p = std::getenv("QUORV_TEST_CHROMIUM"); p && *p) return p;
  return "/usr/bin/chromium";
}

}  // namespace quorvel::testing
