// Answers to screening questions, and the checks that keep an AI answer to the candidate's facts.
#include <fmt/format.h>
#include <re2/re2.h>

#include <memory>

#include "ai/detail.h"
#include "base/text.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::ai {
namespace detail {
namespace {

// Leads the system message of each request that ask builds. The closing line fixes the JSON
// members "answer" and "confident", which ask reads by these names, so a change here needs the
// same change there.
constexpr std::string_view kAnswerPrompt =
    "You fill in screening questions on job applications on Naukri for the candidate described below.\n"
    "Rules:\n"
    "- Use ONLY the candidate facts, the resume and the past answers given here. Never invent numbers, "
    "years, "
    "employers, dates, certifications, degrees or skills.\n"
    "- When the facts do not clearly support an answer, set \"confident\" to false (you may still give your "
    "best "
    "suggestion, or an empty answer).\n"
    "- When options are listed, \"answer\" must be exactly one of them, copied character for character.\n"
    "- A numeric question is answered with the number alone. A yes/no question without options is answered "
    "with \"Yes\" or \"No\".\n"
    "- A question about a skill, tool, domain or fact that the facts do not mention gets \"confident\": "
    "false.\n"
    "- Never answer 0, none or no experience with \"confident\": true - the candidate must decide that.\n"
    "Reply with JSON only: {\"answer\": \"...\", \"confident\": true or false}.";

// Added behind kAnswerPrompt for written questions only, so its closing reply format is the later
// one. The "notes" member makes the model gather facts before it writes; ask does not read it. The
// 300 characters asked for here are enforced in ask through fitLength, which counts bytes.
constexpr std::string_view kOpenQuestionPrompt =
    "\n\nThis is an open question and a recruiter reads the answer. Think first:\n"
    "1. In \"notes\", list every fact of the resume and profile that bears on the question: matching skills, "
    "frameworks, tools, projects and employers, what each was used for, and any scale, users, results or "
    "practices the resume states.\n"
    "2. Write \"answer\" as a strong senior candidate would say it to a recruiter: first person, confident, "
    "specific and production-focused. Name only the 2 to 4 most relevant items; each must appear word for "
    "word "
    "in the resume or profile, with a short word on what it was used for in production. Never name a "
    "technology that is not there. Prefer concrete project context from the resume over generic claims (for "
    "example: \"At Acme I built the payments service in Go on Kubernetes\").\n"
    "3. Keep it to 1 to 3 sentences and at most 300 characters of plain text, with no markdown and no bullet "
    "points.\n"
    "4. Still use only the facts given: no invented numbers, metrics, employers or skills.\n"
    "Reply with JSON only: {\"notes\": \"...\", \"answer\": \"...\", \"confident\": true or false}.";

// A match anywhere in the question keeps it from being treated as open text. The "%" stands
// outside the \b group because it is no word character: in "What % hike do you expect?" there is
// no word boundary between the blank and the sign.
const RE2& numericQuestion() {
  static const RE2 re(
      R"((?i)\b(how many|how much|years?|yrs|months?|days?|number of|percentage|percent|ctc|salary|lpa|lakhs?|notice)\b|%)");
  return re;
}

// Anchored at the start, so "Are you willing to relocate?" matches while "Why are you leaving?"
// does not and can still count as open.
const RE2& yesNoQuestion() {
  static const RE2 re(R"((?i)^\s*(are|do|is|have|has|will|can|would|did|were)\s+you\b)");
  return re;
}

// The text form of the reply's answer member.
std::string answerText(const Json& a) {
  if (a.is_null()) return "";
  if (a.is_boolean()) return a.get<bool>() ? "Yes" : "No";
  if (a.is_string()) return a.get<std::string>();
  if (a.is_number()) return PlainNumber(a);
  // Elements go through the same conversion, so ["Go", true] becomes "Go, Yes". The recursion is
  // bounded because parseReply refuses deeply nested text.
  if (a.is_array()) {
    std::vector<std::string> parts;
    for (const auto& x : a) parts.push_back(answerText(x));
    return Join(parts, ", ");
  }
  return DumpJson(a);
}

// The answer function of one run's portal pass.
struct Answers : RunService {
  std::string answerModel;
  std::string writerModel;
  std::string facts;
  // Lower-cased facts and custom answers, the text notInResume searches; the prompt gets `facts`
  // with its case kept.
  std::string evidence;
  // Counts failed requests over the whole run; a success in between does not reset it. From three
  // on, questions get an empty reply without a request.
  int failures = 0;
  double runCost = 0;

  // Picks the model by the kind of question, asks, adds up the cost, and then checks the answer
  // against the evidence. A failed request gives an empty reply and a warning rather than an
  // error, so the run goes on.
  engine::AIReply operator()(std::string_view question, const std::vector<std::string>& options,
                             std::string_view known) {
    if (failures >= 3) return {};
    bool written = isWritten(question, options);
    AskInput in{written ? writerModel : answerModel,
                facts,
                written,
                std::string(known),
                std::string(question),
                options};
    auto r = ask(client, ctx, key, in);
    if (!r) {
      ++failures;
      warn("  AI help unavailable: " + textutil::CollapseSpace(textutil::OneLine(r.error().message())));
      return {};
    }
    // A reply without usage figures reads as zero tokens and gets no cost line. As an example,
    // 1000 prompt and 200 completion tokens on gpt-4.1 are (1000 * 2 + 200 * 8) / 1,000,000 * 88 =
    // ₹0.32.
    if (r->reply.promptTokens > 0) {
      double cost = Cost(r->model, r->reply.promptTokens, r->reply.completionTokens);
      runCost += cost;
      info(fmt::format("  AI cost for this question: ₹{:.2f} ({}, {} tokens) · this run so far: ₹{:.2f}",
                       cost, r->model, r->reply.promptTokens + r->reply.completionTokens, runCost));
    }
    // Overrules the model's own confidence: one tool name without evidence is enough. The text is
    // still handed back, but as an unconfident suggestion.
    if (auto tools = notInResume(r->answer, evidence); !tools.empty()) {
      info("  AI mentioned " + Join(tools, ", ") + " - not in your resume, so it will ask you");
      return {r->answer, false};
    }
    return {r->answer, r->confident};
  }
};

}  // namespace

// Decides the model, the extra prompt and the length rule together. "Why do you want to join us?"
// is written; "What is your notice period?" is not, because of "notice", and neither is a question
// with listed options, however it is worded.
bool isWritten(std::string_view question, const std::vector<std::string>& options) {
  if (!options.empty()) return false;
  re2::StringPiece q(question.data(), question.size());
  return !RE2::PartialMatch(q, numericQuestion()) && !RE2::PartialMatch(q, yesNoQuestion());
}

// Shortens to at most `limit` bytes, preferring a whole sentence, then a whole word. With a limit
// of 300, a sentence end at byte 200 is used, but one at byte 100 would lose too much, so the cut
// falls at the last blank instead.
std::string fitLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string head = CutBytes(text, limit);
  if (size_t stop = head.rfind(". "); stop != std::string::npos && stop > limit / 2)
    return head.substr(0, stop + 1);
  if (size_t blank = head.rfind(' '); blank != std::string::npos && blank > 0) {
    // The dropped blank makes room for the added full stop, so the limit still holds; trailing
    // punctuation goes first to avoid an ending such as ",.".
    head.resize(blank);
    while (!head.empty() && (head.back() == ',' || head.back() == ';' || head.back() == ':')) head.pop_back();
    return head + ".";
  }
  return head;
}

// Finds answers that deny experience, which ask never passes on as confident. Outer dots and
// exclamation marks are ignored, so "None." counts. An empty answer gives false here; ask tests
// for that separately.
bool claimsNothing(std::string_view answer) {
  std::string_view s = textutil::TrimSpace(answer);
  while (!s.empty() && (s.front() == '.' || s.front() == '!')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '.' || s.back() == '!')) s.remove_suffix(1);
  std::string a = textutil::Lower(s);
  // These must equal the whole answer, since as prefixes "0" or "na" would also catch longer
  // answers that say something.
  for (std::string_view w :
       {"0", "na", "0.0", "n/a", "nil", "none", "zero", "no experience", "not applicable"})
    if (a == w) return true;
  // Prefixes catch longer forms such as "0 years in Java"; "10 years" does not match because it
  // begins with "1".
  for (std::string_view p : {"0 year", "0 yr", "0 month", "i have no experience", "no experience"})
    if (StartsWith(a, p)) return true;
  return false;
}

// The vocabulary of notInResume: a tool missing from it is not noticed in an answer. Built once on
// first use and unchanged afterwards, so references and views into it stay valid. New entries
// belong in lower case, as they are matched against lowered text.
const std::vector<std::string>& toolNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = resume::TechWords();
    for (const char* w : {"kafka",         "spark",
                          "hadoop",        "airflow",
                          "django",        "flask",
                          "fastapi",       "pyramid",
                          "tornado",       "celery",
                          "pandas",        "numpy",
                          "pytorch",       "tensorflow",
                          "keras",         "scikit-learn",
                          "sklearn",       "langchain",
                          "langgraph",     "llamaindex",
                          "crewai",        "autogen",
                          "litellm",       "vllm",
                          "haystack",      "semantic kernel",
                          "bedrock",       "sagemaker",
                          "vertex ai",     "azure",
                          "azure openai",  "kubernetes",
                          "terraform",     "ansible",
                          "redis",         "rabbitmq",
                          "graphql",       "grpc",
                          "java",          "spring",
                          ".net",          "c#",
                          "react",         "vue",
                          "svelte",        "next.js",
                          "selenium",      "pytest",
                          "playwright",    "cypress",
                          "snowflake",     "databricks",
                          "elasticsearch", "cassandra",
                          "dynamodb",      "mongodb",
                          "postgresql",    "mysql",
                          "oracle",        "sap",
                          "salesforce",    "tableau",
                          "power bi",      "pinecone",
                          "weaviate",      "chroma",
                          "faiss",         "milvus",
                          "qdrant",        "huggingface",
                          "hugging face",  "transformers",
                          "streamlit",     "gradio",
                          "jenkins",       "github actions",
                          "gitlab",        "docker",
                          "openshift",     "kotlin",
                          "swift",         "flutter",
                          "rust",          "scala",
                          "php",           "ruby",
                          "perl",          "matlab",
                          "jax",           "ray",
                          "dask",          "kubeflow",
                          "mlflow"})
      n.emplace_back(w);
    return n;
  }();
  return names;
}

// Gives the known tool names that the answer mentions and the evidence lacks. Only the answer is
// lowered here; the caller must pass the evidence in lower case already.
std::vector<std::string> notInResume(std::string_view answer, std::string_view lowerEvidence) {
  std::string lowerAnswer = textutil::Lower(answer);
  std::set<std::string_view> met;
  std::vector<std::string> out;
  for (const auto& name : toolNames()) {
    // The vocabulary joins two lists and may hold a name twice; `met` keeps it from being reported
    // twice.
    if (met.count(name) || !textutil::HasKwLower(name, lowerAnswer)) continue;
    met.insert(name);
    if (!textutil::HasKwLower(name, lowerEvidence)) out.push_back(name);
  }
  return out;
}

// Puts rules, facts and earlier answers in the system message and the question with its options in
// the user message, then cleans the reply and judges its confidence. Transport errors pass
// through; a reply of the wrong shape becomes one general error.
Result<AskResult> ask(const Client& client, const Context& ctx, const std::string& key, const AskInput& in) {
  std::string system(kAnswerPrompt);
  if (in.written) system += kOpenQuestionPrompt;
  system += "\n\n# The candidate you answer as (the only source of facts)\n" + in.facts;
  if (!in.known.empty()) system += "\n## Answers the candidate gave to earlier questions\n" + in.known;
  std::string user = "Question from the application chat:\n" + in.question + "\n";
  // Written as a JSON array so that commas or quotes inside an option cannot blur where it ends.
  if (!in.options.empty()) user += "Options: " + DumpJson(Json(in.options)) + "\n";

  ChatRequest req{in.model, {{"system", system}, {"user", user}}, 2000, std::nullopt};
  auto reply = chat(client, ctx, key, req, ChatErrors::WithMessage);
  if (!reply) return fail(reply.error());
  auto j = parseReply(reply->content);
  const Error unexpected("unexpected reply from OpenAI");
  if (!j || !j->is_object()) return fail(unexpected);
  // A missing or null "confident" is accepted and later counts as false; another type, such as the
  // string "yes", rejects the whole reply.
  auto conf = j->find("confident");
  if (conf != j->end() && !conf->is_boolean() && !conf->is_null()) return fail(unexpected);

  std::string answer = j->contains("answer") ? answerText((*j)["answer"]) : "";
  answer = textutil::CollapseSpace(textutil::OneLine(RepairUTF8(answer)));
  // answerText has already turned JSON booleans into Yes or No; this handles the same words sent
  // as strings.
  std::string lower = ToLowerASCII(answer);
  if (lower == "true")
    answer = "Yes";
  else if (lower == "false")
    answer = "No";
  else if (answer == "<nil>")
    answer.clear();
  answer = in.written ? fitLength(answer, 300) : CutBytes(answer, 400);

  AskResult out;
  out.answer = answer;
  // The model's claim alone is not enough: {"answer": "0", "confident": true} comes out
  // unconfident because claimsNothing matches.
  out.confident = conf != j->end() && conf->is_boolean() && conf->get<bool>() && !answer.empty() &&
                  !claimsNothing(answer);
  out.reply = *reply;
  out.model = in.model;
  return out;
}

}  // namespace detail

// Gives an empty function when no run service can be made. Otherwise it settles both models and
// the evidence once, before the first question.
engine::AIFunc NewAnswerFunc(const Client& client, const Context& ctx, const config::Profile& profile,
                             engine::Logger log) {
  auto a = detail::newRunService<detail::Answers>(client, ctx, std::move(log));
  if (!a) return nullptr;
  Settings s = detail::loadSettings();
  a->answerModel = s.model.empty() ? detail::answerModels().front() : s.model;
  a->writerModel = s.writerModel;
  if (a->writerModel.empty()) {
    // Costs a model-list request only while no writer model is stored. A successful pick is saved
    // for later runs; a failed one falls back to the answer model without saving, so the next run
    // tries again.
    if (auto picked = detail::pickModel(client, ctx, a->key, detail::writerModels())) {
      a->writerModel = *picked;
      (void)detail::writeSettings({s.model, *picked});
    } else {
      a->writerModel = a->answerModel;
    }
  }
  a->facts = detail::Facts(profile);
  std::string evidence = a->facts + "\n";
  for (const auto& e : profile.answers.custom) evidence += e.answer + "\n";
  a->evidence = textutil::Lower(evidence);
  // The pointer is captured, not the object, so copies of the function share one failure count and
  // one running cost.
  return [a](std::string_view q, const std::vector<std::string>& opts, std::string_view known) {
    return (*a)(q, opts, known);
  };
}

}  // namespace quorvel::ai
