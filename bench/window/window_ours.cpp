// The program's own window (window::Run and its shell module) serving a benchmark page.
// Usage: window_ours PAGE POLICY DATA_DIR; POLICY "always", "never" or "own" (the window's
// own choice). Prints "request" at the web view's first request, "ready" when the start page
// has loaded and "result <text>" for what a scrolled page measured; the window closes after
// a result.
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "pages.h"
#include "platform/window/window.h"

namespace {

std::mutex outMu;

void say(const std::string& line) {
  std::lock_guard lk(outMu);
  std::string l = line + "\n";
  (void)!::write(STDOUT_FILENO, l.data(), l.size());
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: window_ours PAGE always|never|own DATA_DIR\n");
    return 2;
  }
  const std::string page = argv[1], policy = argv[2];
  quorvel::window::TestHooks hooks;
  if (policy != "own") hooks.acceleration = policy;
  quorvel::window::SetTestHooks(hooks);
  quorvel::window::Settings s;
  s.title = "Quorvel";
  s.width = 1200;
  s.height = 800;
  s.dataDir = argv[3];
  bool first = true;
  s.handler = [&](const quorvel::window::Request& r) {
    {
      std::lock_guard lk(outMu);
      if (first) {
        first = false;
        (void)!::write(STDOUT_FILENO, "request\n", 8);
      }
    }
    quorvel::window::Response res;
    if (r.target == "/") {
      res.headers = {{"Content-Type", "text/html; charset=utf-8"}};
      res.body = quorvel::bench::PageHTML(page);
    } else if (r.target == "/ready") {
      say("ready");
      res.status = 204;
    } else if (r.target.rfind("/result?", 0) == 0) {
      say("result " + unescape(r.target.substr(8)));
      res.status = 204;
      quorvel::window::CloseRunning();
    } else {
      res.status = 404;
    }
    return res;
  };
  if (auto e = quorvel::window::Run(s)) {
    std::fprintf(stderr, "window: %s\n", e.message().c_str());
    return 1;
  }
  return 0;
}
