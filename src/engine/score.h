// The job score: five parts out of the profile's weights (stack fit, freshness, applicants,
// place, seniority). Pure functions; thread-safe. Its parts and the run's search plan, which
// only the engine uses, are in score_detail.h.
#pragma once

#include <string>

#include "config/profile.h"
#include "engine/types.h"

namespace quorvel::engine {

class ProfileRules;  // rules.h

// Sets job.breakdown and job.score in place.
void Score(Job& job, const config::Profile& profile);
// The same with the profile's lists prepared once (rules.h). `lowerText`, when given, must be
// job.Text(); it saves making it again.
void Score(Job& job, const ProfileRules& rules, const std::string* lowerText = nullptr);

}  // namespace quorvel::engine
