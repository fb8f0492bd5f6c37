// quorvel-resumetext KIND PATH: the resume reader's child. It sets its own limits first, so a
// damaged or hostile file that keeps a library busy is ended here, not in the program.
// Exit 0: text written. 2: not readable. 3: locked with a password. 4: refused, the output
// giving the reason. 64: wrong use.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string_view>

#include "resume/child.h"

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

}  // namespace quorvel::resume

int main(int argc, char** argv) {
  using namespace quorvel::resume;
  if (argc != 3) return kReaderUsage;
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
  const std::string_view kind = argv[1];
  try {
    if (kind == "pdf") return PrintPDFText(argv[2]);
    if (kind == "docx") return PrintDocxText(argv[2]);
    return kReaderUsage;
  } catch (const std::exception&) {
    return kReaderUnreadable;
  } catch (...) {
    return kReaderUnreadable;
  }
}
