/*
 * Maps the user question and the remembered answer to and from JSON through one field table per
 * record type. The generic encoder and decoder work from these tables, so both directions share
 * the same key names, and the converters at the end only pick the record type.
 */
#include "engine/answers_json.h"

#include "base/json_fields.h"

namespace quorvel {

// The specialisations stand above the converters because the language wants them declared before a
// use that would instantiate the template.
template <>
const std::vector<JsonField<engine::Question>>& JsonFields() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const std::vector<JsonField<engine::Question>> t = {
      jsonField<&engine::Question::text>("text"),
      jsonField<&engine::Question::options>("options"),
      jsonField<&engine::Question::kind>("kind"),
      jsonField<&engine::Question::skills>("skills"),
      jsonField<&engine::Question::suggestion>("suggestion"),
      jsonField<&engine::Question::suggestFrom>("suggest_from"),
      jsonField<&engine::Question::jobTitle>("job_title"),
      jsonField<&engine::Question::company>("company"),
      jsonField<&engine::Question::jobURL>("job_url"),
  };
  return t;
}

template <>
const std::vector<JsonField<engine::SavedAnswer>>& JsonFields() {
  // A new member of the record needs a row here, or it is neither written nor read.
  static const std::vector<JsonField<engine::SavedAnswer>> t = {
      jsonField<&engine::SavedAnswer::key>("key"),
      jsonField<&engine::SavedAnswer::question>("question"),
      jsonField<&engine::SavedAnswer::options>("options"),
      jsonField<&engine::SavedAnswer::answer>("answer"),
      jsonField<&engine::SavedAnswer::source>("source"),
      jsonField<&engine::SavedAnswer::kind>("kind"),
      jsonField<&engine::SavedAnswer::used>("used"),
      jsonField<&engine::SavedAnswer::accepted>("accepted"),
      jsonField<&engine::SavedAnswer::rejected>("rejected"),
      jsonField<&engine::SavedAnswer::lastJob>("last_job"),
      jsonField<&engine::SavedAnswer::firstSeen>("first_seen"),
      jsonField<&engine::SavedAnswer::lastSeen>("last_seen"),
  };
  return t;
}

}  // namespace quorvel

namespace quorvel::engine {

OrderedJson ToJson(const Question& q) { return EncodeJson(q); }
OrderedJson ToJson(const SavedAnswer& a) { return EncodeJson(a); }
Question QuestionFromJson(const Json& j) { return DecodeJson<Question>(j); }
SavedAnswer SavedAnswerFromJson(const Json& j) { return DecodeJson<SavedAnswer>(j); }

}  // namespace quorvel::engine
