/*
 * Wraps the JSON library so that bad input becomes an Error or a fallback. Both parse functions
 * first scan the text for nesting depth, then parse with exceptions off. The typed reads check for
 * an object and for the member's type before converting, since the library throws on a wrong type.
 */
#include "base/json.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace quorvel {

namespace {
Error tooDeep() {
  return Error("invalid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}
}  // namespace

// Follows only strings and brackets, without recursion, so the scan itself cannot run out of
// stack. With limit 2, "[[1]]" passes and "[[[" fails at its third bracket.
bool JsonDepthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      // A backslash shields just the next character, so an escaped quote does not end the string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

namespace {
template <class J>
std::string plainNumber(const J& n) {
  // Tested first, because is_number_integer is true for unsigned values too, and those above the
  // long long range would come out wrong.
  if (n.is_number_unsigned()) return std::to_string(n.template get<unsigned long long>());
  if (n.is_number_integer()) return std::to_string(n.template get<long long>());
  if (n.is_number_float()) return PlainNumber(n.template get<double>());
  return "";
}
}  // namespace

std::string PlainNumber(const Json& n) { return plainNumber(n); }
std::string PlainNumber(const OrderedJson& n) { return plainNumber(n); }

Result<Json> ParseJson(std::string_view text) {
  if (!JsonDepthWithin(text)) return fail(tooDeep());
  // The false turns exceptions off: a syntax error gives a discarded value instead.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return fail("invalid JSON");
  return j;
}

Result<OrderedJson> ParseOrderedJson(std::string_view text) {
  if (!JsonDepthWithin(text)) return fail(tooDeep());
  OrderedJson j = OrderedJson::parse(text, nullptr, false);
  if (j.is_discarded()) return fail("invalid JSON");
  return j;
}

std::string DumpJson(const Json& j, int indent) {
  // The library's default handler would throw on invalid UTF-8.
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string DumpJson(const OrderedJson& j, int indent) {
  return j.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string JStr(const Json& j, const char* key, std::string fallback) {
  if (!j.is_object()) return fallback;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

double JNum(const Json& j, const char* key, double fallback) {
  if (!j.is_object()) return fallback;
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

bool JBool(const Json& j, const char* key, bool fallback) {
  if (!j.is_object()) return fallback;
  auto it = j.find(key);
  if (it == j.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

int JInt(const Json& j, const char* key, int fallback) {
  double d = JNum(j, key, fallback);
  // NaN fails both comparisons below and would reach the cast.
  if (std::isnan(d)) return fallback;
  // Clamped before the cast, since converting a double outside int's range is undefined. 2.9 gives
  // 2 and -2.9 gives -2.
  if (d >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (d <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(d);
}

std::vector<std::string> JStrs(const Json& j, const char* key) {
  std::vector<std::string> out;
  if (!j.is_object()) return out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace quorvel
