// Time bounds of the tests. A sanitizer build runs everything several times slower, so a bound
// there would measure the instrumentation: it is widened by the factor the build also gives the
// tests' time limits (QUORVEL_TIME_FACTOR, set by quorvel_test).
#pragma once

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

}  // namespace quorvel::testing
