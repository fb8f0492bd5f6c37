// Several environment variables changed for a test's lifetime, each coming back to its earlier
// value (or its absence) when the object goes, in the reverse order of the changes: a variable
// changed twice ends as it was before the first change.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace quorvel::testing {

class EnvVars {
 public:
  EnvVars() = default;
  ~EnvVars() {
    while (!vars_.empty()) vars_.pop_back();
  }
  EnvVars(const EnvVars&) = delete;
  EnvVars& operator=(const EnvVars&) = delete;

  // `name` must outlive the object (a literal); a null value unsets.
  void Set(const char* name, const char* value) { vars_.push_back(std::make_unique<EnvVar>(name, value)); }
  void Set(const char* name, const std::string& value) { Set(name, value.c_str()); }
  void Unset(const char* name) { Set(name, nullptr); }

 private:
  std::vector<std::unique_ptr<EnvVar>> vars_;
};

}  // namespace quorvel::testing
