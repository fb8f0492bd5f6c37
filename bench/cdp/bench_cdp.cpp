// Round trips of the DevTools client against a real Chromium: a trivial evaluate on an idle
// tab, and reading a 1 MB response body. Run with DISPLAY set (else the browser is headless).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "fakes/devtools.h"
#include "fakes/sites.h"
#include "platform/cdp/cdp.h"
#include "platform/process/process.h"

namespace {

using namespace quorvel;
using namespace std::chrono_literals;

// What the browser benchmarks share: the fake sites, one browser, one tab, and the request id of a
// 1 MB response already loaded in that tab. The constructor can stop early and leave browser or
// tab null or bigRequest empty, so a benchmark that calls env() tests the part it uses before its
// loop and skips itself with a message.
struct Env {
  std::string dir;
  fakes::Sites sites;
  std::shared_ptr<cdp::Browser> browser;
  std::shared_ptr<cdp::Tab> tab;
  std::string bigRequest;

  Env() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    // mkdtemp writes the unique name into tmpl itself, so on success tmpl is already the path of
    // the new folder; on failure a fixed folder name is used instead.
    dir = ::mkdtemp(tmpl.data()) ? tmpl : "/tmp/qv-bench";
    std::string big(1 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 64) big[i] = '\n';
    sites.Page("www.naukri.test", "/big", big, "text/plain");
    sites.Page("www.naukri.test", "/page", "<title>bench</title><script>fetch('/big')</script>");
    sites.Start();
    cdp::LaunchOptions o;
    o.exec = std::getenv("QUORV_TEST_CHROMIUM") ? std::getenv("QUORV_TEST_CHROMIUM") : "/usr/bin/chromium";
    o.userDataDir = dir + "/browser";
    o.switches = cdp::DefaultSwitches();
    o.switches.push_back("--password-store=basic");
    // As the program starts its browser: no throttling of a tab in the background.
    for (const char* sw : {"--disable-background-timer-throttling",
                           "--disable-backgrounding-occluded-windows", "--disable-renderer-backgrounding"})
      o.switches.push_back(sw);
    o.switches.push_back(sites.HostResolverRules());
    if (!std::getenv("DISPLAY")) o.switches.push_back("--headless=new");
    auto ctx = Context::Background();
    auto b = cdp::Browser::Launch(ctx, o);
    if (!b) {
      fprintf(stderr, "browser: %s\n", b.error().message().c_str());
      return;
    }
    browser = *b;
    auto t = browser->NewTab(ctx);
    if (!t) return;
    tab = *t;
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
    // Both listeners are registered before Network.enable and Navigate, so no event of the page
    // load can come before them. They share bigRequest and finished with the waiting constructor
    // under mu.
    auto l1 = tab->Listen("Network.responseReceived", [&](const cdp::Event& e) {
      if (JStr(e.params()["response"], "url") != "http://www.naukri.test/big") return;
      std::lock_guard g(mu);
      bigRequest = JStr(e.params(), "requestId");
    });
    auto l2 = tab->Listen("Network.loadingFinished", [&](const cdp::Event& e) {
      std::lock_guard g(mu);
      // Other resources of the page finish too, so the id has to match the one stored by the first
      // listener; an empty bigRequest means the response of /big has not been seen yet.
      if (!bigRequest.empty() && JStr(e.params(), "requestId") == bigRequest) finished = true;
      cv.notify_all();
    });
    // Room for the body in the browser's buffers.
    tab->Call(ctx, "Network.enable",
              R"({"maxTotalBufferSize": 100000000, "maxResourceBufferSize": 50000000})");
    tab->Navigate(ctx, "http://www.naukri.test/page");
    {
      std::unique_lock lk(mu);
      // The predicate is tested before waiting, so a load that finished earlier is not missed.
      // After ten seconds the constructor goes on even if the load has not finished.
      cv.wait_for(lk, 10s, [&] { return finished; });
    }
    // The listeners point at this constructor's locals.
    tab->Unlisten(l1);
    tab->Unlisten(l2);
  }
  ~Env() {
    tab.reset();
    if (browser) {
      // The pid is read before Close, so it is still at hand for ending the process afterwards.
      int pid = browser->Pid();
      browser->Close();
      procs::End(pid);
    }
    // The prefix also matches dir + "/browser", the profile folder given at launch. Up to 100
    // tries 50 ms apart give the processes about five seconds to go; the folder is removed after
    // that, since a live process could still write into it.
    for (int i = 0; i < 100; ++i) {
      auto pids = procs::FindByArgPrefix("--user-data-dir=" + dir);
      if (pids.empty()) break;
      procs::EndAll(pids);
      std::this_thread::sleep_for(50ms);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Env& env() {
  // Built on the first call, which the benchmarks make before their timing loop, so the browser's
  // start is not part of a figure.
  static Env e;
  return e;
}

void BM_EvaluateOnePlusOne(benchmark::State& state) {
  auto& e = env();
  if (!e.tab) {
    state.SkipWithError("no browser");
    return;
  }
  auto ctx = Context::Background();
  for (auto _ : state) {
    auto r = e.tab->Evaluate(ctx, "1+1");
    if (!r || *r != "2") {
      // SkipWithError does not leave a range-based loop by itself; the break does.
      state.SkipWithError("evaluate failed");
      break;
    }
  }
}
void BM_EvaluateNoAwait(benchmark::State& state) {
  auto& e = env();
  if (!e.tab) {
    state.SkipWithError("no browser");
    return;
  }
  auto ctx = Context::Background();
  for (auto _ : state) {
    if (!e.tab->Evaluate(ctx, "1+1", {.awaitPromise = false})) {
      state.SkipWithError("evaluate failed");
      break;
    }
  }
}
BENCHMARK(BM_EvaluateNoAwait)->Unit(benchmark::kMicrosecond)->Repetitions(5);

BENCHMARK(BM_EvaluateOnePlusOne)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The same round trip without the page: what the client and the browser process add.
void BM_BrowserGetVersion(benchmark::State& state) {
  auto& e = env();
  if (!e.browser) {
    state.SkipWithError("no browser");
    return;
  }
  auto ctx = Context::Background();
  for (auto _ : state) {
    if (!e.browser->Call(ctx, "Browser.getVersion")) {
      state.SkipWithError("call failed");
      break;
    }
  }
}
BENCHMARK(BM_BrowserGetVersion)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The client alone: a loopback endpoint that answers every command at once.
void BM_ClientRoundTrip(benchmark::State& state) {
  fakes::SilentDevTools echo;
  echo.AnswerEmpty(true);
  echo.Start();
  auto b = cdp::Browser::Connect(Context::Background(), echo.WebSocketURL());
  if (!b) {
    state.SkipWithError("no endpoint");
    return;
  }
  auto ctx = Context::Background();
  for (auto _ : state) {
    if (!(*b)->Call(ctx, "Runtime.evaluate", R"({"expression":"1+1"})")) {
      state.SkipWithError("call failed");
      break;
    }
  }
  (*b)->Close();
}
BENCHMARK(BM_ClientRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ResponseBody1MB(benchmark::State& state) {
  auto& e = env();
  if (!e.tab || e.bigRequest.empty()) {
    state.SkipWithError("no body to read");
    return;
  }
  auto ctx = Context::Background();
  for (auto _ : state) {
    auto r = e.tab->ResponseBody(ctx, e.bigRequest);
    // The page served exactly 1 << 20 = 1,048,576 bytes, so another size means the body did not
    // come back whole.
    if (!r || r->size() != (1u << 20)) {
      state.SkipWithError(r ? "short body" : r.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ResponseBody1MB)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
