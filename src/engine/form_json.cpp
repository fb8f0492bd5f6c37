#include "engine/form_json.h"

#include "engine/json_fields.h"

namespace quorvel::engine {

namespace detail {

template <>
const std::vector<JsonField<Breakdown>>& JsonFields() {
  static const std::vector<JsonField<Breakdown>> t = {
      jsonField<&Breakdown::stack>("Stack"),
      jsonField<&Breakdown::freshness>("Freshness"),
      jsonField<&Breakdown::applicants>("Applicants"),
      jsonField<&Breakdown::location>("Location"),
      jsonField<&Breakdown::seniority>("Seniority"),
      jsonField<&Breakdown::stackGroup>("StackGroup"),
      jsonField<&Breakdown::locationMatch>("LocationMatch"),
      jsonField<&Breakdown::tagMatch>("TagMatch"),
  };
  return t;
}

// Every field but description and prevReason.
template <>
const std::vector<JsonField<Job>>& JsonFields() {
  static const std::vector<JsonField<Job>> t = {
      jsonField<&Job::id>("id"),
      jsonField<&Job::portal>("portal"),
      jsonField<&Job::title>("title"),
      jsonField<&Job::company>("company"),
      jsonField<&Job::url>("url"),
      jsonField<&Job::locations>("locations"),
      jsonField<&Job::expMin>("exp_min"),
      jsonField<&Job::expMax>("exp_max"),
      jsonField<&Job::postedHours>("posted_hours"),
      jsonField<&Job::skills>("skills"),
      jsonField<&Job::applicants>("applicants"),
      jsonField<&Job::applyType>("apply_type"),
      jsonField<&Job::remote>("remote"),
      jsonField<&Job::salary>("salary"),
      jsonField<&Job::salaryMaxLPA>("salary_max_lpa"),
      jsonField<&Job::companyURL>("company_url"),
      jsonField<&Job::companyRating>("company_rating"),
      jsonField<&Job::skillsDerived>("skills_derived"),
      jsonField<&Job::searchQuery>("search_query"),
      jsonField<&Job::score>("score"),
      jsonField<&Job::breakdown>("breakdown"),
  };
  return t;
}

template <>
const std::vector<JsonField<FormField>>& JsonFields() {
  static const std::vector<JsonField<FormField>> t = {
      jsonField<&FormField::id>("id"),
      jsonField<&FormField::label>("label"),
      jsonField<&FormField::type>("type"),
      jsonField<&FormField::required>("required"),
      jsonField<&FormField::options>("options", kOmitEmpty),
      jsonField<&FormField::maxLen>("max_len", kOmitEmpty),
      jsonField<&FormField::value>("value", kOmitEmpty),
  };
  return t;
}

template <>
const std::vector<JsonField<FormPage>>& JsonFields() {
  static const std::vector<JsonField<FormPage>> t = {
      jsonField<&FormPage::url>("url"),       jsonField<&FormPage::title>("title"),
      jsonField<&FormPage::ats>("ats"),       jsonField<&FormPage::text>("text"),
      jsonField<&FormPage::fields>("fields"), jsonField<&FormPage::buttons>("buttons"),
  };
  return t;
}

template <>
const std::vector<JsonField<FormFill>>& JsonFields() {
  static const std::vector<JsonField<FormFill>> t = {
      jsonField<&FormFill::id>("id"),
      jsonField<&FormFill::value>("value"),
      jsonField<&FormFill::sure>("sure"),
  };
  return t;
}

template <>
const std::vector<JsonField<FormPlan>>& JsonFields() {
  static const std::vector<JsonField<FormPlan>> t = {
      jsonField<&FormPlan::fills>("fills"),
      jsonField<&FormPlan::next>("next"),
      jsonField<&FormPlan::finalSubmit>("final_submit"),
      jsonField<&FormPlan::done>("done"),
      jsonField<&FormPlan::blocker>("blocker"),
      jsonField<&FormPlan::note>("note"),
  };
  return t;
}

}  // namespace detail

OrderedJson ToJson(const Breakdown& b) { return detail::EncodeJson(b); }
OrderedJson ToJson(const Job& job) { return detail::EncodeJson(job); }
OrderedJson ToJson(const FormField& f) { return detail::EncodeJson(f); }
OrderedJson ToJson(const FormPage& p) { return detail::EncodeJson(p); }
OrderedJson ToJson(const FormFill& f) { return detail::EncodeJson(f); }
OrderedJson ToJson(const FormPlan& p) { return detail::EncodeJson(p); }

Breakdown BreakdownFromJson(const Json& j) { return detail::DecodeJson<Breakdown>(j); }
Job JobFromJson(const Json& j) { return detail::DecodeJson<Job>(j); }
FormField FormFieldFromJson(const Json& j) { return detail::DecodeJson<FormField>(j); }
FormPage FormPageFromJson(const Json& j) { return detail::DecodeJson<FormPage>(j); }
FormFill FormFillFromJson(const Json& j) { return detail::DecodeJson<FormFill>(j); }
FormPlan FormPlanFromJson(const Json& j) { return detail::DecodeJson<FormPlan>(j); }

Result<FormPage> ParseFormPage(std::string_view text) {
  auto j = ParseJson(text);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail("the form page is not a JSON object");
  return FormPageFromJson(*j);
}

Result<FormPlan> ParseFormPlan(std::string_view text) {
  auto j = ParseJson(text);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail("the form plan is not a JSON object");
  return FormPlanFromJson(*j);
}

}  // namespace quorvel::engine
