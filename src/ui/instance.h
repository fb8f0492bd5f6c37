// The instance file ".ui.json" in the data folder: the address, token and process id of the
// control server that serves the user (through its window or the browser fallback), and the
// forwarding of an automatic run to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace quorvel::ui {

struct InstanceInfo {
  std::string url;    // "http://127.0.0.1:<port>"
  std::string token;  // 32 lower-case hexadecimal characters
  int64_t pid = 0;
};

// ".ui.json" in the data folder.
std::string InstancePath();
// Writes the instance file of this process (url, token, pid) in the data folder, mode 0600.
// Failures are ignored.
void WriteInstance(const std::string& base, const std::string& token);
// The decoded file; nullopt when it is missing or unreadable.
std::optional<InstanceInfo> ReadInstance();
// Deletes the instance file only when it names this process. Nothing is reported.
void RemoveInstance();

// Offers the automatic run of `profileId` to the open window named by the instance file:
// POST <url>/api/profile/<id>/autorun with the file's token, 5 s time-out. Taken when it
// answers 200 or 409 (busy). Never sent when the id is no valid profile id or the address is
// not plain http on the loopback address.
bool SendRunToOpenApp(const std::string& profileId);

// Opens an address in the user's browser (xdg-open, argument vector, not waited for); a
// failure is not reported.
void OpenBrowser(const std::string& address);

// Whether /api/open may open `address`: https with any host, or http with the host 127.0.0.1
// (any port); no user part, nothing else.
bool OpenAllowed(const std::string& address);

}  // namespace quorvel::ui
