// The reader's bounds, one home each: how much of a hostile file each part of the resume reader
// takes on before it refuses the file or reads no further, and the caps of what it gives, under
// a heading per part. The children's limits of time and memory are their contract (child.h).
#pragma once

#include <cstddef>

namespace quorvel::resume {

// The file and its text.

// The largest resume file read (the upload limit), and the most text the reader gives for
// one, which the cached text beside it holds whole.
inline constexpr size_t kMaxResumeFile = 5u << 20;
inline constexpr size_t kMaxResumeText = 16u << 20;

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
// The paragraphs at the body's start where the name is looked for and the page's usual type
// size taken from: a sidebar read first (a page laid out as a table) may stand above the name.
inline constexpr size_t kPageLines = 60;

// The page layout (quorvel-pdftext's reading order).

// A word joins one of the last this many lines open at its height, else starts a line.
inline constexpr size_t kLineTries = 16;
// A page is cut into regions at most this many times over.
inline constexpr int kMaxCuts = 64;
// The cuts of a page look at each run this many times on average, at least kMinCutWork times in
// all; a page cut more often (a hostile one) is read line by line where that is used up.
inline constexpr size_t kCutWork = 16;
inline constexpr size_t kMinCutWork = 1 << 20;
// A run of a later column faces at most this many rows of a table's first column.
inline constexpr size_t kRowTries = 4;

// The text rules (Parse).

// The longest name, headline, e-mail address and phone number Parse gives, in bytes, and the
// most titles a headline gives: a longer line is a paragraph or junk, not one of them, so it is
// none rather than cut (a cut one would read as half a name or half a sentence); the next line
// is looked at instead. They keep a profile made from any text small enough to be read again.
inline constexpr size_t kMaxName = 80;
inline constexpr size_t kMaxHeadline = 120;
inline constexpr size_t kMaxEmail = 254;
inline constexpr size_t kMaxPhone = 32;
inline constexpr size_t kMaxTitles = 6;
// The most skills a text gives.
inline constexpr size_t kMaxSkills = 24;
// The name is looked for in the first lines that have letters, the headline in the lines right
// after it, or, past a sidebar read first, within the lines after it.
inline constexpr size_t kNameLines = 6;
inline constexpr size_t kHeadlineLines = 8;
inline constexpr size_t kSidebarLines = 30;
// The most bytes a section heading has.
inline constexpr size_t kMaxHeadingBytes = 120;
// Lists in brackets inside lists in brackets, and one more, are read as lists; deeper, an item
// is taken whole.
inline constexpr int kBracketDepth = 3;
// A skill list remembers the items it read up to this many bytes, so an item repeated costs a
// lookup; a longer one is read again, as hashing it costs a read of it either way.
inline constexpr size_t kTriedItem = 256;
// The lines whose results a rule remembers, by the line, before it forgets them all at once.
inline constexpr size_t kMemoLines = 1 << 14;

}  // namespace quorvel::resume
