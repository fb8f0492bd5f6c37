// Resume files to text. Every outside library is called here (PDFs in a child process) and
// nothing it throws escapes.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <pugixml.hpp>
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
  std::string helper = HelperFile("quorvel-resumetext");
  if (!helper.empty() && ::access(helper.c_str(), X_OK) == 0) return helper;
  if (InstalledProgram(ProgramPath())) return helper;
  return QUORVEL_READER_BUILT;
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

// Reads the PDF in quorvel-resumetext, started from an argument vector (no shell) with its
// output on a pipe: a file that keeps the PDF library busy is refused after the child's
// processor-time limit instead of holding the caller.
Result<std::string> readPDF(const std::string& path) {
  if (Error err = checkReadable(path)) return fail(err);
  const std::string program = pdfTextProgram();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ErrnoError("read " + path + ": pipe", errno));
  Child child;
  child.out = fds[0];
  auto pid = process::StartWithOutput({program, "pdf", path}, fds[1]);
  ::close(fds[1]);
  // The cause is kept for the log's sake; its text names the program's path.
  if (!pid) return fail(Error("the PDF reader could not start", pid.error()));
  child.pid = *pid;

  const Error slow("not a readable PDF (reading it took too long; the file may be damaged)");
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
      return fail("not a readable PDF (its text is larger than 50 MB)");
    text.append(buf, static_cast<size_t>(got));
  }
  int st = child.reap();
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return text;
  if (WIFEXITED(st) && WEXITSTATUS(st) == kReaderLocked) return fail("the PDF is locked with a password");
  if (WIFSIGNALED(st) && (WTERMSIG(st) == SIGXCPU || WTERMSIG(st) == SIGKILL)) return fail(slow);
  return fail("not a readable PDF (damaged or not a PDF)");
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

// The text Word shows of a document body (its elements by the prefixes Word writes). Only runs
// give text; properties, drawing positions, field instructions and deleted text give none. Of
// an mc:AlternateContent only one branch is read, so a text box is read once, where it stands:
// on the lines after the paragraph that holds it.
class BodyText {
 public:
  // False when the body nests deeper than any Word document does.
  bool walk(const pugi::xml_node& node, int depth = 0) {
    if (depth > kMaxDepth) return false;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element) continue;
      std::string_view name = n.name();
      if (name == "w:t") {
        out_ += n.text().get();
      } else if (name == "w:tab") {
        out_ += ' ';
      } else if (name == "w:br" || name == "w:cr") {
        out_ += '\n';
      } else if (name == "w:noBreakHyphen") {
        out_ += '-';
      } else if (name == "w:p") {
        std::string outer = std::exchange(boxes_, std::string());
        ++paragraphs_;
        bool ok = walk(n, depth + 1);
        --paragraphs_;
        if (!ok) return false;
        out_ += '\n';
        out_ += std::exchange(boxes_, std::move(outer));
      } else if (name == "w:tr") {
        if (!row(n, depth + 1)) return false;
      } else if (name == "w:txbxContent") {
        BodyText box;
        if (!box.walk(n, depth + 1)) return false;
        std::string text = box.take();
        if (!text.empty() && text.back() != '\n') text += '\n';
        if (paragraphs_ > 0) {
          boxes_ += text;
        } else {
          newLine();
          out_ += text;
        }
      } else if (name == "mc:AlternateContent") {
        pugi::xml_node branch = n.child("mc:Choice");
        if (!branch) branch = n.child("mc:Fallback");
        if (branch && !walk(branch, depth + 1)) return false;
      } else if (!skipped(name)) {
        if (!walk(n, depth + 1)) return false;
      }
    }
    return true;
  }
  std::string take() { return std::move(out_); }

 private:
  static constexpr int kMaxDepth = 256;

  // Properties (w:pPr, w:rPr, w:sectPr, ...; tab stops are w:tab too), field instructions, and
  // deleted and moved-away text. Drawing positions (wp:posOffset) are no run text, so they never
  // show; nor do w:softHyphen and w:sym.
  static bool skipped(std::string_view name) {
    return name.ends_with("Pr") || name == "w:instrText" || name == "w:delText" || name == "w:delInstrText" ||
           name == "w:del" || name == "w:moveFrom";
  }

  void newLine() {
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
  }

  // The cells of a row, also those inside content controls (w:sdt) and custom markup.
  static bool cellsOf(const pugi::xml_node& node, std::vector<pugi::xml_node>& out, int depth) {
    if (depth > kMaxDepth) return false;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element) continue;
      std::string_view name = n.name();
      if (name == "w:tc") {
        out.push_back(n);
      } else if (!skipped(name) && !cellsOf(n, out, depth + 1)) {
        return false;
      }
    }
    return true;
  }

  // A row whose cells are one line each reads as one line, cells joined by a tab ("Languages",
  // "Python, SQL"); a row with a cell of several lines (a two-column page made as a table)
  // reads cell after cell.
  bool row(const pugi::xml_node& tr, int depth) {
    std::vector<pugi::xml_node> tcs;
    if (!cellsOf(tr, tcs, depth)) return false;
    std::vector<std::string> cells;
    bool oneLineEach = true;
    for (const pugi::xml_node& tc : tcs) {
      BodyText cell;
      if (!cell.walk(tc, depth + 1)) return false;
      std::string text = cell.take();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      if (textutil::TrimSpace(text).empty()) continue;
      if (text.find('\n') != std::string::npos) oneLineEach = false;
      cells.push_back(std::move(text));
    }
    if (cells.empty()) return true;
    newLine();
    out_ += Join(cells, oneLineEach ? "\t" : "\n");
    out_ += '\n';
    return true;
  }

  std::string out_;
  // The text boxes of the paragraph being read: they float beside its line, so they are read
  // right after it.
  std::string boxes_;
  int paragraphs_ = 0;
};

// The archive is read through fd, which is closed here on every path.
Result<std::string> readDOCX(int fd, const std::string& path) {
  int code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &code);  // owns fd from here on
  if (!za) {
    ::close(fd);
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_CRC)
      return fail("not a valid .docx (damaged or not a Word file)");
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    Error err = zipError(path, &ze);
    zip_error_fini(&ze);
    return fail(err);
  }
  auto xml = readDocumentXML(za);
  zip_discard(za);
  if (!xml) return xml;
  pugi::xml_document doc;
  // Blank runs (<w:t xml:space="preserve"> </w:t>) are text too.
  auto parsed =
      doc.load_buffer_inplace(xml->data(), xml->size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!parsed) return fail("not a valid .docx (its word/document.xml is damaged)");
  BodyText body;
  if (!body.walk(doc.document_element()))
    return fail("not a valid .docx (its word/document.xml is nested too deeply)");
  return body.take();
}

enum class Kind { kText, kDOCX, kPDF };

// What the file holds decides its reader, by its first bytes: a Word file is a ZIP archive, a
// PDF starts with "%PDF". Anything else is what its extension says.
Result<std::string> readAny(const std::string& path, Kind byName) {
  auto fd = OpenRegularFile(path, kMaxResumeFile);
  if (!fd) return fail(fd.error());
  char head[4];
  ssize_t n;
  do {
    n = ::pread(*fd, head, sizeof head, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    Error err = ErrnoError("read " + path, errno);
    ::close(*fd);
    return fail(err);
  }
  const std::string_view start(head, static_cast<size_t>(n));
  const Kind kind = start == std::string_view("PK\x03\x04", 4) ? Kind::kDOCX
                    : start == "%PDF"                          ? Kind::kPDF
                                                               : byName;
  if (kind == Kind::kDOCX) return readDOCX(*fd, path);
  ::close(*fd);
  if (kind == Kind::kPDF) return readPDF(path);
  return ReadFile(path, kMaxResumeFile);
}

Result<std::string> extract(const std::string& path) {
  std::string ext = extensionOf(path);
  Kind byName;
  if (ext == ".pdf") {
    byName = Kind::kPDF;
  } else if (ext == ".docx") {
    byName = Kind::kDOCX;
  } else if (ext == ".txt" || ext == ".md") {
    byName = Kind::kText;
  } else {
    return fail("unsupported resume format (use .docx, .pdf or .txt)");
  }
  auto text = readAny(path, byName);
  if (!text) return text;
  std::string clean = CleanText(*text);
  if (textutil::TrimSpace(clean).empty()) return fail("no text in this resume (a scanned image?)");
  return clean;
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
