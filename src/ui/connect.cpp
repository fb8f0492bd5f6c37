// The portal connection tasks: the Naukri login, the login copy from one of the user's own
// browser profiles, the LinkedIn sign-in with its test run, the import and push of the Naukri
// profile, and the company-link pass. Each is the activity's one task: the request begins it
// and answers at once; a worker does the work, logs through the task's logger, closes its
// driver and ends the task.
#include "ui/connect.h"

#include "base/clock.h"
#include "base/files.h"
#include "browser/browser.h"
#include "browserprofiles/profiles.h"
#include "linkedin/portal.h"
#include "naukri/portal.h"
#include "ui/core.h"
#include "ui/import.h"
#include "ui/runs.h"
#include "ui/tasks.h"

namespace quorvel::ui {

namespace {

void answerOK(HttpReply& res) {
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  writeJson(res, j);
}

// Notes the Naukri connection on the profile as it is on disk; any failure is ignored.
void markConnected(const std::string& id) {
  auto p = config::Load(id);
  if (!p) return;
  p->browser.connectedAt = MinuteText(Now());
  (void)p->Save();
}

// The import after a login: its failure is only a warning, the login counts as done.
void importAfterLogin(naukri::Portal& d, const std::string& id, const engine::Logger& log) {
  if (Error e = ImportInto(d, id, log))
    log("warn", "Could not read your Naukri profile: " + e.message() + " (fill the details by hand)");
}

using NaukriWork = std::function<Error(naukri::Portal& d, const std::string& id, const engine::Logger& log)>;

}  // namespace

// A task on the Naukri driver: the driver is opened in the task's context with the worker's
// copy of the profile (which outlives it) and closed before the task ends.
static void runOnNaukri(Core& c, const Task& task, const std::string& kind, const config::Profile& p,
                        NaukriWork work) {
  runTask(c, task, kind, p, [ctx = task.ctx, p, work = std::move(work)](const engine::Logger& log) {
    auto d = naukri::Open(ctx, p, log);
    if (!d) return d.error();
    Error e = work(**d, p.name, log);
    (*d)->Close();
    return e;
  });
}

// The endpoint of a Naukri task: the profile of the path, the task begun, 200 at once.
static void naukriEndpoint(Core& c, const Request& req, HttpReply& res, const std::string& kind,
                           NaukriWork work) {
  auto p = load(req, res);
  if (!p) return;
  auto task = beginTask(c.act, res, kind, p->name);
  if (!task) return;
  runOnNaukri(c, *task, kind, *p, std::move(work));
  answerOK(res);
}

void startLogin(Core& c, const Request& req, HttpReply& res) {
  naukriEndpoint(
      c, req, res, "login", [](naukri::Portal& d, const std::string& id, const engine::Logger& log) {
        Error e = d.InteractiveLogin();
        if (!e) {
          markConnected(id);
          log("info",
              "Connected to Naukri. Your session is saved; you won't need to log in again for a while.");
          importAfterLogin(d, id, log);
        }
        return e;
      });
}

void startImport(Core& c, const Request& req, HttpReply& res) {
  naukriEndpoint(c, req, res, "import",
                 [](naukri::Portal& d, const std::string& id, const engine::Logger& log) {
                   if (Error e = d.EnsureLoggedIn()) return e;
                   return ImportInto(d, id, log);
                 });
}

void startPush(Core& c, const Request& req, HttpReply& res) {
  // Errors are ignored: what decoded counts, a missing or odd `fields` is the empty list.
  Body b = decodeBody(req.body());
  std::vector<std::string> fields;
  if (auto it = b.obj.find("fields"); it != b.obj.end() && it->is_array())
    for (const auto& f : *it)
      if (f.is_string()) fields.push_back(f.get<std::string>());
  naukriEndpoint(c, req, res, "push",
                 [fields](naukri::Portal& d, const std::string& id, const engine::Logger& log) {
                   if (Error e = d.EnsureLoggedIn()) return e;
                   return PushToNaukri(d, id, fields, log);
                 });
}

void findLinks(Core& c, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  auto task = beginTask(c.act, res, "links", p->name);
  if (!task) return;
  PortalFactory factory = c.portals ? c.portals : PortalFactory(openPortal);
  Context ctx = task->ctx;
  runTask(c, *task, "links", *p, [ctx, p = *p, factory](const engine::Logger& log) {
    engine::OpenFunc opener = [&]() { return factory(ctx, p, engine::PortalKind::Naukri, log); };
    engine::FindCompanyLinks(ctx, p, opener, log);
    return Error();
  });
  answerOK(res);
}

void startLinkedInLogin(Core& c, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  auto task = beginTask(c.act, res, "login", p->name);
  if (!task) return;
  const Task t = *task;
  startTask(c, t, "login " + p->name, [&c, t, p = *p](uint64_t worker) {
    const config::Profile profile = p;
    engine::Logger log = engine::DayLog(profile, taskSink(c, t.serial, worker));
    log("info",
        "Sign in to LinkedIn in the window that opens (Google sign-in works there). The app notices when you "
        "are in and carries on by itself.");
    Error e =
        browser::PlainSignIn(t.ctx, profile, linkedin::BaseURL() + "/login", linkedin::SignedInURL, log);
    if (!e) {
      auto d = linkedin::Open(t.ctx, profile, log);
      if (!d) {
        e = d.error();
      } else {
        e = (*d)->EnsureLoggedIn();
        if (e) {
          log("warn",
              "LinkedIn is not signed in yet. Click \"Connect LinkedIn\" again and finish signing in.");
        } else {
          if (auto fresh = config::Load(profile.name)) {
            fresh->linkedIn.connectedAt = MinuteText(Now());
            fresh->linkedIn.enabled = true;
            (void)fresh->Save();
          }
          log("info", "Connected to LinkedIn. Your session is saved in the app's browser.");
        }
        (*d)->Close();
      }
    }
    c.ucache.forget();
    // A task ended by force stop (or an error) is followed by nothing.
    if (!c.act.end(t.serial, e) || e) return;
    auto fresh = config::Load(profile.name);
    if (!fresh) return;
    // These lines belong with the test run that follows: they go to the activity as it is now.
    engine::Logger after = profileLog(c.act, profile);
    Launch l = launchRunOn(c, *fresh, {engine::PortalKind::LinkedIn}, engine::RunMode::Test, 0, {});
    if (l.status == 200)
      after("info", "Starting a LinkedIn test run (nothing is submitted).");
    else
      after("warn", "Could not start the LinkedIn test run: " + l.message);
  });
  answerOK(res);
}

void connectFrom(Core& c, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  Body b = decodeBody(req.body());
  const std::string browser = JStr(b.obj, "browser"), dir = JStr(b.obj, "dir");
  if (!b.ok || dir.empty()) return fail(res, 400, "choose a browser profile");
  // The folder to copy from is only ever one that detection found.
  const std::string domain = naukri::Domain();
  std::optional<browserprofiles::Source> src;
  for (auto& s : browserprofiles::Detect(domain))
    if (s.browser == browser && s.dir == dir) src = s;
  if (!src) return fail(res, 404, "that browser profile was not found");

  // Held from here until the task begins, so that no run uses the folder while it is replaced.
  if (!c.act.reserve("login"))
    return fail(res, 409, "Busy. Wait for the current task to finish or press Stop.");
  // Every way out before the task begins lets go again, an exception's too.
  struct Hold {
    Activity& act;
    bool begun = false;
    ~Hold() {
      if (!begun) act.unreserve();
    }
  } hold{c.act};
  // The profile's own browser lets go of its folder first (and must not write its old
  // cookies back over the copy).
  browser::CloseWindows(*p);
  auto folder = browser::OwnBrowserFolder(*p);
  if (!folder) return fail(res, 500, folder.error().message());
  if (Error e = browserprofiles::CopyNaukriLogin(*folder, *src, domain)) return fail(res, 400, e.message());
  const std::string label = browserprofiles::Label(*src);
  auto fresh = config::Load(p->name);
  Error saved = fresh ? Error() : fresh.error();
  if (fresh) {
    fresh->browser.kind = src->browser;
    fresh->browser.sourceLabel = label;
    fresh->browser.connectedAt.clear();
    saved = fresh->Save();
  }
  if (saved) return fail(res, 500, saved.message());
  Task task = c.act.beginReserved("login", p->name);
  hold.begun = true;
  if (task.serial == 0) return fail(res, 409, task.busy);
  const std::string copied = "Copied your Naukri login from " + label + " (only " + domain +
                             " cookies; your browser profile was not changed).";
  engine::DayLog(*p, taskSink(c, task.serial, 0))("info", copied);
  runOnNaukri(
      c, task, "login", *fresh, [](naukri::Portal& d, const std::string& id, const engine::Logger& log) {
        Error e = d.EnsureLoggedIn();
        if (is(e, engine::ErrNotLoggedIn)) {
          log("warn",
              "That login didn't carry over (it may have expired). Please log in in the browser window.");
          e = d.InteractiveLogin();
        }
        if (!e) {
          markConnected(id);
          log("info", "Connected to Naukri.");
          importAfterLogin(d, id, log);
        }
        return e;
      });
  answerOK(res);
}

}  // namespace quorvel::ui
