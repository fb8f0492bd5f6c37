// The unpacked package the tests run: the .deb that CTest's setup step built from this build
// folder, unpacked with dpkg-deb into a temporary root, so every helper and icon must be found
// relative to the unpacked program.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/child.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/process/process.h"
#include "support/temp_folder.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDebDir = QUORVEL_DEB_DIR;

// The one package the setup step left.
inline std::string debFile() {
  std::string found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kDebDir, ec))
    if (e.path().extension() == ".deb") found = e.path().string();
  return found;
}

// A tool's exit code and its output (stdout and stderr together); -1 when it could not start.
struct Ran {
  int code = -1;
  std::string out;
};
inline Ran run(const std::vector<std::string>& argv) {
  auto r = process::RunCollect(argv);
  if (!r) return {-1, r.error().message()};
  return {WIFEXITED(r->status) ? WEXITSTATUS(r->status) : -1, r->output};
}

inline bool waitFor(const std::function<bool()>& f, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return f();
}

// The package unpacked into a root of its own, and a data folder for the program.
class Unpacked : public ::testing::Test {
 protected:
  void SetUp() override {
    deb = debFile();
    ASSERT_FALSE(deb.empty()) << "no package in " << kDebDir;
    root = tmp.sub("root");
    home = tmp.sub("home");
    ASSERT_FALSE(MakeDirs(home));
    Ran x = run({"dpkg-deb", "-x", deb, root});
    ASSERT_EQ(x.code, 0) << x.out;
    exe = root + "/usr/bin/quorvel";
  }
  // Programs of the tree that outlived their test (a window the launcher started is no child
  // of ours) are ended.
  void TearDown() override {
    if (root.empty()) return;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      std::error_code lec;
      std::string target = fs::read_symlink(e.path() / "exe", lec).string();
      if (!lec && StartsWith(target, root + "/")) process::End(std::atoi(e.path().filename().c_str()));
    }
  }
  std::map<std::string, std::optional<std::string>> env() const { return {{"QUORV_HOME", home}}; }
  std::string field(const std::string& name) const {
    return TrimASCII(run({"dpkg-deb", "-f", deb, name}).out);
  }

  TempFolder tmp{"qv-package"};
  std::string deb, root, home, exe;
};

}  // namespace
}  // namespace quorvel::testing
