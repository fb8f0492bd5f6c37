// The Server: token, start, the guard in front of every route, the page and the web view's
// handler.
#include "ui/server.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "config/staged.h"
#include "ui/answers.h"
#include "ui/autorun.h"
#include "ui/connect.h"
#include "ui/control.h"
#include "ui/core.h"
#include "ui/footprint.h"
#include "ui/instance.h"
#include "ui/jobs.h"
#include "ui/page.h"
#include "ui/profiles.h"
#include "ui/reports.h"
#include "ui/routing.h"
#include "ui/runs.h"
#include "ui/schedule.h"
#include "ui/suggest.h"
#include "ui/upload.h"
#include "ui/users.h"
#include "ui/webview.h"
#include "ui/wire.h"
#include "vault/vault.h"

namespace quorvel::ui {

struct Server::Impl {
  Impl();
  ~Impl();

  std::string token;
  std::string host;  // "127.0.0.1:PORT": what the server serves, the web view's Host
  std::string base;  // "http://" + host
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
  void serve(const HttpRequest& req, HttpReply& res) const;  // guard, then the routes

  std::unique_ptr<Wire> wire;  // the HTTP front; reset first on the way out
  std::thread watcher;
};

namespace {

// AI requests under way at once; well below the long lane's workers.
constexpr int kAICallsAtOnce = 8;

std::string newToken() {
  unsigned char raw[16];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // No secure random source: a guessable token would open the server to any local page.
      std::fprintf(stderr, "no secure random source: %s\n", std::strerror(errno));
      std::abort();
    }
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char c : raw) {
    t += hex[c >> 4];
    t += hex[c & 15];
  }
  return t;
}

}  // namespace

Server::Impl::Impl() : token(newToken()), page(pageDocument()) {}

Server::Impl::~Impl() {
  // First end the requests that wait on the AI service, so that stopping does not wait for them.
  core.life.Cancel();
  wire.reset();
  if (watcher.joinable()) watcher.join();
  core.act.snapshot().ctx.Cancel();
  core.tasks.join();
}

std::optional<Server::Impl::Refusal> Server::Impl::guard(const HttpRequest& req) const {
  // Only the page's own address takes the token from `t` alone; a header does not count there.
  if (RawPath(req.target) == "/") {
    if (!sameSecret(req.params.get("t"), token)) return Refusal{403, "Open Quorvel from its app window."};
  } else {
    std::string t = req.headers.get("X-Token");
    if (t.empty()) t = req.params.get("t");
    if (!sameSecret(t, token)) return Refusal{403, "forbidden"};
  }
  // A page of another site that resolves its own name to 127.0.0.1 sends its own Host.
  const std::string asked = req.headers.get("Host");
  if (asked != host && asked != "localhost:" + std::to_string(port)) return Refusal{403, "forbidden host"};
  const std::string origin = req.headers.get("Origin");
  if (!origin.empty() && origin != "http://" + asked) return Refusal{403, "forbidden origin"};
  return std::nullopt;
}

void Server::Impl::serve(const HttpRequest& req, HttpReply& res) const {
  if (auto r = guard(req))
    writeText(res, r->status, r->text);
  else
    router.serve(req, res);
  stampHeaders(req, res);
}

void Server::Impl::routes() {
  Core& c = core;
  auto on = [this](std::string_view method, std::string_view pattern, Handler h) {
    router.add(method, pattern, std::move(h));
  };
  // The handlers that wait on the AI service or the browser run apart from the page's polls.
  auto onLong = [this](std::string_view method, std::string_view pattern, Handler h) {
    router.add(method, pattern, std::move(h), Lane::Long);
  };
  // The AI requests take few of the long lane's workers: beyond them one is answered at once,
  // never queued behind the others.
  auto aiCalls = std::make_shared<std::atomic<int>>(0);
  auto onAI = [onLong, aiCalls](std::string_view method, std::string_view pattern, Handler h) {
    onLong(method, pattern, [aiCalls, h = std::move(h)](const Request& rq, HttpReply& rs) {
      struct Slot {
        std::atomic<int>& n;
        ~Slot() { --n; }
      } slot{*aiCalls};
      if (++slot.n > kAICallsAtOnce)
        return fail(rs, 429, "The AI is busy with other requests - try again in a moment.");
      h(rq, rs);
    });
  };
  // The resume uploads: a large multipart body, parsed once for the handler, and a file read by
  // the reader's child (up to its time limits), so on the long lane.
  auto onUpload = [this](std::string_view method, std::string_view pattern, Handler h) {
    router.add(method, pattern, std::move(h), Lane::Long, kUploadBody);
  };
  // A handler of one part of the core, bound to it.
  auto with = [](auto& part, auto h) -> Handler {
    return [p = &part, h](const Request& rq, HttpReply& rs) { h(*p, rq, rs); };
  };
  on("GET", "/{$}", [this](const Request&, HttpReply& res) {
    res.status = 200;
    res.setContent(page, "text/html; charset=utf-8");
  });
  on("GET", "/api/profiles",
     [this](const Request& rq, HttpReply& rs) { listProfiles(core.ucache, core.act, rq, rs); });
  onUpload("POST", "/api/profiles", with(c.ucache, createProfile));
  onUpload("POST", "/api/resume/peek", peekResume);
  on("GET", "/api/profile/{name}", with(c.tasks, getProfile));
  onAI("GET", "/api/profile/{name}/suggest-stacks", with(c, suggestStacks));
  onAI("POST", "/api/profile/{name}/suggest-stack", with(c, suggestOneStack));
  onAI("POST", "/api/profile/{name}/skill-years", with(c, skillYears));
  on("GET", "/api/profile/{name}/ai-progress", with(c.progress, aiProgress));
  on("PUT", "/api/profile/{name}", with(c.act, saveProfile));
  onUpload("POST", "/api/profile/{name}/resume", replaceResume);
  on("POST", "/api/profile/{name}/login", with(c, startLogin));
  on("POST", "/api/profile/{name}/linkedin/login", with(c, startLinkedInLogin));
  on("POST", "/api/profile/{name}/import", with(c, startImport));
  on("GET", "/api/browser-profiles", listBrowserProfiles);
  on("POST", "/api/profile/{name}/push-naukri", with(c, startPush));
  onLong("POST", "/api/profile/{name}/connect-from", with(c, connectFrom));
  on("POST", "/api/profile/{name}/run", with(c, startRun));
  on("POST", "/api/profile/{name}/autorun", with(c, autorun));
  on("POST", "/api/question", with(c.ask, answerQuestion));
  router.add("POST", "/api/stop", with(c, stop), Lane::Control);
  on("POST", "/api/pause", with(c.act, pauseRun));
  on("GET", "/api/activity", with(c, activity));
  on("GET", "/api/profile/{name}/reports", listReports);
  on("GET", "/reports/{name}/{file}", serveReport);
  on("GET", "/api/profile/{name}/unanswered", listUnanswered);
  on("POST", "/api/profile/{name}/answer", addAnswer);
  on("POST", "/api/profile/{name}/dismiss", dismissQuestion);
  on("GET", "/api/profile/{name}/answers", listAnswers);
  on("POST", "/api/profile/{name}/answers", editAnswer);
  on("GET", "/api/ai", aiStatus);
  onAI("POST", "/api/ai",
       [this](const Request& rq, HttpReply& rs) { aiSetKey(core.aiClient, core.life, rq, rs); });
  on("DELETE", "/api/ai", aiDeleteKey);
  on("GET", "/api/profile/{name}/sitelogin", siteLoginStatus);
  on("POST", "/api/profile/{name}/sitelogin", siteLoginSave);
  on("DELETE", "/api/profile/{name}/sitelogin", siteLoginDelete);
  on("POST", "/api/profile/{name}/schedule", setSchedule);
  on("POST", "/api/open", openExternal);
  onLong("POST", "/api/profile/{name}/open-job", with(c.act, openJob));
  on("POST", "/api/profile/{name}/reapply", with(c, reapply));
  on("GET", "/api/profile/{name}/needs-you", needsYou);
  on("POST", "/api/profile/{name}/mark-job", markJob);
  on("POST", "/api/profile/{name}/mark-jobs", with(c.act, markJobs));
  on("GET", "/api/profile/{name}/done-by-user", doneByUser);
  on("POST", "/api/profile/{name}/find-links", with(c, findLinks));
  on("GET", "/api/profile/{name}/close-calls", closeCalls);
  on("GET", "/api/profile/{name}/footprint", footprint);
  on("GET", "/api/profile/{name}/keyword-seen", keywordSeen);
}

// ---- Server ----

Server::Server() : impl_(std::make_unique<Impl>()) {}
Server::~Server() = default;

std::unique_ptr<Server> Server::New() {
  std::unique_ptr<Server> s(new Server());
  // What creates, resume replaces and peeks the last program did not live to finish left goes
  // first.
  config::RemoveStagedProfiles();
  removeResumeLeftovers();
  vault::MigrateShared(config::ListProfiles());
  s->impl_->routes();
  return s;
}

Result<std::string> Server::Start() {
  Impl& m = *impl_;
  WireHooks hooks;
  // The guard runs on the head alone, before any body is read.
  hooks.head = [&m](const HttpRequest& req) -> std::optional<HttpReply> {
    HttpReply res;
    if (auto r = m.guard(req)) {
      writeText(res, r->status, r->text);
    } else if (const BodyRule& b = m.router.bodyRule(req); refusedByLength(b, req)) {
      refuseBody(b, res);
    } else {
      return std::nullopt;
    }
    stampHeaders(req, res);
    return res;
  };
  hooks.handle = [&m](const HttpRequest& req, HttpReply& res) {
    m.router.serve(req, res);
    stampHeaders(req, res);
  };
  hooks.lane = [&m](const HttpRequest& req) { return m.router.lane(req); };
  hooks.tooLarge = [&m](const HttpRequest& req, HttpReply& res) {
    refuseBody(m.router.bodyRule(req), res);
    stampHeaders(req, res);
  };
  WireLimits limits;
  limits.maxBody = m.router.largestBody();
  auto wire = Wire::Listen(std::move(hooks), limits);
  if (!wire) return quorvel::fail(wire.error());
  m.port = (*wire)->Port();
  m.host = "127.0.0.1:" + std::to_string(m.port);
  m.base = "http://" + m.host;
  m.wire = std::move(*wire);
  m.watcher = std::thread([&m] {
    pthread_setname_np(pthread_self(), "qv-watch");
    watchRuns(m.core, m.core.life);
  });
  WriteInstance(m.base, m.token);
  return m.base + "/?t=" + m.token;
}

void Server::Stop(std::chrono::milliseconds grace) {
  if (impl_->wire) impl_->wire->Stop(grace);
}

const std::string& Server::Token() const { return impl_->token; }
std::string Server::Base() const { return impl_->base; }
int Server::Port() const { return impl_->port; }

window::Handler Server::AppHandler() {
  Impl& m = *impl_;
  // The page once: its token back in its own address, and the server's base for report links.
  std::string page = m.page;
  if (size_t at = page.find("<head>"); at != std::string::npos) {
    std::string script = "<head>\n<script>history.replaceState(null, \"\", \"/?t=" + m.token +
                         "\");window.QV_BASE = " + DumpJson(Json(m.base)) + ";</script>";
    page.replace(at, 6, script);
  }
  m.appPage = page;
  return [&m](const window::Request& in) -> window::Response {
    const std::string_view path = RawPath(in.target);
    if (in.method == "GET" && (path == "/" || path == "/index.html"))
      return {200, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}, m.appPage};
    HttpRequest req = FromWebView(in, m.host, m.token);
    HttpReply res;
    try {
      m.serve(req, res);
    } catch (...) {
      SetInternalError(res);
    }
    return ToWebView(std::move(res));
  };
}

void Server::SetFocusHook(std::function<void()> hook) { impl_->core.setFocusHook(std::move(hook)); }

void Server::Focus() const { impl_->core.focus(); }

Launch Server::LaunchRun(const config::Profile& profile, engine::RunMode mode, int limit,
                         std::vector<std::string> ids) {
  return launchRun(impl_->core, profile, mode, limit, std::move(ids));
}

void Server::AutoRun(const std::string& profileID) {
  (void)Sleep(Context::Background(), std::chrono::seconds(3));
  auto p = config::Load(profileID);
  if (!p) return;  // a profile that will not load: nothing to say
  Launch l = launchRun(impl_->core, *p, engine::RunMode::Live, 0, {});
  if (l.status != 200) impl_->core.act.log("error", "Automatic run did not start: " + l.message);
}

void Server::LogActivity(std::string_view kind, std::string_view text) { impl_->core.act.log(kind, text); }

void Server::SetPortalFactory(PortalFactory factory) { impl_->core.portals = std::move(factory); }
void Server::SetTimings(Timings t) { impl_->core.timings = t; }
void Server::SetAIClient(const ai::Client& client) { impl_->core.aiClient = client; }

}  // namespace quorvel::ui
