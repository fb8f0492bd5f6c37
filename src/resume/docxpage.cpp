// The Word reader's page geometry: the page's size and margins (the last section's), the type
// sizes of word/styles.xml, VML lengths and styles, where an anchored drawing, a drawing group's
// shape or a VML shape set absolute lies on the page, and a paragraph's estimated height.
#include "resume/docxpage.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "resume/docx.h"
#include "resume/limits.h"

namespace quorvel::resume::docx {
namespace {

long long clamped(long long v) { return std::clamp(v, -kMaxEMU, kMaxEMU); }
// A scaled figure clamped within kMaxEMU before it becomes an integer: a hostile group's scales can
// grow past any integer, or give no number at all (NaN, taken as 0).
long long clamped(double v) {
  // Only a NaN differs from itself. std::clamp would hand it through, and casting it to an integer
  // is undefined, so it has to go first.
  if (!(v == v)) return 0;
  return static_cast<long long>(std::clamp(v, -static_cast<double>(kMaxEMU), static_cast<double>(kMaxEMU)));
}

// A length of a VML style ("36pt", "-0.5in", "12"; px when bare), in EMU.
long long vmlLength(std::string_view v) {
  // strtod needs a terminated string, which a view into the style is not, and the copy is kept
  // short whatever the attribute's length.
  std::string s(v.substr(0, kMaxVMLLength));
  char* end = nullptr;
  const double n = std::strtod(s.c_str(), &end);
  // What follows the number is the unit: "36pt" leaves "pt" and gives 36 * 12700 = 457200. With no
  // number at all strtod gives 0, so the unit no longer matters.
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
  // Put as negated comparisons so that a NaN, which strtod can read from text, fails them too. A
  // length out of range becomes 0 here, not the nearest bound as in clamped.
  if (!(emu > -static_cast<double>(kMaxEMU)) || !(emu < static_cast<double>(kMaxEMU))) return 0;
  return static_cast<long long>(emu);
}

// A VML style's property ("margin-top" of "position:absolute;margin-top:36pt"), or "".
std::string_view vmlProperty(std::string_view style, std::string_view key) {
  while (!style.empty()) {
    size_t end = style.find(';');
    std::string_view decl = style.substr(0, end);
    // The rest is cut off before the declaration is looked at, so skipping one without a colon
    // still moves on.
    style = end == std::string_view::npos ? std::string_view() : style.substr(end + 1);
    size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view k = decl.substr(0, colon), v = decl.substr(colon + 1);
    while (!k.empty() && blank(k.front())) k.remove_prefix(1);
    while (!k.empty() && blank(k.back())) k.remove_suffix(1);
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    // The first declaration of the key wins. The result is a view into style, good only as long as
    // that text.
    if (k == key) return v;
  }
  return {};
}

}  // namespace

// A number given is kept within kMaxEMU; a missing attribute gives otherwise just as passed.
long long attrNumber(const pugi::xml_node& n, const char* attr, long long otherwise) {
  pugi::xml_attribute a = n.attribute(attr);
  return a ? clamped(a.as_llong(otherwise)) : otherwise;
}

// The size in half-points, 0 when none is set. A negative one also comes out as 0, and the clamp
// comes before the narrowing to int.
int sizeOf(const pugi::xml_node& rPr) {
  pugi::xml_node sz = rPr.child("w:sz");
  if (!sz) return 0;
  return static_cast<int>(std::clamp<long long>(attrNumber(sz, "w:val", 0), 0, kMaxWordTypeSize));
}

Page::Page(const pugi::xml_node& sectPr) {
  pugi::xml_node sz = sectPr.child("w:pgSz"), mar = sectPr.child("w:pgMar");
  // Each member's present value is the fallback, so it must hold its default before this body
  // runs. It goes to twips and back because attrNumber reads the attribute in twips: 1440 become
  // 914400 EMU, an inch.
  auto twips = [](const pugi::xml_node& n, const char* attr, long long v) {
    return attrNumber(n, attr, v / kEmuPerTwip) * kEmuPerTwip;
  };
  // Width and height stay at least 1; the margins have no such floor and may be negative.
  width = std::max(twips(sz, "w:w", width), 1ll);
  height = std::max(twips(sz, "w:h", height), 1ll);
  top = twips(mar, "w:top", top);
  bottom = twips(mar, "w:bottom", bottom);
  left = twips(mar, "w:left", left);
  right = twips(mar, "w:right", right);
  header = twips(mar, "w:header", header);
}

// An estimate: a line is 1.2 times the type size high and a byte half the type size wide. At size
// 24 (12 pt) over a text width of 5943600, 77 bytes fit a line, so 200 bytes without breaks take 1
// + 200 / 77 = 3 lines of 182880 EMU. The + 1 and the floor of 1 keep both divisors above zero,
// even for size 0 or margins wider than the page.
long long Page::paragraphHeight(int size, size_t bytes, size_t breaks) const {
  const long long line = static_cast<long long>(size) * kEmuPerHalfPoint * 6 / 5;
  const size_t perLine = static_cast<size_t>(std::max(textWidth() / (size * kEmuPerHalfPoint / 2 + 1), 1ll));
  return line * static_cast<long long>(1 + breaks + bytes / perLine);
}

void Styles::read(const pugi::xml_node& root) {
  if (int sz = sizeOf(root.child("w:docDefaults").child("w:rPrDefault").child("w:rPr")); sz > 0)
    defaults_ = sz;
  for (pugi::xml_node s = root.child("w:style"); s; s = s.next_sibling("w:style")) {
    // A repeated id reuses its entry, and the later style's base and size replace the earlier
    // ones.
    Style& style = styles_[s.attribute("w:styleId").value()];
    style.basedOn = s.child("w:basedOn").attribute("w:val").value();
    style.size = sizeOf(s.child("w:rPr"));
    const std::string_view isDefault = s.attribute("w:default").value();
    if (std::string_view(s.attribute("w:type").value()) == "paragraph" &&
        (isDefault == "1" || isDefault == "true"))
      defaultParagraph_ = s.attribute("w:styleId").value();
  }
  // Only after the loop, since a style may be based on one that comes later in the part.
  resolve();
}

// 0 stands for an unknown style as well as for one with no size along its chain; defaults_ is not
// applied here.
int Styles::of(std::string_view id) const {
  if (id.empty() || styles_.empty()) return 0;
  auto it = styles_.find(std::string(id));
  return it == styles_.end() ? 0 : it->second.resolved;
}

// Each chain is followed once: its styles all take the first size set along it, a loop none.
void Styles::resolve() {
  // With A based on B, B on C, and only C setting 28, starting at A puts all three on the chain
  // and gives each 28. Were B to set 24, the chain would end at B, A and B would take 24, and C
  // would be resolved on its own.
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
      // -2 marks a style on the chain being followed, so meeting one means a loop, and size is
      // still 0. The loop over chain below replaces each mark before the next start.
      if (s->resolved == -2) break;
      s->resolved = -2;
      chain.push_back(s);
      if (s->size > 0) {
        size = s->size;
        break;
      }
      auto next = styles_.find(s->basedOn);
      // The test for an empty base matters because a style without an id is stored under "".
      if (s->basedOn.empty() || next == styles_.end()) break;
      s = &next->second;
    }
    for (Style* c : chain) c->resolved = size;
  }
}

Placement placeAnchored(const pugi::xml_node& a, const Page& page, long long onPage, long long textY) {
  Placement at;
  at.placed = true;
  at.page = onPage;
  if (const std::string_view simple = a.attribute("simplePos").value(); simple == "1" || simple == "true") {
    at.x = attrNumber(a.child("wp:simplePos"), "x", 0);
    at.y = attrNumber(a.child("wp:simplePos"), "y", 0);
    return at;
  }
  const pugi::xml_node extent = a.child("wp:extent");
  // An offset wins over an alignment. From 914400 with a span of 5943600 and a size of 1943600,
  // "center" gives 2914400 and "right" 4914400; an alignment not listed gives the start itself.
  auto position = [&](const pugi::xml_node& pos, long long from, long long span, long long size) {
    if (pugi::xml_node off = pos.child("wp:posOffset")) return from + clamped(off.text().as_llong(0));
    std::string_view align = pos.child_value("wp:align");
    if (align == "center") return from + (span - size) / 2;
    if (align == "bottom" || align == "right" || align == "outside") return from + span - size;
    return from;
  };
  pugi::xml_node v = a.child("wp:positionV"), h = a.child("wp:positionH");
  std::string_view vFrom = v.attribute("relativeFrom").value(), hFrom = h.attribute("relativeFrom").value();
  // Any other vertical base, such as the paragraph, counts from the text's own height on the page
  // and has no span.
  long long vAt = textY, vSpan = 0;
  if (vFrom == "page") {
    vAt = 0, vSpan = page.height;
  } else if (vFrom == "margin" || vFrom == "insideMargin" || vFrom == "outsideMargin") {
    vAt = page.top, vSpan = page.height - page.top - page.bottom;
  } else if (vFrom == "topMargin") {
    vAt = 0, vSpan = page.top;
  } else if (vFrom == "bottomMargin") {
    vAt = page.height - page.bottom, vSpan = page.bottom;
  }
  long long hAt = page.left, hSpan = page.textWidth();
  if (hFrom == "page") {
    hAt = 0, hSpan = page.width;
  } else if (hFrom == "leftMargin") {
    hAt = 0, hSpan = page.left;
  } else if (hFrom == "rightMargin") {
    hAt = page.width - page.right, hSpan = page.right;
  }
  at.y = clamped(position(v, vAt, vSpan, attrNumber(extent, "cy", 0)));
  at.x = clamped(position(h, hAt, hSpan, attrNumber(extent, "cx", 0)));
  return at;
}

Placement placeShape(const pugi::xml_node& n, std::string_view name, const Placement& outer, const Page& page,
                     long long onPage, long long textY) {
  // Starting from the outer placement lets a shape with no usable position of its own keep its
  // parent's.
  Placement at = outer;
  if (!name.starts_with("v:")) {
    pugi::xml_node xfrm = n.child(name == "wps:wsp" ? "wps:spPr" : "wpg:grpSpPr").child("a:xfrm");
    if (!at.placed || !xfrm) return at;
    const pugi::xml_node off = xfrm.child("a:off"), ext = xfrm.child("a:ext");
    // The shape's box on the page: the anchor's for a drawing's top group, else its parent
    // group's mapping of its own.
    long long x = at.x, y = at.y;
    double w = static_cast<double>(attrNumber(ext, "cx", 1)),
           h = static_cast<double>(attrNumber(ext, "cy", 1));
    // With the parent at gx 1000000, ox 0 and sx 0.5, a child at x 600000 lands at 1300000, and a
    // width of 800000 becomes 400000.
    if (at.group) {
      x = clamped(at.gx + clamped(static_cast<double>(attrNumber(off, "x", 0) - at.ox) * at.sx));
      y = clamped(at.gy + clamped(static_cast<double>(attrNumber(off, "y", 0) - at.oy) * at.sy));
      w = static_cast<double>(clamped(w * at.sx));
      h = static_cast<double>(clamped(h * at.sy));
    }
    at.x = x, at.y = y;
    if (name == "wps:wsp") return at;
    const pugi::xml_node chOff = xfrm.child("a:chOff"), chExt = xfrm.child("a:chExt");
    // From here on the placement carries the mapping for the group's children: their offsets count
    // from ox, oy and are scaled by the group's size on the page over its child extent, held to at
    // least 1 as a divisor.
    at.group = true;
    at.gx = x, at.gy = y;
    at.ox = attrNumber(chOff, "x", 0), at.oy = attrNumber(chOff, "y", 0);
    at.sx = w / static_cast<double>(std::max(attrNumber(chExt, "cx", 1), 1ll));
    at.sy = h / static_cast<double>(std::max(attrNumber(chExt, "cy", 1), 1ll));
    return at;
  }
  std::string_view style = n.attribute("style").value();
  // A VML shape inside something already placed keeps that place; its own style counts only when
  // nothing outside it has one.
  if (at.placed || vmlProperty(style, "position") != "absolute") return at;
  std::string_view top = vmlProperty(style, "margin-top"), left = vmlProperty(style, "margin-left");
  if (top.empty()) top = vmlProperty(style, "top");
  if (left.empty()) left = vmlProperty(style, "left");
  std::string_view vFrom = vmlProperty(style, "mso-position-vertical-relative"),
                   hFrom = vmlProperty(style, "mso-position-horizontal-relative");
  at.placed = true;
  at.page = onPage;
  at.y = clamped((vFrom == "page" ? 0 : vFrom == "margin" ? page.top : textY) + vmlLength(top));
  at.x = clamped((hFrom == "page" ? 0 : page.left) + vmlLength(left));
  return at;
}

}  // namespace quorvel::resume::docx
