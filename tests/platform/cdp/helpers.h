// Shared by the browser tests: a temporary folder and a real Chromium that are always
// cleaned up, even when a test fails.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/cdp/cdp.h"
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
    // The browsers' folders in the temporary directory, which a killed browser leaves.
    std::vector<std::string> temps;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it.depth() > 4) it.disable_recursion_pending();
      if (it->path().filename() == "SingletonSocket")
        temps.push_back(cdp::BrowserTempDir(it->path().parent_path().string()));
    }
    struct Clean {
      std::vector<std::string>& temps;
      ~Clean() {
        for (auto& t : temps) cdp::RemoveBrowserTempDir(t);
      }
    } clean{temps};
    for (int round = 0; round < 100; ++round) {
      auto pids = process::FindByArgPrefix("--user-data-dir=" + root);
      if (pids.empty()) return;
      process::EndAll(pids);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

inline std::string ChromiumPath() {
  if (const char* p = std::getenv("QUORV_TEST_CHROMIUM"); p && *p) return p;
  return "/usr/bin/chromium";
}

}  // namespace quorvel::testing
