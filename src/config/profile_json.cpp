/*
 * Carries a profile to and from JSON through the Node tree of the detail namespace. Going out,
 * EncodeProfile builds the tree and toJson turns each node into a JSON value; coming in, fromJson
 * builds the tree and OverlayProfile lays it over the profile. Only value kinds are mapped here,
 * so keys and their checks stay with those two detail functions.
 */
#include "config/profile_json.h"

#include <cmath>
#include <limits>

#include "base/text.h"
#include "config/fields.h"

namespace quorvel::config {
namespace {

using detail::Node;
using Json = nlohmann::ordered_json;

Json toJson(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return nullptr;
    case Node::Kind::Text:
      return n.text;
    case Node::Kind::Bool:
      return n.text == "true";
    case Node::Kind::Number: {
      auto v = ParseNumber(n.text);
      // JSON has no infinity or NaN, so such a number, or text that does not parse, goes out as
      // null.
      if (!v || !std::isfinite(*v)) return nullptr;
      // Whole numbers go out as integers (65, not 65.0).
      if (*v == std::trunc(*v) && std::fabs(*v) < 9.0e15) return static_cast<long long>(*v);
      // Fractions stay floating point, as do magnitudes from 9.0e15 up, close to 2^53, where
      // doubles stop holding every whole number.
      return *v;
    }
    case Node::Kind::List: {
      Json a = Json::array();
      for (const auto& item : n.items) a.push_back(toJson(item));
      return a;
    }
    case Node::Kind::Map: {
      Json o = Json::object();
      for (const auto& [k, v] : n.members) o[k] = toJson(v);
      return o;
    }
  }
  return nullptr;
}

Node fromJson(const Json& j, int depth) {
  Node n;
  // Nesting beyond the cap becomes a Null node, which bounds the recursion on deeply nested input.
  if (depth > detail::kMaxDepth) return n;
  switch (j.type()) {
    case Json::value_t::string:
      n.kind = Node::Kind::Text;
      n.text = j.get_ref<const std::string&>();
      break;
    case Json::value_t::boolean:
      n.kind = Node::Kind::Bool;
      n.text = j.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      n.kind = Node::Kind::Number;
      n.text = j.dump();
      break;
    case Json::value_t::array:
      n.kind = Node::Kind::List;
      for (const auto& item : j) n.items.push_back(fromJson(item, depth + 1));
      break;
    case Json::value_t::object:
      n.kind = Node::Kind::Map;
      for (const auto& [k, v] : j.items()) n.members.emplace_back(k, fromJson(v, depth + 1));
      break;
    default:  // null, discarded, binary
      break;
  }
  return n;
}

}  // namespace

Json ToJson(const Profile& p) { return toJson(detail::EncodeProfile(p, detail::Format::Json)); }

Error ApplyJson(Profile& p, const Json& j) {
  // The overlay works on a copy, so a failure halfway through cannot leave p partly changed.
  Profile next = p;
  if (auto err = detail::OverlayProfile(next, fromJson(j, 0), detail::Format::Json)) return err;
  p = std::move(next);
  return {};
}

}  // namespace quorvel::config
