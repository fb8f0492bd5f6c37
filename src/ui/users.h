// The user list endpoint and the names the refusals give a profile. Never included outside
// src/ui.
#pragma once

#include <string>

#include "config/profile.h"
#include "ui/activity.h"
#include "ui/routing.h"
#include "ui/usercache.h"

namespace quorvel::ui {

std::string userLabel(const std::string& id);
std::string userWho(const std::string& id);

void listProfiles(UsersCache& cache, const Activity& act, const Request&, HttpReply&);

}  // namespace quorvel::ui
