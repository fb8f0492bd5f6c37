// The Word reader's walk: the text Word shows of the first section's page header, of
// word/document.xml and of that section's footer, with the page's signals the rules read: a tab
// stays a tab, a short bold label at a paragraph's start is followed by a tab, a text box, each
// column of a page made as a table and a table of label rows end with kEndMark, text boxes placed
// on the page are read in page order, and a line set clearly larger than the rest among the first
// (the name) comes first. A chart of the body shows the labels of its categories.
#include "resume/docxwalk.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "resume/child.h"
#include "resume/docx.h"
#include "resume/docxpage.h"
#include "resume/limits.h"
#include "resume/words.h"

namespace quorvel::resume::docx {
namespace {

size_t words(std::string_view s) {
  size_t n = 0;
  bool in = false;
  for (char c : s) {
    if (blank(c)) {
      in = false;
    } else if (!in) {
      in = true;
      ++n;
    }
  }
  return n;
}

// Text that already sets its label apart: a colon, a tab or a dash (ASCII, en or em).
bool startsAsItems(std::string_view s) {
  return s.starts_with(':') || s.starts_with('\t') || startsWithDash(s);
}

// A run is bold by its own w:b.
bool boldRun(const pugi::xml_node& r) { return isOn(r.child("w:rPr").child("w:b")); }

// A paragraph's properties, which come first in it.
pugi::xml_node propertiesOf(const pugi::xml_node& p) {
  pugi::xml_node first = p.first_child();
  return std::string_view(first.name()) == "w:pPr" ? first : pugi::xml_node();
}

// A context that reads into the flow (flow >= 0) or part.
Context into(long flow, size_t part, bool inBox) {
  Context c;
  c.flow = flow;
  c.part = part;
  c.inBox = inBox;
  return c;
}

// Properties (w:pPr, w:rPr, w:sectPr, ...; tab stops are w:tab too), field instructions, and
// deleted and moved-away text. Drawing positions (wp:posOffset) are no run text, so they never
// show; nor do w:softHyphen and w:sym.
bool skipped(std::string_view name) {
  return name.ends_with("Pr") || name == "w:instrText" || name == "w:delText" || name == "w:delInstrText" ||
         name == "w:del" || name == "w:moveFrom";
}

// Trims the part's trailing line ends in place; false when nothing is left of it.
bool trimInPlace(Part& p) {
  const size_t keep = p.anchors.empty() ? 0 : p.anchors.back().at;
  while (p.text.size() > keep && p.text.back() == '\n') {
    p.text.pop_back();
    --p.newlines;
  }
  return !p.anchors.empty() || !std::all_of(p.text.begin(), p.text.end(), blank);
}

// A row's cell and its depth among the elements: below its row, and below the content controls
// and custom markup it is found in, so each of their levels counts.
struct Cell {
  pugi::xml_node tc;
  int depth = 0;
};

// The cells of a row (node, at depth), also those inside content controls (w:sdt) and custom
// markup.
bool cellsOf(const pugi::xml_node& node, std::vector<Cell>& out, int depth) {
  if (depth > kMaxWordDepth) return false;
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    std::string_view name = n.name();
    if (name == "w:tc") {
      out.push_back(Cell{n, depth + 1});
    } else if (!skipped(name) && !cellsOf(n, out, depth + 1)) {
      return false;
    }
  }
  return true;
}

// A cell's stated width, as its w:tcW gives it (twips, or fiftieths of a percent): the unit
// and the figure, 0 when it states none.
std::pair<std::string_view, long long> widthOf(const pugi::xml_node& tc) {
  const pugi::xml_node w = tc.child("w:tcPr").child("w:tcW");
  std::string_view type = w.attribute("w:type").value();
  if (type.empty()) type = "dxa";
  if (!w || (type != "dxa" && type != "pct")) return {type, 0};
  return {type, std::max(attrNumber(w, "w:w", 0), 0ll)};
}

// A line of the put-together text that is one whole paragraph, and its type size.
struct ParagraphLine {
  size_t start = 0, end = 0;
  int size = 0;
};

// A part's text with its nested parts in their places, noting where each whole paragraph
// lands.
void emit(const std::vector<Part>& parts, size_t p, const std::vector<Anchor>& anchors, std::string& out,
          std::vector<ParagraphLine>& lines) {
  const Part& part = parts[p];
  size_t a = 0, k = 0;
  auto piece = [&](size_t b) {
    for (; k < part.spans.size() && part.spans[k].start < b; ++k) {
      const ParagraphSpan& s = part.spans[k];
      if (s.start >= a && s.end <= b)
        lines.push_back(ParagraphLine{out.size() + s.start - a, out.size() + s.end - a, s.size});
    }
    out.append(part.text, a, b - a);
    a = b;
  };
  for (const Anchor& i : anchors) {
    piece(i.at);
    if (i.floating && !out.empty() && out.back() != '\n') out += '\n';
    emit(parts, i.part, parts[i.part].anchors, out, lines);
  }
  piece(part.text.size());
}

// The paragraph in the largest type among the first lines, when it is clearly larger than
// the page's usual type (by a quarter) and no other line of the page is of its size, is put
// first; so is the next line with it, when that is of its size too and both are a word or two
// (a name set as "FIRST" / "LAST"). Headings share a size, so theirs is no name's.
std::string nameFirst(std::string out, const std::vector<ParagraphLine>& found) {
  std::vector<ParagraphLine> lines;
  for (const ParagraphLine& l : found) {
    if (lines.size() == kPageLines) break;
    const bool whole = (l.start == 0 || out[l.start - 1] == '\n') && l.end < out.size() && out[l.end] == '\n';
    std::string_view t(out.data() + l.start, l.end - l.start);
    if (whole && !std::all_of(t.begin(), t.end(), blank)) lines.push_back(l);
  }
  if (lines.size() < 2) return out;
  size_t best = 0;
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i].size > lines[best].size) best = i;
  // The usual size: the one that at least half the text is set in or below.
  std::vector<std::pair<int, size_t>> sizes;
  size_t total = 0;
  for (const ParagraphLine& l : lines) {
    sizes.emplace_back(l.size, l.end - l.start);
    total += l.end - l.start;
  }
  std::sort(sizes.begin(), sizes.end());
  int usual = 0;
  for (size_t i = 0, held = 0; held * 2 < total; held += sizes[i++].second) usual = sizes[i].first;
  if (best == 0 || lines[best].size * 4 < usual * 5) return out;
  size_t end = lines[best].end;
  long taken = 1;
  auto aWordOrTwo = [&](const ParagraphLine& l) {
    return words(std::string_view(out.data() + l.start, l.end - l.start)) <= 2;
  };
  if (best + 1 < lines.size() && lines[best + 1].start == end + 1 &&
      lines[best + 1].size == lines[best].size && aWordOrTwo(lines[best]) && aWordOrTwo(lines[best + 1])) {
    end = lines[best + 1].end;
    taken = 2;
  }
  const int size = lines[best].size;
  if (std::count_if(lines.begin(), lines.end(), [&](const ParagraphLine& l) { return l.size == size; }) !=
      taken)
    return out;
  const size_t start = lines[best].start;
  std::string first;
  first.reserve(out.size());
  first.append(out, start, end + 1 - start);
  first.append(out, 0, start);
  first.append(out, end + 1, std::string::npos);
  return first;
}

}  // namespace

bool Reader::flow(const pugi::xml_node& root, long long top, int rank) {
  Flow f;
  f.rank = rank;
  f.part = newPart();
  f.y = f.itemY = top;
  flows_.push_back(std::move(f));
  ctx_ = into(static_cast<long>(flows_.size() - 1), flows_.back().part, false);
  itemFlow_ = -1;
  return walk(root, 0);
}

std::string Reader::take() {
  std::string out;
  std::vector<ParagraphLine> lines;
  std::stable_sort(flows_.begin(), flows_.end(),
                   [](const Flow& a, const Flow& b) { return a.rank < b.rank; });
  for (Flow& f : flows_) {
    std::string text;
    std::vector<ParagraphLine> at;
    emit(parts_, f.part, anchorsOf(f), text, at);
    if (text.empty()) continue;
    if (!out.empty()) {
      if (out.back() != '\n') out += '\n';
      out += std::string(kEndMark) + '\n';
    }
    for (ParagraphLine& l : at)
      lines.push_back(ParagraphLine{l.start + out.size(), l.end + out.size(), l.size});
    out += text;
  }
  return nameFirst(std::move(out), lines);
}

size_t Reader::newPart() {
  parts_.emplace_back();
  return parts_.size() - 1;
}
Part& Reader::part() { return parts_[ctx_.part]; }

void Reader::put(std::string_view t) {
  Part& p = part();
  p.text += t;
  p.newlines += static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
}
void Reader::put(char c) { put(std::string_view(&c, 1)); }
void Reader::anchor(size_t child) { part().anchors.push_back(Anchor{part().text.size(), child, false}); }
// Where the part's text last holds a nested part (0 when none).
size_t Reader::lastAnchor() { return part().anchors.empty() ? 0 : part().anchors.back().at; }
bool Reader::endsWithAnchor() { return !part().anchors.empty() && lastAnchor() == part().text.size(); }

bool Reader::walk(const pugi::xml_node& node, int depth) {
  if (depth > kMaxWordDepth) return false;
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    std::string_view name = n.name();
    bool ok = true;
    if (name == "w:t") {
      text(n.text().get());
    } else if (name == "w:tab" || name == "w:ptab") {
      tab();
    } else if (name == "w:br" || name == "w:cr") {
      if (std::string_view(n.attribute("w:type").value()) == "page") pageBreak();
      endLabel();
      put('\n');
    } else if (name == "w:lastRenderedPageBreak") {
      pageBreak();
    } else if (name == "w:noBreakHyphen") {
      text("-");
    } else if (name == "w:r") {
      ok = run(n, depth);
    } else if (name == "w:p") {
      ok = paragraph(n, depth);
    } else if (name == "w:tbl") {
      const bool item = beginItem();
      const bool outerLabelRows = std::exchange(labelRows_, false);
      ok = walk(n, depth + 1);
      // A table of label rows is a list of its own: what follows it is another thing's.
      if (ok && labelRows_) {
        newLine();
        put(std::string(kEndMark) + '\n');
      }
      labelRows_ = outerLabelRows;
      if (item) endItem();
    } else if (name == "w:tr") {
      ok = row(n, depth + 1);
    } else if (name == "w:txbxContent") {
      ok = box(n, depth + 1);
    } else if (name == "c:chart") {
      chart(n);
    } else if (name == "mc:AlternateContent") {
      pugi::xml_node branch = n.child("mc:Choice");
      if (!branch) branch = n.child("mc:Fallback");
      ok = !branch || walk(branch, depth + 1);
    } else if (name == "wp:anchor") {
      const Placement outer = std::exchange(placement_, placeAnchored(n, page_, herePage(), hereY()));
      ok = walk(n, depth + 1);
      placement_ = outer;
    } else if (name == "wp:inline") {
      const Placement outer = std::exchange(placement_, Placement{});
      ok = walk(n, depth + 1);
      placement_ = outer;
    } else if (name == "wpg:wgp" || name == "wpg:grpSp" || name == "wps:wsp" ||
               (name.starts_with("v:") && n.attribute("style"))) {
      const Placement outer =
          std::exchange(placement_, placeShape(n, name, placement_, page_, herePage(), hereY()));
      ok = walk(n, depth + 1);
      placement_ = outer;
    } else if (!skipped(name)) {
      ok = walk(n, depth + 1);
    }
    if (!ok) return false;
  }
  return true;
}

bool Reader::run(const pugi::xml_node& r, int depth) {
  pugi::xml_node rPr = r.child("w:rPr");
  int size = sizeOf(rPr);
  if (size == 0) size = styles_.of(rPr.child("w:rStyle").attribute("w:val").value());
  if (size == 0) size = ctx_.paraSize;
  const bool outerBold = std::exchange(ctx_.bold, boldRun(r));
  const int outerSize = std::exchange(ctx_.runSize, size);
  const bool ok = walk(r, depth + 1);
  ctx_.bold = outerBold;
  ctx_.runSize = outerSize;
  return ok;
}

bool Reader::paragraph(const pugi::xml_node& p, int depth) {
  const pugi::xml_node pPr = propertiesOf(p);
  const bool item = beginItem();
  if (item && isOn(pPr.child("w:pageBreakBefore"))) pageBreak();
  int paraSize = styles_.paragraph(pPr.child("w:pStyle").attribute("w:val").value());
  if (paraSize == 0) paraSize = styles_.defaults();
  const size_t start = part().text.size(), newlines = part().newlines, anchors = part().anchors.size();
  std::vector<size_t> outerBoxes = std::exchange(ctx_.boxes, {});
  const Label outerLabel = std::exchange(ctx_.label, Label{start, start});
  const int outerParaSize = std::exchange(ctx_.paraSize, paraSize);
  const Sizes outerSizes = std::exchange(ctx_.sizes, Sizes{});
  ++ctx_.paragraphs;
  const bool ok = walk(p, depth + 1);
  --ctx_.paragraphs;
  const int size = ctx_.sizes.most(paraSize);
  ctx_.label = outerLabel;
  ctx_.paraSize = outerParaSize;
  ctx_.sizes = outerSizes;
  std::vector<size_t> boxes = std::exchange(ctx_.boxes, std::move(outerBoxes));
  if (!ok) return false;
  Part& own = part();
  const size_t end = own.text.size(), breaks = own.newlines - newlines;
  const bool nested = own.anchors.size() > anchors;
  const bool empty = end == start && !nested;
  if (!empty && !nested) own.spans.push_back(ParagraphSpan{start, end, size});
  // Empty paragraphs are space on the page: one blank line stands for a run of them.
  if (!empty || !((own.text == "\n" && own.anchors.empty()) ||
                  (own.text.ends_with("\n\n") && lastAnchor() + 2 <= own.text.size())))
    put('\n');
  for (size_t b : boxes) {
    anchor(b);
    put(std::string("\n") + std::string(kEndMark) + '\n');
  }
  height_ += page_.paragraphHeight(size, end - start, breaks);
  if (item) {
    if (pugi::xml_node sect = pPr.child("w:sectPr")) {
      if (!firstSection_) firstSection_ = sect;
      if (std::string_view(sect.child("w:type").attribute("w:val").value()) != "continuous")
        flows_[static_cast<size_t>(ctx_.flow)].pendingBreak = true;
    }
    endItem();
  }
  return true;
}

// A paragraph or table of a flow: where it begins on the page, and where its text begins.
bool Reader::beginItem() {
  if (ctx_.flow < 0 || ctx_.inItem) return false;
  Flow& f = flows_[static_cast<size_t>(ctx_.flow)];
  if (f.pendingBreak || f.y > page_.height - page_.bottom) {
    ++f.page;
    f.y = page_.top;
    f.pendingBreak = false;
  }
  f.itemPage = f.page;
  f.itemY = f.y;
  f.itemText = part().text.size();
  f.itemAnchors = part().anchors.size();
  f.itemHeight = height_;
  ctx_.inItem = true;
  itemFlow_ = ctx_.flow;
  return true;
}
void Reader::endItem() {
  Flow& f = flows_[static_cast<size_t>(ctx_.flow)];
  f.y = f.itemY + std::max(height_ - f.itemHeight, 0ll);
  if (part().text.size() != f.itemText || part().anchors.size() != f.itemAnchors)
    f.itemStarts.push_back(ItemStart{f.itemText, f.itemPage, f.itemY});
  ctx_.inItem = false;
  itemFlow_ = -1;
}
// A page break: before the item's text it moves the item to the next page, else what follows.
// A text box's breaks are its own.
void Reader::pageBreak() {
  const long at = itemFlow_ >= 0 ? itemFlow_ : ctx_.flow;
  if (at < 0 || ctx_.inBox) return;
  Flow& f = flows_[static_cast<size_t>(at)];
  const Part& p = parts_[f.part];
  if (itemFlow_ >= 0 && p.text.size() == f.itemText && p.anchors.size() == f.itemAnchors &&
      height_ == f.itemHeight) {
    f.itemPage = ++f.page;
    f.itemY = f.y = page_.top;
  } else {
    f.pendingBreak = true;
  }
}
// Where on the page a drawing anchored here is measured from: the paragraph or table being
// read, else the flow's next.
long long Reader::hereY() const {
  if (itemFlow_ >= 0) return flows_[static_cast<size_t>(itemFlow_)].itemY;
  return ctx_.flow >= 0 ? flows_[static_cast<size_t>(ctx_.flow)].y : page_.top;
}
long long Reader::herePage() const {
  if (itemFlow_ >= 0) return flows_[static_cast<size_t>(itemFlow_)].itemPage;
  return ctx_.flow >= 0 ? flows_[static_cast<size_t>(ctx_.flow)].page : 0;
}

bool Reader::box(const pugi::xml_node& n, int depth) {
  const size_t child = newPart();
  const bool floating = placement_.placed && ctx_.flow >= 0;
  const long long height = height_;
  Context inner = into(-1, child, true);
  Context outer = std::exchange(ctx_, std::move(inner));
  const Placement outerPlacement = std::exchange(placement_, Placement{});
  const bool ok = walk(n, depth);
  placement_ = outerPlacement;
  ctx_ = std::move(outer);
  if (!ok) return false;
  if (!trimInPlace(parts_[child])) {
    parts_.resize(child);
    return true;
  }
  standApart(child, floating, height);
  return true;
}

// A box's part where the box stands: placed on the page (what was read in it takes no height
// of the flow), after the paragraph that holds it, or on lines of its own. Its end is a
// column's end: a list in it stops there.
void Reader::standApart(size_t child, bool floating, long long height) {
  if (floating) {
    height_ = height;
    parts_[child].text += std::string("\n") + std::string(kEndMark) + '\n';
    Flow& f = flows_[static_cast<size_t>(ctx_.flow)];
    f.floating.push_back(FloatingBox{placement_.page, placement_.y, placement_.x, child});
  } else if (ctx_.paragraphs > 0) {
    ctx_.boxes.push_back(child);
  } else {
    newLine();
    anchor(child);
    put(std::string("\n") + std::string(kEndMark) + '\n');
  }
}

// A chart stands where a text box would: the labels Word shows along its axis, one line of
// them as a row's cells are.
void Reader::chart(const pugi::xml_node& n) {
  if (!chartText_) return;
  std::string text = chartText_(n.attribute("r:id").value());
  if (text.empty()) return;
  const size_t child = newPart();
  parts_[child].text = std::move(text);
  standApart(child, placement_.placed && ctx_.flow >= 0, height_);
}

void Reader::newLine() {
  if (!part().text.empty() && part().text.back() != '\n' && !endsWithAnchor()) put('\n');
}

void Reader::endLabel() { ctx_.label.open = false; }

void Reader::tab() {
  endLabel();
  put('\t');
}

// Run text. The first plain text after a short bold start makes that start a label: a tab
// follows it ("Programming" bold, " Python, Dart" plain gives "Programming\tPython, Dart").
void Reader::text(std::string_view t) {
  if (ctx_.paragraphs > 0) ctx_.sizes.add(ctx_.runSize, t.size());
  Label& label = ctx_.label;
  if (!label.open || ctx_.paragraphs == 0) {
    put(t);
    return;
  }
  if (ctx_.bold) {
    put(t);
    label.end = part().text.size();
    label.bold = true;
    return;
  }
  size_t lead = 0;
  while (lead < t.size() && blank(t[lead])) ++lead;
  if (lead == t.size()) {  // a blank between label and items
    put(t);
    return;
  }
  endLabel();
  // Text nested in the label (a table in a paragraph) leaves it as it is.
  if (!label.bold || (!part().anchors.empty() && lastAnchor() >= label.start)) {
    put(t);
    return;
  }
  std::string& out = part().text;
  std::string_view labelText = std::string_view(out).substr(label.start, label.end - label.start);
  while (!labelText.empty() && blank(labelText.back())) labelText.remove_suffix(1);
  const std::string_view between = std::string_view(out).substr(label.end);
  std::string_view rest = t.substr(lead);
  const bool betweenBlank = std::all_of(between.begin(), between.end(), blank);
  if (labelText.empty() || !betweenBlank || words(labelText) > kLabelWords || endsAsLabel(labelText) ||
      startsAsItems(rest)) {
    put(t);
    return;
  }
  const size_t cut = label.start + labelText.size();
  part().newlines -= static_cast<size_t>(std::count(out.begin() + static_cast<long>(cut), out.end(), '\n'));
  out.resize(cut);
  put('\t');
  put(rest);
}

// A row whose cells are one line each reads as one line, cells joined by a tab ("Languages",
// "Python, SQL"). A row whose first cell is one short line, no wider than the widest cell
// beside it, among cells of several lines, is a label row: the label on its line, then those
// cells' lines ("Languages", "Python", "SQL"), none ended as a column, and its table ends as a
// column does. Any other row with a cell of several lines (a two-column page made as a table)
// reads cell after cell, each ended as a column. The row is as tall as its tallest cell.
bool Reader::row(const pugi::xml_node& tr, int depth) {
  std::vector<Cell> found;
  if (!cellsOf(tr, found, depth)) return false;
  std::vector<size_t> cells;
  std::vector<std::pair<std::string_view, long long>> widths;
  bool oneLineEach = true;
  const long long height = height_;
  long long tallest = 0;
  for (const Cell& cell : found) {
    const size_t child = newPart();
    Context inner = into(-1, child, ctx_.inBox);
    Context outer = std::exchange(ctx_, std::move(inner));
    const bool ok = walk(cell.tc, cell.depth);
    ctx_ = std::move(outer);
    if (!ok) return false;
    tallest = std::max(tallest, height_ - height);
    height_ = height;
    Part& p = parts_[child];
    if (!trimInPlace(p)) {
      parts_.resize(child);
      continue;
    }
    if (p.newlines > 0) oneLineEach = false;
    cells.push_back(child);
    widths.push_back(widthOf(cell.tc));
  }
  height_ = height + tallest;
  if (cells.empty()) return true;
  const bool labelled = !oneLineEach && labelRow(cells, widths);
  labelRows_ = labelRows_ || labelled;
  const bool columns = !oneLineEach && !labelled;
  newLine();
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) put(oneLineEach ? '\t' : '\n');
    anchor(cells[i]);
    if (columns) put(std::string("\n") + std::string(kEndMark));
  }
  put('\n');
  return true;
}

// The first of a row's cells is a label of the others: one line of at most kLabelWords words,
// holding nothing nested, and not wider than the widest of them where the widths are stated
// alike.
bool Reader::labelRow(const std::vector<size_t>& cells,
                      const std::vector<std::pair<std::string_view, long long>>& widths) const {
  const Part& label = parts_[cells[0]];
  if (cells.size() < 2 || label.newlines > 0 || !label.anchors.empty() || words(label.text) > kLabelWords)
    return false;
  long long widest = 0;
  for (size_t i = 1; i < widths.size(); ++i)
    if (widths[i].first == widths[0].first) widest = std::max(widest, widths[i].second);
  return widths[0].second == 0 || widest == 0 || widths[0].second <= widest;
}

// The flow's own anchors with its floating boxes' among them: each box before the first
// paragraph or table that begins below it on its page (one at its height comes first), boxes
// top to bottom, then left to right.
std::vector<Anchor> Reader::anchorsOf(Flow& f) {
  std::stable_sort(f.floating.begin(), f.floating.end(), [](const FloatingBox& a, const FloatingBox& b) {
    return std::tie(a.page, a.y, a.x) < std::tie(b.page, b.y, b.x);
  });
  std::vector<Anchor> boxes;
  size_t s = 0;
  const size_t end = parts_[f.part].text.size();
  for (const FloatingBox& b : f.floating) {
    while (s < f.itemStarts.size() &&
           std::tie(f.itemStarts[s].page, f.itemStarts[s].y) <= std::tie(b.page, b.y))
      ++s;
    boxes.push_back(Anchor{s < f.itemStarts.size() ? f.itemStarts[s].at : end, b.part, true});
  }
  const std::vector<Anchor>& own = parts_[f.part].anchors;
  std::vector<Anchor> all;
  all.reserve(own.size() + boxes.size());
  std::merge(boxes.begin(), boxes.end(), own.begin(), own.end(), std::back_inserter(all),
             [](const Anchor& a, const Anchor& b) { return a.at < b.at; });
  return all;
}

}  // namespace quorvel::resume::docx
