// Internals of the job store shared by its source files and its tests.
#pragma once

#include <functional>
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

// The first column of the query's first row as a count; 0 without a store or when the query
// fails.
template <class... A>
int CountOf(sqlite::Conn* c, std::string_view sql, const A&... args) {
  if (!c) return 0;
  auto row = c->First(sql, args...);
  return row && *row ? static_cast<int>(row->Int(0)) : 0;
}

// The lists of jobs for the user, each a selection of jobs rows read as NeedsYouJob.
enum class ListedJobs {
  NeedsYou,    // needs_manual, at most 100
  DoneByUser,  // the user's marks, at most 100; reason holds the mark's status
  CloseCalls,  // skipped and below_cutoff, at most 400 (the close calls are picked from them)
};
// Hands the jobs of that list last seen in the last `days` days to `take`, newest first. A row
// without an id is passed over (nulls read as empty texts and 0); a failed query gives none.
void EachListedJob(sqlite::Conn* conn, ListedJobs list, int days,
                   const std::function<void(NeedsYouJob&&)>& take);

// The JSON text the settings signature (ProfileSig) is the digest of.
std::string ProfileSigText(const config::Profile& p, std::string_view resumeText);

}  // namespace quorvel::engine::detail
