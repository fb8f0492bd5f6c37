// The benchmarks' main: runs every benchmark five times unless told otherwise
// (--benchmark_repetitions) and prints, per benchmark, the mean, median, 95th percentile and
// spread of the repetitions instead of each one. The percentile is computed here from the
// repetitions, so a benchmark must not ask for ReportAggregatesOnly (that hides them). Exits 1 when a
// benchmark failed (a run that measured nothing reports itself with SkipWithError), so `make bench` fails
// with it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

// Linear interpolation between the closest ranks (the 95th percentile of 5 values lies
// between the 4th and the 5th).
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  double pos = p * static_cast<double>(v.size() - 1);
  size_t lo = static_cast<size_t>(std::floor(pos));
  size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

class Reporter : public benchmark::ConsoleReporter {
 public:
  explicit Reporter(OutputOptions opts) : ConsoleReporter(opts) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& r : runs) {
      if (r.error_occurred) failed_ = true;
      if (r.run_type == Run::RT_Iteration && r.repetitions > 1 && !r.error_occurred) {
        reps_[r.run_name.str()].push_back(r);
        continue;
      }
      shown.push_back(r);
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        auto it = reps_.find(r.run_name.str());
        if (it != reps_.end()) shown.push_back(p95(r, it->second));
      }
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  bool failed() const { return failed_; }

 private:
  // The median row with every figure replaced by its 95th percentile over the repetitions.
  // Aggregate rows keep accumulated times scaled as the library scales them: per repetition
  // time times repetitions over iterations per repetition.
  static Run p95(const Run& median, const std::vector<Run>& reps) {
    Run out = median;
    out.aggregate_name = "p95";
    double scale = static_cast<double>(reps.size()) / static_cast<double>(reps.front().iterations);
    std::vector<double> real, cpu;
    for (const Run& r : reps) {
      real.push_back(r.real_accumulated_time);
      cpu.push_back(r.cpu_accumulated_time);
    }
    out.real_accumulated_time = percentile(real, 0.95) * scale;
    out.cpu_accumulated_time = percentile(cpu, 0.95) * scale;
    for (auto& [name, counter] : out.counters) {
      std::vector<double> vals;
      for (const Run& r : reps) {
        auto c = r.counters.find(name);
        if (c != r.counters.end()) vals.push_back(c->second.value);
      }
      counter.value = percentile(vals, 0.95);
    }
    return out;
  }

  std::map<std::string, std::vector<Run>> reps_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (int i = 1; i < argc; ++i)
    repetitionsGiven |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  static char kRepetitions[] = "--benchmark_repetitions=5";
  if (!repetitionsGiven) args.insert(args.begin() + 1, kRepetitions);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  // Colours only on a terminal, as the library's own main does.
  const char* term = std::getenv("TERM");
  bool color = ::isatty(STDOUT_FILENO) && term && std::strcmp(term, "dumb") != 0;
  Reporter reporter(color ? benchmark::ConsoleReporter::OO_Color : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.failed() ? 1 : 0;
}
