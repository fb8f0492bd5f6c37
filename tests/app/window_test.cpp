// The program's window mode as processes under Xvfb (and the browser fallback without a
// display): the page in the window, a second launch handing over, automatic runs forwarded to
// the open window or started by the launch itself.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ai/ai.h"
#include "app/world.h"
#include "base/context.h"
#include "base/text.h"
#include "fakes/chat.h"
#include "platform/seal/seal.h"
#include "ui/instance.h"

namespace quorvel::testing {
namespace {

const std::string kExe = QUORVEL_EXE;
const std::string kSeamed = QUORVEL_SEAMED_EXE;
const std::string kLogs = QUORVEL_TEST_LOGS;

long long monoMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The trace lines of the seamed program that contain `part`.
std::vector<std::pair<long long, std::string>> traced(const std::string& file, const std::string& part) {
  std::vector<std::pair<long long, std::string>> out;
  for (const auto& line : Split(ReadFile(file).value_or(""), "\n")) {
    size_t sp = line.find(' ');
    if (sp == std::string::npos || !Contains(line, part)) continue;
    out.emplace_back(std::atoll(line.substr(0, sp).c_str()), line.substr(sp + 1));
  }
  return out;
}

bool waitFor(const std::function<bool()>& f, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return f();
}

// The resident memory of the process's children (the web view's own processes).
long childrenRssKB(int pid);

long rssKB(int pid) {
  for (const auto& line : Split(ReadFile("/proc/" + std::to_string(pid) + "/status").value_or(""), "\n"))
    if (StartsWith(line, "VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

long childrenRssKB(int pid) {
  long sum = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string stat = ReadFile(e.path().string() + "/stat").value_or("");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    auto fields = Split(stat.substr(close + 2), " ");
    if (fields.size() > 1 && std::atoi(fields[1].c_str()) == pid)
      sum += rssKB(std::atoi(e.path().filename().c_str()));
  }
  return sum;
}

// GET of the open program's activity, with the token of its instance file.
nlohmann::json activity() {
  auto info = ui::ReadInstance();
  if (!info) return {};
  httplib::Client cli(info->url);
  cli.set_read_timeout(5, 0);
  auto res = cli.Get("/api/activity", {{"X-Token", info->token}});
  if (!res || res->status != 200) return {};
  return nlohmann::json::parse(res->body, nullptr, false);
}

bool activityHas(const std::string& part) {
  auto a = activity();
  if (!a.is_object() || !a["lines"].is_array()) return false;
  for (const auto& l : a["lines"])
    if (l.is_string() && Contains(l.get<std::string>(), part)) return true;
  return false;
}

class WindowWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
    w.StartNaukri();
    w.fake.SetLoggedIn(false);  // a run started in the window ends at once, not logged in
    trace = w.tmp.sub("trace.txt");
  }
  std::map<std::string, std::optional<std::string>> env() {
    auto e = w.Env(true);
    e["QV_SEAM_TRACE"] = trace;
    return e;
  }
  // The first window, up with its page loaded.
  std::unique_ptr<Child> openWindow(const std::vector<std::string>& args = {}) {
    auto e = env();
    std::filesystem::create_directories(kLogs);
    e["QV_SEAM_SNAPSHOT"] = kLogs + "/quorvel-window.png";
    auto c = std::make_unique<Child>(kSeamed, args, e, w.tmp.path());
    EXPECT_TRUE(waitFor([&] { return !traced(trace, "loaded ").empty(); }, std::chrono::seconds(40)))
        << ReadFile(trace).value_or("") << c->Err();
    return c;
  }
  World w;
  std::string trace;
};

TEST_F(WindowWorld, OpensWithThePageAndASecondLaunchHandsOver) {
  long long t0 = monoMs();
  auto first = openWindow();
  auto served = traced(trace, "served GET / 200");
  ASSERT_FALSE(served.empty()) << ReadFile(trace).value_or("");
  std::printf("[figure] cold start to the page's first byte served: %lld ms\n", served[0].first - t0);
  EXPECT_TRUE(FileExists(kLogs + "/quorvel-window.png"));
  auto info = ui::ReadInstance();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pid, first->pid());
  EXPECT_TRUE(FileExists(w.home + "/webview"));
  EXPECT_TRUE(traced(trace, " 403").empty()) << ReadFile(trace).value_or("");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::printf(
      "[figure] resident memory idle, window open: %ld KiB, and %ld KiB in the web view's processes\n",
      rssKB(first->pid()), childrenRssKB(first->pid()));

  Child second(kExe, {}, w.Env(), w.tmp.path());
  EXPECT_EQ(second.Wait(std::chrono::seconds(20)), 0) << second.Err();
  EXPECT_TRUE(waitFor([&] { return !traced(trace, "op present").empty(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(waitFor([&] { return traced(trace, "op beep").size() == 3; }, std::chrono::seconds(5)));
  EXPECT_FALSE(traced(trace, "op urgent").empty());
  auto after = ui::ReadInstance();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->pid, first->pid());
  EXPECT_EQ(after->url, info->url);
  EXPECT_TRUE(first->Running());

  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(std::chrono::seconds(20)), 0);
  EXPECT_FALSE(FileExists(ui::InstancePath()));
}

TEST_F(WindowWorld, AutorunIsHandedToTheOpenWindow) {
  auto first = openWindow();
  Child second(kExe, {"--autorun", "cand"}, w.Env(), w.tmp.path());
  EXPECT_EQ(second.Wait(std::chrono::seconds(20)), 0) << second.Err();
  EXPECT_TRUE(waitFor([] { return activityHas("Run start (LIVE)"); }, std::chrono::seconds(30)))
      << activity().dump();
  auto a = activity();
  EXPECT_EQ(a["profile"], "cand");
  EXPECT_EQ(a["kind"], "run");
  // The window is raised on its main loop, which may come to it after the run's first line.
  EXPECT_TRUE(waitFor([&] { return !traced(trace, "op present").empty(); }, std::chrono::seconds(10)))
      << ReadFile(trace).value_or("");
  EXPECT_EQ(ui::ReadInstance()->pid, first->pid());
  first->Signal(SIGINT);
  EXPECT_EQ(first->Wait(std::chrono::seconds(20)), 0);
}

TEST_F(WindowWorld, DeadInstanceFileLeadsToTheLaunchsOwnRun) {
  ASSERT_FALSE(
      WriteFileAtomic(ui::InstancePath(), R"({"url":"http://127.0.0.1:9","token":"x","pid":999999})", 0600));
  long long t0 = monoMs();
  Child c(kSeamed, {"--autorun", "cand"}, env(), w.tmp.path());
  ASSERT_TRUE(waitFor([&] { return ui::ReadInstance() && ui::ReadInstance()->pid == c.pid(); },
                      std::chrono::seconds(20)));
  EXPECT_FALSE(activityHas("Run start"));
  ASSERT_TRUE(waitFor([] { return activityHas("Run start (LIVE)"); }, std::chrono::seconds(40)))
      << activity().dump();
  EXPECT_GE(monoMs() - t0, 3000);
  c.Signal(SIGINT);
  EXPECT_EQ(c.Wait(std::chrono::seconds(20)), 0);
}

// Without a display: the address is printed and opened in the browser, the instance file names
// the process, the page is served, and an interrupt ends it with exit 0.
// The environment of the browser fallback: no display, and an xdg-open that writes the
// address it is given to `opened`.
std::map<std::string, std::optional<std::string>> fallbackEnv(World& w, const std::string& opened,
                                                              bool seams = false) {
  std::string bin = w.tmp.sub("bin");
  std::filesystem::create_directories(bin);
  (void)WriteFileAtomic(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + opened + "\n", 0755);
  auto env = w.Env(seams);
  env["DISPLAY"] = std::nullopt;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  env["PATH"] = bin + ":" + std::string(std::getenv("PATH"));
  return env;
}

TEST(ProgramFallback, WithoutADisplayTheBrowserGetsTheAddress) {
  World w;
  std::string opened = w.tmp.sub("opened.txt");
  auto env = fallbackEnv(w, opened);
  // "Version" with a capital is no version request: it opens the window (here the fallback).
  Child c(kExe, {"Version"}, env, w.tmp.path());
  ASSERT_TRUE(c.WaitOut("\n", std::chrono::seconds(20))) << c.Err();
  std::string out = c.Out();
  const std::string prefix = "Quorvel is open in your browser: http://127.0.0.1:";
  ASSERT_TRUE(StartsWith(out, prefix)) << out;
  std::string address = TrimASCII(out.substr(prefix.size() - std::string("http://127.0.0.1:").size()));
  EXPECT_TRUE(Contains(address, "/?t=")) << address;
  ASSERT_TRUE(waitFor([&] { return FileExists(opened); }, std::chrono::seconds(5)));
  EXPECT_EQ(*ReadFile(opened), address + "\n");
  auto info = ui::ReadInstance();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pid, c.pid());
  httplib::Client cli(info->url);
  auto page = cli.Get(address.substr(info->url.size()));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("[figure] resident memory idle, no window (browser fallback): %ld KiB\n", rssKB(c.pid()));

  // A second launch finds the lock the fallback holds and ends at once.
  Child second(kExe, {}, env, w.tmp.path());
  EXPECT_EQ(second.Wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(ui::ReadInstance()->pid, c.pid());

  c.Signal(SIGINT);
  EXPECT_EQ(c.Wait(std::chrono::seconds(20)), 0);
  EXPECT_FALSE(FileExists(ui::InstancePath()));
}

// An interrupt ends the fallback only once the requests under way are answered, or their
// grace has passed.
TEST(ProgramFallback, AnInterruptWaitsForTheRequestsUnderWay) {
  World w;
  ASSERT_FALSE(
      WriteFileAtomic(JoinPath(w.profile.dir, "cv.txt"), "Asha Rao\nGo Developer\nGo, Kubernetes\n", 0600));
  w.profile.user.resume = "cv.txt";
  w.Save();
  fakes::FakeChat chat;
  ASSERT_GT(chat.Start(), 0);
  const std::string key = "sk-test-0123456789abcdefghij";
  chat.AddKey(key, {"gpt-4.1-mini", "gpt-4.1"});
  const std::string stacks =
      R"({"stacks":[{"name":"Zebra Developer","queries":["zebra developer"],"keywords":["zebra"],)"
      R"("must_have_any":["zebra"],"covers":["zebra"]}]})";
  fakes::ChatScript soon = fakes::Reply("Zebracorn", stacks);
  soon.delay = std::chrono::milliseconds(1500);
  fakes::ChatScript never = fakes::Reply("Yakshaving", stacks);
  never.delay = std::chrono::seconds(60);
  // The key sealed where the program finds it.
  const std::string xdg = w.tmp.sub("xdg");
  seal::SetKeyFileForTest(xdg + "/quorvel/seal.key");
  ASSERT_FALSE(MakeDirs(xdg + "/quorvel", 0700));
  ai::ClientOptions o;
  o.baseURL = chat.BaseURL();
  auto saved = ai::SaveKey(ai::Client(o), Context::Background(), key);
  seal::SetKeyFileForTest("");
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  chat.Script(soon);
  chat.Script(never);

  auto env = fallbackEnv(w, w.tmp.sub("opened.txt"), true);
  env["QV_SEAM_CHAT"] = chat.BaseURL();
  env["XDG_DATA_HOME"] = xdg;
  Child c(kSeamed, {}, env, w.tmp.path());
  ASSERT_TRUE(c.WaitOut("\n", std::chrono::seconds(20))) << c.Err();
  auto info = ui::ReadInstance();
  ASSERT_TRUE(info);
  auto ask = [&](const std::string& area, int& status) {
    return std::thread([&info, area, &status] {
      httplib::Client cli(info->url);
      cli.set_read_timeout(90, 0);
      auto r = cli.Post("/api/profile/cand/suggest-stack", {{"X-Token", info->token}},
                        R"({"area":")" + area + R"("})", "application/json");
      status = r ? r->status : -1;
    });
  };
  int answered = 0, unanswered = 0;
  std::thread a = ask("Zebracorn", answered), b = ask("Yakshaving", unanswered);
  const bool asked = waitFor([&] { return chat.InFlight() == 2; }, std::chrono::seconds(10));
  EXPECT_TRUE(asked) << "statuses " << answered << " " << unanswered << "\n" << c.Err();

  const auto from = std::chrono::steady_clock::now();
  c.Signal(SIGTERM);
  a.join();
  EXPECT_EQ(answered, 200);
  EXPECT_EQ(c.Wait(std::chrono::seconds(20)), 0);
  // The one still waiting on the AI is given up after the grace.
  EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(10));
  b.join();
  EXPECT_EQ(unanswered, -1);
  EXPECT_FALSE(FileExists(ui::InstancePath()));
  EXPECT_TRUE(Contains(w.DayLog(), "AI built a job type for \"Zebracorn\"")) << w.DayLog();
  chat.Stop();
}

}  // namespace
}  // namespace quorvel::testing
