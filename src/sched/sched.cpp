/*
 * Keeps one daily scheduled task per profile: saves it, deletes it, asks whether it exists and
 * tells which program it starts. Install checks the id and the times, builds the task's XML,
 * encodes it as UTF-16 and writes it to a folder of its own, which is deleted once the scheduler
 * has been given the file. The other calls find the task again by the name TaskName makes of the
 * profile id, so nothing is remembered here between calls. RemoveLeftovers clears what an
 * interrupted Install left in the temporary folder.
 */
#include "sched/sched.h"

#include <pwd.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/clock.h"
#include "base/files.h"
#include "base/program.h"
#include "base/text.h"
#include "config/profile.h"
#include "sched/detail.h"
#include "textutil/textutil.h"

namespace quorvel::sched {
namespace detail {

std::string TaskName(const std::string& profileID) { return "Quorvel\\" + profileID; }

// The text is made valid first because the loop trusts each lead byte for the length and reads the
// bytes after it without a bounds check.
std::string UTF16LE(std::string_view utf8) {
  std::string in = ValidUTF8(utf8) ? std::string(utf8) : RepairUTF8(utf8);
  std::string out = "\xFF\xFE";
  // Enough for any text: one UTF-8 byte never yields more than two bytes here, and four yield a
  // surrogate pair, also four.
  out.reserve(2 + in.size() * 2);
  auto unit = [&](unsigned u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    unsigned cp;
    size_t len;
    if (c < 0x80)
      cp = c, len = 1;
    else if ((c >> 5) == 6)
      cp = c & 0x1F, len = 2;
    else if ((c >> 4) == 14)
      cp = c & 0x0F, len = 3;
    else
      cp = c & 0x07, len = 4;
    // Each following byte adds its low six bits: C3 A9 starts as 3 and becomes 0xE9.
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      // The 20 bits left are split ten and ten: U+1F600 leaves 0xF600, which gives D83D, then
      // DE00.
      cp -= 0x10000;
      unit(0xD800 | (cp >> 10));
      unit(0xDC00 | (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string TaskXML(const std::string& program, const std::string& profileID,
                    const std::vector<std::string>& times, const std::string& date, const std::string& user) {
  std::string folder = program;
  // "/opt/app/run" gives "/opt/app"; a program directly under the root keeps the "/" itself.
  if (auto slash = folder.rfind('/'); slash != std::string::npos) folder.resize(slash == 0 ? 1 : slash);
  std::string x;
  x += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  x += "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n";
  x += "  <RegistrationInfo>\n";
  x += "    <Description>Quorvel: daily job search and applications for profile " +
       textutil::EscapeXML(profileID) + "</Description>\n";
  x += "  </RegistrationInfo>\n";
  x += "  <Triggers>\n";
  for (const auto& t : times) {
    x += "    <CalendarTrigger>\n";
    // Date and time go in unescaped and must have two-digit parts, as ValidTimes returns them:
    // "2024-05-01T09:10:00".
    x += "      <StartBoundary>" + date + "T" + t + ":00</StartBoundary>\n";
    x += "      <Enabled>true</Enabled>\n";
    x += "      <ScheduleByDay>\n";
    x += "        <DaysInterval>1</DaysInterval>\n";
    x += "      </ScheduleByDay>\n";
    x += "    </CalendarTrigger>\n";
  }
  x += "  </Triggers>\n";
  x += "  <Principals>\n";
  x += "    <Principal id=\"Author\">\n";
  if (!user.empty()) x += "      <UserId>" + textutil::EscapeXML(user) + "</UserId>\n";
  x += "      <LogonType>InteractiveToken</LogonType>\n";
  x += "      <RunLevel>LeastPrivilege</RunLevel>\n";
  x += "    </Principal>\n";
  x += "  </Principals>\n";
  x += "  <Settings>\n";
  // A start that falls due while an earlier run is still going is dropped, not queued.
  x += "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n";
  x += "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n";
  x += "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n";
  // A start missed while the machine was off is made up for once it can run.
  x += "    <StartWhenAvailable>true</StartWhenAvailable>\n";
  x += "    <RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>\n";
  // A run is stopped after two hours.
  x += "    <ExecutionTimeLimit>PT2H</ExecutionTimeLimit>\n";
  x += "    <Enabled>true</Enabled>\n";
  x += "  </Settings>\n";
  // The context must name the principal's id above, or the action has no account to run under.
  x += "  <Actions Context=\"Author\">\n";
  x += "    <Exec>\n";
  x += "      <Command>" + textutil::EscapeXML(program) + "</Command>\n";
  x += "      <Arguments>--autorun " + textutil::EscapeXML(profileID) + "</Arguments>\n";
  x += "      <WorkingDirectory>" + textutil::EscapeXML(folder) + "</WorkingDirectory>\n";
  x += "    </Exec>\n";
  x += "  </Actions>\n";
  x += "</Task>\n";
  return x;
}

}  // namespace detail

namespace {

// Install names its folder with this and RemoveLeftovers searches by it, so the two must change
// together.
constexpr std::string_view kTempPrefix = "quorvel-task-";
// Install's folder: the prefix and mkdtemp's six characters.
constexpr std::string_view kTempFolder = "XXXXXX";
// A younger folder may belong to an Install still at work in another process.
constexpr auto kLeftoverAge = std::chrono::minutes(10);

const RE2& timePattern() {
  static const RE2 re(R"(^([01]?\d|2[0-3]):([0-5]\d)$)");
  return re;
}

// The account name of the user this program runs as; empty when it cannot be told.
std::string currentUser() {
  // sysconf gives -1 when the system names no size, hence the fallback.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  // The entry's strings lie in buf, so the name is copied into the returned string before buf
  // goes.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return "";
  return found->pw_name ? found->pw_name : "";
}

std::string tempDir(const Options& opts) {
  if (!opts.tempDir.empty()) return opts.tempDir;
  return TempDir();
}

Error checkID(const std::string& profileID) {
  if (!config::ValidName(profileID)) return Error("profile id " + Quoted(profileID) + " is not valid");
  return Error();
}

}  // namespace

// Blank entries are skipped, but one malformed entry fails the whole list. Order and duplicates
// are kept, and each time kept becomes a trigger of its own.
Result<std::vector<std::string>> ValidTimes(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    std::string t(textutil::TrimSpace(e));
    if (t.empty()) continue;
    std::string hour, minute;
    if (!RE2::FullMatch(t, timePattern(), &hour, &minute))
      return fail(Quoted(t) + " is not a time like 09:10");
    // Pads the hour only, as the pattern already demands two minute digits: "9:05" becomes
    // "09:05".
    out.push_back((hour.size() == 1 ? "0" + hour : hour) + ":" + minute);
  }
  if (out.empty()) return fail("add at least one time");
  return out;
}

Error Install(const std::string& profileID, const std::vector<std::string>& times, const Options& opts) {
  if (Error e = checkID(profileID)) return e;
  auto valid = ValidTimes(times);
  if (!valid) return valid.error();
  std::string program = opts.program;
  if (program.empty()) program = ProgramPath();
  if (program.empty()) return Error("could not find this program's own path");
  // An unset user means the current account; one set to empty leaves the account out of the XML.
  std::string user = opts.user ? *opts.user : currentUser();
  std::string xml = detail::TaskXML(program, profileID, *valid, DateText(Now()), user);
  // A folder of this call's own: a fixed name in the shared temporary folder could be taken
  // first by another user, and what a killed save leaves is found by RemoveLeftovers.
  std::string dir = JoinPath(tempDir(opts), std::string(kTempPrefix) + std::string(kTempFolder));
  // mkdtemp writes the real name over the X's in dir, so the file's path can only be built after
  // it.
  if (!::mkdtemp(dir.data())) return ErrnoError("mkdtemp " + dir, errno);
  const std::string file = JoinPath(dir, std::string(kTempPrefix) + profileID + ".xml");
  Error err = WriteFileAtomic(file, detail::UTF16LE(xml), 0644);
  if (!err) {
    scheduler::Options so = opts.scheduler;
    // The scheduled start must find the same data folder as this program.
    so.passEnv.push_back("QUORV_HOME");
    err = scheduler::Create(detail::TaskName(profileID), file, so);
  }
  // Runs after failure too, and its own error is dropped so that the caller gets the one from
  // writing or creating.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return err;
}

// Removing a task that is not there counts as success.
Error Remove(const std::string& profileID, const Options& opts) {
  if (Error e = checkID(profileID)) return e;
  if (!Installed(profileID, opts)) return Error();
  return scheduler::Delete(detail::TaskName(profileID), opts.scheduler);
}

// An invalid id is answered without asking the scheduler; an error from the query reads as not
// installed.
bool Installed(const std::string& profileID, const Options& opts) {
  if (!config::ValidName(profileID)) return false;
  return !scheduler::Query(detail::TaskName(profileID), opts.scheduler);
}

// Also false when the task's program cannot be read.
bool StartsFromBuildFolder(const std::string& profileID, const Options& opts) {
  if (!config::ValidName(profileID)) return false;
  auto program = scheduler::Program(detail::TaskName(profileID), opts.scheduler);
  return program && !InstalledProgram(*program);
}

// The wording depends on whether the program showing the note is itself an installed one.
std::string BuildFolderNote(const std::string& profileID, const Options& opts) {
  if (!StartsFromBuildFolder(profileID, opts)) return "";
  const std::string viewer = opts.program.empty() ? ProgramPath() : opts.program;
  return InstalledProgram(viewer) ? kFromBuildFolderSeenInstalled : kFromBuildFolder;
}

void RemoveLeftovers(const Options& opts) {
  namespace fs = std::filesystem;
  const std::string dir = tempDir(opts);
  const auto now = std::chrono::system_clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!StartsWith(name, kTempPrefix)) continue;
    const std::string rest = name.substr(kTempPrefix.size());
    const std::string path = it->path().string();
    struct stat st;
    // lstat judges a symbolic link as itself, so a link is neither file nor folder below and
    // stays, as do other users' entries.
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    // A file must carry a valid profile id and goes at any age; a folder must have a six-character
    // ending and be old enough.
    if (S_ISREG(st.st_mode) && EndsWith(rest, ".xml") && config::ValidName(rest.substr(0, rest.size() - 4))) {
      ::unlink(path.c_str());
    } else if (S_ISDIR(st.st_mode) && rest.size() == kTempFolder.size() &&
               now - std::chrono::system_clock::from_time_t(st.st_mtime) >= kLeftoverAge) {
      // A separate code, since a failed delete stored in ec would end the walk.
      std::error_code rec;
      fs::remove_all(path, rec);
    }
  }
}

}  // namespace quorvel::sched
