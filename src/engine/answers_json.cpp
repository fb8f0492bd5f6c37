#include "engine/answers_json.h"

#include "engine/json_fields.h"

namespace quorvel::engine {

namespace detail {

template <>
const std::vector<JsonField<Question>>& JsonFields() {
  static const std::vector<JsonField<Question>> t = {
      jsonField<&Question::text>("text"),
      jsonField<&Question::options>("options"),
      jsonField<&Question::kind>("kind"),
      jsonField<&Question::skills>("skills"),
      jsonField<&Question::suggestion>("suggestion"),
      jsonField<&Question::suggestFrom>("suggest_from"),
      jsonField<&Question::jobTitle>("job_title"),
      jsonField<&Question::company>("company"),
      jsonField<&Question::jobURL>("job_url"),
  };
  return t;
}

template <>
const std::vector<JsonField<SavedAnswer>>& JsonFields() {
  static const std::vector<JsonField<SavedAnswer>> t = {
      jsonField<&SavedAnswer::key>("key"),
      jsonField<&SavedAnswer::question>("question"),
      jsonField<&SavedAnswer::options>("options"),
      jsonField<&SavedAnswer::answer>("answer"),
      jsonField<&SavedAnswer::source>("source"),
      jsonField<&SavedAnswer::kind>("kind"),
      jsonField<&SavedAnswer::used>("used"),
      jsonField<&SavedAnswer::accepted>("accepted"),
      jsonField<&SavedAnswer::rejected>("rejected"),
      jsonField<&SavedAnswer::lastJob>("last_job"),
      jsonField<&SavedAnswer::firstSeen>("first_seen"),
      jsonField<&SavedAnswer::lastSeen>("last_seen"),
  };
  return t;
}

}  // namespace detail

OrderedJson ToJson(const Question& q) { return detail::EncodeJson(q); }
OrderedJson ToJson(const SavedAnswer& a) { return detail::EncodeJson(a); }
Question QuestionFromJson(const Json& j) { return detail::DecodeJson<Question>(j); }
SavedAnswer SavedAnswerFromJson(const Json& j) { return detail::DecodeJson<SavedAnswer>(j); }

}  // namespace quorvel::engine
