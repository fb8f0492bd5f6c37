/*
 * Runs the engine against a scripted portal, under a clock the test controls, and keeps the log
 * lines for checks afterwards. Building a Scenario installs the clock and fills a profile; Run and
 * FindLinks then empty the log, wrap the portal in a driver and pass Logger() to the engine. The
 * log helpers read the result under the same lock the logger writes with. The portal's script and
 * counters, the profile and the clock carry over from one Run to the next.
 */
#include "fakes/scenario.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/run_profile.h"

namespace quorvel::fakes {

FakeTime::FakeTime(TimePoint start) : now_(start) {
  SetClockForTest([this] { return now(); });
  SetSleepForTest([this](const Context& ctx, std::chrono::nanoseconds d) -> Error {
    // Checked before anything is recorded, so a refused sleep neither shows in sleeps() nor moves
    // the clock. An accepted sleep of 2 s at 10:00:00 makes now() 10:00:02 with no real wait.
    if (ctx.Done()) return ctx.Err();
    std::lock_guard lk(mu_);
    sleeps_.push_back(d);
    now_ += std::chrono::duration_cast<TimePoint::duration>(d);
    return {};
  });
}

FakeTime::~FakeTime() {
  // Both installed functions capture this, so neither may stay installed once the object is gone.
  SetClockForTest(nullptr);
  SetSleepForTest(nullptr);
}

TimePoint FakeTime::now() const {
  std::lock_guard lk(mu_);
  return now_;
}

void FakeTime::advance(std::chrono::nanoseconds d) {
  std::lock_guard lk(mu_);
  now_ += std::chrono::duration_cast<TimePoint::duration>(d);
}

std::vector<std::chrono::nanoseconds> FakeTime::sleeps() const {
  std::lock_guard lk(mu_);
  return sleeps_;
}

// Adds up the sleeps as they were asked for; time moved by advance() is not part of the sum.
std::chrono::nanoseconds FakeTime::slept() const {
  std::lock_guard lk(mu_);
  std::chrono::nanoseconds sum{0};
  for (auto d : sleeps_) sum += d;
  return sum;
}

void FillRunProfile(config::Profile& p) {
  testing::FillRunSearch(p, {.years = 5,
                             .skills = {"Go", "Kubernetes", "Microservices"},
                             .acceptMin = 3,
                             .acceptMax = 9,
                             .city = "Bengaluru",
                             .stack = testing::OneStack("Backend", "golang developer",
                                                        {"go", "golang", "kubernetes", "microservices"}, 3)});
}

void CompleteRunProfile(config::Profile& p, std::map<std::string, double> skillYears) {
  p.user.noticePeriodDays = 30;
  p.user.currentCTC = 12;
  p.user.expectedCTC = 18;
  p.user.currentCity = "Bengaluru";
  p.user.reviewed = true;
  p.answers.skillYears = std::move(skillYears);
}

Scenario::Scenario() : time(FromLocal(2026, 3, 2, 10, 0, 0)) {
  profile = config::Default();
  profile.name = "cand";
  profile.label = "Cand";
  profile.dir = home + "/profiles/cand";
  std::filesystem::create_directories(profile.dir);
  // Comes last because Default() replaces the whole profile, and this call keeps the name, label
  // and folder set above.
  FillRunProfile(profile);
}

Scenario::~Scenario() = default;

engine::Logger Scenario::Logger() {
  // The returned function captures this, so the Scenario must outlive every copy of it.
  return [this](std::string_view kind, std::string_view text) {
    {
      std::lock_guard lk(logMu_);
      log.push_back({std::string(kind), std::string(text)});
      if (std::getenv("QV_SCENARIO_PRINT")) {
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(kind.size()), kind.data(),
                     static_cast<int>(text.size()), text.data());
      }
    }
    // Called once the inner block has released logMu_, so a hook may use Logged() or Lines().
    // Under the lock, those would deadlock on the non-recursive mutex.
    if (onLog) onLog(kind, text);
  };
}

engine::RunOutcome Scenario::Run(const engine::RunOptions& opts, engine::RunHooks hooks, const RunEnv& env) {
  {
    std::lock_guard lk(logMu_);
    log.clear();
  }
  // A copy of the pointer, not of the script: changes made to the portal during the run take
  // effect, while assigning a new portal does not reach this run.
  auto script = portal;
  Abilities ab = env.abilities;
  Error openErr = env.openErr;
  engine::OpenFunc opener = [script, ab, openErr]() -> Result<engine::PortalPtr> {
    if (openErr) return fail(openErr);
    return AsDriver(script, ab);
  };
  return engine::Run(env.ctx, profile, opener, Logger(), opts, std::move(hooks));
}

void Scenario::FindLinks(const RunEnv& env) {
  {
    std::lock_guard lk(logMu_);
    log.clear();
  }
  auto script = portal;
  Abilities ab = env.abilities;
  engine::FindCompanyLinks(
      env.ctx, profile, [script, ab]() -> Result<engine::PortalPtr> { return AsDriver(script, ab); },
      Logger());
}

bool Scenario::Logged(std::string_view part) const { return CountLogged(part) > 0; }

bool Scenario::Logged(std::string_view kind, std::string_view part) const {
  std::lock_guard lk(logMu_);
  for (const auto& l : log)
    if (l.kind == kind && l.text.find(part) != std::string::npos) return true;
  return false;
}

// Counts lines, not occurrences: a line holding the text twice adds one. An empty part matches
// every line that is not a status line.
int Scenario::CountLogged(std::string_view part) const {
  std::lock_guard lk(logMu_);
  int n = 0;
  for (const auto& l : log)
    if (l.kind != "status" && l.text.find(part) != std::string::npos) ++n;
  return n;
}

std::vector<std::string> Scenario::Lines(std::string_view kind) const {
  std::lock_guard lk(logMu_);
  std::vector<std::string> out;
  for (const auto& l : log)
    if (l.kind == kind) out.push_back(l.text);
  return out;
}

std::string Scenario::LogText() const {
  std::lock_guard lk(logMu_);
  std::string out;
  for (const auto& l : log) out += l.kind + ": " + l.text + "\n";
  return out;
}

engine::DB Scenario::Store() const {
  auto db = engine::OpenDB(profile.DBPath());
  // A store that fails to open gives a default-constructed DB, and the error is dropped.
  return db ? std::move(*db) : engine::DB();
}

engine::Job Scenario::GoodJob(std::string id, std::string title, std::string company, double postedHours) {
  return ResultJob(std::move(id), std::move(title), std::move(company), postedHours,
                   {"Golang", "Kubernetes", "Microservices"});
}

}  // namespace quorvel::fakes
