// The AI suggestion endpoints, run inside their requests, and the progress the page polls
// meanwhile. Nothing they produce is saved to the profile.
#include "ui/suggest.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/clock.h"
#include "base/json_fields.h"
#include "base/text.h"
#include "config/profile_json.h"
#include "resume/resume.h"
#include "textutil/textutil.h"
#include "ui/core.h"
#include "ui/tasks.h"

namespace quorvel::ui {

namespace {

// Serves the page's AI requests inside the request itself: each endpoint loads the profile, calls
// the AI, and answers with one JSON object holding the result and its cost. The two longer ones
// open a progress record first, feed it through phase, and close it through Finisher on whichever
// way they leave; a separate poll reads that record. The reply structs get their JSON form from
// field tables, which stand between the helpers and the endpoints because explicit specialisations
// must be declared before the code that uses them.
constexpr size_t kMaxSkills = 48;
// Bytes of a skill-years body that are parsed. A longer body is cut there rather than refused, so
// a list running past it ends in the middle and is answered as bad data.
constexpr size_t kSkillBodyLimit = 262144;

// Rupees with two decimals; fmt, not printf, so the window's locale never makes it "0,25".
std::string money(double rupees) { return fmt::format("{:.2f}", rupees); }

// Job types in the profile's JSON form.
OrderedJson stacksJson(const std::vector<config::Stack>& stacks) {
  // The stacks pass through an otherwise empty profile so that the one encoder of profiles decides
  // their form, and a suggestion looks just like a saved job type.
  config::Profile holder;
  holder.search.stacks = stacks;
  return config::ToJson(holder)["search"]["stacks"];
}

// Finishes its record on every way out; an early return counts as stopped.
class Finisher {
 public:
  explicit Finisher(AIProgress::FinishFunc f) : f_(std::move(f)) {}
  ~Finisher() {
    if (f_) f_(Error("stopped"), 0);
  }
  void operator()(const Error& err, double cost) {
    if (!f_) return;
    // The callback is taken out and f_ cleared before the call, so the destructor and a second
    // call find nothing to do. The explicit nullptr matters: a moved-from std::function need not
    // be empty.
    auto f = std::move(f_);
    f_ = nullptr;
    f(err, cost);
  }

 private:
  AIProgress::FinishFunc f_;
};

// The replies of the endpoints; job types are in the profile's JSON form. A reply of rules or
// of no request costs a whole 0.
struct RulesReply {
  OrderedJson stacks;
  std::string source = "rules";
  int cost = 0;
};
struct PlanReply {
  OrderedJson stacks;
  std::vector<std::string> areas, roles;
  std::vector<ai::Extra> extra;
  std::vector<ai::SkillYear> skillYears;
  std::string source = "ai";
  double cost = 0;
};
struct StackReply {
  OrderedJson stack;
  double cost = 0;
};
// Cost is int for the reply made without a request, which sends a plain 0, and double for a reply
// the AI was paid for.
template <class Cost>
struct YearsReply {
  std::vector<ai::SkillYear> skills;
  Cost cost = 0;
};

}  // namespace

}  // namespace quorvel::ui

namespace quorvel {

// The type argument is deduced from the return type, which is what tells these specialisations
// apart.
template <>
const std::vector<JsonField<ai::SkillYear>>& JsonFields() {
  static const std::vector<JsonField<ai::SkillYear>> t = {
      jsonField<&ai::SkillYear::skill>("skill"),
      jsonField<&ai::SkillYear::years>("years"),
      jsonField<&ai::SkillYear::why>("why"),
  };
  return t;
}

template <>
const std::vector<JsonField<ai::Extra>>& JsonFields() {
  static const std::vector<JsonField<ai::Extra>> t = {
      jsonField<&ai::Extra::area>("area"),
      jsonField<&ai::Extra::years>("years"),
  };
  return t;
}

template <>
const std::vector<JsonField<ui::RulesReply>>& JsonFields() {
  using ui::RulesReply;
  static const std::vector<JsonField<RulesReply>> t = {
      jsonField<&RulesReply::stacks>("stacks"),
      jsonField<&RulesReply::source>("source"),
      jsonField<&RulesReply::cost>("cost"),
  };
  return t;
}

template <>
const std::vector<JsonField<ui::PlanReply>>& JsonFields() {
  using ui::PlanReply;
  static const std::vector<JsonField<PlanReply>> t = {
      jsonField<&PlanReply::stacks>("stacks"),
      jsonField<&PlanReply::areas>("areas"),
      jsonField<&PlanReply::roles>("roles"),
      jsonField<&PlanReply::extra>("extra"),
      jsonField<&PlanReply::skillYears>("skill_years"),
      jsonField<&PlanReply::source>("source"),
      jsonField<&PlanReply::cost>("cost"),
  };
  return t;
}

template <>
const std::vector<JsonField<ui::StackReply>>& JsonFields() {
  using ui::StackReply;
  static const std::vector<JsonField<StackReply>> t = {
      jsonField<&StackReply::stack>("stack"),
      jsonField<&StackReply::cost>("cost"),
  };
  return t;
}

// One table body for both cost types. A function template cannot be partially specialised, so the
// two full specialisations below forward here, and each cost type has its own static table.
template <class Cost>
static const std::vector<JsonField<ui::YearsReply<Cost>>>& yearsFields() {
  using R = ui::YearsReply<Cost>;
  static const std::vector<JsonField<R>> t = {
      jsonField<&R::skills>("skills"),
      jsonField<&R::cost>("cost"),
  };
  return t;
}
template <>
const std::vector<JsonField<ui::YearsReply<int>>>& JsonFields() {
  return yearsFields<int>();
}
template <>
const std::vector<JsonField<ui::YearsReply<double>>>& JsonFields() {
  return yearsFields<double>();
}

}  // namespace quorvel

namespace quorvel::ui {

ai::ProgressFunc phase(AIProgress::ProgressFunc progress, int lo, int hi) {
  // Maps a call's own steps onto its share of the bar in whole numbers: with lo 70 and hi 100,
  // step 1 of 2 gives 70 + 1 * 30 / 2 = 85 of 100. A total of 0 counts as 1, so there is no
  // division by zero.
  return [progress = std::move(progress), lo, hi](int a, int b, std::string_view step) {
    progress(lo + a * (hi - lo) / std::max(b, 1), 100, step);
  };
}

std::vector<std::string> blankSkills(const config::Profile& p) {
  std::vector<std::string> out;
  for (const auto& [skill, years] : p.answers.skillYears)  // a map: ascending byte order
    if (years <= 0 && !textutil::TrimSpace(skill).empty()) out.push_back(skill);
  if (out.size() > kMaxSkills) out.resize(kMaxSkills);
  return out;
}

// ---- the endpoints ----

void suggestStacks(Core& c, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  if (p->user.resume.empty()) return fail(res, 400, "Upload your resume first");
  engine::Logger log = profileLog(c.act, *p);
  // A handler learns nothing of its peer going away: the AI calls end at their own deadlines,
  // or when the server stops.
  Context ctx = c.life.WithCancel();
  AIProgress::Handles h = c.progress.start(p->name, "suggest-stacks", "Reading your resume…");
  // Declared right after the start, so every return below closes the record.
  Finisher finish(h.finish);
  auto plan = ai::SuggestStacks(c.aiClient, ctx, *p, phase(h.progress, 0, 70));
  if (!plan.value) {
    // Closes the record with the AI's error and cost before the cases part, so even a request that
    // the rules go on to answer shows there as failed.
    finish(plan.value.error(), plan.cost);
    // A missing key is the one failure that falls back to the rules; others are answered 502.
    if (!is(plan.value.error(), ai::ErrNoKey))
      return fail(res, 502, "AI suggestion failed: " + plan.value.error().message());
    std::string headline = p->user.headline;
    std::vector<std::string> skills = p->user.keySkills;
    // What the profile already holds wins. The resume is parsed when either is empty, and fills
    // just the empty one: a saved headline with no skills keeps the headline and takes the parsed
    // skills.
    if (headline.empty() || skills.empty()) {
      auto text = resume::ExtractText(p->ResumePath());
      if (!text) return fail(res, 400, "Could not read the resume: " + text.error().message());
      resume::ParsedResume parsed = resume::Parse(*text);
      if (headline.empty()) headline = parsed.headline;
      if (skills.empty()) skills = parsed.skills;
    }
    auto stacks = resume::SuggestRuleStacks(headline, skills);
    RulesReply reply;
    // No rule matching gives null here, while the AI reply below gives an empty list.
    reply.stacks = stacks.empty() ? OrderedJson(nullptr) : stacksJson(stacks);
    return writeJson(res, EncodeJson(reply));
  }
  // The second AI call takes the last 30 percent of the bar. Its failure does not fail the
  // request: the job types are still sent, with no skill years, and having no skills to date is
  // not even logged.
  auto years = ai::SkillYears(c.aiClient, ctx, *p, blankSkills(*p), phase(h.progress, 70, 100));
  // Both calls count, the second one even when it failed: 0.20 and 0.05 are reported as 0.25.
  const double cost = plan.cost + years.cost;
  std::vector<ai::SkillYear> rows;
  if (years.value)
    rows = std::move(*years.value);
  else if (!is(years.value.error(), ai::ErrNoSkills))
    log("warn", "Could not read your years per skill from the resume: " + years.value.error().message());
  // An empty Error means success, so the record ends well even if the years could not be read.
  finish({}, cost);
  const ai::StackSuggestions& s = *plan.value;
  log("info", "AI suggested " + std::to_string(s.stacks.size()) + " job types covering " +
                  std::to_string(s.areas.size()) + " skill areas and dated " + std::to_string(rows.size()) +
                  " skills from your resume (₹" + money(cost) + ")");
  PlanReply reply;
  reply.stacks = s.stacks.empty() ? OrderedJson::array() : stacksJson(s.stacks);
  reply.areas = s.areas;
  reply.roles = s.roles;
  reply.extra = s.extra;
  reply.skillYears = std::move(rows);
  reply.cost = cost;
  writeJson(res, EncodeJson(reply));
}

void suggestOneStack(Core& c, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  Body b = decodeBody(req.body());
  auto it = b.obj.find("area");
  // An area that is missing or not a text becomes empty, and so gets the same 400 as a blank one.
  const std::string area = it != b.obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  if (!b.ok || textutil::TrimSpace(area).empty()) return fail(res, 400, "name the skill or area");
  auto one = ai::SuggestOneStack(c.aiClient, c.life.WithCancel(), *p, area);
  if (!one.value) return fail(res, 502, "AI suggestion failed: " + one.value.error().message());
  profileLog(c.act, *p)("info", "AI built a job type for " + Quoted(area) + " (₹" + money(one.cost) + ")");
  StackReply reply;
  // Encoded as a list of one and taken out again, to share the form of the full suggestion.
  reply.stack = stacksJson({*one.value})[0];
  reply.cost = one.cost;
  writeJson(res, EncodeJson(reply));
}

void skillYears(Core& c, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  if (p->user.resume.empty()) return fail(res, 400, "Upload your resume first");
  std::vector<std::string> skills;
  const std::string length = req.header("Content-Length");
  // The body is optional: with no length, or a length of 0, the skills come from the profile.
  if (!length.empty() && length != "0") {
    auto parsed = ParseJson(std::string_view(req.body()).substr(0, kSkillBodyLimit));
    if (!parsed) return fail(res, 400, "bad data: " + parsed.error().message());
    Json& body = *parsed;
    // An object without skills, or with null there, is accepted and also falls back to the
    // profile's blank skills.
    if (body.is_object() && body.contains("skills") && !body["skills"].is_null()) {
      if (!body["skills"].is_array()) return fail(res, 400, "bad data: skills is not a list of texts");
      for (const auto& s : body["skills"]) {
        if (!s.is_string()) return fail(res, 400, "bad data: skills is not a list of texts");
        skills.push_back(s.get<std::string>());
      }
    } else if (!body.is_object()) {
      return fail(res, 400, "bad data: the body is not an object");
    }
  }
  if (skills.empty()) skills = blankSkills(*p);
  // Nothing to date is a success with a null-cost empty reply, given before a progress record is
  // opened or the AI is called.
  if (skills.empty()) return writeJson(res, EncodeJson(YearsReply<int>{}));
  // Bounds a list sent by the page; blankSkills has already bounded its own.
  if (skills.size() > kMaxSkills) skills.resize(kMaxSkills);
  AIProgress::Handles h = c.progress.start(p->name, "skill-years", "Reading your resume…");
  Finisher finish(h.finish);
  auto years = ai::SkillYears(c.aiClient, c.life.WithCancel(), *p, skills, phase(h.progress, 0, 100));
  finish(years.value ? Error() : years.value.error(), years.cost);
  if (!years.value) {
    // Without a key there are no rules to fall back on here, so the user is told how to add one,
    // with a 400 rather than the 502 of a failed call.
    if (is(years.value.error(), ai::ErrNoKey))
      return fail(res, 400,
                  "Save an OpenAI key under You → Answers & AI; then the app reads your years per skill from "
                  "your resume.");
    return fail(res, 502, "Could not read your years per skill: " + years.value.error().message());
  }
  profileLog(c.act, *p)("info", "AI read the years of " + std::to_string(years.value->size()) +
                                    " skills from your resume (₹" + money(years.cost) + ")");
  YearsReply<double> reply;
  // Moves the rows out, so it must come after the log line that counts them.
  reply.skills = std::move(*years.value);
  reply.cost = years.cost;
  writeJson(res, EncodeJson(reply));
}

void aiProgress(const AIProgress& progress, const Request& req, HttpReply& res) {
  writeJson(res, toJson(progress.get(req.var("name"))));
}

}  // namespace quorvel::ui
