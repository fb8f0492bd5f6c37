// The control server's insides, shared by its source files; never included outside src/ui.
//
// Locks: Activity::mu_, Asker::mu_, UsersCache::mu_, Workers::stepsMu_ and Workers::threadsMu_
// each guard their own state. The only nesting is Activity::mu_ then Asker::mu_ or a Pause's
// lock (the activity poll); nothing takes Activity::mu_ while holding another of them.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/ai.h"
#include "base/context.h"
#include "base/json.h"
#include "config/profile.h"
#include "engine/answerer.h"
#include "engine/run.h"
#include "engine/types.h"
#include "ui/server.h"

namespace quorvel::ui {

class Wire;
using Steady = std::chrono::steady_clock;

// ---- HTTP helpers ----

// A routed request: the HTTP request and the {name} values of its path, each decoded once.
struct Request {
  const httplib::Request& http;
  std::map<std::string, std::string> vars;

  std::string var(const std::string& key) const;
  std::string query(const std::string& key) const;
  std::string header(const std::string& key) const;
  const std::string& body() const { return http.body; }
};
using Response = httplib::Response;
using Handler = std::function<void(const Request&, Response&)>;

// The route table: a method and a path pattern per route; "{x}" matches one segment, "{$}"
// ends the root pattern "/" so it matches "/" only. A path no route matches gets the plain 404,
// a matching path with another method the plain 405 (GET routes also serve HEAD).
class Router {
 public:
  void add(std::string_view method, std::string_view pattern, Handler h);
  void serve(const httplib::Request& req, Response& res) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segs;
    Handler handler;
  };
  std::vector<Route> routes_;
};

// The headers every answer of a path carries: API answers are never cached nor sniffed, the
// page is never framed.
void stampHeaders(const httplib::Request& req, Response& res);

// The path of a request target, before any "?", not decoded.
std::string_view rawPath(std::string_view target);

// 200 with the value as JSON (<, > and & escaped, a line end after it); a null value, the
// list that was never filled, is written as [].
void writeJson(Response& res, const OrderedJson& value);
// The status with {"error": message}.
void fail(Response& res, int status, std::string_view message);
// A plain-text answer: the message and a line end.
void writeText(Response& res, int status, std::string_view message);
// The profile named by {name}; a failure answers 404 with the loader's message.
std::optional<config::Profile> load(const Request& req, Response& res);

// A JSON request body. `obj` holds the top-level members read before any fault (empty when
// the body is not an object); `ok` is false when the body did not decode whole.
struct Body {
  Json obj = Json::object();
  bool ok = false;
};
Body decodeBody(std::string_view text);
// A member that is a whole number (no fraction, no exponent); nullopt when absent or another
// kind of value. `bad` is set when it is present, not null and not a whole number.
std::optional<long long> wholeMember(const Json& obj, const char* key, bool* bad = nullptr);

// A job id of the job-data endpoints: 1 to 40 ASCII letters, digits, "_" or "-".
bool validJobID(std::string_view id);

// Compares two texts in time that depends only on their lengths.
bool sameSecret(std::string_view a, std::string_view b);

// ---- uploads ----

// Bodies the server reads: upload routes take a 5 MB resume in Base64 with its fields, the
// others far less.
inline constexpr size_t kMaxUploadBody = 10u << 20;
inline constexpr size_t kMaxBody = 2u << 20;

// A request of a route other than the uploads whose declared length is over kMaxBody: refused
// before its body is read. An upload route's longer body is read and refused with 400
// "upload too large (max 5 MB)" (explainRefusedBody).
struct BodyRefusal {
  int status;
  std::string message;
};
std::optional<BodyRefusal> bodyRefusal(const httplib::Request& req);
// Gives a body the answers the HTTP library writes itself when it cannot read a body.
void explainRefusedBody(const httplib::Request& req, Response& res);

// A form value of a multipart body, else of the query or a URL-encoded body.
std::string formValue(const Request& req, const std::string& key);

struct Upload {
  std::string name;   // the file name the user chose
  std::string bytes;  // 1 byte to 5 MB
};
// The uploaded resume; the error's text is the reply's message.
Result<Upload> uploadedResume(const Request& req);
bool hasUpload(const Request& req);
// ".docx", ".pdf" or ".txt" of a file name, in lower case; nullopt for any other.
std::optional<std::string> resumeExtension(std::string_view fileName);

struct StoredResume {
  std::string file;  // "resume" + extension, in the folder
  std::string text;
};
// Stores the upload as the folder's resume with its text beside it; nothing of an older resume
// of the same name changes unless its text was read. The temporary file never stays.
Result<StoredResume> storeResume(const Upload& up, const std::string& folder);
Result<StoredResume> saveUpload(const Request& req, const std::string& folder);

// ---- the activity ----

// A task's hold on the activity, given by begin.
struct Task {
  uint64_t serial = 0;  // 0: busy, not begun
  Context ctx = Context::Background();
  engine::PausePtr pause;
  std::string busy;  // the refusal when not begun
};

// The one background task of the process and its log (the last kMaxLines lines). Lines and
// ends carry the task's serial, so a worker that outlives its task (force stop) never writes
// into a newer one.
class Activity {
 public:
  static constexpr size_t kMaxLines = 3000;

  Task begin(std::string_view kind, std::string_view profile);
  // Takes the idle activity for a request that must prepare its task first (the login copy
  // replaces the browser folder): until the holder begins its task with beginReserved or lets
  // go, every begin answers busy with `kind`. The poll still shows the last task. False when a
  // task runs or another request holds it.
  bool reserve(std::string_view kind);
  Task beginReserved(std::string_view kind, std::string_view profile);
  void unreserve();
  // A line of the current task, whatever its serial (requests, the automatic run).
  void log(std::string_view kind, std::string_view text);
  // A line of task `serial`; dropped when another task has begun since.
  void logFor(uint64_t serial, std::string_view kind, std::string_view text);
  // The stuck watcher's lines: shown without moving lastLine.
  void note(uint64_t serial, std::string_view kind, std::string_view text);
  // Ends task `serial` (not an older one, not twice); an error adds its "[ERROR]" line.
  bool end(uint64_t serial, const Error& err);

  bool isCurrent(uint64_t serial) const;

  // What stop and pause read, under the lock.
  struct Snapshot {
    uint64_t serial = 0;
    std::string kind, profile;
    bool running = false;
    bool firstStop = false;  // set by pressStop: this was the task's first press
    Context ctx;
    engine::PausePtr pause;
  };
  Snapshot snapshot() const;
  // Step 1 of stop: records the first press of a running task when `who` may stop it.
  Snapshot pressStop(std::string_view who);

  // The poll reply; `question` is read while the lock is held.
  OrderedJson poll(long long since, const std::function<OrderedJson()>& question, const Timings& t) const;

  // The watcher's tick: refreshes `waiting`, applies the stuck rule and marks the warning as
  // given. Gives the warning to write, if this tick must write one.
  struct Warning {
    uint64_t serial = 0;
    std::string profile;
    bool afterStop = false;
    std::chrono::nanoseconds idle{0};
  };
  std::optional<Warning> watch(bool waiting, const Timings& t);

  // The running task's profile id, or empty when idle.
  std::string runningProfile() const;

  // Short facts for the stuck dump (no secrets: kinds, ids and times only).
  std::string describe() const;

 private:
  void append(std::string_view kind, std::string_view text);  // mu_ held
  Task beginLocked(std::string_view kind, std::string_view profile);
  bool stuckLocked(Steady::time_point now, const Timings& t) const;

  mutable std::mutex mu_;
  uint64_t serial_ = 0;
  std::string kind_, profile_;
  bool running_ = false;
  std::string reserved_;  // the kind of a held activity; empty when not held
  std::deque<std::string> lines_;
  uint64_t total_ = 0;  // lines appended over the life of the process
  std::string report_, error_, status_;
  Context ctx_ = Context::Background();
  engine::PausePtr pause_;
  std::optional<Steady::time_point> stopAt_;
  Steady::time_point lastLine_ = Steady::now();
  bool waiting_ = false;
  bool dumped_ = false;
};

// ---- the question to the user ----

struct PendingQuestion {
  long long id = 0;
  std::string profile;
  engine::Question q;
};
OrderedJson toJson(const PendingQuestion& p);

// The one waiting-question slot.
class Asker {
 public:
  // The ask callback of one live run. `stale` tells that the run's task is no longer the
  // activity's; `focus` draws the user's attention (at once and every `every` while waiting).
  engine::AskFunc make(std::string profile, engine::Logger log, Context ctx, std::function<bool()> stale,
                       std::function<void()> focus, std::chrono::milliseconds every);
  std::optional<PendingQuestion> pending() const;
  // Hands the reply to question `id`; false when that question no longer waits.
  bool answer(long long id, engine::AskReply reply);

 private:
  struct Channel {
    std::optional<engine::AskReply> reply;
  };
  mutable std::mutex mu_;
  std::condition_variable cv_;
  long long seq_ = 0;
  std::optional<PendingQuestion> cur_;
  std::shared_ptr<Channel> reply_;
};

// ---- the user list ----

struct UserRow {
  std::string name, label, person, email;
  bool connected = false, linkedin = false;
  int appliedToday = 0;
  std::string lastRun;
  int problems = 0;
  bool running = false;
};
OrderedJson toJson(const UserRow& r);

class UsersCache {
 public:
  static constexpr std::chrono::seconds kLife{15};
  std::vector<UserRow> rows();  // re-read when empty or 15 s old
  void forget();
  int reads() const;  // how often the profiles were read (for tests)

 private:
  mutable std::mutex mu_;
  std::optional<Steady::time_point> at_;
  std::vector<UserRow> rows_;
  int reads_ = 0;
};

std::string personName(const config::Profile& p);
std::string userLabel(const std::string& id);
std::string userWho(const std::string& id);

// ---- the AI tasks' progress ----

// The progress of one profile's latest AI task, as the page polls it.
struct ProgState {
  std::string job;  // "suggest-stacks" or "skill-years"
  int done = 0;     // percent: 1 at the start, at most 99 while running, 100 when finished
  std::string step;
  bool running = false;
  std::string error;
  double cost = 0;      // rupees, set at the finish
  std::string started;  // RFC 3339, local time
};
OrderedJson toJson(const ProgState& s);

// One record per profile; a new task replaces it. The lock is held only to make, change or copy
// a record, and inside no other lock.
class AIProgress {
 public:
  using ProgressFunc = std::function<void(int done, int total, std::string_view step)>;
  using FinishFunc = std::function<void(const Error& err, double cost)>;
  struct Handles {
    ProgressFunc progress;  // ignored once the record is replaced or finished; never goes down
    FinishFunc finish;      // always recorded on its own record
  };
  Handles start(const std::string& id, std::string job, std::string step);
  ProgState get(const std::string& id) const;  // all empty when the profile never ran a task

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<ProgState>> recs_;
};
// Steps a of b become lo + a * (hi - lo) / max(b, 1) percent.
ai::ProgressFunc phase(AIProgress::ProgressFunc progress, int lo, int hi);
// Skills with no years yet, names not blank, in byte order, the first 48.
std::vector<std::string> blankSkills(const config::Profile& p);

// ---- the server's core ----

// The threads of the background tasks, each named with its current step for the stuck dump.
class Workers {
 public:
  ~Workers();  // waits for every worker
  // Runs fn on a thread of its own; gives the worker's id (never 0).
  uint64_t start(std::string name, std::function<void(uint64_t worker)> fn);
  void setStep(uint64_t worker, std::string step);
  std::string describe() const;
  // Waits for every worker started so far.
  void join();

 private:
  struct Worker {
    std::string name;
    std::string step;
  };
  mutable std::mutex stepsMu_;
  uint64_t last_ = 0;
  std::map<uint64_t, Worker> running_;

  std::mutex threadsMu_;
  struct Thread {
    std::thread t;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Thread> threads_;
};

// What the endpoint groups share; each group takes the parts it uses.
struct Core {
  Timings timings;
  PortalFactory portals;
  ai::Client aiClient;
  Activity act;
  Asker ask;
  UsersCache ucache;
  AIProgress progress;
  Workers workers;
  Context life = Context::Background().WithCancel();  // ends the watcher and the AI requests

  void focus() const;
  void setFocusHook(std::function<void()> hook);

 private:
  mutable std::mutex hookMu_;
  std::shared_ptr<const std::function<void()>> focusHook_;
};

// ---- tasks ----

// Begins the activity's task, answering 409 with the busy message when busy.
std::optional<Task> beginTask(Activity& act, Response& res, std::string_view kind, std::string_view profile);
// Ends task `serial`; the user list is read again afterwards.
void endTask(Core& c, uint64_t serial, const Error& err);
// The activity's logger for task `serial`, noting each line as the worker's current step.
engine::Logger taskSink(Core& c, uint64_t serial, uint64_t worker);
// A task's worker: `work` with the task's logger (day file, then the activity), then the end
// of the task with what it gave.
void runTask(Core& c, const Task& task, const std::string& name, const config::Profile& p,
             std::function<Error(const engine::Logger&)> work);
// The task logger of a request: the profile's day log, then the activity's log.
engine::Logger profileLog(Activity& act, const config::Profile& p);

Launch launchRun(Core& c, const config::Profile& p, engine::RunMode mode, int limit,
                 std::vector<std::string> ids);
Launch launchRunOn(Core& c, const config::Profile& p, std::vector<std::string> portals, engine::RunMode mode,
                   int limit, std::vector<std::string> ids);

// The stuck watcher: a tick every timings.watchEvery until `until` ends.
void watchRuns(Core& c, const Context& until);

// ---- endpoint groups ----

// runs.cpp, autorun.cpp
void startRun(Core& c, const Request&, Response&);
void autorun(Core& c, const Request&, Response&);
void openExternal(const Request&, Response&);
// asker.cpp, control.cpp
void answerQuestion(Asker& ask, const Request&, Response&);
void activity(const Core& c, const Request&, Response&);
void stop(Core& c, const Request&, Response&);
void pauseRun(Activity& act, const Request&, Response&);
// users.cpp
void listProfiles(UsersCache& cache, const Activity& act, const Request&, Response&);
// connect.cpp
void startLogin(Core& c, const Request&, Response&);
void startLinkedInLogin(Core& c, const Request&, Response&);
void startImport(Core& c, const Request&, Response&);
void startPush(Core& c, const Request&, Response&);
void connectFrom(Core& c, const Request&, Response&);
void findLinks(Core& c, const Request&, Response&);
// answers.cpp
void listAnswers(const Request&, Response&);
void editAnswer(const Request&, Response&);
void listUnanswered(const Request&, Response&);
void addAnswer(const Request&, Response&);
void dismissQuestion(const Request&, Response&);
void aiStatus(const Request&, Response&);
void aiSetKey(const ai::Client& client, const Context& life, const Request&, Response&);
void aiDeleteKey(const Request&, Response&);
void siteLoginStatus(const Request&, Response&);
void siteLoginSave(const Request&, Response&);
void siteLoginDelete(const Request&, Response&);
// suggest.cpp
void suggestStacks(Core& c, const Request&, Response&);
void suggestOneStack(Core& c, const Request&, Response&);
void skillYears(Core& c, const Request&, Response&);
void aiProgress(const AIProgress& progress, const Request&, Response&);
// jobs.cpp, reports.cpp, footprint.cpp
void needsYou(const Request&, Response&);
void closeCalls(const Request&, Response&);
void doneByUser(const Request&, Response&);
void markJob(const Request&, Response&);
void markJobs(Activity& act, const Request&, Response&);
void openJob(const Activity& act, const Request&, Response&);
void reapply(Core& c, const Request&, Response&);
void listReports(const Request&, Response&);
void serveReport(const Request&, Response&);
void footprint(const Request&, Response&);
void keywordSeen(const Request&, Response&);
// profiles.cpp, schedule.cpp
void createProfile(UsersCache& cache, const Request&, Response&);
void peekResume(const Request&, Response&);
void getProfile(const Request&, Response&);
void saveProfile(Activity& act, const Request&, Response&);
void replaceResume(const Request&, Response&);
void listBrowserProfiles(const Request&, Response&);
void setSchedule(const Request&, Response&);

// ---- the server ----

struct Server::Impl {
  Impl();
  ~Impl();

  std::string token;
  std::string base;
  int port = 0;
  std::string page;     // the document as stored
  std::string appPage;  // the page the web view gets (made by AppHandler)
  Core core;

  Router router;
  void routes();
  // The guard: a refusal's status and text, or nullopt to pass the request on.
  struct Refusal {
    int status;
    std::string text;
  };
  std::optional<Refusal> guard(const httplib::Request& req) const;
  void serve(const httplib::Request& req, Response& res) const;  // guard, then the routes

  std::unique_ptr<Wire> wire;  // the HTTP front; reset first on the way out
  std::thread watcher;
};

// The learn callback of a live run: saves years per skill, or the question and its answer as a
// row of the answer bank, into the profile freshly read.
engine::LearnFunc learnInto(std::string profile, engine::Logger log);

// The AI assistant's callbacks of one run (each may be absent).
struct AIHooks {
  engine::FitFunc fit;
  engine::AIFunc ai;
  engine::FormFunc form;
};
AIHooks aiHooks(const ai::Client& client, const Context& ctx, const config::Profile& profile,
                const engine::Logger& log, engine::RunMode mode);

// The drivers of the build: LinkedIn for "linkedin", else Naukri.
Result<engine::PortalPtr> openPortal(const Context& ctx, const config::Profile& profile,
                                     std::string_view portal, const engine::Logger& log);

// "%d seconds" under a minute, else "%d minutes" (rounded to whole seconds first).
std::string fmtSecs(std::chrono::nanoseconds d);

// The address open-job shows, re-written from its parts: https only, on the Naukri domain, its
// www host or LinkedIn's www host; nullopt for anything else.
std::optional<std::string> jobAddress(std::string_view url);

// The report page with the report script before its last closing body tag (any case), or at
// its end when it has none.
std::string withReportScript(std::string_view html);

// The embedded page.
std::string_view pageDocument();

}  // namespace quorvel::ui
