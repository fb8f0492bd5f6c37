#include "platform/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/text.h"

namespace quorvel::process {
namespace {

bool isExecutableFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

Result<std::string> resolve(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return fail("no program to start");
  std::string path = LookPath(argv[0]);
  if (path.empty()) return fail(ErrnoError("exec: " + Quoted(argv[0]), ENOENT));
  return path;
}

// posix_spawn's file actions and attributes, freed with this.
class SpawnSetup {
 public:
  SpawnSetup() {
    actionsOk_ = ::posix_spawn_file_actions_init(&fa_) == 0;
    attrOk_ = ::posix_spawnattr_init(&attr_) == 0;
  }
  ~SpawnSetup() {
    if (actionsOk_) ::posix_spawn_file_actions_destroy(&fa_);
    if (attrOk_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // A session of its own, stdin on inFd (/dev/null when it is -1), stdout on outFd (/dev/null
  // when it is -1) and stderr with it (on /dev/null when errorsToo is false), no other
  // descriptor of ours, every signal at its default and none blocked. inFd is above 2 when
  // given. Gives the posix_spawn error number of a step that could not be recorded (0 when all
  // were).
  int prepare(int outFd, bool errorsToo, int inFd) {
    if (!actionsOk_ || !attrOk_) return ENOMEM;
    int rc = 0;
    auto step = [&rc](int r) {
      if (rc == 0) rc = r;
    };
    if (outFd >= 0) {
      // The duplicates come first: outFd may itself be 0 when our stdin was closed.
      step(::posix_spawn_file_actions_adddup2(&fa_, outFd, STDOUT_FILENO));
      if (errorsToo)
        step(::posix_spawn_file_actions_adddup2(&fa_, outFd, STDERR_FILENO));
      else
        step(::posix_spawn_file_actions_addopen(&fa_, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
      if (inFd >= 0)
        step(::posix_spawn_file_actions_adddup2(&fa_, inFd, STDIN_FILENO));
      else
        step(::posix_spawn_file_actions_addopen(&fa_, STDIN_FILENO, "/dev/null", O_RDWR, 0));
    } else {
      step(::posix_spawn_file_actions_addopen(&fa_, STDIN_FILENO, "/dev/null", O_RDWR, 0));
      step(::posix_spawn_file_actions_adddup2(&fa_, STDIN_FILENO, STDOUT_FILENO));
      step(::posix_spawn_file_actions_adddup2(&fa_, STDIN_FILENO, STDERR_FILENO));
    }
    // Descriptors we did not mark close-on-exec (a listening socket, a store) stay ours.
    step(::posix_spawn_file_actions_addclosefrom_np(&fa_, STDERR_FILENO + 1));
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    step(::posix_spawnattr_setsigmask(&attr_, &none));
    step(::posix_spawnattr_setsigdefault(&attr_, &all));
    step(::posix_spawnattr_setflags(&attr_,
                                    POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    return rc;
  }

  const posix_spawn_file_actions_t* actions() const { return &fa_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t fa_{};
  posix_spawnattr_t attr_{};
  bool actionsOk_ = false;
  bool attrOk_ = false;
};

// Starts argv as our child (see SpawnSetup). glibc's posix_spawn starts it with
// clone(CLONE_VM|CLONE_VFORK): no page tables are copied, however large this process is, and
// an exec failure comes back as its result (the failed child already reaped).
Result<int> spawn(const std::vector<std::string>& argv, int outFd = -1, bool errorsToo = true,
                  int inFd = -1) {
  auto path = resolve(argv);
  if (!path) return fail(path.error());
  // An input on 1 or 2 (ours were closed) would be replaced by the output before it is read.
  struct Moved {
    int fd = -1;
    ~Moved() {
      if (fd >= 0) ::close(fd);
    }
  } moved;
  if (inFd >= 0 && inFd <= STDERR_FILENO) {
    moved.fd = ::fcntl(inFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved.fd < 0) return fail(ErrnoError("exec " + Quoted(argv[0]) + ": dup", errno));
    inFd = moved.fd;
  }
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  cargv.reserve(args.size() + 1);
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  SpawnSetup setup;
  if (int rc = setup.prepare(outFd, errorsToo, inFd)) return fail(ErrnoError("exec " + Quoted(argv[0]), rc));
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path->c_str(), setup.actions(), setup.attr(), cargv.data(), environ);
  if (rc != 0) return fail(ErrnoError("exec " + Quoted(argv[0]), rc));
  return static_cast<int>(pid);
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
  auto pid = spawn(argv);
  if (!pid) return pid;
  // The child is ours: a task of its own reaps it when it ends, so it never lingers as a zombie.
  // Without that task (no thread could be made) it is reaped when this process ends.
  try {
    std::thread([p = *pid] { WaitChild(p); }).detach();
  } catch (const std::system_error&) {
  }
  return pid;
}

Result<int> StartChild(const std::vector<std::string>& argv) { return spawn(argv); }

Result<int> StartWithOutput(const std::vector<std::string>& argv, int outFd, int inFd) {
  return spawn(argv, outFd, false, inFd);
}

Result<Finished> RunCollect(const std::vector<std::string>& argv) {
  int outPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return fail(ErrnoError("pipe", errno));
  auto pid = spawn(argv, outPipe[1]);
  ::close(outPipe[1]);
  if (!pid) {
    ::close(outPipe[0]);
    return fail(pid.error());
  }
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
  out.status = WaitChild(*pid);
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
    return Error("only http and https addresses can be opened: " + Quoted(url));
  auto r = StartDetached({"xdg-open", url});
  if (!r) return wrap("could not open the address", r.error());
  return Error();
}

}  // namespace quorvel::process
