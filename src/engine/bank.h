// The rule side of question answering: the built-in answer bank made from the candidate's
// facts, questions about years in a skill, former employers and preferred locations, and the
// fitting of an answer onto one of a question's options. Deterministic; no AI, no user.
// Questions reach these rules as normQ gives them (bank_detail.h, with the other helpers the
// engine's answerer and memory share); options without the blank ones.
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

 private:
  SkillHit yearsFor(std::string_view skill) const;
  SkillHit knownSkillIn(std::string_view text) const;
  std::optional<std::string> employedBefore(std::string_view question,
                                            const std::vector<std::string>& options) const;
  std::optional<std::string> preferredLocation(std::string_view question,
                                               const std::vector<std::string>& options) const;
};

// The candidate served notice and the last working day lies before today.
bool Relieved(const config::Profile& profile);

}  // namespace quorvel::engine
