// The skills a text lists: its skills sections, their labels, items and lists in brackets, and
// where a section ends; for a text without one, the technologies it names.
#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "resume/child.h"
#include "resume/patterns.h"
#include "resume/resume.h"
#include "resume/rules.h"
#include "resume/words.h"
#include "textutil/kwset.h"
#include "textutil/textutil.h"

namespace quorvel::resume::rules {
namespace {

// A line inside a section longer than this ends it, but for a list of items.
constexpr size_t kMaxSectionLine = 120;
// The most words of a skill.
constexpr size_t kItemWords = 6;

// A text whose last character, blanks aside, is an item separator ("Teamwork,").
bool endsWithSeparator(std::string_view s) {
  size_t at;
  return isItemSeparator(lastCode(textutil::TrimSpace(s), at));
}

// The position of the bracket that closes the one at s[open], or npos when none does.
size_t closingBracket(std::string_view s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(' || s[i] == '[') ++depth;
    if ((s[i] == ')' || s[i] == ']') && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// The first c in s outside round and square brackets, or npos.
size_t outsideBrackets(std::string_view s, char c) {
  if (s.find(c) == std::string_view::npos) return std::string_view::npos;
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(' || s[i] == '[') ++depth;
    if ((s[i] == ')' || s[i] == ']') && depth > 0) --depth;
    if (s[i] == c && depth == 0) return i;
  }
  return std::string_view::npos;
}

// The pieces of s between item separators that stand outside round and square brackets; a
// bracket left open runs to the end, a closing one without its opening one is text.
std::vector<std::string_view> splitItems(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < s.size();) {
    auto c = codeAt(s, i);
    if (c.cp == '(' || c.cp == '[') {
      ++depth;
    } else if (c.cp == ')' || c.cp == ']') {
      if (depth > 0) --depth;
    } else if (depth == 0 && isItemSeparator(c.cp)) {
      out.push_back(s.substr(start, i - start));
      start = i + c.len;
    }
    i += c.len;
  }
  out.push_back(s.substr(start));
  return out;
}

// s without the bullet or number that a listed line starts with.
std::string dropBullet(std::string_view s) {
  std::string out(s);
  // Every bullet or number prefix starts with white space, one of * > - or a digit, or a
  // character of two or three bytes led by 0xC2 (middle dot) or 0xE2 (the others).
  const unsigned char c = out.empty() ? 0 : static_cast<unsigned char>(out[0]);
  if (c == 0 ||
      !(std::isspace(c) || c == '*' || c == '>' || c == '-' || std::isdigit(c) || c == 0xC2 || c == 0xE2))
    return out;
  RE2::Replace(&out, patterns().bullet, "");
  return out;
}

// The item kept, or "" when it is no skill: 1 to 6 words, 2 to 48 bytes, no "@", an ASCII
// letter, and not a kind, a level, a list of versions or praise. The languages C and R are the
// two one-letter skills.
std::string cleanItem(std::string_view raw) {
  const auto& p = patterns();
  std::string s = dropBullet(textutil::TrimSpace(raw));
  s.erase(0, s.find_first_not_of(':'));
  // A dot before a letter starts a name (".NET"); any other trimmed.
  const bool dotName = s.size() > 1 && s[0] == '.' && std::isalnum(static_cast<unsigned char>(s[1]));
  s = (dotName ? "." : "") + trimIf(std::string_view(s).substr(dotName ? 1 : 0), [](char32_t cp) {
        return cp == ' ' || cp == '\t' || cp == '.' || isDash(cp);
      });
  // What is no blank stays when blanks are collapsed: more than 48 bytes of it are no item.
  size_t kept = 0;
  for (size_t k = 0; k < s.size() && kept <= 48;) {
    const auto c = codeAt(s, k);
    if (!textutil::TrimSpace(std::string_view(s).substr(k, c.len)).empty()) kept += c.len;
    k += c.len;
  }
  if (kept > 48) return "";
  s = textutil::CollapseSpace(s);
  if (s == "C" || s == "R") return s;
  if (s.size() < 2 || s.size() > 48) return "";
  size_t words = textutil::Fields(s).size();
  if (words < 1 || words > kItemWords) return "";
  // A web link holds a "." or a ":".
  if (s.find('@') != std::string::npos ||
      (s.find_first_of(".:") != std::string::npos && RE2::PartialMatch(s, p.webLink)))
    return "";
  if (RE2::FullMatch(s, p.kindOrLevel) || RE2::FullMatch(s, p.versions) || RE2::PartialMatch(s, p.praise))
    return "";
  bool letter = false;
  for (unsigned char c : s) letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter ? s : "";
}

// A label standing alone on its line, with or without a colon.
bool isLabel(const std::string& line) {
  std::string s = dropBullet(line);
  return !hasItemSeparator(s) && RE2::FullMatch(s, patterns().labelWords);
}

// Where the first kLabelWords words of s and the character after them end: a colon or blank
// past that stands after more than kLabelWords words, so it ends no label.
size_t labelReach(std::string_view s) {
  const size_t word = nthWord(s, kLabelWords + 1);
  return word == std::string_view::npos ? s.size() : word + 1;
}

// A line split at its first tab, run of blanks or dash between blanks before reach, with text
// before it and after: the head, the rest past the blanks that follow, and whether it was a dash.
struct BlankSplit {
  std::string_view head, rest;
  bool dash = false;
};

std::optional<BlankSplit> splitAtBlank(std::string_view s, size_t reach) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  // Every separator starts at a space or a tab.
  Blanks blanks(s);
  for (size_t i = blanks.from(1); i < reach && i + 1 < s.size(); i = blanks.from(i + 1)) {
    size_t least = 0, end = 0;  // past the shortest separator, and past the longest
    bool dash = false;
    if (s[i] == '\t') {
      least = end = i + 1;
    } else if (s[i] == ' ' && s[i + 1] == ' ') {
      least = end = i + 2;
      while (end < s.size() && s[end] == ' ') ++end;
    } else if (s[i] == ' ') {
      for (std::string_view d : kDashes)
        if (s[i + 1] == d[0] && s.substr(i + 1).starts_with(d) &&
            s.substr(i + 1 + d.size()).starts_with(' ')) {
          least = end = i + 2 + d.size();
          dash = true;
        }
    }
    if (least == 0 || least >= s.size()) continue;
    // The blanks after it, all but a last character: the rest is never empty.
    size_t rest = std::min(end, s.size() - 1);
    while (rest + 1 < s.size() && blank(s[rest])) ++rest;
    return BlankSplit{s.substr(0, i), s.substr(rest), dash};
  }
  return std::nullopt;
}

// The text after a label that ends at a tab or a run of blanks instead of a colon: the label
// has at most kLabelWords words and no separator, and is a label word or is followed by a list.
// A dash between blanks ends a label too; what stands before one and is no label word heads a
// list of its own ("Python - Pandas, NumPy" gives all three). reach is labelReach(s).
std::optional<std::string> afterBlankLabel(const std::string& s, size_t reach) {
  const auto& p = patterns();
  auto split = splitAtBlank(s, reach);
  if (!split) return std::nullopt;
  const std::string head(textutil::TrimSpace(split->head));
  const std::string_view rest = split->rest;
  if (head.empty() || textutil::Fields(head).size() > kLabelWords || hasItemSeparator(head))
    return std::nullopt;
  std::string restNoTabs(rest);
  std::replace(restNoTabs.begin(), restNoTabs.end(), '\t', ' ');
  const bool label = RE2::FullMatch(head, p.labelWords);
  if (!hasItemSeparator(restNoTabs) && !label) return std::nullopt;
  if (split->dash && !label) return head + ", " + std::string(rest);
  return std::string(rest);
}

// The items of a line: without its bullet and without a label of at most kLabelWords words
// before a colon, a tab or a run of blanks.
std::string withoutLabel(std::string_view line) {
  std::string s = dropBullet(line);
  const size_t reach = labelReach(s);
  auto colon = outsideBrackets(std::string_view(s).substr(0, reach), ':');
  if (colon != std::string::npos && colon > 0 &&
      textutil::Fields(std::string_view(s).substr(0, colon)).size() <= kLabelWords)
    return s.substr(colon + 1);
  if (auto rest = afterBlankLabel(s, reach)) return *rest;
  return s;
}

// A technology the scan knows ("python", "machine learning"), or one of the languages C and R,
// in any letter case.
bool knownTechnology(std::string_view item) {
  static const std::unordered_set<std::string> known = [] {
    std::unordered_set<std::string> words(TechWords().begin(), TechWords().end());
    words.insert({"c", "r"});
    return words;
  }();
  return known.contains(textutil::Lower(textutil::CollapseSpace(textutil::TrimSpace(item))));
}

struct SkillList {
  std::set<std::string> seen;  // lower case
  std::vector<std::string> list;
  // The items read already, as written, up to kTriedItem bytes: read again they add nothing,
  // and a list of one item repeated a million times costs a lookup per repeat.
  std::unordered_set<std::string> tried;

  bool full() const { return list.size() >= kMaxSkills; }
  // A list's last item after ", and" is the item alone. "A and B" is two items where both sides
  // are known technologies ("R and Python", "Machine Learning and Deep Learning"), or single
  // words in a list of single words ("Java, Python and Go"); else one ("Design and Analysis of
  // Algorithms", "Mergers and Acquisitions, Health and Safety").
  void take(std::string_view item, bool amongWords = false) {
    item = withoutAnd(item);
    if (auto at = item.find(" and "); at != std::string_view::npos) {
      const auto left = item.substr(0, at), right = item.substr(at + 5);
      const bool words =
          amongWords && textutil::Fields(left).size() == 1 && textutil::Fields(right).size() == 1;
      if ((words || (knownTechnology(left) && knownTechnology(right))) && !cleanItem(left).empty() &&
          !cleanItem(right).empty()) {
        addClean(left);
        addClean(right);
        return;
      }
    }
    addClean(item);
  }
  static std::string_view withoutAnd(std::string_view item) {
    item = textutil::TrimSpace(item);
    if (item.size() > 4 && (item.substr(0, 4) == "and " || item.substr(0, 4) == "And "))
      item.remove_prefix(4);
    return item;
  }
  // Each piece's other pieces are single words, before any bracket ("JAVA (core)"): the pieces
  // of a list of two or more, of which at most one (the one that may join two) is longer.
  static std::vector<bool> amongWords(const std::vector<std::string_view>& pieces) {
    std::vector<bool> longer;
    longer.reserve(pieces.size());
    size_t longerPieces = 0;
    for (auto piece : pieces) {
      piece = withoutAnd(piece);
      longer.push_back(nthWord(piece.substr(0, piece.find_first_of("([")), 2) != std::string_view::npos);
      longerPieces += longer.back();
    }
    std::vector<bool> out;
    for (bool l : longer) out.push_back(pieces.size() >= 2 && longerPieces == (l ? 1u : 0u));
    return out;
  }
  void addClean(std::string_view item) {
    if (full()) return;
    std::string c = cleanItem(item);
    if (c.empty()) return;
    if (!seen.insert(textutil::Lower(c)).second) return;
    list.push_back(std::move(c));
  }
  void takeLine(std::string_view line) {
    if (full()) return;
    takeItems(withoutLabel(line));
  }
  // The items of a line already without its label (withoutLabel).
  void takeItems(std::string_view items) {
    if (!full()) takeList(splitItems(items));
  }
  void takeList(const std::vector<std::string_view>& pieces, int depth = 0) {
    const std::vector<bool> words = amongWords(pieces);
    for (size_t i = 0; i < pieces.size(); ++i) takeItem(pieces[i], words[i], depth);
  }
  // "Head (a, b, c)" gives Head, then a, b and c ("SQL (MySQL)" both, "Database (MySQL)"
  // MySQL: a kind is no skill); a label inside the brackets is dropped ("Frameworks: React").
  // Any other item, and one in brackets deeper than kBracketDepth, is taken whole: each level
  // reads its text once, so a line of nested brackets costs a few passes over it.
  void takeItem(std::string_view item, bool amongWords, int depth) {
    item = textutil::TrimSpace(item);
    if (full() || (item.size() <= kTriedItem && !tried.emplace(item).second)) return;
    // Each bracket looked for on its own: find_first_of reads the set at every character.
    size_t open = std::min(item.find('('), item.find('['));
    if (open != std::string_view::npos && depth < kBracketDepth) {
      size_t close = closingBracket(item, open);
      if (close == std::string_view::npos || close + 1 == item.size()) {
        size_t end = close == std::string_view::npos ? item.size() : close;
        take(item.substr(0, open));
        const std::string inner = withoutLabel(item.substr(open + 1, end - open - 1));
        takeList(splitItems(inner), depth + 1);
        return;
      }
    }
    take(item, amongWords);
  }
};

// A label naming spoken languages ("Languages Known", "Languages: English, Hindi") ends a
// skills section; "Languages: Python, SQL" is a label of the section's items.
bool isSpokenLanguages(const std::vector<std::string>& lines, size_t i) {
  const auto& p = patterns();
  const std::string label = dropBullet(lines[i]);
  re2::StringPiece m;
  if (!p.languages.Match(label, 0, label.size(), RE2::ANCHOR_START, &m, 1)) return false;
  std::string rest = label.substr(m.size());
  if (RE2::PartialMatch(m, p.spokenLabel)) return true;
  if (textutil::TrimSpace(rest).empty() && i + 1 < lines.size()) rest = lines[i + 1];
  const std::string items = dropBullet(rest);
  return RE2::PartialMatch(std::string(textutil::TrimSpace(splitItems(items)[0])), p.spokenLanguage);
}

// A long line inside a section is read when it is a list: its items (withoutLabel) two or more
// pieces between item separators and brackets, none longer than an item may be.
bool isLongList(std::string_view s) {
  size_t pieces = 0, start = 0;
  for (size_t i = 0; i <= s.size();) {
    const auto c = i < s.size() ? codeAt(s, i) : CodePoint{0, 1};
    if (i == s.size() || c.cp == '(' || c.cp == ')' || c.cp == '[' || c.cp == ']' || isItemSeparator(c.cp)) {
      const auto piece = textutil::TrimSpace(std::string_view(s).substr(start, i - start));
      if (!piece.empty() && ++pieces && nthWord(piece, kItemWords + 1) != std::string_view::npos)
        return false;
      start = i + c.len;
    }
    i += c.len;
  }
  return pieces >= 2;
}

// A line of capitals the rules do not know, set as a heading in a skills area: three words or
// more, no bullet and no list separator ("RELEVANT COURSES TAKEN"; "AWS", "CORE JAVA" and
// "HTML & CSS" are items: a sign is no word).
bool isCapitalsHeading(const std::string& line) {
  size_t lettered = 0;  // words with letters, counted up to three
  for (size_t i = 0; i < line.size() && lettered < 3;) {
    size_t end = std::min(line.find(' ', i), line.find('\t', i));
    if (end == std::string::npos) end = line.size();
    lettered += end > i && hasLetter(std::string_view(line).substr(i, end - i));
    i = end + 1;
  }
  return lettered >= 3 && !hasItemSeparator(line) && dropBullet(line) == line && capitalLetters(line) > 0;
}

enum class SkillsHeading { kNone, kSection, kList };

// The items a heading line carries: what follows its words and colon, without the blanks and
// the dash at its end. Read past the match of its start, so a long line is never matched whole
// for a group.
std::string headingItems(const std::string& line, const RE2& start) {
  re2::StringPiece m;
  if (!start.Match(line, 0, line.size(), RE2::ANCHOR_START, &m, 1)) return "";
  std::string_view rest = std::string_view(line).substr(m.size());
  auto blankEnd = [&rest] {
    while (!rest.empty() && std::string_view(" \t\n\f\r").find(rest.back()) != std::string_view::npos)
      rest.remove_suffix(1);
  };
  blankEnd();
  rest.remove_suffix(endingDash(rest).size());
  blankEnd();
  return std::string(rest);
}

// Whether line is a skills heading, and which kind; items gets the text after its colon.
SkillsHeading skillsHeadingOf(const std::string& line, std::string* items) {
  const auto& p = patterns();
  if (RE2::PartialMatch(line, p.skillsHeading)) {
    *items = headingItems(line, p.skillsHeadingStart);
    return SkillsHeading::kSection;
  }
  if (RE2::PartialMatch(line, p.listHeading)) {
    *items = headingItems(line, p.listHeadingStart);
    return SkillsHeading::kList;
  }
  return SkillsHeading::kNone;
}

}  // namespace

std::vector<std::string> readSkillSections(const std::vector<std::string>& lines, Headings& heading) {
  const auto& p = patterns();
  SkillList skills;
  // The lines read in a list already, that ended none: read again they add nothing.
  std::unordered_set<std::string_view> read;
  LineMemo<bool> opensList;  // most lines open none: read once for a line read again
  for (size_t i = 0; i < lines.size() && !skills.full();) {
    std::string items;
    if (!opensList.of(lines[i], [&] {
          return skillsHeadingOf(lines[i], &items) != SkillsHeading::kNone &&
                 !RE2::PartialMatch(lines[i], p.otherHeading);
        })) {
      ++i;
      continue;
    }
    SkillsHeading kind = skillsHeadingOf(lines[i], &items);
    skills.takeLine(items);
    // Items in lower case: below them a line of capitals is a heading, in a list of items in
    // capitals ("JAVA", "SPRING BOOT") an item.
    bool lowerItems = hasLowerCase(items);
    // A heading alone in its text box or table cell heads the items of the next one: the end
    // mark right after it ends nothing.
    bool listed = !textutil::TrimSpace(items).empty();
    ++i;
    // "Tools: Git" outside a section gives its own items only.
    if (kind == SkillsHeading::kList && !textutil::TrimSpace(items).empty()) continue;
    for (; i < lines.size() && !skills.full(); ++i) {
      const auto& l = lines[i];
      if (read.contains(l)) continue;
      if (skillsHeadingOf(l, &items) != SkillsHeading::kNone) {
        skills.takeLine(items);
        lowerItems = lowerItems || hasLowerCase(items);
        listed = listed || !textutil::TrimSpace(items).empty();
        read.insert(l);
        continue;
      }
      if (l == kEndMark && !listed) continue;
      listed = true;
      // Soft skills with their items on their line are a row of labelled ones, left out ("Soft
      // Skills<tab>Teamwork" between "Programming<tab>Python" and "Framework<tab>Flutter"); a row
      // that runs on to the next line ("Soft Skills: Teamwork,") ends the list, as its lines
      // are not told from the list's.
      // The line's items, read once for the rules below.
      std::optional<std::string> itemsOfLine;
      auto lineItems = [&]() -> const std::string& {
        if (!itemsOfLine) itemsOfLine = withoutLabel(l);
        return *itemsOfLine;
      };
      const bool soft = RE2::PartialMatch(l, p.softSkills);
      if (soft && !endsWithSeparator(l) && lineItems() != dropBullet(l) &&
          !textutil::TrimSpace(lineItems()).empty())
        continue;
      // A page's or a column's end, soft skills and spoken languages end it.
      if (l == kEndMark || soft || isSpokenLanguages(lines, i)) break;
      const bool label = isLabel(l) || RE2::FullMatch(l, p.capitalKind);
      if (RE2::PartialMatch(l, p.otherHeading) ||
          (!label && (heading(l) || (lowerItems && isCapitalsHeading(l)))))
        break;
      if (l.size() > kMaxSectionLine && !isLongList(lineItems())) break;
      if (!label) {
        skills.takeItems(lineItems());
        lowerItems = lowerItems || hasLowerCase(lineItems());
      }
      // A label of languages reads the next line: it may end the list another time.
      const std::string unbulleted = dropBullet(l);
      if (!p.languages.Match(unbulleted, 0, unbulleted.size(), RE2::ANCHOR_START, nullptr, 0)) read.insert(l);
    }
  }
  return skills.list;
}

// The technology words named on a line that is not about hiring. The lines are lower-cased and
// joined once, and each word list is looked for in one pass over the whole: a hiring word's
// lines are cut out first. No word holds a line break, so a word found in the joined text is
// found on one line.
std::vector<std::string> scanTechWords(const std::vector<std::string>& lines) {
  static const textutil::KeywordSet hiringWords(textutil::HiringWords()), techWords(TechWords());
  std::string all;
  for (const auto& l : lines) {
    all += l;
    all += '\n';
  }
  all = textutil::Lower(all);
  std::vector<char> found;
  hiringWords.Find(all, found);
  if (std::find(found.begin(), found.end(), 1) != found.end()) {
    std::vector<bool> hiring(all.size());  // by the byte that starts a hiring line
    for (size_t k = 0; k < found.size(); ++k)
      for (size_t at = found[k] ? textutil::FindKwLower(textutil::HiringWords()[k], all) : std::string::npos;
           at != std::string::npos;) {
        const size_t start = all.rfind('\n', at), end = all.find('\n', at);
        hiring[start == std::string::npos ? 0 : start + 1] = true;
        at = textutil::FindKwLower(textutil::HiringWords()[k], all, end + 1);
      }
    std::string kept;
    for (size_t at = 0; at < all.size();) {
      const size_t end = all.find('\n', at) + 1;
      if (!hiring[at]) kept.append(all, at, end - at);
      at = end;
    }
    all = std::move(kept);
  }
  techWords.Find(all, found);
  std::vector<std::string> out;
  for (size_t k = 0; k < found.size(); ++k)
    if (found[k]) out.push_back(TechWords()[k]);
  return out;
}

}  // namespace quorvel::resume::rules
