// The answer bank's helpers that the engine's answerer and remembered answers share with it
// (and its tests): the engine's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/profile.h"

namespace quorvel::engine {

using config::BankEntry;

// The built-in rows for this profile (at most 14).
std::vector<BankEntry> BuiltinBank(const config::Profile& profile);

// Fits an answer onto one of the options (the option's text unchanged), or "".
std::string PickOption(const std::vector<std::string>& options, std::string_view answer,
                       const std::vector<std::string>& prefer);
// Without options the answer when not empty; with options the picked option.
std::optional<std::string> fit(std::string_view answer, const std::vector<std::string>& prefer,
                               const std::vector<std::string>& options);
bool inRange(std::string_view option, double x);
bool isYesNo(const std::vector<std::string>& options);

// Every word of the phrase is a whole word of the question.
bool phraseIn(std::string_view phrase, std::string_view question);
bool isTotalExperience(std::string_view question, std::string_view subject);
std::vector<std::string> cityKeys(std::string_view city);
// The form questions are compared in: CollapseSpace, then lower case.
std::string normQ(std::string_view text);

}  // namespace quorvel::engine
