// The profile endpoints. Never included outside src/ui.
#pragma once

#include "ui/activity.h"
#include "ui/routing.h"
#include "ui/usercache.h"

namespace quorvel::ui {

void createProfile(UsersCache& cache, const Request&, HttpReply&);
void peekResume(const Request&, HttpReply&);
void getProfile(const Request&, HttpReply&);
void saveProfile(Activity& act, const Request&, HttpReply&);
void replaceResume(const Request&, HttpReply&);
void listBrowserProfiles(const Request&, HttpReply&);

}  // namespace quorvel::ui
