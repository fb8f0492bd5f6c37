// The profile import capture and the profile refresh. Not built yet: nothing is captured and
// the refresh reports that it did not run.
#include "naukri/portal.h"

namespace quorvel::naukri {

void Portal::noteJSON(const cdp::Event&) {}
void Portal::addCaptured(std::string) {}

Error Portal::RefreshProfile() { return Error("the Naukri profile refresh is not available yet"); }

}  // namespace quorvel::naukri
