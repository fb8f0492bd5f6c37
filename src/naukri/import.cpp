// The profile import capture and the profile refresh. Not built yet: nothing is captured and
// the refresh reports that it did not run.
#include "naukri/driver.h"

namespace quorvel::naukri {

std::string Driver::importKind(std::string_view) { return ""; }
void Driver::addCaptured(std::string) {}

Error Driver::RefreshProfile() { return Error("the Naukri profile refresh is not available yet"); }

}  // namespace quorvel::naukri
