// What the server's interface shares with the handlers that start and watch runs: the drivers'
// factory, the outcome of a launch and the waits of the run control. Kept apart from server.h,
// so that the handlers depend on these types and not on the server that routes to them.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "engine/types.h"

namespace quorvel::config {
struct Profile;
}

namespace quorvel::ui {

// Opens the driver of one portal for one run, bound to the run's context, profile (which
// outlives the driver) and logger.
using PortalFactory =
    std::function<Result<engine::PortalPtr>(const Context& ctx, const config::Profile& profile,
                                            engine::PortalKind portal, const engine::Logger& log)>;

// The outcome of a launch: 200 with an empty message, else the status and the user's message
// (400 profile problems or live blockers, 409 busy).
struct Launch {
  int status = 200;
  std::string message;
};

// Waits of the run control; tests shorten them. Set before Start.
struct Timings {
  std::chrono::milliseconds quiet{std::chrono::seconds(180)};     // no line this long: stuck
  std::chrono::milliseconds afterStop{std::chrono::seconds(20)};  // Stop pressed this long ago
  std::chrono::milliseconds watchEvery{std::chrono::seconds(10)};
  std::chrono::milliseconds focusEvery{std::chrono::seconds(120)};  // while a question waits
};

}  // namespace quorvel::ui
