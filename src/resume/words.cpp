// The letter rules the reader shares: code points, letters and title words, the marks of lists,
// the contact test, and the section headings as the layout reads them.
#include "resume/words.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "resume/limits.h"

namespace quorvel::resume {

// ASCII letters fold to lower case with the 0x20 bit. Past ASCII the test works by exclusion:
// below U+00C0, the signs U+00D7 and U+00F7, the listed symbol and private-use ranges and
// everything from U+1F000 up are refused, and whatever is left counts, combining marks and
// non-Latin digits included.
bool isLetter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  if (c == kBadUTF8 || c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
  return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xE000 && c <= 0xF8FF) &&
         !(c >= 0xFE00 && c <= 0xFE0F) && c != 0xFEFF && c < 0x1F000;
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the byte that starts the last code point,
// and leaves its offset in at: for "aé", three bytes long, at ends as 1. Empty text gives kBadUTF8
// with at 0.
char32_t lastCode(std::string_view s, size_t& at) {
  at = s.size();
  if (at == 0) return kBadUTF8;
  do --at;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80);
  return codeAt(s, at).cp;
}

namespace {

// The code points of a short list, looked up by a table for ASCII and a scan of the few others.
class CodeSet {
 public:
  explicit CodeSet(std::string_view list) {
    for (size_t at = 0; at < list.size();) {
      const CodePoint c = codeAt(list, at);
      if (c.cp < 0x80)
        ascii_[c.cp] = true;
      else
        wide_.push_back(c.cp);
      at += c.len;
    }
  }
  // The ASCII test must come first, as ascii_ has 128 entries and a larger code point would index
  // past it.
  bool has(char32_t c) const {
    if (c < 0x80) return ascii_[c];
    return std::find(wide_.begin(), wide_.end(), c) != wide_.end();
  }

 private:
  std::array<bool, 0x80> ascii_{};
  std::vector<char32_t> wide_;
};

}  // namespace

bool isItemSeparator(char32_t c) {
  static const CodeSet separators(kItemSeparators);
  return separators.has(c);
}

// Walks by code point rather than byte, so a separator of several bytes is matched whole.
bool hasItemSeparator(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const CodePoint c = codeAt(s, i);
    if (isItemSeparator(c.cp)) return true;
    i += c.len;
  }
  return false;
}

bool isBulletGlyph(char32_t c) {
  static const CodeSet bullets(kBulletGlyphs);
  return bullets.has(c);
}

// The digits need not stand together: "2019 - 2021" counts eight of them towards kContactDigits.
bool contactLine(std::string_view text) {
  if (text.find('@') != std::string_view::npos || text.find("://") != std::string_view::npos) return true;
  if (Contains(ToLowerASCII(text), "www.")) return true;
  return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) >= kContactDigits;
}

bool hasLetter(std::string_view s) {
  // len is filled by DecodeUTF8 in the body before the loop's step adds it, so it needs no first
  // value.
  for (size_t i = 0, len; i < s.size(); i += len)
    if (isLetter(DecodeUTF8(s, i, len))) return true;
  return false;
}

// Compares the text with its blanks and marks taken out, so "My C.V." becomes "mycv", loses "my"
// and matches "cv".
bool titleWord(std::string_view text) {
  if (text.size() > 40) return false;
  std::string t;
  for (char c : ToLowerASCII(text))
    if (c != ' ' && c != '\t' && c != '-' && c != '.' && c != ':' && c != '_') t += c;
  if (t.starts_with("my")) t.erase(0, 2);
  // ToLowerASCII leaves "É" as it is, so a title in capitals arrives as "rÉsumÉ" and needs its own
  // spelling here.
  for (std::string_view title : {"resume", "r\u00e9sum\u00e9", "r\u00c9sum\u00c9", "cv", "curriculumvitae",
                                 "curriculumvita", "biodata"})
    if (t == title) return true;
  return false;
}

namespace {

// The heading words as the layout reads them.
struct HeadingWords {
  std::unordered_set<std::string> whole;  // a heading alone
  std::unordered_set<std::string> ends;   // what ends a longer one ("Relevant Experience")
  std::unordered_set<std::string> later;  // a later one of headings joined: the kinds too

  HeadingWords() {
    using Words = std::span<const std::string_view>;
    auto add = [](std::unordered_set<std::string>& set, Words words) {
      for (std::string_view w : words) set.emplace(w);
    };
    // These lists go into both sets, so their words may also close a longer heading. The skills
    // lists below go into whole alone, and so take no extra words before them.
    for (Words list : {Words(kWorkSectionWords), Words(kSchoolSectionWords), Words(kMainSectionWords),
                       Words(kMoreSectionWords), Words(kHeadingEndWords)}) {
      add(whole, list);
      add(ends, list);
    }
    for (Words list : {Words(kSkillsHeadingWords), Words(kListHeadingWords), Words(kKindHeadWords)})
      add(whole, list);
    for (std::string_view computer : kComputerWords)
      for (std::string_view skill : {" skill", " skills"})
        whole.insert(std::string(computer) + std::string(skill));
    // Kinds are kept apart from whole because a kind from this list counts just after another
    // heading on the same line, not by itself.
    for (const Kind& k : kKindNames)
      for (std::string_view kind : {k.one, k.many}) {
        later.emplace(kind);
        later.insert("programming " + std::string(kind));
      }
    add(later, kSkillsAndWords);
  }
};

const HeadingWords& headingWords() {
  static const HeadingWords words;
  return words;
}

bool isComputerWord(std::string_view w) {
  return std::find(std::begin(kComputerWords), std::end(kComputerWords), w) != std::end(kComputerWords);
}

// One heading alone: a listed one, or one that ends a part of at most three more words.
bool oneHeading(std::string_view part) {
  const HeadingWords& h = headingWords();
  if (h.whole.contains(std::string(part))) return true;
  size_t before = 0;  // words before the end looked at
  // Tries the part with none, then one, two and three of its first words dropped: "relevant work
  // experience" is looked up whole, then as "work experience", then as "experience". Stepping past
  // one blank relies on the caller joining words with single spaces.
  for (size_t at = 0; at != std::string_view::npos && before <= 3; ++before) {
    if (h.ends.contains(std::string(part.substr(at)))) return true;
    at = part.find(' ', at);
    if (at != std::string_view::npos) ++at;
  }
  return false;
}

}  // namespace

// Cleans the line's end, splits the rest at its joiners and accepts it when each part passes as a
// heading. One part that fails refuses the whole line.
bool sectionHeading(std::string_view line) {
  if (line.size() > kMaxHeadingBytes) return false;
  std::string s = ToLowerASCII(line);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  // Blanks, colons and dashes at the end.
  auto trimEnd = [&] {
    while (!s.empty()) {
      if (blank(s.back()) || s.back() == ':')
        s.pop_back();
      else if (const auto dash = endingDash(s); !dash.empty())
        s.resize(s.size() - dash.size());
      else
        break;
    }
  };
  trimEnd();
  // Drops one closing note in brackets, then trims again for what stood before it: "experience:
  // (selected)" becomes "experience". A bracket left further in makes the scan below refuse the
  // line.
  if (auto open = s.rfind('('); s.ends_with(')') && open != std::string::npos) {
    s.resize(open);
    trimEnd();
  }
  // The headings between the joiners, their words one blank apart.
  std::vector<std::string> parts(1);
  size_t words = 0;
  std::string word;
  auto endWord = [&] {
    if (word.empty()) return;
    // "and" joins headings like "&" does, so it opens a new part and does not count towards
    // kMaxHeadingWords.
    if (word == "and") {
      parts.emplace_back();
    } else {
      if (!parts.back().empty()) parts.back() += ' ';
      parts.back() += word;
      ++words;
    }
    word.clear();
  };
  for (char c : s) {
    if (blank(c)) {
      endWord();
    } else if (c == '&' || c == '/' || c == '+' || c == ',') {
      endWord();
      parts.emplace_back();
    } else if ((c >= 'a' && c <= 'z') || c == '-' || c == '\'') {
      word += c;
    } else {
      // Digits, full stops, letters past ASCII and other marks refuse the line, which keeps dated
      // lines and sentences with a full stop from passing as headings.
      return false;
    }
  }
  // The last word has no blank or joiner after it, so it is added here.
  endWord();
  if (words == 0 || words > kMaxHeadingWords) return false;
  // Joiners side by side leave empty parts: "education, and certifications" has one between ","
  // and "and". They go before the loop, so that i > 0 means a real heading came earlier.
  std::erase_if(parts, [](const std::string& p) { return p.empty(); });
  const HeadingWords& h = headingWords();
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    // A bare computer word passes when another part follows, which must then pass by itself; at
    // the end of the line it needs its "skills".
    if (!(oneHeading(parts[i]) || (i > 0 && h.later.contains(parts[i])) ||
          (!last && isComputerWord(parts[i]))))
      return false;
  }
  return true;
}

// Gives 0 as soon as a small ASCII letter appears, so a positive count means capitals with no
// small ones: "WORK EXPERIENCE" gives 14, "Work" gives 0. Bytes past ASCII are neither counted nor
// refused.
size_t capitalLetters(std::string_view text) {
  size_t upper = 0;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') return 0;
    upper += c >= 'A' && c <= 'Z';
  }
  return upper;
}

}  // namespace quorvel::resume
