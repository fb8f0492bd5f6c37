// Screening rules: whether a job is worth opening and applying to, without any AI, and why
// not in one sentence; the company and role keys; and the fact readers that complete a job
// from its ad. The rules' parts (the text readers, the salary, notice and company tests, the
// technology, role and tag tests) are the engine's own, in screening_detail.h.
// Everything here is a pure function of its arguments and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

}  // namespace quorvel::engine
