// The read side of the job store: counts, the per-day footprint, the lists for the user and
// the run record.
#include <algorithm>
#include <tuple>

#include "base/json.h"
#include "base/text.h"
#include "engine/db.h"
#include "engine/db_detail.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

namespace {

// `s` as a LIKE pattern that matches itself literally, with \ as the escape character.
std::string likeLiteral(std::string_view s) {
  std::string out;
  for (char ch : s) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

}  // namespace

namespace detail {

void EachListedJob(sqlite::Conn* conn, ListedJobs list, int days,
                   const std::function<void(NeedsYouJob&&)>& take) {
  if (!conn) return;
  // The columns every list reads, in the order the row reader below takes them.
  const char* sql = nullptr;
  switch (list) {
    case ListedJobs::NeedsYou:
      sql =
          "SELECT job_id, title, company, url, score, reason, last_seen, portal, company_url FROM jobs "
          "WHERE status = 'needs_manual' AND last_seen >= ?1 ORDER BY last_seen DESC LIMIT 100";
      break;
    case ListedJobs::DoneByUser:
      sql =
          "SELECT job_id, title, company, url, score, status, last_seen, portal, company_url FROM jobs "
          "WHERE status IN ('by_user_applied', 'by_user_removed') AND last_seen >= ?1 "
          "ORDER BY last_seen DESC LIMIT 100";
      break;
    case ListedJobs::CloseCalls:
      sql =
          "SELECT job_id, title, company, url, score, reason, last_seen, portal, company_url FROM jobs "
          "WHERE status IN ('skipped', 'below_cutoff') AND last_seen >= ?1 ORDER BY last_seen DESC LIMIT 400";
      break;
  }
  auto st = conn->Query(sql, StampDaysBefore(days));
  if (!st) return;
  // A failed read ends the list with the jobs read so far.
  (void)st->Each([&](const sqlite::Stmt& r) {
    if (r.IsNull(0)) return;
    NeedsYouJob j;
    j.id = r.Text(0);
    j.title = r.Text(1);
    j.company = r.Text(2);
    j.url = r.Text(3);
    j.score = r.Real(4);
    j.reason = r.Text(5);
    j.when = r.Text(6);
    j.portal = r.Text(7);
    j.companyURL = r.Text(8);
    take(std::move(j));
  });
}

}  // namespace detail

void DB::LogRun(std::string_view portal, TimePoint started, bool dryRun,
                const std::map<std::string, int>& summary, int opened, int searches) {
  if (!conn_) return;
  Json j = Json::object();  // std::map underneath: keys in sorted order
  for (const auto& [k, v] : summary) j[k] = v;
  // Best effort: a run that cannot be logged still ends with its report.
  (void)conn_->Run(
      "INSERT INTO runs (started, finished, dry_run, summary, portal, opened, searches) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      StampText(started), StoreNow(), dryRun ? 1 : 0, DumpJson(j), portal, opened, searches);
}

engine::Stats DB::Stats() {
  engine::Stats s;
  if (!conn_) return s;
  s.appliedToday = AppliedToday();
  s.appliedWeek =
      detail::CountOf(conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'applied' AND applied_at >= ?1",
                      detail::DayText(7));
  s.appliedTotal = detail::CountOf(conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'applied'");
  s.needsManual = detail::CountOf(conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'needs_manual'");
  if (auto row = conn_->First("SELECT max(finished) FROM runs"); row && *row) s.lastRun = row->Text(0);
  return s;
}

PortalStats DB::StatsFor(std::string_view portal) {
  PortalStats s;
  if (!conn_) return s;
  s.appliedToday = AppliedTodayOn(portal);
  s.appliedWeek = detail::CountOf(
      conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'applied' AND applied_at >= ?1 AND portal = ?2",
      detail::DayText(7), portal);
  s.appliedTotal = detail::CountOf(
      conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'applied' AND portal = ?1", portal);
  s.needsManual = detail::CountOf(
      conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'needs_manual' AND portal = ?1", portal);
  return s;
}

std::string DB::PortalOf(std::string_view id) {
  if (!conn_) return {};
  auto row = conn_->First("SELECT portal FROM jobs WHERE job_id = ?1 LIMIT 1", id);
  return row && *row ? row->Text(0) : std::string();
}

std::vector<FootTotal> DB::FootTotals() {
  std::vector<FootTotal> out;
  if (!conn_) return out;
  // One pass over the per-portal index; the table itself is not read.
  if (auto st = conn_->Query("SELECT portal, count(*), sum(status IN ('applied', 'unconfirmed')) FROM jobs "
                             "WHERE portal IS NOT NULL AND portal <> '' GROUP BY portal")) {
    (void)st->Each([&](const sqlite::Stmt& r) {  // a failed read keeps the totals read so far
      out.push_back(FootTotal{r.Text(0), static_cast<int>(r.Int(1)), static_cast<int>(r.Int(2))});
    });
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const FootTotal& a, const FootTotal& b) { return a.seen > b.seen; });
  return out;
}

std::vector<FootDay> DB::Footprint(int days) {
  std::vector<FootDay> out;
  if (!conn_) return out;
  const std::string first = detail::DayText(days < 1 ? 13 : days - 1);
  std::map<std::pair<std::string, std::string>, FootDay> entries;
  auto entry = [&](const std::string& day, const std::string& portal) -> FootDay& {
    auto [it, inserted] = entries.try_emplace({day, portal});
    if (inserted) {
      it->second.day = day;
      it->second.portal = portal;
    }
    return it->second;
  };

  // Each query is read as far as it goes: a failed one counts none or part of its rows.
  // Live runs; rows from before the portal column have none and are skipped.
  if (auto st = conn_->Query(
          "SELECT substr(started, 1, 10), portal, searches, opened FROM runs "
          "WHERE dry_run = 0 AND substr(started, 1, 10) >= ?1 AND portal IS NOT NULL AND portal <> ''",
          first)) {
    (void)st->Each([&](const sqlite::Stmt& r) {
      FootDay& e = entry(r.Text(0), r.Text(1));
      if (auto n = r.OptInt(2); n && *n >= 0)
        e.searches = (e.searches < 0 ? 0 : e.searches) + static_cast<int>(*n);
      if (auto n = r.OptInt(3); n && *n >= 0) e.opened = (e.opened < 0 ? 0 : e.opened) + static_cast<int>(*n);
    });
  }
  // A time stamp is at or after the first day exactly when its first 10 characters are, so
  // the whole-column comparison (which the first-sight index serves) is the same test.
  if (auto st = conn_->Query("SELECT substr(first_seen, 1, 10) AS d, portal, count(*) FROM jobs "
                             "WHERE first_seen >= ?1 AND portal <> '' GROUP BY d, portal",
                             first)) {
    (void)st->Each(
        [&](const sqlite::Stmt& r) { entry(r.Text(0), r.Text(1)).seen += static_cast<int>(r.Int(2)); });
  }
  // Applications by their time, else (no application time) by their last sight; two
  // statements so that each range is read from an index.
  if (auto st = conn_->Query(
          "SELECT substr(applied_at, 1, 10) AS d, portal, count(*) FROM jobs "
          "WHERE status IN ('applied', 'unconfirmed') AND applied_at >= ?1 AND portal <> '' GROUP BY d, "
          "portal "
          "UNION ALL "
          "SELECT substr(last_seen, 1, 10) AS d, portal, count(*) FROM jobs "
          "WHERE status IN ('applied', 'unconfirmed') AND (applied_at IS NULL OR applied_at = '') "
          "AND last_seen >= ?1 AND portal <> '' GROUP BY d, portal",
          first)) {
    (void)st->Each(
        [&](const sqlite::Stmt& r) { entry(r.Text(0), r.Text(1)).applied += static_cast<int>(r.Int(2)); });
  }
  out.reserve(entries.size());
  for (auto& [k, v] : entries) out.push_back(std::move(v));
  std::stable_sort(out.begin(), out.end(), [](const FootDay& a, const FootDay& b) {
    if (a.day != b.day) return a.day > b.day;
    return a.portal < b.portal;
  });
  return out;
}

void DB::AddUnanswered(const std::vector<std::string>& questions) {
  if (!conn_) return;
  const std::string now = StoreNow();
  for (const auto& q : questions) {
    std::string t(textutil::TrimSpace(q));
    if (t.empty()) continue;
    (void)conn_->Run(  // best effort: the question was asked either way
        "INSERT INTO unanswered (question, count, first_seen, last_seen) VALUES (?1, 1, ?2, ?2) "
        "ON CONFLICT (question) DO UPDATE SET count = COALESCE(unanswered.count, 0) + 1, "
        "last_seen = excluded.last_seen",
        CutBytes(t, 300), now);
  }
}

std::vector<Unanswered> DB::ListUnanswered() {
  std::vector<Unanswered> out;
  if (!conn_) return out;
  auto st =
      conn_->Query("SELECT question, count, last_seen FROM unanswered ORDER BY count DESC, last_seen DESC");
  if (!st) return out;
  (void)st->Each([&](const sqlite::Stmt& r) {  // a failed read keeps the questions read so far
    if (!r.IsNull(0)) out.push_back(Unanswered{r.Text(0), static_cast<int>(r.Int(1)), r.Text(2)});
  });
  return out;
}

void DB::DeleteUnanswered(std::string_view question) {
  if (!conn_) return;
  (void)conn_->Run("DELETE FROM unanswered WHERE question = ?1", question);  // best effort
}

void DB::RetryNeedsManual(std::string_view text) {
  if (!conn_) return;
  // Best effort: the jobs wait for the next chance.
  (void)conn_->Run(
      "UPDATE jobs SET status = 'failed', attempts = 0 WHERE status = 'needs_manual' AND reason LIKE ?1 "
      "ESCAPE '\\'",
      "%" + likeLiteral(CutBytes(text, 100)) + "%");
}

std::vector<NeedsYouJob> DB::NeedsYou(int days) {
  std::vector<NeedsYouJob> out;
  detail::EachListedJob(conn_.get(), detail::ListedJobs::NeedsYou, days, [&](NeedsYouJob&& j) {
    j.canApply = true;
    out.push_back(std::move(j));
  });
  return out;
}

KeywordCounts DB::KeywordSeen(const std::vector<std::string>& keywords, int n) {
  KeywordCounts out;
  for (const auto& k : keywords) out.counts.emplace(textutil::Lower(textutil::TrimSpace(k)), 0);
  if (!conn_ || n <= 0) return out;
  auto st = conn_->Query("SELECT text FROM job_text ORDER BY seen DESC LIMIT ?1", n);
  if (!st) return out;
  (void)st->Each([&](const sqlite::Stmt& r) {  // a failed read counts the texts read so far
    if (r.IsNull(0)) return;
    std::string text = textutil::Lower(r.Text(0));
    ++out.read;
    for (auto& [k, count] : out.counts) {
      if (!k.empty() && textutil::HasKwLower(k, text)) ++count;
    }
  });
  return out;
}

}  // namespace quorvel::engine
