// quorvel-pdftext PATH: writes the text of a PDF to standard output in reading order, pages
// joined by "\n".
// Run by the resume reader as a child process, so a damaged or hostile file that keeps the PDF
// library busy is ended by the processor-time limit set here, far from the program's own state.
// Exit 0: text written. 2: not a readable PDF. 3: locked with a password. 64: wrong use.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "resume/pdflayout.h"
#include "resume/pdftext.h"

namespace {

bool writeAll(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int run(const char* path) {
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return quorvel::resume::kPDFTextUnreadable;
  if (doc->is_locked()) return quorvel::resume::kPDFTextLocked;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> pg(doc->create_page(i));
    if (!pg) continue;
    std::vector<quorvel::resume::PlacedWord> words;
    for (const poppler::text_box& box : pg->text_list()) {
      auto utf8 = box.text().to_utf8();
      auto r = box.bbox();
      words.push_back({std::string(utf8.begin(), utf8.end()), r.left(), r.top(), r.right(), r.bottom(),
                       box.has_space_after()});
    }
    std::string text = quorvel::resume::ReadingOrder(std::move(words));
    if (i > 0 && !writeAll("\n", 1)) return 1;
    if (!writeAll(text.data(), text.size())) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  // SIGXCPU at the soft limit ends the process; the hard limit is the backstop (SIGKILL).
  struct rlimit cpu {};
  cpu.rlim_cur = quorvel::resume::kPDFTextCPUSeconds;
  cpu.rlim_max = quorvel::resume::kPDFTextCPUSeconds + 1;
  struct rlimit core {};
  ::setrlimit(RLIMIT_CORE, &core);
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return 1;
  try {
    return run(argv[1]);
  } catch (const std::exception&) {
    return quorvel::resume::kPDFTextUnreadable;
  } catch (...) {
    return quorvel::resume::kPDFTextUnreadable;
  }
}
