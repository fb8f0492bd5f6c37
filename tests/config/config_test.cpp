/*
 * Checks how a profile is loaded, saved, located, validated and turned into JSON, mostly against
 * real files in a temporary data folder. The fixture-based tests write a profile.yaml, or let Save
 * write it, and then read the result back through Load, so the loader's overlay on the defaults
 * and the writer are tested against each other. The plain tests further down need no folder and
 * work on profiles built in memory. Many tests run a table of cases under SCOPED_TRACE, which
 * names the failing case. Where a limit or a memory peak belongs to the whole process, the check
 * runs in a forked child that reports through its exit code.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"
#include "config/profile_json.h"
#include "support/env_vars.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace quorvel;
using namespace quorvel::config;

namespace {

// A fresh data folder per test, named by QUORV_HOME, removed afterwards.
class DataDir : public ::testing::Test {
 protected:
  // Stops the test before it builds a path: with an empty home, profileDir("t") would become
  // "/profiles/t", at the root of the file system.
  void SetUp() override { ASSERT_FALSE(home_.empty()); }
  std::string profileDir(const std::string& id) { return home_ + "/profiles/" + id; }
  // The calls return an error that tests true on failure, hence ASSERT_FALSE for success. A failed
  // ASSERT leaves only this helper, not the test that called it, so the caller goes on.
  void writeProfile(const std::string& id, const std::string& yaml) {
    ASSERT_FALSE(MakeDirs(profileDir(id)));
    ASSERT_FALSE(WriteFileAtomic(profileDir(id) + "/profile.yaml", yaml));
  }
  // Writes the text as profile "t" and loads it. ASSERT cannot be used in a function that returns
  // a value, so a failed load is recorded with EXPECT and an empty Profile{}, not Default(), goes
  // back to the caller.
  Profile load(const std::string& yaml) {
    writeProfile("t", yaml);
    auto p = Load("t");
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
    return p ? *p : Profile{};
  }
  // Must stay above home_: members are initialised in declaration order, and home_ is copied from
  // this object's path.
  quorvel::testing::DataHome data_{"qv-config"};
  const std::string home_ = data_.path();
};

// Compares whole profiles through one text, so a differing field shows up in the failure output.
// The JSON form leaves out the snapshot's profile id, so tests that care about it compare it
// separately.
std::string dump(const Profile& p) { return ToJson(p).dump(); }

}  // namespace

// --- overlay of the profile file on the defaults ---

TEST_F(DataDir, OverlayRules) {
  struct Case {
    const char* name;
    const char* yaml;
    // Runs on the loaded profile after the load itself has been checked.
    std::function<void(const Profile&)> check;
  };
  const std::vector<Case> cases = {
      {"only the name keeps every default", "user:\n  name: Anita\n",
       [](const Profile& p) {
         // The expected value is built from Default() and not spelled out, so a changed default
         // does not break the case. The name "t" is the id passed to Load; the file does not set
         // it.
         Profile d = Default();
         d.user.name = "Anita";
         d.name = "t";
         EXPECT_EQ(dump(p), dump(d));
         EXPECT_EQ(p.search.locationAliases.size(), 6u);
       }},
      {"an empty file is all defaults", "",
       [](const Profile& p) {
         Profile d = Default();
         d.name = "t";
         EXPECT_EQ(dump(p), dump(d));
       }},
      {"an alias city of its own is added to the six", "search:\n  location_aliases:\n    Pune: [poona]\n",
       [](const Profile& p) {
         // Maps merge by key: six default cities plus Pune make seven, and Delhi keeps its five
         // default aliases.
         ASSERT_EQ(p.search.locationAliases.size(), 7u);
         EXPECT_EQ(p.search.locationAliases.at("Pune"), std::vector<std::string>{"poona"});
         EXPECT_EQ(p.search.locationAliases.at("Delhi").size(), 5u);
       }},
      {"the same city replaces its entry", "search:\n  location_aliases:\n    Delhi: [ncr]\n",
       [](const Profile& p) {
         // Merging stops at the key: the list under Delhi is replaced, not extended, so "ncr" is
         // its one alias and the count stays at six.
         EXPECT_EQ(p.search.locationAliases.size(), 6u);
         EXPECT_EQ(p.search.locationAliases.at("Delhi"), std::vector<std::string>{"ncr"});
       }},
      {"null empties a map", "search:\n  location_aliases: null\n",
       [](const Profile& p) { EXPECT_TRUE(p.search.locationAliases.empty()); }},
      {"a list replaces the default whole",
       "scoring:\n  seniority_top: [boss]\nlimits:\n  delay_between_actions_sec: [1]\n",
       [](const Profile& p) {
         // Lists do not merge, in contrast to the alias map above. Leaving seniority_mid out of
         // the same section keeps its five defaults.
         EXPECT_EQ(p.scoring.seniorityTop, std::vector<std::string>{"boss"});
         EXPECT_EQ(p.limits.delayBetweenActionsSec, std::vector<double>{1});
         EXPECT_EQ(p.scoring.seniorityMid.size(), 5u);
       }},
      {"null empties a list, leaves a plain value and a section",
       "filters:\n  skip_title_keywords: ~\nportal: null\nscoring: null\nlimits:\n  daily_cap:\n",
       [](const Profile& p) {
         // Null is written in three ways here: "~", "null" and nothing after the colon. It clears
         // a list, but a plain value or a whole section under null keeps its defaults, so the
         // cutoff stays 65 and the cap 20.
         EXPECT_TRUE(p.filters.skipTitleKeywords.empty());
         EXPECT_EQ(p.portal, "naukri");
         EXPECT_EQ(p.scoring.cutoff, 65);
         EXPECT_EQ(p.limits.dailyCap, 20);
       }},
      {"optional values: given, zero and null",
       "user:\n  current_ctc_lpa: 0\n  expected_ctc_lpa: 18.5\n  notice_period_days: null\n",
       [](const Profile& p) {
         // Zero is a given value and must not be confused with an absent one; null makes the
         // optional empty.
         EXPECT_EQ(p.user.currentCTC, std::optional<double>(0));
         EXPECT_EQ(p.user.expectedCTC, std::optional<double>(18.5));
         EXPECT_FALSE(p.user.noticePeriodDays.has_value());
       }},
      {"a daily cap of 0 loads as 10, null skill years as an empty map",
       "linkedin:\n  daily_cap: 0\nanswers:\n  skill_years: null\n",
       [](const Profile& p) {
         // Differs from limits.daily_cap, which has a default of 20: here a 0 in the file is
         // already turned into 10 when it is loaded.
         EXPECT_EQ(p.linkedIn.dailyCap, 10);
         EXPECT_TRUE(p.answers.skillYears.empty());
       }},
      {"unknown keys and the page-only name are ignored",
       "name: other\nfuture: {a: 1}\nuser:\n  shoe_size: 44\n  name: A\n",
       [](const Profile& p) {
         // The profile's name is the id it was loaded by, so a "name: other" at the top level has
         // no effect, while user.name is an ordinary field.
         EXPECT_EQ(p.name, "t");
         EXPECT_EQ(p.user.name, "A");
       }},
      {"plain scalars read as text, words as booleans",
       "user:\n  phone: 9876543210\n  reviewed: yes\n  willing_to_relocate: False\n",
       [](const Profile& p) {
         // An unquoted phone number looks like a number in YAML but is kept as the text written.
         // "yes" and "False" show that boolean words are accepted beyond plain true and false.
         EXPECT_EQ(p.user.phone, "9876543210");
         EXPECT_TRUE(p.user.reviewed);
         EXPECT_FALSE(p.user.willingToRelocate);
       }},
      {"stacks start from their own defaults",
       "search:\n  stacks:\n    - name: Go\n      queries: [golang]\n      keywords: [go]\n    - name: Off\n "
       "     disabled: true\n",
       [](const Profile& p) {
         // The second entry gives just a name and the disabled flag and is still loaded.
         // ActiveStacks drops it, so two stacks give one active.
         ASSERT_EQ(p.search.stacks.size(), 2u);
         EXPECT_EQ(p.search.stacks[0].name, "Go");
         EXPECT_EQ(p.search.stacks[0].fullMatchHits, 0);
         EXPECT_TRUE(p.search.stacks[1].disabled);
         ASSERT_EQ(p.search.ActiveStacks().size(), 1u);
         EXPECT_EQ(p.search.ActiveStacks()[0].name, "Go");
       }},
      {"the snapshot keeps its portal id from the file",
       "naukri_snapshot:\n  profile_id: abc\n  notice_days: 30\n  skill_years: {go: 2}\n",
       [](const Profile& p) {
         // The profile id is readable from the file, unlike in the page's JSON form, which omits
         // it.
         ASSERT_TRUE(p.naukri.has_value());
         EXPECT_EQ(p.naukri->profileID, "abc");
         EXPECT_EQ(p.naukri->noticeDays, std::optional<int>(30));
         EXPECT_EQ(p.naukri->skillYears.at("go"), 2);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(load(c.yaml));
  }
}

// Feeds Load one broken file at a time and checks that the failure is an error value with the
// profile's name in front, never a crash or a half-read profile.
TEST_F(DataDir, BadFilesGiveTheLoadersError) {
  struct Case {
    std::string yaml;
    std::string cause;  // contained in the message after `profile "t": `
  };
  // The cases go from wrong types, through broken YAML and raw bytes, to aliases that expand. In
  // the chain from a to f each level repeats the one before ten times: a holds 10 texts, b 100,
  // and so on up to 1,000,000 in f, from a file of a few hundred bytes. The count must therefore
  // include what aliases stand for, not just what is written.
  const std::vector<Case> cases = {
      {"user:\n  name: A\n  experience_years: lots\n",
       "line 3: user.experience_years: want a number, got \"lots\""},
      {"search:\n  locations: Pune\n", "line 2: search.locations: want a list, got \"Pune\""},
      {"user: [1, 2]\n", "line 1: user: want a mapping, got a list"},
      {"limits:\n  daily_cap: 2.5\n", "limits.daily_cap: want a whole number, got \"2.5\""},
      {"user:\n  reviewed: maybe\n", "user.reviewed: want true or false, got \"maybe\""},
      {"scoring:\n  cutoff: \"65\"\n", "scoring.cutoff: want a number"},
      {"search:\n  stacks:\n    - name: [x]\n", "search.stacks[0].name: want a text, got a list"},
      {"answers:\n  skill_years: {go: lots}\n", "answers.skill_years.go: want a number"},
      {"just text\n", "want a mapping, got \"just text\""},
      {"user: [\n", "line"},
      {"a: b: c\n", "line"},
      {std::string("\x00\xff\xfe\x01\x02[{\x80", 9), ""},
      {"x: &a [1]\ny: *b\n", ""},
      {std::string(5000, '['), ""},
      {"a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
       "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
       "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\nf: [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n",
       "too many values"},
      {"a: &a [1, *a]\n", "line 1: an alias names the value that holds it"},
      // 17 copies of a 1 MB text: few values, but more text than a profile can hold.
      {"a: &a " + std::string(1 << 20, 'x') +
           "\nb: [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n",
       "the values in the file are too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    // Each round overwrites the same profile "t", so the cases do not build on each other.
    writeProfile("t", c.yaml);
    auto p = Load("t");
    ASSERT_FALSE(p.has_value());
    const std::string& msg = p.error().message();
    EXPECT_TRUE(StartsWith(msg, "profile \"t\": ")) << msg;
    // An empty cause is found at position 0 of any message, so those cases check just that the
    // load fails with the usual prefix.
    EXPECT_NE(msg.find(c.cause), std::string::npos) << msg;
  }
}

// The caps hold while the file is read: a file of two million values never becomes a tree of
// them all (in a child, whose peak memory is its own).
TEST_F(DataDir, ManyValuesAreRefusedWhileTheFileIsRead) {
  // About 1.9 million two-byte entries make roughly 3.8 million bytes, under the 4 MB (4,194,304
  // byte) size limit checked below. The file is thus refused for its number of values and not for
  // its size.
  std::string yaml = "search:\n  locations: [";
  for (int i = 0; i < 1'900'000; ++i) yaml += "a,";
  yaml += "a]\n";
  ASSERT_LT(yaml.size(), 4u << 20);
  writeProfile("t", yaml);
  // Lets go of the big text before the fork, so that it need not count in the child's starting
  // memory.
  yaml.clear();
  yaml.shrink_to_fit();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit on both paths: returning would run the rest of the test program
  // a second time and the fixture's cleanup on a folder the parent still uses.
  if (pid == 0) {
    struct rusage before {
    }, after{};
    // ru_maxrss is a peak that does not fall, so the growth between the two readings shows what
    // Load needed at its highest point, even if it has freed the memory by then.
    getrusage(RUSAGE_SELF, &before);
    auto p = Load("t");
    getrusage(RUSAGE_SELF, &after);
    if (p || p.error().message().find("too many values") == std::string::npos) _exit(2);
    // On Linux the figure is in KB, so the limit is 150 * 1024 = 153,600 KB, or 150 MB.
    _exit(after.ru_maxrss - before.ru_maxrss > 150 * 1024 ? 3 : 0);  // KB
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  // False if a signal ended the child, for example a crash; the exit code has a meaning only after
  // this check.
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0) << "2: not refused as too many values; 3: peak memory over 150 MB";
}

// Covers ids that are empty, hold a slash, a space or dots, or are too long. The limit is 40
// characters: 41 are an invalid name, while 40 pass the name check and get as far as "not found".
TEST_F(DataDir, LoadRefusesBadIdsAndMissingFiles) {
  for (std::string id : {std::string(), std::string("a/b"), std::string(".."), std::string("../t"),
                         std::string(41, 'a'), std::string("bad id")}) {
    auto p = Load(id);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().message(), "invalid profile name " + Quoted(id));
  }
  // Refused loads leave no trace: not even the profiles folder is created.
  EXPECT_FALSE(fs::exists(home_ + "/profiles"));
  auto p = Load("nobody");
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().message(), "profile \"nobody\" not found");
  EXPECT_TRUE(Load(std::string(40, 'a')).error().message().find("not found") != std::string::npos);
}

// Only an absent profile is "not found"; any other failure says what it is.
TEST_F(DataDir, LoadTellsWhyAProfileCannotBeRead) {
  // A sibling of the data folder, not a part of it, so the test removes it itself at the end.
  const std::string outside = data_.path() + "-outside";
  ASSERT_FALSE(MakeDirs(outside));
  ASSERT_FALSE(WriteFileAtomic(outside + "/profile.yaml", "user:\n  name: Elsewhere\n"));
  ASSERT_FALSE(MakeDirs(home_ + "/profiles"));
  fs::create_symlink(outside, profileDir("linked"));
  ASSERT_FALSE(MakeDirs(profileDir("fifo")));
  // A plain open of a FIFO for reading waits until someone opens it for writing. Nobody does here,
  // so a load that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((profileDir("fifo") + "/profile.yaml").c_str(), 0600), 0);
  ASSERT_FALSE(MakeDirs(profileDir("empty")));
  // A regular file in the place where a profile's folder is expected.
  ASSERT_FALSE(WriteFileAtomic(home_ + "/profiles/plain", "x"));
  ASSERT_FALSE(MakeDirs(profileDir("huge")));
  ASSERT_FALSE(WriteFileAtomic(profileDir("huge") + "/profile.yaml", ""));
  // Grows the empty file to 4,194,305 bytes, one over the limit, without writing 4 MB of content.
  fs::resize_file(profileDir("huge") + "/profile.yaml", (4u << 20) + 1);
  // The refusals name no path, so the page may show them; their causes keep the full text.
  struct Case {
    std::string id, want, cause;
  } cases[] = {
      {"linked", "profile \"linked\": its folder is a link, not a folder",
       "profiles/linked is a link, not a folder: it points to " + outside},
      {"fifo", "profile \"fifo\": read profile.yaml: not a regular file",
       "read " + profileDir("fifo") + "/profile.yaml: not a regular file"},
      {"huge", "profile \"huge\": read profile.yaml: larger than 4 MB",
       "read " + profileDir("huge") + "/profile.yaml: larger than 4 MB"},
      {"plain", "profile \"plain\": its folder is not a folder", "profiles/plain is not a folder"},
      {"empty", "profile \"empty\" not found", ""},
  };
  for (const auto& c : cases) {
    Error e = Load(c.id).error();
    EXPECT_EQ(e.message(), c.want) << c.id;
    EXPECT_EQ(e.message().find('/'), std::string::npos) << c.id;
    if (!c.cause.empty()) {
      // The full text sits two steps down the error's chain of causes. The message at the top is
      // the short one that was compared above.
      EXPECT_EQ(e.cause().cause().message(), c.cause) << c.id;
    }
  }

  // Out of descriptors: the reason, not "not found".
  writeProfile("t", "user:\n  name: T\n");
  // Done in a child because the limit counts for the whole process: the test itself still needs
  // files afterwards.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit none {
      0, 0
    };
    // Sets the soft and the hard limit to 0. Descriptors that are already open stay usable, but a
    // new open fails, and an unprivileged process cannot raise the hard limit again.
    setrlimit(RLIMIT_NOFILE, &none);
    auto p = Load("t");
    _exit(!p && p.error().message().find("too many open files") != std::string::npos ? 0 : 2);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0) << "the load did not name the missing descriptors";
  fs::remove_all(outside);
}

// The folders written into are the profile's own: a link in place of any of them (the profiles
// folder too) is refused, named, and nothing is made or written through it.
TEST_F(DataDir, FoldersAndSaveRefuseLinks) {
  const std::string outside = data_.path() + "-outside";
  struct Case {
    std::string link;  // in the data folder
    bool whole;        // the profile is refused, not one of its folders
    size_t listed;     // entries of ListProfiles
  };
  const std::vector<Case> cases = {
      {"profiles", true, 0},          {"profiles/p", true, 1},
      {"profiles/p/logs", false, 1},  {"profiles/p/reports", false, 1},
      {"profiles/p/debug", false, 1}, {"profiles/p/browser", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // Each round starts from a real profile and an empty outside folder, so a link left by the
    // previous case cannot influence the next.
    fs::remove_all(home_ + "/profiles");
    ASSERT_FALSE(MakeDirs(outside));
    writeProfile("p", "user:\n  name: P\n");
    // Loaded while the folders are still real. The link is put in afterwards, so Folder, CheckDir
    // and Save must look at the disk when they are called and not rely on what Load found.
    Profile p = *Load("p");
    const std::string at = home_ + "/" + c.link;
    // A symlink cannot be created over an existing entry, so the real folder goes first; where
    // there is none yet, remove_all does nothing.
    fs::remove_all(at);
    fs::create_symlink(outside, at);
    const std::string why = c.link + " is a link, not a folder: it points to " + outside;

    for (const std::string sub : {"logs", "reports", "debug", "browser"}) {
      auto f = p.Folder(sub);
      // A link at the profiles folder or the profile's own folder blocks all four subfolders, with
      // the error naming that upper link. With "profiles/p/logs" just "logs" is refused, and the
      // other three must come back as real folders.
      if (c.whole || EndsWith(c.link, "/" + sub)) {
        ASSERT_FALSE(f) << sub;
        EXPECT_EQ(f.error().message(), why) << sub;
      } else {
        ASSERT_TRUE(f) << sub << ": " << f.error().message();
        EXPECT_FALSE(fs::is_symlink(*f)) << sub;
      }
    }
    if (c.whole) {
      EXPECT_EQ(p.CheckDir().message(), why);
      EXPECT_EQ(p.Save().message(), why);
      EXPECT_EQ(Load("p").error().message(),
                c.link == "profiles" ? "profile \"p\": the profiles folder is a link, not a folder"
                                     : "profile \"p\": its folder is a link, not a folder");
    }
    // A linked profiles folder lists nothing, but a linked profile is still listed, although the
    // folder it points to holds no profile file.
    EXPECT_EQ(ListProfiles().size(), c.listed);
    // The proof that the calls above wrote nothing through the link, whatever errors they
    // returned.
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove_all(outside);
  }
}

// Links above the data folder are the user's own layout: a data folder reached through one (or
// being one) is used like any other.
TEST_F(DataDir, LinksAboveTheDataFolderAreFollowed) {
  const std::string real = data_.path() + "-real";
  ASSERT_FALSE(MakeDirs(real + "/data"));
  // Two layouts with the same target: one has the link in the middle of the path, the other has
  // the data folder itself as the link.
  fs::create_symlink(real, data_.sub("via"));
  fs::create_symlink(real + "/data", data_.sub("home"));
  for (const std::string& home : {data_.sub("via/data"), data_.sub("home")}) {
    SCOPED_TRACE(home);
    quorvel::testing::EnvVar at("QUORV_HOME", home.c_str());
    // Both rounds end up in the same real folder, so the second one saves over the profile left by
    // the first.
    Profile p = Default();
    p.name = "p";
    ASSERT_FALSE(p.Save());
    auto loaded = Load("p");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_FALSE(loaded->CheckDir());
    for (const char* sub : {"logs", "reports", "debug", "browser"}) {
      auto f = loaded->Folder(sub);
      ASSERT_TRUE(f) << sub << ": " << f.error().message();
      // Looks at the real path and not at the one Folder returned, which shows that the folder was
      // made behind the link.
      EXPECT_TRUE(fs::is_directory(real + "/data/profiles/p/" + sub)) << sub;
    }
    EXPECT_EQ(ListProfiles(), std::vector<std::string>{"p"});
  }
  fs::remove_all(real);
}

// --- save ---

TEST_F(DataDir, SaveAndLoadRoundTrip) {
  // Fills the profile with values that are easily lost on the way through YAML, so that reading
  // back gives the same only if the writer quotes and the reader types them correctly.
  Profile p = Default();
  p.name = "anita";
  p.label = "Anita S";
  p.user.name = "Anita";
  // The leading zero would vanish if the text were read back as a number.
  p.user.phone = "0123";
  // Unquoted, these would come back as a boolean, a null, a mapping, a comment, a text without its
  // leading space, and a number.
  p.user.keySkills = {"true", "null", "a: b", "#tag", " pad", "12.5", "~"};
  // A zero must not be saved as absent.
  p.user.currentCTC = 0;
  p.user.expectedCTC = 18.5;
  p.user.noticePeriodDays = 30;
  p.search.locations = {"Pune"};
  p.search.locationAliases["Delhi"] = {"ncr"};
  p.search.locationAliases["Pune"] = {};
  p.search.stacks = {{"Go", {"golang"}, {"go"}, {"grpc"}, 3, true}, {"Py", {"python"}, {"py"}, {}, 0, false}};
  p.scoring.weights.seniority = 10.4;
  p.filters.minSalaryLPA = 12;
  // The key "null" must also come back as text, and the value below it holds a line break that has
  // to survive.
  p.answers.skillYears = {{"C++", 3.5}, {"null", 1}};
  p.answers.skillYearsWhy = {{"C++", "line\nbreak"}};
  p.answers.custom = {{{"notice"}, {"buyout"}, "30 days", {}}};
  p.importedFields = {"user.headline"};
  p.naukri = NaukriSnapshot{};
  p.naukri->profileID = "np-1";
  p.naukri->currentCTC = 9;
  ASSERT_FALSE(p.Save());
  // A profile built in memory has its folder filled in by Save.
  EXPECT_EQ(p.dir, profileDir("anita"));

  auto text = ReadFile(profileDir("anita") + "/profile.yaml");
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(StartsWith(*text, "# Quorvel profile. Easiest to edit in the app; hand edits are fine too.\n"));
  // The mask drops the file type and keeps the permission bits: readable by all, writable by the
  // owner.
  EXPECT_EQ(fs::status(profileDir("anita") + "/profile.yaml").permissions() & fs::perms::all,
            fs::perms(0644));

  auto back = Load("anita");
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(dump(*back), dump(p));
  // Compared by itself because dump() does not contain it.
  EXPECT_EQ(back->naukri->profileID, "np-1");
}

TEST_F(DataDir, SaveKeyOrderAndOmissions) {
  Profile p = Default();
  p.name = "x";
  p.search.stacks = {{"Go", {"q"}, {"k"}, {}, 0, false}};
  ASSERT_FALSE(p.Save());
  std::string t = *ReadFile(profileDir("x") + "/profile.yaml");
  // Top-level keys in declaration order; empty ones that are omitted are absent.
  size_t last = 0;
  // The leading line break makes the search match unindented keys, that is the top level. Each key
  // must lie further into the text than the one before it.
  for (const char* key : {"\nportal:", "\nuser:", "\nsearch:", "\nscoring:", "\nfilters:", "\nlimits:",
                          "\nschedule:", "\nanswers:", "\nbrowser:", "\nlinkedin:"}) {
    size_t at = t.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  // The unindented "\nname:" does not match the user's indented name. The stack above was given 0
  // match hits and is not disabled, and both keys are left out for those values.
  for (const char* absent :
       {"\nname:", "\nlabel:", "imported_fields", "naukri_snapshot", "must_have_any", "full_match_hits",
        "disabled", "skill_years_why", "skill_years_read_at", "connected_at: \"\"\n  enabled"}) {
    EXPECT_EQ(t.find(absent), std::string::npos) << absent;
  }
  // Not everything empty is omitted: an absent notice period is written as null and an empty skill
  // map as {}, so these keys stay visible to someone editing by hand.
  EXPECT_NE(t.find("notice_period_days: null"), std::string::npos);
  EXPECT_NE(t.find("skill_years: {}"), std::string::npos);
}

TEST_F(DataDir, SaveRefusesInvalidNames) {
  for (std::string name : {std::string(), std::string("../evil"), std::string("a/b"), std::string(41, 'x')}) {
    Profile p = Default();
    p.name = name;
    Error err = p.Save();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "invalid profile name " + Quoted(name));
  }
  // Nothing is created for a refused name. Taken as a path below the profiles folder, "../evil"
  // would end up beside it, which the next check looks for.
  EXPECT_FALSE(fs::exists(home_ + "/profiles"));
  EXPECT_FALSE(fs::exists(home_ + "/evil"));
}

// What Load would refuse, Save refuses before it makes or writes anything: a new profile leaves
// no folder, a saved one keeps its file.
TEST_F(DataDir, SaveRefusesWhatLoadWouldRefuse) {
  Profile kept = Default();
  kept.name = "kept";
  kept.user.name = "Old";
  ASSERT_FALSE(kept.Save());
  const std::string keptFile = *ReadFile(profileDir("kept") + "/profile.yaml");
  const std::string tooLarge =
      "the profile would be larger than 4 MB, more than a profile may hold, so it was not saved";
  struct Case {
    std::string what;
    // Makes one change to an otherwise default profile, so the reason reported comes from that
    // change alone.
    std::function<void(Profile&)> spoil;
    std::string why;
  } cases[] = {
      {"a headline past the file's cap", [](Profile& p) { p.user.headline = std::string(4u << 20, 'a'); },
       tooLarge},
      {"more values than Load reads, within the cap",
       [](Profile& p) { p.search.locations.assign(250'000, "a"); },
       "the profile would not read back (too many values in the file), so it was not saved"},
      {"a number that reads back as none", [](Profile& p) { p.user.experienceYears = std::nan(""); },
       "the profile would not read back (line 11: user.experience_years: want a number, got \"NaN\"), so it "
       "was not saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same fault is tried on a profile that does not exist yet and on one with a good file,
    // since a refusal must leave both as they were.
    for (const std::string id : {"fresh", "kept"}) {
      Profile p = Default();
      p.name = id;
      c.spoil(p);
      Error e = p.Save();
      EXPECT_EQ(e.message(), c.why) << id;
      // The reasons differ in wording but share one kind, so a caller can recognise them without
      // comparing text.
      EXPECT_TRUE(e.is(ErrUnreadableProfile())) << id;
    }
    EXPECT_FALSE(fs::exists(profileDir("fresh")));
    // An unreadable or missing file becomes an empty text here and fails the comparison too.
    EXPECT_EQ(ReadFile(profileDir("kept") + "/profile.yaml").value_or(""), keptFile);
  }
  // At the cap it is saved, and reads back.
  Profile big = Default();
  big.name = "big";
  big.user.headline = std::string(4u << 20, 'a');
  // Takes 4 KB off the 4 MB headline: 4,194,304 - 4,096 = 4,190,208 characters. The space left
  // over holds the other keys, so the complete file stays within the limit.
  big.user.headline.resize(big.user.headline.size() - (4u << 10));
  ASSERT_FALSE(big.Save());
  EXPECT_EQ(Load("big")->user.headline, big.user.headline);
}

TEST_F(DataDir, FailedSaveKeepsTheOldFile) {
  Profile p = Default();
  p.name = "keep";
  p.user.name = "Old";
  ASSERT_FALSE(p.Save());
  const std::string path = profileDir("keep") + "/profile.yaml";
  const std::string before = *ReadFile(path);

  // A file-size limit makes the write fail part-way, as a full disk would.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the file-size limit raises SIGXFSZ, whose default action ends the process. With the
  // signal ignored the write returns an error instead, which is what Save has to handle.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Lowers the soft limit only, so that it can be raised again afterwards. The comment line at the
  // top of a profile file is already longer than 64 bytes, so the write cannot complete.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  p.user.name = "New";
  Error err = p.Save();
  // The limit and the handler are put back before the first check: a failing ASSERT returns at
  // once and would leave the later tests with the 64-byte limit.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(err);
  EXPECT_EQ(*ReadFile(path), before);
  EXPECT_EQ(Load("keep")->user.name, "Old");
  int files = 0;
  // One regular file is expected, profile.yaml; a leftover temporary file would make it two.
  for (const auto& e : fs::directory_iterator(profileDir("keep"))) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

// --- data folder and paths ---

TEST_F(DataDir, DataFolderChoice) {
  // Walks down the order of choice: QUORV_HOME, then XDG_CONFIG_HOME, then .config below HOME, and
  // last a plain relative name. Each step removes the source that won before.
  EXPECT_EQ(Home(), home_);
  EXPECT_EQ(ProfilesDir(), home_ + "/profiles");

  quorvel::testing::EnvVars env;
  env.Set("QUORV_HOME", "");  // empty counts as unset
  env.Set("XDG_CONFIG_HOME", "/xdg/conf");
  EXPECT_EQ(Home(), "/xdg/conf/Quorvel");
  env.Unset("XDG_CONFIG_HOME");
  env.Set("HOME", "/home/anita");
  EXPECT_EQ(Home(), "/home/anita/.config/Quorvel");
  env.Set("XDG_CONFIG_HOME", "relative");
  // HOME is still set at this point, yet a relative XDG_CONFIG_HOME does not fall through to it:
  // the result is the bare name.
  EXPECT_EQ(Home(), "Quorvel");
  env.Unset("XDG_CONFIG_HOME");
  env.Unset("HOME");
  EXPECT_EQ(Home(), "Quorvel");

  // A "data" folder beside the executable wins over the configuration folder.
  std::string data = fs::read_symlink("/proc/self/exe").parent_path().string() + "/data";
  // Skipped when such a folder exists already, so the test neither uses nor removes one it did not
  // make.
  if (!fs::exists(data)) {
    fs::create_directory(data);
    EXPECT_EQ(Home(), data);
    fs::remove(data);
  }
}

TEST_F(DataDir, ListProfilesAndPaths) {
  EXPECT_TRUE(ListProfiles().empty());
  writeProfile("zed", "");
  writeProfile("Anita", "");
  writeProfile("anita", "");
  ASSERT_FALSE(MakeDirs(profileDir("empty")));
  ASSERT_FALSE(WriteFileAtomic(home_ + "/profiles/file", "x"));
  // The order is by character code, so the capital "Anita" comes before "anita". A folder without
  // a profile file and a plain file among the folders are not listed.
  EXPECT_EQ(ListProfiles(), (std::vector<std::string>{"Anita", "anita", "zed"}));

  Profile p = *Load("zed");
  EXPECT_EQ(p.DBPath(), profileDir("zed") + "/jobs.sqlite3");
  // DBPath puts the path together and creates no database.
  EXPECT_FALSE(fs::exists(p.DBPath()));
  // The folder paths make nothing.
  EXPECT_EQ(p.ReportsDir(), profileDir("zed") + "/reports");
  EXPECT_EQ(p.BrowserDir(), profileDir("zed") + "/browser");
  EXPECT_EQ(p.DebugDir(), profileDir("zed") + "/debug");
  EXPECT_EQ(p.LogsDir(), profileDir("zed") + "/logs");
  // The single entry is profile.yaml; one of the path calls creating its folder would raise the
  // count.
  EXPECT_EQ(std::distance(fs::directory_iterator(profileDir("zed")), fs::directory_iterator()), 1);

  // No resume gives an empty path and not the profile's folder.
  EXPECT_EQ(p.ResumePath(), "");
  p.user.resume = "resume.pdf";
  EXPECT_EQ(p.ResumePath(), profileDir("zed") + "/resume.pdf");
  // Only a bare file name inside the profile's folder is accepted. Even "a/b.pdf", which would
  // stay below it, gives an empty path.
  for (const char* bad : {"../other/resume.pdf", "/etc/passwd", "a/b.pdf", ".", ".."}) {
    p.user.resume = bad;
    EXPECT_EQ(p.ResumePath(), "") << bad;
  }

  // Without a label the id is shown; a label has its outer spaces removed.
  EXPECT_EQ(p.DisplayName(), "zed");
  p.label = "  Zed Q  ";
  EXPECT_EQ(p.DisplayName(), "Zed Q");
  // A cap that is not positive counts as 10, also when it is set after loading.
  p.linkedIn.dailyCap = -1;
  EXPECT_EQ(p.LinkedInCap(), 10);
  p.linkedIn.dailyCap = 4;
  EXPECT_EQ(p.LinkedInCap(), 4);
}

// --- ids ---

TEST_F(DataDir, NewID) {
  // Letters become lower case, each run of other characters becomes one dash, and dashes at the
  // ends go; underscores stay. In "--José  Ñoño--" the é, the spaces and the Ñ are one run, which
  // gives "jos-o-o". If nothing is left, the id is "user".
  EXPECT_EQ(NewID("Anita Sharma"), "anita-sharma");
  EXPECT_EQ(NewID("  !!! "), "user");
  EXPECT_EQ(NewID("A__B"), "a__b");
  EXPECT_EQ(NewID("--José  Ñoño--"), "jos-o-o");
  EXPECT_EQ(NewID("Ravi (QA), Pune"), "ravi-qa-pune");

  // Taken ids are compared without regard to case, and a folder counts even with no profile in it.
  // The number starts at 2 and goes up past names that are in use, here by a plain file.
  ASSERT_FALSE(MakeDirs(profileDir("Anita-Sharma")));  // another case, no profile file yet
  EXPECT_EQ(NewID("Anita Sharma"), "anita-sharma-2");
  ASSERT_FALSE(WriteFileAtomic(home_ + "/profiles/anita-sharma-2", "a file counts too"));
  EXPECT_EQ(NewID("Anita Sharma"), "anita-sharma-3");

  // A 40-character base that is taken is shortened so the numbered id still loads.
  const std::string base = std::string(39, 'k') + "z";
  ASSERT_FALSE(MakeDirs(profileDir(base)));
  std::string id = NewID(base + " and more");
  EXPECT_EQ(id, std::string(38, 'k') + "-2");
  EXPECT_TRUE(ValidName(id));
  // A cut that ends on "-" drops it.
  const std::string dashed = std::string(37, 'm') + "-xy";
  ASSERT_FALSE(MakeDirs(profileDir(dashed)));
  EXPECT_EQ(NewID(dashed), std::string(37, 'm') + "-2");

  EXPECT_TRUE(ValidName("a_B-9"));
  EXPECT_FALSE(ValidName("a.b"));
  EXPECT_FALSE(ValidName("é"));
}

// --- dates and derived values ---

TEST(ParseDate, Forms) {
  struct Case {
    const char* text;
    int y, m, d;  // y == 0: not read
  };
  // Numeric dates with the year last are read day first: "05/03/2026" is 5 March. Slashes allow
  // single digits, dashes do not, so "5/3/2026" is read and "5-3-2026" is not. Days that do not
  // exist, such as 31 February, are refused and not carried into the next month.
  const std::vector<Case> cases = {
      {"2026-03-07", 2026, 3, 7},  {"  7-Mar-2026 ", 2026, 3, 7}, {"07-mar-2026", 2026, 3, 7},
      {"07 MAR 2026", 2026, 3, 7}, {"7   Mar  2026", 2026, 3, 7}, {"05/03/2026", 2026, 3, 5},
      {"5/3/2026", 2026, 3, 5},    {"05-03-2026", 2026, 3, 5},    {"29/02/2028", 2028, 2, 29},
      {"2026/03/07", 0, 0, 0},     {"31/02/2026", 0, 0, 0},       {"2026-02-30", 0, 0, 0},
      {"7-March-2026", 0, 0, 0},   {"2026-3-7", 0, 0, 0},         {"7-Mar-26", 0, 0, 0},
      {"13/13/2026", 0, 0, 0},     {"7 Foo 2026", 0, 0, 0},       {"", 0, 0, 0},
      {"2026-03-07x", 0, 0, 0},    {"5-3-2026", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseDate(c.text);
    if (c.y == 0) {
      EXPECT_FALSE(t.has_value());
      continue;
    }
    ASSERT_TRUE(t.has_value());
    // The result is midnight at the start of that day in local time.
    EXPECT_EQ(*t, FromLocal(c.y, c.m, c.d));
  }
}

TEST(ApplyDerived, NoticeFromLastWorkingDay) {
  Profile p = Default();
  p.user.servingNotice = true;
  p.user.lastWorkingDay = "07 Mar 2026";
  // From 23:59 on 1 March to the start of 7 March is little more than five times 24 hours, yet the
  // answer is 6: dates are subtracted, not hours. The date is also rewritten in year-month-day
  // form.
  p.ApplyDerived(FromLocal(2026, 3, 1, 23, 59));
  EXPECT_EQ(p.user.lastWorkingDay, "2026-03-07");
  EXPECT_EQ(p.user.noticePeriodDays, std::optional<int>(6));
  p.ApplyDerived(FromLocal(2026, 3, 7, 8));
  EXPECT_EQ(p.user.noticePeriodDays, std::optional<int>(0));
  // Three days past the last working day the notice stays at 0 and does not become -3.
  p.ApplyDerived(FromLocal(2026, 3, 10));
  EXPECT_EQ(p.user.noticePeriodDays, std::optional<int>(0));

  // Without servingNotice the date is neither rewritten nor used, and the notice typed in by hand
  // stays.
  Profile off = Default();
  off.user.lastWorkingDay = "07 Mar 2026";
  off.user.noticePeriodDays = 45;
  off.ApplyDerived(FromLocal(2026, 3, 1));
  EXPECT_EQ(off.user.lastWorkingDay, "07 Mar 2026");
  EXPECT_EQ(off.user.noticePeriodDays, std::optional<int>(45));

  // A date that cannot be read is left as typed, so the user can correct it, and no notice period
  // is made up from it.
  Profile unread = Default();
  unread.user.servingNotice = true;
  unread.user.lastWorkingDay = "soon";
  unread.ApplyDerived(FromLocal(2026, 3, 1));
  EXPECT_EQ(unread.user.lastWorkingDay, "soon");
  EXPECT_FALSE(unread.user.noticePeriodDays.has_value());
}

TEST(ApplyDerived, CountsCalendarDaysAcrossDaylightSaving) {
  if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time-zone data";
  struct ReadZone {
    ~ReadZone() { tzset(); }
  } readZone;  // goes after tz: reads the earlier zone back
  quorvel::testing::EnvVar tz("TZ", "Europe/Berlin");
  // Makes the C library take up the TZ value that was just set, before any local time is computed.
  tzset();
  Profile p = Default();
  p.user.servingNotice = true;
  // Whole days taken from 47 hours would be 47 / 24 = 1, so the expected 2 fails any count that
  // divides elapsed time by 24 hours.
  p.user.lastWorkingDay = "2026-03-30";  // clocks go forward on 29 March: 47 hours
  p.ApplyDerived(FromLocal(2026, 3, 28, 12));
  EXPECT_EQ(p.user.noticePeriodDays, std::optional<int>(2));
}

TEST(Cities, LocationsAndSeeding) {
  // Spaces and case do not matter, and an older name leads to the current one with its neighbours.
  // The city asked for need not come first, as Gandhinagar shows; a city with no neighbours comes
  // back alone in tidy spelling.
  EXPECT_EQ(CityLocations("  Gurgaon "), (std::vector<std::string>{"Gurugram", "Delhi", "Noida"}));
  EXPECT_EQ(CityLocations("GANDHINAGAR"), (std::vector<std::string>{"Ahmedabad", "Gandhinagar"}));
  EXPECT_EQ(CityLocations("surat"), (std::vector<std::string>{"Surat"}));
  EXPECT_EQ(CityLocations("goa"), (std::vector<std::string>{"Goa"}));
  EXPECT_EQ(CityLocations("new   YORK"), (std::vector<std::string>{"New York"}));
  EXPECT_TRUE(CityLocations("   ").empty());

  Profile p = Default();
  // Returns whether it changed anything: with no current city there is nothing to seed from.
  EXPECT_FALSE(p.SeedLocations());
  p.user.currentCity = "Mumbai";
  EXPECT_TRUE(p.SeedLocations());
  EXPECT_EQ(p.search.locations, (std::vector<std::string>{"Mumbai", "Navi Mumbai", "Thane"}));
  p.user.currentCity = "Pune";
  // Locations that are already filled are kept, so moving to Pune does not replace the three
  // Mumbai entries.
  EXPECT_FALSE(p.SeedLocations());
  EXPECT_EQ(p.search.locations.size(), 3u);

  EXPECT_EQ(AcceptExpFloor(7), 3);
  EXPECT_EQ(AcceptExpFloor(1), 0);
  // The floor does not go below 0, even for a negative number of years.
  EXPECT_EQ(AcceptExpFloor(-4), 0);
}

// --- checks ---

TEST(Checks, OnDefaults) {
  Profile p = Default();
  // Lists the keys of required fields that are still empty, in a fixed order the page can rely on.
  EXPECT_EQ(p.MissingFields(),
            (std::vector<std::string>{"user.name", "user.experience_years", "user.notice_period_days",
                                      "user.current_ctc_lpa", "user.expected_ctc_lpa", "user.current_city",
                                      "search.locations", "user.reviewed"}));
  const std::string cities =
      "Add the cities you want to work in - with none, every job loses the 15 location points and almost "
      "nothing reaches your score cutoff";
  EXPECT_EQ(p.Problems(), (std::vector<std::string>{"Add at least one job type (stack)", cities}));
  p.user.servingNotice = true;
  // LiveBlockers starts with what Problems reports and adds the missing fields as readable labels.
  // The missing locations are not named twice, since the sentence about cities covers them, while
  // skill years are asked for here and not in MissingFields.
  EXPECT_EQ(
      p.LiveBlockers(),
      (std::vector<std::string>{"Add at least one job type (stack)", cities, "Your name", "Total experience",
                                "Notice period", "Last working day", "Current CTC", "Expected CTC",
                                "Current city", "Years of experience for at least your main skills",
                                "Tick \"I confirm these answers are accurate\""}));
  // Serving notice makes the last working day required, and it is placed right after the notice
  // period.
  EXPECT_EQ(p.MissingFields()[3], "user.last_working_day");
}

TEST(Checks, FilledProfile) {
  Profile p = Default();
  p.user.name = "A";
  p.user.experienceYears = 4;
  // A notice period of 0 and a current salary of 0 are real answers and count as filled; an
  // expected salary of 0 does not.
  p.user.noticePeriodDays = 0;
  p.user.currentCTC = 0;
  p.user.expectedCTC = 0;
  p.user.currentCity = "Pune";
  p.user.reviewed = true;
  p.search.locations = {"Pune"};
  // The disabled first stack is not checked for its empty lists but still counts in the numbering,
  // so Go is job type 2. Go has search keywords but no match keywords, and one missing list is
  // enough for the message.
  p.search.stacks = {{"Off", {}, {}, {}, 0, true},
                     {"Go", {"golang"}, {}, {}, 0, false},
                     {"Py", {"py"}, {"py"}, {}, 0, false}};
  // An entry with 0 years does not count as an answer, so the skill years remain a blocker.
  p.answers.skillYears = {{"go", 0}};
  EXPECT_EQ(p.MissingFields(), std::vector<std::string>{"user.expected_ctc_lpa"});
  EXPECT_EQ(p.Problems(),
            std::vector<std::string>{"Job type 2 (Go) needs search keywords and match keywords"});
  EXPECT_EQ(p.LiveBlockers(),
            (std::vector<std::string>{"Job type 2 (Go) needs search keywords and match keywords",
                                      "Expected CTC", "Years of experience for at least your main skills"}));

  // Each of the next three lines clears one of the three blockers just listed.
  p.search.stacks[1].keywords = {"go"};
  p.user.expectedCTC = 20;
  p.answers.skillYears["go"] = 2;
  EXPECT_TRUE(p.MissingFields().empty());
  EXPECT_TRUE(p.LiveBlockers().empty());

  // The sum is rounded before it is compared with 100. The other weights add up to 90, so 10.4
  // gives 100.4 and passes as 100, while 10.6 gives 100.6 and is reported as 101.
  p.scoring.weights.seniority = 10.4;
  EXPECT_TRUE(p.Problems().empty());
  p.scoring.weights.seniority = 10.6;
  EXPECT_EQ(p.Problems(), std::vector<std::string>{"Score weights must add up to 100 (now 101)"});
  p.scoring.weights.seniority = 0;
  EXPECT_EQ(p.Problems(), std::vector<std::string>{"Score weights must add up to 100 (now 90)"});

  for (auto& s : p.search.stacks) s.disabled = true;
  // Brings the weights back to 100, so that the switched-off stacks are the one problem left.
  // Having stacks that are all off gives a different message from having none.
  p.scoring.weights.seniority = 10;
  EXPECT_EQ(p.Problems(), std::vector<std::string>{"Switch on at least one job type"});
}

// --- the page's JSON form ---

TEST(Json, RoundTripAndOverlay) {
  Profile d = Default();
  nlohmann::ordered_json j = ToJson(d);
  Profile back = Default();
  // The error tests true on failure, so ASSERT_FALSE means that the JSON was accepted.
  ASSERT_FALSE(ApplyJson(back, j));
  EXPECT_EQ(ToJson(back), j);
  // Every key is there, name included; the absent optional is null.
  EXPECT_TRUE(j.contains("name"));
  EXPECT_TRUE(j.contains("imported_fields"));
  EXPECT_TRUE(j["naukri_snapshot"].is_null());
  EXPECT_TRUE(j["user"]["notice_period_days"].is_null());
  // A whole number is written as 65 and not as 65.0.
  EXPECT_EQ(j["scoring"]["cutoff"].dump(), "65");

  Profile full = Default();
  full.name = "n";
  full.user.expectedCTC = 12.5;
  full.search.stacks = {{"Go", {"q"}, {"k"}, {"m"}, 2, true}};
  full.answers.custom = {{{"a"}, {}, "b", {"c"}}};
  full.naukri = NaukriSnapshot{};
  full.naukri->profileID = "secret-id";
  full.naukri->noticeDays = 15;
  nlohmann::ordered_json fj = ToJson(full);
  // The profile id stays out of what the page receives. As a result, a profile rebuilt from that
  // JSON has an empty id, which the check below confirms.
  EXPECT_FALSE(fj["naukri_snapshot"].contains("profile_id"));
  Profile fb = Default();
  ASSERT_FALSE(ApplyJson(fb, fj));
  EXPECT_EQ(ToJson(fb), fj);
  EXPECT_EQ(fb.naukri->profileID, "");

  // The overlay merges maps, replaces lists and treats null as empty.
  Profile o = Default();
  // Mixes known keys with two unknown ones, "zzz" and "extra", which are ignored as they are in
  // the file.
  auto edit = nlohmann::ordered_json::parse(
      R"({"search": {"location_aliases": {"Pune": ["poona"]}, "locations": ["Pune"]},
          "filters": {"skip_title_keywords": null}, "user": {"current_ctc_lpa": 0, "zzz": 1}, "extra": true})");
  ASSERT_FALSE(ApplyJson(o, edit));
  EXPECT_EQ(o.search.locationAliases.size(), 7u);
  EXPECT_EQ(o.search.locations, std::vector<std::string>{"Pune"});
  EXPECT_TRUE(o.filters.skipTitleKeywords.empty());
  EXPECT_EQ(o.user.currentCTC, std::optional<double>(0));

  // A wrong type fails with its key and changes nothing.
  Profile w = Default();
  const std::string before = ToJson(w).dump();
  // The first case has a valid name ahead of the wrong value: the name must not be applied either,
  // so an edit takes effect as a whole or not at all. Types are stricter than in the file, where a
  // phone number written as a plain number is accepted as text.
  for (const char* bad :
       {R"({"user": {"name": "A", "experience_years": "5"}})", R"({"user": {"phone": 98}})",
        R"({"search": {"locations": "Pune"}})", R"([1])", R"({"limits": {"daily_cap": 1.5}})"}) {
    SCOPED_TRACE(bad);
    // The same profile goes through all the cases, so a change that slipped through in one would
    // also show in those after it.
    Error err = ApplyJson(w, nlohmann::ordered_json::parse(bad));
    ASSERT_TRUE(err);
    EXPECT_EQ(ToJson(w).dump(), before);
  }
  // The message starts with the key and has no line number or profile name, unlike the errors from
  // Load.
  EXPECT_EQ(ApplyJson(w, nlohmann::ordered_json::parse(R"({"user": {"experience_years": "5"}})")).message(),
            "user.experience_years: want a number, got \"5\"");
}
