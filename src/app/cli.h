// The options of the headless run: "profile", "test" and "limit", each written with one or two
// dashes, a value after a blank or "=", a switch bare or with "=true" / "=false".
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace quorvel::app {

struct RunArgs {
  std::string profile;
  bool test = false;
  int limit = 0;
};

// The options list with their kinds, defaults and descriptions, for the complaint.
std::string RunUsage();

// Reads the options; parsing stops at the first argument that is not an option (or after
// "--"). An unknown option, a bad value or a help request ("h", "help") is an error whose
// text is the complaint ("help requested" for help).
Result<RunArgs> ParseRunArgs(const std::vector<std::string>& args);

}  // namespace quorvel::app
