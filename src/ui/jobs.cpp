// The job-data endpoints: the jobs waiting for the user, close calls, the user's own marks,
// re-applying to one job and opening a job page in the profile's browser. Each request opens the
// profile's job store for its own length.
#include "ui/jobs.h"

#include "base/json_fields.h"
#include "base/text.h"
#include "browser/browser.h"
#include "engine/db.h"
#include "engine/marks.h"
#include "linkedin/portal.h"
#include "naukri/portal.h"
#include "ui/core.h"
#include "ui/runs.h"
#include "ui/tasks.h"

namespace quorvel {

// The job rows of the lists, for the waiting jobs and for the close calls built on them.
template <class S>
static std::vector<JsonField<S>> jobFields() {
  using engine::NeedsYouJob;
  return {
      jsonField<&NeedsYouJob::id, S>("id"),           jsonField<&NeedsYouJob::title, S>("title"),
      jsonField<&NeedsYouJob::company, S>("company"), jsonField<&NeedsYouJob::url, S>("url"),
      jsonField<&NeedsYouJob::score, S>("score"),     jsonField<&NeedsYouJob::reason, S>("reason"),
      jsonField<&NeedsYouJob::when, S>("when"),       jsonField<&NeedsYouJob::canApply, S>("can_apply"),
      jsonField<&NeedsYouJob::portal, S>("portal"),   jsonField<&NeedsYouJob::companyURL, S>("company_url"),
  };
}

template <>
const std::vector<JsonField<engine::NeedsYouJob>>& JsonFields() {
  static const std::vector<JsonField<engine::NeedsYouJob>> t = jobFields<engine::NeedsYouJob>();
  return t;
}

template <>
const std::vector<JsonField<engine::CloseCall>>& JsonFields() {
  static const std::vector<JsonField<engine::CloseCall>> t = [] {
    auto fields = jobFields<engine::CloseCall>();
    fields.push_back(jsonField<&engine::CloseCall::why>("why"));
    fields.push_back(jsonField<&engine::CloseCall::kind>("kind"));
    return fields;
  }();
  return t;
}

}  // namespace quorvel

namespace quorvel::ui {

namespace {

constexpr int kDays = 14;
constexpr size_t kMaxMarks = 500;

// The store of the profile; answers 500 with the opening error when it will not open.
std::optional<engine::DB> openStore(const config::Profile& p, HttpReply& res) {
  auto db = engine::OpenDB(p.DBPath());
  if (!db) {
    fail(res, 500, db.error().message());
    return std::nullopt;
  }
  return std::move(*db);
}

// Loads the profile and opens its store, then answers fn's value; a refusal of either is
// answered instead.
template <class F>
void answerFromStore(const Request& req, HttpReply& res, F fn) {
  auto p = load(req, res);
  if (!p) return;
  auto db = openStore(*p, res);
  if (!db) return;
  writeJson(res, fn(*p, *db));
}

bool knownPortal(std::string_view p) { return p == "naukri" || p == "linkedin"; }

void writeOK(HttpReply& res) {
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  writeJson(res, j);
}

}  // namespace

std::optional<std::string> jobAddress(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (!StartsWith(url, scheme)) return std::nullopt;
  if (HasControl(url)) return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // Whatever stands before an "@" is a user name, never the host.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (size_t colon = host.find(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    for (char c : port)
      if (c < '0' || c > '9') return std::nullopt;
    host = host.substr(0, colon);
  }
  const std::string naukri = naukri::Domain();
  if (host != naukri && host != "www." + naukri && host != "www." + linkedin::Domain()) return std::nullopt;
  if (tail.find(' ') != std::string_view::npos) return std::nullopt;
  return std::string(scheme) + std::string(authority) + std::string(tail);
}

void needsYou(const Request& req, HttpReply& res) {
  answerFromStore(req, res,
                  [](const config::Profile&, engine::DB& db) { return EncodeJson(db.NeedsYou(kDays)); });
}

void doneByUser(const Request& req, HttpReply& res) {
  answerFromStore(req, res,
                  [](const config::Profile&, engine::DB& db) { return EncodeJson(db.DoneByUser(kDays)); });
}

void closeCalls(const Request& req, HttpReply& res) {
  answerFromStore(
      req, res, [](const config::Profile& p, engine::DB& db) { return EncodeJson(db.CloseCalls(p, kDays)); });
}

void markJob(const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  // A body that does not decode keeps the members read so far; the checks refuse the rest.
  Body b = decodeBody(req.body());
  const std::string portal = JStr(b.obj, "portal"), id = JStr(b.obj, "job_id"),
                    action = JStr(b.obj, "action");
  if (!validJobID(id) || !knownPortal(portal)) return fail(res, 400, "bad job");
  auto db = openStore(*p, res);
  if (!db) return;
  if (Error e = db->MarkByUser(portal, id, action)) return fail(res, 400, e.message());
  writeOK(res);
}

void markJobs(Activity& act, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  Body b = decodeBody(req.body());
  const std::string portal = JStr(b.obj, "portal"), action = JStr(b.obj, "action");
  // An element that is not a text stays in its place as an id that cannot match.
  std::vector<std::string> ids;
  if (auto it = b.obj.find("ids"); it != b.obj.end() && it->is_array())
    for (const auto& v : *it) ids.push_back(v.is_string() ? v.get<std::string>() : std::string());
  if (!knownPortal(portal) || ids.empty()) return fail(res, 400, "bad list");
  if (ids.size() > kMaxMarks) return fail(res, 400, "too many jobs at once");
  auto db = openStore(*p, res);
  if (!db) return;
  int done = 0, failed = 0;
  for (const auto& id : ids) {
    if (validJobID(id) && !db->MarkByUser(portal, id, action))
      ++done;
    else
      ++failed;
  }
  db->Close();
  engine::Logger log = profileLog(act, *p);
  log("info",
      "You cleared " + std::to_string(done) + " close call(s) from the " + portal + " list (" + action + ")");
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  j["done"] = done;
  j["failed"] = failed;
  writeJson(res, j);
}

void openJob(const Activity& act, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  Body b = decodeBody(req.body());
  auto address = jobAddress(JStr(b.obj, "url"));
  if (!address) return fail(res, 400, "only Naukri or LinkedIn job links");
  if (act.snapshot().running)
    return fail(res, 409, "A run is using the Naukri browser right now. Open this job after it finishes.");
  if (Error e = browser::OpenURL(*p, *address))
    return fail(res, 500, "could not open the Naukri browser: " + e.message());
  writeOK(res);
}

void reapply(Core& c, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  Body b = decodeBody(req.body());
  const std::string id = JStr(b.obj, "job_id");
  if (!validJobID(id)) return fail(res, 400, "bad job id");
  Launch l = launchRun(c, *p, engine::RunMode::Live, 1, {id});
  if (l.status != 200) return fail(res, l.status, l.message);
  writeOK(res);
}

}  // namespace quorvel::ui
