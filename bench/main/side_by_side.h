// A figure beside its bare baseline: the two are timed in the same interleaved rounds, so a
// loaded machine slows both alike and their ratio stays readable.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace quorvel::bench {

struct SideBySideOptions {
  int rounds = 40;       // rounds per repetition
  double roundMs = 2.0;  // each side's share of a round, at least one call
};

// Registers a benchmark whose iterations are rounds: `ours` called n times, then `bare` n
// times (the order swapped every other round); n is set in the first round so that one side
// takes about roundMs. Counters: ours_us and bare_us, the medians of the rounds' times per
// call; ratio, the median of the rounds' ratios, with ratio_lo and ratio_hi their 10th and
// 90th percentiles. The benchmark's own time is ours.
benchmark::internal::Benchmark* SideBySide(const std::string& name, std::function<void()> ours,
                                           std::function<void()> bare, SideBySideOptions opts = {});

}  // namespace quorvel::bench
