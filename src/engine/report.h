// The report of one portal run: one row per job outcome, notes, the count of results seen
// in earlier runs and the recruiter keywords the resume lacks. Written as a self-contained
// HTML page (light and dark) and a CSV file into the profile's reports folder, named after
// the run's start minute. Belongs to the run's task.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "engine/types.h"

namespace quorvel::engine {

// A recruiter keyword missing from the resume, with the number of fitting jobs asking for it.
struct SkillGap {
  std::string skill;
  int count = 0;
};

// One job outcome. The job is shared with the run; its cells are formatted when the row is
// first written after being added or moved, so complete the job before adding its row.
class Row {
 public:
  Row() = default;
  Row(std::string status, JobPtr job, std::string reason)
      : status(std::move(status)), job(std::move(job)), reason(std::move(reason)) {}

  std::string status;
  JobPtr job;
  std::string reason;

 private:
  friend class Report;
  // The formatted table line and CSV record, and the status and reason they were made for.
  mutable std::string cachedFor_;
  mutable std::string html_;
  mutable std::string csv_;
};

// What Write produced: the HTML file's path (empty when it was not written) and the first
// failure.
struct ReportFiles {
  std::string htmlPath;
  Error err;
};

class Report {
 public:
  std::string portal;   // "naukri" or "linkedin"
  std::string profile;  // the candidate shown in the heading
  bool dryRun = false;
  TimePoint started;  // names the files
  std::vector<Row> rows;
  std::vector<std::string> notes;
  int seenBefore = 0;
  std::vector<SkillGap> skillGaps;
  bool inProgress = false;

  void Add(std::string_view status, JobPtr job, std::string_view reason);
  // The row of that very job gets the status and reason; without one a row is appended.
  void Move(const JobPtr& job, std::string_view status, std::string_view reason);
  // Rows per status, only the statuses that occur.
  std::map<std::string, int> Summary() const;
  std::string HTML() const;
  // The CSV text (byte-order mark, header, one record per row in report order).
  std::string CSV() const;
  // Writes both files (each to a temporary file renamed into place). A failed HTML write
  // leaves the CSV untouched. The first write picks the name: BaseName(), or the same with
  // the seconds (2026-03-05_093015) when an earlier run of that minute left its files there;
  // later writes keep it.
  ReportFiles Write(const std::string& folder) const;
  // Write into the profile's reports folder; a folder that cannot be used is the error.
  ReportFiles Write(const config::Profile& profile) const;

  // The file name without extension: 2026-03-05_0930[_linkedin][_test].
  std::string BaseName() const;
  // A copy of the rows in report order: by status as the report lists them (unknown
  // statuses with "applied"), then by score, highest first; ties keep their order.
  std::vector<Row> sorted() const;

 private:
  std::vector<size_t> order() const;
  const Row& formatted(const Row& r) const;
  std::string nameAt(bool seconds) const;

  mutable std::string fileBase_;  // the name the first Write chose
};

// The eight row statuses in report order, with their labels.
const std::vector<std::pair<std::string, std::string>>& ReportStatuses();

// Experience bounds as 2-5, ?-5 or 3-+; empty when both are missing.
std::string expLabel(const Job& job);
// The posting age as 5h or 3d; empty when missing.
std::string posted(const Job& job);
// The host of an address without "www.", or the address cut to 50 bytes with "…".
std::string siteLabel(std::string_view address);

}  // namespace quorvel::engine
