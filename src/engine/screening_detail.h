// The screening's parts that the rest of the engine uses (the run's prefilter, the job store) and
// the helpers shared by the screening and scoring sources (and their tests and benchmarks): the
// engine's own.
#pragma once

#include <functional>
#include <optional>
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

// ---- Fact readers ----------------------------------------------------------------------------

struct YearsRange {
  int lowest = -1;
  int highest = -1;  // -1: open upwards
};
// The first experience range the text states; nullopt when none (or a bound above 50).
std::optional<YearsRange> RoleYears(std::string_view text);
// The first applicant count the text states (0 to 100,000).
std::optional<int> ApplicantsInText(std::string_view text);
// The pieces of the first skills line; nullopt when it is no skills line.
std::optional<std::vector<std::string>> SkillsInText(std::string_view text);

// ---- Salary and notice --------------------------------------------------------------------

// The largest figure (above 0 and below 500) of a salary stated in lakhs in the text.
std::optional<double> SalaryInText(std::string_view text);
// The largest number of a salary label that speaks of lakhs ("lac" or "lpa").
std::optional<double> ListedSalaryMaxLPA(std::string_view salary);
// True when the ad wants an immediate joiner or a notice of 15 days or less.
bool ShortNoticeRequired(std::string_view description);

// ---- Companies -----------------------------------------------------------------------------

// The 36 IT-services firms.
const std::vector<std::string>& ITServicesFirms();
// The 19 staffing words.
const std::vector<std::string>& StaffingWords();
// False for a candidate whose own trade is recruiting or staffing.
bool AgencyFilterApplies(const config::Profile& profile);

// ---- Technology and role families ------------------------------------------------------------

// The resume text, headline, key skills and skills with years above 0, in lower case.
// Callers pass the resume's text (ResumeText of the profile); the run makes it once.
std::string userTechText(const config::Profile& profile, std::string_view resumeText);
// The same over the profile's own resume text (resume::ResumeText, which reads the file).
std::string userTechText(const config::Profile& profile);
// The first technology family the title names that the tech text does not; empty when none.
std::string TechMismatch(std::string_view title, const config::Profile& profile, std::string_view techText);
// The tech text without lines about hiring, the own roles and every job type's name and
// queries, in lower case.
std::string userRoleText(const config::Profile& profile, std::string_view techText);
// The role family of a title that is no role of the candidate; empty when none.
std::string RoleMismatch(std::string_view title, const config::Profile& profile, std::string_view techText);
// RoleMismatch with the candidate's role text already made (userRoleText).
std::string RoleMismatchIn(std::string_view title, const config::Profile& profile, std::string_view roleText);
// The leading foreign family when foreign tags are at least as many as known ones.
std::string TagMismatch(const std::vector<std::string>& tags, std::string_view techText);

// The tables, for tests and other rules.
struct Family {
  std::string_view name;
  std::vector<std::string_view> phrases;
};
const std::vector<Family>& RoleFamilies();
const std::vector<Family>& TechFamilies();

// ---- Helpers of the rules ---------------------------------------------------------------------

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
