// The profile endpoints. Never included outside src/ui.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/profile.h"
#include "resume/resume.h"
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
struct Peeked {
  int status = 200;  // else 400 (the resume was refused) or 500, with the error
  std::string error;
  resume::ParsedResume parsed;
};
// Reads an upload in a folder of its own in TMPDIR (else /tmp), "quorv-peek" and six random
// characters, held while it is read and removed after; removeResumeLeftovers removes one a
// killed program left. `written` is told once the file is in it (tests stop the program there).
Peeked peekUpload(const Upload& up, const std::function<void()>& written = {});
void peekResume(const Request&, HttpReply&);
// Answers from the cached resume text at once; one that is missing or an older reader's is made
// again on a task thread for the next open.
void getProfile(TaskThreads& tasks, const Request&, HttpReply&);
void saveProfile(Activity& act, const Request&, HttpReply&);
void replaceResume(const Request&, HttpReply&);
void listBrowserProfiles(const Request&, HttpReply&);
// What killed replaces and peeks left: the stale uploads of every profile (a profile that is a
// link is never entered) and the peek folders no living program holds. The server's start runs it.
void removeResumeLeftovers();

}  // namespace quorvel::ui
