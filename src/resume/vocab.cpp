// The vocabularies of the text rules, and the one Patterns they make: the section, contact,
// date, role and skills words as RE2 alternations, and the technologies the scan knows.
#include <re2/re2.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resume/patterns.h"
#include "resume/resume.h"
#include "resume/words.h"
#include "textutil/textutil.h"

namespace quorvel::resume {
namespace rules {
namespace {

// "(?:a|b|c)": one alternation of RE2 pieces.
template <class Words>
std::string anyOfList(const Words& words) {
  std::string out = "(?:";
  for (std::string_view w : words) {
    if (out.size() > 3) out += '|';
    out += w;
  }
  return out + ")";
}

// "(?:a|b\s+c)": the phrases of a list of words as one alternation, the longest first (as a
// greedy pattern takes them), their words a run of blanks apart, a hyphen's sides blanks,
// hyphens or nothing apart ("extra-curricular" is "extra - curricular" too).
std::string phrasesOf(std::span<const std::string_view> phrases) {
  std::vector<std::string_view> sorted(phrases.begin(), phrases.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a.size() > b.size(); });
  std::vector<std::string> pieces;
  for (std::string_view phrase : sorted) {
    std::string piece;
    for (auto word : textutil::Fields(phrase)) {
      if (!piece.empty()) piece += "\\s+";
      for (size_t at = 0, dash = 0; at <= word.size(); at = dash + 1) {
        dash = std::min(word.find('-', at), word.size());
        if (at > 0) piece += "[\\s-]*";
        piece += RE2::QuoteMeta(word.substr(at, dash - at));
      }
    }
    pieces.push_back(std::move(piece));
  }
  return anyOfList(pieces);
}

// The kinds of skills a label or a heading names, with their singulars or not.
std::string kindsOf(bool plural) {
  std::vector<std::string> names;
  for (const Kind& k : kKindNames) {
    names.emplace_back(k.many);
    if (!plural) names.emplace_back(k.one);
  }
  return anyOfList(names);
}

// Marks as the members of a character class.
std::string classOf(std::string_view marks) { return RE2::QuoteMeta(marks); }
std::string classOf(std::span<const std::string_view> marks) {
  std::string out;
  for (std::string_view m : marks) out += classOf(m);
  return out;
}

}  // namespace

std::string anyOf(std::initializer_list<std::string_view> words) { return anyOfList(words); }

const std::string kDashMarks = classOf(kDashes);
// A line's bullet marks: a bullet glyph, a middle dot, "*", ">" or a dash.
const std::string kBulletMarks = classOf(std::string(kBulletGlyphs) + "\u00b7*>") + kDashMarks;
const std::string kHeadlineMarkClass = classOf(kHeadlineMarks);

// The sections of the jobs held and of the courses taken, those of a page's main column, every
// section a line may start with, and the words a short heading ends with.
const std::string kWorkSections = phrasesOf(kWorkSectionWords);
const std::string kSchoolSections = phrasesOf(kSchoolSectionWords);
const std::string kMainSections = anyOf({kWorkSections, kSchoolSections, phrasesOf(kMainSectionWords)});
const std::string kSections = anyOf({kMainSections, phrasesOf(kMoreSectionWords)});
const std::string kHeadingEnds = phrasesOf(kHeadingEndWords);
// The labels of contact lines, and the profile sites that stand for one.
const std::string kContactLabels = anyOf({"e-?mail", "mail", "phone", "mobile", "mob", "cell", "tel",
                                          "telephone", "contact", "location", "address", "dob"});
const std::string kProfileSites = anyOf({"linkedin", "github"});
const std::string kContactNumber = R"((?:\s*(?:no\.?|number|id))?)";
// The endings of the web hosts people write without a scheme.
const std::string kHostEndings = anyOf({"com", "in", "io", "org", "dev", "me", "co", "ai", "app", "xyz",
                                        "info", "tech", "site", "page", "link"});
const std::string kMonths = anyOfList(kMonthNames);
// The end of a span of dates still running, and the words of a course not yet finished.
const std::string kPresent =
    anyOf({"present", "current", "now", "till\\s+date", "to\\s+date", "date", "ongoing", "today"});
const std::string kPursuing = "pursuing";
const std::string kInProgress = anyOf({kPresent, kPursuing, "expected"});
const std::string kYearWord = "(?:years?|yrs?)";
const std::string kEmail = R"([\w.+-]+@[\w-]+\.[\w.]+)";
const std::string kKinds = kindsOf(false);
const std::string kPluralKinds = kindsOf(true);
// The words that name a role; the weak ones name none where another stands beside them
// ("QA Automation" in a sidebar).
const std::string kWeakRoles = anyOf({"qa", "devops", "sre", "admin", "leads?", "experts?"});
const std::string kRoleWords = anyOf({"engineers?",
                                      "developers?",
                                      "analysts?",
                                      "architects?",
                                      "managers?",
                                      "consultants?",
                                      "designers?",
                                      "scientists?",
                                      "administrators?",
                                      "testers?",
                                      "programmers?",
                                      "specialists?",
                                      "interns?",
                                      "executives?",
                                      "officers?",
                                      "accountants?",
                                      "teachers?",
                                      "associates?",
                                      "trainees?",
                                      "directors?",
                                      "coordinators?",
                                      "assistants?",
                                      "technicians?",
                                      "heads?",
                                      "founders?",
                                      "co-founders?",
                                      "advis[eo]rs?",
                                      "auditors?",
                                      "lecturers?",
                                      "professors?",
                                      "supervisors?",
                                      "representatives?",
                                      "recruiters?",
                                      "strategists?",
                                      "writers?",
                                      "editors?",
                                      "marketers?",
                                      "researchers?",
                                      "trainers?",
                                      "tutors?",
                                      "counsell?ors?",
                                      "operators?",
                                      "freelancers?",
                                      "partners?",
                                      "generalists?",
                                      "owners?",
                                      "scrum\\s+masters?",
                                      "leaders?",
                                      "doctors?",
                                      "physicians?",
                                      "surgeons?",
                                      "dentists?",
                                      "(?:physio)?therapists?",
                                      "pharmacists?",
                                      "nurses?",
                                      "chemists?",
                                      "economists?",
                                      "statisticians?",
                                      "actuar(?:y|ies)",
                                      "underwriters?",
                                      "bankers?",
                                      "brokers?",
                                      "traders?",
                                      "cashiers?",
                                      "clerks?",
                                      "secretar(?:y|ies)",
                                      "receptionists?",
                                      "chefs?",
                                      "electricians?",
                                      "mechanics?",
                                      "draftsm[ae]n",
                                      "surveyors?",
                                      "planners?",
                                      "buyers?",
                                      "merchandisers?",
                                      "stylists?",
                                      "photographers?",
                                      "animators?",
                                      "artists?",
                                      "journalists?",
                                      "copywriters?",
                                      "translators?",
                                      "lawyers?",
                                      "advocates?",
                                      "attorneys?",
                                      "paralegals?",
                                      "inspectors?",
                                      "agents?",
                                      "pilots?",
                                      "librarians?",
                                      "instructors?",
                                      "educators?",
                                      "nutritionists?",
                                      "sde",
                                      "swe",
                                      "cto",
                                      "ceo",
                                      "cfo",
                                      "vp",
                                      "president",
                                      kWeakRoles});

// The words of a skills heading, and of a heading that reads like a label: these, computer
// skills, skills and tools, and kinds joined ("Tools & Technologies").
const std::string kSkillsHeadings = R"((?i)^\s*)" + phrasesOf(kSkillsHeadingWords);
const std::string kListHeadings =
    R"((?i)^\s*(?:)" + phrasesOf(kListHeadingWords) + "|(?:" + phrasesOf(kComputerWords) +
    R"(\s*(?:/|&|and)?\s*)+skills?|skills\s*(?:&|and|/|\+)\s*)" + phrasesOf(kSkillsAndWords) + "|" +
    phrasesOf(kKindHeadWords) + R"((?:\s*(?:&|and|/|\+|,)\s*(?:programming\s+)?)" + kKinds +
    R"()*(?:\s*\(?\s*known\s*\)?)?))";
// What may follow a heading's words on its line: a note in brackets, then a colon (and any
// items) or a dash at the end; and what stands before those items. A match ends at the colon,
// so a long line of items is not read to its end.
const std::string kHeadingEnd = R"((?:\s*\([^()]*\))?\s*(?::|[)" + kDashMarks + R"(]?\s*$))";
const std::string kHeadingItems = R"((?:\s*\([^()]*\))?\s*(?::\s*)?)";

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

}  // namespace rules

const std::vector<std::string>& TechWords() {
  static const std::vector<std::string> words = {"python",        "golang",
                                                 "java",          "javascript",
                                                 "typescript",    "c#",
                                                 "c++",           "kotlin",
                                                 "scala",         "rust",
                                                 "php",           "ruby",
                                                 "node.js",       "nestjs",
                                                 "express",       "fastapi",
                                                 "django",        "flask",
                                                 "spring boot",   ".net",
                                                 "microservices", "graphql",
                                                 "grpc",          "rest api",
                                                 "kafka",         "rabbitmq",
                                                 "angular",       "react",
                                                 "vue",           "next.js",
                                                 "rxjs",          "ngrx",
                                                 "redux",         "aws",
                                                 "gcp",           "azure",
                                                 "docker",        "kubernetes",
                                                 "terraform",     "jenkins",
                                                 "ci/cd",         "mongodb",
                                                 "postgresql",    "mysql",
                                                 "redis",         "elasticsearch",
                                                 "snowflake",     "spark",
                                                 "airflow",       "llm",
                                                 "rag",           "langchain",
                                                 "langgraph",     "generative ai",
                                                 "agentic",       "multi-agent",
                                                 "mcp",           "vector database",
                                                 "embeddings",    "machine learning",
                                                 "deep learning", "pytorch",
                                                 "tensorflow",    "nlp",
                                                 "mlops",         "vllm"};
  return words;
}

}  // namespace quorvel::resume
