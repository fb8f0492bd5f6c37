// Keeps the candidate's Profile and Naukri profile in step: imported facts merged without
// overwriting what the user typed, the differences against the last snapshot, and the update
// object that pushes chosen values back. Plain functions; none takes a lock. The import and
// the push read the profile afresh from its file and save it at once.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/profile.h"
#include "engine/types.h"
#include "naukri/imported.h"

namespace quorvel::ui {

// One difference between the profile and its last Naukri snapshot.
struct Change {
  std::string field;  // "headline", "key_skills", ... or "skill:" + name
  std::string label;
  std::string naukri;
  std::string yours;
  bool pushable = false;
};

// Merges imported facts into p (in place) and replaces its snapshot; gives the change lines.
std::vector<std::string> MergeImport(config::Profile& p, const naukri::Imported& in);
// The rows where p differs from its snapshot; empty without one.
std::vector<Change> PendingChanges(const config::Profile& p);
// Entries of `yours` the portal lacks (your order) and of `portal` you lack (its order),
// compared trimmed and case-insensitively.
std::pair<std::vector<std::string>, std::vector<std::string>> SkillDelta(
    const std::vector<std::string>& portal, const std::vector<std::string>& yours);
// The update object (JSON object text) for the chosen fields; none chosen means every pushable
// row. "{}" when nothing is to be sent.
std::string BuildNaukriUpdate(const config::Profile& p, const std::vector<std::string>& fields);
// The resume's skills (as Parse reads them) that the key skills lack, in the resume's order.
std::vector<std::string> ResumeSuggestions(const config::Profile& p,
                                           const std::vector<std::string>& resumeSkills);

// The rupee text and the salary object (JSON text) of a salary in lakhs.
std::pair<std::string, std::string> LakhsFields(double lakhs);
// The comparison form of a skill list.
std::string NormSkills(const std::vector<std::string>& skills);

// The bodies of the import and push tasks, on an open, logged-in driver.
Error ImportInto(naukri::ProfileAccess& driver, const std::string& profileID, const engine::Logger& log);
Error PushToNaukri(naukri::ProfileAccess& driver, const std::string& profileID,
                   const std::vector<std::string>& fields, const engine::Logger& log);

}  // namespace quorvel::ui
