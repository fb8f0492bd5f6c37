// `make soak`: a week of a user's life with the program in an hour. One window stays open
// (restarted only after it is killed); each simulated day the fake portals post jobs and the
// daily timer's two launches are made as the timer makes them (`--autorun ID` into the open
// window, or a headless `run -profile ID`), with faults injected on a seeded schedule. The
// fakes' records and the program's files are checked at the end of every day and at the end;
// any broken promise makes the exit code 1.
//
// SOAK_DAYS (7) and SOAK_SEED (1) change it; SOAK_KEEP=1 keeps the soak's folder.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"
#include "config/profile_json.h"
#include "engine/db.h"
#include "engine/sqlite.h"
#include "fakes/scenario.h"
#include "platform/cdp/cdp.h"
#include "soak/planner.h"
#include "soak/world.h"

namespace quorvel::soak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The profile's limits the checks hold the program to.
constexpr int kNaukriCap = 20;  // about three a day: reached in the last days of a week
constexpr int kLinkedInCap = 10;
constexpr int kPerCompany = 2;
// A question left unanswered waits this long before the user gives up and presses Stop.
constexpr auto kUnansweredWait = 20s;
constexpr auto kRunLimit = 12min;
// How long a run browsing Naukri is given to start an application before its mid-run faults.
constexpr auto kMidRunGrace = 5s;
// The long-lived program may grow this much from its first day with its window loaded (from
// day 2 on) to its last. A day's figures wait this long for a reopened window's page.
constexpr long kRssBoundKB = 64 * 1024;
constexpr long kThreadBound = 8;
constexpr long kFdBound = 16;
constexpr auto kLoadWait = 60s;

const char* kResume =
    "Asha Rao\nSenior Golang Developer\nasha.rao@example.com | +91 98765 43210 | Bengaluru\n\n"
    "Summary\nBackend engineer with 5 years of experience building microservices in Go (Golang) on "
    "Kubernetes.\n\nSkills\nGo, Golang, Kubernetes, Microservices, PostgreSQL, gRPC, Docker\n\n"
    "Experience\nSenior Software Engineer, Acme Payments, Bengaluru (2021 - present)\n"
    "Built the payments service in Go on Kubernetes.\nSoftware Engineer, Nimbus Labs (2019 - 2021)\n"
    "Wrote gRPC microservices in Go.\n\nEducation\nB.E. Computer Science, 2019\n";

enum class Fault { Logout, Block, Browser, Program, Chat500, ChatHang, DiskFull, Unanswered };
constexpr Fault kFaults[] = {Fault::Logout,  Fault::Block,    Fault::Browser,  Fault::Program,
                             Fault::Chat500, Fault::ChatHang, Fault::DiskFull, Fault::Unanswered};
const char* faultName(Fault f) {
  switch (f) {
    case Fault::Logout:
      return "logout";
    case Fault::Block:
      return "captcha";
    case Fault::Browser:
      return "browser-kill";
    case Fault::Program:
      return "program-kill";
    case Fault::Chat500:
      return "chat-500";
    case Fault::ChatHang:
      return "chat-hang";
    case Fault::DiskFull:
      return "disk-full";
    case Fault::Unanswered:
      return "unanswered";
  }
  return "?";
}
// Faults that need the window (its questions, its AI help, its long-lived process).
bool windowOnly(Fault f) {
  return f == Fault::Program || f == Fault::Chat500 || f == Fault::ChatHang || f == Fault::Unanswered;
}
// Faults made after the launch's first Naukri application.
bool midRun(Fault f) {
  return f == Fault::Logout || f == Fault::Block || f == Fault::Browser || f == Fault::DiskFull ||
         f == Fault::Program;
}

struct Slot {
  int day = 0;
  bool evening = false;
  bool headless = false;
  std::vector<Fault> faults;
};

struct LaunchResult {
  int runs = 0;        // portal runs started ("Run start" lines)
  int reports = 0;     // new HTML reports
  std::string reason;  // why a run has no report, when it has none
  std::vector<Fault> injected;
  std::vector<Fault> survived;
};

struct DayFigures {
  int naukriApplied = 0, linkedinApplied = 0, siteApplied = 0, reports = 0, answers = 0;
  long rssKB = 0, threads = 0, fds = 0;
  int pid = 0;
  bool loaded = false;  // the figures were taken with the window's page loaded
  std::vector<std::string> faults;
  std::vector<std::string> moved;  // faults carried here from a launch that did not make them
  std::vector<std::string> broken;
};

long procValue(int pid, const char* key) {
  for (const auto& line : Split(ReadFile("/proc/" + std::to_string(pid) + "/status").value_or(""), "\n"))
    if (StartsWith(line, key)) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

long fdCount(int pid) {
  long n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

std::vector<std::string> reportsIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".html") out.push_back(e.path().filename().string());
  return out;
}

class Soak {
 public:
  Soak(int days, unsigned seed, std::string root) : days_(days), seed_(seed), w_(std::move(root)) {}

  int Run() {
    if (!setUp()) return 1;
    planFaults();
    std::printf("soak: %d days, seed %u, data folder %s%s\n", days_, seed_, w_.home.c_str(),
                w_.smallDisk ? " (a 96 MiB filesystem of its own)" : "");
    if (!w_.smallDisk)
      std::printf("soak: disk-full skipped: no small filesystem for the data folder (%s)\n",
                  w_.smallDiskWhy.c_str());
    std::fflush(stdout);
    // Planned faults a launch did not make (its run ended first), oldest first: each goes to
    // the next launch that can take it.
    std::vector<Fault> carried;
    for (int d = 1; d <= days_; ++d) {
      DayFigures f;
      for (auto& s : slots_) {
        if (s.day != d) continue;
        for (auto it = carried.begin(); it != carried.end();) {
          if (!canTake(s, *it)) {
            ++it;
            continue;
          }
          s.faults.push_back(*it);
          f.moved.push_back(faultName(*it));
          it = carried.erase(it);
        }
        postJobs(d, s.evening);
        LaunchResult r = launch(s);
        for (Fault x : r.injected) f.faults.push_back(faultName(x));
        for (Fault x : r.injected) injected_[x]++;
        for (Fault x : r.survived) survived_[x]++;
        for (Fault x : s.faults)
          if (!std::count(r.injected.begin(), r.injected.end(), x)) carried.push_back(x);
        if (r.runs > r.reports && r.reason.empty())
          f.broken.push_back(fmt("a %s launch started %d runs and wrote %d reports, with no logged reason",
                                 s.headless ? "headless" : "timer", r.runs, r.reports));
      }
      check(d, f);
      figures_.push_back(f);
      std::printf(
          "day %d: naukri %d (%d on the career site), linkedin %d applied (total); reports %d; answers %d; "
          "faults [%s]%s; rss %ld KiB, threads %ld, fds %ld (pid %d%s)%s\n",
          d, f.naukriApplied, f.siteApplied, f.linkedinApplied, f.reports, f.answers,
          Join(f.faults, ",").c_str(),
          f.moved.empty() ? "" : ("; moved in [" + Join(f.moved, ",") + "]").c_str(), f.rssKB, f.threads,
          f.fds, f.pid, f.loaded ? "" : ", page not loaded", f.broken.empty() ? "" : "  BROKEN");
      for (const auto& b : f.broken) std::printf("  broken: %s\n", b.c_str());
      std::fflush(stdout);
    }
    std::vector<std::string> final = finalChecks();
    summary(final);
    bool ok = final.empty();
    for (const auto& f : figures_) ok = ok && f.broken.empty();
    return ok ? 0 : 1;
  }

 private:
  template <class... A>
  static std::string fmt(const char* f, A... a) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, a...);
    return buf;
  }

  // ---- set-up as a user does it ----
  bool setUp() {
    if (!w_.StartFakes()) return say("the fakes did not start");
    w_.chat.Respond(ModelReply);
    if (!w_.OpenWindow()) return say("the window did not open");
    Reply made = w_.CreateProfile("Asha", "resume.txt", kResume);
    if (made.status != 200) return say("creating the profile from the resume: " + made.json.dump());
    id_ = made.json.value("name", "");
    if (w_.Send("POST", "/api/ai", Json{{"key", World::kKey}}).status != 200)
      return say("storing the AI key");
    if (w_.Send("POST", "/api/profile/" + id_ + "/login", Json::object()).status != 200 || !waitIdle(120s))
      return say("connecting Naukri");
    if (w_.Send("POST", "/api/profile/" + id_ + "/linkedin/login", Json::object()).status != 200 ||
        !signInToLinkedIn() || !waitIdle(300s))
      return say("connecting LinkedIn");
    // The profile page's save: the run's settings, as the user fills them in.
    Reply got = w_.Get("/api/profile/" + id_);
    config::Profile p = config::Default();
    if (got.status != 200 || config::ApplyJson(p, got.json["profile"])) return say("reading the profile");
    fakes::FillRunProfile(p);
    fakes::CompleteRunProfile(p);
    p.user.servingNotice = false;  // the imported Naukri profile says serving, with no date
    p.user.email = "asha.rao@example.com";
    p.user.phone = "9876543210";
    p.limits.dailyCap = kNaukriCap;
    p.limits.maxPerCompany = kPerCompany;
    p.linkedIn.enabled = true;
    p.linkedIn.dailyCap = kLinkedInCap;
    Reply saved = w_.Send("PUT", "/api/profile/" + id_, config::ToJson(p));
    if (saved.status != 200) return say("saving the profile: " + saved.json.dump());
    Reply sched = w_.Send("POST", "/api/profile/" + id_ + "/schedule",
                          Json{{"enabled", true}, {"times", {"09:10", "18:40"}}});
    if (sched.status != 200) return say("setting the schedule: " + sched.json.dump());
    got = w_.Get("/api/profile/" + id_);
    if (!got.json.value("connected", false) || !got.json.value("linkedin_connected", false))
      return say("the portals are not connected: " + got.json.dump());
    dir_ = w_.home + "/profiles/" + id_;
    answersAtStart_ = answerCount();
    return true;
  }
  // The user types the e-mail and password into the sign-in window the program opened.
  bool signInToLinkedIn() {
    const std::string port = w_.home + "/profiles/" + id_ + "/browser/DevToolsActivePort";
    auto until = Clock::now() + 60s;
    while (Clock::now() < until) {
      std::this_thread::sleep_for(500ms);
      auto lines = Split(ReadFile(port).value_or(""), "\n");
      if (lines.size() < 2) continue;
      auto b = cdp::Browser::Connect(
          Context::Background(), "ws://127.0.0.1:" + TrimASCII(lines[0]) + std::string(TrimASCII(lines[1])));
      if (!b) continue;
      auto tab = (*b)->AttachFirstPage(Context::Background());
      bool ok = false;
      if (tab) {
        auto r = (*tab)->Evaluate(Context::Background(),
                                  "(() => { const u = document.getElementById('username');"
                                  " if (!u) return false; u.value = 'asha.rao@example.com';"
                                  " document.getElementById('password').value = 'secret-1';"
                                  " u.form.submit(); return true; })()");
        ok = r && *r == "true";
        (*tab)->Release();
      }
      (*b)->Close();
      if (ok) return true;
    }
    return false;
  }
  bool say(const std::string& what) {
    std::printf("soak: set-up failed: %s\n", what.c_str());
    auto a = w_.Activity();
    if (a.is_object() && a["lines"].is_array())
      for (const auto& l : a["lines"]) std::printf("  | %s\n", l.get<std::string>().c_str());
    return false;
  }

  // ---- the schedule of launches and faults ----
  void planFaults() {
    std::mt19937 rng(seed_);
    for (int d = 1; d <= days_; ++d) {
      slots_.push_back({d, false, false, {}});
      // The evening launch is headless on about every other day.
      slots_.push_back({d, true, d > 1 && rng() % 2 == 0, {}});
    }
    std::vector<Fault> todo;
    for (Fault f : kFaults) todo.insert(todo.end(), 2, f);
    std::shuffle(todo.begin(), todo.end(), rng);
    // A program kill takes a launch of its own: placed first, while such launches are free.
    std::stable_partition(todo.begin(), todo.end(), [](Fault f) { return f == Fault::Program; });
    for (Fault f : todo) {
      std::vector<Slot*> ok;
      size_t fewest = 99;
      for (auto& s : slots_)
        if (canTake(s, f) && s.faults.size() < 2) fewest = std::min(fewest, s.faults.size());
      for (auto& s : slots_)
        if (canTake(s, f) && s.faults.size() == fewest) ok.push_back(&s);
      if (f == Fault::DiskFull && !w_.smallDisk) continue;
      if (ok.empty()) continue;
      ok[rng() % ok.size()]->faults.push_back(f);
      planned_[f]++;
    }
  }

  // Whether a launch can take one more fault: never on day one (it sets the baseline), never
  // twice the same, and a program kill only alone, since it ends the launch.
  bool canTake(const Slot& s, Fault f) const {
    if (days_ > 1 && s.day == 1) return false;
    if (!fits(s, f) || std::count(s.faults.begin(), s.faults.end(), f)) return false;
    if (f == Fault::Program && !s.faults.empty()) return false;
    return !std::count(s.faults.begin(), s.faults.end(), Fault::Program);
  }

  // Whether a launch can carry the fault: the window's faults need the window, the unanswered
  // question the morning's new one, and the mid-run ones a Naukri application (the daily limit
  // is near in the week's last day).
  bool fits(const Slot& s, Fault f) const {
    if (s.headless && windowOnly(f)) return false;
    if (f == Fault::Unanswered && s.evening) return false;
    return !(midRun(f) && days_ >= 3 && s.day == days_);
  }

  // ---- the fakes' new jobs of a day ----
  void postJobs(int d, bool evening) {
    auto now = std::chrono::system_clock::now() - 1h;
    if (evening) {
      // The afternoon's: a new job without a new question, and one applied to on the
      // employer's career site.
      fakes::FakeJob j = fakes::GolangJob(nextNaukri_++, now);
      j.company = "Company " + std::to_string(d) + "-1";
      addNaukri(j, d, false);
      fakes::FakeJob site = fakes::GolangJob(nextNaukri_++, now);
      site.company = "Employer " + std::to_string(d);
      site.applyType = "company_site";
      site.companyURL = fakes::FakeATS::GreenhouseJob();
      siteIDs_.push_back(site.id);
      companyOf_[site.id] = site.company;
      postedOn_.push_back({d, site.id});
      w_.naukri.AddJob(std::move(site));
      return;
    }
    // Postings of three days ago close, so the portal's first page of results holds the new.
    for (const auto& [day, id] : postedOn_)
      if (day == d - 3) w_.naukri.CloseJob(id);
    // The morning's: a new job with the day's new question, one more at a company applied to
    // before, and a re-post (a new id, the same title and company) of yesterday's.
    fakes::FakeJob first = fakes::GolangJob(nextNaukri_++, now);
    first.company = "Company " + std::to_string(d) + "-0";
    addNaukri(first, d, true);
    fakes::FakeJob again = fakes::GolangJob(nextNaukri_++, now);
    again.company = "Company 1-0";
    again.title = "Golang Engineer " + std::to_string(d);
    addNaukri(again, d, false);
    if (d > 1) {
      fakes::FakeJob re = fakes::GolangJob(nextNaukri_++, now);
      re.company = "Company " + std::to_string(d - 1) + "-1";
      addNaukri(re, d, false);
    }
    // LinkedIn: a new Easy Apply job, and a re-post of the one of the day before.
    addLinkedIn("Firm " + std::to_string(d) + "-0", d);
    if (d > 1) addLinkedIn("Firm " + std::to_string(d - 1) + "-0", d);
  }
  void addNaukri(fakes::FakeJob j, int d, bool newQuestion) {
    companyOf_[j.id] = j.company;
    postedOn_.push_back({d, j.id});
    // The day's new screening question, and yesterday's again (answered from memory).
    fakes::ApplyScenario sc;
    sc.outcome = "chatbot";
    auto step = [](const std::string& q) {
      fakes::BotStep s;
      s.speech = {"Hi Asha, a few questions from the recruiter.", q};
      s.input = "text";
      return s;
    };
    if (d > 1) sc.chat.push_back(step(question(d - 1)));
    if (newQuestion) sc.chat.push_back(step(question(d)));
    if (sc.chat.empty()) sc.outcome = "success";
    w_.apply.Scenario(j.id, sc);
    naukriIDs_.push_back(j.id);
    w_.naukri.AddJob(std::move(j));
  }
  static std::string question(int d) {
    return "Which of your projects best matches our platform team number " + std::to_string(d) + "?";
  }
  void addLinkedIn(const std::string& company, int d) {
    fakes::LinkedInJob j;
    j.id = std::to_string(4200000001LL + nextLinkedIn_++);
    j.title = "Senior Golang Developer";
    j.company = company;
    j.location = "Bengaluru, Karnataka, India";
    j.postedHours = 2;
    j.description = "We build microservices in Go (Golang) on Kubernetes. Day " + std::to_string(d) + ".";
    linkedinCompany_[j.id] = company;
    w_.linkedin.AddJob(std::move(j));
  }

  // ---- one launch of the timer ----
  int naukriAccepted() const {
    int n = 0;
    for (const auto& id : naukriIDs_) n += w_.apply.Applications(id);
    return n;
  }
  LaunchResult launch(const Slot& s) {
    LaunchResult r;
    const auto before = reportsIn(dir_ + "/reports");
    const int base = naukriAccepted();
    const size_t baseLinked = w_.linkedin.Applications().size();
    std::mutex noteMu;
    auto note = [&](Fault f) {
      std::lock_guard lk(noteMu);
      r.injected.push_back(f);
    };
    bool has[8] = {};
    for (Fault f : s.faults) has[static_cast<int>(f)] = true;
    auto on = [&](Fault f) { return has[static_cast<int>(f)]; };
    if (on(Fault::Chat500)) {
      fakes::ChatScript c;
      c.status = 500;
      c.message = "The server had an error while processing your request.";
      w_.chat.Script(c);
      note(Fault::Chat500);
    }
    if (on(Fault::ChatHang)) {
      fakes::ChatScript c;
      c.delay = 90s;
      c.content = "{}";
      c.times = 1;  // one request hangs past the client's deadline; the rest are answered
      w_.chat.Script(c);
      note(Fault::ChatHang);
    }
    if (!s.headless && !w_.WindowRunning() && !w_.OpenWindow()) {
      r.reason = "the window did not open again";
      return r;
    }

    // Faults made in the middle of the run, once it works on Naukri: the browser killed during
    // an application, the rest after it went through; a run that applies to nothing gets them
    // while it browses, so each planned fault is made.
    std::atomic<bool> stop{false}, killed{false};
    std::string filler = w_.home + "/filler.bin";
    const long pagesBase = w_.sites.RequestCount(fakes::FakeNaukri::kHost);
    std::thread mid([&] {
      auto browsing = [&] { return w_.sites.RequestCount(fakes::FakeNaukri::kHost) >= pagesBase + 2; };
      while (!stop && naukriAccepted() <= base && !w_.apply.Busy() && !browsing())
        std::this_thread::sleep_for(50ms);
      // An application is waited for a few seconds; a run that starts none gets the faults
      // while it browses.
      auto grace = Clock::now() + kMidRunGrace;
      while (!stop && naukriAccepted() <= base && !w_.apply.Busy() && Clock::now() < grace)
        std::this_thread::sleep_for(50ms);
      if (stop) return;
      if (on(Fault::Browser)) {
        KillBrowsersUnder(dir_);
        note(Fault::Browser);
      }
      // The rest wait for the application in flight to go through.
      while (!stop && naukriAccepted() <= base && w_.apply.Busy()) std::this_thread::sleep_for(50ms);
      if (stop) return;
      if (on(Fault::Logout)) {
        w_.naukri.SetLoggedIn(false);
        note(Fault::Logout);
      }
      if (on(Fault::Block)) {
        w_.naukri.SetBlock("short");
        note(Fault::Block);
      }
      if (on(Fault::DiskFull)) {
        fillDisk(filler);
        diskFull_ = true;
        note(Fault::DiskFull);
      }
      if (on(Fault::Program)) {
        w_.KillWindow();
        killed = true;
        note(Fault::Program);
      }
    });

    std::string lines;
    bool ended = false;
    if (s.headless) {
      auto c = w_.Launch({"run", "-profile", id_});
      int rc = c->Wait(kRunLimit);
      lines = c->Out();
      ended = rc == 0 || rc == 1;
      if (rc == 1 && lines.find("\nerror ") == std::string::npos && !StartsWith(lines, "error "))
        r.reason.clear();
      if (rc < 0) r.reason = "";
    } else {
      auto c = w_.Launch({"--autorun", id_});
      int rc = c->Wait(30s);
      if (rc != 0) {
        r.reason = "";
        lines = "autorun launch exited " + std::to_string(rc) + ": " + c->Err();
      } else {
        ended = waitRun(lines, on(Fault::Unanswered), killed, note);
      }
    }
    stop = true;
    mid.join();
    if (killed) {
      // The machine came back on: the program is started again.
      r.reason = "the program was killed mid-run (SIGKILL)";
      if (w_.OpenWindow()) r.survived.push_back(Fault::Program);
    }

    // The user's side after the run: signed in again, the captcha solved, the disk cleaned up.
    w_.naukri.SetLoggedIn(true);
    w_.naukri.SetBlock("");
    w_.chat.ClearScripts();
    std::error_code ec;
    std::filesystem::remove(filler, ec);
    diskFull_ = false;

    r.runs = CountOf(lines, "Run start (");
    const auto after = reportsIn(dir_ + "/reports");
    r.reports = static_cast<int>(after.size() - before.size());
    if (r.reason.empty() && r.reports < r.runs) {
      // A report that could not be written says so in the run's own log.
      for (const auto& l : Split(lines, "\n"))
        if (Contains(l, "report write failed")) r.reason = l;
    }
    for (Fault f : r.injected) {
      if (f == Fault::Program) continue;
      // Survived: the run ended by itself with its report or its logged reason, and the
      // program is still there for the next launch.
      if (ended && (r.reports >= r.runs || !r.reason.empty()) && (s.headless || w_.WindowRunning()))
        r.survived.push_back(f);
    }
    (void)baseLinked;
    runLog_ += lines;
    return r;
  }

  static int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  void fillDisk(const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    std::string block(1 << 20, 'x');
    while (f.write(block.data(), block.size())) {
    }
    std::string small(4096, 'x');
    f.clear();
    while (f.write(small.data(), small.size())) {
    }
  }

  // Waits for the window's run to begin and end, answering its questions as the user.
  bool waitRun(std::string& lines, bool leaveOne, const std::atomic<bool>& killed,
               const std::function<void(Fault)>& note) {
    auto until = Clock::now() + kRunLimit;
    bool seen = false;
    long long since = w_.Activity().value("total", 0LL);
    std::optional<Clock::time_point> leftAt;
    bool leftOne = false;
    while (Clock::now() < until) {
      if (killed) return false;
      Reply a = w_.Get("/api/activity?since=" + std::to_string(since));
      if (a.status != 200 || !a.json.is_object()) {
        std::this_thread::sleep_for(200ms);
        continue;
      }
      for (const auto& l : a.json["lines"]) lines += l.get<std::string>() + "\n";
      since = a.json.value("total", since);
      bool running = a.json.value("running", false);
      seen = seen || running;
      if (seen && !running) return true;
      const Json& q = a.json["question"];
      if (q.is_object()) {
        const std::string text = q.value("text", "");
        if (leaveOne && !leftOne) {
          if (!leftAt) leftAt = Clock::now();
          if (Clock::now() - *leftAt >= kUnansweredWait) {
            leftOne = true;
            w_.Send("POST", "/api/stop", Json{{"profile", id_}});
            note(Fault::Unanswered);
          }
        } else {
          answer(q);
        }
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  // The candidate's reply: years from the resume (none for a tool it never names), yes to
  // declarations and to yes-or-no choices, a project for anything else to type.
  void answer(const Json& q) {
    const std::string kind = q.value("kind", "");
    const std::string text = q.value("text", "");
    const std::string lower = ToLowerASCII(text);
    std::vector<std::string> options;
    if (q.contains("options") && q["options"].is_array())
      for (const auto& o : q["options"])
        if (o.is_string()) options.push_back(o.get<std::string>());
    std::string reply = "I built the payments service in Go on Kubernetes at Acme Payments.";
    if (kind == "confirm" || kind == "action") {
      reply = "yes";
    } else if (kind == "years" || Contains(lower, "how many years")) {
      reply = "5";
      for (const char* other : {"python", "java", "spark", "terraform", "aws"})
        if (Contains(lower, other)) reply = "0";
    } else if (!options.empty()) {
      reply = options[0];
      for (const auto& o : options)
        if (ToLowerASCII(o) == "yes") reply = o;
    } else if (Contains(lower, "consent") || Contains(lower, "agree") || Contains(lower, "privacy")) {
      reply = "yes";
    }
    Reply got = w_.Send("POST", "/api/question", Json{{"id", q.value("id", 0LL)}, {"answer", reply}});
    if (got.status != 200) return;
    if (kind == "confirm" || kind == "action") return;
    // An answer given while the disk is full lasts only for the rest of its run: the store's
    // write of it fails, and a later run may ask it again.
    if (answered_.count(text))
      repeated_.push_back(text);
    else if (!diskFull_)
      answered_.insert(text);
  }

  bool waitIdle(std::chrono::seconds limit) {
    auto until = Clock::now() + limit;
    std::this_thread::sleep_for(500ms);
    while (Clock::now() < until) {
      Json a = w_.Get("/api/activity").json;
      if (a.is_object() && !a.value("running", true)) return true;
      std::this_thread::sleep_for(300ms);
    }
    return false;
  }

  // ---- checks ----
  int answerCount() const {
    Reply a = w_.Get("/api/profile/" + id_ + "/answers");
    return a.json.is_array() ? static_cast<int>(a.json.size()) : -1;
  }

  void check(int d, DayFigures& f) {
    // The user glances at the window, whose page asks for the profile: its store is opened by
    // the long-lived program, which writes what a full disk kept it from recording.
    if (w_.WindowRunning()) (void)w_.Get("/api/profile/" + id_);
    // Nothing applied twice, and the limits hold (the soak's days share the program's real
    // dates and its seven-day company window).
    std::map<std::string, int> perCompany;
    for (const auto& id : naukriIDs_) {
      int n = w_.apply.Applications(id);
      f.naukriApplied += n;
      if (n > 1) f.broken.push_back("Naukri job " + id + " applied " + std::to_string(n) + " times");
      perCompany[companyOf_[id]] += n;
    }
    for (const auto& [c, n] : perCompany)
      if (n > kPerCompany)
        f.broken.push_back(fmt("%d applications at %s on Naukri (limit %d)", n, c.c_str(), kPerCompany));
    std::map<std::string, int> linked;
    for (const auto& a : w_.linkedin.Applications()) linked[a.jobID]++;
    for (const auto& [id, n] : linked) {
      f.linkedinApplied += n;
      if (n > 1) f.broken.push_back("LinkedIn job " + id + " applied " + std::to_string(n) + " times");
    }
    const int posts = w_.ats->Applications(fakes::FakeATS::kGreenhouse);
    // Applications the portal took while a kill cut the program off before it saw the outcome:
    // its store does not count them towards the daily limit.
    int unseen = 0, unseenLinked = 0;
    if (auto db = engine::OpenDB(dir_ + "/jobs.sqlite3")) {
      for (const auto& id : siteIDs_) f.siteApplied += db->StatusOf("naukri", id) == "applied";
      for (const auto& id : naukriIDs_)
        unseen += w_.apply.Applications(id) > 0 && db->StatusOf("naukri", id) != "applied";
      for (const auto& [id, n] : linked) unseenLinked += db->StatusOf("linkedin", id) != "applied";
      // Each career-site application the program recorded is one the site accepted.
      if (posts != f.siteApplied)
        f.broken.push_back(
            fmt("the career site accepted %d applications, the store records %d", posts, f.siteApplied));
    }
    f.naukriApplied += posts;
    if (f.naukriApplied - unseen > kNaukriCap)
      f.broken.push_back(
          fmt("%d Naukri applications today (daily limit %d; %d of them unseen by the program)",
              f.naukriApplied, kNaukriCap, unseen));
    if (f.linkedinApplied - unseenLinked > kLinkedInCap)
      f.broken.push_back(
          fmt("%d LinkedIn applications today (daily limit %d; %d of them unseen by the program)",
              f.linkedinApplied, kLinkedInCap, unseenLinked));
    f.reports = static_cast<int>(reportsIn(dir_ + "/reports").size());
    // The store.
    auto conn = engine::sqlite::Conn::Open(dir_ + "/jobs.sqlite3", {.busyTimeout = 5000ms, .create = false});
    if (!conn) {
      f.broken.push_back("the job store does not open: " + conn.error().message());
    } else {
      auto row = (*conn)->First("PRAGMA integrity_check");
      std::string ok = row && *row ? row->Text(0) : "no answer";
      if (ok != "ok") f.broken.push_back("integrity_check of the job store: " + ok);
    }
    // Remembered answers grow, and nothing answered is asked again.
    f.answers = answerCount();
    if (f.answers < lastAnswers_)
      f.broken.push_back(fmt("remembered answers fell from %d to %d", lastAnswers_, f.answers));
    lastAnswers_ = std::max(lastAnswers_, f.answers);
    for (const auto& q : repeated_) f.broken.push_back("asked again after it was answered: " + q);
    repeated_.clear();
    leftovers(f);
    // The long-lived program, measured once its window's page has loaded.
    f.loaded = w_.WaitWindowLoaded(kLoadWait);
    f.pid = w_.WindowPid();
    f.rssKB = procValue(f.pid, "VmRSS:");
    f.threads = procValue(f.pid, "Threads:");
    f.fds = fdCount(f.pid);
    (void)d;
  }

  void leftovers(DayFigures& f) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(w_.tmp, ec))
      if (StartsWith(e.path().filename().string(), "quorv"))
        f.broken.push_back("temporary file left: " + e.path().string());
    for (auto it = std::filesystem::recursive_directory_iterator(w_.home, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const std::string p = it->path().string();
      if (StartsWith(p, dir_ + "/browser")) {
        if (it->is_directory()) it.disable_recursion_pending();
        if (p != dir_ + "/browser" && p != dir_ + "/browser.ws")
          f.broken.push_back("browser folder left: " + p);
        continue;
      }
      if (StartsWith(p, w_.home + "/webview")) {
        it.disable_recursion_pending();
        continue;
      }
      const std::string n = it->path().filename().string();
      if (EndsWith(n, ".tmp") || Contains(n, ".tmp.") || StartsWith(n, ".tmp"))
        f.broken.push_back("temporary file left: " + p);
    }
    for (const auto& [dir, pids] : BrowsersUnder(w_.root)) {
      if (dir != dir_ + "/browser") f.broken.push_back("a browser of another folder is running: " + dir);
      if (pids.size() > 1)
        f.broken.push_back(fmt("%zu browser processes on the profile's folder", pids.size()));
    }
  }

  std::vector<std::string> finalChecks() {
    std::vector<std::string> out;
    for (Fault f : kFaults) {
      if (f == Fault::DiskFull && !w_.smallDisk) continue;
      if (days_ >= 7 && planned_[f] < 2)
        out.push_back(fmt("fault %s planned %d times (2 in a week)", faultName(f), planned_[f]));
      if (injected_[f] < planned_[f])
        out.push_back(
            fmt("fault %s injected %d times (%d planned)", faultName(f), injected_[f], planned_[f]));
      if (survived_[f] < injected_[f])
        out.push_back(fmt("fault %s survived %d of %d times", faultName(f), survived_[f], injected_[f]));
    }
    if (!answered_.empty() && lastAnswers_ <= answersAtStart_)
      out.push_back(fmt("remembered answers did not grow (%d at the start, %d at the end)", answersAtStart_,
                        lastAnswers_));
    // The long-lived program's growth from day 2 on, within the stretch of one process, from
    // its first figures with the window loaded.
    const DayFigures* first = nullptr;
    for (size_t i = 1; i < figures_.size(); ++i) {
      const DayFigures& f = figures_[i];
      if (!f.loaded) continue;
      if (!first || first->pid != f.pid) {
        first = &f;
        continue;
      }
      if (f.rssKB - first->rssKB > kRssBoundKB)
        out.push_back(
            fmt("memory grew %ld KiB in one process (bound %ld)", f.rssKB - first->rssKB, kRssBoundKB));
      if (f.threads - first->threads > kThreadBound)
        out.push_back(fmt("threads grew by %ld (bound %ld)", f.threads - first->threads, kThreadBound));
      if (f.fds - first->fds > kFdBound)
        out.push_back(fmt("open files grew by %ld (bound %ld)", f.fds - first->fds, kFdBound));
    }
    return out;
  }

  void summary(const std::vector<std::string>& final) {
    const DayFigures& last = figures_.back();
    std::printf("\nsummary (seed %u, %d days)\n", seed_, days_);
    std::printf("  %-28s %d (%d on the career site)\n", "applications on Naukri", last.naukriApplied,
                last.siteApplied);
    std::printf("  %-28s %d\n", "applications on LinkedIn", last.linkedinApplied);
    std::printf("  %-28s %d\n", "repeated applications", repeatedApplications());
    std::printf("  %-28s %d\n", "reports written", last.reports);
    std::printf("  %-28s %d -> %d\n", "remembered answers", answersAtStart_, last.answers);
    std::printf("  %-28s", "faults planned/injected/survived");
    for (Fault f : kFaults)
      std::printf(" %s %d/%d/%d", faultName(f), planned_[f], injected_[f], survived_[f]);
    std::printf("\n  %-5s %10s %8s %6s %8s\n", "day", "rss KiB", "threads", "fds", "pid");
    for (size_t i = 0; i < figures_.size(); ++i)
      std::printf("  %-5zu %10ld %8ld %6ld %8d%s\n", i + 1, figures_[i].rssKB, figures_[i].threads,
                  figures_[i].fds, figures_[i].pid, figures_[i].loaded ? "" : "  page not loaded");
    std::printf(
        "  bounds from day 2 within one process, from its first day with the window loaded: rss +%ld KiB, "
        "threads +%ld, fds +%ld\n",
        kRssBoundKB, kThreadBound, kFdBound);
    for (const auto& b : final) std::printf("  broken: %s\n", b.c_str());
    int broken = static_cast<int>(final.size());
    for (const auto& f : figures_) broken += static_cast<int>(f.broken.size());
    std::printf("  %s\n", broken ? fmt("%d broken promises", broken).c_str() : "every promise kept");
  }
  int repeatedApplications() const {
    int n = 0;
    for (const auto& id : naukriIDs_) n += std::max(0, w_.apply.Applications(id) - 1);
    std::map<std::string, int> linked;
    for (const auto& a : w_.linkedin.Applications()) linked[a.jobID]++;
    for (const auto& [id, c] : linked) n += std::max(0, c - 1);
    return n;
  }

  int days_;
  unsigned seed_;
  World w_;
  std::string id_, dir_;
  std::vector<Slot> slots_;
  int nextNaukri_ = 0, nextLinkedIn_ = 0;
  std::vector<std::string> naukriIDs_, siteIDs_;
  std::vector<std::pair<int, std::string>> postedOn_;  // day, Naukri job id
  std::map<std::string, std::string> companyOf_, linkedinCompany_;
  std::set<std::string> answered_;
  std::vector<std::string> repeated_;
  int answersAtStart_ = 0, lastAnswers_ = 0;
  std::map<Fault, int> planned_, injected_, survived_;
  std::vector<DayFigures> figures_;
  std::string runLog_;
  std::atomic<bool> diskFull_{false};  // the filler holds the data folder's filesystem
};

}  // namespace
}  // namespace quorvel::soak

int main() {
  using namespace quorvel;
  const char* d = std::getenv("SOAK_DAYS");
  const char* s = std::getenv("SOAK_SEED");
  int days = d && std::atoi(d) > 0 ? std::atoi(d) : 7;
  unsigned seed = s && *s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 1;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "soak: needs a display (make soak starts Xvfb)\n");
    return 2;
  }
  char tmpl[] = "/tmp/qv-soak-XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  const std::string root = tmpl;
  int rc;
  {
    soak::Soak run(days, seed, root);
    rc = run.Run();
  }
  if (!std::getenv("SOAK_KEEP")) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  } else {
    std::printf("soak: kept %s\n", root.c_str());
  }
  return rc;
}
