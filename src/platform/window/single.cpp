#include "platform/window/single.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/files.h"

namespace quorvel::window {
namespace {

// A socket address for `path`; a path too long for sun_path gets an abstract name made from
// it, so two folders never share one.
socklen_t socketAddress(const std::string& path, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (path.size() < sizeof a.sun_path) {
    std::memcpy(a.sun_path, path.data(), path.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  }
  char name[64];
  int n = std::snprintf(name, sizeof name, "quorvel-%016zx", std::hash<std::string>{}(path));
  std::memcpy(a.sun_path + 1, name, static_cast<size_t>(n));
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
}

void listenFor(const std::string& sockPath, std::function<void()> onSecond) {
  sockaddr_un a;
  socklen_t len = socketAddress(sockPath, a);
  if (a.sun_path[0] != '\0') ::unlink(sockPath.c_str());  // left by a holder that died
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(s, 8) != 0) {
    ::close(s);
    return;
  }
  if (a.sun_path[0] != '\0') ::chmod(sockPath.c_str(), 0600);
  // Lives as long as the process, like the lock.
  std::thread([s, onSecond = std::move(onSecond)] {
    while (true) {
      int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      timeval tv{2, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char buf[64];
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n > 0 && onSecond) onSecond();
      ssize_t w = ::write(c, "ok\n", 3);
      (void)w;
      ::close(c);
    }
  }).detach();
}

// Tells the holder; true when it answered.
bool tellHolder(const std::string& sockPath) {
  sockaddr_un a;
  socklen_t len = socketAddress(sockPath, a);
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  bool ok = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), len) == 0) {
    timeval tv{3, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::write(s, "show\n", 5) == 5) {
      char buf[8];
      ok = ::read(s, buf, sizeof buf) > 0;
    }
  }
  ::close(s);
  return ok;
}

}  // namespace

Result<SingleInstance::Outcome> SingleInstance::Acquire(const std::string& folder, const std::string& id,
                                                        std::function<void()> onSecond) {
  (void)MakeDirs(folder, 0755);
  std::string lockPath = JoinPath(folder, id + ".lock");
  std::string sockPath = JoinPath(folder, id + ".sock");
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(ErrnoError("open " + lockPath, errno));
  // The holder may be starting (not listening yet) or ending (lock about to be free): try both
  // ways for a few seconds.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      listenFor(sockPath, std::move(onSecond));
      return Outcome::First;  // fd stays open: the lock lasts as long as the process
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int e = errno;
      ::close(fd);
      return fail(ErrnoError("lock " + lockPath, e));
    }
    if (tellHolder(sockPath) || std::chrono::steady_clock::now() >= until) {
      ::close(fd);
      return Outcome::Forwarded;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace quorvel::window
