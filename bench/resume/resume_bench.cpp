// The resume preview's read (ExtractText and Parse, as the welcome screen's preview does) of a
// two-column PDF printed by Chromium and of a template-made Word file, each beside the bare
// extraction it builds on in a child started as the reader starts its own (the reader reads
// every PDF and Word file in a child under its limits, and starting one costs more than the
// read): poppler's own text call for the PDF, a libzip and pugixml walk of word/document.xml
// for the Word file. ours_us is the time of one read. The files are the tests' fixtures, made
// once in a temp folder (removed at exit). Beside them, Parse of every hostile text shape of the
// tests beside Parse of ordinary resume text of the same size: ratio is the hostile text's cost
// over the ordinary, at most 2.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/process/process.h"
#include "resume/fixtures/fixtures.h"
#include "resume/fixtures/texts.h"
#include "resume/resume.h"
#include "side_by_side.h"

namespace quorvel::resume {
namespace {

struct Files {
  std::string dir;
  Files() {
    char tmpl[] = "/tmp/qv-bench-resume-XXXXXX";
    dir = mkdtemp(tmpl);
    if (Error e = quorvel::testing::WriteFixtures(dir)) {
      std::fprintf(stderr, "resume fixtures: %s\n", e.message().c_str());
      std::abort();
    }
  }
  ~Files() { std::filesystem::remove_all(dir); }
  std::string pdf() const { return dir + "/sidebar.pdf"; }
  std::string docx() const { return dir + "/template.docx"; }
};

Files& files() {
  static Files f;
  return f;
}

void preview(const std::string& path) {
  auto text = ExtractText(path);
  if (!text) std::abort();
  benchmark::DoNotOptimize(Parse(*text));
}

// The bare child's text, read whole from its pipe.
void bareChild(const char* program, const std::string& path) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  auto pid = process::StartWithOutput({program, path}, fds[1]);
  ::close(fds[1]);
  if (!pid) std::abort();
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) std::abort();
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (process::WaitChild(*pid) != 0) std::abort();
  benchmark::DoNotOptimize(text);
}

[[maybe_unused]] auto* pdfPair = bench::SideBySide(
    "ResumePreviewPDF_child_vs_bare", [] { preview(files().pdf()); },
    [] { bareChild(BARE_PDFTEXT, files().pdf()); }, {.rounds = 30, .roundMs = 20});

[[maybe_unused]] auto* docxPair = bench::SideBySide(
    "ResumePreviewDOCX_child_vs_bare", [] { preview(files().docx()); },
    [] { bareChild(BARE_DOCXTEXT, files().docx()); }, {.rounds = 30, .roundMs = 20});

// Parse of each hostile shape beside Parse of ordinary resume text of its size, as
// ResumeParse_vs_ordinary/<shape> (its name with "_" for blanks).
struct Shape {
  std::string text;
  std::string ordinary;  // made on first use
};

[[maybe_unused]] const bool parsePairs = [] {
  for (auto& h : quorvel::testing::HostileTexts()) {
    auto* shape = new Shape{std::move(h.text), {}};
    std::string name = h.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    bench::SideBySide(
        "ResumeParse_vs_ordinary/" + name, [shape] { benchmark::DoNotOptimize(Parse(shape->text)); },
        [shape] {
          if (shape->ordinary.empty())
            shape->ordinary = quorvel::testing::OrdinaryResumeText(shape->text.size());
          benchmark::DoNotOptimize(Parse(shape->ordinary));
        },
        {.rounds = 9, .roundMs = 200});
  }
  return true;
}();

}  // namespace
}  // namespace quorvel::resume
