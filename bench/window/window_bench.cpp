// The program's window beside a minimal GTK 3 + WebKitGTK window (window_ours and window_bare,
// built beside this benchmark), in interleaved rounds under the display of `make bench`:
// the time from start to the web view's first page request, and the memory (PSS) of the
// window with WebKit's processes once its page has loaded. Then scrolling a 400-row list and
// a growing run log in the program's window with hardware acceleration always and never, as
// the page's own requestAnimationFrame timing sees it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string here() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.rfind('/'));
}

// Parent of each process, from /proc.
std::map<int, int> parents() {
  std::map<int, int> out;
  for (auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string st((std::istreambuf_iterator<char>(f)), {});
    size_t close = st.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(st.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    out[std::stoi(name)] = ppid;
  }
  return out;
}

// The process and every descendant.
std::vector<int> tree(int root) {
  auto pp = parents();
  std::vector<int> out{root};
  for (size_t i = 0; i < out.size(); ++i)
    for (auto [pid, parent] : pp)
      if (parent == out[i]) out.push_back(pid);
  return out;
}

double pssMiB(const std::vector<int>& pids) {
  double kb = 0;
  for (int pid : pids) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("Pss:", 0) == 0) kb += std::stod(line.substr(4));
  }
  return kb / 1024;
}

// One started window program with its output pipe.
struct Window {
  int pid = -1;
  int fd = -1;
  std::string buf;
  std::string dataDir;
  Clock::time_point started;

  Window(const std::string& prog, const std::string& page, const std::string& policy) {
    char tmpl[] = "/tmp/qv-bench-window-XXXXXX";
    dataDir = ::mkdtemp(tmpl) ? tmpl : "/tmp/qv-bench-window";
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) std::abort();
    started = Clock::now();
    auto r = process::StartWithOutput({here() + "/" + prog, page, policy, dataDir}, p[1]);
    ::close(p[1]);
    fd = p[0];
    if (r) pid = *r;
  }
  ~Window() {
    if (pid > 0) {
      for (int p : tree(pid)) ::kill(p, SIGKILL);
      process::WaitChild(pid);
    }
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }

  // The next line that begins with `word`, and when it came; "" after the limit.
  std::string waitFor(const std::string& word, Clock::time_point* at, std::chrono::seconds limit = 30s) {
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (line.rfind(word, 0) == 0) {
          if (at) *at = Clock::now();
          return line;
        }
      }
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 100) > 0) {
        char tmp[4096];
        ssize_t n = ::read(fd, tmp, sizeof tmp);
        if (n <= 0) return "";
        buf.append(tmp, static_cast<size_t>(n));
      }
    }
    return "";
  }
};

struct StartFigures {
  double startMs = 0, pss = 0;
};

bool startOnce(const std::string& prog, const std::string& policy, StartFigures& out) {
  Window w(prog, "start", policy);
  Clock::time_point req, ready;
  if (w.pid <= 0 || w.waitFor("request", &req).empty() || w.waitFor("ready", &ready).empty()) return false;
  out.startMs = std::chrono::duration<double, std::milli>(req - w.started).count();
  std::this_thread::sleep_for(1500ms);  // the page drawn, WebKit's processes settled
  out.pss = pssMiB(tree(w.pid));
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Ours and the minimal window in turn, both with the given policy ("own": each its own).
void BM_WindowVsBare(benchmark::State& state, const std::string& policy) {
  std::vector<double> so, sb, po, pb, sr, pr;
  long round = 0;
  for (auto _ : state) {
    StartFigures a, b;
    bool ok = round++ % 2 == 0 ? startOnce("window_ours", policy, a) && startOnce("window_bare", policy, b)
                               : startOnce("window_bare", policy, b) && startOnce("window_ours", policy, a);
    if (!ok) {
      state.SkipWithError("a window did not start or load its page");
      return;
    }
    state.SetIterationTime(a.startMs / 1000);
    so.push_back(a.startMs);
    sb.push_back(b.startMs);
    po.push_back(a.pss);
    pb.push_back(b.pss);
    sr.push_back(a.startMs / b.startMs);
    pr.push_back(a.pss / b.pss);
  }
  state.counters["start_ms"] = median(so);
  state.counters["bare_start_ms"] = median(sb);
  state.counters["start_ratio"] = median(sr);
  state.counters["pss_mib"] = median(po);
  state.counters["bare_pss_mib"] = median(pb);
  state.counters["pss_ratio"] = median(pr);
}
BENCHMARK_CAPTURE(BM_WindowVsBare, never, std::string("never"))
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowVsBare, always, std::string("always"))
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);
// Our window as it stands (its own policy) beside the minimal window as WebKit sets it up.
BENCHMARK_CAPTURE(BM_WindowVsBare, own, std::string("own"))
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// "fps=.. p95_ms=.. long=.." into its numbers.
std::map<std::string, double> figures(const std::string& line) {
  std::map<std::string, double> out;
  std::istringstream in(line.substr(line.find(' ') + 1));
  std::string kv;
  while (in >> kv) {
    size_t eq = kv.find('=');
    if (eq != std::string::npos) out[kv.substr(0, eq)] = std::strtod(kv.c_str() + eq + 1, nullptr);
  }
  return out;
}

// Scrolling a page in our window, always and never accelerated in turn.
void BM_WindowScroll(benchmark::State& state, const std::string& page) {
  std::map<std::string, std::vector<double>> seen;
  long round = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      std::string policy = (k == 0) == (round % 2 == 0) ? "always" : "never";
      Window w("window_ours", page, policy);
      std::string line = w.waitFor("result", nullptr, 60s);
      if (line.empty()) {
        state.SkipWithError(("no result from the " + page + " page (" + policy + ")").c_str());
        return;
      }
      for (auto& [k2, v] : figures(line)) seen[k2 + "_" + policy].push_back(v);
    }
    ++round;
    state.SetIterationTime(4);
  }
  for (auto& [k, v] : seen) state.counters[k] = median(v);
}
BENCHMARK_CAPTURE(BM_WindowScroll, list400, std::string("list"))
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowScroll, runlog, std::string("log"))
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
