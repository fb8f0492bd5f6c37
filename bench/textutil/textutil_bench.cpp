/*
 * Times keyword search, lowercasing and normalising over one fixed 6 KB text. Each benchmark
 * builds its input before the timed loop, so only the library calls are measured. The two keyword
 * benchmarks share one keyword list and one counter, so their rates can be compared directly.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "textutil/textutil.h"

namespace {

using namespace quorvel::textutil;

// About 6 KB of a job description in mixed case, with a few non-ASCII characters.
std::string jobText() {
  const std::string para =
      "We are looking for a Senior Backend Engineer with strong experience in Java, Spring Boot and "
      "Microservices. You will design REST APIs, work with PostgreSQL and MySQL, deploy on AWS using "
      "Docker and Kubernetes, and keep our CI/CD pipelines green. Knowledge of Kafka, Redis and "
      "Elasticsearch is a plus. Bonus: Python scripting, Terraform, React or Node.js on the side. "
      "Location: Bengaluru / Pune – hybrid. Gehalt nach Vereinbarung, Café included. ";
  std::string s;
  while (s.size() < 6 * 1024) s += para;
  // The loop overshoots by up to one paragraph; the cut makes it exactly 6,144 bytes, counted in
  // bytes rather than characters.
  s.resize(6 * 1024);
  return s;
}

const std::vector<std::string>& keywords() {
  // Entries are lowercase because HasKwLower gets lowered text. The first 17 occur in the
  // paragraph once lowered; of the others only "sql" does, inside "postgresql" and "mysql", so
  // both hits and misses are timed.
  static const std::vector<std::string> k = {
      "java",          "spring boot", "microservices", "rest",  "postgresql", "mysql",
      "aws",           "docker",      "kubernetes",    "ci/cd", "kafka",      "redis",
      "elasticsearch", "python",      "terraform",     "react", "node.js",    "golang",
      "rust",          "c++",         "scala",         "spark", "hadoop",     "airflow",
      "sql",           "graphql",     "angular",       "vue",   "swift",      "kotlin",
  };
  return k;
}

// The counter multiplies the 30 keywords by the iterations and divides by the time: 1,000
// iterations in 0.5 s give 60,000 per second.
void BM_HasKwLower30(benchmark::State& state) {
  // Lowered once here, so the cost of lowercasing stays out of the result.
  const std::string text = Lower(jobText());
  const auto& kws = keywords();
  for (auto _ : state) {
    int found = 0;
    for (const std::string& k : kws) found += HasKwLower(k, text);
    benchmark::DoNotOptimize(found);
  }
  // Keyword tests per second, each over 6 KB; its inverse is the time per keyword.
  state.counters["kw"] =
      benchmark::Counter(static_cast<double>(kws.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HasKwLower30);

void BM_HasKw30(benchmark::State& state) {
  const std::string text = jobText();
  const auto& kws = keywords();
  for (auto _ : state) {
    int found = 0;
    // Takes the mixed-case text as it is, so any case handling is paid on every call.
    for (const std::string& k : kws) found += HasKw(k, text);
    benchmark::DoNotOptimize(found);
  }
  // Keyword tests per second, each over 6 KB; its inverse is the time per keyword.
  state.counters["kw"] =
      benchmark::Counter(static_cast<double>(kws.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HasKw30);

void BM_Lower6K(benchmark::State& state) {
  const std::string text = jobText();
  for (auto _ : state) benchmark::DoNotOptimize(Lower(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Lower6K);

void BM_Norm6K(benchmark::State& state) {
  const std::string text = jobText();
  for (auto _ : state) benchmark::DoNotOptimize(Norm(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Norm6K);

}  // namespace
