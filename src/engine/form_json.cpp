#include "engine/form_json.h"

#include <cmath>
#include <limits>

namespace quorvel::engine {

namespace {

OrderedJson strArray(const std::vector<std::string>& v) {
  OrderedJson a = OrderedJson::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

}  // namespace

OrderedJson ToJson(const Breakdown& b) {
  OrderedJson j = OrderedJson::object();
  j["Stack"] = b.stack;
  j["Freshness"] = b.freshness;
  j["Applicants"] = b.applicants;
  j["Location"] = b.location;
  j["Seniority"] = b.seniority;
  j["StackGroup"] = b.stackGroup;
  j["LocationMatch"] = b.locationMatch;
  j["TagMatch"] = b.tagMatch;
  return j;
}

Breakdown BreakdownFromJson(const Json& j) {
  Breakdown b;
  b.stack = JNum(j, "Stack");
  b.freshness = JNum(j, "Freshness");
  b.applicants = JNum(j, "Applicants");
  b.location = JNum(j, "Location");
  b.seniority = JNum(j, "Seniority");
  b.stackGroup = JStr(j, "StackGroup");
  b.locationMatch = JStr(j, "LocationMatch");
  b.tagMatch = JNum(j, "TagMatch");
  return b;
}

OrderedJson ToJson(const Job& job) {
  OrderedJson j = OrderedJson::object();
  j["id"] = job.id;
  j["portal"] = job.portal;
  j["title"] = job.title;
  j["company"] = job.company;
  j["url"] = job.url;
  j["locations"] = strArray(job.locations);
  j["exp_min"] = job.expMin;
  j["exp_max"] = job.expMax;
  j["posted_hours"] = job.postedHours;
  j["skills"] = strArray(job.skills);
  j["applicants"] = job.applicants;
  j["apply_type"] = job.applyType;
  j["remote"] = job.remote;
  j["salary"] = job.salary;
  j["salary_max_lpa"] = job.salaryMaxLPA;
  j["company_url"] = job.companyURL;
  j["company_rating"] = job.companyRating;
  j["skills_derived"] = job.skillsDerived;
  j["search_query"] = job.searchQuery;
  j["score"] = job.score;
  j["breakdown"] = ToJson(job.breakdown);
  return j;
}

Job JobFromJson(const Json& j) {
  Job job;
  job.id = JStr(j, "id");
  job.portal = JStr(j, "portal");
  job.title = JStr(j, "title");
  job.company = JStr(j, "company");
  job.url = JStr(j, "url");
  job.locations = JStrs(j, "locations");
  job.expMin = JInt(j, "exp_min", -1);
  job.expMax = JInt(j, "exp_max", -1);
  job.postedHours = JNum(j, "posted_hours", -1);
  job.skills = JStrs(j, "skills");
  job.applicants = JInt(j, "applicants", -1);
  job.applyType = JStr(j, "apply_type", std::string(kApplyUnknown));
  job.remote = JBool(j, "remote");
  job.salary = JStr(j, "salary");
  job.salaryMaxLPA = JNum(j, "salary_max_lpa");
  job.companyURL = JStr(j, "company_url");
  job.companyRating = JNum(j, "company_rating");
  job.skillsDerived = JBool(j, "skills_derived");
  job.searchQuery = JStr(j, "search_query");
  job.score = JNum(j, "score");
  if (j.is_object()) {
    auto it = j.find("breakdown");
    if (it != j.end()) job.breakdown = BreakdownFromJson(*it);
  }
  return job;
}

OrderedJson ToJson(const FormField& f) {
  OrderedJson j = OrderedJson::object();
  j["id"] = f.id;
  j["label"] = f.label;
  j["type"] = f.type;
  j["required"] = f.required;
  if (!f.options.empty()) j["options"] = strArray(f.options);
  if (f.maxLen != 0) j["max_len"] = f.maxLen;
  if (!f.value.empty()) j["value"] = f.value;
  return j;
}

FormField FormFieldFromJson(const Json& j) {
  FormField f;
  f.id = JStr(j, "id");
  f.label = JStr(j, "label");
  f.type = JStr(j, "type");
  f.required = JBool(j, "required");
  f.options = JStrs(j, "options");
  f.maxLen = JInt(j, "max_len", 0);
  f.value = JStr(j, "value");
  return f;
}

OrderedJson ToJson(const FormPage& p) {
  OrderedJson j = OrderedJson::object();
  j["url"] = p.url;
  j["title"] = p.title;
  j["ats"] = p.ats;
  j["text"] = p.text;
  OrderedJson fields = OrderedJson::array();
  for (const auto& f : p.fields) fields.push_back(ToJson(f));
  j["fields"] = std::move(fields);
  j["buttons"] = strArray(p.buttons);
  return j;
}

FormPage FormPageFromJson(const Json& j) {
  FormPage p;
  p.url = JStr(j, "url");
  p.title = JStr(j, "title");
  p.ats = JStr(j, "ats");
  p.text = JStr(j, "text");
  if (j.is_object()) {
    auto it = j.find("fields");
    if (it != j.end() && it->is_array())
      for (const auto& f : *it)
        if (f.is_object()) p.fields.push_back(FormFieldFromJson(f));
  }
  p.buttons = JStrs(j, "buttons");
  return p;
}

OrderedJson ToJson(const FormFill& f) {
  OrderedJson j = OrderedJson::object();
  j["id"] = f.id;
  j["value"] = f.value;
  j["sure"] = f.sure;
  return j;
}

FormFill FormFillFromJson(const Json& j) {
  FormFill f;
  f.id = JStr(j, "id");
  f.value = JStr(j, "value");
  f.sure = JBool(j, "sure");
  return f;
}

OrderedJson ToJson(const FormPlan& p) {
  OrderedJson j = OrderedJson::object();
  OrderedJson fills = OrderedJson::array();
  for (const auto& f : p.fills) fills.push_back(ToJson(f));
  j["fills"] = std::move(fills);
  j["next"] = p.next;
  j["final_submit"] = p.finalSubmit;
  j["done"] = p.done;
  j["blocker"] = p.blocker;
  j["note"] = p.note;
  return j;
}

FormPlan FormPlanFromJson(const Json& j) {
  FormPlan p;
  if (j.is_object()) {
    auto it = j.find("fills");
    if (it != j.end() && it->is_array())
      for (const auto& f : *it)
        if (f.is_object()) p.fills.push_back(FormFillFromJson(f));
  }
  p.next = JStr(j, "next");
  p.finalSubmit = JBool(j, "final_submit");
  p.done = JBool(j, "done");
  p.blocker = JStr(j, "blocker");
  p.note = JStr(j, "note");
  return p;
}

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
