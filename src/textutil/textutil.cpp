/*
 * Implements the text rules as free functions that keep no state between calls beyond tables and
 * patterns built once. Case-insensitive work goes through Lower, which decodes UTF-8 and consults
 * sorted range tables, and the keyword tests, Norm, Slug and the label parsers build on its
 * output. HTML text passes through tag patterns and then the reference decoder. Bytes that are not
 * valid UTF-8 are carried along as ordinary text, so functions that walk code points check for
 * kInvalid before they classify one.
 */
#include "textutil/textutil.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace quorvel::textutil {
namespace {

struct Entity {
  const char* name;
  const char* value;
};
#include "textutil/entities.inc"

// One run of code points that lower-case by adding the same delta. A stride above 1 covers
// alphabets where capitals and small letters alternate: just lo, lo + stride and so on up to hi
// are changed.
struct LowerRange {
  char32_t lo, hi;
  int delta;
  int stride;
};
struct LowerMulti {
  char32_t cp;
  const char* lower;
};
#include "textutil/lowercase.inc"

// The patterns are compiled once and only read afterwards (RE2 is thread-safe
// for matching). Latin-1 mode: every pattern below means the same on valid
// UTF-8 as in UTF-8 mode, and invalid bytes are kept rather than mangled.
struct Patterns {
  static RE2::Options opts() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return o;
  }
  RE2 breakTag{R"((?i)<(br|/p|/li|/div)[^>]*>)", opts()};
  RE2 anyTag{R"(<[^>]+>)", opts()};
  RE2 hspace{R"([ \t\r\f\v]+)", opts()};
  RE2 groupedNumber{R"((\d[\d,]*))", opts()};
  RE2 digits{R"((\d+))", opts()};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char32_t kInvalid = kBadUTF8;

char32_t decode(std::string_view s, size_t i, size_t& len) { return DecodeUTF8(s, i, len); }

void encode(char32_t cp, std::string& out) { AppendUTF8(out, cp); }

// Finds the first range that starts beyond cp; the range before it is then the sole candidate.
// This needs kLowerRanges sorted by lo and without overlaps.
char32_t lowerOne(char32_t cp) {
  const LowerRange* end = kLowerRanges + kLowerRangeCount;
  const LowerRange* r =
      std::upper_bound(kLowerRanges, end, cp, [](char32_t c, const LowerRange& x) { return c < x.lo; });
  if (r == kLowerRanges) return cp;
  --r;
  // The remainder test skips the letters between the steps of a range: with lo 0x100 and stride 2,
  // 0x101 leaves 1 and comes back unchanged.
  if (cp > r->hi || (cp - r->lo) % static_cast<char32_t>(r->stride) != 0) return cp;
  return static_cast<char32_t>(static_cast<long>(cp) + r->delta);
}

// Whether Lower may change a code point: a bit per code point below 0x10000, set for those of
// kLowerRanges and kLowerMulti; every one above may.
bool mayLower(char32_t cp) {
  // Built on the first call and read-only afterwards. U+0130 is 304, so its bit is number 48 of
  // word 4.
  static const auto bits = [] {
    std::array<uint64_t, 0x10000 / 64> b{};
    auto set = [&b](char32_t c) {
      if (c < 0x10000) b[c / 64] |= uint64_t{1} << (c % 64);
    };
    for (const LowerRange& r : kLowerRanges)
      for (char32_t c = r.lo; c <= r.hi && c < 0x10000; c += static_cast<char32_t>(r.stride)) set(c);
    for (const LowerMulti& m : kLowerMulti) set(m.cp);
    return b;
  }();
  return cp >= 0x10000 || (bits[cp / 64] >> (cp % 64) & 1);
}

// White space as Go's unicode.IsSpace knows it (ASCII blanks, U+0085, U+00A0
// and the Unicode space separators).
bool isSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim(std::string_view s) {
  // Most text starts and ends with a printable ASCII character: nothing to trim.
  auto printable = [](char c) { return c > ' ' && c < 0x7F; };
  if (!s.empty() && printable(s.front()) && printable(s.back())) return s;
  size_t b = 0;
  while (b < s.size()) {
    size_t len;
    char32_t c = decode(s, b, len);
    if (c == kInvalid || !isSpace(c)) break;
    b += len;
  }
  size_t e = s.size();
  while (e > b) {
    // Looks for the start of the last character by stepping back over at most three continuation
    // bytes. For a trailing U+00A0 (C2 A0) it moves from A0 to C2 and decodes two bytes.
    size_t st = e - 1;
    while (st > b && e - st < 4 && (static_cast<unsigned char>(s[st]) & 0xC0) == 0x80) --st;
    size_t len;
    char32_t c = decode(s, st, len);
    // The decoded character must end exactly at e. In a blank followed by a stray 0x80, the step
    // back lands on the blank, whose length 1 falls short of e, so the stray byte is kept and
    // trimming stops.
    if (c == kInvalid || st + len != e || !isSpace(c)) break;
    e = st;
  }
  return s.substr(b, e - b);
}

// Binary search, so kEntities must stay sorted by the byte order of its names. A name that needs
// its semicolon is looked up with the semicolon as part of it.
const Entity* findEntity(std::string_view name) {
  const Entity* end = kEntities + kEntityCount;
  const Entity* e = std::lower_bound(
      kEntities, end, name, [](const Entity& x, std::string_view n) { return std::string_view(x.name) < n; });
  if (e != end && std::string_view(e->name) == name) return e;
  return nullptr;
}

// HTML5's replacements for numeric references to 0x80..0x9F (0 where the
// code point stays as it is).
constexpr char32_t kC1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the reference at s[i] == '&'. On success appends its text, returns
// the number of bytes consumed; 0 when no reference starts here.
size_t decodeReference(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = false;
    if (j < s.size() && (s[j] == 'x' || s[j] == 'X')) {
      hex = true;
      ++j;
    }
    size_t start = j;
    unsigned long v = 0;
    bool tooLarge = false;
    while (j < s.size()) {
      int d = hex ? hexValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
      if (d < 0) break;
      // Once the value passes the last code point it is no longer updated, so it can't overflow,
      // yet the remaining digits are still consumed and don't leak into the output as text.
      if (!tooLarge) {
        v = v * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        if (v > 0x10FFFF) tooLarge = true;
      }
      ++j;
    }
    // "&#;" and "&#x;" have no digits, so they are no references and the caller keeps the
    // ampersand as text.
    if (j == start) return 0;
    if (j < s.size() && s[j] == ';') ++j;
    char32_t cp = static_cast<char32_t>(v);
    // Zero, surrogates and values beyond Unicode have no valid encoding and become U+FFFD. A
    // reference in the C1 range goes through kC1: "&#147;" is 0x93, index 19, and gives U+201C.
    if (tooLarge || cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
      cp = 0xFFFD;
    else if (cp >= 0x80 && cp <= 0x9F && kC1[cp - 0x80] != 0)
      cp = kC1[cp - 0x80];
    encode(cp, out);
    return j - i;
  }
  size_t start = j;
  while (j < s.size() && j - start < kEntityMaxName && isAsciiAlnum(static_cast<unsigned char>(s[j]))) ++j;
  std::string_view run = s.substr(start, j - start);
  if (run.empty()) return 0;
  // The name with its semicolon is tried before any shorter one, so a full name wins over a legacy
  // name it begins with. The run is at most kEntityMaxName long, so buf has room for it and the
  // semicolon. The result counts the ampersand and the semicolon besides the name.
  if (j < s.size() && s[j] == ';') {
    char buf[kEntityMaxName + 2];
    std::memcpy(buf, run.data(), run.size());
    buf[run.size()] = ';';
    if (const Entity* e = findEntity(std::string_view(buf, run.size() + 1))) {
      out += e->value;
      return run.size() + 2;
    }
  }
  // The longest legacy name (accepted without ';') that the run begins with.
  for (size_t n = run.size(); n >= 2; --n) {
    // "&copy2020" has the run "copy2020", which is shortened until "copy" is found; 5 bytes are
    // consumed and "2020" stays as text.
    if (const Entity* e = findEntity(run.substr(0, n))) {
      out += e->value;
      return n + 1;
    }
  }
  return 0;
}

}  // namespace

namespace {
// Length of the run of ASCII bytes at the start of s (eight bytes at a time).
size_t asciiRun(const char* s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    // A set high bit in any of the eight bytes ends the fast loop; the byte loop below then finds
    // the exact place, and also handles a tail shorter than eight.
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Lower-cases n ASCII bytes; a plain loop the compiler vectorises.
void lowerAscii(const char* s, size_t n, char* o) {
  for (size_t k = 0; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    // One unsigned comparison tests both ends of A to Z: a byte below 'A' gives a negative
    // difference that wraps to a huge number. 'Q' gives 16 and gains 32, while '@' wraps and
    // stays.
    o[k] = static_cast<char>(c + (static_cast<unsigned>(c - 'A') < 26u ? 32 : 0));
  }
}
}  // namespace

std::string Lower(std::string_view s) {
  size_t i = asciiRun(s.data(), s.size());
  if (i == s.size()) {
    std::string out(s.size(), '\0');
    lowerAscii(s.data(), s.size(), out.data());
    return out;
  }
  // A lower-cased character takes at most 3/2 of its bytes (U+0130, U+023A).
  std::string out(s.size() + s.size() / 2 + 4, '\0');
  lowerAscii(s.data(), i, out.data());
  char* o = out.data() + i;
  char buf[4];
  while (i < s.size()) {
    size_t run = asciiRun(s.data() + i, s.size() - i);
    if (run > 0) {
      lowerAscii(s.data() + i, run, o);
      o += run;
      i += run;
      continue;
    }
    size_t len;
    char32_t cp = decode(s, i, len);
    const char* src = s.data() + i;
    size_t n = len;
    // An invalid sequence keeps src and n on its original bytes and is copied as it is. The
    // mayLower test spares characters without a lower-case form, such as most ideographs, both
    // table searches.
    if (cp != kInvalid && mayLower(cp)) {
      const char* multi = nullptr;
      for (const LowerMulti& m : kLowerMulti)
        if (m.cp == cp) multi = m.lower;
      if (multi) {
        src = multi;
        n = std::strlen(multi);
      } else if (char32_t l = lowerOne(cp); l != cp) {
        std::string tmp;
        encode(l, tmp);
        // The bytes move to buf because tmp is gone by the time src is copied below. Four bytes
        // hold any single UTF-8 sequence.
        std::memcpy(buf, tmp.data(), tmp.size());
        src = buf;
        n = tmp.size();
      }
    }
    // Nothing here checks the room left in out; the size chosen above is the only guarantee. Table
    // entries that lengthen text by more than half would need a larger buffer.
    std::memcpy(o, src, n);
    o += n;
    i += len;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

std::string_view TrimSpace(std::string_view s) { return trim(s); }

// A start of npos means the scan is between words. The parts are views into s, so they are valid
// only as long as its bytes are. Invalid bytes count as part of a word.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t c = decode(s, i, len);
    bool space = c != kInvalid && isSpace(c);
    if (space && start != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string CollapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (auto w : Fields(s)) {
    if (!out.empty()) out += ' ';
    out.append(w);
  }
  return out;
}

bool HasKwLower(std::string_view kw, std::string_view text) {
  return FindKwLower(kw, text) != std::string_view::npos;
}

// The boundary test looks at the byte before the hit even when that byte lies before from, so
// starting in the middle of a word doesn't turn its rest into a whole word.
size_t FindKwLower(std::string_view kw, std::string_view text, size_t from) {
  if (kw.empty()) return std::string_view::npos;
  const char* base = text.data();
  size_t pos = from;
  while (pos + kw.size() <= text.size()) {
    const void* hit = memmem(base + pos, text.size() - pos, kw.data(), kw.size());
    if (!hit) return std::string_view::npos;
    pos = static_cast<size_t>(static_cast<const char*>(hit) - base);
    size_t end = pos + kw.size();
    bool before = pos == 0 || !isAsciiAlnum(static_cast<unsigned char>(text[pos - 1]));
    bool after = end == text.size() || !isAsciiAlnum(static_cast<unsigned char>(text[end]));
    if (before && after) return pos;
    // Moves on by one byte rather than the keyword's length, so overlapping hits are tried. For
    // "java" in "javascript java" the hit at 0 fails on the "s" after it, and the next one, at 11,
    // is returned.
    ++pos;
  }
  return std::string_view::npos;
}

bool HasKw(std::string_view keyword, std::string_view text) {
  std::string_view kw = trim(keyword);
  if (kw.empty()) return false;
  return HasKwLower(Lower(kw), Lower(text));
}

bool AnyKw(const std::vector<std::string>& keywords, std::string_view text) {
  std::string lower;
  bool lowered = false;
  for (const std::string& k : keywords) {
    std::string_view kw = trim(k);
    if (kw.empty()) continue;
    // The text is lower-cased when the first non-blank keyword turns up, so a list of blank
    // keywords costs no conversion.
    if (!lowered) {
      lower = Lower(text);
      lowered = true;
    }
    if (HasKwLower(Lower(kw), lower)) return true;
  }
  return false;
}

namespace {
// Lower-cases, then turns every run of characters other than a-z and 0-9 into one `with`,
// trimmed. One pass by hand: a regular-expression replace costs a call per run.
std::string collapse(std::string_view text, char with) {
  std::string s = Lower(text);
  size_t out = 0;
  bool pending = false;
  for (char ch : s) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      // Writes into the string being read. This works because a separator is written only after at
      // least one byte was skipped, so out never passes the read position. Leading runs give
      // nothing as out is still 0, and a trailing run stays pending. Accented letters count as
      // separators too: "Résumé" gives "r sum" with a blank.
      if (pending && out > 0) s[out++] = with;
      pending = false;
      s[out++] = ch;
    } else {
      pending = true;
    }
  }
  s.resize(out);
  return s;
}
}  // namespace

std::string Norm(std::string_view text) { return collapse(text, ' '); }

std::string Slug(std::string_view text) { return collapse(text, '-'); }

std::string UnescapeHTML(std::string_view s) {
  size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (amp != std::string_view::npos) {
    out.append(s.substr(i, amp - i));
    size_t used = decodeReference(s, amp, out);
    if (used == 0) {
      out += '&';
      used = 1;
    }
    // The search resumes behind the reference in s, so decoded text is not decoded again:
    // "&amp;lt;" gives "&lt;", not "<".
    i = amp + used;
    amp = s.find('&', i);
  }
  out.append(s.substr(i));
  return out;
}

std::string StripHTML(std::string_view html) {
  const Patterns& p = patterns();
  std::string s(html);
  // The order of the steps matters. Line-break tags go first because anyTag would match them as
  // well. References are decoded after the tags are gone, so "&lt;b&gt;" ends up as the visible
  // text "<b>" instead of being removed. Blanks are merged last, to include those that tags and
  // references left behind.
  RE2::GlobalReplace(&s, p.breakTag, "\n");
  RE2::GlobalReplace(&s, p.anyTag, " ");
  s = UnescapeHTML(s);
  RE2::GlobalReplace(&s, p.hspace, " ");
  return std::string(trim(s));
}

std::optional<long long> ParseInt(std::string_view text) {
  re2::StringPiece m;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), patterns().groupedNumber, &m))
    return std::nullopt;
  std::string digits;
  digits.reserve(m.size());
  for (char c : m)
    if (c != ',') digits += c;
  long long v = 0;
  // The pattern starts with a digit, so digits is never empty here; a failure means the value
  // doesn't fit. There is no sign in the pattern, so the result is never negative.
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

std::pair<int, int> ParseExpRange(std::string_view text) {
  int nums[2];
  int count = 0;
  re2::StringPiece rest(text.data(), text.size()), m;
  // Each round consumes text up to the end of one digit run, so "3-5" reads as 3 and 5 with the
  // hyphen as plain text. A run that doesn't fit an int is passed over and the next may take its
  // place; numbers after the second are ignored.
  while (count < 2 && RE2::FindAndConsume(&rest, patterns().digits, &m)) {
    int v = 0;
    auto [ptr, ec] = std::from_chars(m.data(), m.data() + m.size(), v);
    // A run too long for a number of years is not read as one.
    if (ec == std::errc() && ptr == m.data() + m.size()) nums[count++] = v;
  }
  if (count == 0) return {-1, -1};
  if (count == 2) return {nums[0], nums[1]};
  if (text.find('+') != std::string_view::npos) return {nums[0], -1};
  return {nums[0], nums[0]};
}

int ParsePostedDays(std::string_view text) {
  std::string s = Lower(text);
  if (s.empty()) return -1;
  auto has = [&](std::string_view w) { return s.find(w) != std::string::npos; };
  // These words are tested before any number is read, so "5 hours ago" is 0 days and not 5. They
  // match anywhere in the label, also inside longer words, which covers plurals.
  if (has("just now") || has("hour") || has("minute") || has("today") || has("few")) return 0;
  if (has("yesterday")) return 1;
  std::optional<long long> n = ParseInt(s);
  if (!n) return -1;
  // A number without "week" or "month" counts as days: "3 weeks ago" is 21, "30+ days ago" is 30.
  long long factor = has("week") ? 7 : has("month") ? 30 : 1;
  // Ages too large for an int are held at the largest one (very old).
  if (*n > INT_MAX / factor) return INT_MAX;
  return static_cast<int>(*n * factor);
}

std::set<std::string> WordSet(std::string_view text, int n) {
  std::set<std::string> out;
  if (n <= 0) return out;
  std::string norm = Norm(text);
  std::string_view rest = norm;
  int seen = 0;
  while (!rest.empty() && seen < n) {
    size_t sp = rest.find(' ');
    std::string_view w = rest.substr(0, sp);
    // Short words use up the count as well: with n = 3, "data and ml engineer" looks at "data",
    // "and" and "ml" and gives just "data". Norm leaves single blanks between words, so no empty
    // word is counted.
    ++seen;
    if (w.size() > 3) out.emplace(w);
    if (sp == std::string_view::npos) break;
    rest.remove_prefix(sp + 1);
  }
  return out;
}

double Jaccard(const std::set<std::string>& a, const std::set<std::string>& b) {
  // Also keeps the division below from being 0 / 0 when both sets are empty.
  if (a.empty() || b.empty()) return 0;
  size_t both = 0;
  auto i = a.begin();
  auto j = b.begin();
  // Walks both sets in their sorted order like a merge, so one pass finds the shared words.
  // {"analyst", "data"} and {"data", "engineer"} share 1 of 3 distinct words, which gives 1/3.
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++both;
      ++i;
      ++j;
    }
  }
  return static_cast<double>(both) / static_cast<double>(a.size() + b.size() - both);
}

std::vector<std::string> SplitList(std::string_view text, std::string_view separators) {
  // Each separator is one character: a valid UTF-8 sequence or a single stray byte.
  std::vector<std::string_view> seps;
  for (size_t i = 0, len = 0; i < separators.size(); i += len) {
    decode(separators, i, len);
    seps.push_back(separators.substr(i, len));
  }
  std::vector<std::string> out;
  auto add = [&](std::string_view part) {
    std::string_view t = trim(part);
    if (!t.empty()) out.emplace_back(t);
  };
  size_t partStart = 0;
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    decode(text, i, len);
    std::string_view ch = text.substr(i, len);
    // Compares whole characters, not bytes: many punctuation marks share their first UTF-8 bytes
    // with a separator such as a bullet, and a bytewise test would cut them apart.
    if (std::find(seps.begin(), seps.end(), ch) != seps.end()) {
      add(text.substr(partStart, i - partStart));
      partStart = i + len;
    }
  }
  add(text.substr(partStart));
  return out;
}

// The forms of a word are listed one by one because the test is for whole words: "hire" doesn't
// match "hires". A form left out, such as plain "interview", doesn't mark a line.
const std::vector<std::string>& HiringWords() {
  static const std::vector<std::string> words = {
      "hire",      "hires",       "hired",        "hiring",      "recruit",         "recruits",
      "recruited", "recruiting",  "recruitment",  "recruiter",   "candidate",       "candidates",
      "screen",    "screens",     "screened",     "screening",   "sourcing",        "sourced",
      "talent",    "interviewed", "shortlist",    "shortlisted", "job description", "job descriptions",
      "jds",       "requisition", "requisitions", "scorecard",   "scorecards",      "staffing",
  };
  return words;
}

namespace {
bool aboutHiringLower(std::string_view lowerLine) {
  for (const std::string& w : HiringWords())
    if (HasKwLower(w, lowerLine)) return true;
  return false;
}
}  // namespace

bool AboutHiringOthers(std::string_view line) { return aboutHiringLower(Lower(line)); }

std::string DropHiringLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!AboutHiringOthers(line)) {
      // Uses first rather than out.empty(), since a kept first line may itself be empty and still
      // needs its line break. "a\nhiring\nb" gives "a\nb", and a final line break survives because
      // the empty line after it is kept.
      if (!first) out += '\n';
      out.append(line);
      first = false;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

namespace {
// The entity of each character that needs one; null for the others.
struct Entities {
  const char* amp;
  const char* lt;
  const char* gt;
  const char* quot;
  const char* apos;
};

// Reads each input character once and never its own output, so the ampersand of an inserted entity
// isn't escaped again. Text that already holds "&amp;" does become "&amp;amp;".
std::string escapeWith(std::string_view text, const Entities& e) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char* ent = c == '&'    ? e.amp
                      : c == '<'  ? e.lt
                      : c == '>'  ? e.gt
                      : c == '"'  ? e.quot
                      : c == '\'' ? e.apos
                                  : nullptr;
    if (ent)
      out += ent;
    else
      out += c;
  }
  return out;
}
}  // namespace

std::string EscapeHTML(std::string_view text) {
  static constexpr Entities kHTML{"&amp;", "&lt;", "&gt;", "&#34;", "&#39;"};
  return escapeWith(text, kHTML);
}

std::string EscapeXML(std::string_view text) {
  static constexpr Entities kXML{"&amp;", "&lt;", "&gt;", "&quot;", nullptr};
  return escapeWith(text, kXML);
}

std::string OneLine(std::string_view text) {
  // Length of the line-breaking character at i, 0 when there is none.
  auto breakAt = [&](size_t i) -> size_t {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return 1;
    // U+0080 to U+009F are encoded as C2 followed by the same byte value. Other characters led by
    // C2, such as U+00A0 (C2 A0), fall outside the range and pass through.
    if (c == 0xC2 && i + 1 < text.size()) {
      unsigned char d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return 2;  // C1, U+0085 among them
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      unsigned char e = static_cast<unsigned char>(text[i + 2]);
      if (e == 0xA8 || e == 0xA9) return 3;  // U+2028, U+2029
    }
    return 0;
  };
  std::string out;
  out.reserve(text.size());
  bool inBreak = false;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = breakAt(i)) {
      // One blank stands for the whole run, so "a\r\nb" gives "a b". Ordinary blanks are not part
      // of a run: those around a line break stay and add to the inserted one.
      if (!inBreak) out += ' ';
      inBreak = true;
      i += n;
      continue;
    }
    inBreak = false;
    out += text[i++];
  }
  return out;
}

}  // namespace quorvel::textutil
