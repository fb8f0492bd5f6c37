/*
 * Keeps headless runs of one profile apart through a file whose existence is the lock. AcquireLock
 * creates it, writes the process id, closes it and hands the path to a RunLock, whose thread keeps
 * the file time fresh until Release. No descriptor stays open, so other runs judge the lock by the
 * file and its age alone.
 */
#include "app/runlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace quorvel::app {

// A file exactly 7800 s old still counts as held, and so does one with a time in the future, whose
// age is negative. At the default renewal of 300 s, a live run would have to miss about 26
// renewals to look stale.
bool StaleLock(TimePoint mtime, TimePoint now) { return now - mtime > kStaleLock; }

namespace {

// Creates the file exclusively; gives the descriptor or errno.
int createLock(const std::string& path, int& err) {
  // O_EXCL makes the test and the creation one step, so of two launches at the same moment only
  // one gets a descriptor.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  err = fd < 0 ? errno : 0;
  return fd;
}

bool staleFile(const std::string& path) {
  struct stat st {};
  // A file that cannot be examined counts as not stale, so it is not deleted.
  if (::lstat(path.c_str(), &st) != 0) return false;
  auto mtime =
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return StaleLock(mtime, Now());
}

}  // namespace

Result<std::unique_ptr<RunLock>> AcquireLock(const config::Profile& profile,
                                             std::chrono::milliseconds refresh) {
  // Never made through a link in place of the profile folder.
  if (Error e = profile.CheckDir()) return fail(wrap("could not create the run lock", e));
  std::string path = JoinPath(profile.Dir(), ".run.lock");
  int err = 0;
  int fd = createLock(path, err);
  // A stale lock is deleted and the creation tried once more, so a lock that cannot be
  // deleted never makes this loop.
  if (fd < 0 && err == EEXIST && staleFile(path) && ::unlink(path.c_str()) == 0) fd = createLock(path, err);
  if (fd < 0) {
    if (err == EEXIST) return fail("another run is already in progress for " + profile.name);
    return fail(wrap("could not create the run lock", ErrnoError("open " + path, err)));
  }
  std::string pid = std::to_string(::getpid());
  ssize_t w = ::write(fd, pid.data(), pid.size());
  int werr = errno;
  ::close(fd);
  // A file without the whole process id is removed, or it would block later runs until it went
  // stale.
  if (w != static_cast<ssize_t>(pid.size())) {
    ::unlink(path.c_str());
    return fail(wrap("could not write the run lock", ErrnoError("write " + path, werr)));
  }
  return std::make_unique<RunLock>(path, refresh);
}

RunLock::RunLock(std::string path, std::chrono::milliseconds refresh) : path_(std::move(path)) {
  th_ = std::thread([this, refresh] {
    std::unique_lock lk(mu_);
    // The wait gives false when `refresh` passes without a stop, which renews the file time; a
    // stop wakes it early and ends the loop.
    while (!cv_.wait_for(lk, refresh, [this] { return stop_; }))
      ::utimensat(AT_FDCWD, path_.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  });
}

void RunLock::Release() {
  // After the first Release the thread is no longer joinable, so the destructor does not delete a
  // lock that another run has made since.
  if (!th_.joinable()) return;
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // Joined before the file is deleted, so no late renewal can touch a successor's lock, and
  // outside mu_, which the thread needs in order to finish.
  th_.join();
  ::unlink(path_.c_str());
}

RunLock::~RunLock() { Release(); }

}  // namespace quorvel::app
