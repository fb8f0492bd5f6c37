// resume-bare-pdftext PATH: poppler's own text call on every page, written to standard output;
// the benchmark's baseline for a PDF read in a child process as the resume reader does.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <unistd.h>

#include <memory>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(argv[1]));
  if (!doc) return 2;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> pg(doc->create_page(i));
    auto utf8 = pg->text().to_utf8();
    if (::write(STDOUT_FILENO, utf8.data(), utf8.size()) < 0) return 1;
  }
  return 0;
}
