// Run launching: the run endpoint, the checks and portals of a run, and the per-portal wiring of
// its pipeline. Never included outside src/ui.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/ai.h"
#include "base/context.h"
#include "base/error.h"
#include "config/profile.h"
#include "engine/run.h"
#include "engine/types.h"
#include "ui/launch.h"
#include "ui/routing.h"

namespace quorvel::ui {

struct Core;

void startRun(Core& c, const Request&, HttpReply&);

Launch launchRun(Core& c, const config::Profile& p, engine::RunMode mode, int limit,
                 std::vector<std::string> ids);
Launch launchRunOn(Core& c, const config::Profile& p, std::vector<engine::PortalKind> portals,
                   engine::RunMode mode, int limit, std::vector<std::string> ids);

// The learn callback of a live run: saves years per skill, or the question and its answer as a
// row of the answer bank, into the profile freshly read.
engine::LearnFunc learnInto(std::string profile, engine::Logger log);

// The AI assistant's callbacks of one run (each may be absent).
struct AIHooks {
  engine::FitFunc fit;
  engine::AIFunc ai;
  engine::FormFunc form;
};
AIHooks aiHooks(const ai::Client& client, const Context& ctx, const config::Profile& profile,
                const engine::Logger& log, engine::RunMode mode);

// The drivers of the build.
Result<engine::PortalPtr> openPortal(const Context& ctx, const config::Profile& profile,
                                     engine::PortalKind portal, const engine::Logger& log);

}  // namespace quorvel::ui
