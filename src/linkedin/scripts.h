// The driver's page scripts, embedded from scripts/*.js at build time. Each script is the body
// of a function run after kCommon, with its arguments in ARGS; see Portal::script.
#pragma once

#include <string_view>

namespace quorvel::linkedin::scripts {

extern const std::string_view kCommon;
extern const std::string_view kCards;
extern const std::string_view kDetails;
extern const std::string_view kScrollResults;
extern const std::string_view kPageStart;
extern const std::string_view kClickApply;
extern const std::string_view kFindDialog;
extern const std::string_view kClickButton;
extern const std::string_view kTrackerCount;
extern const std::string_view kTrackerIds;
extern const std::string_view kJobLinks;

}  // namespace quorvel::linkedin::scripts
