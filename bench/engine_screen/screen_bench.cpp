// One job through the screening and scoring of a run: Precheck, FillFacts, Postcheck, Score,
// with a 6 KB description against a profile of 6 job types of 30 keywords each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "config/profile.h"
#include "engine/rules.h"
#include "engine/score.h"
#include "engine/score_detail.h"
#include "engine/screening.h"
#include "engine/screening_detail.h"
#include "side_by_side.h"
#include "textutil/textutil.h"

namespace {

using namespace quorvel;

config::Profile benchProfile() {
  config::Profile p = config::Default();
  p.user.currentCTC = 18;
  p.filters.minSalaryLPA = 20;
  p.user.noticePeriodDays = 60;
  p.user.headline = "Senior backend engineer";
  p.filters.skipITServices = true;
  p.filters.blockedCompanies = {"Foo Corp", "Bar Inc", "Baz Labs"};
  p.filters.minCompanyRating = 3.0;
  p.search.acceptExpMin = 3;
  p.search.acceptExpMax = 12;
  p.search.locations = {"Bengaluru", "Pune", "Hyderabad"};
  const char* names[] = {"Go", "Python", "Java", "Data", "Cloud", "Frontend"};
  for (int s = 0; s < 6; ++s) {
    config::Stack st;
    st.name = names[s];
    st.queries = {std::string(names[s]) + " developer", std::string(names[s]) + " engineer"};
    for (int k = 0; k < 30; ++k) st.keywords.push_back(std::string(names[s]) + "kw" + std::to_string(k));
    st.keywords[0] = "kubernetes";
    st.keywords[1] = "spring boot";
    st.keywords[2] = "ci/cd";
    st.keywords[3] = "c++";
    st.mustHaveAny = {"api", "service"};
    p.search.stacks.push_back(st);
  }
  p.answers.skillYears = {{"Go", 5}, {"Kubernetes", 3}, {"PostgreSQL", 4}, {"Kafka", 2}};
  return p;
}

// A typical ad: the facts stated near the top, the notice period at the very end.
// `nearMisses` fills every paragraph with words that pass each pattern's prefilter without
// matching, so every pattern scans the whole description (the worst case).
engine::Job benchJob(bool nearMisses = false) {
  engine::Job j;
  j.title = "Senior Backend Engineer - Platform";
  j.company = "Quux Software Pvt Ltd";
  j.locations = {"Bengaluru", "Remote"};
  j.postedHours = 20;
  j.applyType = "easy";
  j.salary = "Not disclosed";
  std::string para =
      "We are building the payments platform used by millions. You will design services and "
      "APIs in Go, run them on Kubernetes with CI/CD, and work with PostgreSQL, Kafka and Redis. "
      "You care about reliability, observability and clean code; you review designs and mentor "
      "engineers across teams. Gokw7 and Pythonkw12 experience is a plus.\n";
  if (nearMisses)
    para +=
        "Experience - broad. Skills that matter. Applicants welcome within 2 weeks; "
        "10 languages, immediate impact, pay is fair, 30 leaves per year, some days off.\n";
  std::string d = nearMisses ? "About the role\n"
                             : "About the role\nExperience: 5 - 8 years\n"
                               "Key Skills: Go, Kubernetes, PostgreSQL, Kafka\n";
  while (d.size() < 6000) d += para;
  d.resize(6000);
  d += "\nNotice period: 30 days or 45 days\n";
  j.description = d;
  return j;
}

// One job screened and scored as the run does it, with the prepared rules or the profile.
template <class Rules>
void screenAndScore(benchmark::State& state, const engine::Job& base, const Rules& rules) {
  for (auto _ : state) {
    engine::Job j = base;
    auto r1 = engine::Precheck(j, rules);
    auto filled = engine::FillFacts(j);
    auto r2 = engine::Postcheck(j, rules);
    engine::Score(j, rules);
    benchmark::DoNotOptimize(r1);
    benchmark::DoNotOptimize(r2);
    benchmark::DoNotOptimize(filled);
    benchmark::DoNotOptimize(j.score);
  }
}

void BM_ScreenAndScorePrepared(benchmark::State& state) {
  auto profile = benchProfile();
  engine::ProfileRules rules(profile);
  screenAndScore(state, benchJob(), rules);
}
BENCHMARK(BM_ScreenAndScorePrepared)->Unit(benchmark::kMicrosecond);

void BM_ScreenAndScoreWorstCase(benchmark::State& state) {
  auto profile = benchProfile();
  engine::ProfileRules rules(profile);
  screenAndScore(state, benchJob(true), rules);
}
BENCHMARK(BM_ScreenAndScoreWorstCase)->Unit(benchmark::kMicrosecond);

// The same through the plain (profile) forms, which prepare nothing.
void BM_ScreenAndScorePlain(benchmark::State& state) {
  auto profile = benchProfile();
  screenAndScore(state, benchJob(), profile);
}
BENCHMARK(BM_ScreenAndScorePlain)->Unit(benchmark::kMicrosecond);

void BM_PrepareRules(benchmark::State& state) {
  auto profile = benchProfile();
  for (auto _ : state) {
    engine::ProfileRules rules(profile);
    benchmark::DoNotOptimize(&rules);
  }
}
BENCHMARK(BM_PrepareRules)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
using namespace quorvel;
// One step at a time, on the typical job: 0 Precheck, 1 FillFacts, 2 Postcheck, 3 Score,
// 4 Job::Text, 5-9 the readers on the description (years, applicants, skills line, salary,
// notice), 10 the job types' keyword matcher.
void BM_Part(benchmark::State& state) {
  auto profile = benchProfile();
  engine::ProfileRules rules(profile);
  const engine::Job base = benchJob();
  engine::Job filledJob = base;
  engine::FillFacts(filledJob);
  int which = static_cast<int>(state.range(0));
  for (auto _ : state) {
    engine::Job j = which == 1 ? base : filledJob;
    switch (which) {
      case 0:
        benchmark::DoNotOptimize(engine::Precheck(j, rules));
        break;
      case 1:
        benchmark::DoNotOptimize(engine::FillFacts(j));
        break;
      case 2:
        benchmark::DoNotOptimize(engine::Postcheck(j, rules));
        break;
      case 3:
        engine::Score(j, rules);
        break;
      case 4:
        benchmark::DoNotOptimize(j.Text());
        break;
      case 5:
        benchmark::DoNotOptimize(engine::RoleYears(j.description));
        break;
      case 6:
        benchmark::DoNotOptimize(engine::ApplicantsInText(j.description));
        break;
      case 7:
        benchmark::DoNotOptimize(engine::SkillsInText(j.description));
        break;
      case 8:
        benchmark::DoNotOptimize(engine::SalaryInText(j.description));
        break;
      case 9:
        benchmark::DoNotOptimize(engine::ShortNoticeRequired(j.description));
        break;
      case 10: {
        std::vector<char> f;
        rules.matcher.Find(j.description, f);
        benchmark::DoNotOptimize(f);
        break;
      }
    }
  }
}
BENCHMARK(BM_Part)->DenseRange(0, 10)->Unit(benchmark::kMicrosecond);
}  // namespace

// Counting the job types' keywords in the ad, beside a tight loop over the same lower-cased
// text and word lists (the keywords lower-cased beforehand, one memmem scan per keyword): the
// plain count, which tests the keywords one by one as the loop does.
namespace {
using namespace quorvel;

bool bareHas(std::string_view kw, std::string_view text) {
  auto word = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  for (size_t pos = 0; pos + kw.size() <= text.size(); ++pos) {
    const void* hit = memmem(text.data() + pos, text.size() - pos, kw.data(), kw.size());
    if (!hit) return false;
    pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    size_t end = pos + kw.size();
    if ((pos == 0 || !word(text[pos - 1])) && (end == text.size() || !word(text[end]))) return true;
  }
  return false;
}

struct BareStack {
  std::vector<std::string> keywords, mustHaveAny;
  int full;
};

double bareBest(std::string_view text, const std::vector<BareStack>& stacks) {
  double best = 0;
  for (size_t i = 0; i < stacks.size(); ++i) {
    const auto& st = stacks[i];
    if (!st.mustHaveAny.empty() && std::none_of(st.mustHaveAny.begin(), st.mustHaveAny.end(),
                                                [&](const std::string& m) { return bareHas(m, text); }))
      continue;
    int hits = 0;
    for (const auto& k : st.keywords) hits += bareHas(k, text);
    best = std::max(best, std::min(1.0, static_cast<double>(hits) / st.full) / static_cast<double>(i + 1));
  }
  return best;
}

struct KeywordCase {
  config::Profile profile = benchProfile();
  std::vector<config::Stack> active = profile.search.ActiveStacks();
  engine::ProfileRules rules{profile};
  engine::Job job = benchJob();
  std::string text = job.Text();
  std::vector<BareStack> bare;
  KeywordCase() {
    for (const auto& st : active) {
      BareStack b;
      for (const auto& k : st.keywords) b.keywords.push_back(textutil::Lower(k));
      for (const auto& m : st.mustHaveAny) b.mustHaveAny.push_back(textutil::Lower(m));
      b.full = st.fullMatchHits < 1 ? 4 : st.fullMatchHits;
      bare.push_back(std::move(b));
    }
  }
};

KeywordCase& keywordCase() {
  static KeywordCase c;
  return c;
}

[[maybe_unused]] auto* kwPlain = bench::SideBySide(
    "KeywordCounts_vs_bare",
    [] { benchmark::DoNotOptimize(engine::stackFractionText(keywordCase().text, keywordCase().active)); },
    [] { benchmark::DoNotOptimize(bareBest(keywordCase().text, keywordCase().bare)); });

// A run's way: the job types' keywords matched in one pass (the whole Score, with its title
// and tag parts, beside the same tight loop).
[[maybe_unused]] auto* kwPrepared = bench::SideBySide(
    "KeywordCountsPrepared_vs_bare",
    [] {
      auto& c = keywordCase();
      engine::Score(c.job, c.rules, &c.text);
      benchmark::DoNotOptimize(c.job.score);
    },
    [] { benchmark::DoNotOptimize(bareBest(keywordCase().text, keywordCase().bare)); });
}  // namespace
