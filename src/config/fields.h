// The one table of profile fields, shared by the YAML file and the page's JSON form.
// Both forms are turned into a neutral tree (Node) first; the table reads and writes that
// tree, so the key names, key order, omission rules and type checks live in one place.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/profile.h"

namespace quorvel::config::detail {

enum class Format { Yaml, Json };

struct Node {
  enum class Kind { Null, Text, Number, Bool, List, Map };
  Kind kind = Kind::Null;
  // Text: the text. Number: its decimal form. Bool: "true" or "false".
  std::string text;
  // A YAML plain (unquoted) scalar: kind is Text and the field that reads it decides its type.
  bool plain = false;
  std::vector<Node> items;                            // List
  std::vector<std::pair<std::string, Node>> members;  // Map, in source order
  int line = 0;                                       // 1-based source line; 0 when unknown

  static Node Null() { return {}; }
  static Node Str(std::string s) {
    Node n;
    n.kind = Kind::Text;
    n.text = std::move(s);
    return n;
  }
};

// Nodes deeper than this are read as null: no field lies that deep, and it bounds recursion
// on hostile input.
inline constexpr int kMaxDepth = 64;

// The profile as a tree in the given form: YAML leaves out the JSON-only keys and the keys
// that are omitted when empty; JSON carries every key of its form.
Node EncodeProfile(const Profile& p, Format f);

// Lays `doc` over `p`: present keys replace, lists replace whole, maps are merged key by key,
// null empties a list, a map or an optional (and leaves a plain value and a section as they
// are), unknown keys are ignored. A value of the wrong type fails with its place and key;
// `p` is then left partly changed, so callers overlay a copy.
Error OverlayProfile(Profile& p, const Node& doc, Format f);

}  // namespace quorvel::config::detail
