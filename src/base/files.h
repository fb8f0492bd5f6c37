// File helpers at the OS edge: errors come back as Error values.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace quorvel {

Result<std::string> ReadFile(const std::string& path);
// Writes a temporary file in the same folder (created with `mode` less the umask), syncs it,
// renames it over `path` and syncs the folder, so a reader never sees a half-written file and
// a killed write leaves the old one whole. The temporary files that killed writes of the same
// file left behind are removed first.
Error WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);
// Creates the folder and its parents with `mode`; an existing folder is fine.
Error MakeDirs(const std::string& path, mode_t mode = 0755);
bool FileExists(const std::string& path);
bool IsDir(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);
// errno's text as "open x: no such file or directory" style message.
Error ErrnoError(const std::string& what, int err);

}  // namespace quorvel
