// Resume files to text. Every outside library is called here (PDFs in a child process) and
// nothing it throws escapes.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>

#include "base/files.h"
#include "base/program.h"
#include "base/text.h"
#include "platform/process/process.h"
#include "resume/pdftext.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::resume {
namespace {

// The unpacked DOCX body we are willing to hold; past it the file is taken for a ZIP bomb.
constexpr zip_uint64_t kMaxDocumentXML = 50ull * 1024 * 1024;

// "" or the lower-case extension with its dot; a dot followed by a path separator is no extension.
std::string extensionOf(const std::string& path) {
  auto dot = path.rfind('.');
  if (dot == std::string::npos) return "";
  if (path.find_first_of("/\\", dot) != std::string::npos) return "";
  return ToLowerASCII(path.substr(dot));
}

// The readers give no reason for a failed open, so let the system say why a file cannot be read;
// a FIFO or a device is refused here rather than handed to a reader that would wait on it.
Error checkReadable(const std::string& path) {
  auto fd = OpenRegularFile(path, kMaxResumeFile);
  if (!fd) return fd.error();
  ::close(*fd);
  return Error();
}

// The PDF child process: the program's own helper; outside an installed tree (tests), where
// the build put it when there is none beside the program. An installed program never starts
// a build folder's reader.
std::string pdfTextProgram() {
  std::string helper = HelperFile("quorvel-pdftext");
  if (!helper.empty() && ::access(helper.c_str(), X_OK) == 0) return helper;
  if (InstalledProgram(ProgramPath())) return helper;
  return QUORVEL_PDFTEXT_BUILT;
}

// Wall-clock bound on one PDF child, beside its processor-time limit: a child that waits
// (a stuck disk, a stopped process) is ended too.
constexpr auto kPDFWallLimit = std::chrono::seconds(10);
// The most text one resume may give; past it the file is refused like a ZIP bomb.
constexpr size_t kMaxPDFText = 50u * 1024 * 1024;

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

// Reads the PDF in quorvel-pdftext, started from an argument vector (no shell) with its
// output on a pipe: a file that keeps the PDF library busy is refused after the child's
// processor-time limit instead of holding the caller.
Result<std::string> readPDF(const std::string& path) {
  if (Error err = checkReadable(path)) return fail(err);
  const std::string program = pdfTextProgram();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ErrnoError("read " + path + ": pipe", errno));
  Child child;
  child.out = fds[0];
  auto pid = process::StartWithOutput({program, path}, fds[1]);
  ::close(fds[1]);
  if (!pid) return fail(wrap(fmt::format("read {}: start the PDF reader", path), pid.error()));
  child.pid = *pid;

  const Error slow(
      fmt::format("read {}: not a readable PDF (reading it took too long; the file may be damaged)", path));
  const auto deadline = std::chrono::steady_clock::now() + kPDFWallLimit;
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
    if (text.size() + static_cast<size_t>(got) > kMaxPDFText)
      return fail(Error(fmt::format("read {}: not a readable PDF (its text is larger than 50 MB)", path)));
    text.append(buf, static_cast<size_t>(got));
  }
  int st = child.reap();
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return text;
  if (WIFEXITED(st) && WEXITSTATUS(st) == kPDFTextLocked)
    return fail(Error(fmt::format("read {}: the PDF is locked with a password", path)));
  if (WIFSIGNALED(st) && (WTERMSIG(st) == SIGXCPU || WTERMSIG(st) == SIGKILL)) return fail(slow);
  return fail(Error(fmt::format("read {}: not a readable PDF (damaged or not a PDF)", path)));
}

Error zipError(const std::string& path, zip_error_t* ze) {
  int sys = zip_error_code_system(ze);
  if (sys != 0 && zip_error_system_type(ze) == ZIP_ET_SYS) return ErrnoError("open " + path, sys);
  std::string text = zip_error_strerror(ze);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return Error(fmt::format("open {}: {}", path, text));
}

Result<std::string> readDocumentXML(zip_t* za) {
  const Error tooLarge("not a valid .docx (word/document.xml unpacks to more than 50 MB)");
  zip_int64_t idx = zip_name_locate(za, "word/document.xml", 0);
  if (idx < 0) return fail("not a valid .docx (no word/document.xml)");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > kMaxDocumentXML)
    return fail(tooLarge);
  zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(idx), 0);
  if (!zf) return fail(Error(fmt::format("not a valid .docx ({})", zip_strerror(za))));
  // The declared size can lie, so the cap is also kept while inflating.
  std::string xml;
  char buf[65536];
  while (true) {
    zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0) {
      Error err(fmt::format("not a valid .docx ({})", zip_file_strerror(zf)));
      zip_fclose(zf);
      return fail(err);
    }
    if (n == 0) break;
    if (xml.size() + static_cast<size_t>(n) > kMaxDocumentXML) {
      zip_fclose(zf);
      return fail(tooLarge);
    }
    xml.append(buf, static_cast<size_t>(n));
  }
  zip_fclose(zf);
  return xml;
}

Result<std::string> readDOCX(const std::string& path) {
  if (Error err = checkReadable(path)) return fail(err);
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    Error err = zipError(path, &ze);
    zip_error_fini(&ze);
    return fail(err);
  }
  auto xml = readDocumentXML(za);
  zip_discard(za);
  if (!xml) return xml;
  static const RE2 anyTag("<[^>]+>");
  std::string text = ReplaceAll(*xml, "</w:p>", "\n");
  text = ReplaceAll(text, "<w:tab/>", " ");
  RE2::GlobalReplace(&text, anyTag, "");
  return textutil::UnescapeHTML(text);
}

Result<std::string> extract(const std::string& path) {
  std::string ext = extensionOf(path);
  if (ext == ".pdf") return readPDF(path);
  if (ext == ".docx") return readDOCX(path);
  if (ext == ".txt" || ext == ".md") {
    auto bytes = ReadFile(path, kMaxResumeFile);
    if (!bytes) return bytes;
    if (!ValidUTF8(*bytes)) return RepairUTF8(*bytes);
    return bytes;
  }
  return fail("unsupported resume format (use .docx, .pdf or .txt)");
}

}  // namespace

Result<std::string> ExtractText(const std::string& path) {
  try {
    return extract(path);
  } catch (const std::exception& e) {
    return fail(Error(fmt::format("read {}: {}", path, e.what())));
  } catch (...) {
    return fail(Error(fmt::format("read {}: the resume could not be read", path)));
  }
}

std::string ResumeText(const config::Profile& profile) {
  if (profile.user.resume.empty()) return "";
  // ResumePath keeps the file inside the profile folder (empty for a name with separators).
  std::string path = profile.ResumePath();
  if (path.empty()) return "";
  if (auto cached = ReadFile(path + ".txt", kMaxResumeText)) return *cached;
  auto text = ExtractText(path);
  if (!text) return "";
  // The cached text is kept only in a profile folder of our own, never through a link.
  if (!profile.CheckDir()) (void)WriteFileAtomic(path + ".txt", *text, 0644);
  return *text;
}

}  // namespace quorvel::resume
