// Run launching: the run endpoint, the choice of portals, the checks before a run, the worker
// that runs one portal after the other, and the per-portal wiring of the run pipeline.
#include "ui/runs.h"

#include "base/files.h"
#include "base/text.h"
#include "engine/db.h"
#include "linkedin/portal.h"
#include "naukri/portal.h"
#include "textutil/textutil.h"
#include "ui/core.h"
#include "ui/tasks.h"

namespace quorvel::ui {

// Turns a request for a run into a background task. startRun takes its one portal from the request
// body, launchRun works the portals out itself, and both hand over to launchRunOn, which checks
// the profile, claims the current activity and starts a worker. That worker calls runPortal for
// one portal after another with a shared day log, and runPortal gives engine::Run an opener and
// the hooks from aiHooks and learnInto. A refusal before the worker starts comes back as a Launch
// status; an error of a run itself goes to endRunTask.
Result<engine::PortalPtr> openPortal(const Context& ctx, const config::Profile& profile,
                                     engine::PortalKind portal, const engine::Logger& log) {
  if (portal == engine::PortalKind::LinkedIn) {
    auto p = linkedin::Open(ctx, profile, log);
    if (!p) return quorvel::fail(p.error());
    return engine::PortalPtr(std::move(*p));
  }
  // Any kind other than LinkedIn lands here, so a new PortalKind would open Naukri until it gets a
  // branch of its own.
  auto p = naukri::Open(ctx, profile, log);
  if (!p) return quorvel::fail(p.error());
  return engine::PortalPtr(std::move(*p));
}

// The one place where runs meet the AI assistant: the fit check for every run, the answer and
// form callbacks for live runs only. Each is absent when no usable key is stored.
AIHooks aiHooks(const ai::Client& client, const Context& ctx, const config::Profile& profile,
                const engine::Logger& log, engine::RunMode mode) {
  AIHooks h;
  h.fit = ai::NewFitFunc(client, ctx, profile, log);
  if (mode == engine::RunMode::Live) {
    h.ai = ai::NewAnswerFunc(client, ctx, profile, log);
    h.form = ai::NewFormFunc(client, ctx, profile, log);
  }
  return h;
}

// One portal's run on the worker of task `task`.
static engine::RunOutcome runPortal(Core& c, const Task& task, uint64_t worker, const config::Profile& p,
                                    engine::PortalKind portal, engine::RunMode mode, int limit,
                                    const engine::DayLog& day, const std::vector<std::string>& ids);

Launch launchRun(Core& c, const config::Profile& p, engine::RunMode mode, int limit,
                 std::vector<std::string> ids) {
  std::vector<engine::PortalKind> portals;
  // With ids, the portal of the first one stands for the whole list, so the ids must all belong to
  // one portal. If the job store does not open, PortalNamed gets an empty name.
  if (!ids.empty()) {
    std::string portal;
    if (auto db = engine::OpenDB(p.DBPath())) portal = db->PortalOf(ids.front());
    portals = {engine::PortalNamed(portal)};
  } else {
    // The order is the running order: Naukri first, then LinkedIn if it is both enabled and
    // connected.
    portals = {engine::PortalKind::Naukri};
    if (p.linkedIn.enabled && !p.linkedIn.connectedAt.empty())
      portals.push_back(engine::PortalKind::LinkedIn);
  }
  return launchRunOn(c, p, std::move(portals), mode, limit, std::move(ids));
}

// The checks come before begin, so a profile refused with 400 never occupies the current activity.
// Live runs must pass LiveBlockers as well; test runs need only Problems to be empty.
Launch launchRunOn(Core& c, const config::Profile& p, std::vector<engine::PortalKind> portals,
                   engine::RunMode mode, int limit, std::vector<std::string> ids) {
  if (auto problems = p.Problems(); !problems.empty())
    return {400, "Fix your profile first: " + Join(problems, "; ")};
  if (mode == engine::RunMode::Live) {
    if (auto blockers = p.LiveBlockers(); !blockers.empty())
      return {400, "Before applying, complete: " + Join(blockers, "; ")};
  }
  Task task = c.act.begin(mode == engine::RunMode::Test ? "test" : "run", p.name);
  // Serial 0 means begin refused the task, and `busy` then holds the text for the 409.
  if (task.serial == 0) return {409, task.busy};

  std::string name = std::string(mode == engine::RunMode::Test ? "test" : "run") + " " + p.name;
  // The closure holds `c` by reference, so the Core must outlive the worker; the server's teardown
  // joins the tasks for that reason. Task, profile, portals and ids are held by value, since the
  // caller returns while the run goes on.
  startTask(c, task, name,
            [&c, task, p, portals = std::move(portals), mode, limit, ids = std::move(ids)](uint64_t worker) {
              // The worker keeps its own copy of the profile for the whole run.
              const config::Profile profile = p;
              const engine::DayLog day(profile, taskSink(c, task.serial, worker));
              // The task ends as its first run that did not end well; a run that could not begin
              // (no job store) ends it at once with its error.
              engine::RunEnd how = engine::RunEnd::Done;
              Error err;
              for (const auto portal : portals) {
                // A stop during one portal's run also keeps the next portal from starting.
                if (task.ctx.Done()) break;
                c.tasks.setStep(worker, "running the " + std::string(engine::PortalID(portal)) + " run");
                engine::RunOutcome out = runPortal(c, task, worker, profile, portal, mode, limit, day, ids);
                if (how == engine::RunEnd::Done) how = out.end;
                // Comes before the error check, so the report path of a failed run is passed on
                // too.
                c.act.runReport(task.serial, out.htmlPath);
                if (out.err) {
                  err = out.err;
                  break;
                }
              }
              // Both breaks lead here as well, so a stopped or failed task is still closed.
              endRunTask(c, task.serial, how, err);
            });
  return {};
}

static engine::RunOutcome runPortal(Core& c, const Task& task, uint64_t worker, const config::Profile& p,
                                    engine::PortalKind portal, engine::RunMode mode, int limit,
                                    const engine::DayLog& day, const std::vector<std::string>& ids) {
  const engine::Logger log = day;
  if (portal == engine::PortalKind::LinkedIn) log("info", "---- LinkedIn ----");
  // A factory set on the core replaces openPortal.
  PortalFactory factory = c.portals ? c.portals : PortalFactory(openPortal);
  Context ctx = task.ctx;
  const config::Profile* prof = &p;
  // The profile is held as a bare pointer, so the opener must not be called once the worker's copy
  // is gone; factory, context and logger are copies.
  engine::OpenFunc opener = [factory, ctx, prof, portal, log]() { return factory(ctx, *prof, portal, log); };

  engine::RunHooks hooks;
  hooks.pause = task.pause.get();
  hooks.logLoss = [day] { return day.Lost(); };
  AIHooks assist = aiHooks(c.aiClient, ctx, p, log, mode);
  hooks.fit = assist.fit;
  if (mode == engine::RunMode::Live) {
    uint64_t serial = task.serial;
    // The first callback turns true once another task is current; it keeps the serial by value for
    // that comparison.
    hooks.ask = c.ask.make(
        p.name, log, ctx, [&c, serial] { return !c.act.isCurrent(serial); },
        [&c, worker] {
          c.tasks.setStep(worker, "waiting for the user's answer");
          c.focus();
        },
        c.timings.focusEvery);
    hooks.learn = learnInto(p.name, log);
    hooks.form = assist.form;
    hooks.ai = assist.ai;
    if (hooks.ai) log("info", "AI help is on for questions your saved answers don't cover");
  }
  // Returns when this portal's run has ended, which keeps the portals one after the other.
  return engine::Run(ctx, p, opener, log, engine::RunOptions{mode, limit, portal, ids}, std::move(hooks));
}

engine::LearnFunc learnInto(std::string profile, engine::Logger log) {
  return [profile = std::move(profile), log = std::move(log)](const std::map<std::string, double>& skillYears,
                                                              std::string_view question,
                                                              std::string_view answer) {
    // Loading at each call, not reusing the run's copy, keeps profile edits saved since the run
    // began.
    auto p = config::Load(profile);
    if (!p) {
      log("warn", "could not save your answer: " + p.error().message());
      return;
    }
    // Skill years win: when there are some, question and answer are not stored. {"java": 3} sets
    // that one skill and leaves the others.
    if (!skillYears.empty()) {
      for (const auto& [skill, years] : skillYears) p->answers.skillYears[skill] = years;
    } else {
      // The answer "Yes" is stored as typed, with "yes" as its preferred option. Rows are
      // appended, so the same question learned twice gives two rows.
      config::BankEntry row;
      row.match = {std::string(question)};
      row.answer = std::string(answer);
      row.preferOptions = {textutil::Lower(answer)};
      p->answers.custom.push_back(std::move(row));
    }
    if (Error e = p->Save()) {
      log("warn", "could not save your answer: " + e.message());
      return;
    }
    log("info", "  Saved - this question will be answered automatically from now on.");
  };
}

void startRun(Core& c, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  // A body that does not decode counts with the members read before the fault.
  Body b = decodeBody(req.body());
  // Unless this reads as true, the run is live.
  bool dry = JBool(b.obj, "dry_run");
  int limit = 0;
  // The range check precedes the narrowing cast: 3000000000 exceeds INT32_MAX, so the limit stays
  // 0, as it does for 2.5 or an absent member.
  if (auto n = wholeMember(b.obj, "limit"); n && *n >= INT32_MIN && *n <= INT32_MAX)
    limit = static_cast<int>(*n);
  Launch l = launchRunOn(c, *p, {engine::PortalNamed(JStr(b.obj, "portal"))},
                         dry ? engine::RunMode::Test : engine::RunMode::Live, limit, {});
  if (l.status != 200) return fail(res, l.status, l.message);
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  writeJson(res, j);
}

}  // namespace quorvel::ui
