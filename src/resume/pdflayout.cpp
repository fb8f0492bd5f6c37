// Reading order by recursive cuts of the page (an XY-cut): a region with a blank vertical
// strip through its whole height is columns, read left to right; otherwise it is cut at its
// widest blank horizontal strip and read top to bottom, until each part is one run of words.
#include "resume/pdflayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <iterator>
#include <optional>

#include "base/text.h"
#include "resume/child.h"
#include "resume/limits.h"
#include "resume/words.h"

namespace quorvel::resume {
namespace {

// A run of words of one line with no wide gap inside (a rotated label: one run of its own).
struct Run {
  std::string text;
  double x0, y0, x1, y1;
  double size = 0;  // the largest type of its words
  double firstSize = 0, lastSize = 0, firstWidth = 0;
  bool firstBold = false, lastBold = false;
  bool boldStart = false;            // its words so far are bold
  size_t label = std::string::npos;  // where its label ends (extend)
  size_t words = 0;
  bool bulleted = false;  // a bullet glyph stood before it
  bool rotated = false;
  bool joined = false;      // a name's second line, now part of the first
  mutable size_t part = 0;  // the part of its region a cut gives it
  double mid() const { return (y0 + y1) / 2; }
  double height() const { return y1 - y0; }
  // The middle of the line's box: boxes of tightly set lines overlap, their middles do not.
  double core0() const { return mid() - 0.3 * height(); }
  double core1() const { return mid() + 0.3 * height(); }
};

// A gap inside a line wider than this many line heights separates two runs: word spaces are
// about a quarter of one (a justified line's rarely half), a table cell's padding, a tab stop,
// a column gutter or the way to a right-aligned date are more.
constexpr double kRunGap = 0.6;
// A blank vertical strip at least this many line heights wide separates columns.
constexpr double kColumnGap = 0.6;
// Type sizes within this many points are one size; a size this many times another's or more is
// clearly another (a monogram beside the name).
constexpr double kSameSize = 0.5;
constexpr double kOtherSize = 1.25;
// No word space is wider than this many type sizes (a wide face's is 0.35).
constexpr double kWideBlank = 0.4;
// Horizontal cuts as wide as the widest within this many points are made together.
constexpr double kSameGap = 0.5;
// Boxes beyond this many points lie on no page.
constexpr double kFar = 1e5;
// A column as tall as this part of the page's text is one of the page's columns, not a few
// items set side by side.
constexpr double kPageColumn = 0.5;
// A word space is about this many type sizes wide; a line wrapped onto the next lies below it
// with a gap of at most this many line heights, or as far as its column's lines are apart.
constexpr double kSpace = 0.3;
constexpr double kLineGap = 0.3;
// Lines this many line heights or more apart have a blank line between them.
constexpr double kBlankLine = 0.8;
// Glyph gaps of this many type sizes or less are glyphs touching, no tracking; a gap wider than
// the tracking by this many is a word break (a blank is a sixth to a third in most faces).
constexpr double kTouch = 0.02;
constexpr double kJoinBlank = 0.1;
// A line of this many words is part of a sentence, not a listed item.
constexpr size_t kSentenceWords = 4;
// A name set over several lines has at most this many words.
constexpr size_t kNameWords = 5;

// Bullets, arrows, dingbats, shapes, pictographs and private-use (icon font) code points.
bool isSymbol(char32_t c) {
  return isBulletGlyph(c) || (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2300 && c <= 0x23FF) ||
         (c >= 0x25A0 && c <= 0x27BF) || (c >= 0x2900 && c <= 0x297F) || (c >= 0x2B00 && c <= 0x2BFF) ||
         (c >= 0xE000 && c <= 0xF8FF) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0xF0000 && c != kBadUTF8);
}

// A lone glyph of a symbol or icon font, or a lone symbol: a bullet where it starts a line.
bool isBullet(const PlacedWord& w) {
  size_t len;
  const char32_t c = DecodeUTF8(w.text, 0, len);
  return len == w.text.size() && (w.symbolFont || isSymbol(c));
}

bool placeable(const PlacedWord& w) {
  for (double v : {w.x0, w.y0, w.x1, w.y1})
    if (!std::isfinite(v) || std::abs(v) > kFar) return false;
  return !w.text.empty() && w.x1 >= w.x0 && w.y1 > w.y0;
}

double height(const PlacedWord& w) { return w.y1 - w.y0; }
double mid(const PlacedWord& w) { return (w.y0 + w.y1) / 2; }
double sizeOf(const PlacedWord& w) { return w.size > 0 ? w.size : height(w); }
bool sameSize(double a, double b) { return std::abs(a - b) <= kSameSize; }
bool otherSize(double a, double b) { return std::max(a, b) >= kOtherSize * std::min(a, b); }

// The gap past which the word w starts a run of its own after prev: a run gap of their taller
// box; between words of clearly different sizes, any gap wider than a word space of the larger
// ("PS" in a circle beside the name parts, "Asha Rao | Engineer" in two sizes stays).
double runGap(const PlacedWord& prev, const PlacedWord& w) {
  const double a = sizeOf(prev), b = sizeOf(w);
  if (otherSize(a, b)) return kWideBlank * std::max(a, b);
  return kRunGap * std::max(height(prev), height(w));
}

// Turned text is what the PDF sets turned; a tall, narrow box ("if" in a condensed face) is none.
bool turned(const PlacedWord& w) { return w.rotation % 4 != 0; }

Run runOf(const PlacedWord& w) {
  const double s = sizeOf(w);
  Run r{w.text, w.x0, w.y0, w.x1, w.y1, s, s, s, w.x1 - w.x0};
  r.firstBold = r.lastBold = r.boldStart = w.bold;
  r.words = 1;
  return r;
}

// The word w goes on the run r after a blank or none. A bold start of r of a label's words before
// regular type that starts in capitals is a label, as in a Word file, where nothing sets the
// items apart yet: no blank stands between the two (a word whose face turns inside it), or the
// label shows no sign of its end. A line the run starts has a tab there.
void extend(Run& r, const PlacedWord& w, bool blank) {
  if (r.boldStart && !w.bold && r.words <= kLabelWords && w.text[0] >= 'A' && w.text[0] <= 'Z' &&
      (!blank || !endsAsLabel(r.text)))
    r.label = r.text.size();
  r.boldStart = r.boldStart && w.bold;
  if (blank) r.text += ' ';
  r.text += w.text;
  r.x0 = std::min(r.x0, w.x0);
  r.x1 = std::max(r.x1, w.x1);
  r.y0 = std::min(r.y0, w.y0);
  r.y1 = std::max(r.y1, w.y1);
  r.size = std::max(r.size, sizeOf(w));
  r.lastSize = sizeOf(w);
  r.lastBold = w.bold;
  if (blank) ++r.words;
  if (r.words == 1) r.firstWidth = r.x1 - r.x0;
}

// The text of a line the run starts: a tab after its label.
std::string startText(const Run& r) {
  if (r.label == std::string::npos) return r.text;
  return r.text.substr(0, r.label) + '\t' + r.text.substr(r.label + (r.text[r.label] == ' '));
}

// Letter-spaced (tracked) text: every glyph gap carries the same extra space, and the PDF library
// breaks words where that passes its threshold ("VAR G HE SE"). The tracking is read inside the
// words, never from the gaps between them (a narrow face's blanks are as narrow as a tracking):
// the lower median glyph gap of the words from..to that show one; none where none does.
std::optional<double> glyphGap(const std::vector<const PlacedWord*>& line, size_t from, size_t to) {
  std::vector<double> gaps;
  for (size_t i = from; i < to; ++i)
    if (line[i]->glyphGap) gaps.push_back(*line[i]->glyphGap);
  return LowerMedian(gaps);
}

// The tracking between two words: the narrower glyph gap where both show one (a word set without
// tracking ends any), else the one that does, else around (their stretch's or line's); 0 where
// the glyphs touch or nothing shows a gap.
double tracking(const PlacedWord& prev, const PlacedWord& w, std::optional<double> around) {
  std::optional<double> g = prev.glyphGap ? prev.glyphGap : w.glyphGap;
  if (prev.glyphGap && w.glyphGap) g = std::min(*prev.glyphGap, *w.glyphGap);
  if (!g) g = around;
  return g && *g > kTouch * std::min(sizeOf(prev), sizeOf(w)) ? *g : 0;
}

// The widest gap between two words of tracked text that is no blank: the tracking and a part of
// a blank (the words' glyph gaps may show it narrower by a kern); 0 in text set without tracking.
double trackedGap(const PlacedWord& prev, const PlacedWord& w, double track) {
  return track > 0 ? track + kJoinBlank * std::min(sizeOf(prev), sizeOf(w)) : 0;
}

// Whether a blank stands between two words of a line: in tracked text, a gap wider than a
// tracked one; else where the library says so or the gap is wide.
bool blankBetween(const PlacedWord& prev, const PlacedWord& w, double track, double h) {
  const double gap = w.x0 - prev.x1;
  if (track > 0) return gap > trackedGap(prev, w, track);
  return prev.spaceAfter || gap > 0.15 * h;
}

// One line's words (sorted left to right) as runs; a bullet glyph that would start a run is
// dropped and marks the run after it. Two words whose glyph gaps show nothing are tracked as the
// other words of their size on the line show, or where none does (and between two sizes: a
// capital beside smaller ones) as the line's words do.
void splitLine(const std::vector<const PlacedWord*>& line, std::vector<Run>& runs) {
  const std::optional<double> lineGap = glyphGap(line, 0, line.size());
  const PlacedWord* prev = nullptr;
  bool bullet = false;
  std::optional<double> sizeGap;  // of the stretch of words of one size w is in
  for (size_t i = 0, stretch = 0; i < line.size(); ++i) {
    const PlacedWord* w = line[i];
    const bool first = i == stretch;
    if (first) {
      while (++stretch < line.size() && sameSize(sizeOf(*line[stretch]), sizeOf(*w))) {
      }
      sizeGap = glyphGap(line, i, stretch);
      if (!sizeGap) sizeGap = lineGap;
    }
    const double t = prev ? tracking(*prev, *w, first ? lineGap : sizeGap) : 0;
    const double h = std::max(height(*w), prev ? height(*prev) : 0.0);
    const double gap = prev ? w->x0 - prev->x1 : 0;
    // A blank of tracked text is wider by the tracking on both sides of it.
    const bool starts = !prev || bullet || gap > runGap(*prev, *w) + 2 * trackedGap(*prev, *w, t);
    if (starts && isBullet(*w)) {
      bullet = true;
    } else if (starts) {
      runs.push_back(runOf(*w));
      runs.back().bulleted = bullet;
      bullet = false;
    } else {
      extend(runs.back(), *w, blankBetween(*prev, *w, t, h));
    }
    prev = w;
  }
}

// Lines of upright words: the words whose middles agree within half of the smaller height of
// any two of them. Words are taken by their middles, top to bottom; a line stays open while a
// later word could still join it.
void uprightRuns(std::vector<const PlacedWord*> words, std::vector<Run>& runs) {
  std::sort(words.begin(), words.end(), [](auto* a, auto* b) { return mid(*a) < mid(*b); });
  struct Line {
    double lo, hi, minMid, maxMid;  // the middles all its words accept, and its words' middles
    std::vector<const PlacedWord*> words;
  };
  std::vector<Line> lines;
  size_t open = 0;  // lines before this one can take no later word
  for (const PlacedWord* w : words) {
    const double m = mid(*w), half = height(*w) / 2;
    while (open < lines.size() && lines[open].hi < m) ++open;
    Line* into = nullptr;
    for (size_t k = lines.size(); k > open && lines.size() - k < kLineTries; --k) {
      Line& l = lines[k - 1];
      if (m >= l.lo && m <= l.hi && l.minMid >= m - half && l.maxMid <= m + half) {
        into = &l;
        break;
      }
    }
    if (!into) {
      lines.push_back({m - half, m + half, m, m, {}});
      into = &lines.back();
    }
    into->lo = std::max(into->lo, m - half);
    into->hi = std::min(into->hi, m + half);
    into->minMid = std::min(into->minMid, m);
    into->maxMid = std::max(into->maxMid, m);
    into->words.push_back(w);
  }
  for (Line& l : lines) {
    std::sort(l.words.begin(), l.words.end(), [](auto* a, auto* b) { return a->x0 < b->x0; });
    splitLine(l.words, runs);
  }
}

// Turned words stand on lines of their own: those of one turn whose boxes share a column, read
// along the turn (upwards for text turned to the left), split at wide gaps.
void turnedRuns(std::vector<const PlacedWord*> words, std::vector<Run>& runs) {
  auto xmid = [](const PlacedWord* w) { return (w->x0 + w->x1) / 2; };
  auto turn = [](const PlacedWord* w) { return w->rotation % 4 == 3 ? 3 : 1; };
  std::sort(words.begin(), words.end(),
            [&](auto* a, auto* b) { return turn(a) != turn(b) ? turn(a) < turn(b) : xmid(a) < xmid(b); });
  for (size_t i = 0; i < words.size();) {
    size_t end = i + 1;
    const double thick = words[i]->x1 - words[i]->x0;
    while (end < words.size() && turn(words[end]) == turn(words[i]) &&
           std::abs(xmid(words[end]) - xmid(words[i])) <=
               std::min(thick, words[end]->x1 - words[end]->x0) / 2)
      ++end;
    std::vector<const PlacedWord*> group(words.begin() + static_cast<long>(i),
                                         words.begin() + static_cast<long>(end));
    const bool up = turn(words[i]) == 3;
    std::sort(group.begin(), group.end(),
              [&](auto* a, auto* b) { return up ? a->y1 > b->y1 : a->y0 < b->y0; });
    const PlacedWord* prev = nullptr;
    for (const PlacedWord* w : group) {
      const double gap = !prev ? 0 : up ? prev->y0 - w->y1 : w->y0 - prev->y1;
      if (!prev || gap > kRunGap * std::max(thick, w->x1 - w->x0)) {
        runs.push_back(runOf(*w));
        runs.back().rotated = true;
      } else {
        extend(runs.back(), *w, true);
      }
      prev = w;
    }
    i = end;
  }
}

std::vector<Run> runsOf(std::vector<PlacedWord>& words) {
  std::erase_if(words, [](const PlacedWord& w) { return !placeable(w); });
  std::vector<const PlacedWord*> upright, rotated;
  for (PlacedWord& w : words) {
    if (!std::isfinite(w.size) || w.size < 0 || w.size > kFar) w.size = 0;
    if (w.glyphGap && (!std::isfinite(*w.glyphGap) || std::abs(*w.glyphGap) > kFar)) w.glyphGap.reset();
    (turned(w) ? rotated : upright).push_back(&w);
  }
  std::vector<Run> runs;
  uprightRuns(std::move(upright), runs);
  turnedRuns(std::move(rotated), runs);
  return runs;
}

bool nameLike(const Run& r) {
  return !r.rotated && hasLetter(r.text) && !titleWord(r.text) && !contactLine(r.text) &&
         !sectionHeading(r.text);
}

// Initials set as a mark (a monogram, often larger than the name): a lone word of one to three
// capitals.
bool monogram(const Run& r) {
  return r.words == 1 && r.text.size() <= 3 && capitalLetters(r.text) == r.text.size();
}

// The name: the line in the largest type (larger than most of the page's), title words, lines
// without letters, contact lines, section headings and monograms aside; the topmost of several.
// Null when none stands out.
Run* nameOf(std::vector<Run>& runs) {
  std::vector<double> sizes;
  Run* best = nullptr;
  for (Run& r : runs) {
    if (r.rotated) continue;
    sizes.push_back(r.size);
    if (!nameLike(r) || monogram(r)) continue;
    if (!best || r.size > best->size || (r.size == best->size && r.mid() < best->mid())) best = &r;
  }
  if (!best) return nullptr;
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<long>(sizes.size() / 2), sizes.end());
  return best->size > sizes[sizes.size() / 2] + kSameSize ? best : nullptr;
}

// A name set over two lines in its large type ("ASHA" / "RAO") is one: the lines in that type
// set directly below it, across its width, join it.
void joinName(std::vector<Run>& runs, Run& name) {
  std::vector<Run*> below;
  for (Run& r : runs)
    if (&r != &name && nameLike(r) && sameSize(r.size, name.size) && r.y0 > name.mid()) below.push_back(&r);
  std::sort(below.begin(), below.end(), [](const Run* a, const Run* b) { return a->y0 < b->y0; });
  double bottom = name.y1, lineHeight = name.height();
  for (Run* r : below) {
    if (r->y0 - bottom > 0.5 * lineHeight) break;
    if (r->x1 < name.x0 || r->x0 > name.x1) continue;
    if (name.words + r->words > kNameWords) break;
    name.text += ' ' + r->text;
    name.x0 = std::min(name.x0, r->x0);
    name.x1 = std::max(name.x1, r->x1);
    name.words += r->words;
    name.lastSize = r->lastSize;
    name.lastBold = r->lastBold;
    bottom = r->y1;
    lineHeight = r->height();
    r->joined = true;
  }
  name.y1 = std::max(name.y1, bottom);
}

double medianHeight(const std::vector<const Run*>& runs) {
  std::vector<double> h;
  for (const Run* r : runs) h.push_back(r->height());
  std::nth_element(h.begin(), h.begin() + static_cast<long>(h.size() / 2), h.end());
  return h[h.size() / 2];
}

// A region's runs in two orders: left to right, for its columns, and top to bottom by their
// line cores, for its rows. A cut splits both in one pass each, so no part is sorted again.
struct Region {
  std::vector<const Run*> byX, byY;
};

// The region split by the part each run was given, both orders kept; the region is used up.
std::vector<Region> split(Region region, size_t parts) {
  std::vector<size_t> sizes(parts);
  for (const Run* r : region.byX) ++sizes[r->part];
  std::vector<Region> out(parts);
  for (size_t k = 0; k < parts; ++k) out[k].byX.reserve(sizes[k]), out[k].byY.reserve(sizes[k]);
  for (const Run* r : region.byX) out[r->part].byX.push_back(r);
  region.byX = {};
  for (const Run* r : region.byY) out[r->part].byY.push_back(r);
  return out;
}

// The region split at every blank vertical strip of at least minGap, left to right; none when
// there is no such strip.
std::vector<Region> columns(Region& region, double minGap) {
  size_t part = 0;
  double right = region.byX.front()->x1;
  for (const Run* r : region.byX) {
    if (r != region.byX.front() && r->x0 - right >= minGap) ++part;
    r->part = part;
    right = std::max(right, r->x1);
  }
  if (part == 0) return {};
  return split(std::move(region), part + 1);
}

// Cells of one row: upright, their middles agree within half the smaller height, one type size.
bool sameRow(const Run* a, const Run* b) {
  return !a->rotated && !b->rotated &&
         std::abs(a->mid() - b->mid()) <= std::min(a->height(), b->height()) / 2 &&
         sameSize(a->size, b->size);
}

// Capitals: two letters "A" to "Z" or more, and none in lower case.
bool capitals(std::string_view text) { return capitalLetters(text) >= 2; }

// A heading over the run below it: in capitals, in bold or larger type than that run, or the
// words of a section heading whatever its type ("Skills", "Work Experience").
bool headingOver(const Run* r, const Run* below) {
  return capitals(r->text) || (r->firstBold && !below->firstBold) || r->size > below->size + kSameSize ||
         sectionHeading(r->text);
}

// Columns that are the cells of a table: every run of the later columns stands in the row of a
// run of the first, in at least two rows; the first column's cells there are short labels, and
// its other runs (a heading) lie above those rows. Columns whose first row pairs headings
// ("SKILLS", "EXPERIENCE"; "Skills", "Experience" in the body's type) are sections side by
// side. Gives the lines, top to bottom, cells joined by a tab (a cell that starts with ":"
// follows its label directly).
bool tableRows(const std::vector<Region>& cols, std::vector<std::string>& lines) {
  std::vector<std::vector<const Run*>> rows;
  for (const Run* r : cols.front().byX) rows.push_back({r});
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[0]->mid() < b[0]->mid(); });
  std::vector<double> mids;
  for (const auto& row : rows) mids.push_back(row[0]->mid());
  for (size_t c = 1; c < cols.size(); ++c) {
    for (const Run* r : cols[c].byX) {
      const double reach = r->height() / 2;
      auto it = std::lower_bound(mids.begin(), mids.end(), r->mid() - reach);
      size_t at = rows.size();
      for (size_t tries = 0; it != mids.end() && *it <= r->mid() + reach && tries < kRowTries;
           ++it, ++tries) {
        const auto k = static_cast<size_t>(it - mids.begin());
        if (rows[k].size() == c && sameRow(rows[k][0], r)) {
          at = k;
          break;
        }
      }
      if (at == rows.size()) return false;
      rows[at].push_back(r);
    }
  }
  size_t first = rows.size(), last = 0, cells = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].size() == 1) continue;
    if (rows[i].size() != cols.size() || rows[i][0]->words > kLabelWords) return false;
    first = std::min(first, i);
    last = i;
    ++cells;
  }
  if (cells < 2 || last - first + 1 != cells || last + 1 != rows.size()) return false;
  bool headings = true;
  for (size_t c = 0; c < cols.size(); ++c)
    headings = headings && headingOver(rows[first][c], rows[first + 1][c]);
  if (headings) return false;
  for (const auto& row : rows) {
    std::string line;
    for (const Run* r : row) line += (line.empty() || r->text.starts_with(':') ? "" : "\t") + startText(*r);
    lines.push_back(std::move(line));
  }
  return true;
}

// The column a line was read in: its right edge is where its lines wrap.
struct Column {
  double left = 0, right = 0;
  int edgeLines = 0;   // lines that end within a type size of the edge
  int fullLines = 0;   // those of them of a few words
  int shortLines = 0;  // lines that end short of it
  // The blank between a line and the next below it inside a paragraph: the lower quartile of
  // those gaps (paragraphs and sections are set farther apart).
  double lineGap = 0;
  // Where the columns cut off to its right hold text, top to bottom: a line above or below that
  // has nothing beside it and could have run on to the cut region's edge, outer.
  double besideTop = -kFar, besideBottom = kFar, outer = 0;
};

// What stands beside a column: text from top to bottom, and where none does, the edge its lines
// may run on to.
struct Beside {
  double top, bottom, outer;
};

struct Line {
  const Run* run = nullptr;  // none for a table row and a mark
  std::string text;          // a table row's
  bool mark = false;
  const Column* column = nullptr;
};

double width(const std::vector<const Run*>& runs) {
  double left = runs.front()->x0, right = runs.front()->x1;
  for (const Run* r : runs) left = std::min(left, r->x0), right = std::max(right, r->x1);
  return right - left;
}

bool oneLine(const std::vector<const Run*>& runs) {
  const Run* first = runs.front();
  for (const Run* r : runs)
    if (std::abs(r->mid() - first->mid()) > std::min(r->height(), first->height()) / 2) return false;
  return true;
}

class Reader {
 public:
  Reader(const Run* name, bool runsOn, double pageHeight, size_t runs)
      : name_(name),
        runsOn_(runsOn),
        pageHeight_(pageHeight),
        work_(std::max(kCutWork * runs, kMinCutWork)) {}

  std::vector<Line> lines;
  bool pageColumns = false;  // a cut put the page's text in columns

  // The column of runs sorted by their line cores, top to bottom.
  const Column* column(const std::vector<const Run*>& runs, Beside beside = {-kFar, kFar, 0}) {
    Column c{runs.front()->x0, runs.front()->x1};
    for (const Run* r : runs) c.left = std::min(c.left, r->x0), c.right = std::max(c.right, r->x1);
    c.besideTop = beside.top;
    c.besideBottom = beside.bottom;
    c.outer = std::max(beside.outer, c.right);
    std::vector<double> gaps;
    double bottom = runs.front()->y1;
    for (const Run* r : runs) {
      const bool edge = r->x1 >= c.right - r->lastSize;
      c.edgeLines += edge;
      c.fullLines += edge && r->words >= kSentenceWords;
      c.shortLines += !edge;
      if (r->y0 > bottom) gaps.push_back(r->y0 - bottom);
      bottom = r->y0 > bottom ? r->y1 : std::max(bottom, r->y1);
    }
    if (!gaps.empty()) {
      const auto low = gaps.begin() + static_cast<long>(gaps.size() / 4);
      std::nth_element(gaps.begin(), low, gaps.end());
      c.lineGap = *low;
    }
    columns_.push_back(c);
    return &columns_.back();
  }

  void read(Region region, const Column* col, int depth) {
    const size_t size = region.byY.size();
    if (size <= 1 || depth > kMaxCuts || work_ < size) return byPosition(std::move(region.byY), col);
    work_ -= size;
    auto cols = columns(region, kColumnGap * medianHeight(region.byX));
    if (!cols.empty()) {
      std::vector<std::string> rows;
      if (tableRows(cols, rows)) {
        for (auto& row : rows) lines.push_back({nullptr, std::move(row), false, col});
        return;
      }
      bool page = false;
      // Each column's text beside it, from the columns to its right, and the edge its lines may
      // run on to where none is; the last has what stands beside the region.
      std::vector<Beside> beside(cols.size(), {col->besideTop, col->besideBottom, col->outer});
      double rightTop = kFar, rightBottom = -kFar;  // the text of the columns right of k
      for (size_t k = cols.size(); k-- > 0;) {
        if (k + 1 < cols.size()) beside[k] = {rightTop, rightBottom, col->right};
        double top = cols[k].byY.front()->y0, bottom = cols[k].byY.front()->y1;
        for (const Run* r : cols[k].byY) top = std::min(top, r->y0), bottom = std::max(bottom, r->y1);
        page = page || bottom - top >= kPageColumn * pageHeight_;
        rightTop = std::min(rightTop, top);
        rightBottom = std::max(rightBottom, bottom);
      }
      pageColumns = pageColumns || page;
      if (name_) {
        auto holds = std::find_if(cols.begin(), cols.end(), [&](const Region& c) {
          return std::find(c.byX.begin(), c.byX.end(), name_) != c.byX.end();
        });
        if (holds != cols.end()) {
          const auto at = holds - cols.begin();
          std::rotate(cols.begin(), holds, holds + 1);
          std::rotate(beside.begin(), beside.begin() + at, beside.begin() + at + 1);
        }
      }
      // The widest column (the main one), read last, runs on into the text below the cut.
      std::vector<double> widths;
      for (const auto& c : cols) widths.push_back(width(c.byX));
      auto mainCol = static_cast<size_t>(std::max_element(widths.begin(), widths.end()) - widths.begin());
      // On a first page that another follows, the page's main column comes after the others (the
      // name's block is taken first all the same): its text goes on on the next page.
      if (runsOn_ && page && mainCol + 1 < cols.size()) {
        const auto at = static_cast<long>(mainCol);
        std::rotate(cols.begin() + at, cols.begin() + at + 1, cols.end());
        std::rotate(beside.begin() + at, beside.begin() + at + 1, beside.end());
        mainCol = cols.size() - 1;
      }
      for (size_t k = 0; k < cols.size(); ++k) {
        const bool marked = page && !oneLine(cols[k].byX) && (k + 1 < cols.size() || k != mainCol);
        const Column* inner = column(cols[k].byY, beside[k]);
        read(std::move(cols[k]), inner, depth + 1);
        if (marked) lines.push_back({nullptr, "", true, nullptr});
      }
      return;
    }
    // Cut at the widest blank horizontal strips between the runs' line cores (all of them when
    // several are as wide, as between the evenly set lines of one paragraph).
    const std::vector<const Run*>& runs = region.byY;
    std::vector<double> gaps(runs.size(), 0);
    double bottom = runs.front()->core1(), widest = 0;
    for (size_t i = 1; i < runs.size(); ++i) {
      gaps[i] = runs[i]->core0() - bottom;
      widest = std::max(widest, gaps[i]);
      bottom = std::max(bottom, runs[i]->core1());
    }
    if (widest <= 0) return byPosition(std::move(region.byY), col);
    size_t part = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      part += i > 0 && gaps[i] >= widest - kSameGap;
      runs[i]->part = part;
    }
    gaps = {};
    for (Region& band : split(std::move(region), part + 1)) read(std::move(band), col, depth + 1);
  }

 private:
  // Runs that no blank strip separates (or a region cut too often), line by line.
  void byPosition(std::vector<const Run*> runs, const Column* col) {
    std::sort(runs.begin(), runs.end(), [](const Run* a, const Run* b) {
      return a->mid() != b->mid() ? a->mid() < b->mid() : a->x0 < b->x0;
    });
    for (const Run* r : runs) lines.push_back({r, "", false, col});
  }

  const Run* name_;
  bool runsOn_;  // a first page whose main column goes on on the next page
  double pageHeight_;
  size_t work_;  // what the cuts may still look at
  std::deque<Column> columns_;
};

// next lies below last as the lines of a paragraph set tight do.
bool tightBelow(const Run* last, const Run* next) { return next->y0 - last->y1 <= kLineGap * last->height(); }

// next continues the line of last: upright, one type size, directly below it (set tight, or as
// far as the lines of its column are apart where those are set looser, short of a blank line) and
// starting where it starts, no bullet before it.
bool follows(const Run* last, const Run* next, const Column* col) {
  const double pitch = std::min(col->lineGap + kSameGap, kBlankLine * last->height());
  return !last->rotated && !next->rotated && !next->bulleted && sameSize(last->lastSize, next->firstSize) &&
         (tightBelow(last, next) || next->y0 - last->y1 <= pitch) && next->y0 > last->mid() &&
         std::abs(next->x0 - last->x0) <= last->lastSize;
}

// A line that cannot end there: after a comma, a dash, "&", "/", an open bracket or a small
// joining word ("Jan 2020 –" / "Present", "College of" / "Engineering").
bool endsOpen(std::string_view text) {
  size_t at;
  const char32_t c = lastCode(text, at);
  if (c == ',' || c == '&' || c == '/' || c == '(') return true;
  if (isDash(c) && (c != '-' || (at > 0 && text[at - 1] == ' '))) return true;
  const size_t space = text.rfind(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view word = text.substr(space + 1);
  for (std::string_view w : {"of", "and", "in", "for", "the", "at", "to", "with", "on", "a", "an"})
    if (word == w) return true;
  return false;
}

bool atEdge(const Run* r, const Column* col) { return r->x1 >= col->right - r->lastSize; }

// Where last could have run on to: its column's edge, but for a line with nothing set beside it
// (its column was cut off beside other lines) where fewer than two other lines reach that edge:
// the edge may be only the widest of a few lines, and the text could have run on to the edge of
// the region the column was cut from.
double edgeOf(const Run* last, const Column* col) {
  if (last->mid() >= col->besideTop && last->mid() <= col->besideBottom) return col->right;
  if (col->edgeLines - atEdge(last, col) >= 2) return col->right;
  return col->outer;
}

bool lowerStart(std::string_view text) { return !text.empty() && text[0] >= 'a' && text[0] <= 'z'; }

// A line that opens with a label: a colon ends one of its first words, at most a label's, after
// a letter ("Databases: MySQL", "Familiar with the stores: Redis").
bool opensWithLabel(std::string_view text) {
  size_t words = 1;
  for (size_t i = 0; i < text.size() && words <= kLabelWords; ++i) {
    if (text[i] == ' ') {
      ++words;
    } else if (text[i] == ':') {
      size_t at;
      return (i + 1 == text.size() || text[i + 1] == ' ') && isLetter(lastCode(text.substr(0, i), at));
    }
  }
  return false;
}

// next's first word could not have fitted at the end of last: the line was wrapped. The widest
// line of a column fits no word after it, so its edge stands for the column's only where two
// lines of a sentence reach it, where last cannot end, or where next goes on in lower case. A
// line listing items at the edge goes on where a line besides the two reaches that edge too
// ("JIO LTE, Airtel" / "Africa"), or where it is a line of a few words set tight above a next
// that lists nothing. Where only the column's edge says so, it must be one that the column shows
// (edgeOf) and that some of its lines end short of (no column of lines of one width). A line in
// capitals that can end there is a heading: no line in mixed case goes on it. Two lines that
// open with a label are two items ("Languages: Go, SQL" / "Tools: Git"), where the second does
// not start in lower case.
bool wrapped(const Run* last, const Run* next, const Column* col) {
  if (last->lastBold != next->firstBold) return false;
  // A line that opens with a contact (an e-mail or web address, a phone number) starts a line of
  // its own: the long address would not have fitted after any line.
  if (contactLine(next->text.substr(0, next->text.find(' ')))) return false;
  const double reach = last->x1 + kSpace * last->lastSize + next->firstWidth;
  if (reach <= col->right) return false;
  if (endsOpen(last->text)) return true;
  if (capitals(last->text) && hasLowerCase(next->text)) return false;
  if (lowerStart(next->text)) return true;
  if (opensWithLabel(last->text) && opensWithLabel(next->text)) return false;
  if (reach <= edgeOf(last, col) || col->shortLines == 0) return false;
  if (col->fullLines >= 2) return true;
  if (!hasItemSeparator(last->text) || !atEdge(last, col)) return false;
  return col->edgeLines - 1 - atEdge(next, col) >= 1 ||
         (last->words >= kSentenceWords && !hasItemSeparator(next->text) && tightBelow(last, next));
}

// A word broken at the edge for want of room ("Swag" / "ger"): last is that one word, from the
// column's left edge to less than a letter of next from its right, and next goes on in lower
// case.
bool brokenWord(const Run* last, const Run* next, const Column* col) {
  if (last->words != 1 || last->x0 > col->left + last->lastSize || !lowerStart(next->text)) return false;
  size_t at;
  if (!isLetter(lastCode(last->text, at))) return false;
  const size_t letters = std::min(next->text.find(' '), next->text.size());
  return col->right - last->x1 < next->firstWidth / static_cast<double>(letters);
}

// An e-mail address broken inside its host at a narrow column's edge ("asha@g" / "mail.com",
// "asha@gmail.c" / "om"): the host has no ending of two letters yet, and the line below goes on
// without a blank.
bool cutAddress(std::string_view text, std::string_view next) {
  const std::string_view tail = text.substr(text.size() - std::min(text.size(), kMaxEmail + 1));
  const size_t space = tail.rfind(' ');
  if (space == std::string_view::npos && tail.size() < text.size()) return false;
  const std::string_view word = space == std::string_view::npos ? tail : tail.substr(space + 1);
  const size_t at = word.find('@');
  if (at == std::string_view::npos || next.empty() || next.front() == ' ') return false;
  const std::string_view host = word.substr(at + 1);
  const size_t dot = host.rfind('.');
  if (dot != std::string_view::npos && host.size() - dot - 1 >= 2) return false;
  const size_t end = std::min(next.find(' '), next.size());
  for (char c : next.substr(0, end))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return true;
}

bool isHyphen(char32_t c) { return c == '-' || c == 0x2010 || c == 0x2011; }

// Joins a word hyphenated at the end of text with the next line: a soft hyphen goes, a printed
// one stays. False when text does not end so.
bool joinHyphen(std::string& text, const std::string& next) {
  size_t at, before;
  const char32_t c = lastCode(text, at);
  if ((c != 0xAD && !isHyphen(c)) || !isLetter(lastCode(std::string_view(text).substr(0, at), before)) ||
      !isLetter(codeAt(next, 0).cp))
    return false;
  if (c == 0xAD) text.resize(at);
  text += next;
  return true;
}

std::string render(const std::vector<Line>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size();) {
    const Line& l = lines[i];
    std::string text = l.mark ? std::string(kEndMark) : l.run ? startText(*l.run) : l.text;
    const Run* last = l.run;
    size_t j = i + 1;
    for (; last && j < lines.size() && lines[j].run && lines[j].column == l.column; ++j) {
      const Run* next = lines[j].run;
      if (!follows(last, next, l.column)) break;
      if (!joinHyphen(text, next->text)) {
        if (!wrapped(last, next, l.column)) break;
        if (!cutAddress(text, next->text) && !brokenWord(last, next, l.column)) text += ' ';
        text += next->text;
      }
      last = next;
    }
    out += ReplaceAll(text, "\u00ad", "-") + "\n";
    i = j;
  }
  return out;
}

// The name and its block first: the lines set under it in its column, the first within the
// name's height below it (the role), each further one as close below the one before. A line
// beside the name on its rows (a monogram, an address at the far side) ends no block: it follows
// the lines read before the name.
void moveNameFirst(std::vector<Line>& lines, const Run* name) {
  const auto at = std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.run == name; });
  if (at == lines.end()) return;
  auto beside = [&](const Run* r) {
    return r->mid() >= name->y0 && r->mid() <= name->y1 && (r->x1 < name->x0 || r->x0 > name->x1);
  };
  std::vector<bool> inBlock{true};
  auto end = at + 1;
  double closest = -1;
  for (const Run* prev = name; end != lines.end(); ++end) {
    const Run* r = end->run;
    if (!r || r->rotated || end->column != at->column) break;
    inBlock.push_back(!beside(r));
    if (!inBlock.back()) continue;
    if (r->y0 <= prev->mid() || r->x1 < name->x0 || r->x0 > name->x1) break;
    const double gap = std::max(0.0, r->y0 - prev->y1);
    if (closest < 0 ? gap > name->height() : gap > closest + kSameGap) break;
    if (closest < 0) closest = gap;
    prev = r;
  }
  inBlock.resize(static_cast<size_t>(end - at));
  std::vector<Line> out;
  out.reserve(lines.size());
  auto take = [&](bool block) {
    for (size_t k = 0; k < inBlock.size(); ++k)
      if (inBlock[k] == block) out.push_back(std::move(at[static_cast<long>(k)]));
  };
  take(true);
  std::move(lines.begin(), at, std::back_inserter(out));
  take(false);
  std::move(end, lines.end(), std::back_inserter(out));
  lines = std::move(out);
}

}  // namespace

std::optional<double> LowerMedian(std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  const auto mid = values.begin() + static_cast<long>((values.size() - 1) / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

FontFace FaceOfFont(std::string_view name) {
  if (const size_t plus = name.find('+'); plus == 6) name.remove_prefix(7);
  const std::string n = ToLowerASCII(name);
  FontFace f;
  for (const char* w : {"bold", "black", "heavy", "demi"}) f.bold = f.bold || Contains(n, w);
  for (const char* w :
       {"symbol", "dingbat", "wingding", "webding", "fontawesome", "font awesome", "icons", "material"})
    f.symbol = f.symbol || Contains(n, w);
  return f;
}

PageText ReadingOrder(std::vector<PlacedWord> words, const PageOptions& options) {
  std::vector<Run> runs = runsOf(words);
  if (runs.empty()) return {};
  Run* name = options.firstPage ? nameOf(runs) : nullptr;
  if (name) joinName(runs, *name);
  std::vector<const Run*> all;
  double top = runs.front().y0, bottom = runs.front().y1;
  for (const Run& r : runs) {
    if (r.joined) continue;
    all.push_back(&r);
    top = std::min(top, r.y0);
    bottom = std::max(bottom, r.y1);
  }
  Reader reader(name, options.firstPage && options.nextPage, bottom - top, all.size());
  Region page{all, all};
  std::sort(page.byX.begin(), page.byX.end(), [](const Run* a, const Run* b) { return a->x0 < b->x0; });
  std::sort(page.byY.begin(), page.byY.end(),
            [](const Run* a, const Run* b) { return a->core0() < b->core0(); });
  all = {};
  const Column* whole = reader.column(page.byY);
  reader.read(std::move(page), whole, 0);
  std::vector<Line>& lines = reader.lines;
  if (name) moveNameFirst(lines, name);
  // Marks stand between columns only.
  std::vector<Line> kept;
  for (Line& l : lines)
    if (!l.mark || (!kept.empty() && !kept.back().mark)) kept.push_back(std::move(l));
  while (!kept.empty() && kept.back().mark) kept.pop_back();
  return {render(kept), reader.pageColumns};
}

}  // namespace quorvel::resume
