// The soak's world: a data folder of its own on a small filesystem where the machine allows
// one, the fake Naukri (quick apply and its chatbot), the fake LinkedIn, a fake employer
// career site over TLS (trusted by the browser through its SPKI switch alone) and the fake chat
// service on loopback, the program's window (the seamed program under Xvfb) and its HTTP
// interface as the page uses it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/child.h"
#include "fakes/ats_sites.h"
#include "fakes/chat.h"
#include "fakes/linkedin_site.h"
#include "fakes/naukri_apply.h"
#include "fakes/naukri_site.h"
#include "fakes/sites.h"
#include "fakes/tls.h"

namespace quorvel::soak {

using Json = nlohmann::json;

struct Reply {
  int status = 0;  // 0: no answer
  Json json;
};

// Browser processes whose user-data folder lies under `root`: folder -> main process ids.
std::map<std::string, std::vector<int>> BrowsersUnder(const std::string& root);
void KillBrowsersUnder(const std::string& root);
// Every process whose command line names `root` is killed, and waited for (10 s at most).
void EndBrowsersUnder(const std::string& root);

class World {
 public:
  // Made under `root` (an empty folder): the data folder, the program's temporary folder and
  // the fake systemctl's state. A small filesystem is mounted on the data folder when it can be.
  explicit World(std::string root);
  ~World();

  bool StartFakes();
  // The window, up with its instance file; false when it did not come up in time.
  bool OpenWindow();
  void KillWindow();  // SIGKILL, as a machine switched off does
  // Whether the open window's page has finished its first load (its trace says so); until
  // then the process has not built its web view, and its size says nothing of later days.
  bool WindowLoaded() const;
  bool WaitWindowLoaded(std::chrono::seconds limit) const;
  int WindowPid() const { return window_ ? window_->pid() : -1; }
  bool WindowRunning() const { return window_ && window_->Running(); }

  // The program's environment (its test seams open).
  std::map<std::string, std::optional<std::string>> Env() const;
  std::unique_ptr<testing::Child> Launch(
      const std::vector<std::string>& args,
      const std::map<std::string, std::optional<std::string>>& extra = {}) const;

  // The page's HTTP interface of the open window.
  Reply Get(const std::string& path) const;
  Reply Send(const std::string& method, const std::string& path, const Json& body) const;
  Reply CreateProfile(const std::string& label, const std::string& resumeName,
                      const std::string& resume) const;
  Json Activity() const { return Get("/api/activity?since=0").json; }

  std::string root, home, tmp, exe;
  bool smallDisk = false;  // the data folder is a filesystem of its own
  std::string smallDiskWhy;
  fakes::Sites sites;
  fakes::FakeNaukri naukri{sites};
  fakes::NaukriApply apply{sites};
  fakes::FakeLinkedIn linkedin{sites};
  fakes::FakeChat chat;
  fakes::TestCert cert;
  std::unique_ptr<fakes::Sites> tls;  // the career sites' TLS server
  std::unique_ptr<fakes::FakeATS> ats;
  static constexpr const char* kKey = "sk-soak-0123456789abcdefghij";

 private:
  std::unique_ptr<testing::Child> window_;
  std::string windowTrace_;  // the open window's own trace file
  int windows_ = 0;
  mutable bool loaded_ = false;
};

}  // namespace quorvel::soak
