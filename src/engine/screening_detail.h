// Helpers shared by the screening and scoring sources (and their tests): the engine's own.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/profile.h"
#include "engine/types.h"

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

namespace quorvel::engine {

// The salary reason for the job against the candidate's floor, or empty. `text` is searched
// for a salary only when the job shows none.
std::string salaryCheck(const Job& job, const config::Profile& profile, std::string_view text);
// True when a normalised entry of `list` stands as whole words in the normalised company.
bool companyIn(std::string_view company, const std::vector<std::string>& list);
// Headline, key skills, own roles and every job type's name and queries, in lower case.
std::string ownTradeText(const config::Profile& profile);
// The normalised title's words without role stop words.
std::set<std::string> roleWords(std::string_view title);
bool plainOtherCloud(std::string_view family, std::string_view tag, std::string_view techText);
// The technology family a tag needs that the tech text lacks; empty when none.
std::string foreignTech(std::string_view tag, std::string_view techText);

}  // namespace quorvel::engine
