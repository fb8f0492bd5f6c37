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
#include "resume/words.h"

namespace quorvel::resume {
namespace {

// A glyph narrower than this many points is not drawn.
constexpr double kUndrawn = 0.05;

// The page's font names, each by a number, and what each says of its face.
class Fonts {
 public:
  int id(const std::string& name) {
    const auto [at, fresh] = ids_.try_emplace(name, static_cast<int>(faces_.size()));
    if (fresh) faces_.push_back(FaceOfFont(name));
    return at->second;
  }
  const FontFace& face(int id) const { return faces_[static_cast<size_t>(id)]; }

 private:
  std::unordered_map<std::string, int> ids_;
  std::vector<FontFace> faces_;
};

// A word of the library's: its characters, one for each glyph box, where each starts in its
// UTF-8 text (the text's size after the last), and each glyph's font (none without font info).
struct Glyphs {
  std::string text;
  std::u32string chars;
  std::vector<size_t> at;
  std::vector<int> fonts;
};

Glyphs glyphsOf(const poppler::text_box& box, Fonts& fonts) {
  Glyphs g;
  const auto u = box.text().to_utf8();
  g.text.assign(u.begin(), u.end());
  for (size_t i = 0, len; i < g.text.size(); i += len) {
    g.at.push_back(i);
    g.chars += DecodeUTF8(g.text, i, len);
  }
  g.at.push_back(g.text.size());
  if (!box.has_font_info() || g.chars.empty()) return g;
  // The library keeps a font for each of its glyphs and gives the box of none past them: text
  // of more characters than glyphs is read in the font of its first.
  const auto last = box.char_bbox(g.chars.size() - 1);
  const bool glyphs = last.left() != 0 || last.top() != 0 || last.width() != 0 || last.height() != 0;
  for (size_t i = 0; i < g.chars.size(); ++i)
    g.fonts.push_back(glyphs || i == 0 ? fonts.id(box.get_font_name(static_cast<int>(i))) : g.fonts[0]);
  return g;
}

// The glyphs from..to of a word set in one face.
struct Part {
  size_t from, to;
};

// The word's glyphs by their face: a word whose letters turn from bold to regular type (or to a
// symbol font) inside it ("Web–" bold, "HTML," regular) is two words, the one set on without a
// blank. Signs take the face of the letters before them (a regular comma after a bold word),
// and fonts of one face (subsets of it) make no break.
std::vector<Part> partsOf(const Glyphs& g, const Fonts& fonts) {
  std::vector<Part> parts{{0, g.chars.size()}};
  const FontFace* face = nullptr;  // of the part's last letter or digit
  for (size_t i = 0; i < g.fonts.size(); ++i) {
    const char32_t c = g.chars[i];
    if (!isLetter(c) && (c < '0' || c > '9')) continue;
    const FontFace& f = fonts.face(g.fonts[i]);
    if (face && (face->bold != f.bold || face->symbol != f.symbol)) {
      parts.back().to = i;
      parts.push_back({i, g.chars.size()});
    }
    face = &f;
  }
  return parts;
}

// The part's text as printed. A soft hyphen the PDF does not draw (no width) is none; one drawn
// where the line broke comes as that invisible U+00AD and a hyphen glyph after it, and stays a
// soft hyphen (the layout joins the halves). A drawn U+00AD is kept for the layout to read.
std::string printedText(const poppler::text_box& box, const Glyphs& g, Part part) {
  std::string out;
  for (size_t i = part.from; i < part.to; ++i) {
    if (g.chars[i] == 0xAD && box.char_bbox(i).width() < kUndrawn) {
      if (i + 2 == part.to && (g.chars[i + 1] == '-' || g.chars[i + 1] == 0x2010)) {
        out += "\u00ad";
        break;
      }
      continue;
    }
    out.append(g.text, g.at[i], g.at[i + 1] - g.at[i]);
  }
  return out;
}

// The gap the glyphs of a word are set apart by (its tracking), measured. The library's box of
// a word's last glyph is the glyph's own width; the box of each other glyph reaches on to the
// next glyph, across the tracking and a kern. A glyph's own width is read where it ends a word
// of the page in the same font and size (the narrowest there); a part's gap is the lower median
// of what its other glyphs' boxes are wider than that.
class GlyphGaps {
 public:
  GlyphGaps(const std::vector<poppler::text_box>& boxes, const std::vector<Glyphs>& glyphs) {
    for (size_t k = 0; k < boxes.size(); ++k) {
      const Glyphs& g = glyphs[k];
      if (g.chars.empty() || g.fonts.empty()) continue;
      const size_t last = g.chars.size() - 1;
      const double w = boxes[k].char_bbox(last).width();
      auto [at, fresh] = own_.try_emplace({g.fonts[last], boxes[k].get_font_size(), g.chars[last]}, w);
      if (!fresh) at->second = std::min(at->second, w);
    }
  }

  std::optional<double> in(const poppler::text_box& box, const Glyphs& g, Part part) const {
    if (part.to - part.from < 2 || g.fonts.empty()) return std::nullopt;
    std::vector<double> gaps;
    for (size_t i = part.from; i + 1 < part.to; ++i) {
      if (auto at = own_.find({g.fonts[i], box.get_font_size(), g.chars[i]}); at != own_.end())
        gaps.push_back(box.char_bbox(i).width() - at->second);
    }
    return LowerMedian(gaps);
  }

 private:
  struct Key {
    int font;
    double size;
    char32_t c;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      return std::hash<double>()(k.size) ^ (static_cast<size_t>(k.font) << 21) ^
             (static_cast<size_t>(k.c) * 0x9E3779B97F4A7C15u);
    }
  };
  std::unordered_map<Key, double, Hash> own_;
};

// The library's word as the words of its faces, each in the box of its glyphs.
void place(const poppler::text_box& box, const Glyphs& g, const Fonts& fonts, const GlyphGaps& gaps,
           std::vector<PlacedWord>& out) {
  const auto r = box.bbox();
  const std::vector<Part> parts = partsOf(g, fonts);
  for (const Part& part : parts) {
    PlacedWord w{printedText(box, g, part), r.left(), r.top(), r.right(), r.bottom(), box.has_space_after()};
    if (parts.size() > 1) {
      w.spaceAfter = w.spaceAfter && part.to == g.chars.size();
      const auto first = box.char_bbox(part.from), last = box.char_bbox(part.to - 1);
      w.x0 = std::min(first.left(), last.left());
      w.y0 = std::min(first.top(), last.top());
      w.x1 = std::max(first.right(), last.right());
      w.y1 = std::max(first.bottom(), last.bottom());
    }
    w.rotation = box.rotation();
    if (!g.fonts.empty()) {
      w.size = box.get_font_size();
      const FontFace& face = fonts.face(g.fonts[part.from]);
      w.bold = face.bold;
      w.symbolFont = face.symbol;
      if (box.get_wmode() == poppler::text_box::vertical_wmode && w.rotation == 0) w.rotation = 1;
    }
    w.glyphGap = gaps.in(box, g, part);
    out.push_back(std::move(w));
  }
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
    Fonts fonts;
    std::vector<Glyphs> glyphs;
    glyphs.reserve(boxes.size());
    for (const poppler::text_box& box : boxes) glyphs.push_back(glyphsOf(box, fonts));
    const GlyphGaps gaps(boxes, glyphs);
    std::vector<PlacedWord> words;
    words.reserve(boxes.size());
    for (size_t k = 0; k < boxes.size(); ++k) place(boxes[k], glyphs[k], fonts, gaps, words);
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
