// The program as a process: version, the headless run's options, checks, lock, a run against
// the fake Naukri in a real Chromium, not logged in, and Ctrl+C.
#include "app/headless.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/world.h"
#include "base/text.h"

namespace quorvel::testing {
namespace {

const std::string kExe = QUORVEL_EXE;
const std::string kSeamed = QUORVEL_SEAMED_EXE;

void age(const std::string& path, std::chrono::seconds s) {
  auto t = std::chrono::system_clock::now() - s;
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = std::chrono::system_clock::to_time_t(t);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// The report a run's echo named on its "done" line, "" when none.
std::string reportOf(const std::string& out) {
  size_t at = out.find("\ndone ");
  if (at == std::string::npos) return "";
  return ReadFile(out.substr(at + 6, out.find('\n', at + 1) - at - 6)).value_or("");
}

TEST(Program, VersionAndBadOptions) {
  World w;
  {
    Child c(kExe, {"version"}, w.Env(), w.tmp.path());
    EXPECT_EQ(c.Wait(), 0);
    EXPECT_EQ(c.Out(), "Quorvel 1.0.3\n");
  }
  {
    Child c(kExe, {"--version"}, w.Env(), w.tmp.path());
    EXPECT_EQ(c.Wait(), 0);
    EXPECT_EQ(c.Out(), "Quorvel 1.0.3\n");
  }
  struct Case {
    std::vector<std::string> args;
    std::string complaint;
  } cases[] = {
      {{"run", "-limit", "2.5", "-profile", "cand"}, "invalid value \"2.5\" for flag -limit"},
      {{"run", "--nope"}, "flag provided but not defined: -nope"},
      {{"run", "-h"}, "help requested"},
      {{"run", "--help"}, "help requested"},
  };
  for (const auto& cs : cases) {
    Child c(kExe, cs.args, w.Env(), w.tmp.path());
    EXPECT_EQ(c.Wait(), 2) << cs.args[1];
    EXPECT_TRUE(Contains(c.Err(), cs.complaint)) << c.Err();
    EXPECT_TRUE(Contains(c.Err(), "max applications this run")) << c.Err();
    EXPECT_EQ(c.Out(), "");
  }
}

TEST(Program, ProfileThatDoesNotLoadAndBlockedLiveRunExit2) {
  World w;
  for (auto args :
       {std::vector<std::string>{"run"}, {"run", "-profile", "nosuch"}, {"run", "--profile=../x"}}) {
    Child c(kExe, args, w.Env(), w.tmp.path());
    EXPECT_EQ(c.Wait(), 2);
    EXPECT_FALSE(c.Err().empty());
  }
  w.profile.user.expectedCTC.reset();
  w.profile.user.reviewed = false;
  w.Save();
  Child c(kExe, {"run", "--profile=cand"}, w.Env(), w.tmp.path());
  EXPECT_EQ(c.Wait(), 2);
  const std::string line =
      "live run blocked, complete your profile in the app: [Expected CTC Tick \"I confirm these answers are "
      "accurate\"]";
  EXPECT_EQ(c.Out(), "error " + line + "\n");
  EXPECT_TRUE(Contains(w.DayLog(), " error " + line + "\n")) << w.DayLog();
  EXPECT_FALSE(FileExists(w.profile.dir + "/.run.lock"));
}

TEST(Program, HeldLockExits1) {
  World w;
  std::string lock = w.profile.dir + "/.run.lock";
  ASSERT_FALSE(WriteFileAtomic(lock, "12345"));
  age(lock, std::chrono::hours(2));
  Child c(kExe, {"run", "-profile", "cand", "-test"}, w.Env(), w.tmp.path());
  EXPECT_EQ(c.Wait(), 1);
  EXPECT_EQ(c.Out(), "error another run is already in progress for cand\n");
  EXPECT_TRUE(Contains(w.DayLog(), "error another run is already in progress for cand"));
  EXPECT_EQ(*ReadFile(lock), "12345");
}

// The exit code comes from how the run ended; the notes are only for the user.
TEST(Program, ExitCodeByHowTheRunEnded) {
  using engine::RunEnd;
  const std::pair<RunEnd, int> cases[] = {
      {RunEnd::Done, 0},      {RunEnd::StoppedByUser, 0},  {RunEnd::NotLoggedIn, 1},
      {RunEnd::NoBrowser, 1}, {RunEnd::StoppedByError, 1}, {RunEnd::Crashed, 1},
  };
  for (const auto& [end, code] : cases) EXPECT_EQ(app::ExitCode(end), code) << engine::RunEndName(end);
}

// A run whose job store does not open says so on an error line and is no success.
TEST(Program, StoreThatDoesNotOpenExits1) {
  World w;
  std::filesystem::remove(w.profile.DBPath());
  std::filesystem::create_directories(w.profile.DBPath());  // a folder where the store file belongs
  Child c(kExe, {"run", "-profile", "cand", "-test"}, w.Env(), w.tmp.path());
  EXPECT_EQ(c.Wait(std::chrono::seconds(60)), 1) << c.Out() << c.Err();
  EXPECT_TRUE(Contains(c.Out(), "error database error: ")) << c.Out();
  EXPECT_TRUE(Contains(w.DayLog(), " error database error: ")) << w.DayLog();
  EXPECT_TRUE(Contains(reportOf(c.Out()), "database error: ")) << c.Out();
  EXPECT_FALSE(FileExists(w.profile.dir + "/.run.lock"));
}

// A stale lock is replaced, the run goes through the real driver and Chromium against the fake
// Naukri, writes its report, leaves no lock and exits 0.
TEST(ProgramBrowser, HeadlessTestRunReplacesAStaleLockAndWritesItsReport) {
  World w;
  w.StartNaukri();
  w.AddJobs(2);
  std::string lock = w.profile.dir + "/.run.lock";
  ASSERT_FALSE(WriteFileAtomic(lock, "12345"));
  age(lock, std::chrono::hours(2) + std::chrono::minutes(11));
  Child c(kSeamed, {"run", "--profile", "cand", "--test=true", "-limit=1"}, w.Env(true), w.tmp.path());
  ASSERT_TRUE(c.WaitOut("info Run start (TEST RUN)", std::chrono::seconds(60))) << c.Out() << c.Err();
  EXPECT_EQ(*ReadFile(lock), std::to_string(c.pid()));
  ASSERT_EQ(c.Wait(std::chrono::seconds(120)), 0) << c.Out() << c.Err();
  EXPECT_FALSE(FileExists(lock));
  auto html = w.Reports(".html");
  ASSERT_EQ(html.size(), 1u) << c.Out();
  EXPECT_TRUE(EndsWith(html[0], "_test.html"));
  EXPECT_EQ(w.Reports(".csv").size(), 1u);
  EXPECT_TRUE(Contains(*ReadFile(html[0]), "Senior Golang Developer"));
  // The echo carries every call as "kind text", status and done included; the day file all but
  // status.
  EXPECT_TRUE(Contains(c.Out(), "\nstatus ")) << c.Out();
  EXPECT_TRUE(Contains(c.Out(), "\ndone " + html[0])) << c.Out();
  std::string day = w.DayLog();
  EXPECT_TRUE(Contains(day, " info  Run start (TEST RUN)"));
  EXPECT_FALSE(Contains(day, " status "));
  EXPECT_GE(w.sites.RequestsTo(fakes::FakeNaukri::kHost, fakes::FakeNaukri::kSearchAPI).size(), 1u);
}

TEST(ProgramBrowser, NotLoggedInExits1) {
  World w;
  w.StartNaukri();
  w.fake.SetLoggedIn(false);
  Child c(kSeamed, {"run", "-profile", "cand"}, w.Env(true), w.tmp.path());
  ASSERT_EQ(c.Wait(std::chrono::seconds(120)), 1) << c.Out() << c.Err();
  EXPECT_TRUE(Contains(c.Out(), "error not logged in to the job portal")) << c.Out();
  EXPECT_FALSE(FileExists(w.profile.dir + "/.run.lock"));
  EXPECT_EQ(w.Reports(".html").size(), 1u);
}

// A run that could not do its work is no success: without a display for the browser window,
// and without a network, the run ends with its report and exit 1.
TEST(ProgramBrowser, RunsThatCouldNotWorkExit1) {
  {
    World w;
    auto env = w.Env(true);
    env["DISPLAY"] = std::nullopt;
    env["WAYLAND_DISPLAY"] = std::nullopt;
    Child c(kSeamed, {"run", "-profile", "cand", "-test"}, env, w.tmp.path());
    ASSERT_EQ(c.Wait(std::chrono::seconds(120)), 1) << c.Out() << c.Err();
    EXPECT_TRUE(Contains(
        c.Out(), "no display to open the browser window in (DISPLAY and WAYLAND_DISPLAY are not set)"))
        << c.Out();
    EXPECT_TRUE(Contains(reportOf(c.Out()), "Could not start the browser: ")) << c.Out();
    EXPECT_FALSE(FileExists(w.profile.dir + "/.run.lock"));
  }
  {
    World w;
    auto env = w.Env(true);
    env["QV_SEAM_SWITCHES"] = "--host-resolver-rules=MAP * ~NOTFOUND";
    Child c(kSeamed, {"run", "-profile", "cand", "-test"}, env, w.tmp.path());
    ASSERT_EQ(c.Wait(std::chrono::seconds(120)), 1) << c.Out() << c.Err();
    EXPECT_TRUE(Contains(reportOf(c.Out()), "STOPPED: ")) << c.Out();
    EXPECT_TRUE(Contains(c.Out(), "ERR_NAME_NOT_RESOLVED")) << c.Out();
  }
}

TEST(ProgramBrowser, InterruptDuringARunEndsItWithItsReportAndExit0) {
  World w;
  w.StartNaukri();
  w.AddJobs(3);
  // The job pages answer slowly, so the interrupt comes in the middle of the run.
  w.fake.SetJobPageExtra([](const fakes::FakeJob&) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return std::string();
  });
  for (int sig : {SIGINT, SIGTERM}) {
    Child c(kSeamed, {"run", "-profile", "cand", "-test"}, w.Env(true), w.tmp.path());
    // Once the search has found the jobs, the interrupt comes while a job page loads.
    ASSERT_TRUE(c.WaitOut("3 new to check", std::chrono::seconds(60))) << c.Out() << c.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    c.Signal(sig);
    ASSERT_EQ(c.Wait(std::chrono::seconds(60)), 0) << sig << c.Out() << c.Err();
    EXPECT_FALSE(FileExists(w.profile.dir + "/.run.lock"));
    std::string out = c.Out();
    EXPECT_TRUE(Contains(reportOf(out), "Run stopped by you.")) << out;
  }
}

}  // namespace
}  // namespace quorvel::testing
