// Helpers shared by the screening and scoring sources.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::engine::detail {

// A keyword as HasKwLower wants it: trimmed (textutil::TrimSpace) and lower-cased.
std::string PrepKw(std::string_view keyword);

// Tests only: switches off the quick pre-tests that skip a pattern scan when the pattern
// cannot match, so that both ways can be compared.
void SetPrefiltersForTest(bool on);

}  // namespace quorvel::engine::detail
