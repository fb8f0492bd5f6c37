// The score's parts and the plan of searches of a run: the engine's own (its sources, tests and
// benchmarks). Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/profile.h"
#include "engine/types.h"

namespace quorvel::engine {

struct StackFit {
  std::string name;     // the best job type; empty when none fitted
  double fraction = 0;  // 0..1
};
// The best-fitting job type of `stacks` (in their order, weighted by position).
StackFit stackFraction(const Job& job, const std::vector<config::Stack>& stacks);
// The same over a job text already made with Job::Text().
StackFit stackFractionText(std::string_view lowerText, const std::vector<config::Stack>& stacks);

// Share (0..1) of the job's tags the candidate has; -1 when the job has no tags.
double TagOverlap(const Job& job, const config::Profile& profile);
// Skill names of answers.skill_years, then every job type's keywords; lower case.
std::vector<std::string> userSkillTerms(const config::Profile& profile);

struct LocationFit {
  std::string place;  // as the candidate wrote it, "Remote", or empty
  double fraction = 0;
};
LocationFit locationFraction(const Job& job, const config::Profile& profile);
// 1.0 for a top-seniority title, 0.7 for a mid one, else 0.4.
double seniorityFraction(std::string_view title, const config::Profile& profile);
double freshnessFraction(double ageHours);
double applicantsFraction(int count, const config::Profile& profile);
// To one decimal, halves away from zero.
double round1(double x);

// One planned search.
struct SearchStep {
  std::string stack;  // the job type's name
  std::string query;  // as the candidate wrote it
  int round = 0;      // 1 for each type's first query, 2 for the second, ...
};
// Round r takes the r-th query of each type in order; empty and repeated queries (by Norm)
// are left out.
std::vector<SearchStep> searchPlan(const std::vector<config::Stack>& activeStacks);

}  // namespace quorvel::engine
