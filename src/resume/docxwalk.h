// Internal to the Word reader: the walk of a header, body or footer's XML into text, the
// paragraphs and tables of each flow placed on the page, and the flows put together.
#pragma once

#include <cstddef>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resume/docxpage.h"

namespace quorvel::resume::docx {

// Where a nested part (a cell, a box, a chart) is anchored in its parent part's text: at its byte
// `at`. A floating box's anchor, which the page's order puts among the flow's items, begins a line.
struct Anchor {
  size_t at = 0;
  size_t part = 0;
  bool floating = false;
};
// A whole paragraph's span [start, end) of its part's text, and its type size.
struct ParagraphSpan {
  size_t start = 0, end = 0;
  int size = 0;
};
// Text of a flow, a cell or a box, and the parts nested in it by their anchors.
struct Part {
  std::string text;
  std::vector<Anchor> anchors;
  std::vector<ParagraphSpan> spans;
  size_t newlines = 0;
};
// Where a flow's item (a paragraph or table) starts: its text's offset in the flow's part, and
// its estimated page and its top on that page.
struct ItemStart {
  size_t at = 0;
  long long page = 0, y = 0;
};
// A text box (or chart) that floats: placed on the page, it is read where the page puts it.
struct FloatingBox {
  long long page = 0, y = 0, x = 0;
  size_t part = 0;
};
// A header, body or footer: its part, its items' starts and floating boxes, and how far down the
// page its reading has come.
struct Flow {
  size_t part = 0;
  std::vector<ItemStart> itemStarts;
  std::vector<FloatingBox> floating;
  long long page = 0, y = 0;             // where the next paragraph or table begins
  long long itemPage = 0, itemY = 0;     // where the one being read began
  size_t itemText = 0, itemAnchors = 0;  // the flow part's size when it began
  long long itemHeight = 0;
  bool pendingBreak = false;
  int rank = 0;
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

  // The text of a chart by its relationship's id ("" for none), for the flows read after; none
  // when null.
  void charts(std::function<std::string(std::string_view)> text) { chartText_ = std::move(text); }

  // Reads a header, body or footer's root into a flow of its own, starting at top on the
  // page, put in the text by rank (lowest first); false when it nests deeper than any Word
  // document does.
  bool flow(const pugi::xml_node& root, long long top, int rank);

  // The flows' text one after the other, a flow's end marked, with the name's line first.
  std::string take();

 private:
  size_t newPart();
  Part& part();
  void put(std::string_view t);
  void put(char c);
  // Anchors the nested part child at the current part's end.
  void anchor(size_t child);
  size_t lastAnchor();
  bool endsWithAnchor();

  bool walk(const pugi::xml_node& node, int depth);
  bool run(const pugi::xml_node& r, int depth);
  bool paragraph(const pugi::xml_node& p, int depth);
  bool beginItem();
  void endItem();
  void pageBreak();
  long long hereY() const;
  long long herePage() const;
  bool box(const pugi::xml_node& n, int depth);
  void standApart(size_t child, bool floating, long long height);
  void chart(const pugi::xml_node& n);
  void newLine();
  void endLabel();
  void tab();
  void text(std::string_view t);
  bool row(const pugi::xml_node& tr, int depth);
  bool labelRow(const std::vector<size_t>& cells,
                const std::vector<std::pair<std::string_view, long long>>& widths) const;
  std::vector<Anchor> anchorsOf(Flow& f);

  const Styles& styles_;
  const Page& page_;
  std::vector<Part> parts_;
  std::vector<Flow> flows_;
  Context ctx_;
  Placement placement_;
  // The properties of the first paragraph read that ends a section.
  pugi::xml_node firstSection_;
  // The flow whose paragraph or table is being read, cells and boxes in it included; -1 none.
  long itemFlow_ = -1;
  // The table being read holds a label row.
  bool labelRows_ = false;
  std::function<std::string(std::string_view)> chartText_;
  // The height on the page of what has been read, in EMU.
  long long height_ = 0;
};

}  // namespace quorvel::resume::docx
