// The reader's bounds, one home each: how much of a hostile file each part of the resume reader
// takes on before it refuses the file or reads no further, under a heading per reader.
#pragma once

#include <cstddef>

namespace quorvel::resume {

// The Word reader (quorvel-docxtext).

// The most a part of the archive (the body, a page header or footer, the styles, the
// relationships) unpacks to, kept while inflating: past it the file is taken for a ZIP bomb and
// refused ("unpacks to more than 50 MB").
inline constexpr size_t kMaxWordPartMB = 50;
inline constexpr size_t kMaxWordPartXML = kMaxWordPartMB << 20;
// The deepest the elements of a header, body or footer nest where they are read, far past what
// Word writes; deeper, the part is refused as nested too deeply. It bounds the walk's recursion.
inline constexpr int kMaxWordDepth = 256;
// The most that the charts' parts unpack to in all, and the most text they give in all: far more
// than the labels of any page's charts. A chart past them gives no text.
inline constexpr size_t kMaxChartXML = 8u << 20;
inline constexpr size_t kMaxChartText = 1u << 20;
// The page's far edge in EMU (some 1,200 km): every offset, size and scaled figure of the page
// is clamped within it, so sums of them never overflow.
inline constexpr long long kMaxEMU = 1ll << 40;
// The largest type size read, in half-points: Word's own largest, 1638 pt.
inline constexpr int kMaxWordTypeSize = 3276;
// The characters of a VML length read ("36pt", "-0.5in"): far more than any length Word writes.
inline constexpr size_t kMaxVMLLength = 32;

}  // namespace quorvel::resume
