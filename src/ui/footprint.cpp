// The footprint of the program on each portal with its pacing and caps, and how often the
// profile's keywords occur in the stored job texts. Each request opens the job store for its
// own length.
#include "engine/db.h"
#include "ui/internal.h"

namespace quorvel::ui {

namespace {

constexpr int kFootDays = 14;
constexpr int kKeywordTexts = 1000;

// The two values of a lowest-highest pair; a pair the file left short reads as 0.
double pairAt(const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : 0; }

}  // namespace

void Server::Impl::footprint(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  auto db = engine::OpenDB(p->DBPath());
  if (!db) return fail(res, 500, db.error().message());
  OrderedJson days = OrderedJson::array();
  for (const auto& d : db->Footprint(kFootDays)) {
    OrderedJson o = OrderedJson::object();
    o["day"] = d.day;
    o["portal"] = d.portal;
    o["searches"] = d.searches;
    o["opened"] = d.opened;
    o["seen"] = d.seen;
    o["applied"] = d.applied;
    days.push_back(std::move(o));
  }
  OrderedJson totals = OrderedJson::array();
  for (const auto& t : db->FootTotals()) {
    OrderedJson o = OrderedJson::object();
    o["portal"] = t.portal;
    o["seen"] = t.seen;
    o["applied"] = t.applied;
    totals.push_back(std::move(o));
  }
  db->Close();
  const config::Limits& l = p->limits;
  OrderedJson pace = OrderedJson::object();
  pace["action_min"] = pairAt(l.delayBetweenActionsSec, 0);
  pace["action_max"] = pairAt(l.delayBetweenActionsSec, 1);
  pace["apply_min"] = pairAt(l.delayBetweenApplicationsS, 0);
  pace["apply_max"] = pairAt(l.delayBetweenApplicationsS, 1);
  OrderedJson caps = OrderedJson::object();
  caps["naukri_per_day"] = l.dailyCap;
  caps["linkedin_per_day"] = p->LinkedInCap();
  caps["pages_per_run"] = l.maxDetailPages;
  caps["per_company"] = l.maxPerCompany;
  caps["company_days"] = l.companyWindowDays;
  caps["per_company_long"] = l.maxPerCompanyLong;
  caps["company_long_days"] = l.companyLongDays;
  OrderedJson j = OrderedJson::object();
  j["days"] = std::move(days);
  j["totals"] = std::move(totals);
  j["pace"] = std::move(pace);
  j["caps"] = std::move(caps);
  writeJSON(res, j);
}

void Server::Impl::keywordSeen(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  std::vector<std::string> words;
  for (const auto& s : p->search.stacks) {  // switched-off job types too
    words.insert(words.end(), s.keywords.begin(), s.keywords.end());
    words.insert(words.end(), s.mustHaveAny.begin(), s.mustHaveAny.end());
  }
  auto [b, e] = req.http.params.equal_range("kw");
  for (auto it = b; it != e; ++it) words.push_back(it->second);
  auto db = engine::OpenDB(p->DBPath());
  if (!db) return fail(res, 500, db.error().message());
  engine::KeywordCounts found = db->KeywordSeen(words, kKeywordTexts);
  db->Close();
  OrderedJson seen = OrderedJson::object();
  for (const auto& [word, n] : found.counts) seen[word] = n;
  OrderedJson j = OrderedJson::object();
  j["total"] = found.read;
  j["seen"] = std::move(seen);
  writeJSON(res, j);
}

}  // namespace quorvel::ui
