/*
 * Carries a signal from the handler through a pipe to a detached thread, which runs the action set
 * last. The mutex guards only that action; the handler never takes it, and the pipe's write end is
 * set before the handler is installed.
 */
#include "app/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace quorvel::app {
namespace {

std::mutex mu;
std::function<void()> current;
int pipeWrite = -1;

void onSignal(int sig) {
  // The write may change errno, which the interrupted code may be about to read.
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t w = ::write(pipeWrite, &b, 1);
  (void)w;
  errno = saved;
}

}  // namespace

void WatchInterrupts() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // the default actions stay
  pipeWrite = fds[1];
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  std::thread([fd = fds[0]] {
    while (true) {
      unsigned char b = 0;
      ssize_t n = ::read(fd, &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::function<void()> f;
      {
        std::lock_guard lk(mu);
        // Copied under the lock and called outside it, so an action may itself call OnInterrupt
        // without a deadlock.
        f = current;
      }
      // SIGINT is 2, so Ctrl+C gives 130.
      if (!f) std::_Exit(128 + b);
      f();
    }
  }).detach();
}

void OnInterrupt(std::function<void()> action) {
  std::lock_guard lk(mu);
  current = std::move(action);
}

}  // namespace quorvel::app
