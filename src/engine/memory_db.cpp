// The answers table of the job store. Every value is bound; no text reaches the SQL.
#include "base/json.h"
#include "base/text.h"
#include "engine/db.h"
#include "engine/memory.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

namespace {

// The options as a JSON array of strings; "null" when the question had none.
std::string optionsJson(const std::vector<std::string>& options) {
  // SaveAnswer and ImportAnswer both store this text, and decodeOptions turns "null" back into an
  // empty list because it is not an array.
  if (options.empty()) return "null";
  Json arr = Json::array();
  for (const auto& o : options) arr.push_back(o);
  return DumpJson(arr);
}

// Stored options; anything but an array of strings gives none.
std::vector<std::string> decodeOptions(std::string_view text) {
  std::vector<std::string> out;
  auto j = ParseJson(text);
  if (!j || !j->is_array()) return out;
  for (const auto& v : *j) {
    // One wrong element drops those already read as well: ["Yes", 1] gives no options, not just
    // "Yes".
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

// UseDB imports records without a key, so it is derived here in the way MatchMemory derives the
// key it compares.
std::string keyOf(const SavedAnswer& a) { return a.key.empty() ? QKey(a.question) : a.key; }

// Returned by the writers that report an Error; LoadAnswers, ImportAnswer and MarkOutcome do
// nothing without saying so when the store is closed.
const Error& errClosed() {
  static const Error e("the job store is not open");
  return e;
}

}  // namespace

// The order matters to MatchMemory, which takes the first entry with the same key or words: the
// most recently seen answer wins. The stored time format sorts as text in time order.
std::vector<SavedAnswer> DB::LoadAnswers() {
  std::vector<SavedAnswer> out;
  if (!sql()) return out;
  auto st = sql()->Query(
      "SELECT qkey, question, options, answer, source, kind, used, accepted, rejected, last_job, "
      "first_seen, last_seen FROM answers ORDER BY last_seen DESC");
  if (!st) return out;
  Error err = st->Each([&](const sqlite::Stmt& r) {
    SavedAnswer a;
    // Columns are read by position, so these indexes must follow the order of the SELECT list.
    a.key = r.Text(0);
    a.question = r.Text(1);
    a.options = decodeOptions(r.Text(2));
    a.answer = r.Text(3);
    a.source = r.Text(4);
    a.kind = r.Text(5);
    a.used = r.Int(6);
    a.accepted = r.Int(7);
    a.rejected = r.Int(8);
    a.lastJob = r.Text(9);
    a.firstSeen = r.Text(10);
    a.lastSeen = r.Text(11);
    out.push_back(std::move(a));
  });
  // A read that fails midway gives an empty memory, not part of one.
  if (err) return {};
  return out;
}

// Inserts a new question with used = 1, or updates the row that has its key. With a stored "you"
// answer used 3 times, an incoming "rules" answer makes used 4 and refreshes last_seen, but answer
// and source stay. The two CASE tests state the same rule as Replaces, which remember applies to
// its memory; change them together. first_seen is not in the update list, so it keeps the time of
// the insert.
Error DB::SaveAnswer(const SavedAnswer& a) {
  std::string key = keyOf(a);
  if (key.empty()) return {};
  if (!sql()) return errClosed();
  std::string now = StoreNow();
  // A rules answer never replaces the user's or the AI's; everything else is counted.
  return sql()->Run(
      "INSERT INTO answers (qkey, question, options, answer, source, kind, used, last_job, "
      "first_seen, last_seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?8, ?8) "
      "ON CONFLICT(qkey) DO UPDATE SET used = COALESCE(answers.used, 0) + 1, "
      "last_seen = excluded.last_seen, last_job = excluded.last_job, options = excluded.options, "
      "kind = excluded.kind, "
      "answer = CASE WHEN excluded.source = 'rules' AND answers.source IN ('you', 'ai') "
      "THEN answers.answer ELSE excluded.answer END, "
      "source = CASE WHEN excluded.source = 'rules' AND answers.source IN ('you', 'ai') "
      "THEN answers.source ELSE excluded.source END",
      key, std::string(textutil::TrimSpace(a.question)), optionsJson(a.options), a.answer, a.source, a.kind,
      a.lastJob, now);
}

// A row that already has the key wins, so importing the same answers at each start neither
// overwrites an edit nor changes a count. New rows begin with used = 0, as the question has not
// been asked yet.
void DB::ImportAnswer(const SavedAnswer& a) {
  std::string key = keyOf(a);
  if (key.empty() || !sql()) return;
  std::string now = StoreNow();
  (void)sql()->Run(
      "INSERT INTO answers (qkey, question, options, answer, source, kind, used, first_seen, "
      "last_seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?7) ON CONFLICT(qkey) DO NOTHING",
      key, a.question, optionsJson(a.options), a.answer, a.source, a.kind, now);
}

// Setting the source to 'you' keeps a later "rules" answer from replacing the edit. The rejected
// count restarts because it belonged to the old text. Only the table changes; an Answerer that
// loaded its memory before keeps the old answer until it loads again.
Error DB::EditAnswer(std::string_view key, std::string_view answer) {
  if (!sql()) return errClosed();
  return sql()->Run(
      "UPDATE answers SET answer = ?1, source = 'you', rejected = 0, last_seen = ?2 WHERE qkey = ?3", answer,
      StoreNow(), key);
}

Error DB::DeleteAnswer(std::string_view key) {
  if (!sql()) return errClosed();
  return sql()->Run("DELETE FROM answers WHERE qkey = ?1", key);
}

void DB::MarkOutcome(const std::vector<std::string>& keys, bool accepted) {
  if (!sql()) return;
  // COALESCE lets a NULL counter start from 0; NULL + 1 would stay NULL.
  const char* stmt = accepted ? "UPDATE answers SET accepted = COALESCE(accepted, 0) + 1 WHERE qkey = ?1"
                              : "UPDATE answers SET rejected = COALESCE(rejected, 0) + 1 WHERE qkey = ?1";
  for (const auto& k : keys) (void)sql()->Run(stmt, k);
}

}  // namespace quorvel::engine
