#include "browserprofiles/profiles.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "engine/sqlite.h"

namespace quorvel::browserprofiles {

namespace fs = std::filesystem;
using engine::sqlite::Conn;

namespace {

constexpr std::string_view kLocked =
    "your browser is open and is locking that profile. Close every window of it (check the system tray "
    "too) and try again";
constexpr std::string_view kNoLogin =
    "that profile has no Naukri login. Log in to Naukri in it first, or use \"Log in in a new window\"";

// The portal's own hosts: the domain itself and its sub-hosts, never a look-alike.
constexpr std::string_view kHostRule = "(host_key = ?1 OR substr(host_key, -length(?2)) = ?2)";

// Where the program's browser reads its cookies: Chromium keeps them in the profile's Network
// folder only where its network service runs sandboxed (Windows); on Linux in Default itself.
constexpr const char* kCookieFolder = "Default";
// The browser's settings file is a few hundred KB; one far larger is not read.
constexpr size_t kMaxLocalState = 16u << 20;

std::string env(const char* name) {
  const char* v = ::getenv(name);
  return v ? v : "";
}

// A profile folder name as the browser writes it: one plain path part.
bool plainName(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\\') == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

void removeAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

Result<Json> readLocalState(const std::string& userDataDir) {
  auto text = ReadFile(JoinPath(userDataDir, "Local State"), kMaxLocalState);
  if (!text) return fail(text.error());
  auto j = ParseJson(*text);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail("the browser settings are not a JSON object");
  return j;
}

std::string textMember(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

const std::vector<std::string>& Browsers() {
  static const std::vector<std::string> b{"chrome", "chromium", "edge"};
  return b;
}

std::string Label(const Source& s) {
  std::string b = s.browser;
  if (!b.empty()) b[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(b[0])));
  std::string out = b + ": " + s.name;
  if (!s.email.empty()) out += " (" + s.email + ")";
  return out;
}

std::string UserDataDir(std::string_view browser) {
  if (std::string local = env("LOCALAPPDATA"); !local.empty()) {
    if (browser == "edge") return local + "/Microsoft/Edge/User Data";
    if (browser == "chromium") return local + "/Chromium/User Data";
    return local + "/Google/Chrome/User Data";
  }
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty()) config = env("HOME").empty() ? std::string(".config") : env("HOME") + "/.config";
  if (browser == "edge") return config + "/microsoft-edge";
  if (browser == "chromium") return config + "/chromium";
  return config + "/google-chrome";
}

std::string CookiesPath(const std::string& profileDir) {
  std::string network = JoinPath(profileDir, "Network/Cookies");
  return FileExists(network) ? network : JoinPath(profileDir, "Cookies");
}

namespace detail {

Error CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  auto opened = OpenRegularFile(from, SIZE_MAX);
  if (!opened) return opened.error();
  int in = *opened;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return ErrnoError("create " + to, err);
  }
  Error first;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      first = ErrnoError("read " + from, errno);
      break;
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        first = ErrnoError("write " + to, errno);
        break;
      }
      off += w;
    }
    if (first) break;
  }
  ::close(in);
  if (::close(out) != 0 && !first) first = ErrnoError("close " + to, errno);
  return first;
}

std::string NaukriStatus(const std::string& profileDir, std::string_view domain) {
  std::string path = TempDir() + "/qv-cookies-XXXXXX.db";
  int fd = ::mkstemps(path.data(), 3);  // 0600
  if (fd < 0) return "unknown";
  ::close(fd);
  struct Gone {
    std::string p;
    ~Gone() { ::unlink(p.c_str()); }
  } gone{path};
  if (CopyFile(CookiesPath(profileDir), path, 0600)) return "unknown";
  Conn::Options o;
  o.readOnly = true;
  auto db = Conn::Open(path, o);
  if (!db) return "unknown";
  auto row = (*db)->First(std::string("SELECT COUNT(*) FROM cookies WHERE ") + std::string(kHostRule), domain,
                          "." + std::string(domain));
  if (!row || !*row) return "unknown";
  return row->Int(0) > 0 ? "yes" : "no";
}

bool BrowserRunning(const std::string& userDataDir) {
  std::string lock = JoinPath(userDataDir, "SingletonLock");
  char target[512];
  ssize_t n = ::readlink(lock.c_str(), target, sizeof target - 1);
  if (n < 0) {
    struct stat st {};
    return ::lstat(lock.c_str(), &st) == 0;  // a lock that is no link: assume it is held
  }
  std::string t(target, static_cast<size_t>(n));
  // "<host>-<pid>": a lock left by a browser of this host that is gone is stale.
  size_t dash = t.rfind('-');
  if (dash == std::string::npos) return true;
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  if (t.substr(0, dash) != host) return true;
  auto pid = ParseWholeInt(t.substr(dash + 1));
  if (!pid || *pid <= 0) return true;
  return ::kill(static_cast<pid_t>(*pid), 0) == 0 || errno == EPERM;
}

}  // namespace detail

std::vector<Source> Detect(std::string_view domain) {
  std::vector<Source> out;
  for (const auto& browser : Browsers()) {
    std::string ud = UserDataDir(browser);
    auto state = readLocalState(ud);
    if (!state) continue;
    const Json* cache = nullptr;
    if (auto p = state->find("profile"); p != state->end() && p->is_object())
      if (auto c = p->find("info_cache"); c != p->end() && c->is_object()) cache = &*c;
    if (!cache) continue;
    for (const auto& [dir, info] : cache->items()) {
      if (!plainName(dir) || !info.is_object() || !IsDir(JoinPath(ud, dir))) continue;
      Source s;
      s.browser = browser;
      s.dir = dir;
      s.name = textMember(info, "name");
      std::string gaia = textMember(info, "gaia_name");
      if (!gaia.empty() && s.name.find(gaia) == std::string::npos) s.name += " – " + gaia;
      s.email = textMember(info, "user_name");
      s.naukri = detail::NaukriStatus(JoinPath(ud, dir), domain);
      out.push_back(std::move(s));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Source& a, const Source& b) {
    bool ay = a.naukri == "yes", by = b.naukri == "yes";
    if (ay != by) return ay;
    if (a.browser != b.browser) return a.browser < b.browser;
    return a.name < b.name;
  });
  return out;
}

Error CopyNaukriLogin(const std::string& target, const Source& src, std::string_view domain) {
  if (!plainName(src.dir) || std::find(Browsers().begin(), Browsers().end(), src.browser) == Browsers().end())
    return Error("that browser profile was not found");
  const std::string ud = UserDataDir(src.browser);
  const std::string work = target + ".new";
  removeAll(work);
  // Nothing locks a running browser's files here; its own lock tells that it is open.
  if (detail::BrowserRunning(ud)) return Error(std::string(kLocked));

  const std::string network = JoinPath(work, kCookieFolder);
  if (Error e = MakeDirs(network, 0700)) {
    removeAll(work);
    return e;
  }
  ::chmod(work.c_str(), 0700);
  const std::string cookies = JoinPath(network, "Cookies");
  if (detail::CopyFile(CookiesPath(JoinPath(ud, src.dir)), cookies, 0600)) {
    removeAll(work);
    return Error(std::string(kLocked));
  }
  Error deleteErr;
  long long left = 0;
  {
    Conn::Options o;
    o.create = false;
    auto db = Conn::Open(cookies, o);
    if (!db) {
      removeAll(work);
      return db.error();
    }
    deleteErr = (*db)->Run(std::string("DELETE FROM cookies WHERE NOT ") + std::string(kHostRule), domain,
                           "." + std::string(domain));
    if (auto row = (*db)->First("SELECT COUNT(*) FROM cookies"); row && *row) left = row->Int(0);
    // The deleted cookies must leave no trace in the file.
    (void)(*db)->Exec("VACUUM");
  }
  if (deleteErr) {
    removeAll(work);
    return wrap("could not read that profile's cookies", deleteErr);
  }
  if (left == 0) {
    removeAll(work);
    return Error(std::string(kNoLogin));
  }
  auto state = readLocalState(ud);
  if (!state) {
    removeAll(work);
    return wrap("could not read the browser settings", state.error());
  }
  Json trimmed = Json::object();
  auto key = state->find("os_crypt");
  trimmed["os_crypt"] = key != state->end() ? *key : Json(nullptr);
  if (Error e = WriteFileAtomic(JoinPath(work, "Local State"), DumpJson(trimmed), 0600)) {
    removeAll(work);
    return e;
  }

  // The old folder gives way only once the new one is complete, and comes back if the swap fails.
  const std::string old = target + ".old";
  removeAll(old);
  bool hadOld = fs::exists(fs::symlink_status(target));
  if (hadOld && ::rename(target.c_str(), old.c_str()) != 0) {
    Error e = ErrnoError("rename " + target, errno);
    removeAll(work);
    return e;
  }
  if (::rename(work.c_str(), target.c_str()) != 0) {
    Error e = ErrnoError("rename " + work, errno);
    if (hadOld) ::rename(old.c_str(), target.c_str());
    removeAll(work);
    return e;
  }
  removeAll(old);
  return {};
}

}  // namespace quorvel::browserprofiles
