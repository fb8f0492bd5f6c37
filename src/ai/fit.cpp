// The job-fit check: would a recruiter see the candidate as a fit for this job?
#include <fmt/format.h>

#include <memory>

#include "ai/detail.h"
#include "base/text.h"
#include "textutil/textutil.h"

namespace quorvel::ai {
namespace detail {
namespace {

// Asks the chat service whether a job suits the candidate and turns the reply into a verdict.
// NewFitFunc builds the system text once, from the fixed rules and the candidate's facts and
// roles; each job then goes out as a separate user message with no memory of earlier jobs. The
// check only filters when it has a clear answer: a failed request or an unreadable reply yields a
// default Fit, which lets the job through.
constexpr size_t kDescriptionBytes = 6'000;

// The text ends with the candidate heading because fitCandidate's output is appended straight
// after it. The JSON keys requested here are the ones readVerdict looks up, with the same types,
// so renaming one here alone would make verdicts unreadable or lose their reasons.
constexpr std::string_view kFitPrompt =
    "You screen jobs for the candidate described below before an application is sent. The candidate can be "
    "in any profession. A recruiter shortlists a candidate whose role and core skills match, even when the "
    "ad's wish-list names tools or skills the candidate has not used. Judge exactly like that recruiter, "
    "from the candidate's resume and profile alone.\n\n"
    "Set \"match\" to false ONLY for one of these four reasons:\n"
    "1. Role: the job belongs to another job family than the target roles (for example a developer and a "
    "support or sales job; an accountant and an audit-partner or banking-sales job; a recruiter and a "
    "payroll-only or HR-software job; a tester and a development job). Intern and fresher roles, and roles "
    "far "
    "below the candidate's seniority, are another family too; senior, lead, manager and head versions of a "
    "target role are fine. Judge the role from the job title first: a title naming an occupation the "
    "candidate never held and that is no target role is another family, even when the description lists "
    "tools the candidate knows. A job in the same occupational family as a target or held role matches even "
    "when its exact title is not listed (a general HR post for a recruiter, a finance manager post for an "
    "accountant, a key-accounts post for a salesperson); the boundary is crossed only when the work is "
    "somebody else's trade.\n"
    "2. Core platform: the job is built around a main tool, system, language or platform of which the "
    "candidate has no trace and without which the job cannot be done (a .NET job for a Java-only developer, "
    "an SAP FICO job for an accountant who used only Tally, an Azure job for someone with only AWS).\n"
    "3. Mandatory requirement stated as a must that the candidate clearly lacks: a licence or qualification, "
    "a degree, a language, or years far above the candidate's. An industry or domain counts only when the ad "
    "states it as a must and the work cannot be done without it; a preferred industry, an industry-only "
    "wish, or a domain named for a craft that travels between industries (recruitment, HR, finance, sales, "
    "administration, support, operations) is no mismatch, and neither is a preference for local candidates "
    "when the candidate is willing to relocate.\n"
    "4. Seniority: the ad aims at clearly fewer years than the candidate applies for (the \"Applies for "
    "roles "
    "asking\" fact); an ad whose own experience line asks for fewer years than that range is a junior or mid "
    "role. The role's own experience line counts, not the years asked for one skill, and an open upper end "
    "(such as 9+ years) is read as open.\n\n"
    "Never a mismatch on their own: specific tools, libraries or methods inside the candidate's own field; "
    "parts or services of a platform the candidate uses; lists of alternatives of which the candidate has "
    "one; long wish-lists where the core matches; nice-to-have or exposure items; generic soft skills. When "
    "unsure, \"match\" is true.\n\n"
    "\"missing\" lists only what made it a mismatch (empty when it matches).\n"
    "Reply with JSON only: {\"match\": true or false, \"missing\": [\"...\"], \"reason\": \"at most 120 "
    "characters\"}.\n\n"
    "# The candidate\n";

struct FitCheck : RunService {
  std::string model;
  std::string system;
  // Counts failed requests over the whole run; a success does not reset it.
  int failures = 0;

  engine::Fit operator()(const engine::Job& job) {
    // After the third failure no more requests are sent, and each remaining job passes at once
    // instead of waiting for another error.
    if (failures >= 3) return {};
    ChatRequest req{model, {{"system", system}, {"user", fitUserText(job)}}, 600, std::nullopt};
    auto r = chat(client, ctx, key, req);
    if (!r) {
      ++failures;
      warn("  AI job check unavailable: " + textutil::CollapseSpace(textutil::OneLine(r.error().message())));
      return {};
    }
    // Logged before the verdict is read, because a reply that turns out unreadable has used its
    // tokens all the same. Such a reply does not add to the failures.
    info(fmt::format("  AI job check cost: ₹{:.2f} ({}, {} tokens)",
                     Cost(model, r->promptTokens, r->completionTokens), model,
                     r->promptTokens + r->completionTokens));
    return readVerdict(r->content).value_or(engine::Fit{});
  }
};

}  // namespace

std::string fitCandidate(const config::Profile& profile) {
  std::string out = Facts(profile);
  auto stacks = profile.search.ActiveStacks();
  // A stack named Java with the queries "java developer" and "spring boot" becomes "- Java (java
  // developer, spring boot)". The order of the stacks is kept, as the heading tells the model that
  // it is the order of preference.
  if (!stacks.empty()) {
    std::vector<std::string> items;
    for (const auto& s : stacks) items.push_back(s.name + " (" + Join(s.queries, ", ") + ")");
    out += "\n\n# Target roles (in order of preference)\n- " + Join(items, "\n- ");
  }
  if (!profile.user.myRoles.empty())
    out += "\n\n# Roles the candidate has actually held (from their resume)\n- " +
           Join(profile.user.myRoles, "\n- ");
  return out;
}

// Only the description is cut; title, company and tags are sent whole and come first, since the
// prompt has the role judged from the title before anything else.
std::string fitUserText(const engine::Job& job) {
  return "Job: " + job.title + " @ " + job.company +
         "\nKey skills (recruiter tags): " + Join(job.skills, ", ") + "\n\nDescription:\n" +
         CutBytes(job.description, kDescriptionBytes);
}

// Strict about types: one wrong member discards the whole verdict, even a clear "match": false, so
// a malformed reply cannot reject a job.
std::optional<engine::Fit> readVerdict(std::string_view content) {
  auto j = parseReply(content);
  if (!j || !j->is_object()) return std::nullopt;
  auto match = j->find("match");
  // The string "true" or the number 1 is refused here; nothing is converted to a boolean.
  if (match == j->end() || !match->is_boolean()) return std::nullopt;
  std::vector<std::string> missing;
  // An absent or null list counts as empty, while one entry that is not a string makes the reply
  // unreadable.
  if (auto m = j->find("missing"); m != j->end() && !m->is_null()) {
    if (!m->is_array()) return std::nullopt;
    for (const auto& x : *m) {
      if (!x.is_string()) return std::nullopt;
      missing.push_back(x.get<std::string>());
    }
  }
  std::string reason;
  if (auto r = j->find("reason"); r != j->end() && !r->is_null()) {
    if (!r->is_string()) return std::nullopt;
    reason = r->get<std::string>();
  }
  // With missing ["SAP FICO"] and the reason "used only Tally" the text becomes "needs SAP FICO -
  // used only Tally".
  if (!missing.empty()) reason = "needs " + Join(missing, ", ") + " - " + reason;
  return engine::Fit{match->get<bool>(), textutil::CollapseSpace(textutil::OneLine(RepairUTF8(reason)))};
}

}  // namespace detail

engine::FitFunc NewFitFunc(const Client& client, const Context& ctx, const config::Profile& profile,
                           engine::Logger log) {
  auto f = detail::newRunService<detail::FitCheck>(client, ctx, std::move(log));
  // Without a usable key the caller gets an empty function and must test for it before calling.
  if (!f) return nullptr;
  Settings s = detail::loadSettings();
  // Settings are read once, so a model changed later takes effect only in a newly built function.
  // A stored name is used as it is, without a look at the list of answer models.
  f->model = s.model.empty() ? detail::answerModels().front() : s.model;
  f->system = std::string(detail::kFitPrompt) + detail::fitCandidate(profile);
  // The lambda shares ownership of the service, which keeps it alive as long as the function
  // exists. Copies of the function share one failure count, and nothing here locks it.
  return [f](const engine::Job& job) { return (*f)(job); };
}

}  // namespace quorvel::ai
