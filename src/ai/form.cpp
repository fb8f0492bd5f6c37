// The form-page planner: the values for one application-form page, and the button that moves on.
#include <fmt/format.h>

#include <memory>

#include "ai/detail.h"
#include "base/text.h"
#include "engine/form_json.h"
#include "textutil/textutil.h"

namespace quorvel::ai {
namespace detail {
namespace {

// Limit in bytes on the page's visible text alone. Fields and buttons go into the message whole,
// so a long page loses text but no field the model has to answer.
constexpr size_t kPageTextBytes = 4'000;

// Ends with the heading for the candidate's facts because the planner appends them directly after
// it. The reply members named here are what the code after parseReply relies on, so a renamed
// member has to change on both sides.
constexpr std::string_view kFormPrompt =
    "You fill in job application forms on company career sites (Workday, Greenhouse, Lever and custom pages) "
    "for the candidate described below. You get one page: its visible text, its fields (id, label, type, "
    "options, maximum length, current value) and its buttons. Return the values to enter.\n"
    "Rules:\n"
    "- Use only the candidate facts, the resume and earlier answers. Never invent employers, dates, degrees, "
    "numbers or skills.\n"
    "- Give one entry with id, value and sure for each field you can answer. \"sure\" is false when the "
    "facts "
    "do not clearly give the value (the candidate is then asked). Skip fields that already hold a correct "
    "value, and skip file fields (the resume is uploaded separately).\n"
    "- select and radio: the value is exactly one of the options. checkbox: \"yes\" to tick it, \"no\" to "
    "leave it.\n"
    "- Personal details come from the facts: name, e-mail, phone, city, current and expected CTC (in lakhs "
    "per "
    "annum unless the field says otherwise), notice period or last working day, total experience, current "
    "employer and title.\n"
    "- Legal declarations, consent and certification checkboxes: \"yes\" with sure false, so the candidate "
    "confirms.\n"
    "- Voluntary demographic questions (gender, disability, veteran status, ethnicity): the "
    "prefer-not-to-say "
    "or decline option with sure true when there is one, otherwise sure false.\n"
    "- Free text: first person, specific, within the field's maximum length (300 characters when none is "
    "given).\n"
    "- Start from the resume: when the page offers to autofill or apply with the resume, to upload the "
    "resume "
    "or to use the last application, \"next\" is that button - never a manual-application button while a "
    "resume option exists.\n"
    "- Fields already filled from the resume are kept unless they contradict the facts; then give the right "
    "value.\n"
    "- \"next\" is the exact text of the button that moves forward (such as Next, Continue, Save and "
    "continue, "
    "Submit application). \"final_submit\" is true when pressing it sends the application. \"done\" is true "
    "when the page says the application was submitted or received.\n"
    "- \"blocker\": when the page needs the candidate first (sign in, create an account or a password, a "
    "CAPTCHA, an e-mail or phone one-time code, a human check), a few words that say so and name the system "
    "(for example: sign in or create an account on Workday); otherwise empty.\n"
    "Reply with JSON only: {\"fills\": [{\"id\": \"...\", \"value\": \"...\", \"sure\": true}], \"next\": "
    "\"...\", \"final_submit\": false, \"done\": false, \"blocker\": \"\", \"note\": \"\"}.\n\n"
    "# The candidate (the only source of facts)\n";

// One Planner serves every page of a run. The model and facts are set once before the first call,
// and formCost carries over from page to page.
struct Planner : RunService {
  std::string model;
  std::string facts;
  // Lower-case copy of facts, kept so that checking each fill does not have to lower the whole
  // text again.
  std::string lowerFacts;
  double formCost = 0;

  Result<engine::FormPlan> operator()(const engine::FormPage& page) {
    // Facts go into the system message and the page into the user message, so only the latter
    // changes between calls. Each page is a fresh two-message conversation without earlier pages,
    // and the temperature is left unset.
    ChatRequest req{model,
                    {{"system", std::string(kFormPrompt) + facts}, {"user", formUserText(page)}},
                    3000,
                    std::nullopt};
    auto r = chat(client, ctx, key, req);
    if (!r) {
      warn("  AI form help unavailable: " + textutil::CollapseSpace(textutil::OneLine(r.error().message())));
      return fail(r.error());
    }
    // The cost is added before the reply is parsed, so a reply that turns out to be unusable still
    // counts towards the run's total.
    double cost = Cost(model, r->promptTokens, r->completionTokens);
    formCost += cost;
    info(fmt::format("  AI read the form page ({} fields): ₹{:.2f} · form AI cost this run: ₹{:.2f}",
                     page.fields.size(), cost, formCost));
    auto j = parseReply(r->content);
    if (!j || !j->is_object()) return fail("unexpected reply from OpenAI");
    engine::FormPlan plan = engine::FormPlanFromJson(*j);
    // These checks can only lower sure, never raise it. A value with something notInResume cannot
    // find in the facts, or one that claimsNothing recognises, stays in the plan but is put to the
    // candidate.
    for (auto& f : plan.fills) {
      if (!notInResume(f.value, lowerFacts).empty()) f.sure = false;
      if (claimsNothing(f.value)) f.sure = false;
    }
    // Blocker and note are free text from the model, so line breaks and repeated spaces are folded
    // to keep each on one line.
    plan.blocker = textutil::CollapseSpace(textutil::OneLine(plan.blocker));
    plan.note = textutil::CollapseSpace(textutil::OneLine(plan.note));
    return plan;
  }
};

}  // namespace

std::string formUserText(const engine::FormPage& page) {
  OrderedJson fields = OrderedJson::array();
  for (engine::FormField f : page.fields) {
    // The loop works on a copy of each field, so clearing the value leaves the caller's page
    // unchanged. The field itself is still listed, without its content, and the type matches in
    // any letter case.
    if (ToLowerASCII(f.type) == "password") f.value.clear();  // a password never goes to the service
    fields.push_back(engine::ToJson(f));
  }
  return fmt::format("Site: {}\nURL: {}\nTitle: {}\n\nVisible text:\n{}\n\nFields: {}\n\nButtons: {}",
                     page.ats, page.url, page.title, CutBytes(page.text, kPageTextBytes), DumpJson(fields),
                     Join(page.buttons, " | "));
}

}  // namespace detail

// Returns an empty function when no run service can be made, so callers must test the result
// before calling it.
engine::FormFunc NewFormFunc(const Client& client, const Context& ctx, const config::Profile& profile,
                             engine::Logger log) {
  auto p = detail::newRunService<detail::Planner>(client, ctx, std::move(log));
  if (!p) return nullptr;
  Settings s = detail::loadSettings();
  // The writer model comes first, then the general model, then the built-in default, so the
  // planner always has a model name.
  p->model = !s.writerModel.empty() ? s.writerModel : !s.model.empty() ? s.model : "gpt-4.1-mini";
  p->facts = detail::Facts(profile);
  p->lowerFacts = textutil::Lower(p->facts);
  // The lambda keeps p, so repeated calls reach the same Planner and its cost total keeps growing.
  return [p](const engine::FormPage& page) { return (*p)(page); };
}

}  // namespace quorvel::ai
