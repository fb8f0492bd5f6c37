// The reading order of a PDF page's words, apart from the PDF library so it can be read (and
// changed) as plain geometry.
#pragma once

#include <string>
#include <vector>

namespace quorvel::resume {

// One word as the PDF library places it: its box in page points, y growing downwards.
struct PlacedWord {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool spaceAfter = false;
};

// The page's text in reading order, one line per text line: words of a line stay together,
// runs of a line that lie far apart (a name and an e-mail at the two ends of a row) become lines
// of their own, columns are read one after the other, and a table whose rows line up reads row
// by row with its cells joined by a tab. The page is cut recursively at its widest blank strips
// (columns first, then rows).
std::string ReadingOrder(std::vector<PlacedWord> words);

}  // namespace quorvel::resume
