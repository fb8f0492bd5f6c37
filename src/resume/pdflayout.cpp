// Reading order by recursive cuts of the page (an XY-cut): a region with a blank vertical
// strip through its whole height is columns, read left to right; otherwise it is cut at its
// widest blank horizontal strip and read top to bottom, until each part is one run of words.
#include "resume/pdflayout.h"

#include <algorithm>
#include <cmath>

namespace quorvel::resume {
namespace {

// A run of words of one line with no wide gap inside.
struct Run {
  std::string text;
  double x0, y0, x1, y1;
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
// Cells of one table row stand on one baseline, within this many points.
constexpr double kSameBaseline = 0.5;

std::vector<Run> runsOf(std::vector<PlacedWord>& words) {
  std::vector<Run> runs;
  std::erase_if(words, [](const PlacedWord& w) { return w.text.empty() || w.y1 <= w.y0; });
  std::sort(words.begin(), words.end(),
            [](const PlacedWord& a, const PlacedWord& b) { return a.y0 + a.y1 < b.y0 + b.y1; });
  for (size_t i = 0; i < words.size();) {
    // One line: the words whose middles lie within half a height of its first word's middle.
    const PlacedWord& first = words[i];
    const double mid = (first.y0 + first.y1) / 2, half = (first.y1 - first.y0) / 2;
    size_t end = i + 1;
    while (end < words.size() && std::abs((words[end].y0 + words[end].y1) / 2 - mid) <= half) ++end;
    std::vector<const PlacedWord*> line;
    for (size_t k = i; k < end; ++k) line.push_back(&words[k]);
    std::sort(line.begin(), line.end(),
              [](const PlacedWord* a, const PlacedWord* b) { return a->x0 < b->x0; });
    const PlacedWord* prev = nullptr;
    for (const PlacedWord* w : line) {
      const double h = std::max(w->y1 - w->y0, prev ? prev->y1 - prev->y0 : 0.0);
      const double gap = prev ? w->x0 - prev->x1 : 0;
      if (!prev || gap > kRunGap * h) {
        runs.push_back({w->text, w->x0, w->y0, w->x1, w->y1});
      } else {
        Run& r = runs.back();
        if (prev->spaceAfter || gap > 0.15 * h) r.text += ' ';
        r.text += w->text;
        r.x1 = std::max(r.x1, w->x1);
        r.y0 = std::min(r.y0, w->y0);
        r.y1 = std::max(r.y1, w->y1);
      }
      prev = w;
    }
    i = end;
  }
  return runs;
}

double medianHeight(const std::vector<const Run*>& runs) {
  std::vector<double> h;
  for (const Run* r : runs) h.push_back(r->height());
  std::nth_element(h.begin(), h.begin() + static_cast<long>(h.size() / 2), h.end());
  return h[h.size() / 2];
}

// The runs split at every blank vertical strip of at least minGap, left to right.
std::vector<std::vector<const Run*>> columns(std::vector<const Run*> runs, double minGap) {
  std::sort(runs.begin(), runs.end(), [](const Run* a, const Run* b) { return a->x0 < b->x0; });
  std::vector<std::vector<const Run*>> out(1);
  double right = runs.front()->x1;
  for (const Run* r : runs) {
    if (!out.back().empty() && r->x0 - right >= minGap) out.emplace_back();
    out.back().push_back(r);
    right = std::max(right, r->x1);
  }
  return out;
}

// Columns that are the cells of a table: every run of the later columns stands on the baseline
// of a run of the first, in at least two rows, and the first column's other runs (a heading)
// lie above or below those rows. Gives the lines, top to bottom, cells joined by a tab.
bool tableRows(const std::vector<std::vector<const Run*>>& cols, std::vector<std::string>& lines) {
  std::vector<std::vector<const Run*>> rows;
  for (const Run* r : cols.front()) rows.push_back({r});
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[0]->y1 < b[0]->y1; });
  for (size_t c = 1; c < cols.size(); ++c) {
    for (const Run* r : cols[c]) {
      auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& row) {
        return row.size() == c && std::abs(row[0]->y1 - r->y1) <= kSameBaseline;
      });
      if (row == rows.end()) return false;
      row->push_back(r);
    }
  }
  size_t first = rows.size(), last = 0, cells = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].size() == 1) continue;
    if (rows[i].size() != cols.size()) return false;
    first = std::min(first, i);
    last = i;
    ++cells;
  }
  if (cells < 2 || last - first + 1 != cells) return false;
  for (const auto& row : rows) {
    std::string line;
    for (const Run* r : row) line += (line.empty() ? "" : "\t") + r->text;
    lines.push_back(std::move(line));
  }
  return true;
}

// Runs that no blank strip separates (or a region cut too often), line by line.
void byPosition(std::vector<const Run*> runs, std::string& out) {
  std::sort(runs.begin(), runs.end(), [](const Run* a, const Run* b) {
    return a->mid() != b->mid() ? a->mid() < b->mid() : a->x0 < b->x0;
  });
  for (const Run* r : runs) out += r->text + "\n";
}

constexpr int kMaxCuts = 64;

void read(std::vector<const Run*> runs, std::string& out, int depth) {
  if (runs.size() <= 1 || depth > kMaxCuts) return byPosition(std::move(runs), out);
  auto cols = columns(runs, kColumnGap * medianHeight(runs));
  if (cols.size() > 1) {
    std::vector<std::string> lines;
    if (tableRows(cols, lines)) {
      for (const auto& l : lines) out += l + "\n";
      return;
    }
    for (auto& col : cols) read(std::move(col), out, depth + 1);
    return;
  }
  // Cut at the widest blank horizontal strips between the runs' line cores (all of them when
  // several are as wide, as between the evenly set lines of one paragraph).
  std::sort(runs.begin(), runs.end(), [](const Run* a, const Run* b) { return a->core0() < b->core0(); });
  std::vector<double> gaps(runs.size(), 0);
  double bottom = runs.front()->core1(), widest = 0;
  for (size_t i = 1; i < runs.size(); ++i) {
    gaps[i] = runs[i]->core0() - bottom;
    widest = std::max(widest, gaps[i]);
    bottom = std::max(bottom, runs[i]->core1());
  }
  if (widest <= 0) return byPosition(std::move(runs), out);
  std::vector<const Run*> band;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i > 0 && gaps[i] >= widest - kSameBaseline) {
      read(std::move(band), out, depth + 1);
      band.clear();
    }
    band.push_back(runs[i]);
  }
  read(std::move(band), out, depth + 1);
}

}  // namespace

std::string ReadingOrder(std::vector<PlacedWord> words) {
  std::vector<Run> runs = runsOf(words);
  std::vector<const Run*> all;
  for (const Run& r : runs) all.push_back(&r);
  std::string out;
  read(std::move(all), out, 0);
  return out;
}

}  // namespace quorvel::resume
