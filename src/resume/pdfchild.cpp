// The child's PDF reader: the text of each page in reading order, pages joined by "\n".
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <string>
#include <vector>

#include "resume/child.h"
#include "resume/pdflayout.h"

namespace quorvel::resume {

int PrintPDFText(const char* path) {
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return kReaderUnreadable;
  if (doc->is_locked()) return kReaderLocked;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> pg(doc->create_page(i));
    if (!pg) continue;
    std::vector<PlacedWord> words;
    for (const poppler::text_box& box : pg->text_list()) {
      auto utf8 = box.text().to_utf8();
      auto r = box.bbox();
      words.push_back({std::string(utf8.begin(), utf8.end()), r.left(), r.top(), r.right(), r.bottom(),
                       box.has_space_after()});
    }
    std::string text = ReadingOrder(std::move(words));
    if (i > 0 && !WriteOut("\n")) return 1;
    if (!WriteOut(text)) return 1;
  }
  return 0;
}

}  // namespace quorvel::resume
