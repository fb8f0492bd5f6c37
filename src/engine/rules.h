// Private to the engine and its tests.
// A profile's screening and scoring lists made ready for many jobs: trimmed and lower-cased
// once, and the job types' keywords compiled into one matcher. Build one per run and share it
// read-only; the profile must outlive it and must not change meanwhile. The plain
// Precheck / Postcheck / Score (profile) forms give the same results without it, slower.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "config/profile.h"
#include "textutil/kwset.h"

namespace quorvel::engine {

// An entry as written and as HasKwLower wants it (trimmed, lower case).
struct PreparedWord {
  std::string written;
  std::string lower;
};

// What Precheck and Postcheck read from the profile's lists.
struct ScreenLists {
  std::vector<PreparedWord> titleKeywords;
  std::vector<std::string> blockedNorms;  // non-empty Norm of each blocked company
  bool agencyFilter = true;               // AgencyFilterApplies
  double floor = 0;                       // the salary floor; 0 for none
  std::string floorName;

  static ScreenLists From(const config::Profile& profile);
};

class ProfileRules {
 public:
  explicit ProfileRules(const config::Profile& profile);
  ProfileRules(const ProfileRules&) = delete;
  ProfileRules& operator=(const ProfileRules&) = delete;

  const config::Profile& profile() const { return *p_; }

  // One active job type with its keywords as ids into `matcher`.
  struct StackRule {
    std::string name;
    std::vector<int> keywords;
    std::vector<int> mustHaveAny;
    int fullMatchHits = 4;
    double weight = 1.0;  // by position among the active job types
  };

  ScreenLists screen;
  std::vector<StackRule> stacks;
  textutil::KeywordSet matcher;
  std::vector<std::string> seniorityTop;  // trimmed, lower case, non-empty
  std::vector<std::string> seniorityMid;
  std::unordered_set<std::string> terms;         // userSkillTerms, trimmed, non-empty
  std::unordered_set<std::string> termSubwords;  // every whole-word part of every term

 private:
  const config::Profile* p_;
};

}  // namespace quorvel::engine
