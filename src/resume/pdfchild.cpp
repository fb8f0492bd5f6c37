// The child's PDF reader: the text of each page in reading order, a kEndMark line between two
// pages where either is set in columns.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "resume/child.h"
#include "resume/pdflayout.h"
#include "resume/resume.h"

namespace quorvel::resume {
namespace {

// A glyph narrower than this many points is not drawn.
constexpr double kUndrawn = 0.05;

// The word's text as printed. A soft hyphen the PDF does not draw (no width) is none; one drawn
// where the line broke comes as that invisible U+00AD and a hyphen glyph after it, and stays a
// soft hyphen (the layout joins the halves). A drawn U+00AD is kept for the layout to read.
std::string printedText(const poppler::text_box& box) {
  const auto u = box.text().to_utf8();
  const std::string s(u.begin(), u.end());
  std::string out;
  size_t glyph = 0;
  for (size_t i = 0, len; i < s.size(); i += len, ++glyph) {
    const char32_t c = DecodeUTF8(s, i, len);
    if (c == 0xAD && box.char_bbox(glyph).width() < kUndrawn) {
      const size_t after = i + len;
      size_t hl = 0;
      const char32_t h = after < s.size() ? DecodeUTF8(s, after, hl) : kBadUTF8;
      if ((h == '-' || h == 0x2010) && after + hl == s.size()) {
        out += "\u00ad";
        break;
      }
      continue;
    }
    out.append(s, i, len);
  }
  return out;
}

// The characters of the word's text, one for each glyph box.
std::u32string charsOf(const poppler::text_box& box) {
  const auto u = box.text().to_utf8();
  const std::string_view s(u.data(), u.size());
  std::u32string out;
  for (size_t i = 0, len; i < s.size(); i += len) out += DecodeUTF8(s, i, len);
  return out;
}

// The gap the glyphs of a word are set apart by (its tracking), measured. The library's box of
// a word's last glyph is the glyph's own width; the box of each other glyph reaches on to the
// next glyph, across the tracking and a kern. A glyph's own width is read where it ends a word
// of the page in the same face and size (the narrowest there); a word's gap is the lower median
// of what its other glyphs' boxes are wider than that.
class GlyphGaps {
 public:
  explicit GlyphGaps(const std::vector<poppler::text_box>& boxes) {
    for (const poppler::text_box& box : boxes) {
      const std::u32string chars = charsOf(box);
      if (chars.empty() || !box.has_font_info()) continue;
      const int face = faces_.try_emplace(box.get_font_name(), static_cast<int>(faces_.size())).first->second;
      const double w = box.char_bbox(chars.size() - 1).width();
      auto [at, fresh] = own_.try_emplace({face, box.get_font_size(), chars.back()}, w);
      if (!fresh) at->second = std::min(at->second, w);
    }
  }

  std::optional<double> in(const poppler::text_box& box) const {
    const std::u32string chars = charsOf(box);
    if (chars.size() < 2 || !box.has_font_info()) return std::nullopt;
    const auto face = faces_.find(box.get_font_name());
    if (face == faces_.end()) return std::nullopt;
    Key key{face->second, box.get_font_size(), 0};
    std::vector<double> gaps;
    for (size_t i = 0; i + 1 < chars.size(); ++i) {
      key.c = chars[i];
      if (auto at = own_.find(key); at != own_.end()) gaps.push_back(box.char_bbox(i).width() - at->second);
    }
    if (gaps.empty()) return std::nullopt;
    const auto mid = gaps.begin() + static_cast<long>((gaps.size() - 1) / 2);
    std::nth_element(gaps.begin(), mid, gaps.end());
    return *mid;
  }

 private:
  struct Key {
    int face;
    double size;
    char32_t c;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      return std::hash<double>()(k.size) ^ (static_cast<size_t>(k.face) << 21) ^
             (static_cast<size_t>(k.c) * 0x9E3779B97F4A7C15u);
    }
  };
  std::unordered_map<std::string, int> faces_;
  std::unordered_map<Key, double, Hash> own_;
};

PlacedWord placed(const poppler::text_box& box, const GlyphGaps& gaps) {
  const auto r = box.bbox();
  PlacedWord w{printedText(box), r.left(), r.top(), r.right(), r.bottom(), box.has_space_after()};
  w.rotation = box.rotation();
  if (box.has_font_info()) {
    w.size = box.get_font_size();
    const FontFace face = FaceOfFont(box.get_font_name());
    w.bold = face.bold;
    w.symbolFont = face.symbol;
    if (box.get_wmode() == poppler::text_box::vertical_wmode && w.rotation == 0) w.rotation = 1;
  }
  w.glyphGap = gaps.in(box);
  return w;
}

// The document over the file's bytes, which must outlive it; null when it is no PDF.
std::unique_ptr<poppler::document> openPDF(std::string_view file) {
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  return std::unique_ptr<poppler::document>(
      poppler::document::load_from_raw_data(file.data(), static_cast<int>(file.size())));
}

}  // namespace

int PrintPDFText(std::string_view file) {
  std::unique_ptr<poppler::document> doc = openPDF(file);
  if (!doc) return kReaderUnreadable;
  if (doc->is_locked()) return kReaderLocked;
  bool columns = false;  // the page before was set in columns
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> pg(doc->create_page(i));
    if (!pg) continue;
    const std::vector<poppler::text_box> boxes = pg->text_list(poppler::page::text_list_include_font);
    const GlyphGaps gaps(boxes);
    std::vector<PlacedWord> words;
    words.reserve(boxes.size());
    for (const poppler::text_box& box : boxes) words.push_back(placed(box, gaps));
    PageText page = ReadingOrder(std::move(words), {.firstPage = i == 0, .nextPage = i + 1 < doc->pages()});
    // One column's text runs on over the page break; a page in columns ends its last column.
    if (i > 0 && (columns || page.columns) && !WriteOut(std::string(kEndMark) + "\n")) return 1;
    if (!WriteOut(page.text)) return 1;
    columns = page.columns;
  }
  return 0;
}

}  // namespace quorvel::resume

int main(int argc, char** argv) {
  return quorvel::resume::RunReader(argc, argv, quorvel::resume::PrintPDFText);
}
