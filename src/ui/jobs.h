// The job-data endpoints. Never included outside src/ui.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/activity.h"
#include "ui/routing.h"

namespace quorvel::ui {

struct Core;

void needsYou(const Request&, Response&);
void closeCalls(const Request&, Response&);
void doneByUser(const Request&, Response&);
void markJob(const Request&, Response&);
void markJobs(Activity& act, const Request&, Response&);
void openJob(const Activity& act, const Request&, Response&);
void reapply(Core& c, const Request&, Response&);

// The address open-job shows, re-written from its parts: https only, on the Naukri domain, its
// www host or LinkedIn's www host; nullopt for anything else.
std::optional<std::string> jobAddress(std::string_view url);

}  // namespace quorvel::ui
