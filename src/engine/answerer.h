// The per-run question answerer the portal drivers talk to. For each application question it
// tries, in order: the profile's rules for notice and joining questions, the remembered answers,
// the answer bank and rules, the AI service, and last the user. Every answer it gives is
// remembered; questions nobody answered collect in `unanswered`.
//
// One Answerer serves one portal run and is used by that run's task only. `ask` blocks the task
// until the user answers; `ai` blocks it for the service's request. Nothing here throws or ends
// a run: every refusal is an empty answer.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/profile.h"
#include "engine/bank.h"
#include "engine/memory.h"
#include "engine/types.h"

namespace quorvel::engine {

class DB;

// Kinds of a Question.
inline constexpr std::string_view kAskText = "text";
inline constexpr std::string_view kAskChoice = "choice";
inline constexpr std::string_view kAskYears = "years";
inline constexpr std::string_view kAskAction = "action";    // do something in the browser, then confirm
inline constexpr std::string_view kAskConfirm = "confirm";  // approve the final submit

// Labels of Question::suggestFrom.
inline constexpr std::string_view kFromSkillYears = "your skill years";
inline constexpr std::string_view kFromEarlier = "an earlier answer";
inline constexpr std::string_view kFromAIUnsure = "AI (not sure - check carefully)";
inline constexpr std::string_view kFromRefused = "your earlier answer, which Naukri did not accept";

// What the user is asked. JSON keys: text, options, kind, skills, suggestion, suggest_from,
// job_title, company, job_url.
struct Question {
  std::string text;
  std::vector<std::string> options;  // none for free text
  std::string kind = std::string(kAskText);
  std::vector<std::string> skills;  // for "years": the skills whose years the answer sets
  std::string suggestion;
  std::string suggestFrom;
  std::string jobTitle;
  std::string company;
  std::string jobURL;
};

// The user's reply: ok false when they skipped or the run stopped.
struct AskReply {
  std::string answer;
  bool ok = false;
};
// Blocks the run until the user answers. For "action" and "confirm" only ok is read.
using AskFunc = std::function<AskReply(const Question&)>;

// Called with the learnt skill years alone (question and answer empty) after a years answer,
// or with an empty map and the normalised question and its answer when no job store is attached.
using LearnFunc = std::function<void(const std::map<std::string, double>& skillYears,
                                     std::string_view question, std::string_view answer)>;

// The AI service's answer; one that is not sure is only offered to the user as a suggestion.
struct AIReply {
  std::string answer;
  bool sure = false;
};
// Takes the question with the Answerer's hints appended, the options and the text of the
// user's earlier answers. Reports its own failures; a failure is an empty answer.
using AIFunc = std::function<AIReply(std::string_view prompt, const std::vector<std::string>& options,
                                     std::string_view known)>;

// The form planner, carried for the company-site form runner.
using FormFunc = std::function<Result<FormPlan>(const FormPage&)>;

// The result of RuleAnswer.
struct RuleReply {
  std::string answer;
  bool ok = false;
  bool needsUser = false;  // a years question about skills without years
};

class Answerer {
 public:
  // Use NewAnswerer.
  Answerer(const config::Profile& profile, std::string_view resumeText);

  // Set from outside the engine.
  std::vector<std::string> unanswered;  // questions of this run nobody answered, repeats included
  AskFunc ask;
  LearnFunc learn;
  AIFunc ai;
  FormFunc form;
  Logger log;
  JobPtr job;                          // the current job, or null
  std::chrono::nanoseconds waited{0};  // time waiting for the user in Answer during this job
  int maxLen = 0;                      // the portal's limit for free-text answers; <= 0: none

  // The answer of the chain; empty means unanswered. A free-text answer longer than maxLen
  // bytes is shortened.
  std::string Answer(std::string_view question, const std::vector<std::string>& options);
  // A new answer after the portal refused `previous` with `message`, or empty.
  std::string Correct(std::string_view question, const std::vector<std::string>& options,
                      std::string_view previous, std::string_view message);
  // An answer without asking anyone, for forms; never remembers.
  RuleReply RuleAnswer(std::string_view question, const std::vector<std::string>& options) const;
  // The remembered answer only.
  std::optional<std::string> Remembered(std::string_view question,
                                        const std::vector<std::string>& options) const;
  // Asks the user about a form field (its label and options). Password fields are never asked,
  // remembered or logged.
  std::optional<std::string> AskField(const FormField& field, std::string_view suggestion);
  // Remembers a value the form planner filled in (never a password field's).
  void RememberFormAnswer(const FormField& field, std::string_view value);
  bool AskAction(std::string_view text);
  bool ConfirmSubmit(std::string_view text);
  // "Answerer(%d entries)" with the number of bank rows.
  std::string String() const;

  // Remembered answers. The store is not owned: it must outlive the Answerer or be detached
  // with UseDB(nullptr). Store failures never stop a run; memory still updates.
  void UseDB(DB* store);
  void StartJob(JobPtr job);
  void FinishJob(std::string_view status, std::string_view detail);
  void MarkJobRejected(std::string_view jobID);
  // "Q: ...\nA: ...\n" for the first n of the user's own answers, in memory order.
  std::string knownAnswers(size_t n) const;
  MemoryMatch fromMemoryWhy(std::string_view question, const std::vector<std::string>& options) const;
  void rememberAnswer(std::string_view question, const std::vector<std::string>& options,
                      std::string_view answer, std::string_view source, std::string_view kind) {
    (void)remember(question, options, answer, source, kind);
  }

  // Rule answers of a normalised question.
  std::optional<std::string> autoAnswer(std::string_view question,
                                        const std::vector<std::string>& options) const {
    return rules_.autoAnswer(question, options);
  }
  std::optional<YearsAnswer> yearsQuestion(std::string_view question) const {
    return rules_.yearsQuestion(question);
  }
  // A free-text answer made to fit maxLen bytes (by the AI, else cut at a blank).
  std::string fitLimit(std::string_view question, std::string_view answer);

  const Rules& rules() const { return rules_; }
  const std::vector<SavedAnswer>& memory() const { return memory_; }
  const std::vector<std::string>& jobKeys() const { return jobKeys_; }
  const std::map<std::string, std::vector<std::string>>& keysByJob() const { return keysByJob_; }

 private:
  std::string chain(std::string_view question, const std::vector<std::string>& options);
  std::string usersTurn(std::string_view question, std::string_view nq,
                        const std::vector<std::string>& options);
  void learnAnswer(std::string_view nq, std::string_view answer, const Question& q);
  // rememberAnswer, giving the store's error (none without a store): the memory keeps the
  // answer either way.
  Error remember(std::string_view question, const std::vector<std::string>& options, std::string_view answer,
                 std::string_view source, std::string_view kind);
  std::string kindFor(std::string_view nq, const std::vector<std::string>& options) const;
  std::string formatHint() const;
  Question jobQuestion(std::string_view text) const;
  void info(const std::string& line) const;
  void markRejected(const std::vector<std::string>& keys);

  Rules rules_;
  std::vector<BankEntry> custom_;
  std::vector<SavedAnswer> memory_;
  DB* store_ = nullptr;
  std::vector<std::string> jobKeys_;
  std::map<std::string, std::vector<std::string>> keysByJob_;
};

// A new Answerer with no store and no callbacks; it reads the profile's resume text.
std::unique_ptr<Answerer> NewAnswerer(const config::Profile& profile);
// The same with the resume text already read (empty without a resume).
std::unique_ptr<Answerer> NewAnswerer(const config::Profile& profile, std::string_view resumeText);

// The applicant-tracking system behind an address, "Company site (" + host + ")", or empty
// when the address has no host.
std::string ATSName(std::string_view address);

}  // namespace quorvel::engine
