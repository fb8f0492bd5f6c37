// Internals of the DevTools client, shared with its tests.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::cdp::detail {

// Standard Base64 (padding and line breaks ignored).
std::string DecodeBase64(std::string_view in);
void DecodeBase64InPlace(std::string& s);

}  // namespace quorvel::cdp::detail
