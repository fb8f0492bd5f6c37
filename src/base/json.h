// JSON at the edges: parsing outside input never throws, dumping never fails on bad UTF-8.
// Include only where JSON is handled (nlohmann is heavy).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Deeper nesting is refused: the recursive dump and comparison of a value so deep would run
// out of stack.
inline constexpr int kMaxJsonDepth = 1000;

// Parses JSON text; an error in the system's words when it is not JSON or nested deeper
// than kMaxJsonDepth.
Result<Json> ParseJson(std::string_view text);
Result<OrderedJson> ParseOrderedJson(std::string_view text);
// Dumps with invalid UTF-8 replaced by U+FFFD.
std::string DumpJson(const Json& j, int indent = -1);
// True when the JSON text's arrays and objects nest at most `limit` deep, so outside JSON can be
// refused before it is parsed. Brackets inside strings do not count; the text need not be valid
// JSON (a stray closing bracket only lowers the count). Stops at the first level too deep.
bool JsonDepthWithin(std::string_view text, int limit = kMaxJsonDepth);
std::string DumpJson(const OrderedJson& j, int indent = -1);

// A JSON number as PlainNumber writes it; whole numbers exactly, also beyond a double's 53 bits.
// "" for a value that is no number.
std::string PlainNumber(const Json& n);
std::string PlainNumber(const OrderedJson& n);

// Typed reads that give a fallback instead of throwing on a missing or wrong-typed member.
std::string JStr(const Json& j, const char* key, std::string fallback = "");
double JNum(const Json& j, const char* key, double fallback = 0);
bool JBool(const Json& j, const char* key, bool fallback = false);
// A whole number member; a fraction is cut, values outside int are clamped.
int JInt(const Json& j, const char* key, int fallback = 0);
// A list of texts; a missing or wrong-typed member is empty, entries that are no text are skipped.
std::vector<std::string> JStrs(const Json& j, const char* key);

}  // namespace quorvel
