// Text helpers of the fake sites' pages.
#pragma once

#include <cctype>
#include <string>

namespace quorvel::fakes {

// The text with <, >, & and " as character references: safe as element text and inside a
// double-quoted attribute.
inline std::string Esc(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// ASCII lower case.
inline std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace quorvel::fakes
