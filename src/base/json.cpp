#include "base/json.h"

namespace quorvel {

namespace {
Error tooDeep() {
  return Error("invalid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}
}  // namespace

bool JsonDepthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool str = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (str) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        str = false;
      continue;
    }
    if (c == '"') {
      str = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

Result<Json> ParseJson(std::string_view text) {
  if (!JsonDepthWithin(text)) return fail(tooDeep());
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

}  // namespace quorvel
