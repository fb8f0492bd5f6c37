// Locale-free text forms used in messages ("%g", "%q", "%v"), and UTF-8 helpers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The shortest decimal text that reads back as the same number, an exponent for the very large
// or small ("%g": 65, 17.5, 0.25, 1e+21).
std::string ShortestNumber(double v);
// Double-quoted, with backslash escapes for quotes, backslashes and control bytes ("%q").
std::string Quoted(std::string_view s);
// A list as the log shows it ("%v"): [a b c].
std::string Listed(const std::vector<std::string>& list);
// "%v" of a map: map[k1:v1 k2:v2], keys in byte order.
std::string Listed(const std::map<std::string, int>& m);
std::string Listed(const std::map<std::string, std::string>& m);
std::string Listed(const std::map<std::string, double>& m);

// A number as plain decimal digits, never an exponent: the shortest fixed text that reads back
// as v (65, 17.5, 0.1, 1000000000000000000000). -0 gives "0"; NaN and the infinities give ""
// (no decimal writes them), so no "inf" reaches a form or a review.
std::string PlainNumber(double v);

// Reads a whole decimal number (no blanks, no locale). nullopt when it is not one.
std::optional<double> ParseNumber(std::string_view s);
std::optional<long long> ParseWholeInt(std::string_view s);

// The longest prefix of s of at most n bytes that ends on a whole UTF-8 character.
std::string CutBytes(std::string_view s, size_t n);
// The first n characters (code points) of a UTF-8 text.
std::string FirstChars(std::string_view s, size_t n);
bool ValidUTF8(std::string_view s);
// The code point at s[i] (strict: no overlong form, surrogate or value past U+10FFFF); len gets
// its length in bytes. kBadUTF8, with len 1, for a byte that starts no valid character.
inline constexpr char32_t kBadUTF8 = 0xFFFFFFFF;
namespace detail {
char32_t DecodeUTF8Wide(std::string_view s, size_t i, size_t& len);  // s[i] is past ASCII
}  // namespace detail
// ASCII, most text's characters, is read here without a call.
inline char32_t DecodeUTF8(std::string_view s, size_t i, size_t& len) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  return detail::DecodeUTF8Wide(s, i, len);
}
// Appends a code point (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUTF8(std::string& out, char32_t cp);
// s with every invalid byte sequence replaced by U+FFFD.
std::string RepairUTF8(std::string_view s);

std::string TrimASCII(std::string_view s);
std::string ToLowerASCII(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view part);
// True when s holds a byte below 0x20 (NUL included) or DEL.
bool HasControl(std::string_view s);
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace quorvel
