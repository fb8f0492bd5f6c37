// The run pipeline: one application run of one profile on one portal, and the company-link
// pass. Both run on the caller's task and start no task; everything they tell the user goes
// through the Logger and the callbacks given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "config/profile.h"
#include "engine/answerer.h"
#include "engine/report.h"
#include "engine/types.h"

namespace quorvel::engine {

// What a run gives back: always a report; htmlPath is empty when the HTML file could not be
// written.
struct RunOutcome {
  Report report;
  std::string htmlPath;
  int reportRewrites = 0;  // in-progress rewrites of the report files during the run
};

// One run. `test`: nothing is applied and nothing stored about jobs. `limit`: most
// applications for this run, 0 or less for no limit of its own. `ask`, `learn`, `ai`, `form`
// and `fit` may be empty; `portal` "linkedin" selects LinkedIn, anything else Naukri; `ids`
// are jobs to re-apply to (empty for an ordinary run); `pause` may be null. Stop is the
// cancellation of ctx.
RunOutcome Run(const Context& ctx, const config::Profile& profile, const OpenFunc& opener,
               const Logger& logger, bool test, int limit, AskFunc ask, LearnFunc learn, AIFunc ai,
               FormFunc form, FitFunc fit, std::string_view portal, const std::vector<std::string>& ids,
               Pause* pause);

// Reads the job pages of company-site jobs that wait for the user without a company address
// and stores the addresses found. Never applies; everything is logged and stored.
void FindCompanyLinks(const Context& ctx, const config::Profile& profile, const OpenFunc& opener,
                      const Logger& logger);

}  // namespace quorvel::engine
