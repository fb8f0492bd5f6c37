// Internal to the resume reader's text rules: what their files share. The rules read a clean
// text (CleanText) line by line: headings.cpp tells the section headings, lists.cpp the skills,
// person.cpp the name, contacts and headline, years.cpp the years, and parse.cpp puts the
// profile together.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resume/limits.h"
#include "resume/words.h"

namespace quorvel::resume::rules {

// s without the characters at either end for which drop holds.
template <class Pred>
std::string trimIf(std::string_view s, Pred drop) {
  size_t b = 0;
  while (b < s.size()) {
    auto c = codeAt(s, b);
    if (!drop(c.cp)) break;
    b += c.len;
  }
  size_t e = b;
  for (size_t i = b; i < s.size();) {
    auto c = codeAt(s, i);
    i += c.len;
    if (!drop(c.cp)) e = i;
  }
  return std::string(s.substr(b, e - b));
}

// The spaces and tabs of s in order: each find reads on from the one before.
class Blanks {
 public:
  explicit Blanks(std::string_view s) : s_(s), space_(s.find(' ')), tab_(s.find('\t')) {}
  // The first space or tab at or past i, or npos.
  size_t from(size_t i) {
    if (space_ < i) space_ = s_.find(' ', i);
    if (tab_ < i) tab_ = s_.find('\t', i);
    return std::min(space_, tab_);
  }

 private:
  std::string_view s_;
  size_t space_, tab_;
};

// Where the n-th word (from 1) of s starts, or npos when it has fewer: read no further. s is a
// piece of a line of clean text, whose only blanks are spaces and tabs, so its words are those
// of textutil::Fields.
inline size_t nthWord(std::string_view s, size_t n) {
  Blanks blanks(s);
  size_t words = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    if (++words == n) return i;
    i = blanks.from(i);
  }
  return std::string_view::npos;
}

// The results of a rule for lines read again (a page's header or footer, a million copies of
// one line), by the line: the rules cost far more than a lookup. Forgotten all at once when
// kMemoLines are kept; the lines outlive it.
template <class Value>
class LineMemo {
 public:
  template <class Read>
  const Value& of(std::string_view line, Read read) {
    if (auto it = memo_.find(line); it != memo_.end()) return it->second;
    if (memo_.size() >= kMemoLines) memo_.clear();
    return memo_.emplace(line, read()).first->second;
  }

 private:
  std::unordered_map<std::string_view, Value> memo_;
};

// A role word outside the heading "Executive Summary".
bool namesRole(const std::string& line);
// A section heading: a skills heading, or a short line starting with an other-section word
// (not a role such as "Project Manager", but "Profile: ..." is one) or ending in a heading word.
bool isHeading(const std::string& line);

// isHeading of lines, each distinct line read once: the rules ask it of a line in several
// places.
class Headings {
 public:
  bool operator()(const std::string& line) {
    return memo_.of(line, [&line] { return isHeading(line); });
  }

 private:
  LineMemo<bool> memo_;
};

// The skills the skills sections of lines list, up to kMaxSkills; lines keep their end marks.
std::vector<std::string> readSkillSections(const std::vector<std::string>& lines, Headings& heading);
// The technologies named on lines that are not about hiring, for a text without a skills section.
std::vector<std::string> scanTechWords(const std::vector<std::string>& lines);

// The name on the first lines and the headline after it (ParsedResume's).
struct NameAndHeadline {
  std::string name, headline;
};
NameAndHeadline readNameAndHeadline(const std::vector<std::string>& lines, Headings& heading);
// The first e-mail address of lines of at most kMaxEmail bytes, an address cut at a column's
// edge joined; lines keep their end marks.
std::string emailIn(const std::vector<std::string>& lines);
// The first phone number of lines, or "".
std::string phoneIn(const std::vector<std::string>& lines);
// The roles a headline names, in its own letter case.
std::vector<std::string> headlineRoles(const std::string& headline);

// The years of experience the text states or its dates tell (ParsedResume's years); lower is
// the text in lower case, lines its lines without end marks.
int readYears(const std::string& lower, const std::vector<std::string>& lines, Headings& heading);

}  // namespace quorvel::resume::rules
