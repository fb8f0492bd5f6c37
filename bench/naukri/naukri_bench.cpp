// One test run over 100 fake jobs: the engine's Run with the real Naukri driver in a real
// Chromium (DISPLAY must be set) against the fake Naukri. Reports the wall time and this
// process's own CPU time (the browser's processes not included).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "naukri/e2e_fixture.h"

namespace {

double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_NaukriTestRun100(benchmark::State& state) {
  quorvel::testing::NaukriRun r;
  r.AddJobs(100);
  r.s.profile.search.pagesPerQuery = 5;
  r.s.profile.limits.maxDetailPages = 200;
  r.s.profile.limits.dailyCap = 500;
  r.s.profile.limits.maxPerCompany = 100;
  for (auto _ : state) {
    double cpu0 = cpuSeconds();
    auto out = r.Run();
    if (out.report.rows.empty()) {
      std::string why = "the run read no jobs: nothing measured";
      for (const auto& n : out.report.notes) why += "; " + n;
      state.SkipWithError(why.c_str());
      break;
    }
    state.counters["process_cpu_s"] = cpuSeconds() - cpu0;
    state.counters["rows"] = static_cast<double>(out.report.rows.size());
    state.counters["would_apply"] = out.report.Summary()["would_apply"];
  }
}
BENCHMARK(BM_NaukriTestRun100)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
