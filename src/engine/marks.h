// Close calls: skipped jobs whose stored screening reason shows they only just missed, each
// explained in one plain sentence. The stored reasons are read by their wording (the formats
// of screening.h and runner.h). The marks themselves are operations of DB (db.h).
#pragma once

#include <string>
#include <string_view>

#include "config/profile.h"
#include "engine/db.h"

namespace quorvel::engine {

// Mark statuses; both are never retried by the store.
inline constexpr std::string_view kByUserApplied = "by_user_applied";
inline constexpr std::string_view kByUserRemoved = "by_user_removed";

// One close call: the NeedsYouJob fields (reason is the stored screening reason, canApply
// always true), then why and kind. JSON keys: id, title, company, url, score, reason, when,
// can_apply, portal, company_url, why, kind.
struct CloseCall : NeedsYouJob {
  std::string why;   // the plain explanation
  std::string kind;  // "score", "match", "role", "tag", "ai" or "experience"
};

// What closeCall reads from one reason.
struct CloseVerdict {
  std::string why;
  std::string kind;
  bool close = false;
};
CloseVerdict closeCall(std::string_view reason, const config::Profile& profile);

// Sort position of a close call's kind ("role" and unknown kinds sort with "score").
int closeCallKindOrder(std::string_view kind);

}  // namespace quorvel::engine
