// Helpers shared by the screening and scoring sources.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::detail {

// A keyword as HasKwLower wants it: trimmed (textutil::TrimSpace) and lower-cased.
std::string PrepKw(std::string_view keyword);

// Tables of screening_tables.cpp the rules read: the filler words of company names, the words a
// role title's key leaves out, the IT-services firms in normal form, and the cloud families
// with their plain names.
const std::set<std::string, std::less<>>& companyFiller();
const std::set<std::string, std::less<>>& roleStop();
const std::vector<std::string>& itNorms();
struct Cloud {
  std::string_view family;
  std::vector<std::string_view> plain;
};
const std::vector<Cloud>& clouds();

// Tests only: switches off the quick pre-tests that skip a pattern scan when the pattern
// cannot match, so that both ways can be compared.
void SetPrefiltersForTest(bool on);

}  // namespace quorvel::engine::detail
