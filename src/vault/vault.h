// Small secrets of the user at rest, one sealed file per secret in the data folder's `vault`
// folder. Sealing is tied to the current OS user (platform seal), so a file copied from another
// user or computer reads as absent. No locks: every write replaces its file whole.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace quorvel::vault {

// Seals the trimmed secret into <name>.bin (0600) in the vault folder (0700), replacing it.
// Fails with "use at least 8 characters" for fewer than 8 bytes. A secret name is letters,
// digits, "_" and "-" only. Secrets never appear in errors or logs.
Error Save(const std::string& name, const std::string& secret);
// The secret, or the empty text on any failure (missing, empty, unreadable, not ours).
std::string Load(const std::string& name);
// True when the secret's file exists, whether or not it can be opened.
bool Has(const std::string& name);
// Removes the secret; a missing one counts as success.
Error Delete(const std::string& name);

// "job-site-password-" + id, or the legacy shared name when id is empty.
std::string SiteName(const std::string& id);
// The name all profiles shared before each had its own: "job-site-password".
std::string LegacyShared();
// With exactly one profile, moves the legacy shared secret to that profile unless it already
// has its own. Failures are ignored (the next start tries again). Runs once at start.
void MigrateShared(const std::vector<std::string>& ids);

}  // namespace quorvel::vault
