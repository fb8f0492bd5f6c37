// What the user list and the profile's page show of a profile beside its file: the person's
// name and whether its Naukri login is kept. Never included outside src/ui.
#pragma once

#include <string>

#include "config/profile.h"

namespace quorvel::ui {

// The trimmed user name, else the trimmed label, else the id.
std::string personName(const config::Profile& p);
// The profile's Naukri login is kept: browser.connected_at is set and the browser folder, a real
// folder of the profile (never a link followed), holds at least one entry.
bool naukriConnected(const config::Profile& p);

}  // namespace quorvel::ui
