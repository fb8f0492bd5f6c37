// A test run over thousands of scripted jobs with no waits: the per-job steps, the store's
// reads and the report rewrites after each result.
#include <benchmark/benchmark.h>

#include <string>

#include "fakes/scenario.h"

namespace {

using quorvel::engine::JobPtr;
using quorvel::fakes::Scenario;

// failEvery: every n-th job page fails (a "failed" row, which rewrites the report); 1 = all.
void runJobs(benchmark::State& state, int jobs, int failEvery) {
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Scenario>();
    s->profile.limits.dailyCap = jobs * 2;
    s->profile.limits.maxDetailPages = jobs * 2;
    s->portal->search = [jobs](std::string_view, bool, int,
                               int page) -> quorvel::Result<std::vector<JobPtr>> {
      std::vector<JobPtr> out;
      if (page != 1) return out;
      for (int i = 0; i < jobs; ++i) {
        auto j = std::make_shared<quorvel::engine::Job>(Scenario::GoodJob(
            "j" + std::to_string(i), "Senior Golang Developer", "Firm" + std::to_string(i), i % 48));
        out.push_back(std::move(j));
      }
      return out;
    };
    for (int i = 0; i < jobs; i += failEvery)
      s->portal->details["j" + std::to_string(i)].err = quorvel::Error("timeout");
    state.ResumeTiming();

    auto out = s->Run({.mode = quorvel::engine::RunMode::Test, .limit = jobs * 2});

    state.PauseTiming();
    state.counters["rows"] = static_cast<double>(out.report.rows.size());
    state.counters["rewrites"] = out.reportRewrites;
    s.reset();
    state.ResumeTiming();
  }
}

void BM_TestRun5000Mixed(benchmark::State& state) { runJobs(state, 5000, 3); }
void BM_TestRun5000AllFailed(benchmark::State& state) { runJobs(state, 5000, 1); }

BENCHMARK(BM_TestRun5000Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TestRun5000AllFailed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
