// The user list's cache and the rows it holds.
#include "ui/usercache.h"

#include "base/json_fields.h"
#include "config/profile.h"
#include "engine/db.h"
#include "ui/profilefacts.h"

namespace quorvel {

template <>
const std::vector<JsonField<ui::UserRow>>& JsonFields() {
  using ui::UserRow;
  static const std::vector<JsonField<UserRow>> t = {
      jsonField<&UserRow::name>("name"),
      jsonField<&UserRow::label>("label"),
      jsonField<&UserRow::person>("person"),
      jsonField<&UserRow::email>("email"),
      jsonField<&UserRow::connected>("connected"),
      jsonField<&UserRow::linkedin>("linkedin"),
      jsonField<&UserRow::appliedToday>("applied_today"),
      jsonField<&UserRow::lastRun>("last_run"),
      jsonField<&UserRow::problems>("problems"),
      jsonField<&UserRow::running>("running"),
  };
  return t;
}

}  // namespace quorvel

namespace quorvel::ui {

namespace {

// A profile that fails to load still gets a row, with its id as name, label and person and the
// defaults elsewhere. The name stays the id in either case, because userRows finds the running
// profile by it.
std::vector<UserRow> readUserRows() {
  std::vector<UserRow> rows;
  for (const auto& id : config::ListProfiles()) {
    UserRow r;
    r.name = r.label = r.person = id;
    auto p = config::Load(id);
    if (p) {
      r.label = p->DisplayName();
      r.person = personName(*p);
      r.email = p->user.email;
      r.connected = naukriConnected(*p);
      r.linkedin = !p->linkedIn.connectedAt.empty();
      // When the database does not open, the row stays, with 0 applied today and an empty last
      // run.
      if (auto db = engine::OpenDB(p->DBPath())) {
        engine::Stats st = db->Stats();
        r.appliedToday = st.appliedToday;
        r.lastRun = st.lastRun;
      }
      r.problems = static_cast<int>(p->LiveBlockers().size());
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace

OrderedJson toJson(const UserRow& r) { return EncodeJson(r); }

std::vector<UserRow> UsersCache::rows() {
  // Held through the read, so callers that come together wait for one read and share its rows.
  std::lock_guard lk(mu_);
  // An empty list never counts as cached: with no profiles, each call reads again. Rows 14 s old
  // are served, rows 15 s old are not.
  if (rows_.empty() || !at_ || Steady::now() - *at_ >= kLife) {
    rows_ = readUserRows();
    // Taken after the read, so a slow read does not shorten the rows' life.
    at_ = Steady::now();
    ++reads_;
  }
  return rows_;
}

void UsersCache::forget() {
  std::lock_guard lk(mu_);
  rows_.clear();
  at_.reset();
}

int UsersCache::reads() const {
  std::lock_guard lk(mu_);
  return reads_;
}

}  // namespace quorvel::ui
