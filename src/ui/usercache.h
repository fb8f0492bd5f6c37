// The user list's cache: a row per profile as the page lists it, read again when it is old or
// forgotten, and what a row is made of. Never included outside src/ui.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "ui/activity.h"

namespace quorvel::ui {

struct UserRow {
  std::string name, label, person, email;
  bool connected = false, linkedin = false;
  int appliedToday = 0;
  std::string lastRun;
  int problems = 0;
  bool running = false;
};
OrderedJson toJson(const UserRow& r);

class UsersCache {
 public:
  static constexpr std::chrono::seconds kLife{15};
  std::vector<UserRow> rows();  // re-read when empty or kLife old
  void forget();
  int reads() const;  // how often the profiles were read (for tests)

 private:
  mutable std::mutex mu_;
  std::optional<Steady::time_point> at_;
  std::vector<UserRow> rows_;
  int reads_ = 0;
};

}  // namespace quorvel::ui
