// The AI suggestion endpoints and the progress endpoint the page polls meanwhile. Never
// included outside src/ui.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai.h"
#include "base/error.h"
#include "base/json.h"
#include "config/profile.h"
#include "ui/progress.h"
#include "ui/routing.h"

namespace quorvel::ui {

struct Core;

// Steps a of b become lo + a * (hi - lo) / max(b, 1) percent.
ai::ProgressFunc phase(AIProgress::ProgressFunc progress, int lo, int hi);
// Skills with no years yet, names not blank, in byte order, the first 48.
std::vector<std::string> blankSkills(const config::Profile& p);

void suggestStacks(Core& c, const Request&, HttpReply&);
void suggestOneStack(Core& c, const Request&, HttpReply&);
void skillYears(Core& c, const Request&, HttpReply&);
void aiProgress(const AIProgress& progress, const Request&, HttpReply&);

}  // namespace quorvel::ui
