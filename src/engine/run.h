// The run pipeline: one application run of one profile on one portal, and the company-link
// pass. Both run on the caller's task and start no task; everything they tell the user goes
// through the Logger and the callbacks given.
#pragma once

#include <memory>
#include <mutex>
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

// Whether a run applies. A test run applies to nothing and stores nothing about jobs.
enum class RunMode { Live, Test };

// What one run is asked to do.
struct RunOptions {
  RunMode mode = RunMode::Live;
  int limit = 0;                   // most applications for this run; 0 or less: no limit of its own
  std::string portal = "naukri";   // "linkedin" selects LinkedIn, anything else Naukri
  std::vector<std::string> ids{};  // jobs to re-apply to; empty for an ordinary run
};

// The callbacks of one run; each may be empty, `pause` may be null. A test run uses only `fit`
// and `pause`.
struct RunHooks {
  AskFunc ask{};
  LearnFunc learn{};
  AIFunc ai{};
  FormFunc form{};
  FitFunc fit{};
  Pause* pause = nullptr;
};

// The lines a logger that writes a file could not write, with the last reason; shared by the
// logger's copies and safe to use from any task.
class LogLosses {
 public:
  void Add(const Error& why);
  int Lines() const;
  std::string Reason() const;

 private:
  mutable std::mutex mu_;
  int lines_ = 0;
  std::string reason_;
};

// A Logger that keeps its losses: a run given one notes in its report when its log is incomplete.
struct LosingLogger {
  Logger log;
  std::shared_ptr<LogLosses> losses;
  void operator()(std::string_view kind, std::string_view text) const { log(kind, text); }
};

// One run. Stop is the cancellation of ctx.
RunOutcome Run(const Context& ctx, const config::Profile& profile, const OpenFunc& opener,
               const Logger& logger, const RunOptions& opts, RunHooks hooks);

// Reads the job pages of company-site jobs that wait for the user without a company address
// and stores the addresses found. Never applies; everything is logged and stored.
void FindCompanyLinks(const Context& ctx, const config::Profile& profile, const OpenFunc& opener,
                      const Logger& logger);

}  // namespace quorvel::engine
