// File helpers at the OS edge: errors come back as Error values.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvel {

// What ReadFile reads at most unless told less: files of our folders can be put there by other
// programs, so none is read whole whatever its size.
inline constexpr size_t kReadFileMax = 64u << 20;

// The small files of our folders: keys, settings, the address files of browsers and servers.
inline constexpr size_t kSmallFileMax = 64u << 10;

// Reads a regular file whole. The last part of the path must not be a symbolic link, and the
// file is opened non-blocking and checked before it is read, so a FIFO, a device or a folder is
// refused at once (never waited on) and a file over maxBytes is refused without being read.
// Files that report no size (those of /proc) are read up to maxBytes.
Result<std::string> ReadFile(const std::string& path, size_t maxBytes = kReadFileMax);
// Opens a file for reading as ReadFile does and gives its descriptor (the caller closes it).
Result<int> OpenRegularFile(const std::string& path, size_t maxBytes);
// Reads an open file from its offset to its end, at most maxBytes, as ReadFile does; path names
// it in the errors. The descriptor stays open.
Result<std::string> ReadOpened(int fd, const std::string& path, size_t maxBytes);
// "64 MB", "16 KB" or "100 bytes": a limit as the refusals name it.
std::string SizeText(size_t bytes);
// Writes a temporary file in the same folder (created with `mode` less the umask), syncs it,
// renames it over `path` and syncs the folder, so a reader never sees a half-written file and
// a killed write leaves the old one whole. The temporary files that killed writes of the same
// file left behind are removed first.
Error WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);
// Removes the temporary files that killed writes of WriteFileAtomic left in `dir`, whatever file
// they were for, once unchanged for `age`. A write in flight is left alone.
void RemoveStaleTemps(const std::string& dir, std::chrono::seconds age);
// WriteFileAtomic, giving the written file's descriptor, still locked (flock) for the caller, who
// closes it: RemoveUnheld leaves the file alone until then.
Result<int> WriteFileHeld(const std::string& path, std::string_view data, mode_t mode = 0644);
// Removes the temporary files that killed writes of `path` left, as a write of it does first.
// A write in flight is left alone.
void RemoveStaleWrites(const std::string& path);

// The folder for temporary files: $TMPDIR, else /tmp.
std::string TempDir();

// A folder made from `pathTemplate` as mkdtemp makes one (its last six characters "XXXXXX"
// become letters and digits; mode 0700), its descriptor locked (flock) for the caller, who
// closes it: RemoveUnheld leaves the folder alone until then.
struct HeldFolder {
  std::string path;
  int fd = -1;
};
Result<HeldFolder> MakeHeldFolder(std::string pathTemplate);
// Whether `name` is one MakeHeldFolder makes of a template ending in `prefix` and "XXXXXX".
bool HeldFolderName(std::string_view name, std::string_view prefix);
// Removes what killed programs left in `dir`: its regular files, or its folders of this user with
// all they hold, whose name `ours` picks and that no descriptor holds locked. A link is never
// followed nor removed.
enum class Entries { Files, Folders };
void RemoveUnheld(const std::string& dir, Entries kind, const std::function<bool(std::string_view)>& ours);
// Appends data to a regular file, created with `mode` less the umask when missing. The file is
// opened non-blocking and without following a link in its last part, so a FIFO, a device or a
// link gives its error at once instead of holding the caller or writing elsewhere. A write that
// a full disk cut short is taken back when nothing was appended after it.
Error AppendFile(const std::string& path, std::string_view data, mode_t mode = 0644);
// Creates the folder and its parents with `mode`; an existing folder is fine.
Error MakeDirs(const std::string& path, mode_t mode = 0755);
// An error unless `path` is a folder itself, not a link to one (an absent path is an error
// too). `shown` names it in the message; the path when empty.
Error RealDir(const std::string& path, std::string_view shown = {});
// An error naming `path` when it is a symbolic link; anything else, an absent path too, is none.
Error NoLink(const std::string& path, std::string_view shown = {});
// MakeDirs, then RealDir of the last folder: a link there is refused, never written through.
Error MakeRealDir(const std::string& path, mode_t mode = 0755, std::string_view shown = {});
bool FileExists(const std::string& path);
bool IsDir(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);
// errno's text as "open x: no such file or directory" style message. For ENOENT the error
// keeps ErrNoEntry as its cause, so callers can tell an absent file from one that failed.
Error ErrnoError(const std::string& what, int err);
const Error& ErrNoEntry();
// A debug dump's name part: each run of characters other than ASCII letters, digits, "_" and "-"
// becomes one "_", so the name stays one file inside the dump folder.
std::string SanitizeDumpName(std::string_view name);

}  // namespace quorvel
