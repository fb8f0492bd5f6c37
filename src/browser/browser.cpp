#include "browser/browser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "platform/process/process.h"

namespace quorvel::browser {

using namespace std::chrono_literals;

namespace {

std::mutex hooksMu;
BrowserTestHooks hooks;

BrowserTestHooks currentHooks() {
  std::lock_guard g(hooksMu);
  return hooks;
}

// Held for the whole of every attach, so two tasks never start or reattach at once.
std::mutex attachLock;

void logLine(const BrowserLog& log, std::string_view kind, std::string_view text) {
  if (log) log(kind, text);
}

std::string trimmedEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

// Identity of FirstCall's time-out, so a reattach tells "did not answer" from other failures.
const Error& errNoAnswer() {
  static const Error e = Error::Sentinel("the browser did not answer");
  return e;
}

// http and https only: anything else (file:, javascript:, chrome:) stays out of the browser.
bool webAddress(const std::string& address) {
  std::string l = ToLowerASCII(TrimASCII(address));
  return StartsWith(l, "http://") || StartsWith(l, "https://");
}

struct Handles {
  std::shared_ptr<cdp::Browser> browser;
  std::shared_ptr<cdp::Tab> tab;
};

// A release that lets go of the tab and then the connection, once.
std::function<void()> releaser(std::shared_ptr<cdp::Browser> b, std::shared_ptr<cdp::Tab> t) {
  auto once = std::make_shared<std::once_flag>();
  return [once, b = std::move(b), t = std::move(t)] {
    std::call_once(*once, [&] {
      if (t) t->Release();
      if (b) b->Close();
    });
  };
}

std::optional<BrowserTab> connectKept(const Context& ctx, const config::Profile& profile) {
  const std::string wsPath = WsFile(profile);
  auto text = ReadFile(wsPath, kSmallFileMax);
  if (!text) return std::nullopt;
  const std::string address = TrimASCII(*text);
  auto parsed = cdp::ParseWsURL(address);
  // Only a browser on this computer is followed; the file could have been edited.
  if (!parsed || !cdp::IsLoopbackHost(parsed->host)) return std::nullopt;
  const std::string hostPort =
      (parsed->host.find(':') != std::string::npos ? "[" + parsed->host + "]" : parsed->host) + ":" +
      std::to_string(parsed->port);
  const std::string target = detail::FirstPageTab(hostPort);
  if (target.empty()) return std::nullopt;

  // The address file goes only when the browser does not answer within the limit (the
  // connection and the first call together); any other failure leaves it for the start.
  const auto limit = currentHooks().reattachLimit;
  const auto until = std::chrono::steady_clock::now() + limit;
  auto connCtx = ctx.WithDeadline(until);
  auto b = cdp::Browser::Connect(connCtx, address);
  if (!b) {
    if (!ctx.Done() && connCtx.Done()) removeFile(wsPath);
    return std::nullopt;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  auto tab = detail::FirstCall(ctx, *b, target, std::max(left, std::chrono::milliseconds(1)));
  if (!tab) {
    (*b)->Close();
    if (is(tab.error(), errNoAnswer())) removeFile(wsPath);
    return std::nullopt;
  }
  return BrowserTab{*tab, releaser(*b, *tab), true};
}

Result<BrowserTab> launchKept(const Context& ctx, const config::Profile& profile, const BrowserLog& log) {
  const auto h = currentHooks();
  auto own = OwnBrowserFolder(profile);
  if (!own) return fail(own.error());
  const std::string folder = *own;
  cdp::LaunchOptions opts;
  opts.userDataDir = folder;
  opts.switches = detail::LaunchSwitches(folder);
  std::string exec = BrowserPath(profile.browser.kind);
  if (!exec.empty()) {
    std::string found = process::LookPath(exec);
    opts.exec = found.empty() ? exec : found;
  }
  opts.startLimit = h.startLimit;

  if (detail::CloseStrayBrowser(folder) > 0)
    logLine(log, "info", "Closed a Naukri window that wasn't connected to the app, so the app can use it");

  auto b = cdp::Browser::Launch(ctx, opts);
  if (!b) return fail(wrap("could not start the browser", b.error()));
  auto tab = detail::FirstCall(ctx, *b, "", h.startLimit);
  if (!tab) {
    (*b)->Close();
    return fail(wrap("could not start the browser", tab.error()));
  }
  const std::string ws = (*b)->WebSocketURL();
  if (!ws.empty()) {
    if (auto e = WriteFileAtomic(WsFile(profile), ws + "\n", 0600)) {
      // The browser works; the next run starts a new one instead of reattaching.
      logLine(log, "warn", "could not save the browser address: " + e.message());
    }
  }
  return BrowserTab{*tab, releaser(*b, *tab), false};
}

// Waits until the child ends (the window was closed), the deadline passes or ctx ends.
struct ChildWatch {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
};

std::shared_ptr<ChildWatch> watchChild(int pid) {
  auto w = std::make_shared<ChildWatch>();
  // The only waiting task: it reaps the child and tells; it outlives the call when the
  // window stays open, and ends with the window.
  std::thread([w, pid] {
    process::WaitChild(pid);
    {
      std::lock_guard g(w->mu);
      w->ended = true;
    }
    w->cv.notify_all();
  }).detach();
  return w;
}

bool waitEnded(const std::shared_ptr<ChildWatch>& w, const Context& ctx, std::chrono::nanoseconds d) {
  std::unique_lock lk(w->mu);
  return WaitOnShared(
      ctx, lk, std::shared_ptr<std::condition_variable>(w, &w->cv), [&] { return w->ended; }, d);
}

void killAndWait(int pid, const std::shared_ptr<ChildWatch>& w) {
  process::End(pid);
  waitEnded(w, Context::Background(), 10s);
}

// Linux additions: no component downloads (this program's browser never needs them), and the
// sandbox given up only where Chromium refuses to run with it (as root).
std::vector<std::string> platformSwitches() {
  // Key and click input sent before a fresh page commits its first frame is otherwise dropped
  // by the renderer while DevTools reports it handled.
  std::vector<std::string> s{"--disable-component-update", "--allow-pre-commit-input"};
  if (::geteuid() == 0) s.push_back("--no-sandbox");
  for (auto& x : currentHooks().extraSwitches) s.push_back(x);
  return s;
}

Error waitPlainWindow(const Context& ctx, const std::string& exec, const std::vector<std::string>& args,
                      std::chrono::steady_clock::time_point deadline) {
  std::vector<std::string> argv{exec};
  argv.insert(argv.end(), args.begin(), args.end());
  auto pid = process::StartChild(argv);
  if (!pid) return wrap("could not start the browser", pid.error());
  auto w = watchChild(*pid);
  auto left = deadline - std::chrono::steady_clock::now();
  if (left < 0s) left = 0s;
  if (waitEnded(w, ctx, left)) return Error();
  if (auto e = ctx.Err()) {
    killAndWait(*pid, w);
    return e;
  }
  return Error();  // the deadline passed: the window stays open
}

bool googleRefused(const std::string& address) {
  std::string l = ToLowerASCII(address);
  for (const char* p : {"https://accounts.google.com/", "http://accounts.google.com/"})
    if (StartsWith(l, p)) return Contains(address, "/rejected");
  return false;
}

}  // namespace

void SetBrowserHooksForTest(const BrowserTestHooks& h) {
  std::lock_guard g(hooksMu);
  hooks = h;
}

void ResetBrowserHooksForTest() { SetBrowserHooksForTest(BrowserTestHooks{}); }

std::string BrowserPath(const std::string& kind) {
  std::vector<std::string> chrome, edge;
  for (const char* env : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
    std::string v = trimmedEnv(env);
    if (!v.empty()) chrome.push_back(JoinPath(v, "Google\\Chrome\\Application\\chrome.exe"));
  }
  chrome.push_back("/Applications/Google Chrome.app/Contents/MacOS/Google Chrome");
  for (const char* env : {"ProgramFiles(x86)", "ProgramFiles"}) {
    std::string v = trimmedEnv(env);
    if (!v.empty()) edge.push_back(JoinPath(v, "Microsoft\\Edge\\Application\\msedge.exe"));
  }
  edge.push_back("/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge");
  // On Linux: the usual names on PATH, then in /usr/bin.
  auto addNames = [](std::vector<std::string>& list, std::initializer_list<const char*> names) {
    for (const char* n : names) {
      std::string onPath = process::LookPath(n);
      if (!onPath.empty()) list.push_back(onPath);
      list.push_back(std::string("/usr/bin/") + n);
    }
  };
  addNames(chrome, {"google-chrome", "chromium"});
  addNames(edge, {"microsoft-edge"});

  const auto& first = kind == "edge" ? edge : chrome;
  const auto& second = kind == "edge" ? chrome : edge;
  for (const auto* list : {&first, &second})
    for (const auto& c : *list)
      if (FileExists(c) && !IsDir(c)) return c;
  return "";
}

Result<BrowserTab> OpenBrowser(const Context& ctx, const config::Profile& profile, const BrowserLog& log) {
  auto r = Attach(ctx, profile, log);
  if (r && r->reused) logLine(log, "info", "Using the browser window that is already open");
  return r;
}

Error OpenURL(const config::Profile& profile, const std::string& address) {
  if (!webAddress(address)) return Error("only http and https addresses can be opened: " + Quoted(address));
  auto ctx = Context::Background();
  auto r = Attach(ctx, profile, nullptr);
  if (!r) return r.error();
  Error err = r->tab->Navigate(ctx.WithTimeout(30s), TrimASCII(address));
  r->release();
  return err;
}

Error PlainSignIn(const Context& ctx, const config::Profile& profile, const std::string& address,
                  const std::function<bool(const std::string&)>& done, const BrowserLog& log) {
  const auto h = currentHooks();
  const std::string exec = BrowserPath(profile.browser.kind);
  if (exec.empty()) return Error("no Chrome or Edge found on this computer");
  if (!webAddress(address)) return Error("only http and https addresses can be opened: " + Quoted(address));
  auto own = OwnBrowserFolder(profile);
  if (!own) return own.error();
  const std::string folder = *own;
  detail::CloseStrayBrowser(folder);
  removeFile(WsFile(profile));
  const std::string portFile = JoinPath(folder, "DevToolsActivePort");
  removeFile(portFile);

  const std::vector<std::string> base{"--user-data-dir=" + folder, "--no-first-run",
                                      "--no-default-browser-check", "--hide-crash-restore-bubble"};
  std::vector<std::string> argv{exec};
  argv.insert(argv.end(), base.begin(), base.end());
  argv.push_back("--remote-debugging-port=0");
  argv.push_back("--new-window");
  for (auto& s : platformSwitches()) argv.push_back(s);
  argv.push_back(address);
  auto pid = process::StartChild(argv);
  if (!pid) return wrap("could not start the browser", pid.error());
  auto w = watchChild(*pid);
  const auto deadline = std::chrono::steady_clock::now() + h.signInLimit;

  std::string hostPort, path;
  bool first = true;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!first) {
      auto left = deadline - std::chrono::steady_clock::now();
      waitEnded(w, ctx, std::min<std::chrono::nanoseconds>(h.signInPoll, left));
    }
    first = false;
    {
      std::lock_guard g(w->mu);
      if (w->ended) return Error();  // the user closed the window
    }
    if (auto e = ctx.Err()) {
      killAndWait(*pid, w);
      return e;
    }
    if (hostPort.empty()) {
      auto content = ReadFile(portFile, kSmallFileMax);
      if (!content) continue;
      auto ap = cdp::ParseActivePort(*content);
      if (!ap) continue;
      hostPort = "127.0.0.1:" + ap->port;
      path = ap->path;
    }
    for (const auto& url : PageURLs(hostPort)) {
      if (googleRefused(url)) {
        logLine(log, "warn",
                "Google refused the sign-in in this window. Restarting it as a plain window: sign in, then "
                "close it "
                "when you see your feed.");
        killAndWait(*pid, w);
        detail::CloseStrayBrowser(folder);
        std::vector<std::string> args = base;
        args.push_back("--new-window");
        for (auto& s : platformSwitches()) args.push_back(s);
        args.push_back(address);
        return waitPlainWindow(ctx, exec, args, deadline);
      }
      if (done && done(url)) {
        // The user is signed in either way; without the file the next run starts anew.
        if (auto e = WriteFileAtomic(WsFile(profile), "ws://" + hostPort + path + "\n", 0600))
          logLine(log, "warn", "could not save the browser address: " + e.message());
        return Error();
      }
    }
  }
  logLine(log, "warn", "Sign-in window still open after 15 minutes; checking anyway");
  return Error();
}

int CloseWindows(const config::Profile& profile) {
  int n = detail::CloseStrayBrowser(BrowserFolder(profile));
  if (n > 0) removeFile(WsFile(profile));
  return n;
}

Result<std::string> OwnBrowserFolder(const config::Profile& profile) {
  // Cookies and logins live here: only this user may read it.
  auto folder = profile.Folder("browser", 0700);
  if (folder) ::chmod(folder->c_str(), 0700);
  return folder;
}

std::string BrowserFolder(const config::Profile& profile) { return profile.BrowserDir(); }

std::string WsFile(const config::Profile& profile) {
  std::string folder = BrowserFolder(profile);
  auto slash = folder.rfind('/');
  std::string parent = slash == std::string::npos ? "." : folder.substr(0, slash);
  return JoinPath(parent, "browser.ws");
}

namespace detail {

std::vector<std::string> LaunchSwitches(const std::string& browserFolder) {
  std::vector<std::string> s{
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--enable-features=NetworkService,NetworkServiceInProcess",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-breakpad",
      "--disable-client-side-phishing-detection",
      "--disable-default-apps",
      "--disable-dev-shm-usage",
      "--disable-features=Translate,BlinkGenPropertyTrees",
      "--disable-hang-monitor",
      "--disable-ipc-flooding-protection",
      "--disable-popup-blocking",
      "--disable-prompt-on-repost",
      "--disable-renderer-backgrounding",
      "--disable-sync",
      "--force-color-profile=srgb",
      "--metrics-recording-only",
      "--safebrowsing-disable-auto-update",
      "--password-store=basic",
      "--use-mock-keychain",
      "--user-data-dir=" + browserFolder,
      "--start-maximized",
      "--hide-crash-restore-bubble",
  };
  for (auto& extra : platformSwitches())
    if (std::find(s.begin(), s.end(), extra) == s.end()) s.push_back(extra);
  return s;
}

std::string FirstPageTab(const std::string& hostPort) {
  auto list = cdp::ListTargets(hostPort, 3s);
  if (!list) return "";
  for (auto& t : *list)
    if (cdp::IsUserPage(t.type, t.url)) return t.id;
  return "";
}

}  // namespace detail

std::vector<std::string> PageURLs(const std::string& hostPort) {
  std::vector<std::string> out;
  auto list = cdp::ListTargets(hostPort, 3s);
  if (!list) return out;
  for (auto& t : *list)
    if (t.type == "page") out.push_back(t.url);
  return out;
}

namespace detail {

int CloseStrayBrowser(const std::string& folder) {
  auto pids = process::FindByUserDataDir(folder);
  if (pids.empty()) return 0;
  const std::string temp = cdp::BrowserTempDir(folder);
  auto anyAlive = [&] {
    return std::any_of(pids.begin(), pids.end(), [](int p) { return process::Alive(p); });
  };
  // Let the processes go, so the folder is free for the next start.
  auto waitGone = [&] {
    auto until = std::chrono::steady_clock::now() + currentHooks().strayWait;
    while (std::chrono::steady_clock::now() < until && anyAlive()) std::this_thread::sleep_for(20ms);
  };
  // Asked first, the browser ends as when its window is closed (its cookies written); one
  // that does not answer is ended.
  if (cdp::AskToClose(folder, 1s)) waitGone();
  int n = 0;
  for (int p : pids)
    if (!process::Alive(p) || process::End(p)) ++n;
  waitGone();
  if (!anyAlive()) cdp::RemoveBrowserTempDir(temp);
  return n;
}

Result<std::shared_ptr<cdp::Tab>> FirstCall(const Context& ctx, const std::shared_ptr<cdp::Browser>& b,
                                            const std::string& targetId, std::chrono::milliseconds limit) {
  // Each call of the task may take the whole limit; the connection's own limit comes back after.
  const auto callLimit = b->AnswerLimit();
  b->SetAnswerLimit(limit + 1s);
  struct Restore {
    const std::shared_ptr<cdp::Browser>& b;
    std::chrono::milliseconds d;
    ~Restore() { b->SetAnswerLimit(d); }
  } restore{b, callLimit};
  // The one waiting task: attach and Network.enable, its result handed over once.
  auto task = std::async(std::launch::async, [ctx, b, targetId]() -> Result<std::shared_ptr<cdp::Tab>> {
    auto tab =
        targetId.empty() ? b->AttachFirstPage(ctx) : b->AttachTab(ctx, targetId, cdp::OnRelease::Detach);
    if (!tab) return tab;
    auto r = (*tab)->Call(ctx, "Network.enable");
    if (!r) {
      (*tab)->Release();
      return fail(r.error());
    }
    return tab;
  });
  if (task.wait_for(limit) == std::future_status::ready) return task.get();
  b->Close();  // the release: the waiting call ends with the connection
  auto late = task.get();
  if (late) (*late)->Release();
  // Not a cancellation: the caller's task goes on (and may retry the start).
  return fail(Error("the browser did not answer within " + cdp::DurationText(limit), errNoAnswer()));
}

}  // namespace detail

Result<BrowserTab> Attach(const Context& ctx, const config::Profile& profile, const BrowserLog& log) {
  std::lock_guard g(attachLock);
  if (auto kept = connectKept(ctx, profile)) return std::move(*kept);
  logLine(log, "info", "Starting the browser window…");
  auto r = launchKept(ctx, profile, log);
  if (!r && !ctx.Done()) {
    logLine(log, "info",
            "The browser didn't start (" + r.error().message() +
                ") - closing leftover windows and trying once more");
    detail::CloseStrayBrowser(BrowserFolder(profile));
    removeFile(WsFile(profile));
    r = launchKept(ctx, profile, log);
  }
  return r;
}

}  // namespace quorvel::browser
