// The one question waiting for the user. Never included outside src/ui.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "engine/answerer.h"
#include "engine/types.h"

namespace quorvel::ui {

struct PendingQuestion {
  long long id = 0;
  std::string profile;
  engine::Question q;
};
OrderedJson toJson(const PendingQuestion& p);

// The one waiting-question slot.
class Asker {
 public:
  // The ask callback of one live run. `stale` tells that the run's task is no longer the
  // activity's; `focus` draws the user's attention (at once and every `every` while waiting).
  engine::AskFunc make(std::string profile, engine::Logger log, Context ctx, std::function<bool()> stale,
                       std::function<void()> focus, std::chrono::milliseconds every);
  std::optional<PendingQuestion> pending() const;
  // Hands the reply to question `id`; false when that question no longer waits.
  bool answer(long long id, engine::AskReply reply);

 private:
  struct Channel {
    std::optional<engine::AskReply> reply;
  };
  mutable std::mutex mu_;
  std::condition_variable cv_;
  long long seq_ = 0;
  std::optional<PendingQuestion> cur_;
  std::shared_ptr<Channel> reply_;
};

}  // namespace quorvel::ui
