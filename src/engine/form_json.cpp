/*
 * Converts job ads, score breakdowns and form records to JSON and back through one table per
 * record type. A table pairs each JSON member name with a record member, and the encoder and the
 * decoder both work from it, so a name cannot differ between writing and reading. Records nest: a
 * job holds a breakdown, a page holds form fields and a plan holds fills. The specializations
 * stand above the conversion functions because C++ wants a specialization declared before a use
 * that would instantiate the template. ParseFormPage and ParseFormPlan start from raw text and are
 * the functions here that can report an error.
 */
#include "engine/form_json.h"

#include "base/json_fields.h"

namespace quorvel {

// No template argument is written out: the compiler deduces the record type from the return type,
// so that type alone decides which record the table serves.
template <>
const std::vector<JsonField<engine::Breakdown>>& JsonFields() {
  // Built once, on the first call, and kept for the rest of the program, so the returned reference
  // stays valid. The other tables work the same way.
  static const std::vector<JsonField<engine::Breakdown>> t = {
      jsonField<&engine::Breakdown::stack>("Stack"),
      jsonField<&engine::Breakdown::freshness>("Freshness"),
      jsonField<&engine::Breakdown::applicants>("Applicants"),
      jsonField<&engine::Breakdown::location>("Location"),
      jsonField<&engine::Breakdown::seniority>("Seniority"),
      jsonField<&engine::Breakdown::stackGroup>("StackGroup"),
      jsonField<&engine::Breakdown::locationMatch>("LocationMatch"),
      jsonField<&engine::Breakdown::tagMatch>("TagMatch"),
  };
  return t;
}

// Every field but description and prevReason.
template <>
const std::vector<JsonField<engine::Job>>& JsonFields() {
  // The order of the entries is the order of the members in the written text. Renaming a key makes
  // JSON written earlier lose that member on reading, without an error.
  static const std::vector<JsonField<engine::Job>> t = {
      jsonField<&engine::Job::id>("id"),
      jsonField<&engine::Job::portal>("portal"),
      jsonField<&engine::Job::title>("title"),
      jsonField<&engine::Job::company>("company"),
      jsonField<&engine::Job::url>("url"),
      jsonField<&engine::Job::locations>("locations"),
      jsonField<&engine::Job::expMin>("exp_min"),
      jsonField<&engine::Job::expMax>("exp_max"),
      jsonField<&engine::Job::postedHours>("posted_hours"),
      jsonField<&engine::Job::skills>("skills"),
      jsonField<&engine::Job::applicants>("applicants"),
      jsonField<&engine::Job::applyType>("apply_type"),
      jsonField<&engine::Job::remote>("remote"),
      jsonField<&engine::Job::salary>("salary"),
      jsonField<&engine::Job::salaryMaxLPA>("salary_max_lpa"),
      jsonField<&engine::Job::companyURL>("company_url"),
      jsonField<&engine::Job::companyRating>("company_rating"),
      jsonField<&engine::Job::skillsDerived>("skills_derived"),
      jsonField<&engine::Job::searchQuery>("search_query"),
      jsonField<&engine::Job::score>("score"),
      jsonField<&engine::Job::breakdown>("breakdown"),
  };
  return t;
}

template <>
const std::vector<JsonField<engine::FormField>>& JsonFields() {
  // A text field without options, length limit or value is written with just id, label, type and
  // required. Nothing is lost, since a missing member reads back as empty or 0.
  static const std::vector<JsonField<engine::FormField>> t = {
      jsonField<&engine::FormField::id>("id"),
      jsonField<&engine::FormField::label>("label"),
      jsonField<&engine::FormField::type>("type"),
      jsonField<&engine::FormField::required>("required"),
      jsonField<&engine::FormField::options>("options", kOmitEmpty),
      jsonField<&engine::FormField::maxLen>("max_len", kOmitEmpty),
      jsonField<&engine::FormField::value>("value", kOmitEmpty),
  };
  return t;
}

template <>
const std::vector<JsonField<engine::FormPage>>& JsonFields() {
  static const std::vector<JsonField<engine::FormPage>> t = {
      jsonField<&engine::FormPage::url>("url"),       jsonField<&engine::FormPage::title>("title"),
      jsonField<&engine::FormPage::ats>("ats"),       jsonField<&engine::FormPage::text>("text"),
      jsonField<&engine::FormPage::fields>("fields"), jsonField<&engine::FormPage::buttons>("buttons"),
  };
  return t;
}

template <>
const std::vector<JsonField<engine::FormFill>>& JsonFields() {
  // Without kOmitEmpty a member is written even when empty, so an unsure fill still carries
  // "sure": false.
  static const std::vector<JsonField<engine::FormFill>> t = {
      jsonField<&engine::FormFill::id>("id"),
      jsonField<&engine::FormFill::value>("value"),
      jsonField<&engine::FormFill::sure>("sure"),
  };
  return t;
}

template <>
const std::vector<JsonField<engine::FormPlan>>& JsonFields() {
  static const std::vector<JsonField<engine::FormPlan>> t = {
      jsonField<&engine::FormPlan::fills>("fills"),
      jsonField<&engine::FormPlan::next>("next"),
      jsonField<&engine::FormPlan::finalSubmit>("final_submit"),
      jsonField<&engine::FormPlan::done>("done"),
      jsonField<&engine::FormPlan::blocker>("blocker"),
      jsonField<&engine::FormPlan::note>("note"),
  };
  return t;
}

}  // namespace quorvel

namespace quorvel::engine {

// The argument's type picks the table. The result is OrderedJson because plain nlohmann JSON sorts
// its keys and would lose the table's order.
OrderedJson ToJson(const Breakdown& b) { return EncodeJson(b); }
OrderedJson ToJson(const Job& job) { return EncodeJson(job); }
OrderedJson ToJson(const FormField& f) { return EncodeJson(f); }
OrderedJson ToJson(const FormPage& p) { return EncodeJson(p); }
OrderedJson ToJson(const FormFill& f) { return EncodeJson(f); }
OrderedJson ToJson(const FormPlan& p) { return EncodeJson(p); }

Breakdown BreakdownFromJson(const Json& j) { return DecodeJson<Breakdown>(j); }
Job JobFromJson(const Json& j) { return DecodeJson<Job>(j); }
FormField FormFieldFromJson(const Json& j) { return DecodeJson<FormField>(j); }
FormPage FormPageFromJson(const Json& j) { return DecodeJson<FormPage>(j); }
FormFill FormFillFromJson(const Json& j) { return DecodeJson<FormFill>(j); }
FormPlan FormPlanFromJson(const Json& j) { return DecodeJson<FormPlan>(j); }

Result<FormPage> ParseFormPage(std::string_view text) {
  auto j = ParseJson(text);
  if (!j) return fail(j.error());
  // Valid JSON such as [] or null gets past the parser; decoding it would give an empty page that
  // looks like a real one. An empty object {} is accepted and gives just that, so callers must
  // expect blank members.
  if (!j->is_object()) return fail("the form page is not a JSON object");
  return FormPageFromJson(*j);
}

// Success means only that the text was a JSON object. A member of the wrong type is not an error
// but keeps its zero value, so the caller has to judge whether the plan is usable.
Result<FormPlan> ParseFormPlan(std::string_view text) {
  auto j = ParseJson(text);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail("the form plan is not a JSON object");
  return FormPlanFromJson(*j);
}

}  // namespace quorvel::engine
