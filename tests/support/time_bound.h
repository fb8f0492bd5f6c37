// Time bounds of the tests. A sanitizer build runs everything several times slower, so a bound
// there would measure the instrumentation: it is widened by the factor the build also gives the
// tests' time limits (QUORVEL_TIME_FACTOR, set by quorvel_test).
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace quorvel::testing {

#ifdef QUORVEL_TIME_FACTOR
inline constexpr int kTimeFactor = QUORVEL_TIME_FACTOR;
#else
inline constexpr int kTimeFactor = 1;
#endif

// d in an ordinary build, kTimeFactor times d in a sanitizer build.
template <class Duration>
constexpr Duration TimeBound(Duration d) {
  return d * kTimeFactor;
}

// The processor time used so far by this process (RUSAGE_SELF) or by its children that have
// ended (RUSAGE_CHILDREN), user and system: unlike the time on the clock, the machine's other
// load leaves it be.
inline std::chrono::duration<double> ProcessorTime(int who) {
  struct rusage ru {};
  ::getrusage(who, &ru);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return std::chrono::duration<double>(sec(ru.ru_utime) + sec(ru.ru_stime));
}

}  // namespace quorvel::testing
