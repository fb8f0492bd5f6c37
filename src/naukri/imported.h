// What the Naukri driver reads from the candidate's own Naukri profile, and the two calls that
// read and write that profile. The control server merges `Imported` into the Profile and builds
// the update object; the driver only reads and sends.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvel::naukri {

struct Imported {
  std::optional<int> noticeDays;
  bool serving = false;
  std::string lastWorkingDay;         // YYYY-MM-DD, or empty
  std::optional<double> currentCTC;   // lakhs per year
  std::optional<double> expectedCTC;  // lakhs per year
  std::string city;
  double experienceYears = 0;                // 0 when not found
  std::map<std::string, double> skillYears;  // lower-case skill name -> years
  std::vector<std::string> keySkills;        // in the portal's order
  std::string headline;
  std::string profileID;  // the portal's profile id; never written out
  std::string text;       // the profile page's visible text; never written out
};

// Reads the candidate's facts from the portal's captured JSON answers (JSON texts, in the order
// their loading finished; undecodable ones are skipped) and, where they say nothing, from the
// profile page's visible text. Values are picked by member names wherever they stand.
Imported ParseImport(const std::vector<std::string>& documents, const std::string& pageText);

// A notice-period text: the days, whether it says the candidate is serving notice, and whether
// it gave a period at all.
struct Notice {
  int days = 0;
  bool serving = false;
  bool ok = false;
};
Notice ParseNotice(std::string_view text);

// The candidate's Naukri profile as a logged-in driver reaches it.
class ProfileAccess {
 public:
  virtual ~ProfileAccess() = default;
  virtual Result<Imported> ImportProfile() = 0;
  // Sends the profile-update object (JSON object text) for the portal's profile id.
  virtual Error UpdateProfile(std::string_view profileID, std::string_view fieldsJson) = 0;
};

}  // namespace quorvel::naukri
