// The reading order of a PDF page's words, apart from the PDF library so it can be read (and
// changed) as plain geometry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::resume {

// One word as the PDF library places it: its box in page points, y growing downwards.
struct PlacedWord {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool spaceAfter = false;
  double size = 0;  // type size in points; 0 when unknown (the box's height stands for it)
  bool bold = false;
  int rotation = 0;         // quarter turns of the text's direction, as the PDF sets it; 0 is upright
  bool symbolFont = false;  // set in a symbol or icon font (Wingdings, Font Awesome, ...)
  // How far apart its glyphs are set inside it, in points, as the page shows it: the tracking of
  // letter-spaced text, about 0 in other text. None where it cannot be measured (one glyph).
  std::optional<double> glyphGap = std::nullopt;
};

struct PageOptions {
  // The first page of the file: the one that holds the name.
  bool firstPage = false;
  // Another page follows: a first page's main column runs on into it.
  bool nextPage = false;
};

struct PageText {
  std::string text;
  // A cut put the page's text in columns: the page's end ends what its last column lists.
  bool columns = false;
};

// The page's text in reading order, one line per text line: words of a line stay together,
// runs of a line that lie far apart (a name and an e-mail at the two ends of a row) become lines
// of their own, columns are read one after the other, and a table whose rows line up reads row
// by row with its cells joined by a tab. The page is cut recursively at its widest blank strips
// (columns first, then rows). Each column of the page (a cut where one column is as tall as half
// the page's text) ends with a kEndMark line, but for the widest one read last (its text goes on
// below the cut) and the page's last (the page's end is the caller's to mark). On a first page
// the line in the largest type (the name; its second line in that type joined to it) comes
// first with the lines set under it, and its column before the others; where another page
// follows, the page's main column (the widest) is read last, so its text runs on into the next
// page's. Only words the PDF sets turned are read as turned lines. A bullet glyph starting a line
// is dropped; a line wrapped onto the next, and a word hyphenated or broken at a line's end, are
// joined; U+00AD inside a line is a printed "-". Time and memory grow with the words as sorting
// them does.
PageText ReadingOrder(std::vector<PlacedWord> words, const PageOptions& options = {});

struct FontFace {
  bool bold = false;
  bool symbol = false;
};
// What a PDF font's name (with or without its subset prefix "ABCDEF+") says of its face.
FontFace FaceOfFont(std::string_view name);

// The lower median of values (reordered), or none when there are none: the glyph gaps of a word
// and of a line's words.
std::optional<double> LowerMedian(std::vector<double>& values);

}  // namespace quorvel::resume
