// What the reader's children share: their limits, set before the file is opened, and their
// output.
#include "resume/child.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string_view>

namespace quorvel::resume {

bool WriteOut(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int RunReader(int argc, char** argv, int (*read)(const char* path)) {
  if (argc != 2) return kReaderUsage;
  // SIGXCPU at the soft limit ends the process; the hard limit is the backstop (SIGKILL).
  struct rlimit cpu {};
  cpu.rlim_cur = kReaderCPUSeconds;
  cpu.rlim_max = kReaderCPUSeconds + 1;
  struct rlimit core {};
  ::setrlimit(RLIMIT_CORE, &core);
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return 1;
    // A sanitizer reserves terabytes of address space up front, so its builds go without.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  struct rlimit space {};
  space.rlim_cur = space.rlim_max = kReaderAddressSpace;
  if (::setrlimit(RLIMIT_AS, &space) != 0) return 1;
#endif
  try {
    return read(argv[1]);
  } catch (const std::exception&) {
    return kReaderUnreadable;
  } catch (...) {
    return kReaderUnreadable;
  }
}

}  // namespace quorvel::resume
