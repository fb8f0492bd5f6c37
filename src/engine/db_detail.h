// Internals of the job store shared by its source files and its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "engine/sqlite.h"

namespace quorvel::config {
struct Profile;
}

namespace quorvel::engine {
struct NeedsYouJob;
}

namespace quorvel::engine::detail {

// YYYY-MM-DD of the local day `daysBack` days before today.
std::string DayText(int daysBack);
// The store's time stamp of the moment `days` calendar days before now (same wall time).
std::string StampDaysBefore(int days);
// A store time stamp (YYYY-MM-DDTHH:MM:SS, local) as a time; nullopt when it is not one.
std::optional<TimePoint> ParseStamp(std::string_view s);
// A stored locations text split at ", "; none when empty.
std::vector<std::string> SplitLocations(std::string_view s);

// Fills a listed job from a row whose columns are, in order: job_id, title, company, url,
// score, a reason text, last_seen, portal, company_url (nulls read as empty texts and 0).
// The lists of jobs for the user ("Needs you", the user's marks, close calls) read this row.
void ReadListedJob(const sqlite::Stmt& st, NeedsYouJob& j);

// The JSON text the settings signature is the digest of, and the signature itself.
std::string ProfileSigText(const config::Profile& p, std::string_view resumeText);
std::string ProfileSigOf(const config::Profile& p, std::string_view resumeText);

}  // namespace quorvel::engine::detail
