// Small helpers of the DevTools client that its callers share.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::cdp::detail {

// A duration in the short form "500ms", "20s", "1m0s", "1h0m0s".
std::string DurationText(std::chrono::nanoseconds d);
// Standard Base64 (padding and line breaks ignored).
std::string DecodeBase64(std::string_view in);

struct WsAddress {
  std::string host;  // without brackets
  int port = 0;
  std::string path;  // begins with "/"
};
// "ws://host:port/path"; nothing when it does not parse or lacks a host or port.
std::optional<WsAddress> ParseWsURL(std::string_view url);
// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(std::string_view host);

}  // namespace quorvel::cdp::detail
