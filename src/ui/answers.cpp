// The answer screens' endpoints: remembered answers, open questions, the AI key and the
// job-site password. Neither secret is ever sent back or logged; replies say only whether
// each exists.
#include "ui/answers.h"

#include "base/text.h"
#include "engine/answers_json.h"
#include "engine/db.h"
#include "textutil/textutil.h"
#include "vault/vault.h"

namespace quorvel::ui {

namespace {

// A text member of a body object, or empty when absent or of another kind.
std::string textMember(const Json& obj, const char* key) {
  // A missing member and one of the wrong type both read as empty, so handlers validate with a
  // single emptiness test.
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string trimmed(std::string_view s) { return std::string(textutil::TrimSpace(s)); }

// Reports presence only: `set` for this profile's own entry, `legacy` for the shared one, which
// takes no profile id.
OrderedJson siteState(const std::string& id) {
  OrderedJson j = OrderedJson::object();
  j["set"] = vault::Has(vault::SiteName(id));
  j["legacy"] = vault::Has(vault::LegacyShared());
  return j;
}

OrderedJson okReply() {
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  return j;
}

}  // namespace

void listAnswers(const Request& req, Response& res) {
  auto p = load(req, res);
  // Nothing is written here when load gives no profile; the reply is left to load, which was
  // handed res.
  if (!p) return;
  auto db = engine::OpenDB(p->DBPath());
  if (!db) return fail(res, 500, db.error().message());
  OrderedJson list = OrderedJson::array();
  for (const auto& a : db->LoadAnswers()) list.push_back(engine::ToJson(a));
  db->Close();
  writeJson(res, list);
}

void editAnswer(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  Body b = decodeBody(req.body());
  // The key is used exactly as sent, without trimming, because it identifies a stored row.
  const std::string key = textMember(b.obj, "key");
  if (!b.ok || key.empty()) return fail(res, 400, "bad request");
  const std::string answer = trimmed(textMember(b.obj, "answer"));
  auto del = b.obj.find("delete");
  // Only a JSON true deletes. The text "true" or the number 1 counts as an edit and then needs an
  // answer.
  const bool remove = del != b.obj.end() && del->is_boolean() && del->get<bool>();
  if (!remove && answer.empty()) return fail(res, 400, "Type an answer, or delete it");
  auto db = engine::OpenDB(p->DBPath());
  if (!db) return fail(res, 500, db.error().message());
  // The error is kept in a variable so that the store is closed before either reply is written.
  Error err = remove ? db->DeleteAnswer(key) : db->EditAnswer(key, answer);
  db->Close();
  if (err) return fail(res, 500, err.message());
  writeJson(res, okReply());
}

void listUnanswered(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  auto db = engine::OpenDB(p->DBPath());
  if (!db) return fail(res, 500, db.error().message());
  OrderedJson list = OrderedJson::array();
  for (const auto& u : db->ListUnanswered()) {
    OrderedJson j = OrderedJson::object();
    j["question"] = u.question;
    j["count"] = u.count;
    j["last_seen"] = u.lastSeen;
    list.push_back(std::move(j));
  }
  db->Close();
  writeJson(res, list);
}

// Saves the answer to the profile first and then tidies the question store, so a failed save
// leaves the open question in place.
void addAnswer(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  Body b = decodeBody(req.body());
  const std::string match = trimmed(textMember(b.obj, "match"));
  const std::string answer = trimmed(textMember(b.obj, "answer"));
  if (!b.ok || match.empty() || answer.empty()) return fail(res, 400, "Enter the key words and your answer");
  config::BankEntry row;
  // Key words and preferred option are lowercased while the answer keeps its typing: match "Notice
  // Period" with answer "Yes" stores "notice period", "Yes" and "yes".
  row.match = {textutil::Lower(match)};
  row.answer = answer;
  row.preferOptions = {textutil::Lower(answer)};
  p->answers.custom.push_back(std::move(row));
  if (Error err = p->Save()) return fail(res, 500, err.message());
  // An empty question would match every waiting job's reason: only a named one is retried.
  const std::string question = textMember(b.obj, "question");
  // A store that does not open is passed over: the answer is already saved in the profile, so the
  // reply is still ok.
  if (auto db = engine::OpenDB(p->DBPath())) {
    db->DeleteUnanswered(question);
    if (!trimmed(question).empty()) db->RetryNeedsManual(question);
    db->Close();
  }
  writeJson(res, okReply());
}

void dismissQuestion(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  // A bad body or a store that does not open still says ok: there is nothing left to dismiss.
  const std::string question = textMember(decodeBody(req.body()).obj, "question");
  if (auto db = engine::OpenDB(p->DBPath())) {
    db->DeleteUnanswered(question);
    db->Close();
  }
  writeJson(res, okReply());
}

void aiStatus(const Request&, Response& res) {
  ai::KeyStatus st = ai::Status();
  OrderedJson j = OrderedJson::object();
  j["set"] = st.set;
  j["model"] = st.model;
  writeJson(res, j);
}

// Stores the key through ai::SaveKey, which yields the model name on success. Any failure there is
// answered with 400, and the reply never contains the key.
void aiSetKey(const ai::Client& aiClient, const Context& life, const Request& req, Response& res) {
  Body b = decodeBody(req.body());
  if (!b.ok) return fail(res, 400, "bad request");
  // A handler learns nothing of its peer going away: the check ends at its own deadlines, or
  // when the server stops.
  auto model = ai::SaveKey(aiClient, life.WithCancel(), textMember(b.obj, "key"));
  if (!model) return fail(res, 400, model.error().message());
  OrderedJson j = OrderedJson::object();
  j["set"] = true;
  j["model"] = *model;
  writeJson(res, j);
}

void aiDeleteKey(const Request&, Response& res) {
  if (Error err = ai::DeleteKey()) return fail(res, 500, err.message());
  OrderedJson j = OrderedJson::object();
  j["set"] = false;
  writeJson(res, j);
}

void siteLoginStatus(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  writeJson(res, siteState(p->name));
}

// The password goes to the vault untrimmed, as spaces may be part of it. A missing one arrives
// there as empty text, and an error from the vault becomes a 400.
void siteLoginSave(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  Body b = decodeBody(req.body());
  if (!b.ok) return fail(res, 400, "bad request");
  if (Error err = vault::Save(vault::SiteName(p->name), textMember(b.obj, "password")))
    return fail(res, 400, err.message());
  // Read back from the vault instead of assumed, so the reply shows what is really stored,
  // including the shared entry.
  writeJson(res, siteState(p->name));
}

void siteLoginDelete(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  // Only the exact value "1" selects the shared entry. That entry is not tied to this profile,
  // although the path must still name a profile that loads.
  const bool legacy = req.query("legacy") == "1";
  if (Error err = vault::Delete(legacy ? vault::LegacyShared() : vault::SiteName(p->name)))
    return fail(res, 500, err.message());
  writeJson(res, siteState(p->name));
}

}  // namespace quorvel::ui
