// Round trips of the DevTools client against a real Chromium: a trivial evaluate on an idle
// tab, and reading a 1 MB response body. Run with DISPLAY set (else the browser is headless).
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// State shared by the benchmarks that need a real browser. The constructor fills browser, then
// tab, then bigRequest, and a failure on the way leaves the later ones null or empty. So the
// version and bare-client benchmarks ask for browser, the evaluates for tab, and the body read
// through the client for both tab and bigRequest.
struct Env {
  std::string dir;
  fakes::Sites sites;
  std::shared_ptr<cdp::Browser> browser;
  std::shared_ptr<cdp::Tab> tab;
  std::string bigRequest;

  Env() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data()) ? tmpl : "/tmp/qv-bench";
    std::string big(1 << 20, 'x');
    // Indexes 0, 64, 128 and so on become newlines, which gives lines of 63 x's; the total stays
    // at 1,048,576 bytes.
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
    // The URL is compared in full because the page itself also yields a responseReceived event,
    // and its id would point to the wrong body.
    auto l1 = tab->Listen("Network.responseReceived", [&](const cdp::Event& e) {
      if (JStr(e.params()["response"], "url") != "http://www.naukri.test/big") return;
      std::lock_guard g(mu);
      bigRequest = JStr(e.params(), "requestId");
    });
    auto l2 = tab->Listen("Network.loadingFinished", [&](const cdp::Event& e) {
      std::lock_guard g(mu);
      // responseReceived comes with the headers; the body is complete at loadingFinished for the
      // same requestId, so that event is the one that ends the wait.
      if (!bigRequest.empty() && JStr(e.params(), "requestId") == bigRequest) finished = true;
      cv.notify_all();
    });
    // Room for the body in the browser's buffers. On a failure no body is known, and the
    // benchmarks that read it say so.
    if (auto r = tab->Call(ctx, "Network.enable",
                           R"({"maxTotalBufferSize": 100000000, "maxResourceBufferSize": 50000000})");
        !r) {
      fprintf(stderr, "Network.enable: %s\n", r.error().message().c_str());
    } else if (auto err = tab->Navigate(ctx, "http://www.naukri.test/page")) {
      fprintf(stderr, "navigate: %s\n", err.message().c_str());
    } else {
      std::unique_lock lk(mu);
      // Waiting releases mu, which lets the listeners take it and set finished; the predicate also
      // covers wake-ups caused by other resources of the page.
      cv.wait_for(lk, 10s, [&] { return finished; });
    }
    // The listeners point at this constructor's locals.
    tab->Unlisten(l1);
    tab->Unlisten(l2);
  }
  ~Env() {
    // The tab handle is dropped first, so none is held here once the browser has ended.
    tab.reset();
    if (browser) browser->End();
    for (int i = 0; i < 100; ++i) {
      auto pids = process::FindByArgPrefix("--user-data-dir=" + dir);
      if (pids.empty()) break;
      process::EndAll(pids);
      std::this_thread::sleep_for(50ms);
    }
    std::error_code ec;
    // With ec a failed removal is reported there instead of thrown, and an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(dir, ec);
  }
};

Env& env() {
  // The first caller pays for the browser's start before its timing loop; later benchmarks and
  // repetitions reuse the same browser and tab.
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
    // The expression yields no promise, so beside BM_EvaluateOnePlusOne this shows what
    // awaitPromise costs on a plain value. Failure is tested here, but not the value.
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

// The client alone reading a 1 MB body (Base64, as binary bodies come) from a loopback peer,
// and the same message parsed into a JSON tree as a bare client would.
std::string base64Body() {
  // Built once on the first call; each call then returns a copy, which the callers take before
  // their timing loops.
  static const std::string b = [] {
    std::string s;
    s.reserve((1 << 20) / 3 * 4 + 4);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 1,048,576 / 3 * 4 in whole numbers is 349,525 * 4 = 1,398,100 characters: a multiple of
    // four, so valid Base64 with no padding. As 7 and 64 share no factor, i * 7 % 64 goes through
    // the whole alphabet every 64 characters, starting A, H, O.
    for (size_t i = 0; i < (1u << 20) / 3 * 4; ++i) s += a[(i * 7) % 64];
    return s;
  }();
  return b;
}

void BM_ClientBody1MB(benchmark::State& state) {
  fakes::SilentDevTools peer;
  peer.Start();
  peer.AnswerWith(R"({"body":")" + base64Body() + R"(","base64Encoded":true})");
  auto b = cdp::Browser::Connect(Context::Background(), peer.WebSocketURL());
  if (!b) {
    state.SkipWithError("no endpoint");
    return;
  }
  auto ctx = Context::Background();
  for (auto _ : state) {
    // The last argument names the field wanted from the answer, the one filled by AnswerWith
    // above.
    auto r = (*b)->CallForText(ctx, "Network.getResponseBody", nlohmann::json::object(), "", "body");
    if (!r || r->empty()) {
      state.SkipWithError("no body");
      break;
    }
    benchmark::DoNotOptimize(r->data());
  }
  (*b)->Close();
}
BENCHMARK(BM_ClientBody1MB)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_ParsedBody1MB(benchmark::State& state) {
  // The message is complete before the loop, so the figure holds the parse and the copy, with no
  // socket involved.
  const std::string msg = R"({"id":1,"result":{"body":")" + base64Body() + R"(","base64Encoded":true}})";
  for (auto _ : state) {
    auto j = nlohmann::json::parse(msg, nullptr, false);
    // This copies the body out of the tree, so a round makes the text twice: once while parsing
    // and once here.
    std::string body = j["result"]["body"].get<std::string>();
    benchmark::DoNotOptimize(body.data());
  }
}
BENCHMARK(BM_ParsedBody1MB)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_ResponseBody1MB(benchmark::State& state) {
  auto& e = env();
  if (!e.tab || e.bigRequest.empty()) {
    state.SkipWithError("no body to read");
    return;
  }
  auto ctx = Context::Background();
  for (auto _ : state) {
    auto r = e.tab->ResponseBody(ctx, e.bigRequest);
    if (!r || r->size() != (1u << 20)) {
      state.SkipWithError(r ? "short body" : r.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r->data());
  }
  // Iterations times 1,048,576 bytes lets the library print a throughput beside the time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ResponseBody1MB)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The same read by a bare WebSocket client with a tab of its own: send the command, read the
// answer, parse it, take the body. The figure the client above is measured against.
void BM_ResponseBody1MBBare(benchmark::State& state) {
  namespace beast = boost::beast;
  namespace asio = boost::asio;
  auto& e = env();
  if (!e.browser) {
    state.SkipWithError("no browser");
    return;
  }
  auto addr = cdp::ParseWsURL(e.browser->WebSocketURL());
  asio::io_context ioc;
  beast::websocket::stream<asio::ip::tcp::socket> ws(ioc);
  asio::ip::tcp::resolver res(ioc);
  asio::connect(ws.next_layer(), res.resolve(addr->host, std::to_string(addr->port)));
  ws.handshake(addr->host + ":" + std::to_string(addr->port), addr->path);
  // 64 << 20 is 67,108,864 bytes; Beast fails a read whose message is larger than this limit.
  ws.read_message_max(size_t(64) << 20);
  // A flat buffer keeps the message in one contiguous block, which is what lets read() hand the
  // parser a plain pair of pointers.
  beast::flat_buffer buf;
  int next = 0;
  auto read = [&] {
    // ws.read appends to the buffer, so without this the next message would follow the previous
    // one and the parse would fail.
    buf.clear();
    ws.read(buf);
    auto d = buf.cdata();
    return nlohmann::json::parse(static_cast<const char*>(d.data()),
                                 static_cast<const char*>(d.data()) + d.size(), nullptr, false);
  };
  // Sends a command and reads until its answer; events go to onEvent.
  auto call = [&](const std::string& method, nlohmann::json params, const std::string& session,
                  const std::function<void(const nlohmann::json&)>& onEvent = nullptr) {
    // Ids start at 1, which leaves 0 free for the command of the timed loop.
    nlohmann::json m = {{"id", ++next}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) m["sessionId"] = session;
    ws.write(asio::buffer(m.dump()));
    while (true) {
      auto j = read();
      // An event has no id and so reads as 0, which never equals next here, as next is at least 1.
      if (j.is_object() && j.value("id", 0) == next) return j;
      if (onEvent) onEvent(j);
    }
  };
  auto target = call("Target.createTarget", {{"url", "about:blank"}}, "")["result"].value("targetId", "");
  // With flatten the tab's traffic runs over this same socket, and the sessionId added to a
  // command selects the tab.
  auto session = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, "")["result"].value(
      "sessionId", "");
  call("Network.enable", {{"maxTotalBufferSize", 100000000}, {"maxResourceBufferSize", 50000000}}, session);
  call("Page.navigate", {{"url", "http://www.naukri.test/page"}}, session);
  std::string request;
  bool finished = false;
  // Messages are read until /big has loaded, at most 1,000 of them, so a page that never finishes
  // it but keeps sending events ends in the skip below.
  for (int i = 0; i < 1000 && !finished; ++i) {
    auto j = read();
    const std::string method = j.value("method", "");
    if (method == "Network.responseReceived" &&
        j["params"]["response"].value("url", "") == "http://www.naukri.test/big")
      request = j["params"].value("requestId", "");
    if (method == "Network.loadingFinished" && !request.empty() &&
        j["params"].value("requestId", "") == request)
      finished = true;
  }
  if (!finished) {
    state.SkipWithError("no body to read");
    return;
  }
  // The command text is made once, so the loop does not pay for building JSON; its fixed id 0 can
  // be reused because each answer is read before the next send.
  const std::string cmd = R"({"id":0,"method":"Network.getResponseBody","params":{"requestId":")" + request +
                          R"("},"sessionId":")" + session + "\"}";
  for (auto _ : state) {
    ws.write(asio::buffer(cmd));
    nlohmann::json j;
    // Events may still arrive between answers; they carry no id and are passed over.
    do j = read();
    while (!j.is_object() || !j.contains("id") || j["id"] != 0);
    // get_ptr gives a pointer into the parsed tree, or null if body is not a string, so the text
    // is checked without another copy.
    const auto* body = j["result"]["body"].get_ptr<const std::string*>();
    if (!body || body->size() != (1u << 20)) {
      state.SkipWithError("short body");
      break;
    }
    benchmark::DoNotOptimize(body->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
  // The browser is shared with the other benchmarks, so the extra tab is closed again, also after
  // a short body.
  call("Target.closeTarget", {{"targetId", target}}, "");
  beast::error_code ec;
  ws.close(beast::websocket::close_code::normal, ec);
}
BENCHMARK(BM_ResponseBody1MBBare)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
