// The real window under Xvfb: the page and its requests come through the handler, a slow
// handler leaves the main loop free, navigations off the app go out, operations work.
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace quorvel::window {
namespace {

using Clock = std::chrono::steady_clock;

const char* kPage = R"(<!doctype html><html><head><title>t</title></head><body>app page
<script>
fetch('/api/echo?x=1', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{"a":1}'})
  .then(r => r.text())
  .then(t => { document.title = t; return fetch('/api/slow'); })
  .then(r => r.text())
  .then(t => { location.href = 'https://jobs.example.test/out?' + t; });
</script></body></html>)";

std::string header(const Request& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "";
}

TEST(Window, PageAndRequestsComeThroughTheHandlerOffTheMainLoop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
  quorvel::testing::TempFolder tmp("qv-window");  // last to go
  ASSERT_FALSE(tmp.path().empty());
  std::mutex mu;
  std::vector<Request> seen;
  std::atomic<bool> slowRunning{false};
  std::vector<std::string> opsDuringSlow;
  std::string outside;
  std::shared_ptr<Window> win;

  TestHooks hooks;
  hooks.did = [&](const std::string& op) {
    std::lock_guard lk(mu);
    if (slowRunning) opsDuringSlow.push_back(op);
  };
  SetTestHooks(hooks);

  Settings s;
  s.title = "Quorvel test";
  s.width = 800;
  s.height = 600;
  s.minWidth = 400;
  s.minHeight = 300;
  s.maximised = true;
  s.background = {247, 246, 243, 255};
  s.dataDir = tmp.sub("webview");
  s.handler = [&](const Request& r) -> Response {
    {
      std::lock_guard lk(mu);
      seen.push_back(r);
    }
    if (r.target == "/") return {200, {{"Content-Type", "text/html; charset=utf-8"}}, kPage};
    if (r.target == "/api/slow") {
      slowRunning = true;
      // While this handler works, the window must still do what it is asked.
      win->Beep();
      win->Present();
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      slowRunning = false;
      return {200, {{"Content-Type", "text/plain"}}, "slow-done"};
    }
    if (r.target.rfind("/api/echo", 0) == 0)
      return {201, {{"Content-Type", "text/plain"}, {"X-Extra", "1"}}, r.method + ":" + r.body};
    return {404, {{"Content-Type", "text/plain"}}, "not found"};
  };
  s.openOutside = [&](const std::string& address) {
    outside = address;
    win->Close();
  };
  s.onStarted = [&](std::shared_ptr<Window> w) { win = w; };

  auto t0 = Clock::now();
  std::thread guard([&] {
    // Ends a window that hangs so the test fails rather than times out.
    while (Clock::now() - t0 < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!outside.empty()) return;
    }
    CloseRunning();
  });
  Error e = window::Run(s);
  guard.join();
  SetTestHooks({});
  ASSERT_FALSE(e) << e.message();

  EXPECT_EQ(outside, "https://jobs.example.test/out?slow-done");
  std::lock_guard lk(mu);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/");
  bool echo = false;
  for (const auto& r : seen) {
    if (r.target != "/api/echo?x=1") continue;
    echo = true;
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, "{\"a\":1}");
    EXPECT_EQ(header(r, "Content-Type"), "application/json");
    // The engine may leave Origin out for a same-origin request; when there, it is the app's.
    std::string origin = header(r, "Origin");
    EXPECT_TRUE(origin.empty() || origin == AppOrigin("quorvel")) << origin;
  }
  EXPECT_TRUE(echo);
  EXPECT_EQ(opsDuringSlow, (std::vector<std::string>{"beep", "present"}));
}

}  // namespace
}  // namespace quorvel::window
