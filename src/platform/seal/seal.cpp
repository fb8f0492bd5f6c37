/*
 * Encrypts and decrypts strings with libsodium under a per-user key file. Seal and Unseal both
 * start the library, then have loadKey fill a Key on their own stack, which is wiped when they
 * return. loadKey reads the file afresh on each call and, for Seal alone, makes a missing one
 * through publishKey. gMu, held for the whole of loadKey, keeps this process's threads apart,
 * while exclusive creation of the file settles races between processes.
 */
#include "platform/seal/seal.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/files.h"

namespace quorvel::seal {
namespace {

constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The key file holds exactly these raw bytes, so with another length readKey would refuse existing
// files; the build stops instead.
static_assert(kKeyBytes == 32);

std::mutex gMu;  // guards gTestKeyFile and serialises key creation within the process
std::string gTestKeyFile;

// Key bytes wiped when they go out of scope.
struct Key {
  unsigned char b[kKeyBytes];
  // Leaves b uninitialised: the bytes are a key only once loadKey has returned no error.
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // Unlike a plain memset, sodium_memzero is not optimised away for an object about to die.
  ~Key() { sodium_memzero(b, sizeof b); }
};

Error initSodium() {
  static const int rc = sodium_init();  // thread-safe, once
  // sodium_init gives 1 when the library was already started, so only a negative value is a
  // failure. rc is kept, so later calls report a failed start again without a retry.
  if (rc < 0) return Error("seal: the crypto library could not start");
  return Error();
}

std::string homeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  std::vector<char> buf(16384);
  struct passwd pw, *res = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, with res left null. The strings of pw
  // point into buf, so the path is copied into the result before buf goes.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) return res->pw_dir;
  return "";
}

std::string defaultKeyFile() {
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    base = x;  // the basedir rules ignore a relative value
  } else {
    std::string home = homeFolder();
    if (home.empty()) return "";
    base = JoinPath(home, ".local/share");
  }
  return JoinPath(JoinPath(base, "quorvel"), "seal.key");
}

// "/a/b/seal.key" gives "/a/b", "/seal.key" gives "/", and a bare "seal.key" gives ".".
std::string parentOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reads an existing key file, refusing one that is not the user's own or that others can reach.
Error readKey(int fd, const std::string& path, Key& key) {
  struct stat st;
  // Asks the open descriptor, not the path, so the checks hold for the very file read below even
  // if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return ErrnoError("seal key: stat " + path, errno);
  if (!S_ISREG(st.st_mode)) return Error(fmt::format("seal key {} is not a regular file", path));
  if (st.st_uid != ::geteuid())
    return Error(fmt::format("seal key {} belongs to another user; refusing to use it", path));
  // Any group or other bit refuses the file: 0640 & 077 is 040, while 0600 and 0400 both give 0.
  if ((st.st_mode & 077) != 0)
    return Error(fmt::format("seal key {} is open to other users (mode {:04o}); it must be 0600", path,
                             st.st_mode & 07777));
  if (st.st_size != static_cast<off_t>(kKeyBytes))
    return Error(fmt::format("seal key {} is damaged ({} bytes, not {})", path,
                             static_cast<long long>(st.st_size), kKeyBytes));
  size_t off = 0;
  while (off < kKeyBytes) {
    ssize_t n = ::read(fd, key.b + off, kKeyBytes - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("seal key: read " + path, errno);
    // The size was right at fstat, so an early end means the file shrank since.
    if (n == 0) return Error(fmt::format("seal key {} is damaged (short read)", path));
    off += static_cast<size_t>(n);
  }
  return Error();
}

// False on failure, errno kept for the caller.
bool writeAll(int fd, const unsigned char* p, size_t n) {
  // write may take only part: after 20 of 32 bytes, p moves on by 20 and the next turn offers the
  // remaining 12.
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// After kExists the caller must drop its own key and read the one in the file; err is set only
// with kFailed.
enum class Publish { kDone, kExists, kFailed };

// Writes a fresh key to a private temporary file and links it to `path`. link() fails when the
// name exists, so exactly one of several racing processes wins, and the key file appears only
// whole (never empty or half-written to a reader).
Publish publishKey(const std::string& path, const Key& key, Error& err) {
  // The random suffix keeps racing processes off each other's temporary file, which sits beside
  // path because link() cannot cross file systems.
  unsigned char r[8];
  randombytes_buf(r, sizeof r);
  std::string tmp = fmt::format("{}.tmp{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", path, r[0], r[1],
                                r[2], r[3], r[4], r[5], r[6], r[7]);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = ErrnoError("seal key: create " + tmp, errno);
    return Publish::kFailed;
  }
  ::fchmod(fd, 0600);
  if (!writeAll(fd, key.b, kKeyBytes) || ::fsync(fd) != 0) {
    err = ErrnoError("seal key: write " + tmp, errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    return Publish::kFailed;
  }
  ::close(fd);
  int rc = ::link(tmp.c_str(), path.c_str());
  // The unlink below may change errno, so the outcome of link is saved first.
  int e = errno;
  ::unlink(tmp.c_str());
  if (rc == 0) return Publish::kDone;
  if (e == EEXIST) return Publish::kExists;
  if (e != EPERM && e != EOPNOTSUPP && e != ENOSYS && e != EMLINK) {
    err = ErrnoError("seal key: create " + path, e);
    return Publish::kFailed;
  }
  // A file system without hard links: create the name itself, still exclusively.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Publish::kExists;
    err = ErrnoError("seal key: create " + path, errno);
    return Publish::kFailed;
  }
  ::fchmod(fd, 0600);
  if (!writeAll(fd, key.b, kKeyBytes) || ::fsync(fd) != 0) {
    // The error is built before close and unlink can change errno. A partial file left under this
    // name would fail readKey's size check from then on and never be replaced.
    err = ErrnoError("seal key: write " + path, errno);
    ::close(fd);
    ::unlink(path.c_str());
    return Publish::kFailed;
  }
  ::close(fd);
  return Publish::kDone;
}

// The key's folder is checked as the key file is: one of another user (who could swap the
// key) or one that others can reach is refused. A missing one is made later.
Error checkKeyFolder(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    // Not an error here: loadKey's open then fails with ENOENT too, and `create` decides what
    // follows.
    if (errno == ENOENT) return Error();
    return ErrnoError("seal key: stat " + dir, errno);
  }
  if (!S_ISDIR(st.st_mode)) return Error(fmt::format("seal key folder {} is not a folder", dir));
  if (st.st_uid != ::geteuid())
    return Error(fmt::format("seal key folder {} belongs to another user; refusing to use it", dir));
  if ((st.st_mode & 077) != 0)
    return Error(fmt::format("seal key folder {} is open to other users (mode {:04o}); it must be 0700", dir,
                             st.st_mode & 07777));
  return Error();
}

Error loadKey(bool create, Key& key) {
  std::lock_guard lk(gMu);
  std::string path = gTestKeyFile.empty() ? defaultKeyFile() : gTestKeyFile;
  if (path.empty()) return Error("seal key: no home folder to keep the key in");
  // Another turn comes only after kExists, normally to read the winner's key. A third is needed
  // only if that file has vanished again; the limit stops endless retries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Error err = checkKeyFolder(parentOf(path))) return err;
    // O_NOFOLLOW makes a symbolic link at the key's name fail to open, which is reported below
    // rather than taken for a missing key.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      Error err = readKey(fd, path, key);
      ::close(fd);
      // A refused or damaged key is reported, not replaced: blobs sealed under the old key could
      // not be opened with a new one.
      return err;
    }
    if (errno != ENOENT) return ErrnoError("seal key: open " + path, errno);
    // Unseal stops here, since a fresh key could not open an existing blob.
    if (!create) return Error(fmt::format("seal key {} does not exist", path));
    if (Error err = MakeDirs(parentOf(path), 0700)) return wrap("seal key", err);
    randombytes_buf(key.b, kKeyBytes);
    Error err;
    switch (publishKey(path, key, err)) {
      case Publish::kDone:
        return Error();
      case Publish::kFailed:
        return err;
      case Publish::kExists:
        break;  // another process won the race: read its key
    }
  }
  return Error(fmt::format("seal key {} could not be made", path));
}

}  // namespace

Result<std::string> Seal(std::string_view plain, std::string_view entropy) {
  if (Error err = initSodium()) return fail(err);
  Key key;
  if (Error err = loadKey(true, key)) return fail(err);
  // Room for nonce, ciphertext and tag: 5 bytes of text make 24 + 5 + 16 = 45.
  std::string blob(kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  // A new nonce for each call, as reusing one under the same key would break the encryption; 24
  // random bytes make a repeat negligible. It is stored in front, where Unseal finds it.
  randombytes_buf(out, kNonceBytes);
  unsigned long long clen = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out + kNonceBytes, &clen, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
      reinterpret_cast<const unsigned char*>(entropy.data()), entropy.size(), nullptr, out, key.b);
  blob.resize(kNonceBytes + clen);
  return blob;
}

Result<std::string> Unseal(std::string_view blob, std::string_view entropy) {
  if (Error err = initSodium()) return fail(err);
  // Keeps the unsigned subtraction below from wrapping. The least valid size, 24 + 16 = 40 bytes,
  // is a sealed empty text.
  if (blob.size() < kNonceBytes + kTagBytes) return fail("seal: the sealed data is too short");
  Key key;
  if (Error err = loadKey(false, key)) return fail(err);
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  std::string plain(blob.size() - kNonceBytes - kTagBytes, '\0');
  unsigned long long plen = 0;
  // The tag covers ciphertext and entropy, so a mismatch in either gives the same non-zero result,
  // and the message can only list the possible causes.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plen,
                                                 nullptr, in + kNonceBytes, blob.size() - kNonceBytes,
                                                 reinterpret_cast<const unsigned char*>(entropy.data()),
                                                 entropy.size(), in, key.b) != 0) {
    sodium_memzero(plain.data(), plain.size());
    return fail("seal: the sealed data could not be opened (another user's key, other entropy, or damaged)");
  }
  plain.resize(plen);
  return plain;
}

// Empty when no home folder is found. It takes gMu, which is not recursive, so it must not be
// called with the lock held.
std::string KeyFilePath() {
  std::lock_guard lk(gMu);
  return gTestKeyFile.empty() ? defaultKeyFile() : gTestKeyFile;
}

// Takes effect at the next Seal or Unseal, since no key is cached between calls.
void SetKeyFileForTest(std::string path) {
  std::lock_guard lk(gMu);
  gTestKeyFile = std::move(path);
}

}  // namespace quorvel::seal
