// Resume files to text. Word files and PDFs are read by the reader's child processes
// (quorvel-docxtext, quorvel-pdftext); nothing an outside library throws escapes.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/program.h"
#include "base/text.h"
#include "platform/process/process.h"
#include "resume/child.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::resume {
namespace {

// A child process: the program's own helper; outside an installed tree (tests), where the
// build put it when there is none beside the program. An installed program never starts a
// build folder's reader.
std::string readerProgram(const char* name, const char* built) {
  std::string helper = HelperFile(name);
  if (!helper.empty() && ::access(helper.c_str(), X_OK) == 0) return helper;
  if (InstalledProgram(ProgramPath())) return helper;
  return built;
}

// Wall-clock bound on one child, beside its processor-time limit: a child that waits (a stuck
// disk, a stopped process) is ended too.
constexpr auto kReaderWallLimit = std::chrono::seconds(10) * kReaderSlowdown;
// The longest refusal the child may give.
constexpr size_t kMaxReason = 1024;

// A child's pid and our end of its output pipe, ended and reaped on every path.
struct Child {
  pid_t pid = -1;
  int out = -1;
  ~Child() {
    if (out >= 0) ::close(out);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }
  // The wait status; the pid is then spent.
  int reap() {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0) {
      if (errno != EINTR) {
        st = -1;
        break;
      }
    }
    pid = -1;
    return st;
  }
};

// How the reasons of one kind of file are worded.
struct KindWords {
  const char* program;   // the child's name
  const char* built;     // and where the build put it
  const char* starting;  // the child could not start
  const char* refusal;   // "not a readable PDF": the start of the reader's own refusals
  const char* damaged;   // the child ended without a reason
};

constexpr KindWords kPDFWords{"quorvel-pdftext", QUORVEL_PDFTEXT_BUILT, "the PDF reader could not start",
                              "not a readable PDF", "not a readable PDF (damaged or not a PDF)"};
constexpr KindWords kDOCXWords{"quorvel-docxtext", QUORVEL_DOCXTEXT_BUILT, "the Word reader could not start",
                               "not a valid .docx", "not a valid .docx (damaged or not a Word file)"};

// A text past kMaxResumeText is refused like a ZIP bomb.
Error tooMuchText(const KindWords& words) {
  return Error(fmt::format("{} (its text is larger than {})", words.refusal, SizeText(kMaxResumeText)));
}

// Reads the file in its child, started from an argument vector (no shell) with the file on
// its standard input and its output on a pipe: a file that keeps a library busy or asks for
// much memory is refused under the child's limits instead of holding the caller. fd is the
// file the caller opened and checked (a regular file within kMaxResumeFile, read from its
// start), so the child reads what was checked and a FIFO or a device never reaches it.
Result<std::string> readInChild(int fd, const std::string& path, const KindWords& words) {
  const std::string program = readerProgram(words.program, words.built);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ErrnoError("read " + path + ": pipe", errno));
  Child child;
  child.out = fds[0];
  auto pid = process::StartWithOutput({program}, fds[1], fd);
  ::close(fds[1]);
  // The cause is kept for the log's sake; its text names the program's path.
  if (!pid) return fail(Error(words.starting, pid.error()));
  child.pid = *pid;

  const Error slow(fmt::format("{} (reading it took too long; the file may be damaged)", words.refusal));
  const auto deadline = std::chrono::steady_clock::now() + kReaderWallLimit;
  std::string text;
  char buf[65536];
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(slow);
    struct pollfd pfd {
      child.out, POLLIN, 0
    };
    int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ErrnoError("read " + path + ": poll", errno));
    if (n == 0) return fail(slow);
    ssize_t got = ::read(child.out, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(ErrnoError("read " + path, errno));
    if (got == 0) break;
    if (text.size() + static_cast<size_t>(got) > kMaxResumeText) return fail(tooMuchText(words));
    text.append(buf, static_cast<size_t>(got));
  }
  int st = child.reap();
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return text;
  if (WIFEXITED(st) && WEXITSTATUS(st) == kReaderRefused && !text.empty() && text.size() <= kMaxReason)
    return fail(text);
  if (WIFEXITED(st) && WEXITSTATUS(st) == kReaderLocked) return fail("the PDF is locked with a password");
  if (WIFSIGNALED(st) && (WTERMSIG(st) == SIGXCPU || WTERMSIG(st) == SIGKILL)) return fail(slow);
  return fail(words.damaged);
}

// A descriptor closed with this.
struct OpenFile {
  int fd;
  ~OpenFile() { ::close(fd); }
};

ResumeIdentity identityOf(const struct stat& st) {
  return {.device = st.st_dev,
          .inode = st.st_ino,
          .size = st.st_size,
          .mtimeSec = st.st_mtim.tv_sec,
          .mtimeNsec = st.st_mtim.tv_nsec};
}

// What the file holds decides its reader, by its first bytes: a Word file is a ZIP archive, a
// PDF starts with "%PDF". Anything else is what its extension says. The file is opened once, so
// the system says why it cannot be read (the children's libraries give no reason), and what is
// read is the file that was checked.
Result<ReadText> readAny(const std::string& path, Format byName) {
  auto opened = OpenRegularFile(path, kMaxResumeFile);
  if (!opened) return fail(opened.error());
  const OpenFile file{*opened};
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(ErrnoError("stat " + path, errno));
  char head[4];
  ssize_t n;
  do {
    n = ::pread(file.fd, head, sizeof head, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(ErrnoError("read " + path, errno));
  const std::string_view start(head, static_cast<size_t>(n));
  const Format kind = start == std::string_view("PK\x03\x04", 4) ? Format::kDOCX
                      : start == "%PDF"                          ? Format::kPDF
                                                                 : byName;
  const KindWords* words = kind == Format::kDOCX ? &kDOCXWords : kind == Format::kPDF ? &kPDFWords : nullptr;
  auto text = words ? readInChild(file.fd, path, *words) : ReadOpened(file.fd, path, kMaxResumeFile);
  if (!text) return fail(text.error());
  ReadText out{CleanText(*text), identityOf(st)};
  // Cleaning at most triples a text (a byte of no character becomes U+FFFD, a form feed a line
  // of its own), so a plain file stays within the cap; a child's text may grow past it.
  static_assert(3 * kMaxResumeFile <= kMaxResumeText);
  if (words && out.text.size() > kMaxResumeText) return fail(tooMuchText(*words));
  return out;
}

Result<ReadText> extract(const std::string& path) {
  auto format = FormatOf(path);
  if (!format) return fail("unsupported resume format (use " + FormatNames() + ")");
  auto read = readAny(path, format->format);
  if (!read) return read;
  if (textutil::TrimSpace(read->text).empty()) return fail("no text in this resume (a scanned image?)");
  return read;
}

// The first line of a cached text: the reader that wrote it, the identity of the file it read
// and the skills Parse reads of the text, apart by kField. A control character starts it, so no
// text the reader gives (CleanText drops those) can be taken for it; a reader that knows only
// the version reads the rest of such a line as another version's, and the text after it whole.
constexpr std::string_view kCacheMark = "\x01quorvel resume reader ";
constexpr char kField = '\x1f';
// The longest first line written: skills past it are left out.
constexpr size_t kMaxCacheHead = 64u << 10;

std::string cachePath(const std::string& resumePath) { return resumePath + ".txt"; }
// The first line and any text the reader gives.
constexpr size_t kMaxCacheFile = kMaxCacheHead + kMaxResumeText;

struct CacheHead {
  bool marked = false;  // an older reader's text may have no first line of ours
  bool ours = false;    // this reader's version
  std::optional<ResumeIdentity> from;
  std::optional<std::vector<std::string>> skills;
};

// "device inode size seconds nanoseconds", as headLine writes it.
std::optional<ResumeIdentity> parseIdentity(std::string_view field) {
  const char* at = field.data();
  const char* const end = field.data() + field.size();
  bool ok = true;
  auto number = [&](auto& v, bool first = false) {
    if (!first && (at == end || *at++ != ' ')) ok = false;
    if (!ok) return;
    auto [next, ec] = std::from_chars(at, end, v);
    ok = ec == std::errc();
    at = next;
  };
  ResumeIdentity id;
  number(id.device, true);
  number(id.inode);
  number(id.size);
  number(id.mtimeSec);
  number(id.mtimeNsec);
  if (!ok || at != end) return std::nullopt;
  return id;
}

// line: the first line without its line break.
CacheHead parseHead(std::string_view line) {
  CacheHead head;
  if (!line.starts_with(kCacheMark)) return head;
  head.marked = true;
  line.remove_prefix(kCacheMark.size());
  std::vector<std::string_view> fields;
  for (size_t at = 0;;) {
    size_t end = line.find(kField, at);
    fields.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  head.ours = fields[0] == std::to_string(kReaderVersion);
  if (fields.size() < 2) return head;
  head.from = parseIdentity(fields[1]);
  head.skills.emplace(fields.begin() + 2, fields.end());
  return head;
}

std::string headLine(const ResumeIdentity& from, const std::vector<std::string>& skills) {
  std::string line = fmt::format("{}{}{}{} {} {} {} {}", kCacheMark, kReaderVersion, kField, from.device,
                                 from.inode, from.size, from.mtimeSec, from.mtimeNsec);
  for (const std::string& skill : skills) {
    if (line.size() + 1 + skill.size() > kMaxCacheHead) break;
    line += kField;
    // No skill holds a control character; one that did could end the line early.
    for (char c : skill) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  return line + "\n";
}

// Whether the cache is this reader's text of the resume as it is now.
bool isCurrent(const CacheHead& head, const std::string& resumePath) {
  return head.ours && head.from && head.from == IdentityOf(resumePath);
}

struct Cached {
  bool current = false;
  std::string text;  // without the first line
};

std::optional<Cached> readCache(const std::string& resumePath) {
  auto got = ReadFile(cachePath(resumePath), kMaxCacheFile);
  if (!got) return std::nullopt;
  std::string_view text = *got;
  size_t end = text.find('\n');
  if (end == std::string_view::npos) end = text.size();
  const CacheHead head = parseHead(text.substr(0, end));
  if (head.marked) text.remove_prefix(std::min(end + 1, text.size()));
  return Cached{isCurrent(head, resumePath), std::string(text)};
}

// The cache's first line alone, read in pieces up to its line break; none past kMaxCacheHead.
CacheHead readHead(const std::string& resumePath) {
  const std::string path = cachePath(resumePath);
  auto opened = OpenRegularFile(path, kMaxCacheFile);
  if (!opened) return {};
  const OpenFile file{*opened};
  std::string line;
  char buf[4096];
  while (line.size() <= kMaxCacheHead) {
    ssize_t n = ::pread(file.fd, buf, sizeof buf, static_cast<off_t>(line.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string_view got(buf, static_cast<size_t>(n));
    if (size_t end = got.find('\n'); end != std::string_view::npos)
      return parseHead(line += got.substr(0, end));
    line += got;
  }
  return {};
}

}  // namespace

std::optional<FileFormat> FormatOf(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos || fileName.find_first_of("/\\", dot) != std::string_view::npos)
    return std::nullopt;
  const std::string ext = ToLowerASCII(fileName.substr(dot));
  for (const FileFormat& f : kFormats)
    if (f.extension == ext) return f;
  return std::nullopt;
}

std::string FormatNames(Formats which) {
  std::vector<std::string> names;
  for (const FileFormat& f : kFormats)
    if (f.uploaded || which == Formats::kRead) names.emplace_back(f.extension);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

Result<ReadText> ReadResume(const std::string& path) {
  try {
    return extract(path);
  } catch (const std::exception& e) {
    return fail(Error(fmt::format("read {}: {}", path, e.what())));
  } catch (...) {
    return fail(Error(fmt::format("read {}: the resume could not be read", path)));
  }
}

Result<std::string> ExtractText(const std::string& path) {
  auto read = ReadResume(path);
  if (!read) return fail(read.error());
  return std::move(read->text);
}

std::optional<ResumeIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return identityOf(st);
}

std::optional<std::string> CachedText(const std::string& resumePath) {
  auto cached = readCache(resumePath);
  if (!cached || !cached->current) return std::nullopt;
  return std::move(cached->text);
}

Error WriteCachedText(const std::string& resumePath, std::string_view text, const ResumeIdentity& from) {
  return WriteCachedText(resumePath, text, from, Parse(std::string(text)).skills);
}

Error WriteCachedText(const std::string& resumePath, std::string_view text, const ResumeIdentity& from,
                      const std::vector<std::string>& skills) {
  std::string data = headLine(from, skills);
  data += text;
  return WriteFileAtomic(cachePath(resumePath), data, 0644);
}

void RemoveCachedText(const std::string& resumePath) { (void)::unlink(cachePath(resumePath).c_str()); }

CacheState StoredResume(const config::Profile& profile) {
  if (profile.user.resume.empty()) return {};
  // ResumePath keeps the file inside the profile folder (empty for a name with separators).
  const std::string path = profile.ResumePath();
  if (path.empty()) return {};
  CacheHead head = readHead(path);
  return {.current = isCurrent(head, path), .skills = std::move(head.skills)};
}

std::string ResumeText(const config::Profile& profile) {
  if (profile.user.resume.empty()) return "";
  const std::string path = profile.ResumePath();
  if (path.empty()) return "";
  auto cached = readCache(path);
  if (cached && cached->current) return std::move(cached->text);
  auto read = ReadResume(path);
  // A resume that cannot be read again keeps the text cached before.
  if (!read) return cached ? std::move(cached->text) : std::string();
  // The cached text is kept only in a profile folder of our own, never through a link, and
  // only while the resume is the one read: one that replaced it meanwhile has its own. Should
  // one replace it right after this test, the identity written marks the text as not its own.
  if (IdentityOf(path) == read->from && !profile.CheckDir())
    (void)WriteCachedText(path, read->text, read->from);
  return std::move(read->text);
}

}  // namespace quorvel::resume
