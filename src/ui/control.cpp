// Run control: the activity poll, Stop and Pause, the stuck watcher, the stuck dump and the
// force stop.
#include "ui/control.h"

#include <dirent.h>

#include <cmath>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "browser/browser.h"
#include "textutil/textutil.h"
#include "ui/core.h"
#include "ui/tasks.h"
#include "ui/users.h"

namespace quorvel::ui {

namespace {

constexpr size_t kDumpLimit = 4 << 20;
constexpr const char* kSavedIn = "What the app was doing is saved in ";
constexpr const char* kSendOn = " (send it on if this keeps happening).";

OrderedJson okReply() {
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  return j;
}

// Cuts at the first newline, because the files under /proc end their text with one and each thread
// gets a single line in the dump.
std::string firstLine(std::string s) {
  if (auto nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  return s;
}

// What the kernel shows of every thread of the process: id, name, state and where it waits.
std::string procTasks() {
  std::string out = "threads (/proc/self/task):\n";
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return out + "  not readable\n";
  std::vector<std::string> ids;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ids.emplace_back(e->d_name);
  ::closedir(d);
  // Thread ids are strings of digits, so the shorter one goes first and equal lengths compare by
  // character. That gives numeric order, 9 before 10, where a plain string sort would put 10
  // first.
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const auto& id : ids) {
    std::string base = "/proc/self/task/" + id + "/";
    std::string comm = firstLine(ReadFile(base + "comm").value_or("?"));
    std::string stat = ReadFile(base + "stat").value_or("");
    std::string state = "?";
    // The thread name stands in parentheses in stat and may itself hold spaces or a closing
    // parenthesis, so the search runs from the end. The state letter follows after one space: "12
    // (a) b) S 1" gives S. A thread that ended after the listing has no text to read and keeps
    // "?".
    if (auto close = stat.rfind(')'); close != std::string::npos && close + 2 < stat.size())
      state = stat.substr(close + 2, 1);
    std::string wchan = firstLine(ReadFile(base + "wchan").value_or(""));
    out += "  " + id + " " + comm + " state " + state;
    if (!wchan.empty() && wchan != "0") out += " waiting in " + wchan;
    out += "\n";
  }
  return out;
}

}  // namespace

// The stuck dump's file, or empty when it was not written.
static std::string dumpStacks(const Core& c, const std::string& profile, std::string_view tag);
static void forceStop(Core& c, uint64_t serial, const std::string& profile);
static void watchTick(Core& c);

std::string fmtSecs(std::chrono::nanoseconds d) {
  // Rounding comes before the choice of unit, so 59.6 seconds become 60 and read "1 minutes", not
  // "60 seconds". Minutes are cut down, not rounded: 119 seconds also read "1 minutes".
  long long secs = static_cast<long long>(std::llround(std::chrono::duration<double>(d).count()));
  if (secs < 60) return std::to_string(secs) + " seconds";
  return std::to_string(secs / 60) + " minutes";
}

void activity(const Core& c, const Request& req, HttpReply& res) {
  // A missing or unreadable "since" counts as 0.
  long long since = ParseWholeInt(req.query("since")).value_or(0);
  writeJson(res, c.act.poll(
                     since,
                     [&c] {
                       // Runs inside the poll, where the activity's lock is taken before the
                       // asker's. Nothing called from here may go back into the activity.
                       auto q = c.ask.pending();
                       return q ? toJson(*q) : OrderedJson(nullptr);
                     },
                     c.timings));
}

void answerQuestion(Asker& ask, const Request& req, HttpReply& res) {
  Body b = decodeBody(req.body());
  // One flag gathers the faults of the body, the id, the answer and the skip mark, so a wrong type
  // anywhere gives the same 400. A null member counts as absent.
  bool bad = !b.ok;
  auto id = wholeMember(b.obj, "id", &bad);
  std::string answer;
  bool skip = false;
  if (auto it = b.obj.find("answer"); it != b.obj.end() && !it->is_null()) {
    if (it->is_string())
      answer = it->get<std::string>();
    else
      bad = true;
  }
  if (auto it = b.obj.find("skip"); it != b.obj.end() && !it->is_null()) {
    if (it->is_boolean())
      skip = it->get<bool>();
    else
      bad = true;
  }
  if (bad) return fail(res, 400, "bad request");
  answer = std::string(textutil::TrimSpace(answer));
  // Checked after trimming, so an answer of blanks alone is refused unless skip is set.
  if (answer.empty() && !skip) return fail(res, 400, "Type or pick an answer, or click Skip this job");
  // The reply's second value is the reverse of skip: true for an answer, false for a skipped job.
  // A missing id goes in as 0, and a refusal by the asker becomes a 409.
  if (!ask.answer(id.value_or(0), engine::AskReply{answer, !skip}))
    return fail(res, 409, "That question is no longer waiting");
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  writeJson(res, j);
}

void stop(Core& c, const Request& req, HttpReply& res) {
  Body b = decodeBody(req.body());
  bool force = JBool(b.obj, "force");
  std::string who = JStr(b.obj, "profile");
  // The press and the snapshot come from one call. What follows uses the snapshot's serial,
  // context and profile, so it concerns the run that was pressed even if another one starts
  // meanwhile.
  Activity::Snapshot s = c.act.pressStop(who);
  if (!s.running) return fail(res, 409, "No run is going on");
  if (!who.empty() && who != s.profile)
    return fail(
        res, 409,
        "That run belongs to " + userWho(s.profile) + ". Switch to " + userLabel(s.profile) + " to stop it.");
  // Logged before the cancel: a task that ends at once must not get "Stopping..." after its end.
  if (!force && s.firstStop) {
    c.act.logFor(s.serial, "info",
                 "Stop pressed - the run ends at its next safe point (never in the middle of an "
                 "application).");
    c.act.showStopping(s.serial);
  }
  // Reached on repeated presses and on a forced stop too; just the log line and the "Stopping"
  // state are kept for the first plain press.
  s.ctx.Cancel();
  if (force) {
    forceStop(c, s.serial, s.profile);
    OrderedJson j = okReply();
    j["forced"] = true;
    return writeJson(res, j);
  }
  writeJson(res, okReply());
}

void pauseRun(Activity& act, const Request& req, HttpReply& res) {
  Body b = decodeBody(req.body());
  bool on = JBool(b.obj, "on");
  std::string who = JStr(b.obj, "profile");
  Activity::Snapshot s = act.snapshot();
  // Logins, imports and other kinds of task are refused here although they are running.
  if (!s.running || (s.kind != "run" && s.kind != "test")) return fail(res, 409, "No run is going on");
  // An empty profile in the request skips the ownership check.
  if (!who.empty() && who != s.profile)
    return fail(res, 409,
                "That run belongs to " + userWho(s.profile) + ". Switch to " + userLabel(s.profile) +
                    " to pause it.");
  engine::SetPaused(s.pause.get(), on);
  if (on)
    act.logFor(s.serial, "info",
               "Pausing at the next safe point (never in the middle of an application)\u2026");
  OrderedJson j = okReply();
  j["paused"] = on;
  writeJson(res, j);
}

void watchRuns(Core& c, const Context& until) {
  while (!until.SleepFor(c.timings.watchEvery)) watchTick(c);
}

static void watchTick(Core& c) {
  // Read before the watch call and handed in as a plain value, so the watcher can tell a run that
  // waits for the user from one that hangs.
  bool waiting = c.ask.pending().has_value();
  auto w = c.act.watch(waiting, c.timings);
  if (!w) return;
  if (!w->afterStop) {
    c.act.note(w->serial, "warn",
               "The run has done nothing for " + fmtSecs(w->idle) +
                   ". It looks stuck - \"Force stop\" on the run card ends it without closing the app.");
  } else {
    c.act.note(w->serial, "warn",
               "Stop was pressed " + fmtSecs(c.timings.afterStop) +
                   " ago and the run has not ended. Use \"Force stop\" on the run card to close the "
                   "browser and end it.");
  }
  std::string path = dumpStacks(c, w->profile, "quiet");
  if (!path.empty()) c.act.note(w->serial, "info", kSavedIn + path + kSendOn);
}

// The snapshot names tasks and steps, ids and times; it never holds the token, a key, a
// password or a cookie (none of them is part of what it reads).
static std::string dumpStacks(const Core& c, const std::string& profile, std::string_view tag) {
  // The profile is needed just for its debug folder. Any failure here or below gives an empty
  // path, and the callers then leave out the "saved in" line instead of failing themselves.
  auto p = config::Load(profile);
  if (!p) return "";
  std::string snap = "What Quorvel was doing at " + MinuteText(Now()) + " (" + std::string(tag) + ")\n\n";
  snap += c.act.describe() + "\n";
  snap += c.tasks.describe() + "\n";
  snap += procTasks();
  snap = CutBytes(snap, kDumpLimit);
  auto dir = p->Folder("debug");
  if (!dir) return "";
  std::string path = JoinPath(*dir, "stuck_" + DumpStampText(Now()) + "_" + std::string(tag) + ".txt");
  // WriteFileAtomic returns an error that tests true on failure, so this branch is the failed
  // write.
  if (WriteFileAtomic(path, snap, 0644)) return "";
  return path;
}

static void forceStop(Core& c, uint64_t serial, const std::string& profile) {
  c.act.logFor(serial, "warn", "Force stop: closing the browser window and ending this run.");
  // The dump comes before the windows close and the task ends, since both would change the very
  // state it is meant to record.
  std::string path = dumpStacks(c, profile, "forcestop");
  if (!path.empty()) c.act.logFor(serial, "info", kSavedIn + path + kSendOn);
  // A profile that can't be loaded costs the closing of its windows, but the run is still ended
  // below.
  if (auto p = config::Load(profile)) {
    int n = browser::CloseWindows(*p);
    if (n > 0)
      c.act.logFor(serial, "info", "Closed " + std::to_string(n) + " browser window(s) of this profile.");
  }
  c.act.logFor(serial, "status", "Force stopped");
  // Ending the task comes last, so the lines above are logged while this serial is still the run's
  // own.
  endTask(c, serial, Error("force-stopped by you"));
}

}  // namespace quorvel::ui
