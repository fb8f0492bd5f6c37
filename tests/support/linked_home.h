// Data folders that users reach through links above them, as ordinary layouts do it: the data
// folder under a linked QUORV_HOME, a home folder that is a link, and a ~/.config that is one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/env_vars.h"

namespace quorvel::testing {

struct LinkedHome {
  const char* name;
  // Lays the folders and links out in `root` and sets the environment; gives the data folder.
  std::function<std::string(const std::string& root, EnvVars& env)> lay;
};

inline const std::vector<LinkedHome>& LinkedHomes() {
  namespace fs = std::filesystem;
  static const std::vector<LinkedHome> t = {
      {"QUORV_HOME under a link",
       [](const std::string& root, EnvVars& env) {
         fs::create_directories(root + "/real/data");
         fs::create_directory_symlink(root + "/real", root + "/via");
         env.Set("QUORV_HOME", root + "/via/data");
         return root + "/via/data";
       }},
      {"HOME a link",
       [](const std::string& root, EnvVars& env) {
         fs::create_directories(root + "/users/asha");
         fs::create_directory_symlink(root + "/users/asha", root + "/home");
         env.Unset("QUORV_HOME");
         env.Unset("XDG_CONFIG_HOME");
         env.Set("HOME", root + "/home");
         return root + "/home/.config/Quorvel";
       }},
      {"~/.config a link",
       [](const std::string& root, EnvVars& env) {
         fs::create_directories(root + "/plain/settings");
         fs::create_directory_symlink(root + "/plain/settings", root + "/plain/.config");
         env.Unset("QUORV_HOME");
         env.Unset("XDG_CONFIG_HOME");
         env.Set("HOME", root + "/plain");
         return root + "/plain/.config/Quorvel";
       }},
  };
  return t;
}

}  // namespace quorvel::testing
