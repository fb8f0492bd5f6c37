// The program with its test seams opened to environment variables, for process tests only
// (the real `quorvel` reads none of these):
//   QV_SEAM_DOMAIN    the portal's domain name (the fake Naukri's)
//   QV_SEAM_SWITCHES  extra browser switches, one a line (host-resolver rules)
//   QV_SEAM_TRACE     a file that gets one line per web-view request served, page load and
//                     window operation, each stamped with the monotonic clock in ms
//   QV_SEAM_SNAPSHOT  a PNG file that gets the window's view once the page has loaded
//   QV_SEAM_LINKEDIN  "BASE DOMAIN": the LinkedIn site's address and cookie domain (the fake's)
//   QV_SEAM_CHAT      the chat service's base address (the fake's), for the window's server
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "ai/ai.h"
#include "app/entry.h"
#include "app/window_mode.h"
#include "base/text.h"
#include "browser/browser.h"
#include "linkedin/portal.h"
#include "naukri/portal.h"
#include "platform/window/window.h"
#include "ui/server.h"

namespace {

std::mutex traceMu;

void trace(const std::string& line) {
  const char* path = std::getenv("QV_SEAM_TRACE");
  if (!path) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  long long ms = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  std::lock_guard lk(traceMu);
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%lld %s\n", ms, line.c_str());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel;
  if (const char* d = std::getenv("QV_SEAM_DOMAIN")) naukri::SetDomainForTest(d);
  if (const char* s = std::getenv("QV_SEAM_SWITCHES")) {
    browser::BrowserTestHooks h;
    for (const auto& sw : Split(s, "\n"))
      if (!sw.empty()) h.extraSwitches.push_back(sw);
    h.startLimit = std::chrono::seconds(30);
    h.reattachLimit = std::chrono::seconds(5);
    browser::SetBrowserHooksForTest(h);
  }
  if (const char* l = std::getenv("QV_SEAM_LINKEDIN")) {
    auto parts = Split(l, " ");
    if (parts.size() == 2) linkedin::SetSiteForTest(parts[0], parts[1]);
  }
  if (const char* c = std::getenv("QV_SEAM_CHAT")) {
    ai::ClientOptions o;
    o.baseURL = c;
    app::SetServerSetupForTest([o](ui::Server& s) { s.SetAIClient(ai::Client(o)); });
  }
  if (std::getenv("QV_SEAM_TRACE")) {
    window::TestHooks h;
    h.served = [](const window::Request& r, int status) {
      trace("served " + r.method + " " + r.target + " " + std::to_string(status));
    };
    h.loaded = [](const std::string& uri) { trace("loaded " + uri); };
    h.did = [](const std::string& op) { trace("op " + op); };
    if (const char* p = std::getenv("QV_SEAM_SNAPSHOT")) h.snapshotPath = p;
    if (const char* d = std::getenv("QV_SEAM_SNAPSHOT_DELAY_MS")) h.snapshotDelayMs = std::atoi(d);
    window::SetTestHooks(h);
  }
  trace("main");
  return app::Main(argc, argv);
}
