// The job-data endpoints. Never included outside src/ui.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/activity.h"
#include "ui/routing.h"

namespace quorvel::ui {

struct Core;

void needsYou(const Request&, HttpReply&);
void closeCalls(const Request&, HttpReply&);
void doneByUser(const Request&, HttpReply&);
void markJob(const Request&, HttpReply&);
void markJobs(Activity& act, const Request&, HttpReply&);
void openJob(const Activity& act, const Request&, HttpReply&);
void reapply(Core& c, const Request&, HttpReply&);

// The address open-job shows, re-written from its parts: https only, on the Naukri domain, its
// www host or LinkedIn's www host; nullopt for anything else.
std::optional<std::string> jobAddress(std::string_view url);

}  // namespace quorvel::ui
