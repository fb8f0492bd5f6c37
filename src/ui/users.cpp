// The user list, and the naming helpers of the refusals.
#include "ui/users.h"

#include "browser/browser.h"
#include "textutil/textutil.h"
#include "ui/profilefacts.h"

namespace quorvel::ui {

std::string userLabel(const std::string& id) {
  auto p = config::Load(id);
  return p ? personName(*p) : id;
}

std::string userWho(const std::string& id) {
  auto p = config::Load(id);
  if (!p) return id;
  std::string who = personName(*p);
  // A mail of blanks alone counts as none, so no empty brackets follow the name.
  if (auto mail = textutil::TrimSpace(p->user.email); !mail.empty()) who += " (" + std::string(mail) + ")";
  return who;
}

// The cached rows carry running as false; it is set here on this call's own copy, so it is current
// even when the rest of a row is seconds old.
static std::vector<UserRow> userRows(UsersCache& cache, const Activity& act) {
  std::vector<UserRow> rows = cache.rows();
  // The activity's lock is taken only after the cache's is released.
  std::string running = act.runningProfile();
  // An empty name from the activity marks no row.
  for (auto& r : rows) r.running = !running.empty() && r.name == running;
  return rows;
}

void listProfiles(UsersCache& cache, const Activity& act, const Request&, HttpReply& res) {
  std::vector<UserRow> rows = userRows(cache, act);
  OrderedJson ids = OrderedJson::array();
  OrderedJson users = OrderedJson::array();
  // Both arrays come from the same rows, so an id and its user stand at the same index.
  for (const auto& r : rows) {
    ids.push_back(r.name);
    users.push_back(toJson(r));
  }
  OrderedJson j = OrderedJson::object();
  j["profiles"] = std::move(ids);
  j["users"] = std::move(users);
  j["home"] = config::Home();
  j["browser"] = browser::BrowserPath("");
  writeJson(res, j);
}

}  // namespace quorvel::ui
