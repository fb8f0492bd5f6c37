// The profile endpoints. Never included outside src/ui.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/profile.h"
#include "ui/activity.h"
#include "ui/routing.h"
#include "ui/upload.h"
#include "ui/usercache.h"

namespace quorvel::ui {

class TaskThreads;
// The steps of a profile's create, in their order.
enum class CreateStep { Staged, ResumeStored, Saved, Placed };
struct Made {
  int status = 200;  // else 400 (the resume was refused) or 500, with the error
  std::string error;
  config::Profile profile;
};
// Makes the profile `label` (with an upload checked before, if any) in a staged folder and moves
// it into place whole. `at` is told of each step done (tests stop the program there).
Made makeProfile(const std::string& label, const std::optional<Upload>& up,
                 const std::function<void(CreateStep)>& at = {});

void createProfile(UsersCache& cache, const Request&, HttpReply&);
void peekResume(const Request&, HttpReply&);
// Answers from the cached resume text at once; one that is missing or an older reader's is made
// again on a task thread for the next open.
void getProfile(TaskThreads& tasks, const Request&, HttpReply&);
void saveProfile(Activity& act, const Request&, HttpReply&);
void replaceResume(const Request&, HttpReply&);
void listBrowserProfiles(const Request&, HttpReply&);

}  // namespace quorvel::ui
