/*
 * Checks sealing and unsealing of secrets against real key files in a temporary folder. Seal makes
 * the key when it is missing, while Unseal only reads it, so the tests seal first wherever they
 * need a key on disk. The key path is process-wide state: the fixture points it into its own
 * folder before each test, and some tests switch it midway to bring in a second key. The rest
 * covers the refusals for loose modes, foreign owners, damage and links, and a race between
 * processes making the key.
 */
#include "platform/seal/seal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/env_vars.h"
#include "support/temp_folder.h"

namespace quorvel::seal {
namespace {

namespace fs = std::filesystem;

class SealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    // The path is only set here; neither the key nor its folder exists until a test seals
    // something.
    SetKeyFileForTest(keyFile_);
  }
  // Drops the path into this test's folder so that it does not carry over to the next test.
  void TearDown() override { SetKeyFileForTest(""); }
  static mode_t modeOf(const std::string& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of those
    // also fails an exact mode check.
    return st.st_mode & 07777;
  }
  // Members are initialised in the order declared: dir_ needs tmp_, and keyFile_ needs dir_, so
  // keep this order.
  quorvel::testing::TempFolder tmp_{"qv-seal"};
  const std::string dir_ = tmp_.path();
  const std::string keyFile_ = dir_ + "/keys/seal.key";
};

TEST_F(SealTest, RoundTripMakesPrivateKeyOnFirstUse) {
  EXPECT_FALSE(FileExists(keyFile_));
  auto blob = Seal("hunter22-secret", "quorvel/test/v1");
  ASSERT_TRUE(blob) << blob.error().message();
  EXPECT_EQ(modeOf(dir_ + "/keys"), 0700u);
  EXPECT_EQ(modeOf(keyFile_), 0600u);
  EXPECT_EQ(fs::file_size(keyFile_), 32u);
  // nonce (24) + ciphertext + tag (16); the plain text does not show in the blob.
  EXPECT_EQ(blob->size(), 24u + 15u + 16u);
  EXPECT_EQ(blob->find("hunter22"), std::string::npos);
  auto plain = Unseal(*blob, "quorvel/test/v1");
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, "hunter22-secret");
  // The key stays the same; a second seal uses a fresh nonce.
  auto again = Seal("hunter22-secret", "quorvel/test/v1");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *blob);
  EXPECT_EQ(Unseal(*blob, "quorvel/test/v1").value_or(""), "hunter22-secret");
}

TEST_F(SealTest, WrongEntropyTamperingOrOtherKeyFail) {
  auto blob = Seal("a secret text", "entropy-one");
  ASSERT_TRUE(blob);
  EXPECT_FALSE(Unseal(*blob, "entropy-two"));
  EXPECT_FALSE(Unseal(*blob, ""));
  // Bytes 0 and 23 are the two ends of the nonce, 24 is the first of the ciphertext and the last
  // one belongs to the tag, so each part is shown to be authenticated.
  for (size_t pos : {size_t{0}, size_t{23}, size_t{24}, blob->size() - 1}) {
    std::string bad = *blob;
    bad[pos] = static_cast<char>(bad[pos] ^ 0x01);
    EXPECT_FALSE(Unseal(bad, "entropy-one")) << "flipped byte " << pos;
  }
  EXPECT_FALSE(Unseal(blob->substr(0, blob->size() - 1), "entropy-one"));
  // One byte less than the 40 that nonce and tag take even for an empty text.
  EXPECT_FALSE(Unseal(blob->substr(0, 39), "entropy-one"));
  EXPECT_FALSE(Unseal("", "entropy-one"));

  SetKeyFileForTest(dir_ + "/other/seal.key");
  // Without this the next Unseal would fail for want of a key, not because the key is the wrong
  // one.
  ASSERT_TRUE(Seal("x", "e"));  // makes the other key
  auto opened = Unseal(*blob, "entropy-one");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().message().find("could not be opened"), std::string::npos);
}

TEST_F(SealTest, EntropyIsNotTheKey) {
  // Two key files, same entropy: blobs of one never open under the other.
  auto blob = Seal("same input", "same entropy");
  ASSERT_TRUE(blob);
  SetKeyFileForTest(dir_ + "/second.key");
  auto other = Seal("same input", "same entropy");
  ASSERT_TRUE(other);
  EXPECT_FALSE(Unseal(*blob, "same entropy"));
  // Going back to the first key file checks the other direction; its key is still on disk and is
  // read, not made anew.
  SetKeyFileForTest(keyFile_);
  EXPECT_FALSE(Unseal(*other, "same entropy"));
}

TEST_F(SealTest, UnsealNeverMakesAKey) {
  // Longer than nonce and tag together, so the blob is not refused merely for being too short.
  std::string blob(64, 'x');
  auto r = Unseal(blob, "e");
  ASSERT_FALSE(r);
  EXPECT_FALSE(FileExists(keyFile_));
}

TEST_F(SealTest, RefusesKeyOpenToOthersOrDamaged) {
  auto blob = Seal("secret", "e");
  ASSERT_TRUE(blob);
  // Group read, others read and group write: one extra bit of any of these is enough for a
  // refusal, in Seal as well as in Unseal.
  for (mode_t m : {0640, 0604, 0620}) {
    ASSERT_EQ(::chmod(keyFile_.c_str(), m), 0);
    auto r = Unseal(*blob, "e");
    ASSERT_FALSE(r) << std::oct << m;
    EXPECT_NE(r.error().message().find("must be 0600"), std::string::npos) << r.error().message();
    EXPECT_FALSE(Seal("secret", "e"));
  }
  // The old blob opens again once the mode is back, which shows the refusals did not replace the
  // key.
  ASSERT_EQ(::chmod(keyFile_.c_str(), 0600), 0);
  EXPECT_TRUE(Unseal(*blob, "e"));

  // WriteFileAtomic returns an error that is false on success. The mode is right here, so only the
  // length, 5 bytes where a key has 32, can be at fault.
  ASSERT_FALSE(WriteFileAtomic(keyFile_, "short", 0600));
  auto r = Seal("secret", "e");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("damaged"), std::string::npos);

  // A symbolic link in place of the key is not followed.
  fs::remove(keyFile_);
  // The link's target has a proper key's length and mode, so the link itself is the only ground
  // for refusal.
  ASSERT_FALSE(WriteFileAtomic(dir_ + "/elsewhere.key", std::string(32, 'k'), 0600));
  fs::create_symlink(dir_ + "/elsewhere.key", keyFile_);
  EXPECT_FALSE(Seal("secret", "e"));
}

TEST_F(SealTest, RefusesKeyOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the key to another user";
  // Makes the key while it still belongs to this user; the chown below needs an existing file.
  ASSERT_TRUE(Seal("secret", "e"));
  ASSERT_EQ(::chown(keyFile_.c_str(), 65534, 65534), 0);
  auto r = Seal("secret", "e");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("another user"), std::string::npos) << r.error().message();
}

// The key's folder is held to the key file's rules: others may not reach it, nor own it.
TEST_F(SealTest, RefusesKeyFolderOpenToOthersOrOfAnotherUser) {
  auto blob = Seal("secret", "e");
  ASSERT_TRUE(blob);
  const std::string folder = dir_ + "/keys";
  // Even 0710, which lets the group pass through but not list the folder, is refused.
  for (mode_t m : {0777, 0755, 0710}) {
    ASSERT_EQ(::chmod(folder.c_str(), m), 0);
    auto r = Unseal(*blob, "e");
    ASSERT_FALSE(r) << std::oct << m;
    EXPECT_EQ(
        r.error().message(),
        fmt::format("seal key folder {} is open to other users (mode {:04o}); it must be 0700", folder, m));
    EXPECT_FALSE(Seal("secret", "e"));
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_TRUE(Unseal(*blob, "e"));

  // The mode checks above have already run by now; only the ownership part is skipped without
  // root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto r = Unseal(*blob, "e");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "seal key folder " + folder + " belongs to another user; refusing to use it");
}

TEST_F(SealTest, DefaultKeyFileFollowsDataHome) {
  // Clears the fixture's path so that the lookup through the environment is what gets tested.
  SetKeyFileForTest("");
  quorvel::testing::EnvVars env;
  env.Set("XDG_DATA_HOME", dir_ + "/xdg");
  EXPECT_EQ(KeyFilePath(), dir_ + "/xdg/quorvel/seal.key");
  auto blob = Seal("secret", "e");
  ASSERT_TRUE(blob) << blob.error().message();
  EXPECT_EQ(modeOf(dir_ + "/xdg/quorvel"), 0700u);
  EXPECT_EQ(modeOf(dir_ + "/xdg/quorvel/seal.key"), 0600u);
  env.Set("XDG_DATA_HOME", "relative/path");  // ignored: must be absolute
  const char* home = std::getenv("HOME");
  // HOME may be unset where the tests run, and then there is no expected path to build.
  if (home && *home) {
    EXPECT_EQ(KeyFilePath(), std::string(home) + "/.local/share/quorvel/seal.key");
  }
}

// Several processes making the key at the same moment all end up with the one key.
TEST_F(SealTest, ProcessesRacingToMakeTheKeyShareOne) {
  constexpr int kProcs = 8;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> kids;
  for (int i = 0; i < kProcs; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child closes its own write end first, since read sees the end of the pipe only when no
    // process holds one. It leaves through _exit, because returning would run the fixture's
    // cleanup and delete the folder the others are using. Exit code 2 means sealing failed, 3 that
    // the blob was not written.
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)!::read(go[0], &c, 1);  // released together when the parent closes the pipe
      auto blob = Seal("racer " + std::to_string(i), "race");
      if (!blob) ::_exit(2);
      ::_exit(WriteFileAtomic(dir_ + "/blob" + std::to_string(i), *blob, 0600) ? 3 : 0);
    }
    kids.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  // Every child must be finished before the blobs are read below.
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // The parent opens each blob with the key left on disk. A process that had sealed with a key
  // later overwritten by another's would show up here.
  for (int i = 0; i < kProcs; ++i) {
    auto blob = ReadFile(dir_ + "/blob" + std::to_string(i));
    ASSERT_TRUE(blob);
    auto plain = Unseal(*blob, "race");
    ASSERT_TRUE(plain) << "process " << i << ": " << plain.error().message();
    EXPECT_EQ(*plain, "racer " + std::to_string(i));
  }
  // No temporary files are left beside the key.
  int entries = 0;
  // The iterator leaves out the dot entries, so a count of 1 means the key alone.
  for (auto& e : fs::directory_iterator(dir_ + "/keys")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace quorvel::seal
