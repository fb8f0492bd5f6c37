// The profile endpoints. Never included outside src/ui.
#pragma once

#include "ui/activity.h"
#include "ui/routing.h"
#include "ui/users.h"

namespace quorvel::ui {

class TaskThreads;

void createProfile(UsersCache& cache, const Request&, HttpReply&);
void peekResume(const Request&, HttpReply&);
// Answers from the cached resume text at once; one that is missing or an older reader's is made
// again on a task thread for the next open.
void getProfile(TaskThreads& tasks, const Request&, HttpReply&);
void saveProfile(Activity& act, const Request&, HttpReply&);
void replaceResume(const Request&, HttpReply&);
void listBrowserProfiles(const Request&, HttpReply&);

}  // namespace quorvel::ui
