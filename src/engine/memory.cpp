/*
 * Reuses earlier answers for new application questions and feeds the outcome of each application
 * back to them. UseDB loads the store's rows into memory_, and MatchMemory looks a question up
 * there by key, by equal content words or by their overlap. Around one job the order is StartJob,
 * which empties jobKeys_, then remember, which saves an answer and notes its key, then FinishJob,
 * which turns the noted keys into accepted or rejected counts. FinishJob also files the keys under
 * the job's id, so that MarkJobRejected can still find them later.
 */
#include "engine/memory.h"

#include <algorithm>

#include "base/text.h"
#include "engine/answerer.h"
#include "engine/bank_detail.h"
#include "engine/db.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

namespace {

// Built once, on the first call. A word in this list no longer tells two questions apart, so
// adding one widens what contentWords treats as the same question.
const std::set<std::string, std::less<>>& stopWords() {
  static const std::set<std::string, std::less<>> words = [] {
    std::set<std::string, std::less<>> s;
    for (auto& w :
         Split("a an the is are am be been do does did you your yours we our i me my of in on at to "
               "for with by from as and or if it this that these those there here please kindly can "
               "could would will shall should may might must have has having any some all what which "
               "who whom how when where why mention enter provide share specify state tell us "
               "currently current yes no question answer select choose option options",
               " "))
      s.insert(w);
    return s;
  }();
  return words;
}

bool takesPart(const SavedAnswer& e) {
  return (e.source == kSourceYou || e.source == kSourceAI) && e.kind != kKindYears;
}

}  // namespace

std::string QKey(std::string_view question) { return textutil::Norm(question); }

std::set<std::string> contentWords(std::string_view question) {
  std::set<std::string> out;
  for (auto& w : Split(textutil::Norm(question), " ")) {
    // The stop list is checked before the plural is cut, so it has to hold a word in the form in
    // which it is asked.
    if (w.empty() || stopWords().contains(w)) continue;
    // "companies" becomes "company" and "skills" becomes "skill", while "class" stays whole
    // because of its double s.
    if (w.size() >= 5 && EndsWith(w, "ies"))
      w = w.substr(0, w.size() - 3) + "y";
    else if (w.size() >= 4 && EndsWith(w, "s") && !EndsWith(w, "ss"))
      w.pop_back();
    out.insert(std::move(w));
  }
  return out;
}

bool Replaces(std::string_view incoming, std::string_view stored) {
  return !(incoming == kSourceRules && (stored == kSourceYou || stored == kSourceAI));
}

MemoryMatch MatchMemory(const std::vector<SavedAnswer>& memory, std::string_view question,
                        const std::vector<std::string>& options) {
  MemoryMatch m;
  std::string key = QKey(question);
  auto a = contentWords(question);
  double best = 0;
  for (const auto& e : memory) {
    if (!takesPart(e)) continue;
    // An entry that does not fit the options is passed over, so it cannot hide a later one that
    // does.
    auto fitted = fit(e.answer, {}, options);
    if (!fitted) continue;
    auto b = contentWords(e.question);
    // Two questions made of stop words alone both have empty sets; the emptiness check keeps them
    // from matching on that, and only an equal key counts.
    if (e.key == key || (!a.empty() && a == b)) {
      m.answer = *fitted;
      m.source = e.source;
      m.found = true;
      // A near match seen earlier in the loop may have left a suggestion, which a found answer
      // must not carry.
      m.suggestion.clear();
      m.label.clear();
      return m;
    }
    if (a.empty() || b.empty()) continue;
    size_t both = 0;
    for (const auto& w : a) both += b.contains(w);
    // Shared words divided by distinct words of both questions: {notice, period, day} against
    // {notice, period} gives 2 / (3 + 2 - 2) = 0.67, enough for a suggestion. On a tie the earlier
    // entry stays.
    double likeness = static_cast<double>(both) / static_cast<double>(a.size() + b.size() - both);
    if (likeness >= 0.6 && likeness > best) {
      best = likeness;
      m.suggestion = *fitted;
      m.label = std::string(kFromEarlier);
    }
  }
  return m;
}

MemoryMatch Answerer::fromMemoryWhy(std::string_view question,
                                    const std::vector<std::string>& options) const {
  return MatchMemory(memory_, question, options);
}

Error Answerer::remember(std::string_view question, const std::vector<std::string>& options,
                         std::string_view answer, std::string_view source, std::string_view kind) {
  std::string key = QKey(question);
  if (key.empty() || answer.empty()) return {};
  jobKeys_.push_back(key);
  SavedAnswer rec;
  rec.key = key;
  rec.question = std::string(textutil::TrimSpace(question));
  rec.options = options;
  rec.answer = answer;
  rec.source = source;
  rec.kind = kind;
  if (job) rec.lastJob = job->title + " @ " + job->company;
  // A failed save is only reported at the end; the memory is still updated, so the answer serves
  // the rest of the run.
  Error stored = store_ ? store_->SaveAnswer(rec) : Error();
  for (auto& e : memory_) {
    if (e.key != key) continue;
    if (Replaces(source, e.source)) {
      e.answer = rec.answer;
      e.source = rec.source;
      e.kind = rec.kind;
    }
    return stored;
  }
  // A new entry: counts 0 and no times (the store keeps those).
  memory_.push_back(std::move(rec));
  return stored;
}

void Answerer::UseDB(DB* store) {
  store_ = store;
  if (!store_) return;
  for (const auto& row : custom_) {
    if (row.match.size() != 1 || textutil::Fields(row.match[0]).size() < 5) continue;
    SavedAnswer rec;
    rec.question = row.match[0];
    rec.answer = row.answer;
    rec.source = kSourceYou;
    rec.kind = kKindChoice;
    // Imports come before LoadAnswers so that the user's own long questions are part of the memory
    // loaded below.
    store_->ImportAnswer(rec);
  }
  memory_ = store_->LoadAnswers();
}

void Answerer::StartJob(JobPtr j) {
  job = std::move(j);
  jobKeys_.clear();
  waited = std::chrono::nanoseconds{0};
}

void Answerer::markRejected(const std::vector<std::string>& keys) {
  // A key listed twice adds two, the same as MarkOutcome does in the store for that list.
  for (auto& e : memory_) e.rejected += std::count(keys.begin(), keys.end(), e.key);
}

void Answerer::FinishJob(std::string_view status, std::string_view detail) {
  if (!store_ || jobKeys_.empty()) return;
  // Has to happen before jobKeys_ is cleared at the end.
  if (job) keysByJob_[job->id] = jobKeys_;
  if (status == kStatusApplied) {
    store_->MarkOutcome(jobKeys_, true);
  } else if (status == kStatusNeedsManual &&
             (Contains(detail, "did not accept") || Contains(detail, "Naukri refused"))) {
    store_->MarkOutcome(jobKeys_, false);
    markRejected(jobKeys_);
  }
  jobKeys_.clear();
}

void Answerer::MarkJobRejected(std::string_view jobID) {
  if (!store_) return;
  auto it = keysByJob_.find(std::string(jobID));
  if (it == keysByJob_.end() || it->second.empty()) return;
  store_->MarkOutcome(it->second, false);
  markRejected(it->second);
}

std::string Answerer::knownAnswers(size_t n) const {
  std::string out;
  size_t taken = 0;
  for (const auto& e : memory_) {
    if (taken >= n) break;
    if (e.source != kSourceYou) continue;
    out += "Q: " + e.question + "\nA: " + e.answer + "\n";
    ++taken;
  }
  return out;
}

}  // namespace quorvel::engine
