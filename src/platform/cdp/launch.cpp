/*
 * Finds and prepares what a browser start needs, lists a running browser's targets over plain
 * HTTP, and ends browsers either by process id or by asking over DevTools. The functions keep no
 * state between calls; they work from the environment, the file system and the running browser.
 * BrowserTempDir decides which folder may be deleted, and its result is what EndStarted hands to
 * RemoveBrowserTempDir once the process has gone.
 */
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/cdp/cdp.h"
#include "platform/cdp/detail.h"
#include "platform/process/process.h"

namespace quorvel::cdp {

using namespace std::chrono_literals;

// ---- launch helpers ----

std::vector<std::string> DefaultSwitches() {
  // --allow-pre-commit-input: key and click input sent before a fresh page commits its first
  // frame is otherwise dropped by the renderer while DevTools reports it handled.
  std::vector<std::string> s{"--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--allow-pre-commit-input"};
  // Chromium refuses to start as root while its sandbox is on.
  if (::geteuid() == 0) s.push_back("--no-sandbox");
  return s;
}

// The order of the names is the preference: the first one found on PATH wins.
std::string DefaultExecutable() {
  for (const char* n :
       {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "microsoft-edge"}) {
    auto p = process::LookPath(n);
    if (!p.empty()) return p;
  }
  return "";
}

Result<std::vector<TargetInfo>> ListTargets(const std::string& hostPort, std::chrono::milliseconds timeout) {
  // The last colon splits host from port, so an IPv6 host keeps its own: "[::1]:9222" gives
  // "[::1]" and 9222, and the brackets come off below.
  size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return fail("not a host and port: " + Quoted(hostPort));
  auto port = ParseWholeInt(std::string_view(hostPort).substr(colon + 1));
  if (!port || *port <= 0 || *port > 65535) return fail("not a host and port: " + Quoted(hostPort));
  std::string host = hostPort.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  httplib::Client cli(host, static_cast<int>(*port));
  // Holds microseconds, split below into whole seconds and the rest: 1500 ms is 1500000, so 1 and
  // 500000. Connecting, reading and writing each get the full time, so the call as a whole can
  // take longer than `timeout`.
  auto secs = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  cli.set_connection_timeout(secs / 1000000, secs % 1000000);
  cli.set_read_timeout(secs / 1000000, secs % 1000000);
  cli.set_write_timeout(secs / 1000000, secs % 1000000);
  auto res = cli.Get("/json/list");
  if (!res) return fail("could not read the page list: " + httplib::to_string(res.error()));
  if (res->status != 200) return fail("could not read the page list: status " + std::to_string(res->status));
  auto j = ParseJson(res->body);
  if (!j) return fail(j.error());
  if (!j->is_array()) return fail("the page list is not a list");
  std::vector<TargetInfo> out;
  for (auto& t : *j) {
    // One entry that is not an object fails the whole list; no partial list is given.
    if (!t.is_object()) return fail("the page list is not a list of targets");
    out.push_back({JStr(t, "id"), JStr(t, "type"), JStr(t, "url"), JStr(t, "title")});
  }
  return out;
}

std::string BrowserTempDir(const std::string& userDataDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Reads the link's own text without following it, so this works even when the socket it points
  // to is gone. A target of /tmp/org.chromium.Chromium.Ab12/SingletonSocket gives the folder name
  // org.chromium.Chromium.Ab12.
  fs::path target = fs::read_symlink(fs::path(userDataDir) / "SingletonSocket", ec);
  if (ec || target.empty()) return "";
  fs::path dir = target.parent_path();
  const std::string name = dir.filename().string();
  if (!StartsWith(name, "org.chromium.Chromium.") && !StartsWith(name, "com.google.Chrome.") &&
      !StartsWith(name, "com.microsoft.Edge."))
    return "";
  fs::path tmp = fs::temp_directory_path(ec);
  // Both sides are resolved first, so a temporary directory that is itself reached through a link
  // still compares equal.
  if (ec || fs::weakly_canonical(dir.parent_path(), ec) != fs::weakly_canonical(tmp, ec)) return "";
  struct stat st {};
  // lstat does not follow links, so a link standing in the folder's place is refused. This matters
  // because the result is later removed with everything in it.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return "";
  return dir.string();
}

// Errors are dropped: a folder already gone or not removable is no failure for the caller.
void RemoveBrowserTempDir(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

namespace detail {

Error EndedBeforePort(const std::vector<std::string>& switches) {
  // A variable set to an empty string counts as not set.
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  bool headless = std::any_of(switches.begin(), switches.end(), [](const std::string& s) {
    return s == "--headless" || StartsWith(s, "--headless=");
  });
  if (!headless && !set("DISPLAY") && !set("WAYLAND_DISPLAY"))
    return Error("no display to open the browser window in (DISPLAY and WAYLAND_DISPLAY are not set)");
  return Error("the browser ended before it opened its debugging port");
}

bool EndStarted(int pid, const std::string& tempDir, std::chrono::milliseconds limit) {
  process::End(pid);
  auto until = std::chrono::steady_clock::now() + limit;
  while (process::Alive(pid)) {
    // On time-out the folder stays, since the living browser may still use it. Alive is asked
    // before the clock, so a limit of 0 still gives true for a process already gone.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  // Its child processes went with it (one process group); none writes there any more.
  RemoveBrowserTempDir(tempDir);
  return true;
}

}  // namespace detail

// `limit` bounds connecting and the wait for the end separately, so the call can take about twice
// as long. True means the request was sent, not that the browser has gone.
bool AskToClose(const std::string& userDataDir, std::chrono::milliseconds limit) {
  auto content = ReadFile(JoinPath(userDataDir, "DevToolsActivePort"), kSmallFileMax);
  if (!content) return false;
  auto ap = ParseActivePort(*content);
  if (!ap) return false;
  auto b =
      Browser::Connect(Context::Background().WithTimeout(limit), "ws://127.0.0.1:" + ap->port + ap->path);
  if (!b) return false;
  (*b)->Send("Browser.close", nlohmann::json::object());
  // The browser drops the connection as it goes, which ends the wait.
  (void)(*b)->Ctx().SleepFor(limit);
  (*b)->Close();
  return true;
}

}  // namespace quorvel::cdp
