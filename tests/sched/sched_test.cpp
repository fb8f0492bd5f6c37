/*
 * Checks daily-run scheduling from the pure parts outward: first the time validation, then the
 * task definition's XML and its UTF-16 bytes, then whole installs and removals on systemd. The
 * fixture tests share one opts_ that names the program, the unit folder and the temporary folder.
 * A test calls sched or scheduler with it, then compares the unit files on disk, the systemctl
 * calls recorded by the fake and what is left in the temporary folder. SetUp has to run under
 * ctest's environment, and it fixes the clock and the variables that end up in the units, so whole
 * files can be compared as text.
 */
#include "sched/sched.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/process/process.h"
#include "platform/scheduler/scheduler.h"
#include "sched/detail.h"
#include "support/env_vars.h"
#include "support/temp_folder.h"

namespace quorvel {
namespace {

using TempDir = testing::TempFolder;

TEST(ValidTimes, TrimsSkipsPadsAndKeepsOrderAndRepeats) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> want;
    // Null means the input is valid and want is compared. Otherwise only the message is compared,
    // and want stays empty.
    const char* err;
  } cases[] = {
      {{"  7:30 ", "", "18:00"}, {"07:30", "18:00"}, nullptr},
      {{"9:05", "09:05",
        "\xC2\xA0"
        "0:00\t",
        "23:59"},
       {"09:05", "09:05", "00:00", "23:59"},
       nullptr},
      {{"24:00"}, {}, "\"24:00\" is not a time like 09:10"},
      {{"7:5"}, {}, "\"7:5\" is not a time like 09:10"},
      {{"08:00", " 19:60 ", "x"}, {}, "\"19:60\" is not a time like 09:10"},
      {{"123:00"}, {}, "\"123:00\" is not a time like 09:10"},
      {{"7\"30\\"}, {}, "\"7\\\"30\\\\\" is not a time like 09:10"},
      {{" ", "", "\t"}, {}, "add at least one time"},
      {{}, {}, "add at least one time"},
  };
  // A good list comes back trimmed, padded and without its blanks, so "9:05" and "09:05" both
  // stay, as two equal entries. The first bad entry decides the message and is named as trimmed: "
  // 19:60 " is reported as "19:60", and the "x" after it is not mentioned. A list of blanks alone
  // gives the same message as an empty one.
  for (const auto& c : cases) {
    auto r = sched::ValidTimes(c.in);
    if (c.err) {
      ASSERT_FALSE(r) << Listed(c.in);
      EXPECT_EQ(r.error().message(), c.err);
    } else {
      ASSERT_TRUE(r) << Listed(c.in) << ": " << r.error().message();
      EXPECT_EQ(*r, c.want);
    }
  }
}

// The comparison is exact, down to the indentation. Each time becomes a CalendarTrigger of its own
// whose StartBoundary joins the given date and time, so "2026-03-05" and "07:30" give
// 2026-03-05T07:30:00. WorkingDirectory is the program's path without its last part.
TEST(TaskDefinition, IsTheSchedulersXMLWithEveryValueEscaped) {
  const std::string want = R"(<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo>
    <Description>Quorvel: daily job search and applications for profile alice_2</Description>
  </RegistrationInfo>
  <Triggers>
    <CalendarTrigger>
      <StartBoundary>2026-03-05T07:30:00</StartBoundary>
      <Enabled>true</Enabled>
      <ScheduleByDay>
        <DaysInterval>1</DaysInterval>
      </ScheduleByDay>
    </CalendarTrigger>
    <CalendarTrigger>
      <StartBoundary>2026-03-05T18:00:00</StartBoundary>
      <Enabled>true</Enabled>
      <ScheduleByDay>
        <DaysInterval>1</DaysInterval>
      </ScheduleByDay>
    </CalendarTrigger>
  </Triggers>
  <Principals>
    <Principal id="Author">
      <UserId>r&amp;d&lt;1&gt;</UserId>
      <LogonType>InteractiveToken</LogonType>
      <RunLevel>LeastPrivilege</RunLevel>
    </Principal>
  </Principals>
  <Settings>
    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>
    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>
    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>
    <StartWhenAvailable>true</StartWhenAvailable>
    <RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>
    <ExecutionTimeLimit>PT2H</ExecutionTimeLimit>
    <Enabled>true</Enabled>
  </Settings>
  <Actions Context="Author">
    <Exec>
      <Command>/opt/Q&amp;A &lt;&quot;x&quot;&gt;/quorvel</Command>
      <Arguments>--autorun alice_2</Arguments>
      <WorkingDirectory>/opt/Q&amp;A &lt;&quot;x&quot;&gt;</WorkingDirectory>
    </Exec>
  </Actions>
</Task>
)";
  EXPECT_EQ(sched::detail::TaskXML("/opt/Q&A <\"x\">/quorvel", "alice_2", {"07:30", "18:00"}, "2026-03-05",
                                   "r&d<1>"),
            want);

  // No user name: the element is left out, the rest stays.
  std::string noUser =
      sched::detail::TaskXML("/opt/Q&A <\"x\">/quorvel", "alice_2", {"07:30", "18:00"}, "2026-03-05", "");
  // The expected text is the full one minus a single line with its indentation and newline, so a
  // blank line left in place of UserId would fail here.
  EXPECT_EQ(noUser, ReplaceAll(want, "      <UserId>r&amp;d&lt;1&gt;</UserId>\n", ""));
}

TEST(TaskDefinition, IsWrittenAsUTF16LittleEndianWithAByteOrderMark) {
  struct Case {
    const char* in;
    // Built with an explicit length because the bytes contain zeros, at which a plain C string
    // would end. Some literals are split after \xFE because a following "A" or "a" would be read
    // as part of the hex escape.
    std::string want;
  } cases[] = {
      {"", std::string("\xFF\xFE", 2)},
      {"A<", std::string("\xFF\xFE"
                         "A\0<\0",
                         6)},
      {"\xC3\xA9\xE2\x82\xAC", std::string("\xFF\xFE\xE9\x00\xAC\x20", 6)},  // é €
      {"\xF0\x9F\x98\x80", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)},      // U+1F600
      {"a\xFF", std::string("\xFF\xFE"
                            "a\0\xFD\xFF",
                            6)},  // bad byte
  };
  // U+1F600 needs a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits give 0xD83D
  // and lower ten 0xDE00, stored low byte first as 3D D8 00 DE. The bad byte becomes U+FFFD, and
  // the empty text still gets its byte order mark.
  for (const auto& c : cases) EXPECT_EQ(sched::detail::UTF16LE(c.in), c.want) << Quoted(c.in);
}

// The fake systemctl (tests/fakes/systemctl) first on PATH, recording into a folder of the test.
class SchedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* src = std::getenv("QUORV_SOURCE_DIR");
    ASSERT_TRUE(src && *src) << "QUORV_SOURCE_DIR is not set (run the test through ctest)";
    const char* path = std::getenv("PATH");
    // The old PATH stays behind the fakes, so systemd-analyze can still be found where it is
    // installed.
    env_.Set("PATH", std::string(src) + "/tests/fakes:" + (path ? path : ""));
    fake_ = tmp_.sub("fake");
    ASSERT_FALSE(MakeDirs(fake_));
    env_.Set("FAKE_SYSTEMCTL_DIR", fake_);
    // The service's Environment line is compared word for word, so the display variables get known
    // values or are unset. The space and "%" in QUORV_HOME exercise the quoting of that line.
    env_.Set("DISPLAY", ":42");
    env_.Set("QUORV_HOME", "/home/a b/100% data");
    env_.Unset("WAYLAND_DISPLAY");
    env_.Unset("XAUTHORITY");
    // The folder has to exist before tempLeft() is called, because std::filesystem::is_empty
    // throws on a missing path.
    ASSERT_FALSE(MakeDirs(tmp_.sub("tmp")));
    // A real program (systemd-analyze checks it), in a folder whose name systemd must quote.
    progDir_ = tmp_.sub("my apps/100% $HOME");
    ASSERT_FALSE(MakeDirs(progDir_));
    std::filesystem::copy_file("/bin/true", progDir_ + "/quorvel");
    opts_.program = progDir_ + "/quorvel";
    opts_.user = "alice";
    opts_.tempDir = tmp_.sub("tmp");
    opts_.scheduler.unitDir = tmp_.sub("units");
    // Fixes the time at 10:00 on 5 March 2026, so nothing compared here depends on the day the
    // test runs.
    SetClockForTest([] { return FromLocal(2026, 3, 5, 10, 0); });
  }
  // Runs even when an assertion stops SetUp or the test body, so the fixed clock does not carry
  // over into the next test of the process.
  void TearDown() override { SetClockForTest(nullptr); }
  // The systemctl command lines since the last clearCalls(), in order. No file means no calls. The
  // final newline makes Split return an empty last piece, which is dropped.
  std::vector<std::string> calls() {
    auto c = ReadFile(fake_ + "/calls");
    if (!c) return {};
    auto lines = Split(*c, "\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  void clearCalls() { ::unlink((fake_ + "/calls").c_str()); }
  // A missing or unreadable unit reads as an empty string.
  std::string unit(const std::string& name) {
    return ReadFile(opts_.scheduler.unitDir + "/" + name).value_or("");
  }
  // systemd's own reading of the units, where it is installed.
  void verifyUnits() {
    // Without systemd-analyze the check is skipped and does not fail, so the exact text
    // comparisons have to stand on their own.
    if (process::LookPath("systemd-analyze").empty()) return;
    const std::string dir = opts_.scheduler.unitDir;
    auto r = process::RunCollect({"systemd-analyze", "verify", "--man=no", dir + "/quorvel-alice.service",
                                  dir + "/quorvel-alice.timer"});
    // A fatal assertion in a helper returns from the helper only. The calling test goes on.
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, 0) << r->output;
  }
  bool tempLeft() { return !std::filesystem::is_empty(opts_.tempDir); }

  TempDir tmp_;
  testing::EnvVars env_;
  std::string fake_, progDir_;
  // Passed to every sched call of the fixture tests. Some tests change its program in place to act
  // as another copy of the program.
  sched::Options opts_;
};

TEST_F(SchedTest, InstallMakesADailyTimerAndServiceAndReplacesThemOnTheNextInstall) {
  ASSERT_FALSE(sched::Installed("alice", opts_));
  clearCalls();
  Error err = sched::Install("alice", {"07:30", "18:00"}, opts_);
  ASSERT_FALSE(err) << err.message();
  // The order matters to systemd: daemon-reload makes it read the new files before enable and
  // restart name the timer. A restart also makes a timer that is already running take the new
  // times, which a plain start would not do.
  EXPECT_EQ(calls(), (std::vector<std::string>{"--user daemon-reload", "--user enable quorvel-alice.timer",
                                               "--user restart quorvel-alice.timer"}));
  EXPECT_FALSE(tempLeft()) << "the definition file is deleted after use";

  // There is one OnCalendar line per time, in the order given. Persistent=true makes systemd catch
  // up on a run missed while the machine was off, as StartWhenAvailable does in the XML.
  EXPECT_EQ(unit("quorvel-alice.timer"),
            "# The task Quorvel\\alice of Quorvel: written, replaced and removed by the program.\n"
            "[Unit]\n"
            "Description=Quorvel: daily job search and applications for profile alice\n\n"
            "[Timer]\n"
            "OnCalendar=*-*-* 07:30:00\n"
            "OnCalendar=*-*-* 18:00:00\n"
            "Persistent=true\n\n"
            "[Install]\n"
            "WantedBy=timers.target\n");
  // Paths quoted for systemd: "%" doubled (specifiers); "$" is not expanded in these two.
  const std::string quoted = ReplaceAll(progDir_, "%", "%%");
  // The folder "100% $HOME" appears as "100%% $HOME" in all three places, but only ExecStart puts
  // quotes around it. RuntimeMaxSec is the definition's PT2H in seconds, 2 * 3600 = 7200.
  EXPECT_EQ(unit("quorvel-alice.service"),
            "# The task Quorvel\\alice of Quorvel: written, replaced and removed by the program.\n"
            "[Unit]\n"
            "Description=Quorvel: daily job search and applications for profile alice\n"
            "ConditionFileIsExecutable=" +
                quoted +
                "/quorvel\n\n"
                "[Service]\n"
                "Type=simple\n"
                "ExecStart=\"" +
                quoted +
                "/quorvel\" \"--autorun\" \"alice\"\n"
                "WorkingDirectory=" +
                quoted +
                "\n"
                "Environment=\"DISPLAY=:42\" \"QUORV_HOME=/home/a b/100%% data\"\n"
                "KillMode=process\n"
                "RuntimeMaxSec=7200\n");
  verifyUnits();
  // systemd's own reading of the condition: the start is skipped once the program is gone.
  if (!process::LookPath("systemd-analyze").empty()) {
    std::string condition;
    for (const auto& line : Split(unit("quorvel-alice.service"), "\n"))
      if (StartsWith(line, "Condition")) condition = line;
    // Asks systemd to evaluate the Condition line taken from the written unit. Exit status 0 means
    // the condition holds.
    auto holds = [&] {
      auto r = process::RunCollect({"systemd-analyze", "condition", condition});
      EXPECT_TRUE(r) << r.error().message();
      return r && r->status == 0;
    };
    EXPECT_TRUE(holds()) << condition;
    ASSERT_EQ(::unlink(opts_.program.c_str()), 0);
    EXPECT_FALSE(holds()) << condition;
    // Puts the program back for the steps that follow. copy_file refuses an existing target, which
    // is why this works only after the unlink.
    std::filesystem::copy_file("/bin/true", opts_.program);
  }
  struct stat st {};
  ASSERT_EQ(::stat((opts_.scheduler.unitDir + "/quorvel-alice.timer").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(sched::Installed("alice", opts_));

  // Again, a day later and with other times: the same task, only the new times.
  SetClockForTest([] { return FromLocal(2026, 3, 6, 10, 0); });
  ASSERT_FALSE(sched::Install("alice", {"9:15"}, opts_));
  std::string timer = unit("quorvel-alice.timer");
  // Finding "Persistent" directly after the 09:15 line shows that it is the last OnCalendar line.
  // The next check shows that an old time is gone as well.
  EXPECT_NE(timer.find("OnCalendar=*-*-* 09:15:00\nPersistent"), std::string::npos) << timer;
  EXPECT_EQ(timer.find("07:30"), std::string::npos) << timer;
  // Two entries are the timer and the service, so the second install neither added units nor left
  // a temporary file beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(opts_.scheduler.unitDir),
                          std::filesystem::directory_iterator()),
            2);
  EXPECT_TRUE(sched::Installed("alice", opts_));
  // Another profile has a task of its own.
  EXPECT_FALSE(sched::Installed("bob", opts_));
}

TEST_F(SchedTest, ATaskTellsWhetherItStartsAnInstalledProgram) {
  EXPECT_FALSE(sched::StartsFromBuildFolder("alice", opts_)) << "no task";
  // The fixture's program lies outside an installed tree, in a folder with "%" and "$".
  ASSERT_FALSE(sched::Install("alice", {"07:30"}, opts_));
  // Reads the program back out of the installed task. The result has to equal the plain path, so
  // the doubling of "%" done for the unit must be undone.
  auto program = scheduler::Program("Quorvel\\alice", opts_.scheduler);
  ASSERT_TRUE(program) << program.error().message();
  EXPECT_EQ(*program, opts_.program);
  EXPECT_TRUE(sched::StartsFromBuildFolder("alice", opts_));

  // An installed tree: bin/quorvel with lib/quorvel/ beside bin/.
  const std::string root = tmp_.sub("usr 100%");
  ASSERT_FALSE(MakeDirs(root + "/bin"));
  ASSERT_FALSE(MakeDirs(root + "/lib/quorvel"));
  std::filesystem::copy_file("/bin/true", root + "/bin/quorvel");
  // The note depends on two programs: the one the task starts and the caller's own, opts_.program.
  // Here both are the build's, so the advice is to install the package.
  EXPECT_EQ(sched::BuildFolderNote("alice", opts_),
            "Runs from the build folder: install the package to keep it working")
      << "seen from the build folder";
  // The installed program sees the build folder's task until it saves the schedule itself.
  const std::string built = opts_.program;
  opts_.program = root + "/bin/quorvel";
  EXPECT_EQ(sched::BuildFolderNote("alice", opts_),
            "Runs the build folder's program: save the schedule again here to use the installed one");
  // Saving from the installed tree replaces the task under the same name, so it now starts root's
  // bin/quorvel and the note becomes empty.
  ASSERT_FALSE(sched::Install("alice", {"07:30"}, opts_));
  EXPECT_FALSE(sched::StartsFromBuildFolder("alice", opts_));
  EXPECT_EQ(sched::BuildFolderNote("alice", opts_), "");
  opts_.program = built;
  EXPECT_EQ(sched::BuildFolderNote("alice", opts_), "") << "an installed program's task, seen from a build";

  ASSERT_FALSE(sched::Remove("alice", opts_));
  EXPECT_FALSE(sched::StartsFromBuildFolder("alice", opts_));
  EXPECT_FALSE(scheduler::Program("Quorvel\\alice", opts_.scheduler));
}

TEST_F(SchedTest, RemoveDeletesAnInstalledTaskAndIgnoresAMissingOne) {
  ASSERT_FALSE(sched::Install("alice", {"07:30"}, opts_));
  clearCalls();
  Error err = sched::Remove("alice", opts_);
  ASSERT_FALSE(err) << err.message();
  // The timer is stopped and disabled while its unit still exists. The reload comes afterwards, so
  // that systemd forgets the deleted files.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"--user disable --now quorvel-alice.timer", "--user daemon-reload"}));
  EXPECT_TRUE(std::filesystem::is_empty(opts_.scheduler.unitDir));
  EXPECT_FALSE(sched::Installed("alice", opts_));

  clearCalls();
  EXPECT_FALSE(sched::Remove("alice", opts_));
  // Removing a task that is not there succeeds without starting systemctl at all.
  EXPECT_TRUE(calls().empty());
}

// The state is read from the timer unit the install wrote: no program is started for it, so a
// failing tool changes nothing of what is installed.
TEST_F(SchedTest, InstalledReadsTheUnitFilesWithoutStartingTheTool) {
  ASSERT_FALSE(sched::Install("alice", {"07:30"}, opts_));
  clearCalls();
  // While this file exists the fake systemctl fails and prints its text. Installed() has to answer
  // from the files even then.
  ASSERT_FALSE(WriteFileAtomic(fake_ + "/fail", "Failed to connect to bus: No medium found\n"));
  EXPECT_TRUE(sched::Installed("alice", opts_));
  EXPECT_FALSE(sched::Installed("bob", opts_));
  EXPECT_TRUE(calls().empty());
  // A timer name that is not a file of ours is no task.
  ::unlink((opts_.scheduler.unitDir + "/quorvel-alice.timer").c_str());
  // A folder of the right name shows that mere existence is not enough: the timer has to be a
  // regular file.
  std::filesystem::create_directory(opts_.scheduler.unitDir + "/quorvel-alice.timer");
  EXPECT_FALSE(sched::Installed("alice", opts_));
}

// Another user can take the fixed name in the shared temporary folder first: the definition
// goes in a folder of the call's own, which goes with it.
TEST_F(SchedTest, TheDefinitionIsWrittenInAPrivateFolderOfItsOwn) {
  // A folder under the fixed name makes it impossible to write a file there, so the install
  // succeeds only if it puts the definition elsewhere.
  ASSERT_FALSE(MakeDirs(opts_.tempDir + "/quorvel-task-alice.xml"));
  Error err = sched::Install("alice", {"07:30"}, opts_);
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(sched::Installed("alice", opts_));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(opts_.tempDir))
    left.push_back(e.path().filename().string());
  // Only the planted folder is left: the install removed its own folder and did not touch this
  // one.
  EXPECT_EQ(left, (std::vector<std::string>{"quorvel-task-alice.xml"}));
}

TEST_F(SchedTest, LeftoversOfKilledSavesAreRemovedAtStart) {
  const std::string t = opts_.tempDir;
  // Creates a file, or a folder holding a definition, and sets its age. The assertions return from
  // this lambda only.
  auto make = [&](const std::string& name, bool folder, int ageMinutes) {
    const std::string path = t + "/" + name;
    if (folder) {
      ASSERT_FALSE(MakeDirs(path));
      ASSERT_FALSE(WriteFileAtomic(path + "/quorvel-task-alice.xml", "x"));
    } else {
      ASSERT_FALSE(WriteFileAtomic(path, "x"));
    }
    // Set last, because writing the inner file would move the folder's modification time back to
    // now. Ages count back from the system's time and not from the fixture's fixed clock: 60
    // minutes is 3600 seconds ago.
    const struct timespec when[2] = {{::time(nullptr) - ageMinutes * 60, 0},
                                     {::time(nullptr) - ageMinutes * 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
  };
  make("quorvel-task-alice.xml", false, 0);    // the fixed name of earlier versions
  make("quorvel-task-aB3xY9", true, 60);       // a killed save's folder
  make("quorvel-task-Qz81Lm", true, 1);        // maybe a save in flight
  make("quorvel-task-bad id.xml", false, 60);  // no profile's
  make("other.xml", false, 60);
  sched::RemoveLeftovers(opts_);
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(t)) left.insert(e.path().filename().string());
  // The file with the fixed name goes whatever its age, here 0 minutes. A folder goes at 60
  // minutes but stays at 1, so the age limit lies somewhere between. The name with a space and the
  // one without the prefix are left alone despite their age.
  EXPECT_EQ(left, (std::set<std::string>{"quorvel-task-Qz81Lm", "quorvel-task-bad id.xml", "other.xml"}));
}

TEST_F(SchedTest, FailuresNameTheToolWithItsMessageAndLeaveNothingBehind) {
  // Ends inside an open parenthesis. The expected messages add what systemctl said, without its
  // newline, and close it.
  const std::string session =
      "Automatic runs need your systemd user session (systemctl --user could not reach it: ";
  struct Case {
    const char* said;
    std::string want;
  } cases[] = {
      {"Failed to connect to bus: No medium found\n", session + "Failed to connect to bus: No medium found)"},
      {"Failed to connect to bus: No such file or directory\n",
       session + "Failed to connect to bus: No such file or directory)"},
      {"Failed to connect to user scope bus via local transport: No medium found\n",
       session + "Failed to connect to user scope bus via local transport: No medium found)"},
      {"Failed to enable unit: Access denied\n",
       "systemctl: exit status 1 Failed to enable unit: Access denied"},
      {"Failed to connect stdout to stderr: Bad file descriptor\n",
       "systemctl: exit status 1 Failed to connect stdout to stderr: Bad file descriptor"},
  };
  // Only a failure to reach the bus gets the session hint. The last case also begins with "Failed
  // to connect" but is about stdout, so it has to keep the plain form with the exit status.
  for (const auto& c : cases) {
    ASSERT_FALSE(WriteFileAtomic(fake_ + "/fail", c.said));
    Error err = sched::Install("alice", {"07:30"}, opts_);
    ASSERT_TRUE(err) << c.said;
    EXPECT_EQ(err.message(), c.want);
    EXPECT_FALSE(tempLeft());
    EXPECT_TRUE(std::filesystem::is_empty(opts_.scheduler.unitDir))
        << "a failed first install keeps no units";
    EXPECT_FALSE(sched::Installed("alice", opts_));
    // The fake still fails here, yet Remove succeeds, because the failed install left no task and
    // so there is nothing to ask systemctl for.
    EXPECT_FALSE(sched::Remove("alice", opts_));
  }
  // Turning an installed task off without the session says the same and keeps the task.
  ::unlink((fake_ + "/fail").c_str());
  ASSERT_FALSE(sched::Install("alice", {"07:30"}, opts_));
  ASSERT_FALSE(WriteFileAtomic(fake_ + "/fail", "Failed to connect to bus: No medium found\n"));
  // With a task installed, Remove does need systemctl, so the failure is reported and the units
  // stay for a later try.
  EXPECT_EQ(sched::Remove("alice", opts_).message(), session + "Failed to connect to bus: No medium found)");
  EXPECT_TRUE(sched::Installed("alice", opts_));
  EXPECT_TRUE(sched::Install("alice", {"09:00"}, opts_));
  EXPECT_TRUE(sched::Installed("alice", opts_)) << "a failed replace keeps the units";
  ::unlink((fake_ + "/fail").c_str());
  ASSERT_FALSE(sched::Remove("alice", opts_));

  // No systemctl at all.
  env_.Set("PATH", tmp_.sub("tmp"));
  Error err = sched::Install("alice", {"07:30"}, opts_);
  ASSERT_TRUE(err);
  EXPECT_TRUE(StartsWith(err.message(), "systemctl: exec: \"systemctl\"")) << err.message();
  EXPECT_FALSE(sched::Installed("alice", opts_));

  // A bad time or id installs nothing and runs nothing.
  ::unlink((fake_ + "/fail").c_str());
  clearCalls();
  err = sched::Install("alice", {"25:00"}, opts_);
  // PATH still lacks systemctl here, so getting this message and not the exec one shows that the
  // times are checked before the tool is started.
  EXPECT_EQ(err.message(), "\"25:00\" is not a time like 09:10");
  EXPECT_TRUE(sched::Install("../x", {"07:30"}, opts_));
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(tempLeft());
}

TEST_F(SchedTest, TheSchedulerQuotesArgumentsAndRefusesWhatSystemdCannotStart) {
  // Writes a minimal definition with one trigger at 06:05 and no Settings. Both texts go into the
  // XML unescaped, so they must not contain "&" or "<". Each call overwrites the same file, so a
  // definition has to be used before the next one is made.
  auto define = [&](const std::string& command, const std::string& args) {
    std::string x =
        "<?xml version=\"1.0\"?><Task version=\"1.2\"><Triggers><CalendarTrigger>"
        "<StartBoundary>2026-03-05T06:05:00</StartBoundary><ScheduleByDay><DaysInterval>1"
        "</DaysInterval></ScheduleByDay></CalendarTrigger></Triggers><Actions><Exec><Command>" +
        command + "</Command><Arguments>" + args + "</Arguments></Exec></Actions></Task>";
    std::string path = tmp_.sub("def.xml");
    EXPECT_FALSE(WriteFileAtomic(path, x));
    return path;
  };
  scheduler::Options o = opts_.scheduler;
  Error err =
      scheduler::Create("Quorvel\\t1", define("/bin/true", R"(--x "a b" 100%$HOME say\"hi\" c:\dir\)"), o);
  ASSERT_FALSE(err) << err.message();
  std::string service = unit("quorvel-t1.service");
  EXPECT_NE(service.find("ExecStart=\"/bin/true\" \"--x\" \"a b\" \"100%%$$HOME\" \"say\\\"hi\\\"\" "
                         "\"c:\\\\dir\\\\\"\n"),
            std::string::npos)
      << service;
  EXPECT_EQ(service.find("RuntimeMaxSec"), std::string::npos) << "no limit asked";
  EXPECT_EQ(unit("quorvel-t1.timer").find("Persistent"), std::string::npos) << "no make-up asked";

  err = scheduler::Create("Quorvel\\t2", define("/opt/a\"b/q", ""), o);
  ASSERT_TRUE(err);
  // A quote in the program's path is refused with an error, whereas a quote in an argument is
  // escaped, as above.
  EXPECT_NE(err.message().find("quote or a backslash"), std::string::npos) << err.message();
  err = scheduler::Create("Quorvel\\t 3", define("/bin/true", ""), o);
  ASSERT_TRUE(err);
  // The space makes the name unusable. The message shows the name quoted, so its single backslash
  // appears doubled.
  EXPECT_EQ(err.message(), "task name \"Quorvel\\\\t 3\" is not usable");
}

}  // namespace
}  // namespace quorvel
