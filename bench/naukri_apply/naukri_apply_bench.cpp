// A live run with the real Naukri driver over 20 fake jobs, each with a three-question
// screening chat, application delays 0. Reports the program's own CPU time per application:
// user + system time of this process less that of the fake portal's server threads (which
// run in this process for convenience), so neither Chromium nor the fake is counted. The
// code's fixed waits pass ten times faster than the clock they read (as in the tests) unless
// QV_BENCH_REAL_TIME is set.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "naukri/apply_world.h"

namespace {

using namespace quorvel;

double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the given threads of this process (exited ones count 0).
double threadsCPU(const std::set<std::string>& tids) {
  double ticks = 0;
  for (const auto& t : tids) {
    std::ifstream f("/proc/self/task/" + t + "/stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // Fields after the name: state is 3rd overall; utime and stime are the 14th and 15th.
    for (int i = 3; i <= 13 && rest >> field; ++i) {
    }
    long long ut = 0, st = 0;
    rest >> ut >> st;
    ticks += static_cast<double>(ut + st);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The threads of this process other than the calling one.
std::set<std::string> otherThreads() {
  std::set<std::string> out;
  std::string self = std::to_string(::gettid());
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n != self) out.insert(n);
    }
    ::closedir(d);
  }
  return out;
}

void BM_LiveRunTwentyJobs(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<applytest::World>();
    if (std::getenv("QV_BENCH_REAL_TIME")) {
      SetSleepForTest(nullptr);
      SetClockForTest(nullptr);
    }
    auto ids = world->AddJobs(20);
    // The fake portal's server threads (its listener and worker pool) start right after it
    // listens; the program's come later.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::set<std::string> fake = otherThreads();
    state.ResumeTiming();
    double cpu0 = cpuSeconds(), fake0 = threadsCPU(fake);
    auto out = world->Run(Context::Background());
    double fakeCPU = threadsCPU(fake) - fake0;
    double cpu = cpuSeconds() - cpu0 - fakeCPU;
    state.PauseTiming();
    int applied = 0, received = 0;
    for (const auto& r : out.report.rows) applied += r.status == "applied";
    for (const auto& id : ids) received += world->apply.Applications(id);
    if (applied == 0 || received == 0) {
      std::string why = "no application reached the fake portal: nothing measured";
      for (const auto& n : out.report.notes) why += "; " + n;
      state.SkipWithError(why.c_str());
      break;
    }
    state.counters["applied"] = applied;
    state.counters["received_by_fake"] = received;
    state.counters["cpu_s_program"] = cpu;
    state.counters["cpu_s_fake_portal"] = fakeCPU;
    state.counters["cpu_ms_per_application"] = applied > 0 ? cpu * 1000.0 / applied : 0;
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LiveRunTwentyJobs)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
