#include "platform/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/text.h"

namespace quorvel::process {
namespace {

bool isExecutableFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Everything the child needs is prepared before fork: after it only async-signal-safe calls.
struct Prepared {
  std::string path;
  std::vector<std::string> args;
  std::vector<char*> argv;
};

Result<Prepared> prepare(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return fail("no program to start");
  Prepared p;
  p.path = LookPath(argv[0]);
  if (p.path.empty()) return fail(ErrnoError("exec: " + Q(argv[0]), ENOENT));
  p.args = argv;
  for (auto& a : p.args) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  return p;
}

// In the child: a new session, stdio on /dev/null (stdout and stderr on outFd when it is
// given), signals back to default, then exec. Writes errno to errFd when exec fails.
[[noreturn]] void execChild(const Prepared& p, int errFd, int outFd = -1) {
  ::setsid();
  int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(outFd >= 0 ? outFd : null, 1);
    ::dup2(outFd >= 0 ? outFd : null, 2);
    if (null > 2) ::close(null);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < 32; ++s) ::signal(s, SIG_DFL);
  ::execv(p.path.c_str(), p.argv.data());
  int e = errno;
  if (errFd >= 0) {
    ssize_t w = ::write(errFd, &e, sizeof e);
    (void)w;
  }
  ::_exit(127);
}

Result<int> readStartPipe(int fd, const std::string& prog) {
  // The pipe carries the grandchild's pid (detached start) and then errno on exec failure;
  // exec closes it (O_CLOEXEC).
  int vals[2] = {0, 0};
  size_t got = 0;
  char* buf = reinterpret_cast<char*>(vals);
  while (got < sizeof vals) {
    ssize_t n = ::read(fd, buf + got, sizeof vals - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < sizeof(int)) return fail("could not start " + Q(prog));
  if (got >= sizeof vals) return fail(ErrnoError("exec " + Q(prog), vals[1]));
  return vals[0];
}

}  // namespace

std::string LookPath(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : "";
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (auto& dir : Split(path, ":")) {
    std::string cand = JoinPath(dir.empty() ? "." : dir, name);
    if (isExecutableFile(cand)) return cand;
  }
  return "";
}

Result<int> StartDetached(const std::vector<std::string>& argv) {
  auto p = prepare(argv);
  if (!p) return fail(p.error());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ErrnoError("pipe", errno));
  pid_t mid = ::fork();
  if (mid < 0) {
    int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(ErrnoError("fork", e));
  }
  if (mid == 0) {
    ::close(fds[0]);
    pid_t g = ::fork();
    if (g < 0) ::_exit(1);
    if (g > 0) {
      int v = static_cast<int>(g);
      ssize_t w = ::write(fds[1], &v, sizeof v);
      (void)w;
      ::_exit(0);
    }
    execChild(*p, fds[1]);
  }
  ::close(fds[1]);
  int st = 0;
  while (::waitpid(mid, &st, 0) < 0 && errno == EINTR) {
  }
  return readStartPipe(fds[0], argv[0]);
}

Result<int> StartChild(const std::vector<std::string>& argv) {
  auto p = prepare(argv);
  if (!p) return fail(p.error());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ErrnoError("pipe", errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(ErrnoError("fork", e));
  }
  if (pid == 0) {
    ::close(fds[0]);
    int v = static_cast<int>(::getpid());
    ssize_t w = ::write(fds[1], &v, sizeof v);
    (void)w;
    execChild(*p, fds[1]);
  }
  ::close(fds[1]);
  auto r = readStartPipe(fds[0], argv[0]);
  if (!r) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return r;
  }
  return static_cast<int>(pid);
}

Result<Finished> RunCollect(const std::vector<std::string>& argv) {
  auto p = prepare(argv);
  if (!p) return fail(p.error());
  int errPipe[2], outPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return fail(ErrnoError("pipe", errno));
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    return fail(ErrnoError("pipe", e));
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    for (int fd : {errPipe[0], errPipe[1], outPipe[0], outPipe[1]}) ::close(fd);
    return fail(ErrnoError("fork", e));
  }
  if (pid == 0) {
    ::close(errPipe[0]);
    ::close(outPipe[0]);
    int v = static_cast<int>(::getpid());
    ssize_t w = ::write(errPipe[1], &v, sizeof v);
    (void)w;
    execChild(*p, errPipe[1], outPipe[1]);
  }
  ::close(errPipe[1]);
  ::close(outPipe[1]);
  // Read the output to its end first: a child writing more than a pipe holds would otherwise
  // wait for us while we wait for it.
  Finished out;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(outPipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.output.append(buf, static_cast<size_t>(n));
  }
  ::close(outPipe[0]);
  auto started = readStartPipe(errPipe[0], argv[0]);
  out.status = WaitChild(pid);
  if (!started) return fail(started.error());
  return out;
}

int WaitChild(int pid) {
  int st = 0;
  while (true) {
    pid_t r = ::waitpid(pid, &st, 0);
    if (r == pid) return st;
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

namespace {

// This user's processes (never our own) with an argument for which match() holds.
template <class Match>
std::vector<int> findByArg(Match match) {
  std::vector<int> out;
  const uid_t me = ::getuid();
  const pid_t self = ::getpid();
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    auto id = ParseWholeInt(e->d_name);
    if (!id || *id <= 0 || *id == self) continue;
    std::string base = std::string("/proc/") + e->d_name;
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || st.st_uid != me) continue;
    auto cmd = ReadFile(base + "/cmdline");
    if (!cmd) continue;
    std::string_view c = *cmd;
    size_t start = 0;
    while (start < c.size()) {
      size_t end = c.find('\0', start);
      if (end == std::string_view::npos) end = c.size();
      if (match(c.substr(start, end - start))) {
        out.push_back(static_cast<int>(*id));
        break;
      }
      start = end + 1;
    }
  }
  ::closedir(d);
  return out;
}

}  // namespace

std::vector<int> FindByUserDataDir(const std::string& folder) {
  if (folder.empty()) return {};
  const std::string want = "--user-data-dir=" + folder;
  return findByArg([&](std::string_view a) { return a == want; });
}

std::vector<int> FindByArgPrefix(const std::string& prefix) {
  if (prefix.empty()) return {};
  return findByArg([&](std::string_view a) { return a.substr(0, prefix.size()) == prefix; });
}

bool End(int pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  pid_t group = ::getpgid(pid);
  if (group == pid && group != ::getpgrp()) {
    if (::kill(-group, SIGKILL) == 0) return true;
  }
  return ::kill(pid, SIGKILL) == 0;
}

int EndAll(const std::vector<int>& pids) {
  int n = 0;
  for (int p : pids)
    if (End(p)) ++n;
  return n;
}

bool Alive(int pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  auto st = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!st) return false;
  // The state letter follows the parenthesised command name.
  size_t close = st->rfind(')');
  if (close == std::string::npos || close + 2 >= st->size()) return true;
  char state = (*st)[close + 2];
  return state != 'Z' && state != 'X';
}

Error OpenWithDesktop(const std::string& url) {
  std::string lower = ToLowerASCII(url);
  if (!StartsWith(lower, "http://") && !StartsWith(lower, "https://"))
    return Error("only http and https addresses can be opened: " + Q(url));
  auto r = StartDetached({"xdg-open", url});
  if (!r) return wrap("could not open the address", r.error());
  return Error();
}

}  // namespace quorvel::process
