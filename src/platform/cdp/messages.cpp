/*
 * Turns DevTools message text into values in three ways, from cheapest to fullest. LeadingId reads
 * just the number at the start, FlatResultText scans a compact answer and decodes one string
 * member without building a document, and ParseMessage builds the whole tree through a SAX
 * handler. The scanning helpers pass one index along: each checks the bounds, moves the index past
 * what it read and returns false on malformed text, which ends the scan. The base64 decoder works
 * inside the string it is given. Nothing is kept between calls except a constant lookup table.
 */
#include "platform/cdp/messages.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/cdp/detail.h"

namespace quorvel::cdp {

namespace detail {

// Collects 6 bits per character in acc and writes a byte whenever at least 8 are waiting. For
// "TWFu", T (19) and W (22) give 1238 in 12 bits; shifting out the 4 spare bits leaves 77, 'M'.
// Bits left over at the end are dropped, and the string shrinks to the bytes written.
void DecodeBase64InPlace(std::string& s) {
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(a[i])] = static_cast<int8_t>(i);
    return t;
  }();
  // The output never overtakes the input: 6 bits read for every bit written.
  size_t w = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : s) {
    // The zeros from the initialisation would read as 'A', so characters outside the alphabet need
    // a negative mark.
    int8_t v = table[c];
    if (v < 0) continue;  // padding, line breaks
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      s[w++] = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  s.resize(w);
}

std::string DecodeBase64(std::string_view in) {
  std::string out(in);
  DecodeBase64InPlace(out);
  return out;
}

}  // namespace detail

namespace messages {

namespace {

// Builds the document from the parser's events, moving each string out of the lexer: a large
// body or screenshot is copied once, from the socket buffer into its final string.
class MovingBuilder : public nlohmann::json_sax<Json> {
 public:
  Json root;

  bool null() override { return put(Json(nullptr)) != nullptr; }
  bool boolean(bool v) override { return put(Json(v)) != nullptr; }
  bool number_integer(number_integer_t v) override { return put(Json(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)) != nullptr; }
  bool string(string_t& v) override { return put(Json(std::move(v))) != nullptr; }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))) != nullptr; }
  bool start_object(std::size_t) override {
    // The depth is checked before the container is created, so a message that nests too deep stops
    // the parse here instead of growing the tree further.
    if (stack_.size() >= kMaxMessageDepth) return false;
    stack_.push_back(put(Json::object()));
    return true;
  }
  bool key(string_t& k) override {
    // One key is enough for all levels: a nested object gets its slot in the parent at its start
    // event, before its own keys overwrite this one.
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (stack_.size() >= kMaxMessageDepth) return false;
    stack_.push_back(put(Json::array()));
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  // Returning false makes sax_parse report failure, which ParseMessage turns into a discarded
  // value.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Only the innermost open container changes, so pointers to the outer ones stay valid.
  Json* put(Json&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json* top = stack_.back();
    if (top->is_array()) {
      top->push_back(std::move(v));
      return &top->back();
    }
    // A repeated key finds the existing slot, so the last value wins.
    Json& slot = (*top)[key_];
    slot = std::move(v);
    return &slot;
  }
  std::vector<Json*> stack_;
  std::string key_;
};

// Four hex digits at s[i] as a code unit; i ends after them.
bool hex4(std::string_view s, size_t& i, uint32_t& v) {
  if (i + 4 > s.size()) return false;
  v = 0;
  for (int k = 0; k < 4; ++k) {
    char h = s[i++];
    v <<= 4;
    if (h >= '0' && h <= '9')
      v |= h - '0';
    else if (h >= 'a' && h <= 'f')
      v |= h - 'a' + 10;
    else if (h >= 'A' && h <= 'F')
      v |= h - 'A' + 10;
    else
      return false;
  }
  return true;
}

// The \u escape after its "\u" at s[i] (a surrogate pair taken whole), appended as UTF-8.
bool readUnicodeEscape(std::string_view s, size_t& i, std::string& out) {
  uint32_t cp;
  if (!hex4(s, i, cp)) return false;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    uint32_t lo;
    if (i + 2 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
    i += 2;
    if (!hex4(s, i, lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
    // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
  } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
    // A low half with no high half before it is no character and has no UTF-8 form.
    return false;
  }
  AppendUTF8(out, cp);
  return true;
}

// The escape after its backslash at s[i], appended decoded; i ends after it.
bool readEscape(std::string_view s, size_t& i, std::string& out) {
  if (i >= s.size()) return false;
  switch (s[i++]) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      return readUnicodeEscape(s, i, out);
    default:
      return false;
  }
}

// A JSON string at s[i] (the opening quote), decoded onto out; i ends after the closing quote.
bool readString(std::string_view s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  while (true) {
    const char* from = s.data() + i;
    const size_t left = s.size() - i;
    const void* q = std::memchr(from, '"', left);
    if (!q) return false;
    const size_t quote = static_cast<const char*>(q) - from;
    // Only the part before the nearest quote is searched. A backslash there may mean that the
    // quote is escaped, as in a\"b: the plain "a" is appended, the escape is decoded, and the next
    // search starts after that quote.
    const void* b = std::memchr(from, '\\', quote);
    if (!b) {
      out.append(from, quote);
      i += quote + 1;
      return true;
    }
    const size_t plain = static_cast<const char*>(b) - from;
    out.append(from, plain);
    i += plain + 1;
    if (!readEscape(s, i, out)) return false;
  }
}

}  // namespace

// Leading blanks are skipped, but the id must be the first member and written without spaces:
// {"id":42,... gives 42. Reading stops at the first character that is not a digit, so a negative
// or quoted id gives 0.
int64_t LeadingId(std::string_view text) {
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos || text[i] != '{') return 0;
  static constexpr std::string_view key = "\"id\":";
  if (text.substr(i + 1, key.size()) != key) return 0;
  int64_t id = 0;
  for (size_t j = i + 1 + key.size(); j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
    // Checked before multiplying, so that id * 10 + 9 still fits; a longer number counts as no id.
    if (id > (INT64_MAX - 9) / 10) return 0;
    id = id * 10 + (text[j] - '0');
  }
  return id;
}

Json ParseMessage(std::string_view text) {
  MovingBuilder b;
  bool ok = false;
  try {
    // The final true asks for strict parsing: text left after the value is an error.
    ok = Json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, true);
  } catch (...) {
    ok = false;
  }
  if (!ok) return Json(Json::value_t::discarded);
  // root is a member, so without the move the whole tree would be copied.
  return std::move(b.root);
}

bool FlatResultText(std::string_view s, std::string_view member, std::string& out, bool& base64) {
  size_t i = s.find("\"result\":{");
  // The longest prefix with only an id, {"id": plus 19 digits and a comma, is 26 characters. A
  // match further in could belong to some nested value.
  if (i == std::string_view::npos || i > 32) return false;  // right after the id
  i += 10;
  out.clear();
  base64 = false;
  std::string key;
  if (i < s.size() && s[i] == '}') return true;
  while (true) {
    key.clear();
    if (!readString(s, i, key) || i >= s.size() || s[i] != ':') return false;
    ++i;
    if (i >= s.size()) return false;
    if (s[i] == '"') {
      if (key == member) {
        if (!readString(s, i, out)) return false;
      } else {
        std::string skip;
        // Other strings are decoded too, because that is how their end is found; a bad escape in
        // one of them also gives false.
        if (!readString(s, i, skip)) return false;
      }
    } else if (s.substr(i, 4) == "true") {
      if (key == "base64Encoded") base64 = true;
      i += 4;
    } else if (s.substr(i, 5) == "false") {
      i += 5;
    } else {
      // Numbers, null, arrays and nested objects end up here, as does a space before a value. out
      // and base64 may already be set by then, so they count only when the result is true.
      return false;
    }
    if (i >= s.size()) return false;
    if (s[i] == '}') return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

}  // namespace messages

}  // namespace quorvel::cdp
