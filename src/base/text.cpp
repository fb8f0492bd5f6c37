/*
 * Builds message text from numbers, strings and containers, reads numbers back strictly, and
 * handles UTF-8 byte by byte. The functions keep no state between calls; they return new values,
 * except AppendUTF8, which adds to the caller's string. What counts as valid UTF-8 past ASCII is
 * decided in detail::DecodeUTF8Wide alone; ValidUTF8, RepairUTF8 and Quoted all reach it through
 * seqLen and so agree on which bytes are bad. CutBytes and FirstChars look only at the marker bits
 * of bytes, so their results are whole characters only when the input was valid.
 */
#include "base/text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace quorvel {

std::string ShortestNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Also catches -0, which compares equal to 0 and which fmt would write as "-0".
  if (v == 0) return "0";
  // fmt's default form is the shortest round-trip text; it uses an exponent only for
  // very large or very small magnitudes.
  return fmt::format("{}", v);
}

std::string PlainNumber(double v) {
  if (!std::isfinite(v)) return "";
  if (v == 0) return "0";
  // The fixed form of the largest double has 309 digits, of the smallest about 330.
  char buf[512];
  // With no precision given, to_chars picks the fewest digits that read back as v. It writes no
  // closing NUL, so the text ends at r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "";
  return std::string(buf, r.ptr);
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, or on a platform with signed char the bytes from 0x80 up would be negative and
    // pass the test for control bytes below 0x20.
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else if (c >= 0x80) {
          // Valid UTF-8 sequences are kept; a stray byte is escaped.
          size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
          // C3 A9 is copied as it is, while C3 followed by "A" gives \xc3 and then a plain A,
          // because only the lead byte is consumed.
          if (len && i + len <= s.size() && ValidUTF8(s.substr(i, len))) {
            out.append(s.substr(i, len));
            // The loop's own ++i steps over the last byte of the sequence.
            i += len - 1;
          } else {
            out += fmt::format("\\x{:02x}", c);
          }
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string Listed(const std::vector<std::string>& list) { return "[" + Join(list, " ") + "]"; }

// Keys and values go in raw, so a blank or colon inside one looks like a separator. The key order
// is that of the map itself.
template <class M, class F>
static std::string mapText(const M& m, F val) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ' ';
    first = false;
    out += k;
    out += ':';
    out += val(v);
  }
  return out + "]";
}

std::string Listed(const std::map<std::string, int>& m) {
  return mapText(m, [](int v) { return std::to_string(v); });
}
std::string Listed(const std::map<std::string, std::string>& m) {
  return mapText(m, [](const std::string& v) { return v; });
}
std::string Listed(const std::map<std::string, double>& m) {
  return mapText(m, [](double v) { return ShortestNumber(v); });
}

std::optional<double> ParseNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars takes a leading minus but no plus, so one plus is skipped here. A lone "+" leaves
  // an empty range, which fails below.
  if (*b == '+') ++b;
  double v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  // Text left over fails the whole read: "12px" stops at p, before e. A magnitude out of range,
  // such as 1e999, fails through ec.
  if (ec != std::errc() || p != e) return std::nullopt;
  return v;
}

std::optional<long long> ParseWholeInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') ++b;
  long long v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  // "3.5" stops at the dot and is refused; 9223372036854775808, one past the largest long long,
  // sets ec.
  if (ec != std::errc() || p != e) return std::nullopt;
  return v;
}

char32_t detail::DecodeUTF8Wide(std::string_view s, size_t i, size_t& len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  // Set before any check, so each failing return leaves the caller a step of one byte.
  len = 1;
  size_t n;
  char32_t cp;
  // C0 and C1 could only start overlong forms of ASCII, so leaving them out here spares two-byte
  // sequences the range check below.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return kBadUTF8;
  }
  if (i + n > s.size()) return kBadUTF8;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return kBadUTF8;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Refuses what the bit patterns alone let through: E0 80 80 (overlong), ED A0 80 (surrogate
  // D800) and F4 90 80 80 (0x110000).
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return kBadUTF8;
  len = n;
  return cp;
}

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t seqLen(std::string_view s, size_t i) {
  size_t len;
  return DecodeUTF8(s, i, len) == kBadUTF8 ? 0 : len;
}
}  // namespace

// The lead byte holds the length marker and the top bits, the others six bits each. cp is not
// checked: a surrogate would come out as three bytes that DecodeUTF8 refuses.
void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string CutBytes(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  // s[end] is the first byte dropped, in range because s is longer than n. For "aé" (61 C3 A9) and
  // n = 2, s[2] is a continuation byte, so end moves to 1 and "a" remains.
  size_t end = n;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xc0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

std::string FirstChars(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte alone; a stray continuation byte counts as one
    // character, and so does a sequence cut off by the end of s.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i = std::min(s.size(), i + len);
    ++count;
  }
  return std::string(s.substr(0, i));
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t l = seqLen(s, i);
    if (!l) return false;
    i += l;
  }
  return true;
}

std::string RepairUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t l = seqLen(s, i);
    if (!l) {
      // One U+FFFD per bad byte, not per sequence: a cut-off E2 82 gives two. Each takes three
      // bytes, so the result can outgrow the reserved size.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, l));
      i += l;
    }
  }
  return out;
}

std::string TrimASCII(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t b = 0, e = s.size();
  while (b < e && sp(s[b])) ++b;
  while (e > b && sp(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Bytes outside A to Z stay untouched, so UTF-8 text remains valid and keeps its length.
std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.starts_with(p); }
bool EndsWith(std::string_view s, std::string_view p) { return s.ends_with(p); }
bool Contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator would be found at pos each time without moving it on, and the loop would
  // never end.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t pos = 0;
  while (true) {
    size_t f = s.find(sep, pos);
    if (f == std::string_view::npos) {
      // The rest is added even when empty, so "a," gives "a" and "", and an empty s gives one
      // empty part.
      out.emplace_back(s.substr(pos));
      break;
    }
    out.emplace_back(s.substr(pos, f - pos));
    pos = f + sep.size();
  }
  return out;
}

bool HasControl(std::string_view s) {
  // Unsigned for the same reason as in Quoted: UTF-8 bytes must not count as control bytes.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match at every pos and never advance.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t f = s.find(from, pos);
    if (f == std::string_view::npos) break;
    out.append(s.substr(pos, f - pos));
    out.append(to);
    // The search goes on in s after the match, so inserted text is not searched again: "aaa" with
    // "aa" to "a" gives "aa".
    pos = f + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace quorvel
