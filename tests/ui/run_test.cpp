// Runs through the control server over real HTTP: launching, the activity poll, the question
// to the user, pause, stop, the stuck watch and force stop; the activity, the asker, the day
// file and the user list on their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

#include "ai/ai.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "engine/daylog.h"
#include "engine/db.h"
#include "fakes/chat.h"
#include "platform/seal/seal.h"
#include "support/time_bound.h"
#include "ui/activity.h"
#include "ui/asker.h"
#include "ui/control.h"
#include "ui/core.h"
#include "ui/fixture.h"
#include "ui/runs.h"
#include "ui/tasks.h"

using namespace std::chrono_literals;

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
// Starts runs over HTTP or directly on the server, with scripted portals in place of real sites,
// and follows them through the activity poll. Many tests hold the worker at a named portal call
// with a gate, act while it is blocked there, open the gate and wait for idle; the gate must be
// opened before that wait. The worker and the test share the list of opened portals and the queue
// of portals to hand out, guarded by mu. The later tests use the activity, task threads, asker and
// day file without a server, where a task's serial decides whose lines and end are accepted.
constexpr std::string_view kQuery = "golang developer";
// A question the profile has no saved answer for, so a live run has to stop and ask.
constexpr const char* kQuestion = "Which colour is the sky on Mars at noon?";

// Counts the calls of one op on a portal (from the run's task).
std::shared_ptr<std::atomic<int>> countOp(fakes::ScriptedPortal& p, std::string op) {
  // The portal's hook and the caller share the counter, which therefore lives as long as either.
  // It is atomic because the run's worker adds to it while the test reads.
  auto n = std::make_shared<std::atomic<int>>(0);
  // The earlier hook is kept and called first. Without it, counting on a portal that already has a
  // gate would take the gate away.
  auto before = p.onCall;
  p.onCall = [n, op, before](std::string_view o, std::string_view what) {
    if (before) before(o, what);
    if (o == op) ++*n;
  };
  return n;
}

// The empty list is handled first, since back() needs at least one element.
std::string lastLine(const Json& a) { return a["lines"].empty() ? "" : a["lines"].back().get<std::string>(); }

// Works on a copy, so the caller's profile stays as it was. The folder is changed with the name:
// with the old one, Save would write over the profile that was copied.
std::string saveProfile(config::Profile p, const std::string& id) {
  p.name = id;
  p.dir = JoinPath(config::ProfilesDir(), id);
  (void)p.Save();
  return id;
}

// Runs with the fixture's ordinary timings; the tests of the stuck watch have fixtures of their
// own with shorter ones.
class Runs : public ServerTest {};

TEST_F(Runs, LinesQuestionAnswerAndBusy) {
  // Atomic because the hook is called from outside the test's thread.
  std::atomic<int> focus{0};
  srv->SetFocusHook([&] { ++focus; });
  s.portal->AddPage(kQuery, false, {fakes::Scenario::GoodJob("1")});
  s.portal->applyQuestions = {kQuestion};

  Reply r = post("/api/profile/cand/run", R"({"dry_run":false,"limit":0,"portal":"naukri"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"ok\":true}\n");
  // The type is checked first because indexing a const value that is not an object throws.
  ASSERT_TRUE(waitFor([](const Json& a) { return a.is_object() && !a["question"].is_null(); }));
  Json a = poll();
  EXPECT_EQ(a["kind"], "run");
  EXPECT_EQ(a["profile"], "cand");
  EXPECT_TRUE(a["running"].get<bool>());
  EXPECT_TRUE(a["can_pause"].get<bool>());
  EXPECT_EQ(a["question"]["id"], 1);
  EXPECT_EQ(a["question"]["profile"], "cand");
  EXPECT_EQ(a["question"]["text"], kQuestion);
  EXPECT_EQ(a["question"]["job_title"], "Senior Golang Developer");
  EXPECT_TRUE(hasLine(a, std::string("  WAITING FOR YOU: ") + kQuestion));
  EXPECT_EQ(focus.load(), 1);

  // One task at a time; the running one keeps its lines.
  Reply busy = post("/api/profile/cand/run", R"({"dry_run":true})");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.json["error"], "Already busy (run). Wait for it to finish or press Stop.");
  // The refused start must not empty or add to the log of the task that is running.
  EXPECT_EQ(poll()["lines"], a["lines"]);

  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // A blank answer, an id that was not asked, JSON without its closing brace and an id sent as
  // text. None of them may use up question 1, which the good answer below still finds waiting.
  const std::vector<Case> refusals = {
      {R"({"id":1,"answer":"   "})", 400, "Type or pick an answer, or click Skip this job"},
      {R"({"id":2,"answer":"Red"})", 409, "That question is no longer waiting"},
      {R"({"id":1,"answer":"Red")", 400, "bad request"},
      {R"({"id":"1","answer":"Red"})", 400, "bad request"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.body);
    Reply q = post("/api/question", c.body);
    EXPECT_EQ(q.status, c.status);
    EXPECT_EQ(q.json["error"], c.error);
  }
  // The spaces are trimmed: the log must show "Your answer: Red".
  Reply ok = post("/api/question", R"({"id":1,"answer":" Red "})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json["ok"], true);
  // The first answer used the question up, so the same id is now refused.
  EXPECT_EQ(post("/api/question", R"({"id":1,"answer":"Red"})").status, 409);

  ASSERT_TRUE(waitIdle());
  a = poll();
  EXPECT_TRUE(a["question"].is_null());
  EXPECT_TRUE(hasLine(a, "  Your answer: Red")) << a.dump(1);
  EXPECT_EQ(a["error"], "");
  EXPECT_NE(a["report"].get<std::string>().find(".html"), std::string::npos);
  // The page gets a bare file name, without any folder of the machine.
  EXPECT_EQ(a["report"].get<std::string>().find('/'), std::string::npos);
  EXPECT_FALSE(a["can_pause"].get<bool>());
  EXPECT_FALSE(hasLine(a, "AI help is on"));  // no key stored
  EXPECT_EQ(opened, std::vector<std::string>{"naukri"});

  // since: a count over the process; -1 and the total give nothing, junk counts as 0.
  const long long total = a["total"];
  // Total and line count agree because this is the server's first task and the log has dropped
  // nothing. After a second task, total would be the larger.
  EXPECT_EQ(total, static_cast<long long>(a["lines"].size()));
  EXPECT_TRUE(poll(total)["lines"].empty());
  EXPECT_TRUE(poll(-1)["lines"].empty());
  EXPECT_EQ(poll(total - 1)["lines"].size(), 1u);
  EXPECT_EQ(get("/api/activity?since=2x").json["lines"].size(), a["lines"].size());

  // The day file holds every line (status excepted) in its own format.
  auto text = ReadFile(JoinPath(s.profile.dir, "logs/2026-03-02.log"));
  ASSERT_TRUE(text.has_value());
  // The four blanks are two pairs: "info" padded to five characters plus a separator, then two
  // that belong to the text itself.
  EXPECT_NE(text->find(std::string(" info    WAITING FOR YOU: ") + kQuestion + "\n"), std::string::npos);
  EXPECT_NE(text->find(" info    Your answer: Red\n"), std::string::npos);
  const std::regex form(R"(\d\d:\d\d:\d\d (info |warn |error|done ) .*)");
  for (const auto& line : Split(*text, "\n")) {
    // The file ends with a newline, so the last piece of the split is empty.
    if (line.empty()) continue;
    EXPECT_TRUE(std::regex_match(line, form)) << line;
  }
  EXPECT_EQ(text->find("status"), std::string::npos);
}

TEST_F(Runs, RefusalsAndThePortalOfARequest) {
  config::Profile noCities = s.profile;
  // Missing cities stop even a test run, whereas the missing CTC below stops a live run alone.
  // That is why the two profiles are saved apart.
  noCities.search.locations.clear();
  saveProfile(noCities, "nocity");
  config::Profile noCTC = s.profile;
  noCTC.user.currentCTC.reset();
  saveProfile(noCTC, "noctc");

  Reply r = post("/api/profile/nocity/run", R"({"dry_run":true})");
  EXPECT_EQ(r.status, 400);
  // rfind with position 0 looks at the start and nowhere else, so this is a starts-with check.
  EXPECT_EQ(r.json["error"].get<std::string>().rfind("Fix your profile first: Add the cities", 0), 0u);
  r = post("/api/profile/noctc/run", R"({"dry_run":false})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json["error"], "Before applying, complete: Current CTC");
  // Neither refusal may have begun a task: the activity still has no kind.
  EXPECT_EQ(poll()["kind"], "");

  // A test run is not blocked by missing details. "LinkedIn" is not "linkedin"; a body cut
  // short counts with what was read before the cut.
  r = post("/api/profile/noctc/run", R"({"dry_run":true,"portal":"LinkedIn","limit":)");
  EXPECT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(poll()["kind"], "test");
  EXPECT_FALSE(hasLine(poll(), "AI help is on"));
  r = post("/api/profile/cand/run", R"({"dry_run":true,"portal":"linkedin"})");
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(waitIdle());
  std::lock_guard lk(mu);
  // The misspelt "LinkedIn" fell back to Naukri, and the exact "linkedin" was followed. The
  // refused requests opened no portal.
  EXPECT_EQ(opened, (std::vector<std::string>{"naukri", "linkedin"}));
}

TEST_F(Runs, PortalOrderOfAnAutomaticRun) {
  // Launches without HTTP, waits for the end and returns a copy of the portals opened, in order.
  auto runWith = [&](config::Profile p, std::vector<std::string> ids = {}) {
    {
      // The lock covers the clearing alone. Held through the launch and the wait, it would keep
      // the run from noting the portals it opens.
      std::lock_guard lk(mu);
      opened.clear();
    }
    ui::Launch l = srv->LaunchRun(p, engine::RunMode::Test, 0, std::move(ids));
    EXPECT_EQ(l.status, 200) << l.message;
    EXPECT_TRUE(waitIdle());
    std::lock_guard lk(mu);
    return opened;
  };
  config::Profile p = s.profile;
  p.linkedIn.enabled = true;
  // Switched on but never connected, so LinkedIn is left out; the connection time set below is
  // what brings it in.
  EXPECT_EQ(runWith(p), std::vector<std::string>{"naukri"});
  EXPECT_FALSE(hasLine(poll(), "---- LinkedIn ----"));
  p.linkedIn.connectedAt = "2026-03-01 09:00";
  EXPECT_EQ(runWith(p), (std::vector<std::string>{"naukri", "linkedin"}));
  EXPECT_TRUE(hasLine(poll(), "---- LinkedIn ----"));

  // A re-apply runs on the portal of its first job.
  {
    auto db = engine::OpenDB(s.profile.DBPath());
    ASSERT_TRUE(db.has_value());
    engine::Job j = fakes::Scenario::GoodJob("L1");
    // The launch gets nothing but the id, so the portal has to come from this stored row.
    j.portal = "linkedin";
    db->Record(j, "needs_manual", "asked");
  }
  EXPECT_EQ(runWith(p, {"L1"}), std::vector<std::string>{"linkedin"});
  // An id the store does not know gives no portal, and the run falls back to Naukri.
  EXPECT_EQ(runWith(p, {"unknown"}), std::vector<std::string>{"naukri"});

  // Stopped on Naukri: LinkedIn is not started.
  {
    std::lock_guard lk(mu);
    opened.clear();
  }
  // The gate blocks the worker inside its "search" call. arrived() confirms that it is there, so
  // Stop is sure to fall in the middle of the first portal's run.
  auto g = holdAt(*s.portal, "search");
  ASSERT_EQ(srv->LaunchRun(p, engine::RunMode::Test, 0).status, 200);
  ASSERT_TRUE(g->arrived());
  EXPECT_EQ(post("/api/stop", "{}").status, 200);
  g->open();
  ASSERT_TRUE(waitIdle());
  std::lock_guard lk(mu);
  EXPECT_EQ(opened, std::vector<std::string>{"naukri"});
}

// A task of two runs offers the first run's report when the second writes none (its reports
// folder is a link by then, which no report is written through).
TEST_F(Runs, ASecondRunWithoutAReportKeepsTheFirstOne) {
  auto linkedin = std::make_shared<fakes::ScriptedPortal>();
  // Held at the second portal's login: by then the first run is over with its report written, and
  // the second has yet to write one.
  auto g = holdAt(*linkedin, "login");
  {
    std::lock_guard lk(mu);
    // Portals are handed out in this order, the scripted Naukri to the first run and this one to
    // the second.
    queue = {s.portal, linkedin};
  }
  config::Profile p = s.profile;
  p.linkedIn.enabled = true;
  p.linkedIn.connectedAt = "2026-03-01 09:00";
  ASSERT_EQ(srv->LaunchRun(p, engine::RunMode::Test, 0).status, 200);
  ASSERT_TRUE(g->arrived());
  // The first report is already in the poll while the task goes on with the next portal.
  const std::string first = poll()["report"];
  ASSERT_NE(first.find(".html"), std::string::npos);

  const std::string reports = JoinPath(p.dir, "reports");
  // The folder is moved, not deleted, so the first report can still be looked up under
  // "reports-kept" at the end.
  fs::rename(reports, reports + "-kept");
  fs::create_directory_symlink(reports + "-kept", reports);
  g->open();
  ASSERT_TRUE(waitIdle());
  Json a = poll();
  EXPECT_TRUE(hasLine(a, "report write failed")) << a.dump(1);
  EXPECT_EQ(a["report"], first);
  EXPECT_TRUE(fs::exists(reports + "-kept/" + first));
}

TEST_F(Runs, PauseHoldsTheRun) {
  s.portal->AddPage(
      kQuery, false,
      {fakes::Scenario::GoodJob("1"), fakes::Scenario::GoodJob("2", "Golang Engineer", "Beta")});
  auto g = holdAt(*s.portal, "search");
  // Added after the gate, whose hook it calls first. The count therefore covers "details" while
  // "search" still blocks.
  auto details = countOp(*s.portal, "details");
  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
  ASSERT_TRUE(g->arrived());

  // A request that names another profile is refused. The one below names none and is taken for the
  // run that is going on.
  Reply other = post("/api/pause", R"({"on":true,"profile":"someone"})");
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(other.json["error"],
            "That run belongs to Asha Rao (asha@example.com). Switch to Asha Rao to pause it.");
  Reply r = post("/api/pause", R"({"on":true})");
  EXPECT_EQ(r.body, "{\"ok\":true,\"paused\":true}\n");
  Json a = poll();
  EXPECT_TRUE(a["paused"].get<bool>());
  // Eight characters are the time, HH:MM:SS, so substr(8) leaves the two blanks and the text.
  EXPECT_EQ(lastLine(a).substr(8),
            "  Pausing at the next safe point (never in the middle of an application)\u2026");

  g->open();
  ASSERT_TRUE(waitLine("Paused. Press Resume"));
  // Time enough for a run that ignored the pause to read a job's details, which the count of 0
  // rules out.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(details->load(), 0);
  EXPECT_TRUE(poll()["running"].get<bool>());

  EXPECT_EQ(post("/api/pause", R"({"on":false})").body, "{\"ok\":true,\"paused\":false}\n");
  ASSERT_TRUE(waitIdle());
  // Both jobs found by the search are read after the resume, so the pause lost none of them.
  EXPECT_EQ(details->load(), 2);
  EXPECT_TRUE(hasLine(poll(), "Resumed after"));
  EXPECT_FALSE(poll()["paused"].get<bool>());
  EXPECT_EQ(post("/api/pause", R"({"on":true})").json["error"], "No run is going on");
}

TEST_F(Runs, StopEndsTheRun) {
  s.portal->AddPage(kQuery, false, {fakes::Scenario::GoodJob("1")});
  auto g = holdAt(*s.portal, "search");
  auto applies = countOp(*s.portal, "apply");
  // An empty body starts a live run, so a count of 0 applications at the end means that Stop
  // prevented them.
  ASSERT_EQ(post("/api/profile/cand/run", "{}").status, 200);
  ASSERT_TRUE(g->arrived());

  Reply other = post("/api/stop", R"({"profile":"someone"})");
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(other.json["error"],
            "That run belongs to Asha Rao (asha@example.com). Switch to Asha Rao to stop it.");
  EXPECT_FALSE(poll()["stopping"].get<bool>());

  EXPECT_EQ(post("/api/stop", R"({"profile":"cand"})").body, "{\"ok\":true}\n");
  // A second press is accepted as well, but the log must tell of Stop just once, as counted below.
  EXPECT_EQ(post("/api/stop", "{}").body, "{\"ok\":true}\n");
  Json a = poll();
  // The end stays empty while the worker is blocked; "stopping" and the status carry the state
  // until then.
  EXPECT_EQ(a["end"], "");  // not over yet
  EXPECT_TRUE(a["stopping"].get<bool>());
  EXPECT_EQ(a["status"], "Stopping...");
  EXPECT_EQ(
      countLines(
          a, "Stop pressed - the run ends at its next safe point (never in the middle of an application)."),
      1);

  g->open();
  ASSERT_TRUE(waitIdle());
  a = poll();
  EXPECT_EQ(a["error"], "");
  EXPECT_FALSE(a["stopping"].get<bool>());
  // Ended as stopped: nothing says it is still stopping.
  EXPECT_EQ(a["status"], "Stopped.");
  EXPECT_EQ(a["end"], "stopped");
  EXPECT_EQ(lastLine(a).substr(8), "  Stopped.");
  EXPECT_EQ(applies->load(), 0);
  EXPECT_EQ(post("/api/stop", "{}").json["error"], "No run is going on");
}

// How a run's task ended is in the poll; a run whose job store does not open ends its task with
// the store's error, told once.
TEST_F(Runs, HowTheRunEndedInThePoll) {
  // set prepares the portal's behaviour, noStore makes the job store impossible to open, and end
  // is the word expected in the poll.
  struct Case {
    const char* name;
    std::function<void(fakes::ScriptedPortal&)> set;
    bool noStore;
    std::string end;
  };
  const Case cases[] = {
      {"done", [](fakes::ScriptedPortal&) {}, false, "done"},
      {"not logged in",
       [](fakes::ScriptedPortal& p) { p.loginErr = wrap("login page", engine::ErrNotLoggedIn); }, false,
       "not_logged_in"},
      {"blocked", [](fakes::ScriptedPortal& p) { p.loginErr = wrap("login page", engine::ErrBlocked); },
       false, "error"},
      {"crashed", [](fakes::ScriptedPortal& p) { p.throwOn.insert("search"); }, false, "crashed"},
      {"no job store", [](fakes::ScriptedPortal&) {}, true, "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new portal for each case, since a login error or a throw set on a shared one would carry
    // over into the next.
    auto portal = std::make_shared<fakes::ScriptedPortal>();
    portal->AddPage(kQuery, false, {fakes::Scenario::GoodJob("1")});
    c.set(*portal);
    {
      std::lock_guard lk(mu);
      queue = {portal};
      opened.clear();
    }
    if (c.noStore) {
      // The file has to go first: a folder cannot be created where a file of that name exists.
      fs::remove(s.profile.DBPath());
      fs::create_directories(s.profile.DBPath());  // a folder where the store file belongs
    }
    ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
    ASSERT_TRUE(waitIdle());
    Json a = poll();
    EXPECT_EQ(a["end"], c.end) << a.dump(1);
    if (c.noStore) {
      const std::string err = a["error"];
      EXPECT_EQ(err.rfind("database error: ", 0), 0u) << a.dump(1);
      EXPECT_EQ(countLines(a, "  [ERROR] " + err), 1) << a.dump(1);
      std::lock_guard lk(mu);
      // The store is opened before any portal, so its failure leaves this list empty.
      EXPECT_TRUE(opened.empty());
      fs::remove_all(s.profile.DBPath());
    } else {
      // An ended run that was blocked or crashed is told by "end" alone; "error" stays empty for
      // it, as for one that is done.
      EXPECT_EQ(a["error"], "");
    }
  }
}

// Shortens two waits: 600 ms without activity counts as stuck, and the focus hook repeats every
// 150 ms while a question waits.
class Quiet : public ServerTest {
  ui::Timings adjust(ui::Timings t) override {
    t.quiet = 600ms;
    t.focusEvery = 150ms;
    return t;
  }
};

TEST_F(Quiet, StuckWarningOnceWithItsDump) {
  // A worker blocked here logs nothing, which is what the stuck watch measures.
  auto g = holdAt(*s.portal, "search");
  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
  ASSERT_TRUE(g->arrived());
  EXPECT_FALSE(poll()["stuck"].get<bool>());
  ASSERT_TRUE(waitLine("It looks stuck"));
  std::this_thread::sleep_for(400ms);  // several more ticks
  Json a = poll();
  EXPECT_TRUE(a["stuck"].get<bool>());
  EXPECT_EQ(countLines(a, "It looks stuck"), 1);
  const std::regex warn(
      R"(\d\d:\d\d:\d\d  \[WARN\] The run has done nothing for \d seconds\. It looks stuck - "Force stop" on the run card ends it without closing the app\.)");
  const std::regex saved(
      R"(\d\d:\d\d:\d\d  What the app was doing is saved in (.*/debug/stuck_\d{8}_\d{6}_quiet\.txt) \(send it on if this keeps happening\)\.)");
  // -1 means the warning has not been seen. The test for 0 or more below is needed because with -1
  // the very first line, at index 0, would pass as the one after it.
  int warnAt = -1;
  std::string dumpPath;  // kept apart: a match points into its line, which ends with the turn
  for (size_t i = 0; i < a["lines"].size(); ++i) {
    std::string l = a["lines"][i];
    if (std::regex_match(l, warn)) warnAt = static_cast<int>(i);
    if (warnAt >= 0 && static_cast<int>(i) == warnAt + 1) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, saved)) << l;
      dumpPath = m[1].str();
    }
  }
  ASSERT_GE(warnAt, 0) << a.dump(1);
  ASSERT_FALSE(dumpPath.empty()) << a.dump(1);
  auto dump = ReadFile(dumpPath);
  ASSERT_TRUE(dump.has_value());
  // The dump has to name the worker's thread, the task ("test cand") and the place the thread
  // states came from, or it would not tell where the run hangs.
  EXPECT_NE(dump->find("qv-worker"), std::string::npos);
  EXPECT_NE(dump->find("\"test cand\""), std::string::npos) << *dump;
  EXPECT_NE(dump->find("/proc/self/task"), std::string::npos);
  // The user is invited to send this file on, so the server's token must not be in it.
  EXPECT_EQ(dump->find(srv->Token()), std::string::npos);

  // The task's own next line ends the stuck state.
  g->open();
  ASSERT_TRUE(waitIdle());
  EXPECT_FALSE(poll()["stuck"].get<bool>());
}

TEST_F(Quiet, AWaitingQuestionIsNotStuckAndStopEndsTheWait) {
  std::atomic<int> focus{0};
  srv->SetFocusHook([&] { ++focus; });
  s.portal->AddPage(kQuery, false, {fakes::Scenario::GoodJob("1")});
  s.portal->applyQuestions = {kQuestion};
  ASSERT_EQ(post("/api/profile/cand/run", "{}").status, 200);
  ASSERT_TRUE(waitFor([](const Json& a) { return !a["question"].is_null(); }));
  // Taken once the question is seen, so the time measured below starts no earlier than the first
  // call of the hook.
  auto t0 = std::chrono::steady_clock::now();
  // Longer than the 600 ms after which a run with no waiting question would be called stuck.
  std::this_thread::sleep_for(1000ms);
  Json a = poll();
  EXPECT_FALSE(a["stuck"].get<bool>());
  EXPECT_FALSE(hasLine(a, "It looks stuck"));
  // The hook: at once, then every 150 ms while the question waits.
  int calls = focus.load();
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  // One call at once plus one for every full 150 ms, give or take one. After 1000 ms, 1000 / 150
  // is 6, so 6 to 8 calls pass.
  EXPECT_GE(calls, 1 + static_cast<int>(waited / 150ms) - 1);
  EXPECT_LE(calls, 1 + static_cast<int>(waited / 150ms) + 1);

  long long id = a["question"]["id"];
  // Nobody answers: Stop alone has to wake the worker from its wait, or the run would not get
  // idle.
  EXPECT_EQ(post("/api/stop", "{}").status, 200);
  ASSERT_TRUE(waitIdle(/*within the 10 s limit, the wait ends at its cancel*/));
  a = poll();
  EXPECT_TRUE(a["question"].is_null());
  EXPECT_FALSE(hasLine(a, "Your answer"));
  // Stop withdrew the question, so an answer sent late is refused like one to an unknown id.
  EXPECT_EQ(post("/api/question", R"({"id":)" + std::to_string(id) + R"(,"answer":"Red"})").status, 409);
}

// The warning after an unheeded Stop comes 2 s after the press. The time for the ordinary stuck
// warning is left as the fixture has it.
class AfterStop : public ServerTest {
  ui::Timings adjust(ui::Timings t) override {
    t.afterStop = 2s;
    return t;
  }
};

TEST_F(AfterStop, StopThatDoesNotEndWarnsOnce) {
  auto g = holdAt(*s.portal, "search");
  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
  ASSERT_TRUE(g->arrived());
  ASSERT_EQ(post("/api/stop", "{}").status, 200);
  ASSERT_TRUE(waitLine("Stop was pressed"));
  // Gives the watch time to look again, so that a warning repeated on later looks would show in
  // the count below.
  std::this_thread::sleep_for(300ms);
  Json a = poll();
  EXPECT_TRUE(a["stuck"].get<bool>());
  EXPECT_EQ(
      countLines(
          a,
          "  [WARN] Stop was pressed 2 seconds ago and the run has not ended. Use \"Force stop\" on the "
          "run card to close the browser and end it."),
      1);
  g->open();
  ASSERT_TRUE(waitIdle());
}

TEST_F(Runs, ForceStopEndsAtOnceAndTheOldWorkerStaysOut) {
  auto a1 = std::make_shared<fakes::ScriptedPortal>();
  auto a2 = std::make_shared<fakes::ScriptedPortal>();
  a1->AddPage(kQuery, false, {fakes::Scenario::GoodJob("1")});
  a2->AddPage(kQuery, false, {fakes::Scenario::GoodJob("2")});
  auto g1 = holdAt(*a1, "search");
  auto g2 = holdAt(*a2, "search");
  // The first run takes a1 and the second a2, so each worker has a gate of its own and can be let
  // go alone.
  queue = {a1, a2};

  ASSERT_EQ(post("/api/profile/cand/run", "{}").status, 200);
  ASSERT_TRUE(g1->arrived());
  // The worker is still blocked in a1's search. The reply and the idle state below therefore come
  // without waiting for it.
  Reply r = post("/api/stop", R"({"force":true})");
  EXPECT_EQ(r.body, "{\"ok\":true,\"forced\":true}\n");
  Json a = poll();
  EXPECT_FALSE(a["running"].get<bool>());
  EXPECT_EQ(a["error"], "force-stopped by you");
  EXPECT_EQ(a["status"], "Force stopped");
  EXPECT_TRUE(hasLine(a, "  [WARN] Force stop: closing the browser window and ending this run."));
  EXPECT_FALSE(hasLine(a, "browser window(s)"));
  EXPECT_EQ(lastLine(a).substr(8), "  [ERROR] force-stopped by you");
  const std::regex saved(
      R"(.*What the app was doing is saved in (.*/stuck_\d{8}_\d{6}_forcestop\.txt) \(send.*)");
  bool dumped = false;
  for (const auto& l : a["lines"]) {
    std::smatch m;
    // The match points into this copy of the line, so its path is used before the turn ends.
    std::string line = l;
    if (std::regex_match(line, m, saved)) dumped = FileExists(m[1].str());
  }
  EXPECT_TRUE(dumped) << a.dump(1);

  // A new task begins while the old worker is still blocked; the old one's end and late lines
  // never reach it.
  ASSERT_EQ(post("/api/profile/cand/run", "{}").status, 200);
  ASSERT_TRUE(g2->arrived());
  // The second run is held at its gate and writes nothing, so a difference from this snapshot
  // later would be the first run's doing.
  Json before = poll();
  g1->open();
  // The old run's summary reaches its day file, never the activity.
  auto summaries = [&] {
    // Splitting on the marker gives one piece more than there are markers: one summary makes two
    // pieces, hence the minus 1. A day file that is not there counts as none.
    auto text = ReadFile(JoinPath(s.profile.dir, "logs/2026-03-02.log"));
    return text ? static_cast<int>(Split(*text, " info  Summary: ").size()) - 1 : 0;
  };
  // Waits up to about 5 s, 500 times 10 ms, for the old worker to finish its run.
  for (int i = 0; i < 500 && summaries() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(summaries(), 1);
  // The summary can reach the file a little before the activity would see a late line, so the old
  // worker gets a moment more.
  std::this_thread::sleep_for(200ms);
  Json after = poll();
  EXPECT_TRUE(after["running"].get<bool>());
  EXPECT_EQ(after["error"], "");
  EXPECT_EQ(after["lines"], before["lines"]);
  EXPECT_EQ(after["total"], before["total"]);
  g2->open();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(poll()["error"], "");
}

TEST_F(Runs, UserList) {
  Reply r = get("/api/profiles");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json["profiles"], Json::parse(R"(["cand"])"));
  EXPECT_EQ(r.json["users"][0],
            Json::parse(R"({"name":"cand","label":"Cand","person":"Asha Rao","email":"asha@example.com",
              "connected":false,"linkedin":false,"applied_today":0,"last_run":"","problems":0,"running":false})"));
  EXPECT_EQ(r.json["home"], s.home);
  // Fixes the names, order and kinds of the fields for the page, whatever their values: s text, i
  // integer, b true or false.
  EXPECT_EQ(shape(r.body),
            "{profiles:[s],users:[{name:s,label:s,person:s,email:s,connected:b,linkedin:b,applied_today:i,"
            "last_run:s,problems:i,running:b}],home:s,browser:s}");
  EXPECT_TRUE(r.json["browser"].is_string());

  // A profile file that cannot be read: the cache hides it until an activity ends.
  fs::create_directories(JoinPath(config::ProfilesDir(), "broken"));
  std::ofstream(JoinPath(config::ProfilesDir(), "broken/profile.yaml")) << "user: [unclosed\n";
  // The new folder is there, but the list still comes from the cache.
  EXPECT_EQ(get("/api/profiles").json["profiles"].size(), 1u);

  auto g = holdAt(*s.portal, "search");
  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
  ASSERT_TRUE(g->arrived());
  r = get("/api/profiles");
  EXPECT_EQ(r.json["profiles"].size(), 1u);
  // The flag is fresh although the list beside it is still the cached one, so it cannot have been
  // kept with the cache.
  EXPECT_TRUE(r.json["users"][0]["running"].get<bool>());
  g->open();
  ASSERT_TRUE(waitIdle());
  r = get("/api/profiles");
  // The run's end dropped the cache. The names come sorted, which moves "cand" from index 0 to 1
  // for the checks below.
  EXPECT_EQ(r.json["profiles"], Json::parse(R"(["broken","cand"])"));
  // With nothing readable in the file, the folder's name serves as label and person too.
  EXPECT_EQ(r.json["users"][0]["name"], "broken");
  EXPECT_EQ(r.json["users"][0]["label"], "broken");
  EXPECT_EQ(r.json["users"][0]["person"], "broken");
  EXPECT_FALSE(r.json["users"][1]["running"].get<bool>());
  EXPECT_NE(r.json["users"][1]["last_run"], "");
}

// A stored key: every run gets the fit check, a live run also the AI answers and form plans.
class WithAI : public ServerTest {
 protected:
  void prepare() override {
    // Set before a key is saved, so the sealing key lies in the test's own home and not in the
    // user's.
    seal::SetKeyFileForTest(JoinPath(s.home, "userdata/seal.key"));
    // The fake has to be listening before its address is put into the client's options.
    ASSERT_GT(chat.Start(), 0);
    chat.AddKey("sk-test-0123456789abcdefghij", {"gpt-4.1-mini", "gpt-4.1"});
    ai::ClientOptions o;
    o.baseURL = chat.BaseURL();
    ai::Client client(o);
    auto saved = ai::SaveKey(client, Context::Background(), "sk-test-0123456789abcdefghij");
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    // The runs use this client, so their AI calls go to the fake too.
    srv->SetAIClient(client);
  }
  // The server goes down first, while the fake it may still be calling is there to answer. The key
  // file setting, which is not part of the fixture, is put back last.
  void TearDown() override {
    ServerTest::TearDown();
    chat.Stop();
    seal::SetKeyFileForTest("");
  }
  fakes::FakeChat chat;
};

TEST_F(WithAI, FitCheckAlwaysAnswersAndFormsOnlyLive) {
  s.portal->AddPage(kQuery, false, {fakes::Scenario::GoodJob("1")});
  chat.Script(fakes::Reply("", R"({"match":true,"reason":""})"));
  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
  ASSERT_TRUE(waitIdle());
  EXPECT_FALSE(hasLine(poll(), "AI help is on"));
  // A lower bound: what matters is that the test run asked the AI at all, though its log does not
  // say that AI help is on.
  EXPECT_GE(chat.ChatCount(), 1);  // the fit check of the one job

  // The same job and key as above. The live flag alone has to bring the line about saved answers.
  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":false})").status, 200);
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(hasLine(poll(), "AI help is on for questions your saved answers don't cover"))
      << poll().dump(1);
}

// ---- the parts on their own ----

TEST(Activity, LogKeepsTheLastLinesAndCountsOverTheProcess) {
  ui::Activity act;
  ui::Timings t;
  // Polls from a given count with no question waiting.
  auto lines = [&](long long since) {
    return act.poll(
        since, [] { return OrderedJson(nullptr); }, t);
  };
  ui::Task first = act.begin("run", "cand");
  // Serial 0 is the sign of a refused begin; a task that started has another number.
  ASSERT_NE(first.serial, 0u);
  for (int i = 1; i <= 3001; ++i) act.logFor(first.serial, "info", "line " + std::to_string(i));
  act.logFor(first.serial, "status", "working");
  act.logFor(first.serial, "done", "/data/reports/run_1.html");
  act.logFor(first.serial, "warn", "careful");
  OrderedJson a = lines(0);
  EXPECT_EQ(a["lines"].size(), 3000u);
  EXPECT_EQ(a["lines"][0].get<std::string>().substr(8), "  line 3");
  EXPECT_EQ(a["lines"].back().get<std::string>().substr(8), "  [WARN] careful");
  EXPECT_EQ(a["total"], 3002);
  EXPECT_EQ(a["status"], "working");
  EXPECT_EQ(a["report"], "");                  // a run's report comes as a value, not in its "done" line
  EXPECT_EQ(lines(3001)["lines"].size(), 1u);  // past 3000 lines the log keeps moving

  EXPECT_EQ(act.begin("login", "cand").busy, "Already busy (run). Wait for it to finish or press Stop.");
  EXPECT_TRUE(act.end(first.serial, Error("broke")));
  EXPECT_FALSE(act.end(first.serial, Error("again")));
  EXPECT_EQ(lines(0)["lines"].back().get<std::string>().substr(8), "  [ERROR] broke");

  // A new task empties the log but goes on counting, so a page that polls with the old total
  // gets the new task's lines.
  ui::Task second = act.begin("import", "other");
  act.logFor(second.serial, "info", "new");
  // Carries the serial of a task that is over, so it is dropped; let in, it would make the total
  // 3005 and not 3004.
  act.logFor(first.serial, "info", "late line of the old task");
  EXPECT_FALSE(act.end(first.serial, {}));
  // 3003 is the total a page held after the first task's error line, so it must get the one line
  // added since.
  a = lines(3003);
  // The line's time is not known beforehand, so the expected list is built from a second poll that
  // asks from 0. Both must give the same single line.
  EXPECT_EQ(a["lines"], OrderedJson::parse(R"([")" + lines(0)["lines"][0].get<std::string>() + R"("])"));
  EXPECT_EQ(a["total"], 3004);
  EXPECT_EQ(a["report"], "");
  EXPECT_EQ(a["error"], "");
  EXPECT_TRUE(a["running"].get<bool>());
  EXPECT_FALSE(a["can_pause"].get<bool>());
}

// A run's report reaches the poll as each run of the task ends, not through the run's "done"
// line (the day log's); the next task begins without one, and an older task's goes nowhere.
TEST(Activity, ARunsReportIsShownUntilTheNextTask) {
  ui::Activity act;
  auto poll = [&] {
    return act.poll(
        0, [] { return OrderedJson(nullptr); }, ui::Timings{});
  };
  ui::Task run = act.begin("run", "cand");
  // A "done" line with a path in it must leave the report empty.
  act.logFor(run.serial, "done", "/data/cand/reports/other.html");
  EXPECT_EQ(poll()["report"], "");
  act.runReport(run.serial, "/data/cand/reports/2099-01-01_0000.html");
  // runReport is given the full path, and the poll shows its last part only.
  EXPECT_EQ(poll()["report"], "2099-01-01_0000.html");  // while the next portal's run goes on
  // Ends the task without an error: the outcome is in "end", while the error and the log stay
  // empty.
  ASSERT_TRUE(act.endRun(run.serial, engine::RunEnd::NotLoggedIn, {}));
  OrderedJson a = poll();
  EXPECT_EQ(a["report"], "2099-01-01_0000.html");
  EXPECT_EQ(a["end"], "not_logged_in");
  EXPECT_EQ(a["error"], "");
  EXPECT_TRUE(a["lines"].empty()) << a.dump(1);

  ui::Task next = act.begin("import", "cand");
  EXPECT_EQ(poll()["report"], "");
  // The serial belongs to the earlier run, so the import that is now current must not show this
  // report.
  act.runReport(run.serial, "/data/cand/reports/late.html");
  EXPECT_EQ(poll()["report"], "");
  ASSERT_TRUE(act.end(next.serial, {}));
  EXPECT_EQ(poll()["report"], "");
}

// A task whose worker throws ends failed with one error line, and leaves its thread and the
// activity free for the next task.
TEST(Tasks, AThrowingTaskEndsFailed) {
  // fault is thrown inside the worker, and error is the text the poll must then show.
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string error;
  };
  for (const Case& k : std::vector<Case>{
           {"a standard exception", [] { throw std::runtime_error("type must be string, but is null"); },
            "Stopped on an internal fault: type must be string, but is null"},
           {"anything else", [] { throw 42; }, "Stopped on an internal fault: unknown failure"},
       }) {
    SCOPED_TRACE(k.name);
    ui::Core c;
    ui::Task t = c.act.begin("import", "cand");
    ASSERT_NE(t.serial, 0u);
    // The task borrows c, t and k from this turn, and the join below ends it before they go.
    ui::startTask(c, t, "import cand", [&](uint64_t worker) {
      c.tasks.setStep(worker, "reading");
      c.act.logFor(t.serial, "info", "working");
      k.fault();
    });
    c.tasks.join();
    OrderedJson a = c.act.poll(
        0, [] { return OrderedJson(nullptr); }, ui::Timings{});
    EXPECT_FALSE(a["running"].get<bool>());
    EXPECT_EQ(a["end"], "error");
    EXPECT_EQ(a["error"], k.error);
    // The line logged before the throw is kept, and the fault adds exactly one.
    ASSERT_EQ(a["lines"].size(), 2u) << a.dump(1);
    EXPECT_EQ(a["lines"][0].get<std::string>().substr(8), "  working");
    EXPECT_EQ(a["lines"][1].get<std::string>().substr(8), "  [ERROR] " + k.error);
    EXPECT_EQ(c.tasks.describe(), "no worker task is running\n");
    // A serial other than 0 shows that the failed task gave the activity back.
    EXPECT_NE(c.act.begin("run", "cand").serial, 0u);
  }
}

// Past the bound of running tasks a start is refused in words, runs nothing, and an activity
// task so refused ends failed at once; a task that ends frees its place.
TEST(Tasks, PastTheBoundATaskIsRefused) {
  ui::Core c;
  std::mutex mu;
  std::condition_variable cv;
  // Ids start at 1, so 0 holds back every worker.
  size_t released = 0;  // the workers with an id up to this one may end
  auto blocked = [&](uint64_t worker) {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return worker <= released; });
  };
  auto release = [&](size_t upTo) {
    // Sets the bound under the same lock the workers test it with, and wakes them all, since each
    // waits for a different number.
    std::lock_guard lk(mu);
    released = upTo;
    cv.notify_all();
  };
  // Takes every place, with workers that stay until they are released.
  for (size_t i = 0; i < ui::TaskThreads::kMaxRunning; ++i)
    ASSERT_TRUE(c.tasks.start("blocked", blocked, [](const Error&) {})) << i;

  const std::string refusal =
      "Too many background tasks are running (64). Wait for one to finish and try again.";
  std::atomic<int> ran = 0;
  // Both functions add to ran, so a refusal that still called the task or its end handler would be
  // seen in the final count.
  auto refused = c.tasks.start(
      "one more", [&](uint64_t) { ++ran; }, [&](const Error&) { ++ran; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), refusal);

  ui::Task t = c.act.begin("import", "cand");
  ASSERT_NE(t.serial, 0u);
  // The activity has begun, but its thread is refused. startTask must then end the activity
  // itself, or it would stay busy for good.
  ui::startTask(c, t, "import cand", [&](uint64_t) { ++ran; });
  OrderedJson a = c.act.poll(
      0, [] { return OrderedJson(nullptr); }, ui::Timings{});
  // Polled without a join: the refusal is already recorded when startTask returns.
  EXPECT_FALSE(a["running"].get<bool>());
  EXPECT_EQ(a["end"], "error");
  EXPECT_EQ(a["error"], refusal);
  EXPECT_NE(c.act.begin("run", "cand").serial, 0u);

  // The first worker ends: its place is free before any join.
  release(1);
  const auto deadline = std::chrono::steady_clock::now() + TimeBound(5s);
  // The blank after the 1 matters: without it, workers 10 to 19 would match as well and the loop
  // would run to its deadline.
  while (c.tasks.describe().find("worker 1 ") != std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  auto next = c.tasks.start(
      "next", [&](uint64_t) { ++ran; }, [](const Error&) {});
  ASSERT_TRUE(next) << next.error().message();
  // Ids 1 to 64 went to the blocked workers. A larger one shows that the freed place is reused but
  // its id is not.
  EXPECT_GT(*next, ui::TaskThreads::kMaxRunning);
  // Lets every remaining worker go. It has to come before the join, which would otherwise wait for
  // them for ever.
  release(SIZE_MAX);
  c.tasks.join();
  // Only "next" ran; the two refused tasks added nothing.
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(c.tasks.describe(), "no worker task is running\n");
}

// A task ends as stopped only when Stop cancelled its context and it ends with that
// cancellation (or nothing); any other end keeps its error.
TEST(Activity, AStoppedTaskEndsAsStopped) {
  // Has a text of its own around the cancellation, so it must be recognised by its cause and not
  // by its words.
  const Error cancelled("could not read the page", ErrCanceled);
  struct Case {
    const char* name;
    bool stop;  // Stop pressed (else only the context is cancelled, as at shutdown)
    Error err;
    std::string error, last, end;
  };
  for (const Case& c : std::vector<Case>{
           {"stopped, ends cancelled", true, cancelled, "", "  Stopped.", "stopped"},
           {"stopped, ends without an error", true, {}, "", "  Stopped.", "stopped"},
           {"stopped, ends with another error", true, Error("broke"), "broke", "  [ERROR] broke", "error"},
           {"cancelled without Stop", false, cancelled, cancelled.message(),
            "  [ERROR] " + cancelled.message(), "error"},
       }) {
    SCOPED_TRACE(c.name);
    ui::Activity act;
    ui::Task t = act.begin("login", "cand");
    act.logFor(t.serial, "info", "working");
    if (c.stop) {
      // The press is recorded before the context is cancelled. It is what sets the first row apart
      // from the last, whose error is the same.
      act.pressStop("cand");
      act.showStopping(t.serial);
    }
    // Done in every row, so a cancelled context by itself must not be enough to end as stopped.
    t.ctx.Cancel();
    ASSERT_TRUE(act.end(t.serial, c.err));
    OrderedJson a = act.poll(
        0, [] { return OrderedJson(nullptr); }, ui::Timings{});
    EXPECT_EQ(a["error"], c.error);
    EXPECT_EQ(a["end"], c.end);
    EXPECT_EQ(a["lines"].back().get<std::string>().substr(8), c.last);
    // Once the task is over no status says it is still stopping, whatever it ended with.
    if (c.stop) {
      EXPECT_EQ(a["status"], "Stopped.");
    }
  }
}

// Rounding comes before the choice of unit: 59.4 s gives 59 seconds, while 59.6 s gives 60 and so
// "1 minutes". 181 s is just over 3 minutes and rounds to 3. There is no singular form.
TEST(Activity, FmtSecs) {
  EXPECT_EQ(ui::fmtSecs(20s), "20 seconds");
  EXPECT_EQ(ui::fmtSecs(59400ms), "59 seconds");
  EXPECT_EQ(ui::fmtSecs(59600ms), "1 minutes");
  EXPECT_EQ(ui::fmtSecs(181s), "3 minutes");
}

TEST(Asker, IdsGrowAndAStaleAskGoesNowhere) {
  ui::Asker ask;
  bool stale = false;
  std::vector<std::string> log;
  // The fourth argument is asked whether the task is out of date, and the test switches it through
  // the variable.
  auto f = ask.make(
      "cand", [&](std::string_view, std::string_view t) { log.emplace_back(t); }, Context::Background(),
      [&] { return stale; }, nullptr, 10s);
  engine::Question q;
  q.text = "Why?";
  for (long long want : {1, 2}) {
    // Asking blocks until an answer comes, so the answer needs a thread of its own, which first
    // waits for the question to appear.
    std::thread answerer([&] {
      while (!ask.pending()) std::this_thread::sleep_for(5ms);
      EXPECT_EQ(ask.pending()->id, want);
      EXPECT_TRUE(ask.answer(want, {"", false}));  // a skip
    });
    engine::AskReply r = f(q);
    answerer.join();
    EXPECT_FALSE(r.ok);
    // The place is empty again before the next turn, so its thread cannot take the old question
    // for the new one.
    EXPECT_FALSE(ask.pending().has_value());
  }
  EXPECT_EQ(log.back(), "  You skipped this job.");
  stale = true;
  size_t n = log.size();
  // No thread answers this time: a stale ask has to return by itself, without logging or leaving a
  // question open.
  EXPECT_FALSE(f(q).ok);
  EXPECT_EQ(log.size(), n);
  EXPECT_FALSE(ask.pending().has_value());
}

TEST(DayFile, ExactLinesAndTheFirstDay) {
  fakes::Scenario s;
  std::vector<std::string> passed;
  // The function given here gets the lines after the day file's logger, so the test can compare
  // what each of them received.
  engine::Logger log =
      engine::DayLog(s.profile, [&](std::string_view k, std::string_view) { passed.emplace_back(k); });
  log("info", "hello");
  s.time.advance(std::chrono::hours(24) + 5s);  // past midnight: still the first day's file
  log("warn", "careful");
  log("error", "broke");
  log("status", "busy");
  log("done", "/x/report.html");
  auto text = ReadFile(JoinPath(s.profile.dir, "logs/2026-03-02.log"));
  ASSERT_TRUE(text.has_value());
  // The times come from the scenario's clock, which starts at 10:00:00. The later lines show
  // 10:00:05, a day and 5 s on. The status line is absent.
  EXPECT_EQ(
      *text,
      "10:00:00 info  hello\n10:00:05 warn  careful\n10:00:05 error broke\n10:00:05 done  /x/report.html\n");
  // The next logger does get the status, so it is kept out of the file but not lost.
  EXPECT_EQ(passed, (std::vector<std::string>{"info", "warn", "error", "status", "done"}));
  EXPECT_FALSE(FileExists(JoinPath(s.profile.dir, "logs/2026-03-03.log")));
  struct stat st {};
  ASSERT_EQ(::stat(JoinPath(s.profile.dir, "logs/2026-03-02.log").c_str(), &st), 0);
  // The mask can only be read by setting it, so it is set and put back at once.
  mode_t mask = umask(022);
  umask(mask);
  // The expected mode follows the mask in force: 022 leaves 0644, and 077 leaves 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

// A line the disk has no room for leaves no part of itself, so the next line starts on a line
// of its own (a file-size limit plays the full disk).
TEST(DayFile, ALineThatDoesNotFitLeavesNothing) {
  fakes::Scenario s;
  // Kept as a DayLog and not as a plain Logger, because Lost() is asked for at the end.
  const engine::DayLog log(s.profile, nullptr);
  log("info", "first");
  const std::string path = JoinPath(s.profile.dir, "logs/2026-03-02.log");
  const std::string first = ReadFile(path).value_or("");
  ASSERT_EQ(first, "10:00:00 info  first\n");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process. Ignored, it lets the write fail with an error that
  // the logger can handle.
  auto oldPipe = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The first line is 21 bytes, so the limit is 31. The next line can then start but not finish,
  // which is the case of a partly written line.
  small.rlim_cur = first.size() + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  log("error", "report write failed: no space left on device");
  // Raised again before anything else is written: the limit holds for the whole process, test
  // output included. Only the soft limit was lowered, so it may go back up.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  ::signal(SIGXFSZ, oldPipe);
  log("info", "next");
  // The two whole lines follow each other directly, with none of the 10 bytes that had room
  // between them.
  EXPECT_EQ(ReadFile(path).value_or(""), first + "10:00:00 info  next\n");
  // The lost line is counted with its reason, for the run to note.
  const engine::LogLoss lost = log.Lost();
  EXPECT_EQ(lost.lines, 1);
  EXPECT_NE(lost.reason.find("logs/2026-03-02.log"), std::string::npos) << lost.reason;
}

TEST(Learn, SkillYearsOrABankRow) {
  fakes::Scenario s;
  // learnInto gets only the id, so the profile has to be on disk for it to be found.
  ASSERT_FALSE(s.profile.Save());
  std::vector<std::string> lines;
  auto log = [&](std::string_view k, std::string_view t) {
    lines.push_back(std::string(k) + ": " + std::string(t));
  };
  auto learn = ui::learnInto("cand", log);
  // Years alone in this call and a question with its answer in the next. The first must add no row
  // to the custom answers, which is why one row is expected below.
  learn({{"Go", 7}, {"Rust", 2}}, "", "");
  learn({}, "are you willing to travel", "Yes, Often");
  auto p = config::Load("cand");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->answers.skillYears["Go"], 7);
  EXPECT_EQ(p->answers.skillYears["Rust"], 2);
  ASSERT_EQ(p->answers.custom.size(), 1u);
  EXPECT_EQ(p->answers.custom[0].match, std::vector<std::string>{"are you willing to travel"});
  EXPECT_EQ(p->answers.custom[0].answer, "Yes, Often");
  // The answer keeps its capitals, while the form used for picking an option is in small letters.
  EXPECT_EQ(p->answers.custom[0].preferOptions, std::vector<std::string>{"yes, often"});
  // Two copies of the same line, one for each of the two calls.
  EXPECT_EQ(lines, std::vector<std::string>(
                       2, "info:   Saved - this question will be answered automatically from now on."));
  // There is no such profile: the answer is lost, but with a warning in the log and without an
  // exception.
  ui::learnInto("nobody", log)({}, "q", "a");
  EXPECT_EQ(lines.back().rfind("warn: could not save your answer: ", 0), 0u);
}

}  // namespace
}  // namespace quorvel::testing
