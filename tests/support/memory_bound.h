// Memory bounds of the tests. Under AddressSanitizer the resident memory a bound measures holds
// the sanitizer's shadow, the red zones around each block and its quarantine of freed blocks,
// so the bound is widened by the factor the build gives (QUORVEL_MEMORY_FACTOR, set by
// quorvel_test for that build only).
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace quorvel::testing {

#ifdef QUORVEL_MEMORY_FACTOR
inline constexpr long kMemoryFactor = QUORVEL_MEMORY_FACTOR;
#else
inline constexpr long kMemoryFactor = 1;
#endif

// kib in an ordinary build, kMemoryFactor times kib under AddressSanitizer.
constexpr long MemoryBound(long kib) { return kib * kMemoryFactor; }

// A field of this process's /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unknown.
inline long StatusKiB(std::string_view field) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  return -1;
}

}  // namespace quorvel::testing
