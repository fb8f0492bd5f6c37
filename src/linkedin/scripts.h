// The driver's page scripts, embedded from scripts/*.js at build time. Each script is the body
// of a function run after kCommon, with its arguments in ARGS; see Portal::script.
#pragma once

namespace quorvel::linkedin::scripts {

extern const char kCommon[];
extern const char kCards[];
extern const char kDetails[];
extern const char kScrollResults[];
extern const char kPageStart[];
extern const char kClickApply[];
extern const char kFindDialog[];
extern const char kClickButton[];
extern const char kTrackerCount[];
extern const char kTrackerIds[];
extern const char kJobLinks[];

}  // namespace quorvel::linkedin::scripts
