// Memory bounds of the tests. Under AddressSanitizer the resident memory a bound measures holds
// the sanitizer's shadow, the red zones around each block and its quarantine of freed blocks,
// so the bound is widened by the factor the build gives (QUORVEL_MEMORY_FACTOR, set by
// quorvel_test for that build only).
#pragma once

namespace quorvel::testing {

#ifdef QUORVEL_MEMORY_FACTOR
inline constexpr long kMemoryFactor = QUORVEL_MEMORY_FACTOR;
#else
inline constexpr long kMemoryFactor = 1;
#endif

// kib in an ordinary build, kMemoryFactor times kib under AddressSanitizer.
constexpr long MemoryBound(long kib) { return kib * kMemoryFactor; }

}  // namespace quorvel::testing
