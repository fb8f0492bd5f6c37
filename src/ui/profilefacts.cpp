// The person's name and the kept Naukri login of a profile.
#include "ui/profilefacts.h"

#include <filesystem>

#include "textutil/textutil.h"

namespace quorvel::ui {

namespace {

std::string trimmed(const std::string& s) { return std::string(textutil::TrimSpace(s)); }

}  // namespace

std::string personName(const config::Profile& p) {
  if (auto n = trimmed(p.user.name); !n.empty()) return n;
  if (auto l = trimmed(p.label); !l.empty()) return l;
  return p.name;
}

bool naukriConnected(const config::Profile& p) {
  if (p.browser.connectedAt.empty()) return false;
  const std::string dir = p.BrowserDir();
  // This comes before the listing because a directory iterator would follow a link at that path.
  if (config::CheckFolder(dir)) return false;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // A folder that cannot be opened sets ec and counts as not connected. An empty one gives the end
  // iterator at once.
  return !ec && it != std::filesystem::directory_iterator();
}

}  // namespace quorvel::ui
