#include "vault/vault.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"
#include "platform/seal/seal.h"
#include "textutil/textutil.h"

namespace quorvel::vault {
namespace {

// Associated data of every sealed secret; changing it makes every saved secret unreadable.
constexpr std::string_view kEntropy = "quorvel/site-secret/v1";
static_assert(kEntropy.size() == 22);

constexpr std::string_view kSitePrefix = "job-site-password-";
constexpr std::string_view kLegacy = "job-site-password";

// Secret names become file names, so they may not carry separators, dots or anything else.
bool validName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Error badName(const std::string& name) { return Error("invalid secret name " + Quoted(name)); }

std::string folder() { return JoinPath(config::Home(), "vault"); }

// The vault folder, made 0700 when missing; an existing one of ours that others can reach is
// tightened to 0700. One that belongs to another user is refused.
Error openFolder() {
  const std::string dir = folder();
  if (Error err = MakeDirs(dir, 0700)) return err;
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return ErrnoError("stat " + dir, errno);
  if (!S_ISDIR(st.st_mode)) return Error("the vault " + dir + " is not a folder");
  if (st.st_uid != ::geteuid()) return Error("the vault folder " + dir + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return ErrnoError("chmod " + dir, errno);
  return Error();
}
std::string fileOf(const std::string& name) { return JoinPath(folder(), name + ".bin"); }

}  // namespace

Error Save(const std::string& name, const std::string& secret) {
  if (!validName(name)) return badName(name);
  // Trimmed of Unicode white space too: a pasted password often ends in a no-break space.
  std::string value(textutil::TrimSpace(secret));
  if (value.size() < 8) return Error("use at least 8 characters");
  auto blob = seal::Seal(value, kEntropy);
  if (!blob) return blob.error();
  if (Error err = openFolder()) return err;
  // A private temporary file renamed over the old one: a reader or a second save never sees
  // a partial file.
  return WriteFileAtomic(fileOf(name), *blob, 0600);
}

std::string Load(const std::string& name) {
  if (!validName(name)) return "";
  if (!IsDir(folder()) || openFolder()) return "";
  auto blob = ReadFile(fileOf(name), kSmallFileMax);
  if (!blob || blob->empty()) return "";
  auto plain = seal::Unseal(*blob, kEntropy);
  if (!plain) return "";
  return *plain;
}

bool Has(const std::string& name) {
  if (!validName(name)) return false;
  struct stat st;
  return ::stat(fileOf(name).c_str(), &st) == 0;
}

Error Delete(const std::string& name) {
  if (!validName(name)) return badName(name);
  std::string path = fileOf(name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ErrnoError("remove " + path, errno);
  return Error();
}

std::string SiteName(const std::string& id) {
  if (id.empty()) return LegacyShared();
  return std::string(kSitePrefix) + id;
}

std::string LegacyShared() { return std::string(kLegacy); }

void MigrateShared(const std::vector<std::string>& ids) {
  if (ids.size() != 1 || !Has(LegacyShared())) return;
  std::string own = SiteName(ids[0]);
  if (!validName(own) || Has(own)) return;
  // Ignored on failure: the legacy file stays and the next start tries again.
  (void)std::rename(fileOf(LegacyShared()).c_str(), fileOf(own).c_str());
}

}  // namespace quorvel::vault
