// The user list, its cache and the names the page shows for a profile. Never included outside
// src/ui.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "config/profile.h"
#include "ui/activity.h"
#include "ui/routing.h"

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
  std::vector<UserRow> rows();  // re-read when empty or 15 s old
  void forget();
  int reads() const;  // how often the profiles were read (for tests)

 private:
  mutable std::mutex mu_;
  std::optional<Steady::time_point> at_;
  std::vector<UserRow> rows_;
  int reads_ = 0;
};

std::string personName(const config::Profile& p);
std::string userLabel(const std::string& id);
std::string userWho(const std::string& id);

void listProfiles(UsersCache& cache, const Activity& act, const Request&, Response&);

}  // namespace quorvel::ui
