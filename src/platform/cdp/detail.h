// Small helpers of the DevTools client that its callers share.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"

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

// A DevToolsActivePort file's content: the port (first field) and the WebSocket path
// (second field); nothing while it holds fewer than two fields.
struct ActivePort {
  std::string port;
  std::string path;
};
std::optional<ActivePort> ParseActivePort(std::string_view content);

// A page target a user would call a tab: type "page", not an extension or DevTools page.
bool IsUserPage(std::string_view type, std::string_view url);

// Context::WaitOn for a condition variable that may be freed once the wait ends: the wake-up
// left with ctx owns cv, so a cancel racing with the return never touches a freed one.
template <class Pred>
bool WaitOnShared(const Context& ctx, std::unique_lock<std::mutex>& lk,
                  const std::shared_ptr<std::condition_variable>& cv, Pred pred,
                  std::optional<std::chrono::nanoseconds> timeout = std::nullopt) {
  using Clock = std::chrono::steady_clock;
  auto until = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
  auto token = ctx.OnDone([cv] { cv->notify_all(); });
  bool ok = false;
  while (true) {
    if (pred()) {
      ok = true;
      break;
    }
    if (ctx.Done()) break;
    auto now = Clock::now();
    if (until && now >= *until) break;
    auto slice = now + std::chrono::milliseconds(50);
    if (until && *until < slice) slice = *until;
    cv->wait_until(lk, slice);
  }
  ctx.RemoveOnDone(token);
  return ok;
}

}  // namespace quorvel::cdp::detail
