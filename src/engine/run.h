// The run pipeline: one application run of one profile on one portal, and the company-link
// pass. Both run on the caller's task and start no task; everything they tell the user goes
// through the Logger and the callbacks given.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "config/profile.h"
#include "engine/answerer.h"
#include "engine/daylog.h"
#include "engine/report.h"
#include "engine/types.h"

namespace quorvel::engine {

// How a run ended, set where its note is written; the headless run's exit code and the
// activity poll are made from it.
enum class RunEnd {
  Done,            // it ran to its end (a limit, the deadline or the page cap included)
  StoppedByUser,   // Stop, or Ctrl+C: "Run stopped by you."
  NotLoggedIn,     // "NOT LOGGED IN: ..."
  NoBrowser,       // "Could not start the browser: ..."
  StoppedByError,  // "STOPPED: ...", or a job store that did not open ("database error: ...")
  Crashed,         // "Run crashed: ..."
};
// "done", "stopped", "not_logged_in", "no_browser", "error", "crashed".
std::string_view RunEndName(RunEnd end);

// What a run gives back: always a report; htmlPath is empty when the HTML file could not be
// written.
struct RunOutcome {
  Report report;
  std::string htmlPath;
  int reportRewrites = 0;  // in-progress rewrites of the report files during the run
  RunEnd end = RunEnd::Done;
  Error err;  // what a run that could not begin ended with (its job store did not open)
};

// Whether a run applies. A test run applies to nothing and stores nothing about jobs.
enum class RunMode { Live, Test };

// What one run is asked to do.
struct RunOptions {
  RunMode mode = RunMode::Live;
  int limit = 0;  // most applications for this run; 0 or less: no limit of its own
  PortalKind portal = PortalKind::Naukri;
  std::vector<std::string> ids{};  // jobs to re-apply to; empty for an ordinary run
};

// The callbacks of one run; each may be empty, `pause` may be null. A test run uses only `fit`,
// `pause` and `logLoss`.
struct RunHooks {
  AskFunc ask{};
  LearnFunc learn{};
  AIFunc ai{};
  FormFunc form{};
  FitFunc fit{};
  Pause* pause = nullptr;
  // What the logger's file has lost so far (DayLog::Lost): the run notes the lines lost while
  // it ran.
  std::function<LogLoss()> logLoss{};
};

// One run. Stop is the cancellation of ctx.
RunOutcome Run(const Context& ctx, const config::Profile& profile, const OpenFunc& opener,
               const Logger& logger, const RunOptions& opts, RunHooks hooks);

// Reads the job pages of company-site jobs that wait for the user without a company address
// and stores the addresses found. Never applies; everything is logged and stored.
void FindCompanyLinks(const Context& ctx, const config::Profile& profile, const OpenFunc& opener,
                      const Logger& logger);

}  // namespace quorvel::engine
