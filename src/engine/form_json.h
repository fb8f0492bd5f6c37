// JSON forms of the shared engine records (nlohmann; include only where JSON is handled).
// Writing keeps the field order of the records; reading outside input never throws, and
// members that are missing or of the wrong type keep their zero values.
#pragma once

#include <string_view>

#include "base/json.h"
#include "engine/types.h"

namespace quorvel::engine {

// The job ad as written out: every field but description and prevReason; the breakdown
// under "breakdown" with the field names Stack, Freshness, ... TagMatch.
OrderedJson ToJson(const Job& job);
OrderedJson ToJson(const Breakdown& b);
// A job read back; absent members keep the NewJob() markers.
Job JobFromJson(const Json& j);
Breakdown BreakdownFromJson(const Json& j);

// options, max_len and value are left out when empty / 0.
OrderedJson ToJson(const FormField& f);
OrderedJson ToJson(const FormPage& p);
OrderedJson ToJson(const FormFill& f);
OrderedJson ToJson(const FormPlan& p);

FormField FormFieldFromJson(const Json& j);
FormPage FormPageFromJson(const Json& j);
FormFill FormFillFromJson(const Json& j);
FormPlan FormPlanFromJson(const Json& j);

// Text to record; an error when the text is not a JSON object.
Result<FormPage> ParseFormPage(std::string_view text);
Result<FormPlan> ParseFormPlan(std::string_view text);

}  // namespace quorvel::engine
