// The AI progress table.
#include "ui/progress.h"

#include <algorithm>

#include "base/clock.h"
#include "base/json_fields.h"

namespace quorvel {

template <>
const std::vector<JsonField<ui::ProgState>>& JsonFields() {
  using ui::ProgState;
  static const std::vector<JsonField<ProgState>> t = {
      jsonField<&ProgState::job>("job"),         jsonField<&ProgState::done>("done"),
      jsonField<&ProgState::step>("step"),       jsonField<&ProgState::running>("running"),
      jsonField<&ProgState::error>("error"),     jsonField<&ProgState::cost>("cost"),
      jsonField<&ProgState::started>("started"),
  };
  return t;
}

}  // namespace quorvel

namespace quorvel::ui {

AIProgress::Handles AIProgress::start(const std::string& id, std::string job, std::string step) {
  auto rec = std::make_shared<ProgState>();
  rec->job = std::move(job);
  rec->done = 1;
  rec->step = std::move(step);
  rec->running = true;
  rec->started = RFC3339(Now());
  {
    std::lock_guard lk(mu_);
    // Only the table's reference is replaced. Handles of an earlier task for this id still hold
    // their own record, so they cannot touch the new one.
    recs_[id] = rec;
  }
  Handles h;
  h.progress = [this, id, rec](int done, int total, std::string_view step) {
    std::lock_guard lk(mu_);
    auto it = recs_.find(id);
    // Comparing pointers, not ids, tells a replaced task from the current one under the same id.
    if (it == recs_.end() || it->second != rec || !rec->running) return;
    if (total > 0) {
      // The product is widened before dividing so a large count cannot overflow. 3 of 8 gives 37,
      // and 8 of 8 gives 100 but is stored as 99, leaving 100 to finish.
      int pct = static_cast<int>(static_cast<long long>(done) * 100 / total);
      if (pct > rec->done) rec->done = std::min(pct, 99);
    }
    if (!step.empty()) rec->step = std::string(step);
  };
  // No table lookup here: a replaced task still closes its own record, unseen by get. Both handles
  // capture this, so the table must outlive them.
  h.finish = [this, rec](const Error& err, double cost) {
    std::lock_guard lk(mu_);
    rec->running = false;
    rec->done = 100;
    rec->cost = cost;
    if (err) {
      rec->error = err.message();
      rec->step = "Stopped: " + err.message();
    } else {
      rec->step = "Done";
    }
  };
  return h;
}

ProgState AIProgress::get(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = recs_.find(id);
  return it == recs_.end() ? ProgState{} : *it->second;
}

OrderedJson toJson(const ProgState& s) { return EncodeJson(s); }

}  // namespace quorvel::ui
