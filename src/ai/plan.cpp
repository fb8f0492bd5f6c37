// Planning from the resume: job types with their search titles and terms, and years per skill.
// Each call is one conversation on the caller's task (an HTTP request of the control server).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "ai/detail.h"
#include "base/text.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::ai {

// Sentinels let callers tell these two cases from other failures. This one comes from Asker::New,
// before any request is made.
const Error ErrNoKey = Error::Sentinel("no OpenAI key saved");
// Returned by SkillYears when nothing is left of the list after trimming, also before any request.
const Error ErrNoSkills = Error::Sentinel("no skills to read");

namespace detail {
namespace {

// Applies to the resume text only. The candidate's own facts are appended after the cut, so a long
// resume cannot push them out.
constexpr size_t kResumeBytes = 16'000;
// The plan prompt and the follow-up text in SuggestStacks both state this limit as the number 6,
// so the three have to change together.
constexpr size_t kMaxStacks = 6;
// Upper bound on the areas untyped returns, applied after sorting so that those with the fewest
// years drop out.
constexpr size_t kMaxExtra = 8;
// Skills per request in SkillYears. A list of 30 is asked as 12, 12 and 6.
constexpr size_t kBatch = 12;
// Byte limit for the reason kept with each skill. The prompt asks for at most 12 words, but the
// reply may not keep to that.
constexpr size_t kWhyBytes = 90;

// The member names in the closing JSON shape are the keys readSuggestion looks up, so renaming one
// here alone would leave that part of the suggestion unfilled. The rule of at least 2 years is
// also repeated in code, in untyped.
constexpr std::string_view kPlanPrompt =
    "You plan a job search on Indian job sites (Naukri, LinkedIn) for the candidate below. The candidate may "
    "be "
    "in any profession: software, data, testing, IT support, finance and accounts, audit, tax, HR and "
    "recruitment, payroll, sales, marketing, customer support, operations, supply chain, procurement, "
    "administration, healthcare, teaching, design, engineering trades, legal or any other. Use ONLY the "
    "resume "
    "and the profile facts the candidate entered (headline, key skills, years per skill). Do not guess from "
    "a "
    "job title what someone usually does. The goal is that no suitable job is missed.\n\n"
    "Work in these steps.\n\n"
    "Step 1 - \"evidence\": list every area of work the resume shows: fields, functions, hands-on skills, "
    "languages, tools, systems and domains (for example Java, Kubernetes, payroll processing, Tally, GST "
    "returns, talent acquisition, SAP MM, inside sales, Selenium, patient care). For each area give:\n"
    "- \"area\": a short name. List every hands-on language, tool or system used for years on its own entry; "
    "never pair two of them in one area.\n"
    "- \"years\": years of paid work in the area, from the role dates and from where the resume places it. A "
    "project inside a role counts only for the project's length. Unknown is 0. When the candidate stated "
    "years for the skill in the profile facts, take the larger figure.\n"
    "- \"hired_for\": true only when many employers post jobs that need this area as a main skill or as the "
    "job title. False for tools used for one's own work (editors, AI assistants, office software), for "
    "internal initiatives, and for small parts of other jobs.\n"
    "- \"job_title\": true only when employers commonly post jobs titled after it (\"Java Developer\", "
    "\"Payroll Executive\", \"GST Consultant\" are titles; \"Git\", \"Jira\", \"Excel\" or \"vendor "
    "coordination\" are only requirements inside other jobs).\n"
    "- \"keep\": true only when years is at least 2 and hired_for is true.\n\n"
    "Step 2 - \"skill_areas\": the areas with keep true, as exact strings from step 1, strongest and most "
    "recent first, at most 8. Areas a recruiter would advertise under one title may be merged, but "
    "languages, "
    "tools and systems that are hired for separately stay separate.\n"
    "\"roles\": the occupations the candidate has actually been: their own job titles, plus the occupation "
    "their experience makes them hireable as at the same level. Lower case, written as job ads title them, 2 "
    "to 8 entries, each backed by the resume. Never add neighbouring occupations the candidate has not "
    "done.\n\n"
    "Step 3 - \"stacks\": 3 to 6 job types, best fit first. Every skill area must be covered by at least one "
    "job type. There are two kinds:\n"
    "- role types: the candidate's main roles at their seniority;\n"
    "- skill types: one per main hands-on skill, language, tool or system with years of use that employers "
    "hire for by name. Never merge two such skills into one type.\n"
    "Rank the types by the strength and recency of the resume's evidence, the candidate's current direction "
    "first. Only roles at the candidate's seniority. For each type give:\n"
    "- \"name\": a short plain label in title case.\n"
    "- \"queries\": 8 to 14 job titles that recruiters really post, lower case, 1 to 4 words each, the most "
    "posted first: the plain common titles, then lead and senior variants at the candidate's level. No "
    "invented or rare titles.\n"
    "- \"keywords\": 15 to 30 skills, tools, systems, domains or certifications as job ads write them, only "
    "ones the resume shows, lower case, standard market names. Never phrases about how the candidate did the "
    "work. For a type about other people's work (recruiting, training, auditing, selling) the subject matter "
    "is a minority of the keywords. Include common spellings and short forms. No office basics, editors or "
    "AI assistants.\n"
    "- \"must_have_any\": 3 to 15 terms of which a job description needs at least one to count for this "
    "type. They name the work itself, never its subject matter: a recruiter who hires machine-learning "
    "engineers gets recruiting terms, never the technologies; the same holds for trainers, auditors and "
    "technical salespeople. Include the type's defining terms with their spellings. Never generic words that "
    "any job ad contains (developer, engineer, team, communication, excel, reporting).\n"
    "- \"covers\": the skill areas (exact strings from skill_areas) this type covers.\n\n"
    "Step 4 - reply with JSON only, holding the members \"evidence\", \"skill_areas\", \"roles\" and "
    "\"stacks\" as above:\n"
    "{\"evidence\": [{\"area\": \"...\", \"years\": 0, \"hired_for\": true, \"job_title\": true, \"keep\": "
    "true}], \"skill_areas\": [\"...\"], \"roles\": [\"...\"], \"stacks\": [{\"name\": \"...\", \"queries\": "
    "[\"...\"], \"keywords\": [\"...\"], \"must_have_any\": [\"...\"], \"covers\": [\"...\"]}]}";

// SkillYears swaps this in for the plan prompt. It asks for each skill string unchanged because
// matchSkills pairs the answers with the questions by that string, ignoring only letter case and
// outer spaces.
constexpr std::string_view kYearsPrompt =
    "Read one resume and work out the years of paid, hands-on experience the candidate has in each skill "
    "listed at the end. The candidate can be in any profession. Rules:\n"
    "- Use only the resume and the profile facts given; never what a skill usually implies or what you know "
    "of the job market.\n"
    "- Years are the time the candidate was paid for work that used the skill: take the role dates and the "
    "roles, projects or responsibilities where the resume shows the skill in use. Months that overlap in two "
    "roles count once.\n"
    "- A skill used in one project inside a role counts only for that project's length.\n"
    "- A skill the candidate only hired, screened, interviewed or taught other people on is not their own "
    "experience (a recruiter who screens engineers for a language has 0 years of it). Neither is a tool "
    "named "
    "only in a course, a certificate, a hobby or an interests line.\n"
    "- When the resume names the skill inside roles without dates for the skill itself, the length of those "
    "roles counts.\n"
    "- Without any evidence the answer is 0, which means not claimed; never invent a number.\n"
    "- Never more years than the candidate's total working experience. Round to the nearest half year.\n"
    "- Use each skill string exactly as given and return one entry per skill.\n"
    "Reply with JSON only: {\"skills\": [{\"skill\": \"the exact string from the list\", \"years\": 0, "
    "\"why\": \"the roles or dates the years come from, at most 12 words\"}]}";

// Entries must be lower case, since they are compared with words that cleanList has already
// lowered. Both keywords and must-have terms lose these.
const std::set<std::string>& aiTools() {
  static const std::set<std::string> s = {"cursor",
                                          "cursor ai",
                                          "copilot",
                                          "github copilot",
                                          "vs code",
                                          "vscode",
                                          "visual studio code",
                                          "intellij",
                                          "chatgpt",
                                          "claude code",
                                          "windsurf",
                                          "claude",
                                          "gemini",
                                          "copilot chat",
                                          "microsoft copilot",
                                          "m365 copilot",
                                          "perplexity"};
  return s;
}

// Removed from keywords and must-have terms alike. A match needs the whole entry, so "email" goes
// while "email marketing" stays.
const std::set<std::string>& officeBasics() {
  static const std::set<std::string> s = {"teams",
                                          "ms teams",
                                          "microsoft teams",
                                          "zoom",
                                          "google meet",
                                          "meet",
                                          "meetings",
                                          "email",
                                          "emails",
                                          "onboarding",
                                          "coordination",
                                          "stakeholders",
                                          "stakeholder management",
                                          "ms office",
                                          "microsoft office",
                                          "internet",
                                          "whatsapp",
                                          "whatsapp business"};
  return s;
}

// Applied to must-have terms only. One such term is enough for a job description to count, so a
// word found in countless ads would let almost any job through. As keywords they remain allowed:
// "docker" can stay in a type's keywords while it is dropped from its must-have list.
const std::set<std::string>& genericWords() {
  static const std::set<std::string> s = {"backend",
                                          "back end",
                                          "frontend",
                                          "front end",
                                          "cloud",
                                          "api",
                                          "apis",
                                          "rest api",
                                          "rest apis",
                                          "microservices",
                                          "full stack",
                                          "fullstack",
                                          "architect",
                                          "engineer",
                                          "developer",
                                          "lead",
                                          "senior",
                                          "software",
                                          "javascript",
                                          "typescript",
                                          "web",
                                          "database",
                                          "sql",
                                          "devops",
                                          "ci/cd",
                                          "docker",
                                          "experience",
                                          "team",
                                          "teamwork",
                                          "communication",
                                          "communication skills",
                                          "management",
                                          "manager",
                                          "executive",
                                          "ms office",
                                          "mis",
                                          "excel",
                                          "ms excel",
                                          "sheets",
                                          "google sheets",
                                          "reporting",
                                          "reports",
                                          "dashboard",
                                          "dashboards",
                                          "kpi",
                                          "kpis",
                                          "analytics",
                                          "github",
                                          "linkedin",
                                          "naukri",
                                          "coding test",
                                          "coding tests"};
  return s;
}

std::string trimmed(std::string_view s) { return std::string(textutil::TrimSpace(s)); }

// Gives null when j is not an object, the key is absent or its value is not an array, so callers
// need a single test. The pointer refers into j and is valid only as long as j is.
const Json* list(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it != j.end() && it->is_array() ? &*it : nullptr;
}

// Works on its own copy and keeps the order of what remains. Entries are compared whole and
// case-sensitively, so the input should have passed through cleanList first.
std::vector<std::string> without(std::vector<std::string> list,
                                 std::initializer_list<const std::set<std::string>*> sets, bool dropGo) {
  std::erase_if(list, [&](const std::string& w) {
    // Only the bare word is dropped here; "golang" is a different entry and stays.
    if (dropGo && w == "go") return true;
    for (const auto* s : sets)
      if (s->count(w)) return true;
    return false;
  });
  return list;
}

// Halves rounded away from zero.
double toHalf(double v) { return std::round(v * 2) / 2; }

// Progress is optional: an empty callback is skipped, so the planning functions can report without
// testing it themselves.
void report(const ProgressFunc& progress, int done, int total, std::string_view step) {
  if (progress) progress(done, total, step);
}

// A plain prefix test: "gpt-5-mini" and "o3-mini" match, "gpt-4.1" does not. The answer decides
// the token limit and temperature in send.
bool isReasoningModel(std::string_view model) { return StartsWith(model, "gpt-5") || StartsWith(model, "o"); }

}  // namespace

// --- The conversation ---

Result<Asker> Asker::New(const Client& client, const Context& ctx, const config::Profile& profile) {
  // The key is checked before the resume, so a user who lacks both is told about the key first.
  std::string key = usableKey();
  if (key.empty()) return fail(ErrNoKey);
  std::string resume = resume::ResumeText(profile);
  if (textutil::TrimSpace(resume).empty()) return fail("upload your resume first");
  Asker a(client, ctx, key);
  // The order matters: SuggestOneStack and SkillYears reach the resume and facts through msgs[1],
  // so the user message has to stay second.
  a.msgs = {{"system", std::string(kPlanPrompt)},
            {"user", "# Resume\n" + CutBytes(resume, kResumeBytes) + ownFacts(profile)}};
  return a;
}

// Sends the whole conversation as it stands in msgs and does not add the reply to it. Callers that
// want another turn use followUp.
Result<ChatReply> Asker::send() {
  ChatRequest req{model, msgs, 4000, 0};
  // Reasoning models spend completion tokens on hidden reasoning before the visible answer, so the
  // limit of 4000 could run out before any JSON appears. They also accept no custom temperature,
  // which is why the 0 is removed instead of sent.
  if (isReasoningModel(model)) {
    req.maxCompletionTokens = 20000;
    req.temperature.reset();
  }
  auto r = chat(client_, ctx_, key_, req);
  // Adds to the running total, so after a follow-up or several batches cost covers every
  // successful request of this Asker. A failed request adds nothing.
  if (r) cost += Cost(model, r->promptTokens, r->completionTokens);
  return r;
}

// Returns the reply text unparsed, which suits callers with another reply shape than a Suggestion,
// such as SkillYears.
Result<std::string> Asker::askRaw() {
  auto r = send();
  // One retry with another model, and only when the failed one was gpt-5-mini. A cancelled or
  // expired context is not retried, since the second request would run under the same context.
  if (!r && model == "gpt-5-mini" && !ctx_.Err()) {
    std::string writer = loadSettings().writerModel;
    // A writer model that is itself gpt-5-mini would repeat the failed call, so gpt-4.1 is used
    // then. The change is kept in the Asker: later requests start with the replacement and no
    // longer qualify for this fallback.
    model = !writer.empty() && writer != "gpt-5-mini" ? writer : "gpt-4.1";
    r = send();
  }
  if (!r) return fail(r.error());
  return r->content;
}

// Fills out only after the reply has parsed as a JSON object; on failure out is left as it was.
// The raw text is returned as well because followUp needs it as the assistant's turn.
Result<std::string> Asker::ask(Suggestion& out) {
  auto content = askRaw();
  if (!content) return content;
  auto j = parseReply(*content);
  if (!j || !j->is_object()) return fail("unexpected reply from OpenAI");
  out = readSuggestion(*j);
  return content;
}

// The service keeps no memory between these requests, so the model's own reply has to be put back
// before the new question. Reply first, then user text, keeps the roles alternating.
void Asker::followUp(const std::string& reply, const std::string& text) {
  msgs.push_back({"assistant", reply});
  msgs.push_back({"user", text});
}

// Reads what is there and does not fail: a missing evidence or stacks list stays empty, and
// entries that are not objects are skipped. Judging whether the result is usable is left to the
// callers.
Suggestion readSuggestion(const Json& j) {
  Suggestion s;
  if (const Json* ev = list(j, "evidence"))
    for (const auto& e : *ev) {
      if (!e.is_object()) continue;
      Evidence x;
      x.area = JStr(e, "area");
      x.years = JNum(e, "years");
      x.hiredFor = JBool(e, "hired_for");
      x.jobTitle = JBool(e, "job_title");
      x.keep = JBool(e, "keep");
      s.evidence.push_back(std::move(x));
    }
  s.skillAreas = JStrs(j, "skill_areas");
  s.roles = JStrs(j, "roles");
  if (const Json* st = list(j, "stacks"))
    for (const auto& t : *st) {
      if (!t.is_object()) continue;
      SuggestedStack x;
      x.stack.name = JStr(t, "name");
      x.stack.queries = JStrs(t, "queries");
      x.stack.keywords = JStrs(t, "keywords");
      x.stack.mustHaveAny = JStrs(t, "must_have_any");
      // The prompt does not ask for this member or the next; they are picked up when the JSON
      // holds them and cleanStacks passes them on.
      x.stack.fullMatchHits = JInt(t, "full_match_hits");
      x.stack.disabled = JBool(t, "disabled");
      x.covers = JStrs(t, "covers");
      s.stacks.push_back(std::move(x));
    }
  return s;
}

// Builds the block that follows the resume in the user message. With no headline, skills or years
// it returns an empty string, so no bare heading is sent.
std::string ownFacts(const config::Profile& p) {
  std::string lines;
  if (std::string h = trimmed(p.user.headline); !h.empty()) lines += "\n- Headline: " + h;
  if (!p.user.keySkills.empty()) lines += "\n- Key skills: " + Join(p.user.keySkills, ", ");
  std::vector<std::string> items;
  // Entries of zero or less are left out, so the model does not read them as stated experience. A
  // skill "java" with 5 years becomes "java 5".
  for (const auto& [skill, y] : p.answers.skillYears)
    if (y > 0) items.push_back(skill + " " + ShortestNumber(y));
  // Sorting makes the text independent of the map's iteration order, so the same profile gives the
  // same prompt.
  std::sort(items.begin(), items.end());
  if (!items.empty()) lines += "\n- Years per skill (stated by the candidate): " + Join(items, "; ");
  return lines.empty() ? "" : "\n\n# Profile facts entered by the candidate" + lines;
}

// --- Checks and cleaning ---

std::vector<std::string> uncovered(const Suggestion& s) {
  // The union over all types, since an area needs just one type that covers it.
  std::set<std::string> covered;
  for (const auto& t : s.stacks)
    for (const auto& c : t.covers) covered.insert(textutil::Lower(textutil::TrimSpace(c)));
  std::vector<std::string> out;
  for (const auto& a : s.skillAreas) {
    std::string area = trimmed(a);
    if (!area.empty() && !covered.count(textutil::Lower(area))) out.push_back(area);
  }
  return out;
}

// Accepts an equal word, or one that extends the other when both have at least six letters. So
// "account" matches "accounting", but "java" does not match "javascript", because four letters are
// too few to rely on a shared start.
bool hasWordForm(std::string_view word, const std::vector<std::string>& words) {
  for (const auto& w : words) {
    if (w == word) return true;
    if (w.size() >= 6 && word.size() >= 6 && w.compare(0, 6, word.substr(0, 6)) == 0 &&
        (StartsWith(w, word) || StartsWith(word, w)))
      return true;
  }
  return false;
}

// Tells whether an area already appears in the job types' text. Brackets, slashes, commas and
// ampersands split the area into alternatives, and one that is found is enough. lowerText must
// already be lower case.
bool mentioned(std::string_view area, std::string_view lowerText) {
  std::vector<std::string> words = textutil::SplitList(lowerText, "\n /,()");
  for (const auto& part : textutil::SplitList(textutil::Lower(area), "(),/&")) {
    if (part.empty()) continue;
    if (textutil::HasKwLower(part, lowerText)) return true;
    auto pieces = textutil::Fields(part);
    // Starts false for a part with no words, since an empty part would otherwise count as found.
    // Each word may sit anywhere in the text: "payroll processing" is found when one title has
    // "payroll" and another "processing".
    bool all = !pieces.empty();
    for (auto piece : pieces) all = all && hasWordForm(piece, words);
    if (all) return true;
  }
  return false;
}

// Finds areas worth a job type of their own that the kept types do not show. Pass the types after
// cleaning and capping, so that an area whose type was cut can come up again here.
std::vector<Extra> untyped(const Suggestion& s, const std::vector<config::Stack>& kept) {
  std::string text;
  for (const auto& t : kept)
    text += t.name + "\n" + Join(t.queries, "\n") + "\n" + Join(t.mustHaveAny, "\n") + "\n";
  text = textutil::Lower(text);
  std::set<std::string> taken;
  std::vector<Extra> out;
  for (const auto& e : s.evidence) {
    std::string area = trimmed(e.area);
    // Applies the conditions itself and does not read the model's keep flag. Written as a negated
    // comparison, the years test also rejects a value that is not a number.
    if (area.empty() || !e.hiredFor || !e.jobTitle || !(e.years >= 2)) continue;
    std::string lower = textutil::Lower(area);
    // Areas that differ only in case are offered once, with the years of the first entry that
    // qualified.
    if (taken.count(lower) || mentioned(area, text)) continue;
    taken.insert(lower);
    out.push_back({area, e.years});
  }
  // Most years first. The stable sort leaves areas with equal years in the order of the evidence,
  // and it has to run before the cut so that the strongest survive.
  std::stable_sort(out.begin(), out.end(), [](const Extra& a, const Extra& b) { return a.years > b.years; });
  if (out.size() > kMaxExtra) out.resize(kMaxExtra);
  return out;
}

// Keeps the first of each set of duplicates and the original order, which matters because the
// prompt asks for queries with the most posted first. For example " Java", "java", "" and "SQL"
// give "java" and "sql".
std::vector<std::string> cleanList(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& x : list) {
    std::string w = textutil::Lower(textutil::TrimSpace(x));
    if (!w.empty() && seen.insert(w).second) out.push_back(w);
  }
  return out;
}

// Unlike cleanList it keeps letter case and duplicates; only blanks and outer spaces go.
std::vector<std::string> cleanAreas(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& x : list)
    if (std::string w = trimmed(x); !w.empty()) out.push_back(w);
  return out;
}

// Turns the model's types into storable ones. The covers lists are not carried over, so any
// coverage check has to happen before this step.
std::vector<config::Stack> cleanStacks(const std::vector<SuggestedStack>& stacks) {
  std::vector<config::Stack> out;
  for (const auto& t : stacks) {
    config::Stack s;
    s.name = trimmed(t.stack.name);
    s.queries = cleanList(t.stack.queries);
    s.keywords = without(cleanList(t.stack.keywords), {&aiTools(), &officeBasics()}, true);
    // The strictest of the filters, with the generic words added. The list can end up empty, and
    // the type is kept even so.
    s.mustHaveAny =
        without(cleanList(t.stack.mustHaveAny), {&aiTools(), &genericWords(), &officeBasics()}, true);
    s.fullMatchHits = t.stack.fullMatchHits;
    s.disabled = t.stack.disabled;
    // A type without a name or without a single search title is dropped; the other lists may be
    // empty. The result can therefore be shorter than the input, or empty, and callers check for
    // that.
    if (!s.name.empty() && !s.queries.empty()) out.push_back(std::move(s));
  }
  return out;
}

// Returns answers in the order and spelling of asked, not of the reply. A skill without a row is
// left out instead of being given 0 years, and rows for skills nobody asked about are ignored.
std::vector<SkillYear> matchSkills(const std::vector<std::string>& asked, const std::vector<SkillYear>& rows,
                                   double totalYears) {
  std::map<std::string, const SkillYear*> byKey;
  // The map points into rows, which must stay unchanged while it is in use. When two rows name the
  // same skill, the later one wins.
  for (const auto& r : rows) byKey[textutil::Lower(textutil::TrimSpace(r.skill))] = &r;
  std::vector<SkillYear> out;
  for (const auto& skill : asked) {
    // Only the case is folded on this side, so asked must already be trimmed, as SkillYears does.
    auto it = byKey.find(textutil::Lower(skill));
    if (it == byKey.end()) continue;
    // 3.3 years becomes 3.5, because 6.6 half years round to 7. A negative figure becomes 0.
    double years = std::max(toHalf(it->second->years), 0.0);
    // Nobody has a skill for longer than their working life, so larger figures fall back to the
    // total, rounded the same way: 7 years against a total of 5.2 gives 5. A total of 0 applies no
    // limit.
    if (totalYears > 0 && years > totalYears) years = toHalf(totalYears);
    out.push_back({skill, years, CutBytes(textutil::TrimSpace(it->second->why), kWhyBytes)});
  }
  return out;
}

}  // namespace detail

// --- Planning ---

Costed<StackSuggestions> SuggestStacks(const Client& client, const Context& ctx,
                                       const config::Profile& profile, const ProgressFunc& progress) {
  using namespace detail;
  report(progress, 0, 4, "Reading your resume…");
  auto asker = Asker::New(client, ctx, profile);
  // The error is passed on unchanged so the caller can still recognise ErrNoKey. Failures of the
  // model's replies further down are reported as noTypes instead.
  if (!asker) return {fail(asker.error()), 0};
  Asker& a = *asker;
  const Error noTypes("the AI gave no usable job types");

  report(progress, 1, 4, "Working out every skill your resume proves…");
  Suggestion first;
  auto reply = a.ask(first);
  // The cost goes back with the failure too, since a reply without usable types has still been
  // paid for.
  if (!reply || first.stacks.empty()) return {fail(noTypes), a.cost};

  // At most one follow-up is sent. Areas still uncovered after it are accepted, and untyped may
  // offer some of them later.
  if (auto missing = uncovered(first); !missing.empty()) {
    report(progress, 2, 4, "Making sure every skill has a job type…");
    a.followUp(
        *reply,
        "These skill areas are not covered by any job type yet: " + Join(missing, "; ") +
            ". Add job types or extend the existing ones so that every skill area is covered - at most 6 "
            "job types in all; merge closely related role types when needed, but never drop a skill "
            "type. Return the full JSON again, with every member.");
    Suggestion second;
    // The second reply is read into its own object, so a failed or empty one leaves the first plan
    // in use. A usable one replaces the first completely.
    if (auto again = a.ask(second); again && !second.stacks.empty()) {
      // The model may shorten its second answer by omitting the evidence. Without this copy
      // untyped would have nothing to look through and extra would be empty.
      if (second.evidence.empty()) second.evidence = first.evidence;
      first = std::move(second);
    }
  }

  report(progress, 3, 4, "Building your job types…");
  auto stacks = cleanStacks(first.stacks);
  // Cutting after cleaning means a dropped type does not use up a place. The prompt asks for the
  // best fit first, so the end of the list is what goes.
  if (stacks.size() > kMaxStacks) stacks.resize(kMaxStacks);
  if (stacks.empty()) return {fail(noTypes), a.cost};

  report(progress, 4, 4, "Job types ready");
  StackSuggestions out;
  // Must come before the next line moves stacks away, because untyped reads them.
  out.extra = untyped(first, stacks);
  out.stacks = std::move(stacks);
  out.areas = cleanAreas(first.skillAreas);
  out.roles = cleanList(first.roles);
  out.cost = a.cost;
  return {std::move(out), a.cost};
}

// Asks for a single type for an area the user names. It reuses the plan conversation, so the same
// rules for titles and terms apply as in SuggestStacks.
Costed<config::Stack> SuggestOneStack(const Client& client, const Context& ctx,
                                      const config::Profile& profile, std::string_view area) {
  using namespace detail;
  std::string name = trimmed(area);
  if (name.empty()) return {fail("name the skill or area"), 0};
  auto asker = Asker::New(client, ctx, profile);
  if (!asker) return {fail(asker.error()), 0};
  Asker& a = *asker;
  // The task is appended to the user message, after the resume and facts. The system prompt still
  // describes all the steps, hence the explicit instruction to skip the first two.
  a.msgs[1].content +=
      "\n\n# Task\nBuild exactly one job type for the candidate's area " + Quoted(name) +
      ": a skill type. Skip steps 1 and 2 (\"evidence\" and \"skill_areas\" may stay empty), "
      "follow every rule for job types, and reply with JSON only holding a \"stacks\" list with "
      "that one job type.";
  Suggestion s;
  if (auto reply = a.ask(s); reply) {
    auto kept = cleanStacks(s.stacks);
    // Only the first usable type is returned, even if the model sends more. A request error, an
    // unreadable reply and a type lost in cleaning all end in the same message below.
    if (!kept.empty()) return {std::move(kept.front()), a.cost};
  }
  return {fail("the AI gave no usable job type"), a.cost};
}

Costed<std::vector<SkillYear>> SkillYears(const Client& client, const Context& ctx,
                                          const config::Profile& profile,
                                          const std::vector<std::string>& skills,
                                          const ProgressFunc& progress) {
  using namespace detail;
  std::vector<std::string> asked;
  std::set<std::string> seen;
  for (const auto& s : skills) {
    std::string t = trimmed(s);
    // Duplicates are found without regard to case, and the first spelling is the one asked and
    // returned: "Java", "java " gives just "Java".
    if (!t.empty() && seen.insert(textutil::Lower(t)).second) asked.push_back(t);
  }
  if (asked.empty()) return {fail(ErrNoSkills), 0};
  const int n = static_cast<int>(asked.size());
  report(progress, 0, n, "Reading your resume…");
  auto asker = Asker::New(client, ctx, profile);
  if (!asker) return {fail(asker.error()), 0};
  Asker& a = *asker;
  // Saved before the loop because each round overwrites msgs. It holds the resume and the profile
  // facts, which every batch needs again.
  const std::string base = a.msgs[1].content;

  std::vector<SkillYear> rows;
  for (size_t j = 0; j < asked.size(); j += kBatch) {
    // The end of the batch, limited to the list. With 30 skills the rounds cover 0 to 12, 12 to 24
    // and 24 to 30, the end being exclusive.
    size_t c = std::min(asked.size(), j + kBatch);
    std::vector<std::string> batch(asked.begin() + j, asked.begin() + c);
    report(progress, static_cast<int>(j), n,
           fmt::format("Working out your years per skill ({} of {})…", c, n));
    // Replaces the conversation instead of extending it, so earlier batches and their replies are
    // not sent again and the plan prompt gives way to the years prompt.
    a.msgs = {{"system", std::string(kYearsPrompt)},
              {"user", base + "\n\n# Skills to date\n- " + Join(batch, "\n- ")}};
    auto content = a.askRaw();
    std::optional<Json> reply;
    if (content)
      if (auto j2 = parseReply(*content); j2 && j2->is_object()) reply = std::move(*j2);
    // A failed batch stops the loop. Rows gathered so far are returned as a partial success, and
    // only when there are none does the whole call fail.
    if (!reply) {
      if (rows.empty()) return {fail("the AI could not read your years per skill"), a.cost};
      break;
    }
    std::vector<SkillYear> got;
    if (auto it = reply->find("skills"); it != reply->end() && it->is_array())
      for (const auto& r : *it) {
        if (!r.is_object()) continue;
        auto y = r.find("years");
        if (y == r.end() || !y->is_number()) continue;  // a row without a number claims nothing
        got.push_back({JStr(r, "skill"), y->get<double>(), JStr(r, "why")});
      }
    // Matching against this batch alone keeps the result in the order asked and ignores answers
    // about skills from other batches.
    auto matched = matchSkills(batch, got, profile.user.experienceYears);
    rows.insert(rows.end(), matched.begin(), matched.end());
  }
  // Also reported after an early stop, so the caller sees the work finish even when some skills
  // got no answer.
  report(progress, n, n, "Years per skill ready");
  return {std::move(rows), a.cost};
}

}  // namespace quorvel::ai
