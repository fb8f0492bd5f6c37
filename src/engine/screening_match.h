// The pattern machinery the screening rules and the fact readers share: the patterns compiled
// once, matches over a whole text or over the windows that can hold one, and the quick
// pre-tests that skip a scan which cannot match. Internal to the screening sources.
#pragma once

#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace quorvel::engine::match {

// The shared patterns, compiled once.
struct Patterns {
  RE2 expRange{
      R"((?i)(?:total|overall|relevant|work|professional|industry)?\s*(?:experience|exp)\s*(?:required|reqd|needed|range|level)?\s*[:\-–]\s*(?:[a-z ]{0,20}?)(\d{1,2})\s*(\+?)\s*(?:(?:-|–|to)\s*(\d{1,2})\s*(\+?))?\s*(?:years?|yrs?))"};
  RE2 applicants{
      R"((?i)(?:over|more than|first)?\s*(\d[\d,]{0,7})\s*\+?\s*(?:applicants|people clicked apply))"};
  RE2 skillsLine{
      R"((?i)(?:^|\n)[^\n]{0,24}?(?:key |technical |required |core |primary |must[- ]have )?skills?\s*[:\-–]\s*([^\n]{3,400}))"};
  RE2 separator{R"(([,;·|/•]|\s+and\s+))"};
  RE2 lakhs{
      R"((?i)\b(?:up ?to|upto|max|maximum)?\s*(?:rs\.?|inr|₹)?\s*(\d{1,3}(?:\.\d+)?)\s*(?:(?:-|to|–)\s*(\d{1,3}(?:\.\d+)?)\s*)?(?:lpa|l\.p\.a|(?:lakhs?|lacs?|l)\s*(?:per annum|p\.?\s?a\.?|pa)\b))"};
  RE2 payWord{
      R"((?i)\b(?:ctc|salary|package|budget|compensation|pay)\b[^.\n]{0,25}?(\d{1,3}(?:\.\d+)?)\s*(?:(?:-|to|–)\s*(\d{1,3}(?:\.\d+)?)\s*)?(?:lakhs?|lacs?|lpa|l)\b)"};
  RE2 immediate{
      R"((?i)immediate(ly)?\s+(joiner|joining|join|start|available)|join\s+immediately|immediate\s+to\s+15)"};
  RE2 notice{
      R"((?i)(?:notice|join|joining)[^.\n]{0,40}?(?:0\s*(?:-|–|to)\s*)?(\d{1,2})\s*days|(\d{1,2})\s*days?\s*(?:notice|or less|max))"};
};

inline const Patterns& pat() {
  static const Patterns* p = new Patterns();
  return *p;
}

// Calls f(groups) for every match of re in text, left to right, without overlaps.
// groups[0] is the whole match; an unset group is empty with a null data pointer.
template <class F>
void eachMatch(const RE2& re, std::string_view text, F&& f) {
  int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> g(n);
  re2::StringPiece input(text.data(), text.size());
  size_t pos = 0;
  while (pos <= text.size()) {
    if (!re.Match(input, pos, text.size(), RE2::UNANCHORED, g.data(), n)) return;
    std::vector<std::string_view> groups(n);
    for (int i = 0; i < n; ++i) groups[i] = std::string_view(g[i].data(), g[i].size());
    if (!f(groups)) return;
    size_t end = static_cast<size_t>(g[0].data() - text.data()) + g[0].size();
    pos = g[0].empty() ? end + 1 : end;
  }
}

inline std::optional<std::vector<std::string_view>> firstMatch(const RE2& re, std::string_view text) {
  std::optional<std::vector<std::string_view>> out;
  eachMatch(re, text, [&](const std::vector<std::string_view>& g) {
    out = g;
    return false;
  });
  return out;
}

// ---- Prefilters ----

inline std::atomic<bool> gPrefilters{true};
inline bool prefiltersOn() { return gPrefilters.load(std::memory_order_relaxed); }

// Exact necessary conditions of the patterns: when one is false its pattern cannot match,
// and the scan of a long description is skipped. Case-blind as the patterns are; the only
// non-ASCII characters that fold to ASCII letters are the Kelvin sign (k) and the long s (s),
// so a text holding either always goes to the pattern when the literal has a k or an s.

inline bool foldTraps(std::string_view t) {
  return t.find("\xE2\x84\xAA") != std::string_view::npos || t.find("\xC5\xBF") != std::string_view::npos;
}

inline char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool startsCI(std::string_view t, size_t at, std::string_view lowerWord) {
  if (at + lowerWord.size() > t.size()) return false;
  for (size_t i = 0; i < lowerWord.size(); ++i)
    if (lowerASCII(t[at + i]) != lowerWord[i]) return false;
  return true;
}

// Calls f(pos) for each place where lowerWord stands, case-blind (ASCII); f gives false to stop.
// Looks for the word's rarest letter (English letter frequency) and checks the rest around it.
template <class F>
void eachCI(std::string_view t, std::string_view lowerWord, F&& f) {
  static constexpr std::string_view kRarestFirst = "zqxjkvbpygfwmucldrhsnioate";
  size_t off = 0, rank = kRarestFirst.size();
  for (size_t i = 0; i < lowerWord.size(); ++i) {
    size_t r = kRarestFirst.find(lowerWord[i]);
    if (r != std::string_view::npos && r < rank) {
      rank = r;
      off = i;
    }
  }
  char lo = lowerWord[off];
  char up = (lo >= 'a' && lo <= 'z') ? static_cast<char>(lo - 'a' + 'A') : lo;
  const char* base = t.data();
  size_t n = t.size();
  // The next place of each letter case at or after `at`; n when there is none.
  auto next = [&](char c, size_t at) {
    if (at >= n) return n;
    const void* p = std::memchr(base + at, c, n - at);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - base) : n;
  };
  size_t nl = next(lo, off);
  size_t nu = up != lo ? next(up, off) : n;
  while (true) {
    size_t at = std::min(nl, nu);
    if (at >= n) return;
    size_t pos = at - off;
    if (startsCI(t, pos, lowerWord) && !f(pos)) return;
    if (at == nl) nl = next(lo, at + 1);
    if (at == nu) nu = next(up, at + 1);
  }
}

inline bool reSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

inline size_t skipSpace(std::string_view t, size_t at) {
  while (at < t.size() && reSpace(t[at])) ++at;
  return at;
}

inline bool rangeMark(std::string_view t, size_t at) {
  return at < t.size() && (t[at] == ':' || t[at] == '-' || t.substr(at).starts_with("–"));
}

// "exp" or "experience", blanks, an optional level word, blanks, then ":", "-" or "–".
inline bool mayHaveExpRange(std::string_view t) {
  static const std::string_view levels[] = {"required", "reqd", "needed", "range", "level"};
  bool may = false;
  eachCI(t, "exp", [&](size_t f) {
    for (size_t end : {f + 3, startsCI(t, f, "experience") ? f + 10 : f + 3}) {
      size_t j = skipSpace(t, end);
      if (rangeMark(t, j)) may = true;
      for (auto w : levels)
        if (startsCI(t, j, w) && rangeMark(t, skipSpace(t, j + w.size()))) may = true;
    }
    return !may;
  });
  return may;
}

// ---- Windows ----
// The patterns that are read all over a description (salary, notice) are run only over the
// parts that can hold a match: a window around each place of a literal that every match
// contains, wide enough for the longest match through it (runs of blanks and digits are
// walked, bounded parts are counted with room for multi-byte characters). Overlapping
// windows are merged and run in order with the whole text as context, so the matches are
// exactly those of a scan of the whole text.

using Windows = std::vector<std::pair<size_t, size_t>>;

inline size_t backWs(std::string_view t, size_t p) {
  while (p > 0 && reSpace(t[p - 1])) --p;
  return p;
}
inline size_t fwdWs(std::string_view t, size_t p) {
  while (p < t.size() && reSpace(t[p])) ++p;
  return p;
}
inline size_t backBy(size_t p, size_t k) { return p > k ? p - k : 0; }
inline size_t fwdBy(std::string_view t, size_t p, size_t k) { return std::min(t.size(), p + k); }
// Back over blanks, digits and dots (the numbers of a salary).
inline size_t backNum(std::string_view t, size_t p) {
  while (p > 0 && (reSpace(t[p - 1]) || t[p - 1] == '.' || (t[p - 1] >= '0' && t[p - 1] <= '9'))) --p;
  return p;
}

template <class F>
void eachMatchIn(const RE2& re, std::string_view text, Windows w, F&& f) {
  std::sort(w.begin(), w.end());
  Windows merged;
  for (auto [a, b] : w) {
    if (!merged.empty() && a <= merged.back().second)
      merged.back().second = std::max(merged.back().second, b);
    else
      merged.emplace_back(a, b);
  }
  int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> g(n);
  std::vector<std::string_view> groups(n);
  re2::StringPiece input(text.data(), text.size());
  for (auto [a, b] : merged) {
    size_t pos = a;
    while (pos <= b) {
      if (!re.Match(input, pos, b, RE2::UNANCHORED, g.data(), n)) break;
      for (int i = 0; i < n; ++i) groups[i] = std::string_view(g[i].data(), g[i].size());
      if (!f(groups)) return;
      size_t end = static_cast<size_t>(g[0].data() - text.data()) + g[0].size();
      pos = g[0].empty() ? end + 1 : end;
    }
  }
}

// Around each "l" that follows a number: both salary patterns end in number, blanks, "l...".
inline Windows salaryWindows(std::string_view t) {
  Windows w;
  for (size_t q = 1; q < t.size(); ++q) {
    if (t[q] != 'l' && t[q] != 'L') continue;
    size_t k = backWs(t, q);
    if (k == 0 || t[k - 1] < '0' || t[k - 1] > '9') continue;
    size_t lo = backNum(t, q);                               // the second (or only) number and its blanks
    lo = backNum(t, backBy(lo, 3));                          // a range word, the first number
    size_t viaLakhs = backBy(backWs(t, backBy(lo, 5)), 10);  // currency, "maximum"
    size_t viaPay = backBy(lo, 4 * 25 + 14 + 4);             // 25 characters, a pay word
    size_t hi = fwdBy(t, fwdWs(t, fwdBy(t, q, 7)), 12);      // "lakhs", "per annum"
    w.emplace_back(std::min(viaLakhs, viaPay), hi);
  }
  return w;
}

// Around each "day": "notice ... 0 - 15 days" and "15 days notice".
inline Windows noticeWindows(std::string_view t) {
  Windows w;
  eachCI(t, "day", [&](size_t d) {
    size_t lo = backWs(t, backBy(backWs(t, backBy(backWs(t, d), 2)), 3));
    lo = backBy(backWs(t, lo), 1 + 4 * 40 + 8 + 4);
    size_t hi = fwdBy(t, fwdWs(t, fwdBy(t, d, 6)), 12);
    w.emplace_back(lo, hi);
    return true;
  });
  return w;
}

// Around each "immediate": "join immediately", "immediate joiner", "immediate to 15".
inline Windows immediateWindows(std::string_view t) {
  Windows w;
  eachCI(t, "immediate", [&](size_t h) {
    size_t lo = backBy(backWs(t, h), 8);
    size_t hi = fwdBy(t, fwdWs(t, fwdBy(t, fwdWs(t, fwdBy(t, h, 11)), 3)), 14);
    w.emplace_back(lo, hi);
    return true;
  });
  return w;
}

inline std::optional<std::vector<std::string_view>> firstMatchIn(const RE2& re, std::string_view text,
                                                                 Windows w) {
  std::optional<std::vector<std::string_view>> out;
  eachMatchIn(re, text, std::move(w), [&](const std::vector<std::string_view>& g) {
    out = g;
    return false;
  });
  return out;
}

// Around each "exp": an optional "total"/"professional"... before it, then "experience",
// a level word, the mark, up to 20 letters, the range and "years" after it.
inline Windows expWindows(std::string_view t) {
  Windows w;
  eachCI(t, "exp", [&](size_t f) {
    size_t lo = backBy(backWs(t, f), 16);
    size_t hi = f;
    for (size_t step : {10, 10, 3, 4 * 20 + 2, 1, 3, 2, 1}) hi = fwdWs(t, fwdBy(t, hi, step));
    w.emplace_back(lo, fwdBy(t, hi, 8));
    return true;
  });
  return w;
}

// Around each "applicant" / "people clicked apply": the count and "over" / "more than" before.
inline Windows applicantWindows(std::string_view t) {
  Windows w;
  auto add = [&](size_t k) {
    size_t lo = backWs(t, backBy(backWs(t, backBy(backWs(t, k), 1)), 8));
    w.emplace_back(backBy(lo, 12), fwdBy(t, k, 24));
    return true;
  };
  eachCI(t, "applicant", add);
  eachCI(t, "people clicked apply", add);
  return w;
}

// Around each "skill": up to 24 characters and a qualifier before it on its line, the line after.
inline Windows skillWindows(std::string_view t) {
  Windows w;
  eachCI(t, "skill", [&](size_t h) {
    size_t hi = fwdWs(t, fwdBy(t, fwdWs(t, fwdBy(t, h, 7)), 3));
    w.emplace_back(backBy(h, 4 * 24 + 11 + 4), fwdBy(t, hi, 4 * 400 + 4));
    return true;
  });
  return w;
}

inline std::optional<double> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return ParseNumber(s);
}

}  // namespace quorvel::engine::match
