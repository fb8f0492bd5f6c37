// A new profile's folder while it is filled, and the removal of those a killed program left.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace quorvel::config {

// A new profile's folder while it is filled: "profiles/.new-" and six random characters, a name
// no id takes (never listed, never given by NewID), locked for as long as the value lives. Place
// moves it whole to a free id; one never placed is removed when the value goes, and one that a
// killed program left by RemoveStagedProfiles.
class StagedProfile {
 public:
  static Result<StagedProfile> Make();
  StagedProfile(StagedProfile&& other) noexcept;
  StagedProfile& operator=(StagedProfile&&) = delete;
  ~StagedProfile();

  // The staged folder, then the placed one.
  const std::string& Dir() const { return dir_; }
  // Moves the folder to a free id made from the display name (NewID), never over another
  // folder, and gives the id.
  Result<std::string> Place(const std::string& displayName);

 private:
  StagedProfile(std::string dir, int fd) : dir_(std::move(dir)), fd_(fd) {}
  std::string dir_;
  int fd_ = -1;  // holds the lock
  bool placed_ = false;
};
// Removes the staged folders that no living program holds (their creates never finished).
void RemoveStagedProfiles();

}  // namespace quorvel::config
