/*
 * Reads, writes and clears files through POSIX calls and turns errno into Error values. Reads go
 * through one open-and-check step, then a bounded loop on the same descriptor. Atomic writes, held
 * folders and the clean-ups share one protocol: the maker of a temporary entry takes an exclusive
 * flock on it, and a clean-up deletes only what it can lock itself. Because the lock comes after
 * the entry is created, makers then check that the entry still exists and try again if it does
 * not.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>

namespace quorvel {

// The static is built on first use and holds the one node that is() compares by address.
const Error& ErrNoEntry() {
  static const Error e = Error::Sentinel("no such file or directory");
  return e;
}

Error ErrnoError(const std::string& what, int err) {
  std::string t = std::strerror(err);
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  if (!t.empty()) t[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  if (err == ENOENT) return Error(what + ": " + t, ErrNoEntry());
  return Error(what + ": " + t);
}

std::string SizeText(size_t bytes) {
  // Only exact multiples get a unit, so a limit is not rounded: 65536 gives "64 KB", 1536 gives
  // "1536 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

Result<int> OpenRegularFile(const std::string& path, size_t maxBytes) {
  auto notRegular = [&] { return fail(Error("read " + path + ": not a regular file")); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return notRegular();  // the name is a symbolic link
    return fail(ErrnoError("open " + path, errno));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close() may overwrite errno.
    int e = errno;
    ::close(fd);
    return fail(ErrnoError("stat " + path, e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return notRegular();
  }
  // Only a first guard: a file that reports size 0 or grows later passes here, and ReadOpened
  // counts the bytes it really gets.
  if (st.st_size < 0 || static_cast<uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(Error("read " + path + ": larger than " + SizeText(maxBytes)));
  }
  return fd;
}

Result<std::string> ReadFile(const std::string& path, size_t maxBytes) {
  auto fd = OpenRegularFile(path, maxBytes);
  if (!fd) return fail(fd.error());
  auto out = ReadOpened(*fd, path, maxBytes);
  ::close(*fd);
  return out;
}

Result<std::string> ReadOpened(int fd, const std::string& path, size_t maxBytes) {
  struct stat st;
  std::string out;
  // A hint that saves regrowth, capped so that the reported size cannot reserve more than the
  // limit.
  if (::fstat(fd, &st) == 0) out.reserve(std::min(static_cast<size_t>(st.st_size), maxBytes));
  char buf[65536];
  while (true) {
    // One byte past the limit tells a file that grew while it was read.
    const size_t left = maxBytes - out.size();
    // With maxBytes 100 and 100 bytes read, left is 0 and one byte is asked for: end of file ends
    // the loop normally, one more byte makes 101 and is refused. left cannot wrap, since the loop
    // returns once out passes maxBytes.
    const size_t want = left < sizeof buf ? left + 1 : sizeof buf;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ErrnoError("read " + path, errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > maxBytes) return fail(Error("read " + path + ": larger than " + SizeText(maxBytes)));
  }
  return out;
}

namespace {

// Temporary files of WriteFileAtomic: "." + the file's name + ".tmp" + digits, in its folder.
std::string tmpPrefix(const std::filesystem::path& p) { return "." + p.filename().string() + ".tmp"; }

bool isOurTmp(std::string_view name, std::string_view prefix) {
  // The name must be longer than the prefix, so at least one digit follows it.
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

// A temporary file of any file's write: "." + a name + ".tmp" + digits.
bool isAnyTmp(std::string_view name) {
  // The last ".tmp" counts, so a file whose own name holds one still works: ".a.tmp.tmp12" splits
  // into ".a.tmp.tmp" and "12". at > 1 asks for at least one character between the dot and ".tmp".
  const size_t at = name.rfind(".tmp");
  return at != std::string_view::npos && at > 1 && name[0] == '.' && isOurTmp(name, name.substr(0, at + 4));
}

// Removes the entries of dir of `kind` that `ours` picks, last changed before `before`, that no
// descriptor holds locked. The name must still be the entry that was checked when it goes.
void removeUnheld(const std::string& dir, Entries kind, const std::function<bool(std::string_view)>& ours,
                  time_t before) {
  const bool folders = kind == Entries::Folders;
  std::error_code ec;
  // The error_code forms end the loop on a failure instead of throwing, so a missing folder just
  // has nothing to clear.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!ours(name)) continue;
    const std::string path = it->path().string();
    int fd =
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folders ? O_DIRECTORY : 0));
    if (fd < 0) continue;
    struct stat held, named;
    auto isKind = [&] {
      return folders ? S_ISDIR(held.st_mode) && held.st_uid == ::geteuid() : S_ISREG(held.st_mode);
    };
    // The order matters. The lock is tried without waiting, as a refusal means someone still holds
    // the entry. Only under the lock is the name looked up again: if it was renamed away, lstat
    // fails, and if another entry took it, inode or device differ. Either way nothing is removed.
    if (::fstat(fd, &held) == 0 && isKind() && held.st_mtime < before &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
      std::error_code rm;
      if (folders)
        std::filesystem::remove_all(path, rm);
      else
        ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

// The temporary files that earlier, killed writes of the same file left behind.
void removeStaleTmps(const std::string& dir, const std::string& prefix) {
  removeUnheld(
      dir, Entries::Files, [&](std::string_view name) { return isOurTmp(name, prefix); },
      std::numeric_limits<time_t>::max());
}

// Makes a rename in dir durable. Best effort: a file system that cannot sync folders keeps
// the rename as it is.
Error syncDir(const std::string& dir, const std::string& path) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error();
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  // Only an I/O error is passed on, as the rename may then not have reached the disk.
  if (rc != 0 && e == EIO) return ErrnoError("write " + path, e);
  return Error();
}

}  // namespace

void RemoveStaleTemps(const std::string& dir, std::chrono::seconds age) {
  // The age becomes a point in time: at 1000 with age 60, an entry changed at 939 goes and one
  // changed at 940 stays.
  removeUnheld(dir, Entries::Files, isAnyTmp, ::time(nullptr) - static_cast<time_t>(age.count()));
}

// The returned descriptor is that of the file now at path, since a rename keeps the inode and so
// the lock. Failures to write, sync or rename close it and remove the temporary file; a failed
// folder sync only closes it, because the new file already stands at path.
Result<int> WriteFileHeld(const std::string& path, std::string_view data, mode_t mode) {
  std::filesystem::path p(path);
  std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  const std::string prefix = tmpPrefix(p);
  removeStaleTmps(dir, prefix);
  // One generator per thread needs no lock. The digits only make a clash unlikely; O_EXCL below is
  // what detects one.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string tmp;
  int fd = -1;
  // The temporary file is locked while it is written, so that a concurrent writer's clean-up
  // (above) knows it is in flight. One that was removed before we held the lock is made again.
  for (int attempt = 0; fd < 0; ++attempt) {
    tmp = dir + "/" + prefix + std::to_string(rng() % 1000000000);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      // A taken name is tried again with new digits: attempts 0 to 4 go on, the sixth returns the
      // error.
      if (errno == EEXIST && attempt < 5) continue;
      return fail(ErrnoError("open " + tmp, errno));
    }
    struct stat held, named;
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &held) != 0) break;  // unlocked: still written
    // The descriptor outlives an unlink, so the name must be compared by inode and device. Data
    // written to a file that lost its name could not be renamed into place.
    if (::stat(tmp.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
      ::close(fd);
      fd = -1;
      if (attempt >= 5) return fail(Error("open " + tmp + ": removed while it was made"));
    }
  }
  size_t off = 0;
  // write() may take only part of the data, so off marks where the next call goes on.
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(ErrnoError("write " + path, e));
    }
    off += static_cast<size_t>(n);
  }
  // Must come before the rename, or a crash could leave path naming a file whose data never
  // reached the disk.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(ErrnoError("write " + path, e));
  }
  // Renamed while still locked: a clean-up never sees it unlocked under its temporary name.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(ErrnoError("rename " + path, e));
  }
  if (Error e = syncDir(dir, path)) {
    ::close(fd);
    return fail(e);
  }
  return fd;
}

Error WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  auto fd = WriteFileHeld(path, data, mode);
  if (!fd) return fd.error();
  // Some file systems report a delayed write error only at close. Closing also gives up the lock
  // WriteFileHeld left on.
  if (::close(*fd) != 0 && errno == EIO) return ErrnoError("write " + path, EIO);
  return Error();
}

void RemoveStaleWrites(const std::string& path) {
  std::filesystem::path p(path);
  removeStaleTmps(p.has_parent_path() ? p.parent_path().string() : ".", tmpPrefix(p));
}

std::string TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return tmp && *tmp ? tmp : "/tmp";
}

Result<HeldFolder> MakeHeldFolder(std::string pathTemplate) {
  for (int attempt = 0;; ++attempt) {
    // mkdtemp writes into its argument, so each attempt needs a fresh copy of the template.
    std::string dir = pathTemplate;
    if (!::mkdtemp(dir.data())) return fail(ErrnoError("mkdtemp " + dir, errno));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(ErrnoError("open " + dir, errno));
    // A folder removed meanwhile stays open through fd, but its link count is 0, which the test
    // below looks for.
    struct stat st {};
    // A clean-up may have taken it for a leftover before it was locked: make another.
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      if (attempt >= 5) return fail(Error("mkdtemp " + dir + ": removed while it was made"));
      continue;
    }
    return HeldFolder{std::move(dir), fd};
  }
}

bool HeldFolderName(std::string_view name, std::string_view prefix) {
  // With prefix "run-", "run-aB3xYz" matches and "run-aB3" does not, as exactly six characters
  // must follow.
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

void RemoveUnheld(const std::string& dir, Entries kind, const std::function<bool(std::string_view)>& ours) {
  // The largest time_t lifts the age limit, leaving name, kind and lock to decide.
  removeUnheld(dir, kind, ours, std::numeric_limits<time_t>::max());
}

Error AppendFile(const std::string& path, std::string_view data, mode_t mode) {
  // O_APPEND puts each write at the current end, so what other writers appended is not
  // overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == ELOOP) return Error("open " + path + ": a link, not a regular file");
    // A FIFO without a reader, a folder.
    if (errno == ENXIO || errno == EISDIR) return Error("open " + path + ": not a regular file");
    return ErrnoError("open " + path, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return ErrnoError("stat " + path, e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error("open " + path + ": not a regular file");
  }
  size_t off = 0;
  int err = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno; ENOSPC stands for it, and the loop ends instead of
      // spinning.
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    off += static_cast<size_t>(n);
  }
  // After an append the offset is just past our last byte. If the file's size equals it, nothing
  // followed and our part can be cut: with 100 bytes before and 30 of 50 written, end is 130 and
  // the file goes back to 100. Otherwise the partial data stays, since cutting would take another
  // writer's bytes.
  if (off > 0 && off < data.size()) {
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= 0 && ::fstat(fd, &st) == 0 && st.st_size == end)
      (void)::ftruncate(fd, end - static_cast<off_t>(off));
  }
  // A failed close counts only when no write failed before it, so the first error is kept.
  if (::close(fd) != 0 && errno == EIO && err == 0) err = EIO;
  if (err != 0) return ErrnoError("write " + path, err);
  return Error();
}

namespace {

// "x is a link, not a folder: it points to y".
Error linkRefused(const std::string& path, const std::string& name, std::string_view what) {
  char buf[4096];
  // readlink adds no terminator, so n gives the length of the text.
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  std::string to = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("elsewhere");
  return Error(name + " is a link, not a " + std::string(what) + ": it points to " + to);
}

}  // namespace

Error RealDir(const std::string& path, std::string_view shown) {
  const std::string name = shown.empty() ? path : std::string(shown);
  struct stat st {};
  // lstat looks at the link itself, where stat would report the folder behind it.
  if (::lstat(path.c_str(), &st) != 0) return ErrnoError(name, errno);
  if (S_ISLNK(st.st_mode)) return linkRefused(path, name, "folder");
  if (!S_ISDIR(st.st_mode)) return Error(name + " is not a folder");
  return Error();
}

Error NoLink(const std::string& path, std::string_view shown) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Error();
  return linkRefused(path, shown.empty() ? path : std::string(shown), "file");
}

Error MakeRealDir(const std::string& path, mode_t mode, std::string_view shown) {
  // Returns at once when the folder is there or the error is not absence; only ErrNoEntry goes on
  // to create it.
  if (Error e = RealDir(path, shown); !e || !e.is(ErrNoEntry())) return e;
  if (Error e = MakeDirs(path, mode)) return e;
  // Checked again, because MakeDirs also accepts a link to a folder that appeared in the meantime.
  return RealDir(path, shown);
}

Error MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return Error();
  std::string cur;
  // Runs one step past the end so that the last part is made too: "/a/b" makes "/a", then "/a/b".
  // The empty part before a leading slash is skipped.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      cur = path.substr(0, i);
      if (cur.empty()) continue;
      if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return ErrnoError("mkdir " + cur, errno);
    }
  }
  // EEXIST is also what mkdir gives for a plain file, so the end result needs its own check.
  if (!IsDir(path)) return Error("mkdir " + path + ": not a directory");
  return Error();
}

bool FileExists(const std::string& path) {
  struct stat st;
  // Follows links, so a link whose target is missing counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

std::string SanitizeDumpName(std::string_view name) {
  std::string out;
  // True inside a replaced stretch, so "a/../b" gives "a_b". A "_" in the name itself is kept and
  // ends the stretch: "/_/" gives "___".
  bool run = false;
  for (unsigned char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (ok) {
      out += static_cast<char>(c);
      run = false;
    } else if (!run) {
      out += '_';
      run = true;
    }
  }
  return out;
}

}  // namespace quorvel
