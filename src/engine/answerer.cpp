/*
 * Answers the questions of an application from saved answers, profile rules, an AI and finally the
 * user. Answer runs the chain: the first source that yields an answer ends it, and usersTurn
 * handles what memory and rules leave open. What the user types goes through learnAnswer, so later
 * questions can use it. The callbacks ai, ask, log and learn are optional, and each is tested
 * before it is called. Form filling uses separate entry points, which consult the rules, ask about
 * one field or request a confirmation. ATSName stands apart and names the service behind an
 * address.
 */
#include "engine/answerer.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cctype>
#include <cmath>

#include "base/clock.h"
#include "base/text.h"
#include "engine/bank_detail.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

namespace {

// The domains of the Lever service and of the Naukri portal, as the ATS table names them.
constexpr std::string_view kLeverDomain = "lever.co";
constexpr std::string_view kNaukriDomain = "naukri.com";

const RE2& noticeQuestion() {
  static const RE2 re(
      R"((?i)notice|last working|lwd|serving|how soon|when can you join|earliest (joining|start)|immediate joiner|join immediately)");
  return re;
}

const RE2& asksRupees() {
  static const RE2 re(R"((?i)\(inr\)|\bin inr\b|\binr\b|rupees|₹|\bannual (ctc|salary)\b)");
  return re;
}

const RE2& namesLakhs() {
  static const RE2 re(R"((?i)lakh|lac|lpa)");
  return re;
}

// Trimmed of Unicode white space: pages pad questions, options and replies with no-break spaces.
std::string trimmed(std::string_view s) { return std::string(textutil::TrimSpace(s)); }

// Keeps the options as written, padding included, and drops those that are blank. When all are
// blank the result is empty, and the caller treats the question as free text.
std::vector<std::string> nonBlank(const std::vector<std::string>& options) {
  std::vector<std::string> out;
  for (const auto& o : options)
    if (!trimmed(o).empty()) out.push_back(o);
  return out;
}

// The form's type text is compared without regard to case or padding, so " Password " counts too.
// Callers use this to keep passwords out of prompts and memory.
bool isPassword(const FormField& f) { return ToLowerASCII(trimmed(f.type)) == "password"; }

// An amount in lakhs written out in rupees when the question asks for rupees (12.5 gives
// 1250000). Rounded, so that 12.3 lakhs is 1230000 and not 1229999.
std::string inRupeesIfAsked(std::string_view question, std::string_view answer) {
  // A question that names lakhs as well as rupees keeps the figure in lakhs.
  if (!RE2::PartialMatch(question, asksRupees()) || RE2::PartialMatch(question, namesLakhs()))
    return std::string(answer);
  auto x = ParseNumber(trimmed(answer));
  // Only figures above 0 and below 1000 are taken as lakhs. An answer such as 1250000 is in rupees
  // already and stays as it is, as does text that is no number.
  if (!x || !(*x > 0 && *x < 1000)) return std::string(answer);
  return std::to_string(std::llround(*x * 100000));
}

struct ATSRow {
  std::string_view part;
  std::string_view name;
};

// Lower-case fragments looked for in the host and path together. The first row that matches wins,
// so a more specific fragment belongs above a broader one.
const ATSRow kATSHosts[] = {
    {"myworkdayjobs", "Workday"},
    {"workday", "Workday"},
    {"greenhouse", "Greenhouse"},
    {kLeverDomain, "Lever"},
    {"ashbyhq", "Ashby"},
    {"smartrecruiters", "SmartRecruiters"},
    {"workable", "Workable"},
    {"icims", "iCIMS"},
    {"taleo", "Taleo"},
    {"successfactors", "SuccessFactors"},
    {"sapsf", "SuccessFactors"},
    {"oraclecloud", "Oracle"},
    {"darwinbox", "Darwinbox"},
    {"keka", "Keka"},
    {"zohorecruit", "Zoho Recruit"},
    {"freshteam", "Freshteam"},
    {"jobvite", "Jobvite"},
    {"bamboohr", "BambooHR"},
    {"recruitee", "Recruitee"},
    {"eightfold", "Eightfold"},
    {"phenom", "Phenom"},
    {"avature", "Avature"},
    {kNaukriDomain, "Naukri"},
};

struct ParsedURL {
  std::string host;  // as written, port included
  std::string path;
};

// The host and path of an absolute (or scheme-relative) address; nullopt when it cannot be
// read as one.
std::optional<ParsedURL> parseURL(std::string_view s) {
  // A control character anywhere makes the whole address unreadable.
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  // An optional scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  size_t i = 0;
  if (!s.empty() && std::isalpha(static_cast<unsigned char>(s[0]))) {
    size_t j = 1;
    while (j < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '+' || s[j] == '-' || s[j] == '.'))
      ++j;
    if (j < s.size() && s[j] == ':') i = j + 1;
  }
  std::string_view rest = s.substr(i);
  // An address without "//" gives an empty host rather than nullopt; ATSName treats both the same.
  if (!StartsWith(rest, "//")) return ParsedURL{};
  rest.remove_prefix(2);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  // Drops user details up to the last "@", so they can neither match a table row nor show up in
  // the returned name.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.find_first_of(" <>\"{}|\\^`") != std::string_view::npos) return std::nullopt;
  std::string_view path = tail.substr(0, tail.find_first_of("?#"));
  return ParsedURL{std::string(authority), std::string(path)};
}

}  // namespace

Answerer::Answerer(const config::Profile& profile, std::string_view resumeText)
    : rules_(Rules::FromProfile(profile, resumeText)), custom_(profile.answers.custom) {}

std::unique_ptr<Answerer> NewAnswerer(const config::Profile& profile, std::string_view resumeText) {
  return std::make_unique<Answerer>(profile, resumeText);
}

// Takes the resume text from the profile's own resume instead of from the caller.
std::unique_ptr<Answerer> NewAnswerer(const config::Profile& profile) {
  return NewAnswerer(profile, resume::ResumeText(profile));
}

std::string Answerer::String() const { return fmt::format("Answerer({} entries)", rules_.bank.size()); }

void Answerer::info(const std::string& line) const {
  if (log) log("info", textutil::OneLine(line));  // lines quote the question asked
}

// Empty when there is no limit, so callers can append it to a prompt unconditionally.
std::string Answerer::formatHint() const {
  if (maxLen <= 0) return "";
  return fmt::format(
      "\n\n[Answer format: plain text, at most {} characters (Naukri rejects longer answers).]", maxLen);
}

Question Answerer::jobQuestion(std::string_view text) const {
  Question q;
  q.text = text;
  if (job) {
    q.jobTitle = job->title;
    q.company = job->company;
    q.jobURL = job->url;
  }
  return q;
}

// Options decide first: a question about years that offers choices is still stored as a choice.
std::string Answerer::kindFor(std::string_view nq, const std::vector<std::string>& options) const {
  if (!options.empty()) return std::string(kKindChoice);
  if (yearsQuestion(nq)) return std::string(kKindYears);
  return std::string(kKindText);
}

std::string Answerer::Answer(std::string_view question, const std::vector<std::string>& options) {
  auto opts = nonBlank(options);
  std::string a = chain(question, opts);
  // Only free text is shortened. A chosen option has to stay exactly as offered, even when it is
  // longer than the limit. The size compared is in bytes.
  if (maxLen > 0 && opts.empty() && a.size() > static_cast<size_t>(maxLen)) a = fitLimit(question, a);
  return a;
}

std::string Answerer::chain(std::string_view question, const std::vector<std::string>& opts) {
  std::string nq = normQ(question);
  std::string kind(opts.empty() ? kKindText : kKindChoice);

  // Notice questions try the profile's rules before the saved answers, so a saved reply cannot
  // override the current notice details. When the rules have nothing, the question goes on through
  // the usual order, memory first.
  if (RE2::PartialMatch(nq, noticeQuestion()))
    if (auto a = autoAnswer(nq, opts)) {
      rememberAnswer(question, opts, *a, kSourceRules, kind);
      return *a;
    }
  if (auto m = fromMemoryWhy(nq, opts); m.found) {
    info("  Answered from your saved answers: " + m.answer);
    rememberAnswer(question, opts, m.answer, m.source, kind);
    return m.answer;
  }
  // Rule answers are stored too, under a kind that tells years questions from other text.
  if (auto a = autoAnswer(nq, opts)) {
    rememberAnswer(question, opts, *a, kSourceRules, kindFor(nq, opts));
    return *a;
  }
  return usersTurn(question, nq, opts);
}

// The last link of the chain. A saved answer that was close but not found serves as a suggestion,
// and the AI is consulted only when there is none. A sure AI answer ends the search; an unsure one
// becomes the suggestion shown to the user. An empty return means the question was added to
// unanswered.
std::string Answerer::usersTurn(std::string_view question, std::string_view nq,
                                const std::vector<std::string>& opts) {
  std::string text = trimmed(question);
  MemoryMatch m = fromMemoryWhy(nq, opts);
  std::string suggestion = m.suggestion, label = m.label;

  if (ai && suggestion.empty()) {
    AIReply r = ai(text + formatHint(), opts, knownAnswers(40));
    if (!r.answer.empty())
      if (auto f = fit(r.answer, {}, opts)) {
        if (r.sure) {
          info("  AI answered: " + *f);
          rememberAnswer(question, opts, *f, kSourceAI, kindFor(nq, opts));
          return *f;
        }
        info("  AI isn't sure - asking you");
        suggestion = *f;
        label = kFromAIUnsure;
      }
  }
  // With nobody to ask, the question is noted and even an unsure AI suggestion goes unused.
  if (!ask) {
    unanswered.push_back(text);
    return "";
  }

  Question q = jobQuestion(text);
  q.options = opts;
  if (!opts.empty()) {
    q.kind = kAskChoice;
  } else if (auto ya = yearsQuestion(nq)) {
    q.kind = kAskYears;
    // learnAnswer writes the typed number to each skill listed here, so the list stays empty when
    // orWord is set and one figure need not hold for all of them.
    if (!ya->orWord) q.skills = ya->unknown;
    if (ya->years > 0) q.suggestion = PlainNumber(ya->years);
  }
  // A figure worked out from the skill years has priority over a suggestion from memory or the AI,
  // and the label follows whichever was used.
  if (!suggestion.empty() && q.suggestion.empty()) {
    q.suggestion = suggestion;
    q.suggestFrom = label;
  } else if (!q.suggestion.empty()) {
    q.suggestFrom = kFromSkillYears;
  }

  // Time spent waiting for the user is added up in waited, apart from the working time.
  TimePoint start = Now();
  AskReply reply = ask(q);
  waited += std::chrono::duration_cast<std::chrono::nanoseconds>(Now() - start);

  std::string answer = trimmed(reply.answer);
  if (!reply.ok || answer.empty()) {
    unanswered.push_back(q.text);
    return "";
  }
  if (!opts.empty()) {
    // The reply has to lead to one of the offered options; one that does not counts as unanswered.
    answer = PickOption(opts, answer, {});
    if (answer.empty()) {
      unanswered.push_back(q.text);
      return "";
    }
  }
  learnAnswer(nq, answer, q);
  return answer;
}

// Keeps a user's answer for this run and for later ones. A positive number given for unknown
// skills becomes their years: 4 typed for two skills stores 4 for each. Anything else is kept as a
// question with its answer, in the store when there is one and otherwise in the bank.
void Answerer::learnAnswer(std::string_view nq, std::string_view answer, const Question& q) {
  std::map<std::string, double> learnt;
  if (q.kind == kAskYears && !q.skills.empty())
    if (auto x = ParseNumber(trimmed(answer)); x && *x > 0)
      for (const auto& s : q.skills) {
        rules_.skillYears[s] = *x;
        learnt[s] = *x;
      }
  // A years question that taught no skill is stored as a plain number.
  std::string kind = (q.kind == kAskYears && learnt.empty()) ? std::string(kKindNumber) : q.kind;
  Error stored = remember(q.text, q.options, answer, kSourceYou, kind);

  // Without a store the new entry goes to the front of the bank, ahead of those already there. It
  // is keyed by the normalised question, with the lower-cased answer as its preferred option.
  if (learnt.empty() && !store_)
    rules_.bank.insert(rules_.bank.begin(),
                       BankEntry{{std::string(nq)}, {}, std::string(answer), {textutil::Lower(answer)}});

  // The callback gets either the learnt years or the question with its answer, never both. With a
  // store the answer was already handed to remember, so only the outcome is logged.
  if (!learn) return;
  if (!learnt.empty())
    learn(learnt, "", "");
  else if (!store_)
    learn({}, nq, answer);
  else if (!stored)
    info("  Saved - this question will be answered automatically from now on.");
  else if (log)
    log("warn", textutil::OneLine("  Your answer could not be saved (" + stored.message() +
                                  "): it is used for the rest of this run, and the question will be "
                                  "asked again next time."));
}

// Tries an AI rewrite first, because a cut can lose facts. A rewrite that is empty or still too
// long falls through to the cut, which is not remembered.
std::string Answerer::fitLimit(std::string_view question, std::string_view answer) {
  if (maxLen <= 0) return std::string(answer);
  const size_t limit = static_cast<size_t>(maxLen);
  if (ai) {
    std::string prompt = std::string(question) + formatHint() +
                         "\n[Shorten this answer, keeping its facts: " + std::string(answer) + "]";
    AIReply r = ai(prompt, {}, knownAnswers(40));
    if (!r.answer.empty() && r.answer.size() <= limit) {
      info(fmt::format("  Shortened to fit Naukri's {}-character limit: {}", maxLen, r.answer));
      rememberAnswer(question, {}, r.answer, kSourceAI, kKindText);
      return r.answer;
    }
  }
  // Cut on a whole UTF-8 character, then back to the last blank when it is in the second half.
  std::string piece = CutBytes(answer, limit);
  // With a limit of 100, a last blank at 80 shortens the piece to 80 bytes, while one at 30 is
  // ignored, since going back that far would lose too much text.
  if (size_t sp = piece.rfind(' '); sp != std::string::npos && sp > limit / 2) piece.resize(sp);
  // Removes punctuation left dangling by the cut; a piece made of nothing else ends up empty.
  size_t end = piece.find_last_not_of(" ,;:-(");
  piece.resize(end == std::string::npos ? 0 : end + 1);
  info(fmt::format("  Cut to Naukri's {}-character limit: {}", maxLen, piece));
  return piece;
}

// Replaces an answer the chat refused. The AI's reply counts only when it is sure, fits the
// options and differs from the refused one by more than letter case, which avoids sending the same
// text again. Otherwise the user is asked, with the refused answer as the suggestion. An empty
// return means there is no correction.
std::string Answerer::Correct(std::string_view question, const std::vector<std::string>& options,
                              std::string_view previous, std::string_view message) {
  std::string kind(options.empty() ? kKindText : kKindChoice);
  if (ai) {
    std::string prompt = std::string(question) + "\n\n[Your previous answer " + Quoted(previous) +
                         " was not accepted. The chat replied: " + Quoted(message) +
                         ". Answer again in exactly the format it asks for.]" + formatHint();
    AIReply r = ai(prompt, options, knownAnswers(40));
    if (!r.answer.empty() && textutil::Lower(r.answer) != textutil::Lower(previous) && r.sure)
      if (auto f = fit(r.answer, {}, options)) {
        info("  AI corrected the answer: " + *f);
        rememberAnswer(question, options, *f, kSourceAI, kind);
        return *f;
      }
  }
  if (!ask) return "";
  Question q = jobQuestion(std::string(question) + "\n\nNaukri said: " + std::string(message));
  q.options = options;
  q.suggestion = previous;
  q.suggestFrom = kFromRefused;
  AskReply reply = ask(q);
  std::string answer = trimmed(reply.answer);
  if (!reply.ok || answer.empty()) return "";
  if (!options.empty()) {
    answer = PickOption(options, answer, {});
    if (answer.empty()) return "";
  }
  rememberAnswer(question, options, answer, kSourceYou, kind);
  return answer;
}

// Answers without asking the user or the AI, and stores nothing. Saved answers come first and are
// returned as they were saved; only rule answers are converted to rupees.
RuleReply Answerer::RuleAnswer(std::string_view question, const std::vector<std::string>& options) const {
  std::string nq = normQ(question);
  if (auto m = fromMemoryWhy(nq, options); m.found) return {m.answer, true, false};
  // Years questions with an unknown skill or a total of 0 are handed back before the rules run,
  // with the last flag set, so the caller can tell them from questions no rule covers.
  if (auto ya = yearsQuestion(nq); ya && (!ya->unknown.empty() || ya->years == 0)) return {"", false, true};
  if (auto a = autoAnswer(nq, options)) return {inRupeesIfAsked(nq, *a), true, false};
  return {};
}

std::optional<std::string> Answerer::Remembered(std::string_view question,
                                                const std::vector<std::string>& options) const {
  auto m = fromMemoryWhy(normQ(question), options);
  // A match that is merely a suggestion does not count as remembered.
  if (!m.found) return std::nullopt;
  return m.answer;
}

// Puts one form field to the user and stores the reply. It gives nullopt for a password field, for
// an empty or declined reply, and when there is nobody to ask. The reply is returned as typed,
// trimmed but not matched against the field's options.
std::optional<std::string> Answerer::AskField(const FormField& field, std::string_view suggestion) {
  if (!ask || isPassword(field)) return std::nullopt;
  Question q = jobQuestion(field.label);
  q.options = field.options;
  q.kind = field.options.empty() ? kAskText : kAskChoice;
  q.suggestion = suggestion;
  if (!suggestion.empty()) q.suggestFrom = kFromAIUnsure;
  AskReply reply = ask(q);
  std::string answer = trimmed(reply.answer);
  if (!reply.ok || answer.empty()) return std::nullopt;
  rememberAnswer(field.label, field.options, answer, kSourceYou, q.kind);
  return answer;
}

// Stores a value filled into a form, marked as coming from the AI rather than from the user.
void Answerer::RememberFormAnswer(const FormField& field, std::string_view value) {
  if (isPassword(field)) return;
  rememberAnswer(field.label, field.options, value, kSourceAI, kKindText);
}

bool Answerer::AskAction(std::string_view text) {
  // With nobody to ask, the action counts as not done.
  if (!ask) return false;
  Question q = jobQuestion(text);
  q.kind = kAskAction;
  return ask(q).ok;
}

bool Answerer::ConfirmSubmit(std::string_view text) {
  // Without a way to ask there is no consent, so the answer is no.
  if (!ask) return false;
  Question q = jobQuestion(text);
  q.kind = kAskConfirm;
  return ask(q).ok;
}

std::string ATSName(std::string_view address) {
  auto u = parseURL(address);
  if (!u || u->host.empty()) return "";
  // The address is lowered because the table is in lower case. The path is searched as well, so a
  // service named only there is still recognised.
  std::string hay = ToLowerASCII(u->host) + ToLowerASCII(u->path);
  for (const auto& r : kATSHosts)
    if (Contains(hay, r.part)) return std::string(r.name);
  // The fallback shows the host as written, so its letter case and any port are kept.
  return "Company site (" + u->host + ")";
}

}  // namespace quorvel::engine
