// The characters a resume text may hold once read: what no reader shows (soft hyphens,
// zero-width and direction marks, byte-order marks, control characters, icon-font code points)
// goes, and the look-alikes the rules do not know become the plain characters they read.
#include "base/text.h"
#include "resume/resume.h"

namespace quorvel::resume {
namespace {

bool invisible(char32_t c) {
  return c == 0xAD ||                      // soft hyphen
         c == 0x061C || c == 0x180E ||     // Arabic letter mark, Mongolian vowel separator
         (c >= 0x200B && c <= 0x200F) ||   // zero-width space, joiners, direction marks
         (c >= 0x202A && c <= 0x202E) ||   // direction embeddings and overrides
         (c >= 0x2060 && c <= 0x2064) ||   // word joiner, invisible operators
         (c >= 0x2066 && c <= 0x206F) ||   // direction isolates, deprecated format characters
         (c >= 0xFE00 && c <= 0xFE0F) ||   // variation selectors
         c == 0xFEFF ||                    // byte-order mark
         (c >= 0xFFF9 && c <= 0xFFFB) ||   // interlinear annotation
         (c >= 0xE000 && c <= 0xF8FF) ||   // private use (icon fonts)
         (c >= 0xF0000 && c <= 0x10FFFF);  // private-use planes
}

bool lineBreak(char32_t c) { return c == '\v' || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool space(char32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string CleanText(std::string_view text) {
  std::string repaired;
  if (!ValidUTF8(text)) {
    repaired = RepairUTF8(text);
    text = repaired;
  }
  std::string out;
  out.reserve(text.size());
  size_t kept = 0;  // where the run of characters that stay as they are starts
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b >= ' ' && b < 0x7F) || b == '\n' || b == '\t') {
      ++i;
      continue;
    }
    const size_t at = i;
    size_t len = 0;
    const char32_t c = DecodeUTF8(text, i, len);
    i += len;
    const bool hyphen = c >= 0x2010 && c <= 0x2012;  // hyphen, non-breaking hyphen, figure dash
    const bool dropped = c < 0x20 || (c >= 0x7F && c <= 0x9F) || invisible(c);
    if (!lineBreak(c) && !space(c) && !hyphen && !dropped) continue;
    out.append(text.substr(kept, at - kept));
    kept = i;
    if (c == '\f') {  // a page end, on a line of its own
      if (!out.empty() && out.back() != '\n') out += '\n';
      out += '\f';
      if (i < text.size() && text[i] != '\n') out += '\n';
    } else if (c == '\r') {
      if (i >= text.size() || text[i] != '\n') out += '\n';
    } else if (lineBreak(c)) {
      out += '\n';
    } else if (space(c)) {
      out += ' ';
    } else if (hyphen) {
      out += '-';
    }
  }
  out.append(text.substr(kept));
  return out;
}

}  // namespace quorvel::resume
