// JSON forms from field tables: one table per record names each member's key, in the order
// written, and serves both directions. A record's table is defined once, in the source file
// beside the record's JSON form, and used only there.
// Writing keeps the table's order; reading outside input never throws: a member that is
// missing or of the wrong type keeps the record's default, items of the wrong type in a list
// are passed over, a whole number outside int is clamped and a fraction cut.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/member.h"

namespace quorvel {

// Field flags.
inline constexpr unsigned kOmitEmpty = 1;  // left out when empty, 0 or false

template <class S>
struct JsonField {
  const char* key;
  unsigned flags;
  void (*encode)(const S&, OrderedJson&);
  void (*decode)(S&, const Json&);
  bool (*empty)(const S&);
};

// The table of a record; each record's *_json.cpp defines its specialisation.
template <class S>
const std::vector<JsonField<S>>& JsonFields();

// A record (any type without a codec of its own below): an object through its table.
template <class S>
struct JsonCodec {
  static OrderedJson Encode(const S& s) {
    OrderedJson j = OrderedJson::object();
    for (const auto& f : JsonFields<S>()) {
      if ((f.flags & kOmitEmpty) && f.empty(s)) continue;
      f.encode(s, j[f.key]);
    }
    return j;
  }
  static void Decode(S& s, const Json& j) {
    if (!j.is_object()) return;
    for (const auto& f : JsonFields<S>()) {
      auto it = j.find(f.key);
      if (it != j.end()) f.decode(s, *it);
    }
  }
  static bool Empty(const S&) { return false; }
  static bool Accepts(const Json& j) { return j.is_object(); }
};

// A plain value: written as it is, read only from JSON of its kind (`Is`); empty at its zero.
template <class T, bool (Json::*Is)() const noexcept>
struct PlainCodec {
  static OrderedJson Encode(const T& v) { return v; }
  static void Decode(T& v, const Json& j) {
    if ((j.*Is)()) v = j.get<T>();
  }
  static bool Empty(const T& v) { return v == T{}; }
  static bool Accepts(const Json& j) { return (j.*Is)(); }
};
template <>
struct JsonCodec<std::string> : PlainCodec<std::string, &Json::is_string> {};
template <>
struct JsonCodec<bool> : PlainCodec<bool, &Json::is_boolean> {};
template <>
struct JsonCodec<double> : PlainCodec<double, &Json::is_number> {};

// Whole numbers: a fraction is cut, values outside the type are clamped, NaN is ignored.
template <class I>
struct WholeCodec {
  static OrderedJson Encode(I v) { return v; }
  static void Decode(I& v, const Json& j) {
    if (j.is_number_integer()) {
      if (j.is_number_unsigned()) {
        auto u = j.get<uint64_t>();
        v = u > static_cast<uint64_t>(std::numeric_limits<I>::max()) ? std::numeric_limits<I>::max()
                                                                     : static_cast<I>(u);
        return;
      }
      auto n = j.get<int64_t>();
      if (n > static_cast<int64_t>(std::numeric_limits<I>::max())) n = std::numeric_limits<I>::max();
      if (n < static_cast<int64_t>(std::numeric_limits<I>::min())) n = std::numeric_limits<I>::min();
      v = static_cast<I>(n);
      return;
    }
    if (!j.is_number()) return;
    double d = j.get<double>();
    if (std::isnan(d)) return;
    if (d >= static_cast<double>(std::numeric_limits<I>::max())) {
      v = std::numeric_limits<I>::max();
    } else if (d <= static_cast<double>(std::numeric_limits<I>::min())) {
      v = std::numeric_limits<I>::min();
    } else {
      v = static_cast<I>(d);
    }
  }
  static bool Empty(I v) { return v == 0; }
  static bool Accepts(const Json& j) { return j.is_number(); }
};
template <>
struct JsonCodec<int> : WholeCodec<int> {};
template <>
struct JsonCodec<int64_t> : WholeCodec<int64_t> {};

// A value already in JSON form: written as it is; read from any JSON.
template <>
struct JsonCodec<OrderedJson> {
  static OrderedJson Encode(const OrderedJson& v) { return v; }
  static void Decode(OrderedJson& v, const Json& j) { v = OrderedJson(j); }
  static bool Empty(const OrderedJson& v) { return v.is_null(); }
  static bool Accepts(const Json&) { return true; }
};

// A list: written whole (empty as []); read whole from an array, items of another kind skipped.
template <class T>
struct JsonCodec<std::vector<T>> {
  static OrderedJson Encode(const std::vector<T>& v) {
    OrderedJson a = OrderedJson::array();
    for (const auto& item : v) a.push_back(JsonCodec<T>::Encode(item));
    return a;
  }
  static void Decode(std::vector<T>& v, const Json& j) {
    if (!j.is_array()) return;
    v.clear();
    for (const auto& item : j) {
      if (!JsonCodec<T>::Accepts(item)) continue;
      T t{};
      JsonCodec<T>::Decode(t, item);
      v.push_back(std::move(t));
    }
  }
  static bool Empty(const std::vector<T>& v) { return v.empty(); }
  static bool Accepts(const Json& j) { return j.is_array(); }
};

// One row of a table: the key, the member it reads and writes, and its flags. `S` is the record
// of the table, the member's own class or one derived from it.
template <auto Mp, class S = MemberClass<Mp>>
JsonField<S> jsonField(const char* key, unsigned flags = 0) {
  using M = MemberType<Mp>;
  return {key, flags, [](const S& s, OrderedJson& out) { out = JsonCodec<M>::Encode(s.*Mp); },
          [](S& s, const Json& j) { JsonCodec<M>::Decode(s.*Mp, j); },
          [](const S& s) { return JsonCodec<M>::Empty(s.*Mp); }};
}

template <class S>
OrderedJson EncodeJson(const S& s) {
  return JsonCodec<S>::Encode(s);
}

// Starts from the record's defaults.
template <class S>
S DecodeJson(const Json& j) {
  S s{};
  JsonCodec<S>::Decode(s, j);
  return s;
}

}  // namespace quorvel
