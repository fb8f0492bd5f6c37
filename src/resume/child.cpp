// What the reader's children share: their limits, set before the file is read, the file read
// from standard input, and their output.
#include "resume/child.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string_view>

#include "base/files.h"
#include "resume/limits.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own cap on the child's memory, in place of the address-space limit: a block
// past it, or any block once the resident memory is past it, is refused and the child ends.
static_assert(quorvel::resume::kReaderMemoryMB == 1024, "the options below name it");
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024:soft_rss_limit_mb=1024";
}
#endif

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

int RunReader(int argc, char** argv, int (*read)(std::string_view file)) {
  (void)argv;
  if (argc != 1) return kReaderUsage;
  // SIGXCPU at the soft limit ends the process; the hard limit is the backstop (SIGKILL).
  struct rlimit cpu {};
  cpu.rlim_cur = kReaderCPUSeconds;
  cpu.rlim_max = kReaderCPUSeconds + 1;
  struct rlimit core {};
  ::setrlimit(RLIMIT_CORE, &core);
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return 1;
    // A sanitizer reserves terabytes of address space up front, so its builds go without (under
    // AddressSanitizer its allocator keeps the cap, above).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  struct rlimit space {};
  space.rlim_cur = space.rlim_max = kReaderAddressSpace;
  if (::setrlimit(RLIMIT_AS, &space) != 0) return 1;
#endif
  try {
    auto file = ReadOpened(STDIN_FILENO, "standard input", kMaxResumeFile);
    if (!file) return kReaderUnreadable;
    return read(*file);
  } catch (const std::exception&) {
    return kReaderUnreadable;
  } catch (...) {
    return kReaderUnreadable;
  }
}

}  // namespace quorvel::resume
