// Internal to the Word reader: the page's geometry. The page's size and margins, the type sizes
// its styles set, where a drawing or shape is placed on the page, and how tall a paragraph
// stands on it; lengths in EMU (914400 an inch).
#pragma once

#include <algorithm>
#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvel::resume::docx {

// Drawing offsets are EMU, page sizes twips, type sizes half-points. Every figure read is clamped
// within kMaxEMU (limits.h), so sums of them never overflow.
inline constexpr long long kEmuPerTwip = 635;
inline constexpr long long kEmuPerHalfPoint = 6350;

// A number attribute clamped within kMaxEMU; otherwise where there is none.
long long attrNumber(const pugi::xml_node& n, const char* attr, long long otherwise);

// Type sizes in half-points; Word's 10 pt where nothing sets one.
inline constexpr int kDefaultSize = 20;
// The type size a run's or style's properties (w:rPr) set; 0 when none.
int sizeOf(const pugi::xml_node& rPr);

// The page, in EMU.
struct Page {
  long long width = 12240 * kEmuPerTwip, height = 15840 * kEmuPerTwip;
  long long top = 1440 * kEmuPerTwip, bottom = 1440 * kEmuPerTwip;
  long long left = 1440 * kEmuPerTwip, right = 1440 * kEmuPerTwip;
  long long header = 720 * kEmuPerTwip;

  explicit Page(const pugi::xml_node& sectPr);
  long long textWidth() const { return std::max(width - left - right, 1ll); }
  // A paragraph's height on the page: its lines (its text's bytes and line breaks), and the lines
  // its text wraps to (a character about half its type size wide).
  long long paragraphHeight(int size, size_t bytes, size_t breaks) const;
};

// Type sizes by style (word/styles.xml): each style's size through its w:basedOn chain, the
// default paragraph style, and the document defaults.
class Styles {
 public:
  void read(const pugi::xml_node& root);
  // The size a style sets, itself or through the styles it is based on; 0 when none does.
  int of(std::string_view id) const;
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

  void resolve();

  std::unordered_map<std::string, Style> styles_;
  std::string defaultParagraph_;
  int defaults_ = kDefaultSize;
};

// Where a drawing or shape being read is placed on the page.
struct Placement {
  bool placed = false;
  long long page = 0, y = 0, x = 0;
  // Inside a drawing's group: a child's (cx, cy) lies on the page at
  // (gx + (cx - ox) * sx, gy + (cy - oy) * sy).
  bool group = false;
  long long gx = 0, gy = 0, ox = 0, oy = 0;
  double sx = 1, sy = 1;
};

// Where an anchored drawing (wp:anchor) sits: its offset (or alignment) from what it is placed
// against. onPage and textY are where the text that holds it is: the page's number, and the top
// of the paragraph or table being read.
Placement placeAnchored(const pugi::xml_node& a, const Page& page, long long onPage, long long textY);

// A shape's placement inside outer, the placement of what holds it: a drawing group's child (wpg:wgp,
// wpg:grpSp, wps:wsp) by the group's coordinates, a VML shape set absolute by its style's top
// and left (the shapes of a VML group where the group is).
Placement placeShape(const pugi::xml_node& n, std::string_view name, const Placement& outer, const Page& page,
                     long long onPage, long long textY);

}  // namespace quorvel::resume::docx
