#include "ui/instance.h"

#include <httplib.h>
#include <unistd.h>

#include <cctype>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "platform/process/process.h"

namespace quorvel::ui {
namespace {

struct Address {
  std::string scheme;  // lower case
  std::string host;    // as written, brackets kept
  std::string port;    // digits or empty
  bool userinfo = false;
};

// Scheme and authority of an absolute address; nullopt when it has neither.
std::optional<Address> parseAddress(const std::string& s) {
  size_t sep = s.find("://");
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  Address a;
  a.scheme = ToLowerASCII(s.substr(0, sep));
  for (char c : a.scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  size_t start = sep + 3;
  size_t end = s.find_first_of("/?#\\", start);
  std::string auth = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auth.find('@') != std::string::npos) a.userinfo = true;
  std::string hostPort = auth.substr(auth.rfind('@') == std::string::npos ? 0 : auth.rfind('@') + 1);
  size_t colon = hostPort.rfind(':');
  if (colon != std::string::npos && hostPort.find(']', colon) == std::string::npos) {
    a.port = hostPort.substr(colon + 1);
    hostPort.resize(colon);
    for (char c : a.port)
      if (c < '0' || c > '9') return std::nullopt;
  }
  a.host = hostPort;
  for (char c : s)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
  return a;
}

bool loopbackHTTP(const std::string& address) {
  auto a = parseAddress(address);
  return a && a->scheme == "http" && !a->userinfo && a->host == "127.0.0.1" && !a->port.empty();
}

}  // namespace

std::string InstancePath() { return JoinPath(config::Home(), ".ui.json"); }

std::optional<InstanceInfo> ReadInstance() {
  auto text = ReadFile(InstancePath(), kSmallFileMax);
  if (!text) return std::nullopt;
  auto parsed = ParseJson(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  InstanceInfo info;
  if (auto it = j.find("url"); it != j.end() && it->is_string()) info.url = it->get<std::string>();
  if (auto it = j.find("token"); it != j.end() && it->is_string()) info.token = it->get<std::string>();
  if (auto it = j.find("pid"); it != j.end() && it->is_number_integer()) info.pid = it->get<long long>();
  return info;
}

void RemoveInstance() {
  auto info = ReadInstance();
  if (info && info->pid == static_cast<long long>(::getpid())) ::unlink(InstancePath().c_str());
}

bool SendRunToOpenApp(const std::string& profileId) {
  if (!config::ValidName(profileId)) return false;
  auto info = ReadInstance();
  if (!info || info->url.empty() || !loopbackHTTP(info->url)) return false;
  httplib::Client cli(info->url);
  cli.set_connection_timeout(5, 0);
  cli.set_read_timeout(5, 0);
  cli.set_write_timeout(5, 0);
  httplib::Headers h = {{"X-Token", info->token}};
  auto res = cli.Post("/api/profile/" + profileId + "/autorun", h, "{}", "application/json");
  return res && (res->status == 200 || res->status == 409);
}

void OpenBrowser(const std::string& address) { (void)process::OpenWithDesktop(address); }

bool OpenAllowed(const std::string& address) {
  auto a = parseAddress(address);
  if (!a || a->userinfo) return false;
  if (a->scheme == "https") return !a->host.empty();
  return a->scheme == "http" && a->host == "127.0.0.1";
}

}  // namespace quorvel::ui
