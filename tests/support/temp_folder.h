// The temporary folders of the tests: a folder of one's own, removed with everything in it
// when the object goes, and the data folder form that also points QUORV_HOME at it for its
// lifetime (the earlier value, or its absence, comes back after).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::testing {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "qv-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  std::string sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (a null value: unsets) an environment variable for the object's lifetime.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A temporary data folder named by QUORV_HOME.
class DataHome : public TempFolder {
 public:
  explicit DataHome(std::string_view prefix = "qv-home")
      : TempFolder(prefix), home_("QUORV_HOME", path().c_str()) {}

 private:
  EnvVar home_;
};

}  // namespace quorvel::testing
