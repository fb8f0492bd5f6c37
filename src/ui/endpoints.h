// The control server's endpoint groups, its Impl and the helpers of its runs. Never included
// outside src/ui.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ai/ai.h"
#include "base/context.h"
#include "config/profile.h"
#include "engine/run.h"
#include "engine/types.h"
#include "ui/core.h"
#include "ui/routing.h"
#include "ui/server.h"

namespace quorvel::ui {

class Wire;

// Begins the activity's task, answering 409 with the busy message when busy.
std::optional<Task> beginTask(Activity& act, Response& res, std::string_view kind, std::string_view profile);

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
// The schedule's state as the profile and schedule replies give it: "scheduled", and whether
// (and in which words) the task starts a build folder's program.
void addScheduleState(OrderedJson& j, const std::string& profileID);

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
  std::optional<Refusal> guard(const HttpRequest& req) const;
  void serve(const HttpRequest& req, Response& res) const;  // guard, then the routes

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

// The drivers of the build.
Result<engine::PortalPtr> openPortal(const Context& ctx, const config::Profile& profile,
                                     engine::PortalKind portal, const engine::Logger& log);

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
