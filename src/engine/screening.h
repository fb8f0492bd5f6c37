// Screening rules: whether a job is worth opening and applying to, without any AI, and why
// not in one sentence. Also the technology, role and tag tests against what the candidate has
// shown, the company and role keys, and the fact readers that complete a job from its ad.
// Everything here is a pure function of its arguments and thread-safe.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/profile.h"
#include "engine/types.h"

namespace quorvel::engine {

class ProfileRules;  // rules.h

// ---- Reason sentences ----------------------------------------------------------------------
//
// Skip reasons are stored with the job, shown in the report and read back by their wording
// (close calls, the re-check, the store's final reasons). Every reason is built from one of
// the formats below, and read back with the same format. Placeholders: %s text, %d whole
// number, %g shortest decimal, %.1f one decimal.
struct ReasonFormat {
  std::string_view name;    // short id, e.g. "salary"
  std::string_view format;  // the sentence with its placeholders

  // The sentence with the placeholders filled in order (see FormatReason).
  template <class... A>
  std::string Make(const A&... args) const;
  // The placeholders' texts when `reason` is exactly this sentence; nullopt otherwise.
  std::optional<std::vector<std::string>> Parse(std::string_view reason) const;
  bool Matches(std::string_view reason) const { return Parse(reason).has_value(); }
  // The fixed text before the first placeholder (the whole sentence when it has none).
  std::string_view Prefix() const;
};

namespace reasons {
// Screening (Precheck / Postcheck).
inline constexpr ReasonFormat kSalary{"salary", "%s %g LPA - below %s (%g LPA)"};
inline constexpr ReasonFormat kTitleExcluded{"title_excluded",
                                             "title excluded (\"%s\" is on your not-wanted list)"};
inline constexpr ReasonFormat kBlockedCompany{"blocked_company", "blocked company (%s)"};
inline constexpr ReasonFormat kITServices{"it_services", "IT-services firm (%s)"};
inline constexpr ReasonFormat kStaffingAgency{"staffing_agency", "staffing agency (%s)"};
inline constexpr ReasonFormat kCompanyRating{"company_rating", "company rating %.1f (below %.1f)"};
inline constexpr ReasonFormat kExpAbove{"exp_above", "needs %d+ yrs (above your range)"};
inline constexpr ReasonFormat kExpBelow{"exp_below", "up to %d yrs (below your range)"};
inline constexpr ReasonFormat kAlreadyApplied{"already_applied", "already applied on portal"};
inline constexpr ReasonFormat kTooManyApplicants{"applicants", "%d applicants (over %d)"};
inline constexpr ReasonFormat kShortNotice{"short_notice", "requires immediate / 15-day joiner"};
// The prefilter's family reasons (TechMismatch, RoleMismatch, TagMismatch).
inline constexpr ReasonFormat kTechTitle{"tech_title", "title is a %s job (not in your resume or skills)"};
inline constexpr ReasonFormat kRoleTitle{"role_title",
                                         "title is a %s role (not in your resume or your job types)"};
inline constexpr ReasonFormat kTagSkills{"tag_skills",
                                         "job's key skills require %s (not in your resume or skills)"};
// The score cutoffs.
inline constexpr ReasonFormat kWeakStack{"weak_stack", "weak stack match (%.1f < %g)"};
inline constexpr ReasonFormat kBelowCutoff{"below_cutoff", "score %.1f < %g"};

// The two wordings of the salary reason's first placeholder and its two floor names.
inline constexpr std::string_view kPaysUpTo = "pays up to";
inline constexpr std::string_view kSaysPayIsUpTo = "says pay is up to";
inline constexpr std::string_view kFloorCurrentCTC = "your current CTC";
inline constexpr std::string_view kFloorMinSalary = "your minimum salary";

// Every format above, in this order.
const std::vector<const ReasonFormat*>& All();
// The format that `reason` is a sentence of, or nullptr.
const ReasonFormat* Find(std::string_view reason);
}  // namespace reasons

using ReasonArg = std::variant<std::string_view, long long, double>;
// Fills `format`'s placeholders with `args` in order: %s takes text, %d a whole number (a
// decimal is cut), %g and %.1f a decimal (a whole number is widened). Numbers never use the
// process locale. Missing arguments leave the placeholder as it stands.
std::string FormatReason(std::string_view format, const std::vector<ReasonArg>& args);

namespace detail {
inline ReasonArg reasonArg(std::string_view s) { return s; }
inline ReasonArg reasonArg(const std::string& s) { return std::string_view(s); }
inline ReasonArg reasonArg(const char* s) { return std::string_view(s); }
inline ReasonArg reasonArg(int v) { return static_cast<long long>(v); }
inline ReasonArg reasonArg(long v) { return static_cast<long long>(v); }
inline ReasonArg reasonArg(long long v) { return v; }
inline ReasonArg reasonArg(double v) { return v; }
}  // namespace detail

template <class... A>
std::string ReasonFormat::Make(const A&... args) const {
  return FormatReason(format, {detail::reasonArg(args)...});
}

// ---- Facts -------------------------------------------------------------------------------

// Fact names, always handled in this order.
inline constexpr std::string_view kFactExperience = "experience";
inline constexpr std::string_view kFactApplicants = "applicants";
inline constexpr std::string_view kFactSkills = "skills";
inline constexpr std::string_view kFactPosted = "posted";
inline constexpr std::string_view kFactLocation = "location";
inline constexpr std::string_view kFactApplyType = "apply type";
const std::vector<std::string_view>& AllFacts();

// The facts the job does not have, in fact order.
std::vector<std::string_view> MissingFacts(const Job& job);
// Reads missing experience, applicant count and tags from the title and description and
// completes the job in place; the facts it filled, in fact order.
std::vector<std::string_view> FillFacts(Job& job);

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

// ---- Screening -----------------------------------------------------------------------------

// The first reason of the search-result rules, or empty.
std::string Precheck(const Job& job, const config::Profile& profile);
// Precheck, then the rules that need the job page; the first reason, or empty.
std::string Postcheck(const Job& job, const config::Profile& profile);
// The same with the profile's lists prepared once per run (rules.h).
std::string Precheck(const Job& job, const ProfileRules& rules);
std::string Postcheck(const Job& job, const ProfileRules& rules);

// ---- Company and role keys ------------------------------------------------------------------

// Normalised company name without filler words ("Acme Technologies Pvt. Ltd." -> "acme").
std::string CompanyKey(std::string_view company);
// The role words sorted and joined ("Sr. Software Engineer II" -> "engineer software").
std::string RoleKey(std::string_view title);
// Whether two titles name the same role (one's role words inside the other's).
bool SameRole(std::string_view a, std::string_view b);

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

}  // namespace quorvel::engine
