// A new profile's folder, filled under a staging name and moved into place whole.
#include "config/staged.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"

namespace quorvel::config {
namespace {

constexpr std::string_view kStagedPrefix = ".new-";
constexpr int kPlaceTries = 1000;

void removeAll(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Renames a folder where no entry of that name is; EEXIST (or ENOTEMPTY) when one is.
int renameNew(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a plain rename still refuses a folder that holds anything,
  // as every profile folder does.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Result<StagedProfile> StagedProfile::Make() {
  if (Error e = MakeHome()) return fail(e);
  if (Error e = MakeFolder(ProfilesDir())) return fail(e);
  auto held = MakeHeldFolder(JoinPath(ProfilesDir(), std::string(kStagedPrefix) + "XXXXXX"));
  if (!held) return fail(held.error());
  (void)::fchmod(held->fd, 0755);  // as any profile folder
  return StagedProfile(std::move(held->path), held->fd);
}

StagedProfile::StagedProfile(StagedProfile&& other) noexcept
    : dir_(std::move(other.dir_)), fd_(other.fd_), placed_(other.placed_) {
  other.fd_ = -1;
  other.dir_.clear();
}

StagedProfile::~StagedProfile() {
  if (!placed_ && !dir_.empty()) removeAll(dir_);
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> StagedProfile::Place(const std::string& displayName) {
  for (int i = 0; i < kPlaceTries; ++i) {
    // A name another create takes at the same moment is seen by the next NewID.
    std::string id = NewID(displayName);
    std::string to = JoinPath(ProfilesDir(), id);
    int err = renameNew(dir_, to);
    if (err == 0) {
      dir_ = std::move(to);
      placed_ = true;
      return id;
    }
    if (err != EEXIST && err != ENOTEMPTY) return fail(ErrnoError("rename " + dir_ + " to " + to, err));
  }
  return fail("no free profile id for " + Quoted(displayName));
}

void RemoveStagedProfiles() {
  const std::string root = ProfilesDir();
  if (CheckFolder(root)) return;
  // A create under way holds its folder; one whose program died holds nothing.
  RemoveUnheld(root, Entries::Folders,
               [](std::string_view name) { return HeldFolderName(name, kStagedPrefix); });
}

}  // namespace quorvel::config
