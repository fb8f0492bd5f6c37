// The profile's JSON form, as the control server sends it to the page and reads it back.
// Include only where JSON is handled (nlohmann is heavy).
#pragma once
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "config/profile.h"

namespace quorvel::config {

// Every key of the JSON form, `name` included and the snapshot's `profile_id` never; an
// absent optional value is null.
nlohmann::ordered_json ToJson(const Profile& p);

// Lays a JSON object over `p` with the profile file's rules: present keys replace, lists
// replace whole, maps are merged key by key, null empties a list, a map or an optional,
// unknown keys are ignored. A value of the wrong type fails with its key and leaves `p`
// unchanged.
Error ApplyJson(Profile& p, const nlohmann::ordered_json& j);

}  // namespace quorvel::config
