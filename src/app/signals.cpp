#include "app/signals.h"

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace quorvel::app {
namespace {

std::mutex mu;
std::function<void()> current;

sigset_t interruptSet() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  sigaddset(&s, SIGHUP);
  return s;
}

}  // namespace

void WatchInterrupts() {
  sigset_t s = interruptSet();
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
  std::thread([s] {
    while (true) {
      int sig = 0;
      if (sigwait(&s, &sig) != 0) continue;
      std::function<void()> f;
      {
        std::lock_guard lk(mu);
        f = current;
      }
      if (!f) std::_Exit(128 + sig);
      f();
    }
  }).detach();
}

void OnInterrupt(std::function<void()> action) {
  std::lock_guard lk(mu);
  current = std::move(action);
}

}  // namespace quorvel::app
