// The AI progress table: the progress of each profile's latest AI task, as the page polls it.
// Never included outside src/ui.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace quorvel::ui {

// The progress of one profile's latest AI task, as the page polls it.
struct ProgState {
  std::string job;  // "suggest-stacks" or "skill-years"
  int done = 0;     // percent: 1 at the start, at most 99 while running, 100 when finished
  std::string step;
  bool running = false;
  std::string error;
  double cost = 0;      // rupees, set at the finish
  std::string started;  // RFC 3339, local time
};
OrderedJson toJson(const ProgState& s);

// One record per profile; a new task replaces it. The lock is held only to make, change or copy
// a record, and inside no other lock.
class AIProgress {
 public:
  using ProgressFunc = std::function<void(int done, int total, std::string_view step)>;
  using FinishFunc = std::function<void(const Error& err, double cost)>;
  struct Handles {
    ProgressFunc progress;  // ignored once the record is replaced or finished; never goes down
    FinishFunc finish;      // always recorded on its own record
  };
  Handles start(const std::string& id, std::string job, std::string step);
  ProgState get(const std::string& id) const;  // all empty when the profile never ran a task

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<ProgState>> recs_;
};

}  // namespace quorvel::ui
