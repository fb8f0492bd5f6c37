#include "base/program.h"

#include <unistd.h>

#include "base/files.h"
#include "base/text.h"

namespace quorvel {
namespace {

constexpr std::string_view kDeleted = " (deleted)";

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// The root of the installed tree that holds `program`; empty when it lies in none.
std::string installRoot(const std::string& program) {
  std::string bin = folderOf(program);
  auto slash = bin.rfind('/');
  if (slash == std::string::npos || bin.substr(slash + 1) != "bin") return "";
  std::string root = slash == 0 ? "/" : bin.substr(0, slash);
  return IsDir(JoinPath(root, "lib/quorvel")) ? root : "";
}

// <root>/installed in an installed tree, else built under the program's folder.
std::string shipped(const std::string& installed, const std::string& built) {
  std::string program = ProgramPath();
  if (program.empty()) return "";
  std::string root = installRoot(program);
  return root.empty() ? JoinPath(folderOf(program), built) : JoinPath(root, installed);
}

}  // namespace

std::string ProgramPath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return "";
  buf.resize(static_cast<size_t>(n));
  // The kernel marks a replaced file so; the new file at the same path is the program now.
  if (EndsWith(buf, kDeleted) && !FileExists(buf)) {
    std::string now = buf.substr(0, buf.size() - kDeleted.size());
    if (::access(now.c_str(), X_OK) == 0) return now;
  }
  return buf;
}

bool InstalledProgram(const std::string& program) { return !installRoot(program).empty(); }

std::string ProgramDir() { return folderOf(ProgramPath()); }

std::string HelperFile(const std::string& name) { return shipped("lib/quorvel/" + name, name); }

std::string SharedFile(const std::string& rel) { return shipped("share/" + rel, "share/" + rel); }

}  // namespace quorvel
