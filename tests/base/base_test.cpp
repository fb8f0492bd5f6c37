/*
 * Checks the base helpers for errors, contexts, clock, text, JSON, files and program paths against
 * literal expected results. An Error converts to true when something failed, so ASSERT_FALSE
 * around a write or a folder call means it worked, while around a read or a parse it means the
 * input was refused. Tests that touch the disk build their own folder under the test temp folder,
 * then look at the returned error and at what is left there. The tests share no data, but the
 * clock test replaces hooks that outlive it and has to put them back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/files.h"
#include "base/json.h"
#include "base/program.h"
#include "base/text.h"

namespace quorvel {
namespace {

// Errors are matched by identity, so the checks below must compare with this one object and not
// with a new one of the same text.
const Error kSentinel = Error::Sentinel("portal is blocked");

TEST(Error, WrapKeepsIdentityAndText) {
  Error e = wrap("outer", wrap("inner", kSentinel));
  EXPECT_EQ(e.message(), "outer: inner: portal is blocked");
  EXPECT_TRUE(is(e, kSentinel));
  EXPECT_FALSE(is(Error("portal is blocked"), kSentinel));  // same text, other identity
  // An error with its own message and a cause shows just that message, yet still matches the
  // sentinel two wraps further down.
  Error custom("profile \"x\": bad", e);
  EXPECT_TRUE(custom.is(kSentinel));
  // A default-constructed Error stands for success; one with a text stands for failure.
  EXPECT_FALSE(Error());
  EXPECT_TRUE(Error("x"));
}

TEST(Context, CancelReachesChildrenNotParent) {
  auto root = Context::Background();
  auto child = root.WithCancel();
  // The hour cannot run out during the test, so a finished grandchild can only come from the
  // cancel two levels up.
  auto grandchild = child.WithTimeout(std::chrono::hours(1));
  child.Cancel();
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(IsCanceled(grandchild.Err()));
  EXPECT_EQ(grandchild.Err().message(), "context canceled");
  EXPECT_FALSE(root.Done());
  // A child of a cancelled context starts cancelled.
  EXPECT_TRUE(child.WithCancel().Done());
}

TEST(Context, DeadlineAndSleepWakeOnCancel) {
  // The 30 ms deadline falls well inside the 5 s sleep, so the sleep has to end early and report
  // the deadline, which must stay distinct from a cancel.
  auto ctx = Context::Background().WithTimeout(std::chrono::milliseconds(30));
  auto err = ctx.SleepFor(std::chrono::seconds(5));
  EXPECT_TRUE(is(err, ErrDeadlineExceeded));
  EXPECT_FALSE(IsCanceled(err));

  auto c = Context::Background().WithCancel();
  auto start = std::chrono::steady_clock::now();
  // The predicate below stays false and nothing here notifies the condition variable, so the
  // cancel after 20 ms is the one thing that can end the wait before its 5 s limit. The 2 s bound
  // at the end tells the two apart.
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.Cancel();
  });
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lk(mu);
  EXPECT_FALSE(c.WaitOn(
      lk, cv, [] { return false; }, std::chrono::seconds(5)));
  // The thread uses the context by reference and must be joined before both go out of scope;
  // destroying a joinable std::thread ends the process.
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(Clock, InjectedClockAndSleep) {
  TimePoint fixed = FromLocal(2026, 3, 5, 9, 7, 3);
  // Both hooks in this test capture locals by reference, so they must be cleared before it returns
  // or a later caller would read a dead stack frame.
  SetClockForTest([&] { return fixed; });
  EXPECT_EQ(DateText(Now()), "2026-03-05");
  EXPECT_EQ(StampText(Now()), "2026-03-05T09:07:03");
  EXPECT_EQ(HumanDate(Now()), "05 Mar 2026");
  EXPECT_EQ(DumpStampText(Now()), "20260305_090703");
  EXPECT_EQ(WeekdayAbbrev(ToLocal(Now()).weekday), std::string("Thu"));
  int slept = 0;
  SetSleepForTest([&](const Context& ctx, std::chrono::nanoseconds) {
    ++slept;
    return ctx.Err();
  });
  EXPECT_FALSE(Sleep(Context::Background(), std::chrono::hours(1)));
  EXPECT_EQ(slept, 1);
  SetSleepForTest(nullptr);
  SetClockForTest(nullptr);
  // 2026 is no leap year and 2028 is, so the same day is refused in one and accepted in the other.
  EXPECT_FALSE(ValidDate(2026, 2, 29));
  EXPECT_TRUE(ValidDate(2028, 2, 29));
}

TEST(Text, Forms) {
  struct {
    double v;
    const char* want;
  } gs[] = {{65, "65"}, {17.5, "17.5"}, {0.25, "0.25"}, {-3, "-3"}, {1234567, "1234567"}};
  for (auto& c : gs) EXPECT_EQ(ShortestNumber(c.v), c.want);
  EXPECT_EQ(Quoted("a \"b\"\n\\"), R"("a \"b\"\n\\")");
  // The two bytes of a valid character pass through unchanged, while the stray 0xff is written out
  // as a visible escape.
  EXPECT_EQ(Quoted("caf\xc3\xa9\xff"), "\"caf\xc3\xa9\\xff\"");
  EXPECT_EQ(Listed(std::vector<std::string>{"a", "b"}), "[a b]");
  // std::map iterates in key order, so applied comes first although it was inserted second.
  EXPECT_EQ(Listed(std::map<std::string, int>{{"skipped", 3}, {"applied", 1}}), "map[applied:1 skipped:3]");
  EXPECT_EQ(ParseNumber("17.5"), 17.5);
  // The whole text has to be a number: a decimal comma or a trailing letter refuses it, with no
  // partial result.
  EXPECT_FALSE(ParseNumber("17,5"));
  EXPECT_FALSE(ParseNumber("1x"));
}

TEST(Text, UTF8) {
  // The literal is split because c and d are hex digits and would otherwise be read as part of the
  // last escape. The string has 7 bytes: a and b at 0 and 1, the three-byte sign at 2 to 4, then c
  // and d.
  std::string s =
      "ab\xe2\x82\xb9"
      "cd";  // ab₹cd
  // Limits 3 and 4 fall inside the three-byte sign, so the cut backs up to byte 2; limit 5 is just
  // past it and keeps it whole.
  EXPECT_EQ(CutBytes(s, 3), "ab");
  EXPECT_EQ(CutBytes(s, 4), "ab");
  EXPECT_EQ(CutBytes(s, 5), "ab\xe2\x82\xb9");
  EXPECT_EQ(CutBytes(s, 99), s);
  EXPECT_TRUE(ValidUTF8(s));
  EXPECT_FALSE(ValidUTF8("\xc0\xaf"));  // overlong
  EXPECT_EQ(RepairUTF8("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(DumpJson(Json("a\xff")), "\"a\xEF\xBF\xBD\"");
  EXPECT_FALSE(ParseJson("{bad").has_value());
  // This limit counts characters, not bytes: three characters here take five bytes.
  EXPECT_EQ(FirstChars(s, 3), "ab\xe2\x82\xb9");
  EXPECT_EQ(FirstChars(s, 99), s);
  EXPECT_EQ(FirstChars("a\xe2\x82", 2), "a\xe2\x82");  // a cut sequence never overruns
}

TEST(Json, NestingBeyondTheLimitIsRefused) {
  auto nested = [](int n, char open, char close) { return std::string(n, open) + std::string(n, close); };
  // The second text puts one object around arrays already at the limit, so it is a single level
  // too deep. The first is far past it, where a parser that recursed per level could exhaust the
  // stack.
  for (std::string deep : {nested(100000, '[', ']'), "{\"a\":" + nested(kMaxJsonDepth, '[', ']') + "}"}) {
    auto j = ParseJson(deep);
    ASSERT_FALSE(j);
    EXPECT_EQ(j.error().message(), "invalid JSON: nested deeper than 1000 levels");
    EXPECT_FALSE(ParseOrderedJson(deep));
  }
  // The limit itself is still accepted.
  EXPECT_TRUE(ParseJson(nested(kMaxJsonDepth, '[', ']')));
  // Brackets inside strings, escaped quotes among them, do not count.
  EXPECT_TRUE(ParseJson("[\"" + nested(2000, '[', '{') + "\\\"]]\"]"));
}

TEST(Files, DumpNamesStayOneFileName) {
  // A run of unsuitable characters becomes one underscore, so the six characters of "../../"
  // shrink to a single one and no path separator is left.
  EXPECT_EQ(SanitizeDumpName("no button/123"), "no_button_123");
  EXPECT_EQ(SanitizeDumpName("../../etc/x y"), "_etc_x_y");
}

// The copies this replaced parted on -0, non-finite values, digits past the sixth place and
// whole numbers beyond 2^53.
TEST(Text, PlainNumber) {
  // Numbers come out without an exponent and with just enough digits to read back as the same
  // double, hence the 17 digits for 0.1 + 0.2. Negative zero loses its sign, and values that are
  // not finite give an empty text.
  struct {
    double v;
    std::string want;
  } cases[] = {
      {3, "3"},
      {3.5, "3.5"},
      {-2.5, "-2.5"},
      {12.25, "12.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.23456789, "1.23456789"},
      {1e-7, "0.0000001"},
      {1e17, "100000000000000000"},
      {1e21, "1000000000000000000000"},
      {0.0, "0"},
      {-0.0, "0"},
      {std::nan(""), ""},
      {HUGE_VAL, ""},
      {-HUGE_VAL, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainNumber(c.v), c.want) << c.v;
  // The extremes fit: 309 digits for the largest double, all of the smallest one's places.
  EXPECT_EQ(PlainNumber(DBL_MAX).size(), 309u);
  // The smallest double has 323 zeros between the point and its 5; the prefix shows that no
  // exponent is used and the ending that the last place is not rounded away.
  std::string tiny = PlainNumber(-5e-324);
  EXPECT_TRUE(StartsWith(tiny, "-0.000") && EndsWith(tiny, "5")) << tiny;

  // JSON integers must not pass through a double: -9007199254740993 lies one beyond 2^53 and would
  // come out ending in 2. A string, even one of digits, and null give an empty text.
  struct {
    Json n;
    std::string want;
  } json[] = {
      {Json(18446744073709551615ull), "18446744073709551615"},
      {Json(-9007199254740993ll), "-9007199254740993"},
      {Json(12.5), "12.5"},
      {Json(-0.0), "0"},
      {Json(2.5e-3), "0.0025"},
      {Json("12"), ""},
      {Json(), ""},
  };
  for (const auto& c : json) EXPECT_EQ(PlainNumber(c.n), c.want) << c.n.dump();
  EXPECT_EQ(PlainNumber(OrderedJson(4.5)), "4.5");
}

TEST(Json, DepthScanSkipsStrings) {
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // In the first text the array and the object make depth 2, the brackets in the string are
  // skipped past its escaped quote, and the later empty array reaches 2 again. It therefore passes
  // with limit 2 and fails with limit 1.
  struct {
    std::string text;
    int limit;
    bool within;
  } cases[] = {
      {R"([{"a":"[[[[{{{\"}"},[]])", 2, true},
      {R"([{"a":"[[[[{{{\"}"},[]])", 1, false},
      {R"(["\\",[[]]])", 3, true},  // an escaped backslash ends the string before the brackets
      {R"(["\\",[[]]])", 2, false},
      {"\"plain\"", 0, true},
      {"", 0, true},
      {R"(["[[[[)", 1, true},  // an unclosed string hides the rest
      {nested(64), 64, true},
      {nested(65), 64, false},
      {"{\"a\":" + nested(kMaxJsonDepth) + "}", kMaxJsonDepth, false},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonDepthWithin(c.text, c.limit), c.within) << c.text.substr(0, 40);
}

TEST(Files, AtomicWriteKeepsMode) {
  std::string dir = ::testing::TempDir() + "/qv_files";
  ASSERT_FALSE(MakeDirs(dir + "/a/b"));
  std::string path = dir + "/a/b/f.txt";
  ASSERT_FALSE(WriteFileAtomic(path, "one", 0600));
  // The second write replaces an existing file, so both the new content and the requested mode
  // have to survive the replacement.
  ASSERT_FALSE(WriteFileAtomic(path, "two", 0600));
  EXPECT_EQ(*ReadFile(path), "two");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto missing = ReadFile(dir + "/nope");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("no such file"), std::string::npos);
}

// Files that others can put in our folders: only regular ones are read, none is waited on, and
// none over its limit is read at all.
TEST(Files, ReadRefusesWhatIsNotARegularFileOrIsTooLarge) {
  std::string dir = ::testing::TempDir() + "/qv_files_read";
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(MakeDirs(dir));
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends; the
  // time bound in the loop catches a read that waits on either.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir + "/zero");
  ASSERT_FALSE(WriteFileAtomic(dir + "/real", "abcdef"));
  std::filesystem::create_symlink(dir + "/real", dir + "/link");
  {
    int fd = ::open((dir + "/sparse").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);  // 100 MB of holes: no disk used
    ::close(fd);
  }
  // The limit is in bytes and inclusive: the six bytes of "real" are read with 6 and refused with
  // 5.
  struct Case {
    std::string name;
    size_t max;
    const char* want;   // the content, or nullptr for a refusal
    std::string error;  // part of the refusal
  } cases[] = {
      {"fifo", 1 << 20, nullptr, "not a regular file"},
      {"zero", 1 << 20, nullptr, "not a regular file"},
      {"link", 1 << 20, nullptr, "not a regular file"},
      {"", 1 << 20, nullptr, "not a regular file"},  // the folder
      {"sparse", 4 << 20, nullptr, "larger than 4 MB"},
      {"real", 6, "abcdef", ""},
      {"real", 5, nullptr, "larger than 5 bytes"},
      {"missing", 6, nullptr, "open " + dir + "/missing: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = ReadFile(c.name.empty() ? dir : dir + "/" + c.name, c.max);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    if (c.want) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
    }
  }
  // A file that reports no size is read up to the limit, and refused past it.
  auto stat = ReadFile("/proc/self/status", 1 << 20);
  // Files under /proc report size 0, so the limit has to be checked against the bytes actually
  // read and not just the reported size.
  ASSERT_TRUE(stat) << stat.error().message();
  EXPECT_NE(stat->find("Name:"), std::string::npos);
  auto cut = ReadFile("/proc/self/status", 16);
  ASSERT_FALSE(cut);
  EXPECT_NE(cut.error().message().find("larger than 16 bytes"), std::string::npos);
}

// Appends reach regular files only: a FIFO (with or without a reader), a link or a folder is
// refused at once, and a link's target is left as it was.
TEST(Files, AppendWritesRegularFilesOnlyAndNeverWaits) {
  std::string dir = ::testing::TempDir() + "/qv_files_append";
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(MakeDirs(dir));
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir + "/read-fifo").c_str(), 0600), 0);
  // O_NONBLOCK lets this open return without a writer. With a reader present a non-blocking open
  // for writing succeeds, so the append must check the file type and cannot count on the open
  // failing.
  int reader = ::open((dir + "/read-fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_FALSE(WriteFileAtomic(dir + "/outside", "kept\n"));
  std::filesystem::create_symlink(dir + "/outside", dir + "/link");
  std::filesystem::create_symlink("/dev/null", dir + "/null");
  // The empty name stands for the folder itself.
  for (const char* name : {"fifo", "read-fifo", "link", "null", ""}) {
    SCOPED_TRACE(name);
    const auto t0 = std::chrono::steady_clock::now();
    Error e = AppendFile(*name ? dir + "/" + name : dir, "line\n");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    ASSERT_TRUE(e);
    EXPECT_NE(e.message().find("not a regular file"), std::string::npos) << e.message();
  }
  ::close(reader);
  EXPECT_EQ(*ReadFile(dir + "/outside"), "kept\n");

  // The first append creates the file and the second keeps what is there.
  ASSERT_FALSE(AppendFile(dir + "/day.log", "one\n"));
  ASSERT_FALSE(AppendFile(dir + "/day.log", "two\n"));
  EXPECT_EQ(*ReadFile(dir + "/day.log"), "one\ntwo\n");
  // A missing parent folder is not created; the error keeps its identity, so a caller can tell
  // this case from other failures.
  Error gone = AppendFile(dir + "/no/day.log", "x");
  EXPECT_TRUE(gone.is(ErrNoEntry())) << gone.message();
  EXPECT_FALSE(AppendFile(dir + "/day.log", "x").is(ErrNoEntry()));
}

TEST(Files, RealFoldersOnly) {
  std::string dir = ::testing::TempDir() + "/qv_files_realdir";
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(MakeDirs(dir + "/real"));
  ASSERT_FALSE(MakeDirs(dir + "/elsewhere"));
  ASSERT_FALSE(WriteFileAtomic(dir + "/file", "x"));
  std::filesystem::create_symlink(dir + "/elsewhere", dir + "/link");
  struct Case {
    const char* name;
    std::string error;  // empty: accepted
  } cases[] = {
      {"real", ""},
      {"new/sub", ""},  // made, parents too
      {"link", "logs is a link, not a folder: it points to " + dir + "/elsewhere"},
      {"file", "logs is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The making call has to come first: "new/sub" exists for the plain check below only because
    // of it. The last argument is the name that the messages use for the folder.
    Error e = MakeRealDir(dir + "/" + c.name, 0755, "logs");
    EXPECT_EQ(e.message(), c.error);
    EXPECT_EQ(RealDir(dir + "/" + c.name, "logs").message(), c.error);
  }
  // Refusing the link must also leave its target untouched.
  EXPECT_TRUE(std::filesystem::is_empty(dir + "/elsewhere"));
  EXPECT_TRUE(RealDir(dir + "/missing").is(ErrNoEntry()));
}

// A write killed part-way leaves its temporary file (a full copy of what was being saved):
// the next write of the same file removes it, but never one still being written, nor a file
// of another name.
TEST(Files, NextWriteRemovesWhatAKilledWriteLeft) {
  std::string dir = ::testing::TempDir() + "/qv_files_killed";
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(MakeDirs(dir));
  const std::string path = dir + "/profile.yaml";
  ASSERT_FALSE(WriteFileAtomic(path, "old", 0600));
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  };

  // The kill happens in a child process, so the file size limit and the signal do not hit the test
  // itself.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The 4096 bytes written below exceed this 64-byte file limit, which raises SIGXFSZ part-way.
    // The zero core limit keeps that signal from leaving a core dump.
    struct rlimit small {
      64, 64
    }, none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &small);
    std::signal(SIGXFSZ, SIG_DFL);  // the write is killed, not failed
    (void)WriteFileAtomic(path, std::string(4096, 'x'), 0600);
    // Reached only if the write was not killed; the parent then sees a normal exit and fails.
    // _exit skips the exit handlers and buffered output copied from the parent.
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGXFSZ) << st;
  // The two are the old profile and the leftover.
  ASSERT_EQ(names().size(), 2u) << "the killed write left its temporary file";

  // One in flight (locked) and files of other names stay.
  const std::string inFlight = dir + "/.profile.yaml.tmp42";
  int fd = ::open(inFlight.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // A flock belongs to the open file, not to the process, so the write below, though in this same
  // process, finds the file locked and must take it as still in use.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Neither this file nor the next is locked, so just their names keep them: one ends in a letter
  // where the leftover pattern has digits, the other belongs to another target.
  ASSERT_FALSE(WriteFileAtomic(dir + "/.profile.yaml.tmpx", "other", 0600));
  ASSERT_FALSE(WriteFileAtomic(dir + "/.other.yaml.tmp7", "other", 0600));

  ASSERT_FALSE(WriteFileAtomic(path, "new", 0600));
  EXPECT_EQ(*ReadFile(path), "new");
  // The killed write's file is gone, while the locked one and the two with other names remain.
  EXPECT_EQ(names(), (std::set<std::string>{"profile.yaml", ".profile.yaml.tmp42", ".profile.yaml.tmpx",
                                            ".other.yaml.tmp7"}));
  ::close(fd);  // the writer is gone: its file is stale now
  // Closing the descriptor released the lock, so this write clears the file that the previous one
  // had to leave.
  ASSERT_FALSE(WriteFileAtomic(path, "newer", 0600));
  EXPECT_EQ(names(), (std::set<std::string>{"profile.yaml", ".profile.yaml.tmpx", ".other.yaml.tmp7"}));
  std::filesystem::remove_all(dir);
}

TEST(Program, HelpersFollowTheInstalledTreeOrTheBuildFolder) {
  const std::string self = ProgramPath();
  // The path is expected with symbolic links resolved, since the helper folders are derived from
  // it.
  EXPECT_EQ(self, std::filesystem::canonical("/proc/self/exe").string());
  // This test lies in a build folder: its helpers beside it, its shared files in share/ there.
  const std::string dir = ProgramDir();
  EXPECT_EQ(dir, std::filesystem::path(self).parent_path().string());
  EXPECT_FALSE(InstalledProgram(self));
  EXPECT_EQ(HelperFile("quorvel-pdftext"), dir + "/quorvel-pdftext");
  EXPECT_EQ(SharedFile("icons/a.png"), dir + "/share/icons/a.png");

  const std::string root = ::testing::TempDir() + "/qv_program";
  std::filesystem::remove_all(root);
  // Two trees that differ in one point: usr has lib/quorvel beside its bin, opt has only an empty
  // lib.
  for (const char* d : {"/usr/bin", "/usr/lib/quorvel", "/opt/bin", "/opt/lib"})
    ASSERT_FALSE(MakeDirs(root + d));
  struct Case {
    std::string program;
    bool installed;
  };
  // No program file is created in these trees, so the answer rests on the path and the folders
  // around it. A bare name, an empty one or a program in the root folder has no such surroundings
  // and counts as not installed.
  for (const Case& c : std::vector<Case>{
           {root + "/usr/bin/quorvel", true},
           {root + "/opt/bin/quorvel", false},  // no lib/quorvel beside bin/
           {root + "/usr/lib/quorvel/quorvel", false},
           {root + "/usr/quorvel", false},
           {"/quorvel", false},
           {"quorvel", false},
           {"", false},
       })
    EXPECT_EQ(InstalledProgram(c.program), c.installed) << c.program;
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quorvel
