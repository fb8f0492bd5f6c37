#include "platform/scheduler/scheduler.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pugixml.hpp>

#include "base/files.h"
#include "base/text.h"
#include "platform/process/process.h"

namespace quorvel::scheduler {
namespace {

constexpr const char* kTool = "systemctl";

// What a definition asks for, as far as a daily task goes.
struct Definition {
  std::string description;
  std::vector<std::string> times;  // HH:MM:SS, one per daily trigger, in order
  std::vector<std::string> argv;   // the program and its arguments
  std::string workingDir;
  long long limitSeconds = 0;  // 0: no limit
  bool makeUpMissed = false;
};

// "Folder\Name" -> "folder-Name" (the folder lower-cased, as unit names usually are).
Result<std::string> unitBase(const std::string& name) {
  auto parts = Split(name, "\\");
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    bool ok = !p.empty();
    for (char c : p) ok &= std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    if (!ok) return fail("task name " + Quoted(name) + " is not usable");
    if (!out.empty()) out += '-';
    out += i + 1 < parts.size() ? ToLowerASCII(p) : p;
  }
  return out;
}

std::string homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir;
  return "";
}

std::string unitDir(const Options& opts) {
  if (!opts.unitDir.empty()) return opts.unitDir;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return JoinPath(x, "systemd/user");
  return JoinPath(homeDir(), ".config/systemd/user");
}

// "exit status 1" / "signal: killed" style text of a wait status.
std::string statusText(int st) {
  if (WIFEXITED(st)) return "exit status " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) {
    const char* d = ::sigdescr_np(WTERMSIG(st));
    return std::string("signal: ") + (d ? ToLowerASCII(d) : std::to_string(WTERMSIG(st)));
  }
  return "wait status " + std::to_string(st);
}

// systemctl's report that it reached no bus of the user's manager: "Failed to connect to bus: ..."
// and, in later versions, "Failed to connect to user scope bus via local transport: ...".
bool busUnreachable(std::string_view output) {
  for (const auto& line : Split(output, "\n")) {
    if (!StartsWith(line, "Failed to connect to ")) continue;
    const std::string head = line.substr(0, line.find(':'));
    if (EndsWith(head, " bus") || Contains(head, " bus ")) return true;
  }
  return false;
}

// Runs systemctl --user with args. Its failure as "systemctl: <failure> <output>", or, when it
// could not reach the user's manager, as the missing session with systemctl's own message.
Error systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kTool, "--user"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = process::RunCollect(argv);
  std::string failure, output;
  if (!r) {
    failure = r.error().message();
  } else if (r->status != 0) {
    failure = statusText(r->status);
    output = TrimASCII(r->output);
  } else {
    return Error();
  }
  if (busUnreachable(output))
    return Error("Automatic runs need your systemd user session (systemctl --user could not reach it: " +
                 output + ")");
  return Error(std::string(kTool) + ": " + failure + (output.empty() ? "" : " " + output));
}

// Splits a command line the way the task scheduler's programs read theirs: blanks separate,
// double quotes group, backslashes are literal except before a double quote.
std::vector<std::string> splitCommandLine(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
      size_t slashes = 0;
      while (i < s.size() && s[i] == '\\') ++slashes, ++i;
      if (i < s.size() && s[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        if (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) arg += s[i++];
      }
    }
    out.push_back(std::move(arg));
  }
  return out;
}

// "PT2H", "PT90M", "PT1H30M10S" -> seconds; nullopt for any other form.
std::optional<long long> durationSeconds(std::string_view d) {
  if (!StartsWith(d, "PT") || d.size() < 4) return std::nullopt;
  long long total = 0, n = 0;
  bool digits = false;
  for (char c : d.substr(2)) {
    if (c >= '0' && c <= '9') {
      if (n > 1'000'000'000) return std::nullopt;
      n = n * 10 + (c - '0');
      digits = true;
      continue;
    }
    if (!digits) return std::nullopt;
    if (c == 'H')
      total += n * 3600;
    else if (c == 'M')
      total += n * 60;
    else if (c == 'S')
      total += n;
    else
      return std::nullopt;
    n = 0;
    digits = false;
  }
  if (digits) return std::nullopt;
  return total;
}

std::string text(const pugi::xml_node& n) { return TrimASCII(n.text().as_string()); }

Result<Definition> readDefinition(const std::string& path) {
  pugi::xml_document doc;
  auto res = doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
  if (!res) return fail("task definition " + path + ": " + res.description());
  pugi::xml_node task = doc.child("Task");
  if (!task) return fail("task definition " + path + ": no Task element");
  Definition d;
  d.description = text(task.child("RegistrationInfo").child("Description"));
  for (pugi::xml_node t : task.child("Triggers").children()) {
    std::string kind = t.name();
    if (kind != "CalendarTrigger" || !t.child("ScheduleByDay") ||
        text(t.child("ScheduleByDay").child("DaysInterval")) != "1")
      return fail("task definition " + path + ": only daily triggers can be scheduled here");
    if (text(t.child("Enabled")) == "false") continue;
    std::string start = text(t.child("StartBoundary"));
    // YYYY-MM-DDTHH:MM:SS, local time: the time of day is what repeats.
    if (start.size() != 19 || start[10] != 'T')
      return fail("task definition " + path + ": start " + Quoted(start) + " is not a local date and time");
    d.times.push_back(start.substr(11));
  }
  pugi::xml_node settings = task.child("Settings");
  if (auto lim = text(settings.child("ExecutionTimeLimit")); !lim.empty()) {
    auto s = durationSeconds(lim);
    if (!s) return fail("task definition " + path + ": time limit " + Quoted(lim) + " is not understood");
    d.limitSeconds = *s;
  }
  d.makeUpMissed = text(settings.child("StartWhenAvailable")) == "true";
  pugi::xml_node exec = task.child("Actions").child("Exec");
  std::string command = text(exec.child("Command"));
  if (command.empty()) return fail("task definition " + path + ": no program to start");
  d.argv.push_back(command);
  for (auto& a : splitCommandLine(exec.child("Arguments").text().as_string())) d.argv.push_back(a);
  d.workingDir = text(exec.child("WorkingDirectory"));
  return d;
}

// A quoted word of ExecStart=: C escapes inside double quotes and "%" (specifiers) as "%%";
// an argument also has "$" (variable expansion) as "$$". systemd expands neither in the
// program's own path, and refuses quotes and backslashes there.
std::string execWord(std::string_view s, bool program) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%' || (c == '$' && !program)) out += c;
    out += c;
  }
  return out + '"';
}

// A quoted assignment of Environment=: no variable expansion there, but specifiers.
std::string envWord(std::string_view name, std::string_view value) {
  std::string out = "\"";
  out += name;
  out += '=';
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += c;
    out += c;
  }
  return out + '"';
}

std::string specifiersEscaped(std::string_view s) { return ReplaceAll(s, "%", "%%"); }

Result<std::string> serviceUnit(const std::string& name, const Definition& d, const Options& opts) {
  for (const auto& a : d.argv)
    if (HasControl(a)) return fail("task " + Quoted(name) + ": the command line holds a control character");
  if (d.argv[0].find_first_of("\"'\\") != std::string::npos)
    return fail("task " + Quoted(name) +
                ": systemd cannot start a program whose path holds a quote or a backslash: " + d.argv[0]);
  if (HasControl(d.workingDir) || HasControl(d.description))
    return fail("task " + Quoted(name) + ": the definition holds a control character");
  std::string u = "# The task " + name + " of Quorvel: written, replaced and removed by the program.\n";
  u += "[Unit]\nDescription=" + specifiersEscaped(d.description) + "\n";
  // A program gone with its package (or its build folder) skips the start instead of failing
  // it every day.
  if (d.argv[0].starts_with('/')) u += "ConditionFileIsExecutable=" + specifiersEscaped(d.argv[0]) + "\n";
  u += "\n[Service]\nType=simple\nExecStart=";
  for (size_t i = 0; i < d.argv.size(); ++i) u += (i ? " " : "") + execWord(d.argv[i], i == 0);
  u += "\n";
  if (!d.workingDir.empty()) {
    if (d.workingDir[0] != '/') return fail("task " + Quoted(name) + ": the working folder is not absolute");
    u += "WorkingDirectory=" + specifiersEscaped(d.workingDir) + "\n";
  }
  std::string env;
  for (const auto& v : opts.passEnv) {
    const char* val = std::getenv(v.c_str());
    if (!val || !*val || HasControl(val)) continue;
    env += (env.empty() ? "" : " ") + envWord(v, val);
  }
  if (!env.empty()) u += "Environment=" + env + "\n";
  // The program may leave a browser running for the user; only the program itself is ended
  // when it stops or overruns its time.
  u += "KillMode=process\n";
  if (d.limitSeconds > 0) u += "RuntimeMaxSec=" + std::to_string(d.limitSeconds) + "\n";
  return u;
}

std::string timerUnit(const std::string& name, const Definition& d) {
  std::string u = "# The task " + name + " of Quorvel: written, replaced and removed by the program.\n";
  u += "[Unit]\nDescription=" + specifiersEscaped(d.description) + "\n\n[Timer]\n";
  for (const auto& t : d.times) u += "OnCalendar=*-*-* " + t + "\n";
  if (d.makeUpMissed) u += "Persistent=true\n";
  u += "\n[Install]\nWantedBy=timers.target\n";
  return u;
}

}  // namespace

Error Create(const std::string& name, const std::string& definitionPath, const Options& opts) {
  auto base = unitBase(name);
  if (!base) return base.error();
  auto def = readDefinition(definitionPath);
  if (!def) return def.error();
  if (def->times.empty()) return Error("task " + Quoted(name) + ": no time to start at");
  auto service = serviceUnit(name, *def, opts);
  if (!service) return service.error();
  std::string dir = unitDir(opts);
  if (Error e = MakeDirs(dir)) return e;
  const std::string servicePath = JoinPath(dir, *base + ".service");
  const std::string timerPath = JoinPath(dir, *base + ".timer");
  const bool existed = FileExists(timerPath) || FileExists(servicePath);
  Error err = WriteFileAtomic(servicePath, *service, 0644);
  if (!err) err = WriteFileAtomic(timerPath, timerUnit(name, *def), 0644);
  // A running timer keeps its old times until it is restarted.
  if (!err) err = systemctl({"daemon-reload"});
  if (!err) err = systemctl({"enable", *base + ".timer"});
  if (!err) err = systemctl({"restart", *base + ".timer"});
  if (err && !existed) {
    ::unlink(servicePath.c_str());
    ::unlink(timerPath.c_str());
  }
  return err;
}

Error Delete(const std::string& name, const Options& opts) {
  auto base = unitBase(name);
  if (!base) return base.error();
  if (Error e = systemctl({"disable", "--now", *base + ".timer"})) return e;
  std::string dir = unitDir(opts);
  for (const char* ext : {".timer", ".service"}) {
    std::string p = JoinPath(dir, *base + ext);
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) return ErrnoError("remove " + p, errno);
  }
  return systemctl({"daemon-reload"});
}

Result<std::string> Program(const std::string& name, const Options& opts) {
  auto base = unitBase(name);
  if (!base) return fail(base.error());
  const std::string path = JoinPath(unitDir(opts), *base + ".service");
  auto unit = ReadFile(path);
  if (!unit) return fail(unit.error());
  // The first word of ExecStart= as execWord wrote it.
  for (const auto& line : Split(*unit, "\n")) {
    if (!StartsWith(line, "ExecStart=\"")) continue;
    std::string program;
    for (size_t i = 11; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') return program;
      if ((c == '\\' || c == '%') && i + 1 < line.size()) c = line[++i];
      program += c;
    }
  }
  return fail(path + ": no program to start");
}

Error Query(const std::string& name, const Options& opts) {
  auto base = unitBase(name);
  if (!base) return base.error();
  // Create writes the timer only with its enabling (a failed first one removes it) and Delete
  // removes it, so the file tells the task's state without starting systemctl.
  const std::string timer = JoinPath(unitDir(opts), *base + ".timer");
  struct stat st;
  if (::lstat(timer.c_str(), &st) != 0) return ErrnoError("task " + Quoted(name) + ": stat " + timer, errno);
  if (!S_ISREG(st.st_mode)) return Error("task " + Quoted(name) + ": " + timer + " is not a regular file");
  return Error();
}

}  // namespace quorvel::scheduler
