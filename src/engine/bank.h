// The rule side of question answering: the built-in answer bank made from the candidate's
// facts, questions about years in a skill, former employers and preferred locations, and the
// fitting of an answer onto one of a question's options. Deterministic; no AI, no user.
// Questions reach these rules as normQ gives them; options without the blank ones.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/profile.h"

namespace quorvel::engine {

using config::BankEntry;

// The reading of a question about years of experience.
struct YearsAnswer {
  bool orWord = false;               // the named skills are alternatives ("or")
  double years = 0;                  // most years in any named skill; 0 when none is known
  std::vector<std::string> unknown;  // named skills without years (the user is asked about them)
};

// A found skill and its years.
struct SkillHit {
  bool found = false;
  double years = 0;
};

// The rule data and the rule answers. The Answerer holds one; tests may build one directly.
// Not thread-safe: one run's task uses it.
class Rules {
 public:
  // Built from the profile: bank = custom rows then BuiltinBank, skill years under their
  // trimmed lower-case keys, cities = search.locations then user.current_city.
  // resumeText is lower-cased here.
  static Rules FromProfile(const config::Profile& profile, std::string_view resumeText);

  std::vector<BankEntry> bank;
  std::map<std::string, double> skillYears;
  std::string resumeText;  // lower case; empty without a resume
  std::vector<std::string> cities;

  // The rule answer of a normalised question, or nullopt.
  std::optional<std::string> autoAnswer(std::string_view question,
                                        const std::vector<std::string>& options) const;
  std::optional<YearsAnswer> yearsQuestion(std::string_view question) const;
  SkillHit yearsFor(std::string_view skill) const;
  SkillHit knownSkillIn(std::string_view text) const;
  std::optional<std::string> employedBefore(std::string_view question,
                                            const std::vector<std::string>& options) const;
  std::optional<std::string> preferredLocation(std::string_view question,
                                               const std::vector<std::string>& options) const;
};

// The built-in rows for this profile (at most 14).
std::vector<BankEntry> BuiltinBank(const config::Profile& profile);
// The candidate served notice and the last working day lies before today.
bool Relieved(const config::Profile& profile);

// Fits an answer onto one of the options (the option's text unchanged), or "".
std::string PickOption(const std::vector<std::string>& options, std::string_view answer,
                       const std::vector<std::string>& prefer);

// The names of the alias group of a skill name (the whole group, table order), or nullptr.
const std::vector<std::string>* SkillAliases(std::string_view name);

// Helpers of the rules, also used by the remembered answers and the answerer.

// Every word of the phrase is a whole word of the question.
bool phraseIn(std::string_view phrase, std::string_view question);
// A match phrase is in the question and no exclude phrase is.
bool matches(std::string_view question, const BankEntry& row);
// Without options the answer when not empty; with options the picked option.
std::optional<std::string> fit(std::string_view answer, const std::vector<std::string>& prefer,
                               const std::vector<std::string>& options);
bool inRange(std::string_view option, double x);
bool isYesNo(const std::vector<std::string>& options);
bool isTotalExperience(std::string_view question, std::string_view subject);
std::vector<std::string> cityKeys(std::string_view city);
// The form questions are compared in: CollapseSpace, then lower case.
std::string normQ(std::string_view text);

namespace detail {
// Splits at Unicode white space (as a Fields split does), dropping empty pieces.
std::vector<std::string> Fields(std::string_view s);
}  // namespace detail

}  // namespace quorvel::engine
