// Stand-in for the control server's day-log-file logger until it is merged.
#pragma once

#include "config/profile.h"
#include "engine/types.h"

namespace quorvel::ui {
engine::Logger FileLogger(const config::Profile& profile, engine::Logger next);
}
