// The footprint of the program on each portal with its pacing and caps, and how often the
// profile's keywords occur in the stored job texts. Each request opens the job store for its
// own length.
#include "ui/footprint.h"

#include "base/json_fields.h"
#include "engine/db.h"

namespace quorvel {

// Gives EncodeJson the member names of one day's row. The names are what the page reads, so
// renaming one here changes the reply's format.
template <>
const std::vector<JsonField<engine::FootDay>>& JsonFields() {
  using engine::FootDay;
  static const std::vector<JsonField<FootDay>> t = {
      jsonField<&FootDay::day>("day"),           jsonField<&FootDay::portal>("portal"),
      jsonField<&FootDay::searches>("searches"), jsonField<&FootDay::opened>("opened"),
      jsonField<&FootDay::seen>("seen"),         jsonField<&FootDay::applied>("applied"),
  };
  return t;
}

template <>
const std::vector<JsonField<engine::FootTotal>>& JsonFields() {
  using engine::FootTotal;
  static const std::vector<JsonField<FootTotal>> t = {
      jsonField<&FootTotal::portal>("portal"),
      jsonField<&FootTotal::seen>("seen"),
      jsonField<&FootTotal::applied>("applied"),
  };
  return t;
}

}  // namespace quorvel

namespace quorvel::ui {

namespace {

constexpr int kFootDays = 14;
constexpr int kKeywordTexts = 1000;

// The two values of a lowest-highest pair; a pair the file left short reads as 0.
double pairAt(const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : 0; }

}  // namespace

void footprint(const Request& req, Response& res) {
  // A failed load has already written its answer to the response, so the handler just returns.
  auto p = load(req, res);
  if (!p) return;
  auto db = engine::OpenDB(p->DBPath());
  if (!db) return fail(res, 500, db.error().message());
  // Both results are turned into JSON while the store is open; from Close on, the reply is built
  // from these copies and the profile.
  OrderedJson days = EncodeJson(db->Footprint(kFootDays));
  OrderedJson totals = EncodeJson(db->FootTotals());
  db->Close();
  const config::Limits& l = p->limits;
  OrderedJson pace = OrderedJson::object();
  // Index 0 is the lowest delay and index 1 the highest. A file that gives just [5] yields
  // action_min 5 and action_max 0.
  pace["action_min"] = pairAt(l.delayBetweenActionsSec, 0);
  pace["action_max"] = pairAt(l.delayBetweenActionsSec, 1);
  pace["apply_min"] = pairAt(l.delayBetweenApplicationsS, 0);
  pace["apply_max"] = pairAt(l.delayBetweenApplicationsS, 1);
  OrderedJson caps = OrderedJson::object();
  caps["naukri_per_day"] = l.dailyCap;
  // The Naukri cap is read straight from the limits, while LinkedIn's comes from a method of the
  // profile.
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
  writeJson(res, j);
}

void keywordSeen(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  std::vector<std::string> words;
  for (const auto& s : p->search.stacks) {  // switched-off job types too
    words.insert(words.end(), s.keywords.begin(), s.keywords.end());
    // The must-have words are counted along with the ordinary keywords, in one list.
    words.insert(words.end(), s.mustHaveAny.begin(), s.mustHaveAny.end());
  }
  // Words passed as "kw" are counted as well, so the page can ask about ones that are not in the
  // saved profile.
  for (auto& kw : req.http.params.all("kw")) words.push_back(std::move(kw));
  auto db = engine::OpenDB(p->DBPath());
  if (!db) return fail(res, 500, db.error().message());
  engine::KeywordCounts found = db->KeywordSeen(words, kKeywordTexts);
  db->Close();
  OrderedJson seen = OrderedJson::object();
  // The result is an object keyed by word, so a word that several job types share appears in it
  // once.
  for (const auto& [word, n] : found.counts) seen[word] = n;
  OrderedJson j = OrderedJson::object();
  // Sent with the counts so that they can be read as a share: 30 hits mean little without the
  // number of texts read.
  j["total"] = found.read;
  j["seen"] = std::move(seen);
  writeJson(res, j);
}

}  // namespace quorvel::ui
