#include "resume/words.h"

#include <string>

#include "base/text.h"

namespace quorvel::resume {

bool isLetter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  if (c == kBadUTF8 || c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
  return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xE000 && c <= 0xF8FF) &&
         !(c >= 0xFE00 && c <= 0xFE0F) && c != 0xFEFF && c < 0x1F000;
}

bool hasLetter(std::string_view s) {
  for (size_t i = 0, len; i < s.size(); i += len)
    if (isLetter(DecodeUTF8(s, i, len))) return true;
  return false;
}

bool titleWord(std::string_view text) {
  if (text.size() > 40) return false;
  std::string t;
  for (char c : ToLowerASCII(text))
    if (c != ' ' && c != '\t' && c != '-' && c != '.' && c != ':' && c != '_') t += c;
  if (t.starts_with("my")) t.erase(0, 2);
  for (std::string_view title : {"resume", "r\u00e9sum\u00e9", "r\u00c9sum\u00c9", "cv", "curriculumvitae",
                                 "curriculumvita", "biodata"})
    if (t == title) return true;
  return false;
}

size_t capitalLetters(std::string_view text) {
  size_t upper = 0;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') return 0;
    upper += c >= 'A' && c <= 'Z';
  }
  return upper;
}

}  // namespace quorvel::resume
