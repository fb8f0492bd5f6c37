/*
 * Each logged call becomes one append to a path fixed at construction; failures are tallied in
 * state shared by copies, before the next logger runs.
 */
#include "engine/daylog.h"

#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "config/profile.h"

namespace quorvel::engine {

struct DayLog::State {
  std::string path;
  Error folderErr;  // a logs folder that is a link, or none: every line is lost
  Logger next;
  mutable std::mutex mu;
  LogLoss lost;
};

DayLog::DayLog(const config::Profile& profile, Logger next) : s_(std::make_shared<State>()) {
  auto dir = profile.Folder("logs");
  if (dir)
    s_->path = JoinPath(*dir, DateText(Now()) + ".log");
  else
    s_->folderErr = dir.error();
  s_->next = std::move(next);
}

void DayLog::operator()(std::string_view kind, std::string_view text) const {
  if (kind != "status") {
    std::string k(kind);
    // "ok" gains three blanks so texts line up; kinds over five characters stay whole.
    if (k.size() < 5) k.append(5 - k.size(), ' ');
    // With a folder error path is empty, so no append is tried.
    Error e = s_->folderErr
                  ? s_->folderErr
                  : AppendFile(s_->path, ClockText(Now()) + " " + k + " " + std::string(text) + "\n");
    if (e) {
      std::lock_guard lk(s_->mu);
      ++s_->lost.lines;
      s_->lost.reason = e.message();
    }
  }
  // The lock is released by now, so next may call Lost without deadlock.
  if (s_->next) s_->next(kind, text);
}

LogLoss DayLog::Lost() const {
  std::lock_guard lk(s_->mu);
  return s_->lost;
}

}  // namespace quorvel::engine
