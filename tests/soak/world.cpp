/*
 * Builds a closed test setting under one root folder, runs the program in it and talks to it over
 * HTTP. The constructor lays out the folders and tries to mount a small data filesystem;
 * StartFakes must come next, since Env, which Launch and OpenWindow build on, takes its addresses
 * and certificate switch from the fakes. Requests find the window through the instance file,
 * located by the process-wide QUORV_HOME, so two worlds cannot be used at once in one process. The
 * destructor stops the window, then the browsers, saves logs and reports, and unmounts last.
 */
#include "soak/world.h"

#include <signal.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "ui/instance.h"

namespace quorvel::soak {

namespace {

// 96 shifted left by 20 bits is 100,663,296 bytes (96 MiB), passed as the size option of the tmpfs
// mount.
constexpr long long kSmallDiskBytes = 96LL << 20;

// Processes whose command line names `root`: the browsers and their helpers.
std::vector<int> processesNaming(const std::string& root) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends between the listing and this read yields an empty command line and so is
    // not matched.
    if (Contains(ReadFile(e.path().string() + "/cmdline").value_or(""), root))
      out.push_back(std::atoi(name.c_str()));
  }
  return out;
}

}  // namespace

// Browser processes whose user-data folder lies under `root`: folder -> main process ids.
std::map<std::string, std::vector<int>> BrowsersUnder(const std::string& root) {
  std::map<std::string, std::vector<int>> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = ReadFile(e.path().string() + "/cmdline").value_or("");
    std::string dir;
    bool child = false;
    // The kernel separates the arguments in cmdline with NUL bytes, so paths holding spaces stay
    // whole.
    for (const auto& arg : Split(cmd, std::string(1, '\0'))) {
      // The prefix is 16 characters long, so substr(16) leaves just the folder.
      if (StartsWith(arg, "--user-data-dir=")) dir = arg.substr(16);
      if (StartsWith(arg, "--type=")) child = true;
    }
    if (dir.empty() || !StartsWith(dir, root)) continue;
    // The entry is made before the child test, so a folder where only helpers are left still
    // appears, with an empty list.
    auto& v = out[dir];
    if (!child) v.push_back(std::atoi(name.c_str()));
  }
  return out;
}

// Signals main processes only and returns at once; EndBrowsersUnder also takes the helpers and
// waits.
void KillBrowsersUnder(const std::string& root) {
  for (const auto& [dir, pids] : BrowsersUnder(root))
    for (int pid : pids) ::kill(pid, SIGKILL);
}

void EndBrowsersUnder(const std::string& root) {
  // The browser outlives the program by design; its helpers write the profile's caches until
  // they are gone, so the folder is unmounted and removed only after every one has exited.
  for (int i = 0; i < 100; ++i) {
    // Listed afresh each round, so a process started since the last one is caught too. After 100
    // rounds of 100 ms it gives up silently, and some may still be running.
    auto pids = processesNaming(root);
    if (pids.empty()) return;
    for (int pid : pids) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

World::World(std::string r)
    : root(std::move(r)), home(root + "/data"), tmp(root + "/tmp"), exe(QUORVEL_SEAMED_EXE) {
  // The data folder must exist before the mount below, as its mount point.
  for (const auto& d : {home, tmp, root + "/config", root + "/share", root + "/systemctl", root + "/out"})
    std::filesystem::create_directories(d);
  std::filesystem::permissions(root + "/share", std::filesystem::perms::owner_all);
  // The data folder on a filesystem of its own, so a full disk can be made while a report is
  // written without touching the machine's.
  std::string opts = "size=" + std::to_string(kSmallDiskBytes) + ",mode=0755";
  // A refused mount, as for an unprivileged user, is not fatal: the data folder stays an ordinary
  // one and smallDiskWhy keeps the reason.
  if (::mount("soak", home.c_str(), "tmpfs", 0, opts.c_str()) == 0) {
    smallDisk = true;
  } else {
    smallDiskWhy = std::strerror(errno);
  }
  // The harness reads the instance file and the store with the program's own code.
  ::setenv("QUORV_HOME", home.c_str(), 1);
}

World::~World() {
  if (window_) {
    window_->Signal(SIGTERM);
    window_->Wait(std::chrono::seconds(20));
  }
  window_.reset();
  EndBrowsersUnder(root);
  if (smallDisk) {
    // The profile's logs and reports outlive the small filesystem, for a kept run.
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home, ec)) {
      const std::string in = e.path().parent_path().filename().string();
      if (!e.is_regular_file() || (in != "logs" && in != "reports")) continue;
      auto to = root + "/out/data" + e.path().string().substr(home.size());
      std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
      std::filesystem::copy_file(e.path(), to, std::filesystem::copy_options::overwrite_existing, ec);
    }
    ::umount2(home.c_str(), MNT_DETACH);
  }
}

bool World::StartFakes() {
  naukri.SetJobPageExtra([](const fakes::FakeJob&) { return fakes::NaukriApply::ScriptTag(); });
  naukri.Install();
  // The portal's applications history lists what its apply service accepted.
  apply.OnAccepted([this](const std::vector<std::string>& ids) { naukri.SetHistory(ids); });
  linkedin.Install();
  std::filesystem::create_directories(root + "/cert");
  // The certificate comes first because the TLS server is built from its files, and the career
  // sites need that server in turn.
  cert = fakes::MakeTestCert(root + "/cert", fakes::FakeATS::TLSHosts());
  if (cert.spki.empty()) return false;
  tls = std::make_unique<fakes::Sites>(cert.certFile, cert.keyFile);
  ats = std::make_unique<fakes::FakeATS>(*tls, sites);
  if (sites.Start() <= 0 || tls->Start() <= 0 || chat.Start() <= 0) return false;
  chat.AddKey(kKey, {"gpt-4.1-mini", "gpt-4.1"});
  // WriteFileAtomic gives an error that tests true on failure, hence the negation.
  return !WriteFileAtomic(JoinPath(home, "naukri_selectors.json"), fakes::FakeNaukri::SelectorsJson());
}

std::map<std::string, std::optional<std::string>> World::Env() const {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  // The fakes' folder leads PATH, so a command there is found before the machine's own of the same
  // name.
  return {
      {"QUORV_HOME", home},
      {"TMPDIR", tmp},
      {"XDG_CONFIG_HOME", root + "/config"},
      {"XDG_DATA_HOME", root + "/share"},
      {"FAKE_SYSTEMCTL_DIR", root + "/systemctl"},
      {"PATH", std::string(QUORVEL_SOURCE_DIR) + "/tests/fakes:" + path},
      {"QV_SEAM_DOMAIN", "naukri.test"},
      {"QV_SEAM_SWITCHES",
       fakes::Sites::HostResolverRules({&sites, tls.get()}) + "\n" + fakes::SPKISwitch(cert)},
      {"QV_SEAM_LINKEDIN", fakes::FakeLinkedIn::BaseURL() + " " + fakes::FakeLinkedIn::kDomain},
      {"QV_SEAM_CHAT", chat.BaseURL()},
  };
}

std::unique_ptr<testing::Child> World::Launch(
    const std::vector<std::string>& args,
    const std::map<std::string, std::optional<std::string>>& extra) const {
  auto env = Env();
  // Entries in extra replace those of Env with the same name.
  for (const auto& [k, v] : extra) env[k] = v;
  return std::make_unique<testing::Child>(exe, args, env, root + "/out");
}

bool World::OpenWindow() {
  // A trace file per window process, outside the small data filesystem, so a full disk
  // cannot keep its load from being seen.
  windowTrace_ = root + "/out/window-" + std::to_string(++windows_) + ".trace";
  loaded_ = false;
  window_ = Launch({}, {{"QV_SEAM_TRACE", windowTrace_}});
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    auto info = ui::ReadInstance();
    // A killed window can leave its instance file behind, so the pid must match the new process
    // before its address is tried; the 200 then shows that it answers.
    if (info && info->pid == window_->pid() && Get("/api/activity").status == 200) return true;
    if (!window_->Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

bool World::WindowLoaded() const {
  // Once seen, the mark is remembered and the trace is not read again until OpenWindow clears it;
  // a window that has since exited still counts as not loaded.
  if (!loaded_ && WindowRunning()) loaded_ = Contains(ReadFile(windowTrace_).value_or(""), " loaded ");
  return loaded_ && WindowRunning();
}

bool World::WaitWindowLoaded(std::chrono::seconds limit) const {
  auto until = std::chrono::steady_clock::now() + limit;
  // A window that dies ends the wait early, and the check after the loop gives the answer even
  // with a limit of zero.
  while (!WindowLoaded() && WindowRunning() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return WindowLoaded();
}

// The child object is kept after the kill, so WindowPid still asks it rather than giving -1.
void World::KillWindow() {
  if (!window_) return;
  window_->Signal(SIGKILL);
  window_->Wait(std::chrono::seconds(10));
}

namespace {

Reply toReply(const httplib::Result& res) {
  Reply r;
  if (!res) return r;
  r.status = res->status;
  // With exceptions off, a body that is not JSON gives a discarded value, and the status is still
  // reported.
  r.json = Json::parse(res->body, nullptr, false);
  return r;
}

}  // namespace

Reply World::Get(const std::string& path) const {
  // Read on every call, so a reopened window's new address and token are picked up; without an
  // instance the reply has status 0.
  auto info = ui::ReadInstance();
  if (!info) return {};
  httplib::Client cli(info->url);
  cli.set_read_timeout(20, 0);
  return toReply(cli.Get(path.c_str(), {{"X-Token", info->token}}));
}

Reply World::Send(const std::string& method, const std::string& path, const Json& body) const {
  auto info = ui::ReadInstance();
  if (!info) return {};
  httplib::Client cli(info->url);
  cli.set_read_timeout(60, 0);
  httplib::Headers h{{"X-Token", info->token}};
  const std::string b = body.dump();
  // Any method other than PUT is sent as a POST.
  if (method == "PUT") return toReply(cli.Put(path.c_str(), h, b, "application/json"));
  return toReply(cli.Post(path.c_str(), h, b, "application/json"));
}

Reply World::CreateProfile(const std::string& label, const std::string& resumeName,
                           const std::string& resume) const {
  auto info = ui::ReadInstance();
  if (!info) return {};
  httplib::Client cli(info->url);
  cli.set_read_timeout(60, 0);
  // The empty file name makes the label a plain form field, while the resume goes as a text file
  // under resumeName.
  httplib::MultipartFormDataItems items{{"name", label, "", ""},
                                        {"resume", resume, resumeName, "text/plain"}};
  return toReply(cli.Post("/api/profiles", {{"X-Token", info->token}}, items));
}

}  // namespace quorvel::soak
