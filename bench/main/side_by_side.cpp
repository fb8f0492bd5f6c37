/*
 * Times two callables against each other inside one registered benchmark. The registered lambda
 * owns both callables, warms them up, picks a call count, then stores per-call microseconds and a
 * ratio for each round. After the last round these samples are reduced to counters by interpolated
 * percentiles.
 */
#include "side_by_side.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Needs a non-empty v, since size() - 1 would wrap at zero. With 40 values and p = 0.9, pos is
// 35.1: a tenth of the way from v[35] to v[36].
double at(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  double pos = p * static_cast<double>(v.size() - 1);
  size_t lo = static_cast<size_t>(std::floor(pos));
  size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

// Seconds for n calls.
double timed(const std::function<void()>& f, long n) {
  auto t0 = Clock::now();
  for (long i = 0; i < n; ++i) f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

benchmark::internal::Benchmark* SideBySide(const std::string& name, std::function<void()> ours,
                                           std::function<void()> bare, SideBySideOptions opts) {
  auto run = [ours = std::move(ours), bare = std::move(bare), opts](benchmark::State& state) {
    // One call of each first: fills caches and sets the calls per round.
    double first = std::max(timed(ours, 1), timed(bare, 1));
    // The slower first call sets n for both sides: at 2 ms a round, 30 us gives 66 calls, while 5
    // ms gives 0, raised to 1.
    long n = std::max(1L, static_cast<long>(opts.roundMs / 1000.0 / std::max(first, 1e-9)));
    std::vector<double> mine, theirs, ratios;
    long round = 0;
    for (auto _ : state) {
      double a, b;
      if (round++ % 2 == 0) {
        a = timed(ours, n);
        b = timed(bare, n);
      } else {
        b = timed(bare, n);
        a = timed(ours, n);
      }
      // Seconds per call, not per round, so the reported time does not depend on n.
      state.SetIterationTime(a / static_cast<double>(n));
      mine.push_back(a / static_cast<double>(n) * 1e6);
      theirs.push_back(b / static_cast<double>(n) * 1e6);
      ratios.push_back(b > 0 ? a / b : 0);
    }
    // Without samples, at() would index an empty vector.
    if (ratios.empty()) return;
    state.counters["ours_us"] = at(mine, 0.5);
    state.counters["bare_us"] = at(theirs, 0.5);
    state.counters["ratio"] = at(ratios, 0.5);
    state.counters["ratio_lo"] = at(ratios, 0.1);
    state.counters["ratio_hi"] = at(ratios, 0.9);
  };
  return benchmark::RegisterBenchmark(name.c_str(), run)
      ->UseManualTime()
      ->Iterations(opts.rounds)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace quorvel::bench
