// The profile endpoints. Never included outside src/ui.
#pragma once

#include "ui/activity.h"
#include "ui/routing.h"
#include "ui/users.h"

namespace quorvel::ui {

void createProfile(UsersCache& cache, const Request&, Response&);
void peekResume(const Request&, Response&);
void getProfile(const Request&, Response&);
void saveProfile(Activity& act, const Request&, Response&);
void replaceResume(const Request&, Response&);
void listBrowserProfiles(const Request&, Response&);

}  // namespace quorvel::ui
