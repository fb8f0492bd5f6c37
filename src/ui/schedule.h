// The daily-schedule endpoint and the schedule's state in replies. Never included outside
// src/ui.
#pragma once

#include <string>

#include "base/json.h"
#include "ui/routing.h"

namespace quorvel::ui {

void setSchedule(const Request&, Response&);
// The schedule's state as the profile and schedule replies give it: "scheduled", and whether
// (and in which words) the task starts a build folder's program.
void addScheduleState(OrderedJson& j, const std::string& profileID);

}  // namespace quorvel::ui
