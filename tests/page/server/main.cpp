// quorvel_pageserver: the real control server for the page tests, on a temporary data folder,
// with the fake Naukri, fake LinkedIn and fake employer sites (Chromium reaches them through
// host-resolver rules), the fake chat service, and the fake systemctl first on PATH. Prints one
// JSON line (the page address, token and the fakes' addresses) and serves until stdin closes.
//
// QUORV_PAGE_QUIET_MS shortens the time without a line after which a run counts as stuck.
//
// A second loopback server (`control` in that line) lets a test change the fakes:
//   POST /naukri/jobs      {n, type, title, company}     adds jobs to the fake Naukri; {ids}
//   POST /naukri/login     {on}                          the fake Naukri's signed-in state
//   POST /linkedin/jobs    {n, title, company, apply}    adds jobs to the fake LinkedIn; {ids}
//   POST /linkedin/login   {on}
//   POST /chat/key         {key, models}                 a key the fake chat service knows
//   POST /chat/script      {match, content, status, message, delay_ms, times}
//   POST /log              {n, text}                     n lines straight onto the activity
//   POST /profile          {name, person, email, connected, linkedin}   a profile fit for runs
//   POST /scripted         {on, jobs:[{id,title,company}], questions:[{kind,text,options}],
//                           job_ms}                      runs use a scripted driver instead
//   GET  /systemctl                                       the fake systemctl's calls and timers
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ai/ai.h"
#include "base/files.h"
#include "base/json.h"
#include "browser/browser.h"
#include "config/profile.h"
#include "engine/types.h"
#include "fakes/ats_sites.h"
#include "fakes/chat.h"
#include "fakes/linkedin_site.h"
#include "fakes/naukri_apply.h"
#include "fakes/naukri_site.h"
#include "fakes/scenario.h"
#include "fakes/scripted_portal.h"
#include "fakes/sites.h"
#include "fakes/tls.h"
#include "linkedin/portal.h"
#include "naukri/portal.h"
#include "platform/seal/seal.h"
#include "support/browser_hooks.h"
#include "support/temp_folder.h"
#include "ui/runs.h"
#include "ui/server.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// A scripted question: asked through the answerer during each application.
struct ScriptedQuestion {
  std::string kind;  // "action", "confirm", or anything else for Answer()
  std::string text;
  std::vector<std::string> options;
};

// The scripted driver: asks its questions during every application, each job taking job_ms.
class AskingPortal : public fakes::ScriptedPortal {
 public:
  std::vector<ScriptedQuestion> questions;
  std::chrono::milliseconds jobTime{0};

  engine::ApplyResult Apply(engine::Job& job, engine::Answerer& answerer) override {
    for (const auto& q : questions) {
      if (q.kind == "action") {
        if (!answerer.AskAction(q.text)) return {"skipped", "you skipped", {}};
      } else if (q.kind == "confirm") {
        if (!answerer.ConfirmSubmit(q.text)) return {"skipped", "you skipped", {}};
      } else if (answerer.Answer(q.text, q.options).empty()) {
        return {"needs_manual", "unanswered question: " + q.text, {}};
      }
    }
    return fakes::ScriptedPortal::Apply(job, answerer);
  }
};

std::string str(const Json& j, const char* k, std::string def = "") {
  return j.is_object() && j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : def;
}
long long num(const Json& j, const char* k, long long def = 0) {
  return j.is_object() && j.contains(k) && j[k].is_number() ? j[k].get<long long>() : def;
}
bool flag(const Json& j, const char* k, bool def = false) {
  return j.is_object() && j.contains(k) && j[k].is_boolean() ? j[k].get<bool>() : def;
}
std::vector<std::string> texts(const Json& j, const char* k) {
  std::vector<std::string> out;
  if (j.is_object() && j.contains(k) && j[k].is_array())
    for (const auto& v : j[k])
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

void reply(httplib::Response& res, const Json& j, int status = 200) {
  res.status = status;
  res.set_content(j.dump(), "application/json");
}

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int run() {
  testing::TempFolder tmp("qv-page");
  if (tmp.path().empty()) {
    std::fprintf(stderr, "pageserver: no temporary folder\n");
    return 1;
  }
  const std::string home = tmp.sub("data");
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(tmp.sub("config"));
  std::filesystem::create_directories(tmp.sub("share"));
  // The secret store keeps its key only in a folder of the user's alone.
  std::filesystem::permissions(tmp.sub("share"), std::filesystem::perms::owner_all);
  std::filesystem::create_directories(tmp.sub("systemctl"));
  ::setenv("QUORV_HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", tmp.sub("config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", tmp.sub("share").c_str(), 1);
  ::setenv("FAKE_SYSTEMCTL_DIR", tmp.sub("systemctl").c_str(), 1);
  const char* src = std::getenv("QUORV_SOURCE_DIR");
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (std::string(src ? src : QUORVEL_SOURCE_DIR) + "/tests/fakes:" + path).c_str(), 1);
  seal::SetKeyFileForTest(tmp.sub("share/seal.key"));

  // The fake sites: Naukri and LinkedIn on one plain server, the career sites over TLS.
  fakes::Sites sites;
  fakes::TestCert cert = fakes::MakeTestCert(tmp.path(), fakes::FakeATS::TLSHosts());
  fakes::Sites tls(cert.certFile, cert.keyFile);
  fakes::FakeNaukri naukri(sites);
  fakes::NaukriApply apply(sites);
  naukri.SetJobPageExtra([](const fakes::FakeJob&) { return fakes::NaukriApply::ScriptTag(); });
  naukri.Install();
  apply.OnAccepted([&naukri](const std::vector<std::string>& ids) { naukri.SetHistory(ids); });
  fakes::FakeLinkedIn linked(sites);
  linked.Install();
  fakes::FakeATS ats(tls, sites);
  if (sites.Start() <= 0 || tls.Start() <= 0) {
    std::fprintf(stderr, "pageserver: the fake sites did not start\n");
    return 1;
  }
  (void)WriteFileAtomic(JoinPath(home, "naukri_selectors.json"), fakes::FakeNaukri::SelectorsJson());
  naukri::SetDomainForTest("naukri.test");
  linkedin::SetSiteForTest(fakes::FakeLinkedIn::BaseURL(), fakes::FakeLinkedIn::kDomain);
  browser::BrowserTestHooks hooks =
      testing::SiteBrowserHooks({fakes::Sites::HostResolverRules({&sites, &tls}), fakes::SPKISwitch(cert)});
  hooks.signInPoll = 300ms;
  hooks.strayWait = 300ms;
  browser::SetBrowserHooksForTest(hooks);

  fakes::FakeChat chat;
  if (chat.Start() <= 0) {
    std::fprintf(stderr, "pageserver: the fake chat service did not start\n");
    return 1;
  }

  // Runs use the real drivers unless a test switched to the scripted one.
  std::mutex mu;
  std::shared_ptr<AskingPortal> scripted;
  auto srv = ui::Server::New();
  // QUORV_PAGE_QUIET_MS: a run without a new line this long counts as stuck (tests of Force stop).
  if (const char* q = std::getenv("QUORV_PAGE_QUIET_MS"); q && std::atoi(q) > 0) {
    ui::Timings t;
    t.quiet = std::chrono::milliseconds(std::atoi(q));
    t.watchEvery = std::chrono::milliseconds(200);
    srv->SetTimings(t);
  }
  ai::ClientOptions co;
  co.baseURL = chat.BaseURL();
  srv->SetAIClient(ai::Client(co));
  srv->SetPortalFactory([&](const Context& ctx, const config::Profile& profile, std::string_view portal,
                            const engine::Logger& log) -> Result<engine::PortalPtr> {
    std::shared_ptr<AskingPortal> s;
    {
      std::lock_guard lk(mu);
      s = scripted;
    }
    if (s) return fakes::AsDriver(s);
    return ui::openPortal(ctx, profile, portal, log);
  });
  auto started = srv->Start();
  if (!started) {
    std::fprintf(stderr, "pageserver: %s\n", started.error().message().c_str());
    return 1;
  }

  // ---- fake control ----
  httplib::Server ctl;
  auto body = [](const httplib::Request& req) {
    Json j = Json::parse(req.body, nullptr, false);
    return j.is_object() ? j : Json::object();
  };
  long long nextJob = 0;
  ctl.Post("/naukri/jobs", [&](const httplib::Request& req, httplib::Response& res) {
    Json b = body(req);
    Json ids = Json::array();
    std::lock_guard lk(mu);
    for (long long i = 0, n = num(b, "n", 1); i < n; ++i) {
      fakes::FakeJob j;
      j.id = std::to_string(300000000001LL + nextJob++);
      j.title = str(b, "title", i % 2 ? "Senior Data Engineer" : "Data Engineer");
      j.company = str(b, "company", "Firm " + j.id.substr(j.id.size() - 3));
      j.locations = {"Pune"};
      j.createdMs = nowMs() - 3600 * 1000;
      j.applyType = str(b, "type", "easy");
      if (j.applyType == "company_site")
        j.companyURL = str(b, "company_url", fakes::FakeATS::GreenhouseJob());
      j.description =
          "<p>We build data pipelines with Spark, Python and SQL on AWS.</p><p>Job " + j.id + ".</p>";
      ids.push_back(j.id);
      naukri.AddJob(std::move(j));
    }
    reply(res, Json{{"ids", ids}});
  });
  ctl.Post("/naukri/login", [&](const httplib::Request& req, httplib::Response& res) {
    naukri.SetLoggedIn(flag(body(req), "on", true));
    reply(res, Json{{"ok", true}});
  });
  ctl.Post("/linkedin/jobs", [&](const httplib::Request& req, httplib::Response& res) {
    Json b = body(req);
    Json ids = Json::array();
    std::lock_guard lk(mu);
    for (long long i = 0, n = num(b, "n", 1); i < n; ++i) {
      fakes::LinkedInJob j;
      j.id = std::to_string(4100000001LL + nextJob++);
      j.title = str(b, "title", j.title);
      j.company = str(b, "company", j.company);
      j.apply = str(b, "apply", "easy");
      ids.push_back(j.id);
      linked.AddJob(std::move(j));
    }
    reply(res, Json{{"ids", ids}});
  });
  ctl.Post("/linkedin/login", [&](const httplib::Request& req, httplib::Response& res) {
    linked.SetSignedIn(flag(body(req), "on", true));
    reply(res, Json{{"ok", true}});
  });
  ctl.Post("/chat/key", [&](const httplib::Request& req, httplib::Response& res) {
    Json b = body(req);
    std::vector<std::string> models = texts(b, "models");
    if (models.empty()) models = {"gpt-4.1-mini", "gpt-4.1"};
    chat.AddKey(str(b, "key"), models);
    reply(res, Json{{"ok", true}});
  });
  ctl.Post("/chat/script", [&](const httplib::Request& req, httplib::Response& res) {
    Json b = body(req);
    fakes::ChatScript s;
    s.match = str(b, "match");
    s.content = str(b, "content");
    s.status = static_cast<int>(num(b, "status", 200));
    s.message = str(b, "message");
    s.delay = std::chrono::milliseconds(num(b, "delay_ms", 0));
    s.times = static_cast<int>(num(b, "times", -1));
    chat.Script(s);
    reply(res, Json{{"ok", true}});
  });
  ctl.Post("/log", [&](const httplib::Request& req, httplib::Response& res) {
    Json b = body(req);
    const std::string text = str(b, "text", "line");
    for (long long i = 0, n = num(b, "n", 1); i < n; ++i)
      srv->LogActivity("info", text + " " + std::to_string(i + 1));
    reply(res, Json{{"ok", true}});
  });
  ctl.Post("/profile", [&](const httplib::Request& req, httplib::Response& res) {
    Json b = body(req);
    config::Profile p = config::Default();
    p.name = str(b, "name", "cand");
    if (!config::ValidName(p.name)) return reply(res, Json{{"error", "bad name"}}, 400);
    p.label = str(b, "label", p.name);
    p.dir = JoinPath(config::ProfilesDir(), p.name);
    std::filesystem::create_directories(p.dir);
    fakes::FillRunProfile(p);
    fakes::CompleteRunProfile(p);
    p.user.name = str(b, "person", "Asha Rao");
    p.user.email = str(b, "email", "asha@example.com");
    p.user.phone = "9876543210";
    if (flag(b, "connected", true)) {
      p.browser.connectedAt = "2026-01-05 10:00";
      std::filesystem::create_directories(JoinPath(p.dir, "browser"));
      (void)WriteFileAtomic(JoinPath(p.dir, "browser/Local State"), "{}");
    }
    if (flag(b, "linkedin", false)) {
      p.linkedIn.enabled = true;
      p.linkedIn.connectedAt = "2026-01-05 10:00";
    }
    if (Error e = p.Save()) return reply(res, Json{{"error", e.message()}}, 500);
    reply(res, Json{{"ok", true}, {"name", p.name}});
  });
  ctl.Post("/scripted", [&](const httplib::Request& req, httplib::Response& res) {
    Json b = body(req);
    std::lock_guard lk(mu);
    if (!flag(b, "on", true)) {
      scripted.reset();
      return reply(res, Json{{"ok", true}});
    }
    auto s = std::make_shared<AskingPortal>();
    std::vector<engine::Job> jobs;
    if (b.contains("jobs") && b["jobs"].is_array()) {
      for (const auto& j : b["jobs"]) {
        jobs.push_back(fakes::Scenario::GoodJob(str(j, "id", std::to_string(700000000001LL + nextJob++)),
                                                str(j, "title", "Senior Golang Developer"),
                                                str(j, "company", "Acme")));
      }
    }
    s->search = [jobs](std::string_view, bool, int, int page) -> Result<std::vector<engine::JobPtr>> {
      std::vector<engine::JobPtr> out;
      if (page == 1)
        for (const auto& j : jobs) out.push_back(std::make_shared<engine::Job>(j));
      return out;
    };
    if (b.contains("questions") && b["questions"].is_array()) {
      for (const auto& q : b["questions"])
        s->questions.push_back({str(q, "kind"), str(q, "text"), texts(q, "options")});
    }
    s->jobTime = std::chrono::milliseconds(num(b, "job_ms", 0));
    auto wait = s->jobTime;
    s->onCall = [wait](std::string_view op, std::string_view) {
      if (op == "details" && wait.count() > 0) std::this_thread::sleep_for(wait);
    };
    scripted = s;
    reply(res, Json{{"ok", true}});
  });
  ctl.Get("/systemctl", [&](const httplib::Request&, httplib::Response& res) {
    auto read = ReadFile(tmp.sub("systemctl/calls"));
    std::string calls = read ? *read : std::string();
    Json enabled = Json::array();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tmp.sub("systemctl/enabled"), ec))
      enabled.push_back(e.path().filename().string());
    reply(res, Json{{"calls", calls}, {"enabled", enabled}});
  });
  int ctlPort = ctl.bind_to_any_port("127.0.0.1");
  if (ctlPort <= 0) {
    std::fprintf(stderr, "pageserver: the control server did not start\n");
    return 1;
  }
  std::thread ctlThread([&] { ctl.listen_after_bind(); });

  Json line = {{"url", *started},
               {"base", srv->Base()},
               {"token", srv->Token()},
               {"home", home},
               {"control", "http://127.0.0.1:" + std::to_string(ctlPort)},
               {"chat", chat.BaseURL()},
               {"sites_port", sites.Port()},
               {"tls_port", tls.Port()},
               {"systemctl_dir", tmp.sub("systemctl")}};
  std::cout << line.dump() << std::endl;

  // Serves until the test closes stdin.
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  ctl.stop();
  ctlThread.join();
  srv.reset();
  for (const auto& dir : config::ListProfiles()) {
    auto p = config::Load(dir);
    if (p) browser::CloseWindows(*p);
  }
  chat.Stop();
  browser::ResetBrowserHooksForTest();
  naukri::SetDomainForTest("");
  linkedin::SetSiteForTest("", "");
  tls.Stop();
  sites.Stop();
  seal::SetKeyFileForTest("");
  return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
