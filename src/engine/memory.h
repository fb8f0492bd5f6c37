// Remembered answers: every answer given to an application question is kept in the job store
// and in the run's Answerer, so that the same question (or one with the same content words) is
// answered from memory next time, and a near match is offered to the user as a suggestion.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine {

// Who answered.
inline constexpr std::string_view kSourceYou = "you";
inline constexpr std::string_view kSourceAI = "ai";
inline constexpr std::string_view kSourceRules = "rules";

// What kind of answer it is.
inline constexpr std::string_view kKindText = "text";
inline constexpr std::string_view kKindChoice = "choice";
inline constexpr std::string_view kKindYears = "years";
inline constexpr std::string_view kKindNumber = "number";

// One remembered answer. JSON keys (as the control server sends it): key, question, options,
// answer, source, kind, used, accepted, rejected, last_job, first_seen, last_seen.
struct SavedAnswer {
  std::string key;       // QKey of the question
  std::string question;  // as asked, trimmed
  std::vector<std::string> options;
  std::string answer;
  std::string source;  // kSource*
  std::string kind;    // kKind*
  int64_t used = 0;
  int64_t accepted = 0;
  int64_t rejected = 0;
  std::string lastJob;    // title " @ " company of the job it was last given for
  std::string firstSeen;  // store time YYYY-MM-DDTHH:MM:SS (local)
  std::string lastSeen;
};

// What the memory knows of a question: a found answer, or else a suggestion.
struct MemoryMatch {
  std::string answer;  // the remembered answer fitted to the options, when found
  std::string source;
  bool found = false;
  std::string suggestion;  // a near match's fitted answer, when not found
  std::string label;       // "an earlier answer" with a suggestion
};

// The question key: Norm of the question.
std::string QKey(std::string_view question);
// The content words of a question: Norm's words without the stop words, plural endings cut.
std::set<std::string> contentWords(std::string_view question);
// Searches memory (in order) for the question. Only "you" and "ai" answers that are not years
// and fit the options take part.
MemoryMatch MatchMemory(const std::vector<SavedAnswer>& memory, std::string_view question,
                        const std::vector<std::string>& options);
// An answer from `incoming` replaces one from `stored` unless it comes from the rules and the
// stored one from the user or the AI.
bool Replaces(std::string_view incoming, std::string_view stored);

}  // namespace quorvel::engine
