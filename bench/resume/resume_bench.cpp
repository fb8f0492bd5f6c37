// The resume preview's read (ExtractText and Parse, as the welcome screen's preview does) of a
// two-column PDF printed by Chromium and of a template-made Word file, each beside the bare
// extraction it builds on: poppler's own text call for the PDF, in this process and in a child
// started as the reader starts its own (the reader reads every PDF in a child under a processor
// limit, and starting one costs more than the read), and a bare pugixml walk of
// word/document.xml for the Word file, with the Word file's extraction alone beside it too.
// ours_us is the time of one read. The files are the tests' fixtures, made once in a temp
// folder (removed at exit).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "platform/process/process.h"
#include "resume/fixtures/fixtures.h"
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
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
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

void barePDF() {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(files().pdf()));
  if (!doc) std::abort();
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> pg(doc->create_page(i));
    benchmark::DoNotOptimize(pg->text().to_utf8());
  }
}

void bareChildPDF() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  auto pid = process::StartWithOutput({BARE_PDFTEXT, files().pdf()}, fds[1]);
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

void bareDOCX() {
  int code = 0;
  zip_t* za = zip_open(files().docx().c_str(), ZIP_RDONLY, &code);
  if (!za) std::abort();
  zip_file_t* zf = zip_fopen(za, "word/document.xml", 0);
  if (!zf) std::abort();
  std::string xml;
  char buf[65536];
  for (zip_int64_t n; (n = zip_fread(zf, buf, sizeof buf)) > 0;) xml.append(buf, static_cast<size_t>(n));
  zip_fclose(zf);
  zip_discard(za);
  pugi::xml_document doc;
  if (!doc.load_buffer_inplace(xml.data(), xml.size())) std::abort();
  struct Texts : pugi::xml_tree_walker {
    std::string text;
    bool for_each(pugi::xml_node& n) override {
      if (std::string_view(n.name()) == "w:t") text += n.text().get();
      return true;
    }
  } walk;
  doc.traverse(walk);
  benchmark::DoNotOptimize(walk.text);
}

[[maybe_unused]] auto* pdfPair = bench::SideBySide("ResumePreviewPDF_vs_bare", [] { preview(files().pdf()); },
                                                   barePDF, {.rounds = 30, .roundMs = 20});

[[maybe_unused]] auto* pdfChildPair =
    bench::SideBySide("ResumePreviewPDF_child_vs_bare", [] { preview(files().pdf()); }, bareChildPDF,
                      {.rounds = 30, .roundMs = 20});

[[maybe_unused]] auto* docxExtractPair = bench::SideBySide("ResumeExtractDOCX_vs_bare",
                                                           [] {
                                                             if (!ExtractText(files().docx())) std::abort();
                                                           },
                                                           bareDOCX, {.rounds = 30, .roundMs = 20});

[[maybe_unused]] auto* docxPair = bench::SideBySide(
    "ResumePreviewDOCX_vs_bare", [] { preview(files().docx()); }, bareDOCX, {.rounds = 30, .roundMs = 20});

}  // namespace
}  // namespace quorvel::resume
