// The day-log writer of a profile: the task logger of the open program and of the headless run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/types.h"

namespace quorvel::config {
struct Profile;
}

namespace quorvel::engine {

// The lines a day log could not write so far, with the reason of the last one.
struct LogLoss {
  int lines = 0;
  std::string reason;
};

// Writes every call but "status" as "HH:MM:SS kind  text" to logs/<date>.log of the profile
// (the local date it was made on: a task past midnight keeps its first day's file), then
// passes every call on to `next` when there is one. A line the file does not take goes only to
// `next` and is counted. Copies share the file and the count; safe to call from any task.
class DayLog {
 public:
  DayLog(const config::Profile& profile, Logger next);
  void operator()(std::string_view kind, std::string_view text) const;
  LogLoss Lost() const;

 private:
  struct State;
  std::shared_ptr<State> s_;
};

}  // namespace quorvel::engine
