/*
 * Exercises the vault's save, load, presence, delete and migration calls against real files in a
 * temporary folder. The fixture points QUORV_HOME and the seal key at separate subfolders of it,
 * so secrets and key never share a directory. Tests go through the public calls, then look at the
 * disk directly for file modes, raw bytes and leftovers. Failed saves and deletes come back as an
 * Error, whereas a failed load comes back as an empty string, so many cases pair Load with Has to
 * tell an unreadable secret from a missing one.
 */
#include "vault/vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "platform/seal/seal.h"
#include "support/temp_folder.h"

namespace quorvel::vault {
namespace {

namespace fs = std::filesystem;

// Members are built in declaration order, and each one uses the one before it: tmp_ gives dir_,
// dir_ gives home_, and homeVar_ takes its pointer from home_. Reordering them would read strings
// not yet constructed.
class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty dir_, home_ would be "/home" and the key path "/userdata/seal.key", so the
    // test stops before touching either.
    ASSERT_FALSE(dir_.empty());
    seal::SetKeyFileForTest(dir_ + "/userdata/seal.key");
  }
  // The key path is set through a free function and so outlives the fixture object; it is reset
  // here, before the temporary folder goes away.
  void TearDown() override { seal::SetKeyFileForTest(""); }
  std::string file(const std::string& name) const { return home_ + "/vault/" + name + ".bin"; }
  static mode_t modeOf(const std::string& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so a stray one of
    // those also fails a comparison with 0700 or 0600.
    return st.st_mode & 07777;
  }
  quorvel::testing::TempFolder tmp_{"qv-vault"};
  const std::string dir_ = tmp_.path();
  const std::string home_ = dir_ + "/home";  // the data folder, made by the code under test
  quorvel::testing::EnvVar homeVar_{"QUORV_HOME", home_.c_str()};
};

TEST_F(VaultTest, NamesOfSecrets) {
  EXPECT_EQ(LegacyShared(), "job-site-password");
  // An empty profile gets the bare name without a trailing dash, which is the same name as the
  // legacy shared secret.
  EXPECT_EQ(SiteName(""), "job-site-password");
  EXPECT_EQ(SiteName("alice_2"), "job-site-password-alice_2");
}

TEST_F(VaultTest, ShortSecretIsRefusedAndWritesNothing) {
  // Length is counted after trimming: " 1234567 " is 9 bytes but leaves 7 characters, one short.
  for (std::string s : {"", "        ", " 1234567 ", "\t1234567\n"}) {
    // An Error tests true when it holds a failure, so ASSERT_TRUE(err) expects refusal and
    // ASSERT_FALSE(Save(...)) expects success.
    Error err = Save(SiteName("alice"), s);
    ASSERT_TRUE(err) << "secret of " << s.size() << " bytes";
    EXPECT_EQ(err.message(), "use at least 8 characters");
  }
  // The refusal comes before the folder is created, so not even an empty vault is left.
  EXPECT_FALSE(FileExists(home_ + "/vault"));
  EXPECT_FALSE(Has(SiteName("alice")));
}

TEST_F(VaultTest, SaveSealsTrimmedSecretWithPrivateModes) {
  ASSERT_FALSE(Save(SiteName("alice"), "  pa55word \n"));
  EXPECT_EQ(modeOf(home_ + "/vault"), 0700u);
  std::string path = home_ + "/vault/job-site-password-alice.bin";
  EXPECT_EQ(modeOf(path), 0600u);
  auto raw = ReadFile(path);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("pa55word"), std::string::npos);  // sealed, not in clear
  EXPECT_TRUE(Has(SiteName("alice")));
  EXPECT_EQ(Load(SiteName("alice")), "pa55word");
  // The key lives outside the data folder.
  EXPECT_FALSE(FileExists(home_ + "/seal.key"));
  EXPECT_TRUE(FileExists(dir_ + "/userdata/seal.key"));

  // A later save replaces the secret; the file stays private.
  ASSERT_FALSE(Save(SiteName("alice"), "another-secret"));
  EXPECT_EQ(Load(SiteName("alice")), "another-secret");
  EXPECT_EQ(modeOf(path), 0600u);

  // Unicode white space (a no-break space from a paste) is trimmed too, and counts for
  // nothing towards the 8 characters.
  ASSERT_FALSE(Save(SiteName("alice"), "\xC2\xA0pa55word\xE2\x80\x83"));
  EXPECT_EQ(Load(SiteName("alice")), "pa55word");
  // The literal is split because a hex escape takes every hex digit that follows: "\xA01234567" in
  // one piece would be a single oversized escape. The bytes number 11, the characters after
  // trimming 7.
  Error err = Save(SiteName("alice"),
                   "\xC2\xA0"
                   "1234567"
                   "\xC2\xA0");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "use at least 8 characters");
}

TEST_F(VaultTest, UnreadableSecretsLoadAsEmpty) {
  EXPECT_EQ(Load(SiteName("nobody")), "");
  EXPECT_FALSE(Has(SiteName("nobody")));

  ASSERT_FALSE(MakeDirs(home_ + "/vault", 0700));
  ASSERT_FALSE(WriteFileAtomic(file("job-site-password-empty"), "", 0600));
  // Has goes by the file being there, not by whether it opens, so an empty file counts as present
  // while Load yields nothing.
  EXPECT_TRUE(Has("job-site-password-empty"));
  EXPECT_EQ(Load("job-site-password-empty"), "");

  // Sealed under another user's key: present, but reads as absent.
  seal::SetKeyFileForTest(dir_ + "/otheruser/seal.key");
  ASSERT_FALSE(Save(SiteName("bob"), "bobs-secret"));
  seal::SetKeyFileForTest(dir_ + "/userdata/seal.key");
  ASSERT_FALSE(Save(SiteName("alice"), "alices-secret"));  // makes this user's key
  EXPECT_TRUE(Has(SiteName("bob")));
  EXPECT_EQ(Load(SiteName("bob")), "");
  EXPECT_EQ(Load(SiteName("alice")), "alices-secret");

  // A damaged blob reads as absent.
  auto raw = ReadFile(file("job-site-password-alice"));
  ASSERT_TRUE(raw);
  std::string bad = *raw;
  // One flipped bit in the last byte keeps the length the same, so only the seal's own check can
  // notice the damage.
  bad.back() = static_cast<char>(bad.back() ^ 0x40);
  ASSERT_FALSE(WriteFileAtomic(file("job-site-password-alice"), bad, 0600));
  EXPECT_EQ(Load(SiteName("alice")), "");
}

TEST_F(VaultTest, DeleteRemovesAndToleratesMissing) {
  // Deleting a missing secret is a success, so callers need not ask Has first.
  EXPECT_FALSE(Delete(SiteName("ghost")));
  EXPECT_FALSE(Has(SiteName("ghost")));
  ASSERT_FALSE(Save(SiteName("alice"), "pa55word"));
  ASSERT_FALSE(Delete(SiteName("alice")));
  EXPECT_FALSE(Has(SiteName("alice")));
  EXPECT_EQ(Load(SiteName("alice")), "");
}

TEST_F(VaultTest, NamesThatAreNotPlainFileNamesAreRefused) {
  ASSERT_FALSE(MakeDirs(home_ + "/vault", 0700));
  // This is where "../outside" would land from inside the vault once ".bin" is added; it must
  // survive the Delete below.
  ASSERT_FALSE(WriteFileAtomic(home_ + "/outside.bin", "x", 0600));
  for (std::string name : {"", "../outside", "a/b", "a.b", "a b", "job-site-password-ä", ".."}) {
    Error err = Save(name, "long enough secret");
    ASSERT_TRUE(err) << Quoted(name);
    EXPECT_NE(err.message().find("invalid secret name"), std::string::npos);
    EXPECT_EQ(err.message().find("long enough secret"), std::string::npos);  // never echoed
    EXPECT_EQ(Load(name), "");
    EXPECT_FALSE(Has(name)) << name;
    // Unlike a well-formed name with no file, a malformed name makes Delete report an error.
    EXPECT_TRUE(Delete(name)) << name;
  }
  EXPECT_TRUE(FileExists(home_ + "/outside.bin"));
  EXPECT_TRUE(fs::is_empty(home_ + "/vault"));
}

TEST_F(VaultTest, SystemFailuresComeBackWithoutTheSecret) {
  // The vault folder cannot be made: a plain file stands in its place.
  ASSERT_FALSE(MakeDirs(home_, 0700));
  ASSERT_FALSE(WriteFileAtomic(home_ + "/vault", "not a folder", 0600));
  Error err = Save(SiteName("alice"), "pa55word-123");
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("vault"), std::string::npos) << err.message();
  EXPECT_EQ(err.message().find("pa55word"), std::string::npos);
}

// A vault folder left open to others (made by hand, an old version, a copy) is tightened to
// 0700 on the next use; one that belongs to another user is refused.
TEST_F(VaultTest, OpenFolderIsTightenedForeignOneRefused) {
  ASSERT_FALSE(Save(SiteName("alice"), "pa55word-123"));
  const std::string vault = home_ + "/vault";
  ASSERT_EQ(::chmod(vault.c_str(), 0777), 0);
  // A load alone is enough to tighten the folder; the 0755 round below shows the same for a save.
  EXPECT_EQ(Load(SiteName("alice")), "pa55word-123");
  EXPECT_EQ(modeOf(vault), 0700u);
  ASSERT_EQ(::chmod(vault.c_str(), 0755), 0);
  ASSERT_FALSE(Save(SiteName("bob"), "pa55word-456"));
  EXPECT_EQ(modeOf(vault), 0700u);

  // The skip ends the test here, after the tightening checks have already run.
  if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
  ASSERT_EQ(::chown(vault.c_str(), 65534, 65534), 0);
  Error err = Save(SiteName("alice"), "pa55word-789");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "the vault folder " + vault + " belongs to another user");
  // Load has no way to return an error, so a refused folder looks like an absent secret.
  EXPECT_EQ(Load(SiteName("alice")), "");
}

TEST_F(VaultTest, ConcurrentSavesLeaveOneWholeFile) {
  const std::vector<std::string> secrets = {"first-secret-value", "second-secret-value-longer"};
  std::vector<std::thread> threads;
  for (const auto& s : secrets) {
    // Both threads write the same name 40 times each, so the replacements overlap; the captured
    // reference stays valid because the threads are joined before secrets goes out of scope.
    threads.emplace_back([&s] {
      for (int i = 0; i < 40; ++i) EXPECT_FALSE(Save(SiteName("alice"), s));
    });
  }
  for (auto& t : threads) t.join();
  std::string got = Load(SiteName("alice"));
  EXPECT_TRUE(got == secrets[0] || got == secrets[1]) << got.size();
  // No temporary files remain beside the secret.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(home_ + "/vault")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"job-site-password-alice.bin"});
}

TEST_F(VaultTest, MigrateSharedWithOneProfile) {
  ASSERT_FALSE(Save(LegacyShared(), "legacy-secret"));
  MigrateShared({"alice"});
  EXPECT_FALSE(Has(LegacyShared()));
  EXPECT_EQ(Load(SiteName("alice")), "legacy-secret");
  EXPECT_EQ(modeOf(file("job-site-password-alice")), 0600u);

  // A profile that has its own secret keeps it; the legacy file stays.
  ASSERT_FALSE(Save(LegacyShared(), "legacy-again"));
  MigrateShared({"alice"});
  // Alice still holds the value moved by the first migration, not "legacy-again", so a second run
  // overwrites nothing.
  EXPECT_EQ(Load(SiteName("alice")), "legacy-secret");
  EXPECT_EQ(Load(LegacyShared()), "legacy-again");
}

TEST_F(VaultTest, MigrateSharedNeverMovesWithZeroOrSeveralProfiles) {
  ASSERT_FALSE(Save(LegacyShared(), "legacy-secret"));
  MigrateShared({});
  MigrateShared({"alice", "bob"});
  EXPECT_TRUE(Has(LegacyShared()));
  EXPECT_FALSE(Has(SiteName("alice")));
  EXPECT_FALSE(Has(SiteName("bob")));
  EXPECT_EQ(Load(LegacyShared()), "legacy-secret");
  // Without a legacy secret nothing happens either.
  ASSERT_FALSE(Delete(LegacyShared()));
  // One profile would qualify for the move, so the missing legacy secret is the only thing that
  // prevents it.
  MigrateShared({"alice"});
  EXPECT_FALSE(Has(SiteName("alice")));
}

}  // namespace
}  // namespace quorvel::vault
