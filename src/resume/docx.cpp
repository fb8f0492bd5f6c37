// The child's Word reader: the text Word shows of the first section's page header, of
// word/document.xml and of that section's footer, with the page's signals the rules read: a
// tab stays a tab, a short bold label at a paragraph's start is followed by a tab, a text box
// and each column of a page made as a table end with kEndMark, text boxes placed on the page are
// read in page order, and a line set clearly larger than the rest among the first (the name)
// comes first.
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "resume/child.h"
#include "resume/resume.h"
#include "resume/words.h"

namespace quorvel::resume {
namespace {

// The unpacked part we are willing to hold; past it the file is taken for a ZIP bomb.
constexpr zip_uint64_t kMaxPartXML = 50ull * 1024 * 1024;

// Ends the child with a reason the reader gives as it is.
int refuse(std::string_view reason) { return WriteOut(reason) ? kReaderRefused : 1; }

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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
  return s.starts_with(':') || s.starts_with('\t') || s.starts_with('-') || s.starts_with("\u2013") ||
         s.starts_with("\u2014");
}

// An on/off property (w:b, w:titlePg, ...): present, and w:val not "0", "false" or "off".
bool on(const pugi::xml_node& prop) {
  if (!prop) return false;
  pugi::xml_attribute val = prop.attribute("w:val");
  if (!val) return true;
  std::string_view v = val.value();
  return v != "0" && v != "false" && v != "off";
}

// A run is bold by its own w:b.
bool boldRun(const pugi::xml_node& r) { return on(r.child("w:rPr").child("w:b")); }

// A paragraph's properties, which come first in it.
pugi::xml_node propertiesOf(const pugi::xml_node& p) {
  pugi::xml_node first = p.first_child();
  return std::string_view(first.name()) == "w:pPr" ? first : pugi::xml_node();
}

// Lengths in EMU (914400 an inch): drawing offsets are EMU, page sizes twips, type sizes
// half-points. Every figure read is held within kFar, so sums of them never overflow.
constexpr long long kEmuPerTwip = 635;
constexpr long long kEmuPerHalfPoint = 6350;
constexpr long long kFar = 1ll << 40;

long long held(long long v) { return std::clamp(v, -kFar, kFar); }
// A scaled figure held within kFar before it becomes an integer: a hostile group's scales can
// grow past any integer, or give no number at all (NaN, taken as 0).
long long held(double v) {
  if (!(v == v)) return 0;
  return static_cast<long long>(std::clamp(v, -static_cast<double>(kFar), static_cast<double>(kFar)));
}
long long attrNumber(const pugi::xml_node& n, const char* attr, long long otherwise) {
  pugi::xml_attribute a = n.attribute(attr);
  return a ? held(a.as_llong(otherwise)) : otherwise;
}

// Type sizes in half-points; Word's 10 pt where nothing sets one.
constexpr int kDefaultSize = 20;
int sizeOf(const pugi::xml_node& rPr) {
  pugi::xml_node sz = rPr.child("w:sz");
  if (!sz) return 0;
  return static_cast<int>(std::clamp(attrNumber(sz, "w:val", 0), 0ll, 3276ll));
}

// The page, in EMU.
struct Page {
  long long width = 12240 * kEmuPerTwip, height = 15840 * kEmuPerTwip;
  long long top = 1440 * kEmuPerTwip, bottom = 1440 * kEmuPerTwip;
  long long left = 1440 * kEmuPerTwip, right = 1440 * kEmuPerTwip;
  long long header = 720 * kEmuPerTwip;

  explicit Page(const pugi::xml_node& sectPr) {
    pugi::xml_node sz = sectPr.child("w:pgSz"), mar = sectPr.child("w:pgMar");
    auto twips = [](const pugi::xml_node& n, const char* attr, long long v) {
      return attrNumber(n, attr, v / kEmuPerTwip) * kEmuPerTwip;
    };
    width = std::max(twips(sz, "w:w", width), 1ll);
    height = std::max(twips(sz, "w:h", height), 1ll);
    top = twips(mar, "w:top", top);
    bottom = twips(mar, "w:bottom", bottom);
    left = twips(mar, "w:left", left);
    right = twips(mar, "w:right", right);
    header = twips(mar, "w:header", header);
  }
  long long textWidth() const { return std::max(width - left - right, 1ll); }
};

// Type sizes by style (word/styles.xml): each style's size through its w:basedOn chain, the
// default paragraph style, and the document defaults.
class Styles {
 public:
  void read(const pugi::xml_node& root) {
    if (int sz = sizeOf(root.child("w:docDefaults").child("w:rPrDefault").child("w:rPr")); sz > 0)
      defaults_ = sz;
    for (pugi::xml_node s = root.child("w:style"); s; s = s.next_sibling("w:style")) {
      Style& style = styles_[s.attribute("w:styleId").value()];
      style.basedOn = s.child("w:basedOn").attribute("w:val").value();
      style.size = sizeOf(s.child("w:rPr"));
      const std::string_view isDefault = s.attribute("w:default").value();
      if (std::string_view(s.attribute("w:type").value()) == "paragraph" &&
          (isDefault == "1" || isDefault == "true"))
        defaultParagraph_ = s.attribute("w:styleId").value();
    }
    resolve();
  }
  // The size a style sets, itself or through the styles it is based on; 0 when none does.
  int of(std::string_view id) const {
    if (id.empty() || styles_.empty()) return 0;
    auto it = styles_.find(std::string(id));
    return it == styles_.end() ? 0 : it->second.resolved;
  }
  int paragraph(std::string_view id) const {
    return of(id.empty() ? std::string_view(defaultParagraph_) : id);
  }
  int defaults() const { return defaults_; }

 private:
  struct Style {
    std::string basedOn;
    int size = 0;
    int resolved = -1;  // -1 not yet, -2 on the chain being resolved
  };

  // Each chain is followed once: its styles all take the first size set along it, a loop none.
  void resolve() {
    std::vector<Style*> chain;
    for (auto& [id, start] : styles_) {
      chain.clear();
      Style* s = &start;
      int size = 0;
      while (true) {
        if (s->resolved >= 0) {
          size = s->resolved;
          break;
        }
        if (s->resolved == -2) break;
        s->resolved = -2;
        chain.push_back(s);
        if (s->size > 0) {
          size = s->size;
          break;
        }
        auto next = styles_.find(s->basedOn);
        if (s->basedOn.empty() || next == styles_.end()) break;
        s = &next->second;
      }
      for (Style* c : chain) c->resolved = size;
    }
  }

  std::unordered_map<std::string, Style> styles_;
  std::string defaultParagraph_;
  int defaults_ = kDefaultSize;
};

// A length of a VML style ("36pt", "-0.5in", "12"; px when bare), in EMU.
long long vmlLength(std::string_view v) {
  std::string s(v.substr(0, 32));
  char* end = nullptr;
  const double n = std::strtod(s.c_str(), &end);
  std::string_view unit(end, static_cast<size_t>(s.c_str() + s.size() - end));
  double per = 9525;  // px
  if (unit.starts_with("pt"))
    per = 12700;
  else if (unit.starts_with("in"))
    per = 914400;
  else if (unit.starts_with("cm"))
    per = 360000;
  else if (unit.starts_with("mm"))
    per = 36000;
  else if (unit.starts_with("emu"))
    per = 1;
  const double emu = n * per;
  if (!(emu > -static_cast<double>(kFar)) || !(emu < static_cast<double>(kFar))) return 0;
  return static_cast<long long>(emu);
}

// A VML style's property ("margin-top" of "position:absolute;margin-top:36pt"), or "".
std::string_view vmlProperty(std::string_view style, std::string_view key) {
  while (!style.empty()) {
    size_t end = style.find(';');
    std::string_view decl = style.substr(0, end);
    style = end == std::string_view::npos ? std::string_view() : style.substr(end + 1);
    size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view k = decl.substr(0, colon), v = decl.substr(colon + 1);
    while (!k.empty() && blank(k.front())) k.remove_prefix(1);
    while (!k.empty() && blank(k.back())) k.remove_suffix(1);
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    if (k == key) return v;
  }
  return {};
}

// The text Word shows of a header, body or footer (their elements by the prefixes Word
// writes). Only runs give text; properties, drawing positions, field instructions and deleted
// text give none. Of an mc:AlternateContent only one branch is read, so a text box is read
// once. A text box placed on the page (an anchored drawing, a VML shape set absolute) in the
// flow of the page is read in page order among the flow's paragraphs and tables, whose places
// are estimated from their lines; any other box is read on the lines after the paragraph that
// holds it.
//
// The text is kept in parts (the flow, each cell, each box) that hold their nested parts by
// reference, so nothing is copied once per level of nesting; it is put together at the end.
class Reader {
 public:
  Reader(const Styles& styles, const Page& page) : styles_(styles), page_(page) {}

  // The first section's properties among the flows read: those of the first paragraph that
  // ends a section, else otherwise (the body's own).
  pugi::xml_node firstSection(const pugi::xml_node& otherwise) const {
    return firstSection_ ? firstSection_ : otherwise;
  }

  // Reads a header, body or footer's root into a flow of its own, starting at top on the
  // page, put in the text by rank (lowest first); false when it nests deeper than any Word
  // document does.
  bool flow(const pugi::xml_node& root, long long top, int rank) {
    Flow f;
    f.rank = rank;
    f.part = newPart();
    f.y = f.itemY = top;
    flows_.push_back(std::move(f));
    ctx_ = into(static_cast<long>(flows_.size() - 1), flows_.back().part, false);
    itemFlow_ = -1;
    return walk(root, 0);
  }

  // The flows' text one after the other, a flow's end marked, with the name's line first.
  std::string take() {
    std::string out;
    std::vector<Line> lines;
    std::stable_sort(flows_.begin(), flows_.end(),
                     [](const Flow& a, const Flow& b) { return a.rank < b.rank; });
    for (Flow& f : flows_) {
      std::string text;
      std::vector<Line> at;
      emit(f.part, placedInto(f), text, at);
      if (text.empty()) continue;
      if (!out.empty()) {
        if (out.back() != '\n') out += '\n';
        out += std::string(kEndMark) + '\n';
      }
      for (Line& l : at) lines.push_back(Line{l.start + out.size(), l.end + out.size(), l.size});
      out += text;
    }
    return nameFirst(std::move(out), lines);
  }

 private:
  static constexpr int kMaxDepth = 256;

  // A nested part's place in its parent's text; placed boxes go where the page puts them.
  struct Insert {
    size_t at = 0;
    size_t part = 0;
    bool placed = false;
  };
  // A paragraph's text [start, end) in its part, and its type size.
  struct Span {
    size_t start = 0, end = 0;
    int size = 0;
  };
  struct Part {
    std::string text;
    std::vector<Insert> inserts;
    std::vector<Span> spans;
    size_t newlines = 0;
  };
  // A flow's paragraph or table where it begins: its text's offset and its estimated place.
  struct Segment {
    size_t at = 0;
    long long page = 0, y = 0;
  };
  struct Placed {
    long long page = 0, y = 0, x = 0;
    size_t part = 0;
  };
  struct Flow {
    size_t part = 0;
    std::vector<Segment> segments;
    std::vector<Placed> placed;
    long long page = 0, y = 0;             // where the next paragraph or table begins
    long long itemPage = 0, itemY = 0;     // where the one being read began
    size_t itemText = 0, itemInserts = 0;  // the flow part's size when it began
    long long itemHeight = 0;
    bool pendingBreak = false;
    int rank = 0;
  };
  // Where a drawing or shape being read is placed on the page.
  struct Place {
    bool placed = false;
    long long page = 0, y = 0, x = 0;
    // Inside a drawing's group: a child's (cx, cy) lies on the page at
    // (gx + (cx - ox) * sx, gy + (cy - oy) * sy).
    bool group = false;
    long long gx = 0, gy = 0, ox = 0, oy = 0;
    double sx = 1, sy = 1;
  };
  // A paragraph's start while only bold runs (or none) have given text: [start, end) of the
  // part's text is the bold text so far.
  struct Label {
    size_t start = 0;
    size_t end = 0;
    bool open = true;
    bool bold = false;
  };
  // The type sizes of a paragraph's text: the few sizes that hold it, and how much each.
  struct Sizes {
    int size[4] = {};
    size_t bytes[4] = {};
    int n = 0;
    void add(int s, size_t b) {
      for (int i = 0; i < n; ++i)
        if (size[i] == s) {
          bytes[i] += b;
          return;
        }
      if (n < 4) {
        size[n] = s;
        bytes[n++] = b;
      }
    }
    int most(int otherwise) const {
      int best = -1;
      for (int i = 0; i < n; ++i)
        if (best < 0 || bytes[i] > bytes[best]) best = i;
      return best < 0 ? otherwise : size[best];
    }
  };
  // What is being read into: a flow (flow >= 0) or a cell or box (flow < 0), and the state of
  // its paragraph and run.
  struct Context {
    long flow = -1;
    size_t part = 0;
    bool inBox = false;
    bool inItem = false;
    int paragraphs = 0;
    // The boxes of the paragraph being read: they float beside its line, so they are read right
    // after it.
    std::vector<size_t> boxes;
    Label label;
    bool bold = false;
    int paraSize = kDefaultSize, runSize = kDefaultSize;
    Sizes sizes;
  };
  static Context into(long flow, size_t part, bool inBox) {
    Context c;
    c.flow = flow;
    c.part = part;
    c.inBox = inBox;
    return c;
  }
  // A line of the put-together text that is one whole paragraph, and its type size.
  struct Line {
    size_t start = 0, end = 0;
    int size = 0;
  };

  // Properties (w:pPr, w:rPr, w:sectPr, ...; tab stops are w:tab too), field instructions, and
  // deleted and moved-away text. Drawing positions (wp:posOffset) are no run text, so they never
  // show; nor do w:softHyphen and w:sym.
  static bool skipped(std::string_view name) {
    return name.ends_with("Pr") || name == "w:instrText" || name == "w:delText" || name == "w:delInstrText" ||
           name == "w:del" || name == "w:moveFrom";
  }

  size_t newPart() {
    parts_.emplace_back();
    return parts_.size() - 1;
  }
  Part& part() { return parts_[ctx_.part]; }

  void put(std::string_view t) {
    Part& p = part();
    p.text += t;
    p.newlines += static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
  }
  void put(char c) { put(std::string_view(&c, 1)); }
  void insert(size_t child) { part().inserts.push_back(Insert{part().text.size(), child, false}); }
  // Where the part's text last holds a nested part (0 when none).
  size_t lastInsert() { return part().inserts.empty() ? 0 : part().inserts.back().at; }
  bool endsWithInsert() { return !part().inserts.empty() && lastInsert() == part().text.size(); }

  bool walk(const pugi::xml_node& node, int depth) {
    if (depth > kMaxDepth) return false;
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
        ok = walk(n, depth + 1);
        if (item) endItem();
      } else if (name == "w:tr") {
        ok = row(n, depth + 1);
      } else if (name == "w:txbxContent") {
        ok = box(n, depth + 1);
      } else if (name == "mc:AlternateContent") {
        pugi::xml_node branch = n.child("mc:Choice");
        if (!branch) branch = n.child("mc:Fallback");
        ok = !branch || walk(branch, depth + 1);
      } else if (name == "wp:anchor") {
        const Place outer = std::exchange(place_, anchored(n));
        ok = walk(n, depth + 1);
        place_ = outer;
      } else if (name == "wp:inline") {
        const Place outer = std::exchange(place_, Place{});
        ok = walk(n, depth + 1);
        place_ = outer;
      } else if (name == "wpg:wgp" || name == "wpg:grpSp" || name == "wps:wsp" ||
                 (name.starts_with("v:") && n.attribute("style"))) {
        const Place outer = std::exchange(place_, shape(n, name));
        ok = walk(n, depth + 1);
        place_ = outer;
      } else if (!skipped(name)) {
        ok = walk(n, depth + 1);
      }
      if (!ok) return false;
    }
    return true;
  }

  bool run(const pugi::xml_node& r, int depth) {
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

  bool paragraph(const pugi::xml_node& p, int depth) {
    const pugi::xml_node pPr = propertiesOf(p);
    const bool item = beginItem();
    if (item && on(pPr.child("w:pageBreakBefore"))) pageBreak();
    int paraSize = styles_.paragraph(pPr.child("w:pStyle").attribute("w:val").value());
    if (paraSize == 0) paraSize = styles_.defaults();
    const size_t start = part().text.size(), newlines = part().newlines, inserts = part().inserts.size();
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
    const bool nested = own.inserts.size() > inserts;
    const bool empty = end == start && !nested;
    if (!empty && !nested) own.spans.push_back(Span{start, end, size});
    // Empty paragraphs are space on the page: one blank line stands for a run of them.
    if (!empty || !((own.text == "\n" && own.inserts.empty()) ||
                    (own.text.ends_with("\n\n") && lastInsert() + 2 <= own.text.size())))
      put('\n');
    for (size_t b : boxes) {
      insert(b);
      put(std::string("\n") + std::string(kEndMark) + '\n');
    }
    // Its height on the page: its lines, and the lines its text wraps to (a character about half
    // its type size wide).
    const long long line = static_cast<long long>(size) * kEmuPerHalfPoint * 6 / 5;
    const size_t perLine =
        static_cast<size_t>(std::max(page_.textWidth() / (size * kEmuPerHalfPoint / 2 + 1), 1ll));
    height_ += line * static_cast<long long>(1 + breaks + (end - start) / perLine);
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
  bool beginItem() {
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
    f.itemInserts = part().inserts.size();
    f.itemHeight = height_;
    ctx_.inItem = true;
    itemFlow_ = ctx_.flow;
    return true;
  }
  void endItem() {
    Flow& f = flows_[static_cast<size_t>(ctx_.flow)];
    f.y = f.itemY + std::max(height_ - f.itemHeight, 0ll);
    if (part().text.size() != f.itemText || part().inserts.size() != f.itemInserts)
      f.segments.push_back(Segment{f.itemText, f.itemPage, f.itemY});
    ctx_.inItem = false;
    itemFlow_ = -1;
  }
  // A page break: before the item's text it moves the item to the next page, else what follows.
  // A text box's breaks are its own.
  void pageBreak() {
    const long at = itemFlow_ >= 0 ? itemFlow_ : ctx_.flow;
    if (at < 0 || ctx_.inBox) return;
    Flow& f = flows_[static_cast<size_t>(at)];
    const Part& p = parts_[f.part];
    if (itemFlow_ >= 0 && p.text.size() == f.itemText && p.inserts.size() == f.itemInserts &&
        height_ == f.itemHeight) {
      f.itemPage = ++f.page;
      f.itemY = f.y = page_.top;
    } else {
      f.pendingBreak = true;
    }
  }
  // Where on the page a drawing anchored here is measured from: the paragraph or table being
  // read, else the flow's next.
  long long hereY() const {
    if (itemFlow_ >= 0) return flows_[static_cast<size_t>(itemFlow_)].itemY;
    return ctx_.flow >= 0 ? flows_[static_cast<size_t>(ctx_.flow)].y : page_.top;
  }
  long long herePage() const {
    if (itemFlow_ >= 0) return flows_[static_cast<size_t>(itemFlow_)].itemPage;
    return ctx_.flow >= 0 ? flows_[static_cast<size_t>(ctx_.flow)].page : 0;
  }

  // Where an anchored drawing sits: its offset (or alignment) from what it is placed against.
  Place anchored(const pugi::xml_node& a) {
    Place at;
    at.placed = true;
    at.page = herePage();
    if (const std::string_view simple = a.attribute("simplePos").value(); simple == "1" || simple == "true") {
      at.x = attrNumber(a.child("wp:simplePos"), "x", 0);
      at.y = attrNumber(a.child("wp:simplePos"), "y", 0);
      return at;
    }
    const pugi::xml_node extent = a.child("wp:extent");
    auto position = [&](const pugi::xml_node& pos, long long from, long long span, long long size) {
      if (pugi::xml_node off = pos.child("wp:posOffset")) return from + held(off.text().as_llong(0));
      std::string_view align = pos.child_value("wp:align");
      if (align == "center") return from + (span - size) / 2;
      if (align == "bottom" || align == "right" || align == "outside") return from + span - size;
      return from;
    };
    pugi::xml_node v = a.child("wp:positionV"), h = a.child("wp:positionH");
    std::string_view vFrom = v.attribute("relativeFrom").value(), hFrom = h.attribute("relativeFrom").value();
    long long vAt = hereY(), vSpan = 0;
    if (vFrom == "page") {
      vAt = 0, vSpan = page_.height;
    } else if (vFrom == "margin" || vFrom == "insideMargin" || vFrom == "outsideMargin") {
      vAt = page_.top, vSpan = page_.height - page_.top - page_.bottom;
    } else if (vFrom == "topMargin") {
      vAt = 0, vSpan = page_.top;
    } else if (vFrom == "bottomMargin") {
      vAt = page_.height - page_.bottom, vSpan = page_.bottom;
    }
    long long hAt = page_.left, hSpan = page_.textWidth();
    if (hFrom == "page") {
      hAt = 0, hSpan = page_.width;
    } else if (hFrom == "leftMargin") {
      hAt = 0, hSpan = page_.left;
    } else if (hFrom == "rightMargin") {
      hAt = page_.width - page_.right, hSpan = page_.right;
    }
    at.y = held(position(v, vAt, vSpan, attrNumber(extent, "cy", 0)));
    at.x = held(position(h, hAt, hSpan, attrNumber(extent, "cx", 0)));
    return at;
  }

  // A shape's place: a drawing group's child by the group's coordinates, a VML shape set
  // absolute by its style's top and left (the shapes of a VML group where the group is).
  Place shape(const pugi::xml_node& n, std::string_view name) {
    Place at = place_;
    if (!name.starts_with("v:")) {
      pugi::xml_node xfrm = n.child(name == "wps:wsp" ? "wps:spPr" : "wpg:grpSpPr").child("a:xfrm");
      if (!at.placed || !xfrm) return at;
      const pugi::xml_node off = xfrm.child("a:off"), ext = xfrm.child("a:ext");
      // The shape's box on the page: the anchor's for a drawing's top group, else its parent
      // group's mapping of its own.
      long long x = at.x, y = at.y;
      double w = static_cast<double>(attrNumber(ext, "cx", 1)),
             h = static_cast<double>(attrNumber(ext, "cy", 1));
      if (at.group) {
        x = held(at.gx + held(static_cast<double>(attrNumber(off, "x", 0) - at.ox) * at.sx));
        y = held(at.gy + held(static_cast<double>(attrNumber(off, "y", 0) - at.oy) * at.sy));
        w = static_cast<double>(held(w * at.sx));
        h = static_cast<double>(held(h * at.sy));
      }
      at.x = x, at.y = y;
      if (name == "wps:wsp") return at;
      const pugi::xml_node chOff = xfrm.child("a:chOff"), chExt = xfrm.child("a:chExt");
      at.group = true;
      at.gx = x, at.gy = y;
      at.ox = attrNumber(chOff, "x", 0), at.oy = attrNumber(chOff, "y", 0);
      at.sx = w / static_cast<double>(std::max(attrNumber(chExt, "cx", 1), 1ll));
      at.sy = h / static_cast<double>(std::max(attrNumber(chExt, "cy", 1), 1ll));
      return at;
    }
    std::string_view style = n.attribute("style").value();
    if (at.placed || vmlProperty(style, "position") != "absolute") return at;
    std::string_view top = vmlProperty(style, "margin-top"), left = vmlProperty(style, "margin-left");
    if (top.empty()) top = vmlProperty(style, "top");
    if (left.empty()) left = vmlProperty(style, "left");
    std::string_view vFrom = vmlProperty(style, "mso-position-vertical-relative"),
                     hFrom = vmlProperty(style, "mso-position-horizontal-relative");
    at.placed = true;
    at.page = herePage();
    at.y = held((vFrom == "page" ? 0 : vFrom == "margin" ? page_.top : hereY()) + vmlLength(top));
    at.x = held((hFrom == "page" ? 0 : page_.left) + vmlLength(left));
    return at;
  }

  bool box(const pugi::xml_node& n, int depth) {
    const size_t child = newPart();
    const bool placed = place_.placed && ctx_.flow >= 0;
    const long long height = height_;
    Context inner = into(-1, child, true);
    Context outer = std::exchange(ctx_, std::move(inner));
    const Place outerPlace = std::exchange(place_, Place{});
    const bool ok = walk(n, depth);
    place_ = outerPlace;
    ctx_ = std::move(outer);
    if (!ok) return false;
    Part& p = parts_[child];
    if (!trimmed(p)) {
      parts_.resize(child);
      return true;
    }
    // A box's end is a column's end: a list in it stops there.
    if (placed) {
      height_ = height;
      p.text += std::string("\n") + std::string(kEndMark) + '\n';
      Flow& f = flows_[static_cast<size_t>(ctx_.flow)];
      f.placed.push_back(Placed{place_.page, place_.y, place_.x, child});
    } else if (ctx_.paragraphs > 0) {
      ctx_.boxes.push_back(child);
    } else {
      newLine();
      insert(child);
      put(std::string("\n") + std::string(kEndMark) + '\n');
    }
    return true;
  }

  // The part without its trailing line ends; false when nothing is left.
  static bool trimmed(Part& p) {
    const size_t keep = p.inserts.empty() ? 0 : p.inserts.back().at;
    while (p.text.size() > keep && p.text.back() == '\n') {
      p.text.pop_back();
      --p.newlines;
    }
    return !p.inserts.empty() || !std::all_of(p.text.begin(), p.text.end(), blank);
  }

  void newLine() {
    if (!part().text.empty() && part().text.back() != '\n' && !endsWithInsert()) put('\n');
  }

  void endLabel() { ctx_.label.open = false; }

  void tab() {
    endLabel();
    put('\t');
  }

  // Run text. The first plain text after a short bold start makes that start a label: a tab
  // follows it ("Programming" bold, " Python, Dart" plain gives "Programming\tPython, Dart").
  void text(std::string_view t) {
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
    if (!label.bold || (!part().inserts.empty() && lastInsert() >= label.start)) {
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

  // The cells of a row, also those inside content controls (w:sdt) and custom markup.
  static bool cellsOf(const pugi::xml_node& node, std::vector<pugi::xml_node>& out, int depth) {
    if (depth > kMaxDepth) return false;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element) continue;
      std::string_view name = n.name();
      if (name == "w:tc") {
        out.push_back(n);
      } else if (!skipped(name) && !cellsOf(n, out, depth + 1)) {
        return false;
      }
    }
    return true;
  }

  // A row whose cells are one line each reads as one line, cells joined by a tab ("Languages",
  // "Python, SQL"); a row with a cell of several lines (a two-column page made as a table)
  // reads cell after cell, each ended as a column. The row is as tall as its tallest cell.
  bool row(const pugi::xml_node& tr, int depth) {
    std::vector<pugi::xml_node> tcs;
    if (!cellsOf(tr, tcs, depth)) return false;
    std::vector<size_t> cells;
    bool oneLineEach = true;
    const long long height = height_;
    long long tallest = 0;
    for (const pugi::xml_node& tc : tcs) {
      const size_t child = newPart();
      Context inner = into(-1, child, ctx_.inBox);
      Context outer = std::exchange(ctx_, std::move(inner));
      const bool ok = walk(tc, depth + 1);
      ctx_ = std::move(outer);
      if (!ok) return false;
      tallest = std::max(tallest, height_ - height);
      height_ = height;
      Part& p = parts_[child];
      if (!trimmed(p)) {
        parts_.resize(child);
        continue;
      }
      if (p.newlines > 0) oneLineEach = false;
      cells.push_back(child);
    }
    height_ = height + tallest;
    if (cells.empty()) return true;
    newLine();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) put(oneLineEach ? '\t' : '\n');
      insert(cells[i]);
      if (!oneLineEach) put(std::string("\n") + std::string(kEndMark));
    }
    put('\n');
    return true;
  }

  // The flow's own nested parts with its placed boxes among them: each box before the first
  // paragraph or table that begins below it on its page (one at its height comes first), boxes
  // top to bottom, then left to right.
  std::vector<Insert> placedInto(Flow& f) {
    std::stable_sort(f.placed.begin(), f.placed.end(), [](const Placed& a, const Placed& b) {
      return std::tie(a.page, a.y, a.x) < std::tie(b.page, b.y, b.x);
    });
    std::vector<Insert> boxes;
    size_t s = 0;
    const size_t end = parts_[f.part].text.size();
    for (const Placed& b : f.placed) {
      while (s < f.segments.size() && std::tie(f.segments[s].page, f.segments[s].y) <= std::tie(b.page, b.y))
        ++s;
      boxes.push_back(Insert{s < f.segments.size() ? f.segments[s].at : end, b.part, true});
    }
    const std::vector<Insert>& own = parts_[f.part].inserts;
    std::vector<Insert> all;
    all.reserve(own.size() + boxes.size());
    std::merge(boxes.begin(), boxes.end(), own.begin(), own.end(), std::back_inserter(all),
               [](const Insert& a, const Insert& b) { return a.at < b.at; });
    return all;
  }

  // A part's text with its nested parts in their places, noting where each whole paragraph
  // lands.
  void emit(size_t p, const std::vector<Insert>& inserts, std::string& out, std::vector<Line>& lines) const {
    const Part& part = parts_[p];
    size_t a = 0, k = 0;
    auto piece = [&](size_t b) {
      for (; k < part.spans.size() && part.spans[k].start < b; ++k) {
        const Span& s = part.spans[k];
        if (s.start >= a && s.end <= b)
          lines.push_back(Line{out.size() + s.start - a, out.size() + s.end - a, s.size});
      }
      out.append(part.text, a, b - a);
      a = b;
    };
    for (const Insert& i : inserts) {
      piece(i.at);
      if (i.placed && !out.empty() && out.back() != '\n') out += '\n';
      emit(i.part, parts_[i.part].inserts, out, lines);
    }
    piece(part.text.size());
  }

  // The first lines, where a name is looked for and the page's usual type size is taken from: a
  // sidebar read first (a page laid out as a table) may stand above the name.
  static constexpr size_t kPageLines = 60;

  // The paragraph in the largest type among the first lines, when it is clearly larger than
  // the page's usual type (by a quarter) and no other line of the page is of its size, is put
  // first; so is the next line with it, when that is of its size too and both are a word or two
  // (a name set as "FIRST" / "LAST"). Headings share a size, so theirs is no name's.
  static std::string nameFirst(std::string out, const std::vector<Line>& found) {
    std::vector<Line> lines;
    for (const Line& l : found) {
      if (lines.size() == kPageLines) break;
      const bool whole =
          (l.start == 0 || out[l.start - 1] == '\n') && l.end < out.size() && out[l.end] == '\n';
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
    for (const Line& l : lines) {
      sizes.emplace_back(l.size, l.end - l.start);
      total += l.end - l.start;
    }
    std::sort(sizes.begin(), sizes.end());
    int usual = 0;
    for (size_t i = 0, held = 0; held * 2 < total; held += sizes[i++].second) usual = sizes[i].first;
    if (best == 0 || lines[best].size * 4 < usual * 5) return out;
    size_t end = lines[best].end;
    long taken = 1;
    auto aWordOrTwo = [&](const Line& l) {
      return words(std::string_view(out.data() + l.start, l.end - l.start)) <= 2;
    };
    if (best + 1 < lines.size() && lines[best + 1].start == end + 1 &&
        lines[best + 1].size == lines[best].size && aWordOrTwo(lines[best]) && aWordOrTwo(lines[best + 1])) {
      end = lines[best + 1].end;
      taken = 2;
    }
    const int size = lines[best].size;
    if (std::count_if(lines.begin(), lines.end(), [&](const Line& l) { return l.size == size; }) != taken)
      return out;
    const size_t start = lines[best].start;
    std::string first;
    first.reserve(out.size());
    first.append(out, start, end + 1 - start);
    first.append(out, 0, start);
    first.append(out, end + 1, std::string::npos);
    return first;
  }

  const Styles& styles_;
  const Page& page_;
  std::vector<Part> parts_;
  std::vector<Flow> flows_;
  Context ctx_;
  Place place_;
  // The properties of the first paragraph read that ends a section.
  pugi::xml_node firstSection_;
  // The flow whose paragraph or table is being read, cells and boxes in it included; -1 none.
  long itemFlow_ = -1;
  // The height on the page of what has been read, in EMU.
  long long height_ = 0;
};

// A part of the archive by name, whole, or the exit code of a refusal already written; absent
// when there is none. what names it in a refusal ("word/document.xml", "its page header").
int readPart(zip_t* za, const std::string& name, std::string_view what, std::string& xml, bool& absent) {
  const std::string tooLarge = "not a valid .docx (" + std::string(what) + " unpacks to more than 50 MB)";
  zip_int64_t idx = zip_name_locate(za, name.c_str(), 0);
  absent = idx < 0;
  if (absent) return 0;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > kMaxPartXML)
    return refuse(tooLarge);
  zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(idx), 0);
  if (!zf) return refuse(std::string("not a valid .docx (") + zip_strerror(za) + ")");
  // The declared size can lie, so the cap is also kept while inflating.
  char buf[65536];
  while (true) {
    zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0) {
      std::string reason = std::string("not a valid .docx (") + zip_file_strerror(zf) + ")";
      zip_fclose(zf);
      return refuse(reason);
    }
    if (n == 0) break;
    if (xml.size() + static_cast<size_t>(n) > kMaxPartXML) {
      zip_fclose(zf);
      return refuse(tooLarge);
    }
    xml.append(buf, static_cast<size_t>(n));
  }
  zip_fclose(zf);
  return 0;
}

// A part the document names through its relationships, by its name in the archive: the target
// taken from word/, and nothing absolute or that leaves the archive's names; "" for those.
std::string partName(std::string_view target) {
  if (target.empty() || target.front() == '/' || target.find('\\') != std::string_view::npos ||
      target.find(':') != std::string_view::npos)
    return "";
  std::vector<std::string_view> names = {"word"};
  while (!target.empty()) {
    const size_t slash = target.find('/');
    const std::string_view seg = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    if (seg == "..") {
      if (names.empty()) return "";
      names.pop_back();
    } else if (!seg.empty() && seg != ".") {
      names.push_back(seg);
    }
  }
  std::string name;
  for (std::string_view seg : names) {
    if (!name.empty()) name += '/';
    name += seg;
  }
  return name;
}

// The part of the first section's header or footer (kind "header" or "footer") of the type its
// w:titlePg asks for: "first" where set, else "default" (which also stands in for a missing
// first one); "" when there is none or its relationship points outside the archive.
std::string pagePart(const pugi::xml_node& sectPr, std::string_view kind, const pugi::xml_node& rels) {
  const std::string reference = "w:" + std::string(kind) + "Reference";
  const std::string type = "/relationships/" + std::string(kind);
  const bool titlePg = on(sectPr.child("w:titlePg"));
  for (std::string_view want : {titlePg ? "first" : "default", "default"}) {
    for (pugi::xml_node ref = sectPr.child(reference.c_str()); ref;
         ref = ref.next_sibling(reference.c_str())) {
      std::string_view t = ref.attribute("w:type").value();
      if (t != want && !(t.empty() && want == "default")) continue;
      const std::string_view id = ref.attribute("r:id").value();
      for (pugi::xml_node rel = rels.child("Relationship"); rel; rel = rel.next_sibling("Relationship")) {
        if (id != rel.attribute("Id").value()) continue;
        if (std::string_view(rel.attribute("TargetMode").value()) == "External" ||
            !std::string_view(rel.attribute("Type").value()).ends_with(type))
          return "";
        return partName(rel.attribute("Target").value());
      }
      return "";
    }
  }
  return "";
}

// Blank runs (<w:t xml:space="preserve"> </w:t>) are text too.
constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata;

// A part read whole and parsed into doc (empty when absent), or the exit code of a refusal.
// what names it in a refusal: "word/document.xml", "page header".
int parsePart(zip_t* za, const std::string& name, std::string_view what, std::string& xml,
              pugi::xml_document& doc) {
  bool absent = false;
  const std::string its =
      what.find('/') == std::string_view::npos ? "its " + std::string(what) : std::string(what);
  if (int got = readPart(za, name, its, xml, absent); got != 0 || absent) return got;
  if (!doc.load_buffer_inplace(xml.data(), xml.size(), kParse))
    return refuse("not a valid .docx (its " + std::string(what) + " is damaged)");
  return 0;
}

// Reads the page's header or footer into the reader, or gives the exit code of a refusal.
int readPagePart(zip_t* za, const std::string& name, std::string_view what, Reader& reader, long long top,
                 int rank) {
  if (name.empty() || name == "word/document.xml") return 0;
  std::string xml;
  pugi::xml_document doc;
  if (int got = parsePart(za, name, what, xml, doc); got != 0 || !doc.document_element()) return got;
  if (!reader.flow(doc.document_element(), top, rank))
    return refuse("not a valid .docx (its " + std::string(what) + " is nested too deeply)");
  return 0;
}

// The text of an open archive, which it closes, or the exit code of a refusal.
int readWord(zip_t* za) {
  struct Close {
    zip_t* za;
    ~Close() { zip_discard(za); }
  } close{za};
  Styles styles;
  {
    std::string xml;
    pugi::xml_document doc;
    if (int got = parsePart(za, "word/styles.xml", "word/styles.xml", xml, doc); got != 0) return got;
    styles.read(doc.document_element());
  }
  std::string rels, xml;
  pugi::xml_document relsDoc, doc;
  if (int got = parsePart(za, "word/_rels/document.xml.rels", "word/_rels/document.xml.rels", rels, relsDoc);
      got != 0)
    return got;
  if (zip_name_locate(za, "word/document.xml", 0) < 0)
    return refuse("not a valid .docx (no word/document.xml)");
  if (int got = parsePart(za, "word/document.xml", "word/document.xml", xml, doc); got != 0) return got;
  // The page's size and margins are the last section's (the body's own properties, its last
  // element), the header and footer the first section's, found while reading.
  const pugi::xml_node body = doc.document_element().child("w:body"), last = body.last_child();
  const pugi::xml_node bodySection =
      std::string_view(last.name()) == "w:sectPr" ? last : body.child("w:sectPr");
  const Page page(bodySection);
  Reader reader(styles, page);
  if (!reader.flow(doc.document_element(), page.top, 1))
    return refuse("not a valid .docx (its word/document.xml is nested too deeply)");
  const pugi::xml_node section = reader.firstSection(bodySection);
  const std::string header = pagePart(section, "header", relsDoc.document_element());
  const std::string footer = pagePart(section, "footer", relsDoc.document_element());
  doc.reset();
  xml = std::string();
  if (int got = readPagePart(za, header, "page header", reader, page.header, 0); got != 0) return got;
  if (int got = readPagePart(za, footer, "page footer", reader, page.height - page.bottom, 2); got != 0)
    return got;
  return WriteOut(reader.take()) ? 0 : 1;
}

// The archive over the file's bytes, which must outlive it; null when it cannot be opened, the
// refusal's exit code then in `refused`.
zip_t* openArchive(std::string_view file, int& refused) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(file.data(), file.size(), 0, &ze);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr;
  if (!za) {
    if (src) zip_source_free(src);
    const int code = zip_error_code_zip(&ze);
    refused = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_CRC
                  ? refuse("not a valid .docx (damaged or not a Word file)")
                  : refuse("not a valid .docx (" + lowerFirst(zip_error_strerror(&ze)) + ")");
  }
  zip_error_fini(&ze);
  return za;
}

}  // namespace

int PrintDocxText(std::string_view file) {
  int refused = 0;
  zip_t* za = openArchive(file, refused);
  if (!za) return refused;
  return readWord(za);
}

}  // namespace quorvel::resume

int main(int argc, char** argv) {
  return quorvel::resume::RunReader(argc, argv, quorvel::resume::PrintDocxText);
}
