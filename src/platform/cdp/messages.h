// The client's reading of the browser's messages: the parse that moves strings out of the
// socket buffer, the leading id of a refused message, and the string member of a flat
// result read straight from the text. Private to the DevTools client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace quorvel::cdp::messages {

// A message nests its value a few levels below the top: the value may nest kMaxJsonDepth deep.
inline constexpr size_t kMaxMessageDepth = kMaxJsonDepth + 8;

// The id of a message the client refused to read, from its start ({"id":N,...}); 0 if none.
int64_t LeadingId(std::string_view text);

// Parses one message, nested at most kMaxMessageDepth deep; a discarded value when it is not
// JSON or nests deeper.
Json ParseMessage(std::string_view text);

// The answer {"id":N,"result":{...}...} whose result holds only strings and booleans: the
// string member `member` (absent: "") and the flag base64Encoded. False for any other form,
// an error answer among them; the caller then reads the parsed message.
bool FlatResultText(std::string_view s, std::string_view member, std::string& out, bool& base64);

}  // namespace quorvel::cdp::messages
