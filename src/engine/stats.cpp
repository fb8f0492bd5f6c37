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

// The first column of the first row as a count; 0 when the query fails.
template <class... A>
int countOf(sqlite::Conn* c, std::string_view sql, const A&... args) {
  if (!c) return 0;
  auto st = c->Prepare(sql);
  if (!st) return 0;
  st->BindAll(args...);
  auto row = st->Step();
  return row && *row ? static_cast<int>(st->Int(0)) : 0;
}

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
  auto st = conn->Prepare(sql);
  if (!st) return;
  st->BindAll(StampDaysBefore(days));
  while (true) {
    auto row = st->Step();
    if (!row || !*row) break;
    if (st->IsNull(0)) continue;
    NeedsYouJob j;
    j.id = st->Text(0);
    j.title = st->Text(1);
    j.company = st->Text(2);
    j.url = st->Text(3);
    j.score = st->Real(4);
    j.reason = st->Text(5);
    j.when = st->Text(6);
    j.portal = st->Text(7);
    j.companyURL = st->Text(8);
    take(std::move(j));
  }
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
      countOf(conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'applied' AND applied_at >= ?1",
              detail::DayText(7));
  s.appliedTotal = countOf(conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'applied'");
  s.needsManual = countOf(conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'needs_manual'");
  if (auto st = conn_->Prepare("SELECT max(finished) FROM runs")) {
    auto row = st->Step();
    if (row && *row) s.lastRun = st->Text(0);
  }
  return s;
}

PortalStats DB::StatsFor(std::string_view portal) {
  PortalStats s;
  if (!conn_) return s;
  s.appliedToday = AppliedTodayOn(portal);
  s.appliedWeek = countOf(
      conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'applied' AND applied_at >= ?1 AND portal = ?2",
      detail::DayText(7), portal);
  s.appliedTotal =
      countOf(conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'applied' AND portal = ?1", portal);
  s.needsManual =
      countOf(conn_.get(), "SELECT count(*) FROM jobs WHERE status = 'needs_manual' AND portal = ?1", portal);
  return s;
}

std::string DB::PortalOf(std::string_view id) {
  if (!conn_) return {};
  auto st = conn_->Prepare("SELECT portal FROM jobs WHERE job_id = ?1 LIMIT 1");
  if (!st) return {};
  st->BindAll(id);
  auto row = st->Step();
  return row && *row ? st->Text(0) : std::string();
}

std::vector<FootTotal> DB::FootTotals() {
  std::vector<FootTotal> out;
  if (!conn_) return out;
  // One pass over the per-portal index; the table itself is not read.
  auto st = conn_->Prepare(
      "SELECT portal, count(*), sum(status IN ('applied', 'unconfirmed')) FROM jobs "
      "WHERE portal IS NOT NULL AND portal <> '' GROUP BY portal");
  if (!st) return out;
  while (true) {
    auto row = st->Step();
    if (!row || !*row) break;
    out.push_back(FootTotal{st->Text(0), static_cast<int>(st->Int(1)), static_cast<int>(st->Int(2))});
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

  // Live runs; rows from before the portal column have none and are skipped.
  if (auto st = conn_->Prepare(
          "SELECT substr(started, 1, 10), portal, searches, opened FROM runs "
          "WHERE dry_run = 0 AND substr(started, 1, 10) >= ?1 AND portal IS NOT NULL AND portal <> ''")) {
    st->BindAll(first);
    while (true) {
      auto row = st->Step();
      if (!row || !*row) break;
      FootDay& e = entry(st->Text(0), st->Text(1));
      if (auto n = st->OptInt(2); n && *n >= 0)
        e.searches = (e.searches < 0 ? 0 : e.searches) + static_cast<int>(*n);
      if (auto n = st->OptInt(3); n && *n >= 0)
        e.opened = (e.opened < 0 ? 0 : e.opened) + static_cast<int>(*n);
    }
  }
  // A time stamp is at or after the first day exactly when its first 10 characters are, so
  // the whole-column comparison (which the first-sight index serves) is the same test.
  if (auto st = conn_->Prepare("SELECT substr(first_seen, 1, 10) AS d, portal, count(*) FROM jobs "
                               "WHERE first_seen >= ?1 AND portal <> '' GROUP BY d, portal")) {
    st->BindAll(first);
    while (true) {
      auto row = st->Step();
      if (!row || !*row) break;
      entry(st->Text(0), st->Text(1)).seen += static_cast<int>(st->Int(2));
    }
  }
  // Applications by their time, else (no application time) by their last sight; two
  // statements so that each range is read from an index.
  if (auto st = conn_->Prepare(
          "SELECT substr(applied_at, 1, 10) AS d, portal, count(*) FROM jobs "
          "WHERE status IN ('applied', 'unconfirmed') AND applied_at >= ?1 AND portal <> '' GROUP BY d, "
          "portal "
          "UNION ALL "
          "SELECT substr(last_seen, 1, 10) AS d, portal, count(*) FROM jobs "
          "WHERE status IN ('applied', 'unconfirmed') AND (applied_at IS NULL OR applied_at = '') "
          "AND last_seen >= ?1 AND portal <> '' GROUP BY d, portal")) {
    st->BindAll(first);
    while (true) {
      auto row = st->Step();
      if (!row || !*row) break;
      entry(st->Text(0), st->Text(1)).applied += static_cast<int>(st->Int(2));
    }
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
      conn_->Prepare("SELECT question, count, last_seen FROM unanswered ORDER BY count DESC, last_seen DESC");
  if (!st) return out;
  while (true) {
    auto row = st->Step();
    if (!row || !*row) break;
    if (st->IsNull(0)) continue;
    out.push_back(Unanswered{st->Text(0), static_cast<int>(st->Int(1)), st->Text(2)});
  }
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
  auto st = conn_->Prepare("SELECT text FROM job_text ORDER BY seen DESC LIMIT ?1");
  if (!st) return out;
  st->BindAll(n);
  while (true) {
    auto row = st->Step();
    if (!row || !*row) break;
    if (st->IsNull(0)) continue;
    std::string text = textutil::Lower(st->Text(0));
    ++out.read;
    for (auto& [k, count] : out.counts) {
      if (!k.empty() && textutil::HasKwLower(k, text)) ++count;
    }
  }
  return out;
}

}  // namespace quorvel::engine
