// The job-data endpoints: the jobs waiting for the user, close calls, the user's own marks,
// re-applying to one job and opening a job page in the profile's browser. Each request opens the
// profile's job store for its own length.
#include "base/text.h"
#include "engine/db.h"
#include "engine/marks.h"
#include "linkedin/rules.h"
#include "naukri/browser.h"
#include "naukri/driver.h"
#include "ui/internal.h"

namespace quorvel::ui {

namespace {

constexpr int kDays = 14;
constexpr size_t kMaxMarks = 500;

// The store of the profile; answers 500 with the opening error when it will not open.
std::optional<engine::DB> openStore(const config::Profile& p, Response& res) {
  auto db = engine::OpenDB(p.DBPath());
  if (!db) {
    fail(res, 500, db.error().message());
    return std::nullopt;
  }
  return std::move(*db);
}

OrderedJson jobJson(const engine::NeedsYouJob& j) {
  OrderedJson o = OrderedJson::object();
  o["id"] = j.id;
  o["title"] = j.title;
  o["company"] = j.company;
  o["url"] = j.url;
  o["score"] = j.score;
  o["reason"] = j.reason;
  o["when"] = j.when;
  o["can_apply"] = j.canApply;
  o["portal"] = j.portal;
  o["company_url"] = j.companyURL;
  return o;
}

OrderedJson jobList(const std::vector<engine::NeedsYouJob>& jobs) {
  OrderedJson out = OrderedJson::array();
  for (const auto& j : jobs) out.push_back(jobJson(j));
  return out;
}

// Loads the profile and opens its store, then answers fn's value; a refusal of either is
// answered instead.
template <class F>
void answerFromStore(const Request& req, Response& res, F fn) {
  auto p = load(req, res);
  if (!p) return;
  auto db = openStore(*p, res);
  if (!db) return;
  writeJSON(res, fn(*p, *db));
}

bool knownPortal(std::string_view p) { return p == "naukri" || p == "linkedin"; }

void writeOK(Response& res) {
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  writeJSON(res, j);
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
  if (host != naukri && host != "www." + naukri && host != "www." + linkedin::detail::Domain())
    return std::nullopt;
  if (tail.find(' ') != std::string_view::npos) return std::nullopt;
  return std::string(scheme) + std::string(authority) + std::string(tail);
}

void Server::Impl::needsYou(const Request& req, Response& res) {
  answerFromStore(req, res,
                  [](const config::Profile&, engine::DB& db) { return jobList(db.NeedsYou(kDays)); });
}

void Server::Impl::doneByUser(const Request& req, Response& res) {
  answerFromStore(req, res,
                  [](const config::Profile&, engine::DB& db) { return jobList(db.DoneByUser(kDays)); });
}

void Server::Impl::closeCalls(const Request& req, Response& res) {
  answerFromStore(req, res, [](const config::Profile& p, engine::DB& db) {
    OrderedJson out = OrderedJson::array();
    for (const auto& c : db.CloseCalls(p, kDays)) {
      OrderedJson o = jobJson(c);
      o["why"] = c.why;
      o["kind"] = c.kind;
      out.push_back(std::move(o));
    }
    return out;
  });
}

void Server::Impl::markJob(const Request& req, Response& res) {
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

void Server::Impl::markJobs(const Request& req, Response& res) {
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
  engine::Logger log =
      FileLogger(*p, [this](std::string_view kind, std::string_view text) { act.log(kind, text); });
  log("info",
      "You cleared " + std::to_string(done) + " close call(s) from the " + portal + " list (" + action + ")");
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  j["done"] = done;
  j["failed"] = failed;
  writeJSON(res, j);
}

void Server::Impl::openJob(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  Body b = decodeBody(req.body());
  auto address = jobAddress(JStr(b.obj, "url"));
  if (!address) return fail(res, 400, "only Naukri or LinkedIn job links");
  if (act.snapshot().running)
    return fail(res, 409, "A run is using the Naukri browser right now. Open this job after it finishes.");
  if (Error e = naukri::OpenURL(*p, *address))
    return fail(res, 500, "could not open the Naukri browser: " + e.message());
  writeOK(res);
}

void Server::Impl::reapply(const Request& req, Response& res) {
  auto p = load(req, res);
  if (!p) return;
  Body b = decodeBody(req.body());
  const std::string id = JStr(b.obj, "job_id");
  if (!validJobID(id)) return fail(res, 400, "bad job id");
  Launch l = launchRun(*p, engine::RunMode::Live, 1, {id});
  if (l.status != 200) return fail(res, l.status, l.message);
  writeOK(res);
}

}  // namespace quorvel::ui
