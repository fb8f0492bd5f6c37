// The Server: token, start, the guard in front of every route, the page and the web view's
// handler.
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/text.h"
#include "ui/internal.h"
#include "ui/wire.h"
#include "vault/vault.h"

namespace quorvel::ui {

namespace {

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
  life.Cancel();
  wire.reset();
  if (watcher.joinable()) watcher.join();
  act.snapshot().ctx.Cancel();
  std::vector<Thread> ts;
  {
    std::lock_guard lk(workersMu);
    ts.swap(threads);
  }
  for (auto& t : ts) t.t.join();
}

void Server::Impl::focus() const {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lk(hookMu);
    hook = focusHook;
  }
  if (hook && *hook) (*hook)();
}

std::optional<Server::Impl::Refusal> Server::Impl::guard(const httplib::Request& req) const {
  // Only the page's own address takes the token from `t` alone; a header does not count there.
  if (rawPath(req.target) == "/") {
    if (!sameSecret(req.get_param_value("t"), token))
      return Refusal{403, "Open Quorvel from its app window."};
  } else {
    std::string t = req.get_header_value("X-Token");
    if (t.empty()) t = req.get_param_value("t");
    if (!sameSecret(t, token)) return Refusal{403, "forbidden"};
  }
  // A page of another site that resolves its own name to 127.0.0.1 sends its own Host.
  const std::string host = req.get_header_value("Host");
  const std::string p = ":" + std::to_string(port);
  if (host != "127.0.0.1" + p && host != "localhost" + p) return Refusal{403, "forbidden host"};
  const std::string origin = req.get_header_value("Origin");
  if (!origin.empty() && origin != "http://" + host) return Refusal{403, "forbidden origin"};
  return std::nullopt;
}

void Server::Impl::serve(const httplib::Request& req, Response& res) const {
  if (auto r = guard(req))
    writeText(res, r->status, r->text);
  else
    router.serve(req, res);
  stampHeaders(req, res);
}

void Server::Impl::pageHandler(const Request&, Response& res) const {
  res.status = 200;
  res.set_content(page, "text/html; charset=utf-8");
}

void Server::Impl::routes() {
  auto on = [this](std::string_view method, std::string_view pattern,
                   void (Impl::*h)(const Request&, Response&)) {
    router.add(method, pattern, [this, h](const Request& rq, Response& rs) { (this->*h)(rq, rs); });
  };
  auto onConst = [this](std::string_view method, std::string_view pattern,
                        void (Impl::*h)(const Request&, Response&) const) {
    router.add(method, pattern, [this, h](const Request& rq, Response& rs) { (this->*h)(rq, rs); });
  };
  onConst("GET", "/{$}", &Impl::pageHandler);
  on("GET", "/api/profiles", &Impl::listProfiles);
  on("POST", "/api/profiles", &Impl::createProfile);
  on("POST", "/api/resume/peek", &Impl::peekResume);
  on("GET", "/api/profile/{name}", &Impl::getProfile);
  on("GET", "/api/profile/{name}/suggest-stacks", &Impl::suggestStacks);
  on("POST", "/api/profile/{name}/suggest-stack", &Impl::suggestOneStack);
  on("POST", "/api/profile/{name}/skill-years", &Impl::skillYears);
  on("GET", "/api/profile/{name}/ai-progress", &Impl::aiProgress);
  on("PUT", "/api/profile/{name}", &Impl::saveProfile);
  on("POST", "/api/profile/{name}/resume", &Impl::replaceResume);
  on("POST", "/api/profile/{name}/login", &Impl::startLogin);
  on("POST", "/api/profile/{name}/linkedin/login", &Impl::startLinkedInLogin);
  on("POST", "/api/profile/{name}/import", &Impl::startImport);
  on("GET", "/api/browser-profiles", &Impl::listBrowserProfiles);
  on("POST", "/api/profile/{name}/push-naukri", &Impl::startPush);
  on("POST", "/api/profile/{name}/connect-from", &Impl::connectFrom);
  on("POST", "/api/profile/{name}/run", &Impl::startRun);
  on("POST", "/api/profile/{name}/autorun", &Impl::autorun);
  on("POST", "/api/question", &Impl::answerQuestion);
  on("POST", "/api/stop", &Impl::stop);
  on("POST", "/api/pause", &Impl::pauseRun);
  onConst("GET", "/api/activity", &Impl::activity);
  on("GET", "/api/profile/{name}/reports", &Impl::listReports);
  on("GET", "/reports/{name}/{file}", &Impl::serveReport);
  on("GET", "/api/profile/{name}/unanswered", &Impl::listUnanswered);
  on("POST", "/api/profile/{name}/answer", &Impl::addAnswer);
  on("POST", "/api/profile/{name}/dismiss", &Impl::dismissQuestion);
  on("GET", "/api/profile/{name}/answers", &Impl::listAnswers);
  on("POST", "/api/profile/{name}/answers", &Impl::editAnswer);
  on("GET", "/api/ai", &Impl::aiStatus);
  on("POST", "/api/ai", &Impl::aiSetKey);
  on("DELETE", "/api/ai", &Impl::aiDeleteKey);
  on("GET", "/api/profile/{name}/sitelogin", &Impl::siteLoginStatus);
  on("POST", "/api/profile/{name}/sitelogin", &Impl::siteLoginSave);
  on("DELETE", "/api/profile/{name}/sitelogin", &Impl::siteLoginDelete);
  on("POST", "/api/profile/{name}/schedule", &Impl::setSchedule);
  onConst("POST", "/api/open", &Impl::openExternal);
  on("POST", "/api/profile/{name}/open-job", &Impl::openJob);
  on("POST", "/api/profile/{name}/reapply", &Impl::reapply);
  on("GET", "/api/profile/{name}/needs-you", &Impl::needsYou);
  on("POST", "/api/profile/{name}/mark-job", &Impl::markJob);
  on("POST", "/api/profile/{name}/mark-jobs", &Impl::markJobs);
  on("GET", "/api/profile/{name}/done-by-user", &Impl::doneByUser);
  on("POST", "/api/profile/{name}/find-links", &Impl::findLinks);
  on("GET", "/api/profile/{name}/close-calls", &Impl::closeCalls);
  on("GET", "/api/profile/{name}/footprint", &Impl::footprint);
  on("GET", "/api/profile/{name}/keyword-seen", &Impl::keywordSeen);
}

// ---- Server ----

Server::Server() : impl_(std::make_unique<Impl>()) {}
Server::~Server() = default;

std::unique_ptr<Server> Server::New() {
  std::unique_ptr<Server> s(new Server());
  vault::MigrateShared(config::ListProfiles());
  s->impl_->routes();
  return s;
}

Result<std::string> Server::Start() {
  Impl& m = *impl_;
  WireHooks hooks;
  // The guard runs on the head alone, before any body is read.
  hooks.head = [&m](const httplib::Request& req) -> std::optional<Response> {
    Response res;
    if (auto r = m.guard(req)) {
      writeText(res, r->status, r->text);
    } else if (auto b = bodyRefusal(req)) {
      fail(res, b->status, b->message);
    } else {
      return std::nullopt;
    }
    stampHeaders(req, res);
    return res;
  };
  hooks.handle = [&m](const httplib::Request& req, Response& res) {
    m.router.serve(req, res);
    stampHeaders(req, res);
  };
  hooks.tooLarge = [](const httplib::Request& req, Response& res) {
    res.status = 413;
    explainRefusedBody(req, res);
    stampHeaders(req, res);
  };
  WireLimits limits;
  limits.maxBody = kMaxUploadBody;
  auto wire = Wire::Listen(std::move(hooks), limits);
  if (!wire) return quorvel::fail(wire.error());
  m.port = (*wire)->Port();
  m.base = "http://127.0.0.1:" + std::to_string(m.port);
  m.wire = std::move(*wire);
  m.watcher = std::thread([&m] {
    pthread_setname_np(pthread_self(), "qv-watch");
    m.watchRuns(m.life);
  });
  WriteInstance(m.base, m.token);
  return m.base + "/?t=" + m.token;
}

const std::string& Server::Token() const { return impl_->token; }
std::string Server::Base() const { return impl_->base; }
int Server::Port() const { return impl_->port; }

AppHandlerFunc Server::AppHandler() {
  Impl& m = *impl_;
  // The page once: its token back in its own address, and the server's base for report links.
  std::string page = m.page;
  if (size_t at = page.find("<head>"); at != std::string::npos) {
    std::string script = "<head>\n<script>history.replaceState(null, \"\", \"/?t=" + m.token +
                         "\");window.QV_BASE = " + DumpJson(Json(m.base)) + ";</script>";
    page.replace(at, 6, script);
  }
  m.appPage = page;
  return [&m](const AppRequest& in) -> AppResponse {
    AppResponse out;
    const std::string_view path = rawPath(in.target);
    if (in.method == "GET" && (path == "/" || path == "/index.html")) {
      out.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
      out.body = m.appPage;
      return out;
    }
    httplib::Headers headers;
    for (const auto& [k, v] : in.headers) headers.emplace(k, v);
    httplib::Request req = MakeRequest(in.method, in.target, std::move(headers), in.body);
    req.headers.erase("X-Token");
    req.headers.emplace("X-Token", m.token);
    // These requests never crossed a network: without a Host of their own they are ours.
    if (!req.has_header("Host")) req.headers.emplace("Host", m.base.substr(7));
    Response res;
    m.serve(req, res);
    out.status = res.status < 0 ? 200 : res.status;
    for (const auto& [k, v] : res.headers) out.headers.emplace_back(k, v);
    out.body = res.body;
    return out;
  };
}

void Server::SetFocusHook(std::function<void()> hook) {
  auto h = std::make_shared<const std::function<void()>>(std::move(hook));
  std::lock_guard lk(impl_->hookMu);
  impl_->focusHook = std::move(h);
}

void Server::Focus() const { impl_->focus(); }

Launch Server::LaunchRun(const config::Profile& profile, engine::RunMode mode, int limit,
                         std::vector<std::string> ids) {
  return impl_->launchRun(profile, mode, limit, std::move(ids));
}

void Server::LogActivity(std::string_view kind, std::string_view text) { impl_->act.log(kind, text); }

void Server::SetPortalFactory(PortalFactory factory) { impl_->portals = std::move(factory); }
void Server::SetTimings(Timings t) { impl_->timings = t; }
void Server::SetAIClient(const ai::Client& client) { impl_->aiClient = client; }

// ---- the instance file ----

void WriteInstance(const std::string& base, const std::string& token) {
  std::string home = config::Home();
  if (MakeDirs(home, 0755)) return;
  OrderedJson j = OrderedJson::object();
  j["url"] = base;
  j["token"] = token;
  j["pid"] = static_cast<long long>(::getpid());
  (void)WriteFileAtomic(JoinPath(home, ".ui.json"), DumpJson(j), 0600);
}

}  // namespace quorvel::ui
