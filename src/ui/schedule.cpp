// The daily-schedule endpoint: checks the chosen times, installs or removes the profile's task
// and keeps the choice in the profile.
#include "ui/schedule.h"

#include "base/text.h"
#include "sched/sched.h"

namespace quorvel::ui {

// Sets a profile's daily task and reports its state. setSchedule checks the whole body first, then
// changes the scheduler's task, then saves the choice in the profile. Its reply goes through
// addScheduleState, which asks the scheduler what is installed and does not echo the request.
void addScheduleState(OrderedJson& j, const std::string& profileID) {
  const bool scheduled = sched::Installed(profileID);
  // The note is empty exactly when the task starts an installed program.
  const std::string note = scheduled ? sched::BuildFolderNote(profileID) : std::string();
  j["scheduled"] = scheduled;
  j["schedule_from_build"] = !note.empty();
  j["schedule_note"] = note;
}

void setSchedule(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  auto doc = ParseJson(req.body());
  if (!doc) return fail(res, 400, doc.error().message());
  if (!doc->is_object()) return fail(res, 400, "the schedule must be a JSON object");
  bool enabled = false;
  // Absent or null counts as false, so the body {} removes the task.
  if (auto it = doc->find("enabled"); it != doc->end() && !it->is_null()) {
    if (!it->is_boolean()) return fail(res, 400, "enabled: expected true or false");
    enabled = it->get<bool>();
  }
  std::vector<std::string> entries;
  if (auto it = doc->find("times"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return fail(res, 400, "times: expected a list of times");
    for (const auto& t : *it) {
      if (!t.is_string()) return fail(res, 400, "times: expected a list of times");
      entries.push_back(t.get<std::string>());
    }
  }
  // Times are checked even when switching off, so a bad one answers 400 and leaves the task alone.
  auto times = sched::ValidTimes(entries);
  if (!times) return fail(res, 400, times.error().message());
  // Blockers matter only for switching on; an incomplete profile can still be unscheduled.
  if (enabled) {
    if (auto blockers = p->LiveBlockers(); !blockers.empty())
      return fail(res, 400, "Before scheduling, complete: " + Join(blockers, "; "));
  }
  // Runs before the profile is touched, so a scheduler failure leaves the saved choice as it was.
  if (Error e = enabled ? sched::Install(p->name, *times) : sched::Remove(p->name))
    return fail(res, 500, e.message());
  p->schedule.enabled = enabled;
  p->schedule.times = *times;
  if (Error e = p->Save()) return fail(res, 500, e.message());
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  addScheduleState(j, p->name);
  writeJson(res, j);
}

}  // namespace quorvel::ui
