// Internal to the resume reader: the rules of letters and title words that the page layout, the
// Word reader and the text rules share.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::resume {

// The most words of a label before its items: a bold start of a Word paragraph, a table's first
// column on a page, a line's start before a colon, tab or run of blanks.
inline constexpr size_t kLabelWords = 6;

// Letters of any script; digits, punctuation, symbols and private-use glyphs are none.
bool isLetter(char32_t c);
bool hasLetter(std::string_view s);

// Text that only titles the document: "Resume", "Résumé", "CV", "C.V.", "Curriculum Vitae",
// "Bio-Data", "My Resume:", in any letter case.
bool titleWord(std::string_view text);

// The letters "A" to "Z" of a text set in capitals; 0 when it holds a letter "a" to "z".
size_t capitalLetters(std::string_view text);

}  // namespace quorvel::resume
