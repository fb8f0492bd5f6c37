// The portal's screening chatbot: read the bot's question and options, answer through the
// run's Answerer, enter the answer as the portal expects, notice refusals and decide the
// application's outcome. Everything runs on the run's worker inside Apply.
//
// Answers reach page scripts only as JSON literals, never pasted in as script text.
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "naukri/apply_detail.h"
#include "naukri_js.h"
#include "platform/cdp/cdp.h"
#include "textutil/textutil.h"

namespace quorvel::naukri {

namespace {

using engine::ApplyResult;
using namespace std::chrono_literals;

const RE2& reValidation() {
  // Searched anywhere in the message, so "Please enter a valid number" and "Enter a value between
  // 1 and 30" both match.
  static const RE2 re(
      R"((?i)\b(invalid|not (a )?valid|valid (number|value|answer|input|response|option|email|date)|please (enter|provide|select|choose|type) (a |an |only )?(valid|number|numeric|value|digits?|option)|only (numbers|digits|numeric)|numbers? only|between \d+ (and|to|-) \d+|must be|maximum|minimum|character(s)? (allowed|limit)|exceed|too long|too short))");
  return re;
}
const RE2& reYesNo() {
  // The question mark must close the text: "Are you willing to relocate?" matches, "Do you know
  // Java? Tell us more" does not.
  static const RE2 re(R"((?i)\b(are|do|is|have|will|can|would)\s+you\b[^?]*\?\s*$)");
  return re;
}
const RE2& reFinished() {
  // Each form bars a '?' up to the end, so "Thank you for applying." ends the chat while "Thank
  // you! What is your notice period?" is still a question.
  static const RE2 re(
      R"((?i)^(thank(s| you)\b[^?]*$|all the best\b[^?]*$|.*\b(application|responses?) (has|have) been (submitted|recorded|received)[^?]*$|we (have|'ve) received your (responses?|application)[^?]*$))");
  return re;
}
const RE2& reCity() {
  static const RE2 re(
      R"((?i)\b(city|cities|location|locations|relocat\w*|based|work from|willing to work)\b)");
  return re;
}

// Compiled when the package starts, as the other patterns of the driver.
[[maybe_unused]] const bool kCompiled = (reValidation(), reYesNo(), reFinished(), reCity(), true);

ApplyResult result(std::string_view status, std::string detail) {
  return {std::string(status), std::move(detail), {}};
}

// The UTF-8 code points of a text, one text each.
std::vector<std::string> codePoints(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray byte counts
    // as one, which keeps the loop moving.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A character cut off at the end of the text is taken as far as it goes.
    if (i + len > s.size()) len = s.size() - i;
    out.emplace_back(s.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace

namespace detail {

bool IsValidationMessage(std::string_view s) { return RE2::PartialMatch(s, reValidation()); }
bool IsYesNoQuestion(std::string_view s) { return RE2::PartialMatch(s, reYesNo()); }
bool IsChatFinished(std::string_view s) { return RE2::PartialMatch(s, reFinished()); }
bool IsCityQuestion(std::string_view s) { return RE2::PartialMatch(s, reCity()); }

// Compares in normalised form but returns the original text, because pickOptionScript needs the
// option's exact label. Skip choices are dropped so that they are not offered as answers.
std::vector<std::string> CleanOptions(const std::vector<std::string>& options) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& o : options) {
    std::string key = NormSpace(o);
    if (key.empty() || key == "skip" || key == "skip this question" || key == "skip question") continue;
    if (!seen.insert(key).second) continue;
    out.push_back(o);
  }
  return out;
}

// `optionLower` must already be in lower case; only the profile's names are lowered here. Without
// a profile no option matches.
bool OptionIsMyCity(std::string_view optionLower, const config::Profile* profile) {
  if (!profile) return false;
  const auto& aliases = profile->search.locationAliases;
  auto tryName = [&](const std::string& name) {
    std::string n = textutil::Lower(textutil::TrimSpace(name));
    return !n.empty() && textutil::HasKw(n, optionLower);
  };
  for (const auto& loc : profile->search.locations) {
    if (tryName(loc)) return true;
    // The alias table is tried with the lowered name and with the name as written, so its keys may
    // be in either form.
    for (const std::string& key : {textutil::Lower(loc), loc}) {
      auto it = aliases.find(key);
      if (it == aliases.end()) continue;
      for (const auto& a : it->second)
        if (tryName(a)) return true;
    }
  }
  return false;
}

// For a city question the profile's places decide, besides an option equal to the answer.
// Otherwise an option is picked when the answer contains it: "Java, Python" picks "Java" and
// "Python" from a list that also has "Go".
std::vector<std::string> MultiPicks(std::string_view question, const std::vector<std::string>& options,
                                    std::string_view answer, const config::Profile* profile) {
  bool city = IsCityQuestion(question);
  std::string answerLower = textutil::Lower(answer);
  std::vector<std::string> picks;
  for (const auto& o : options) {
    if (std::find(picks.begin(), picks.end(), o) != picks.end()) continue;
    std::string ol = textutil::Lower(o);
    bool pick = o == answer;
    if (!pick && city) pick = OptionIsMyCity(ol, profile);
    // Options of one or two bytes need an exact match, or "Go" would be found inside "Django".
    if (!pick && !city) pick = o.size() > 2 && Contains(answerLower, ol);
    if (pick) picks.push_back(o);
  }
  return picks;
}

}  // namespace detail

// ---- reading the drawer ----

std::vector<std::string> ApplyFlow::botMessages() {
  // A script that fails reads as no messages, the same as an empty drawer, so callers must cope
  // with an empty list.
  return page_
      .Eval<std::vector<std::string>>(
          cdp::JSCall(js::kChatMessages, {cdp::JSList(sel_.chatDrawer), cdp::JSText(sel_.chatBotMessage)}))
      .value_or(std::vector<std::string>{});
}

std::vector<std::string> ApplyFlow::chatOptions() {
  auto raw =
      page_.Eval<std::vector<std::string>>(cdp::JSCall(js::kChatOptions, {cdp::JSText(sel_.chatOptions)}));
  return detail::CleanOptions(raw.value_or(std::vector<std::string>{}));
}

// Waits until there are more than `known` messages and the list has stood still for over 1.5 s, so
// that a reply arriving in several bubbles is read whole. If no message is added, it runs to
// `limit` and gives the last list read.
std::vector<std::string> ApplyFlow::waitBotStable(size_t known, std::chrono::milliseconds limit) {
  std::vector<std::string> msgs = botMessages();
  auto start = Now();
  auto changed = start;
  while (Now() - start < limit && !d_.ctxErr()) {
    if (page_.Sleep(600ms)) break;
    std::vector<std::string> cur = botMessages();
    if (cur == msgs) {
      // With looks 600 ms apart, a list that changed at one look is accepted at the third
      // unchanged one, about 1.8 s later.
      if (cur.size() > known && Now() - changed > 1500ms) break;
    } else {
      msgs = std::move(cur);
      changed = Now();
    }
    // A closed drawer brings no more messages, so the rest of the limit is not waited out.
    if (!page_.Visible(sel_.chatDrawer)) break;
  }
  return msgs;
}

std::string ApplyFlow::waitOutcomeAfterChat(std::chrono::milliseconds limit) {
  auto until = Now() + limit;
  // The page is looked at before the deadline is tested, so even a limit of zero gets one look
  // unless the run is cancelled.
  while (!d_.ctxErr()) {
    if (std::string s = successState(); !s.empty()) return s;
    if (Now() >= until || page_.Sleep(700ms)) break;
  }
  return "";
}

void ApplyFlow::closeChat() {
  page_.ClickIn(sel_.chatDrawer, sel_.chatClose);
  // If the drawer is still there, the close button may lie outside its element, so it is tried on
  // the whole page.
  if (page_.Visible(sel_.chatDrawer)) page_.Click(sel_.chatClose);
  (void)page_.Sleep(3s);
}

// ---- entering answers ----

namespace {

// Clicks the first visible option whose trimmed text is exactly `text`.
std::string pickOptionScript(const std::string& optionsSel, const std::string& text) {
  return cdp::JSCall(js::kChatPickOption, {cdp::JSText(optionsSel), cdp::JSText(text)});
}

}  // namespace

// False means only that the run was cancelled. Whether the answer was taken shows later in the
// bot's messages, which runChatbot reads.
bool ApplyFlow::send() {
  if (Error e = d_.pace().Tiny(page_.Ctx()); e && d_.ctxErr()) return false;
  if (!page_.ClickIn(sel_.chatDrawer, sel_.chatSend)) {
    (void)page_.PressKey("Enter");
  }
  return !d_.ctxErr();
}

bool ApplyFlow::answerChat(const std::string& answer, const std::vector<std::string>& options) {
  // An answer equal to an option is clicked; any other is typed, even when the bot offered
  // options.
  if (std::find(options.begin(), options.end(), answer) != options.end()) {
    if (!page_.Eval<bool>(pickOptionScript(sel_.chatOptions, answer)).value_or(false)) return false;
  } else {
    std::string focus =
        cdp::JSCall(js::kChatFocusInput, {cdp::JSList(sel_.chatDrawer), cdp::JSList(sel_.chatTextInput)});
    // InsertText names no target, so typing must not start unless the script reports that it
    // focused the input.
    if (!page_.Eval<bool>(focus).value_or(false)) return false;
    for (const std::string& ch : codePoints(answer)) {
      Error e = page_.InsertText(ch);
      if (e) return false;
      if (page_.Sleep(d_.pace().TypingDelay())) return false;
    }
  }
  return send();
}

// The first option that cannot be ticked ends the attempt unsent; earlier ticks stay in the
// drawer, which the caller then closes.
bool ApplyFlow::answerChatMulti(const std::vector<std::string>& picks) {
  for (const auto& pick : picks) {
    if (!page_.Eval<bool>(pickOptionScript(sel_.chatOptions, pick)).value_or(false)) return false;
    if (Error e = d_.pace().Tiny(page_.Ctx()); e && d_.ctxErr()) return false;
  }
  return send();
}

// ---- the conversation ----

engine::ApplyResult ApplyFlow::runChatbot(engine::Job& job, engine::Answerer& answerer) {
  const config::Profile& prof = d_.profile();
  // A setting below 1 means 12. Each entered answer counts, corrections included, so a bot that
  // keeps refusing cannot hold the loop for ever.
  int limit = prof.limits.maxScreeningQuestions < 1 ? 12 : prof.limits.maxScreeningQuestions;
  std::vector<std::string> messages = waitBotStable(0, 12s);
  size_t countBefore = messages.size();
  int answered = 0, corrections = 0;
  std::string question, answer;
  bool yesNoDumped = false;
  // A stop ends the chat at once, with the stop's own error.
  auto stopped = [&]() { return d_.ctxErr(); };

  while (answered < limit && !stopped() && page_.Visible(sel_.chatDrawer)) {
    std::string current = messages.empty() ? std::string() : messages.back();
    std::vector<std::string> options = chatOptions();
    std::string trimmed(textutil::TrimSpace(current));
    // One debug dump per chat records a yes/no question that came without buttons; the question is
    // then answered as text.
    if (options.empty() && !yesNoDumped && detail::IsYesNoQuestion(trimmed)) {
      d_.DumpDebug("chat_yesno_without_buttons_" + job.id);
      yesNoDumped = true;
    }
    // Closing words count only when no options are offered; with options the message is still
    // treated as something to answer.
    if (options.empty() && detail::IsChatFinished(trimmed)) {
      d_.log("info", "  Chat finished: " + CutBytes(current, 80));
      break;
    }
    // Set anew in each round, 0 included, so that the previous question's limit does not carry
    // over.
    answerer.maxLen = d_.applyState().maxLenFor(current);

    // A refusal needs an earlier answer, so the opening message is never taken for one. If the bot
    // says "Please enter a valid number" after question Q, Q is corrected and the message serves
    // as the reason.
    bool refused =
        answered > 0 && corrections < 2 && (current == question || detail::IsValidationMessage(current));
    if (refused) {
      std::string reason =
          current == question ? std::string("the chat asked the same question again") : current;
      d_.log("info", "  Naukri didn't take " + Quoted(CutBytes(answer, 60)) + ": " + CutBytes(reason, 100));
      answer = answerer.Correct(question, options, answer, reason);
      corrections++;
    } else {
      // A different question starts with a fresh allowance of two corrections; `question` then
      // stays fixed while refusals of it are handled.
      if (current != question) corrections = 0;
      answer = answerer.Answer(current, options);
      question = current;
    }
    // Tested before the empty answer below, so that a stop during answering is not reported as an
    // unanswered question.
    if (Error e = stopped()) return detail::Cancelled(e);
    d_.log("info",
           "  Q: " + CutBytes(question, 120) + " | options=" + Listed(options) + " -> " + Quoted(answer));

    // An empty answer is never sent: the chat is closed and the question handed back in
    // `unanswered`.
    if (answer.empty()) {
      closeChat();
      ApplyResult r = result(engine::kStatusNeedsManual, "unanswered question: " + CutBytes(question, 150));
      r.unanswered.push_back(question);
      return r;
    }

    if (auto failed = enterChatAnswer(job, question, options, answer)) return *failed;

    messages = waitBotStable(countBefore, 12s);
    if (Error e = stopped()) return detail::Cancelled(e);
    // The page's own verdict is read before any further bot message, because the drawer may still
    // be open after the application has been decided.
    std::string state = successState();
    if (state == "success") return result(engine::kStatusApplied, "applied (screening questions answered)");
    if (state == "rejected") {
      d_.DumpDebug("rejected_" + job.id);
      return result(engine::kStatusNeedsManual,
                    d_.applyState().rejectReason(page_, "Naukri did not accept the answers - apply by hand"));
    }
    if (state == "quota") return result(engine::kStatusBlocked, "Naukri daily apply quota reached");

    // Gives up when two corrections were made, no message was added during the wait and the last
    // one is still the same question; another round would only repeat it.
    if (corrections >= 2 && page_.Visible(sel_.chatDrawer) && messages.size() <= countBefore &&
        !messages.empty() && messages.back() == question) {
      d_.DumpDebug("chat_stuck_" + job.id);
      closeChat();
      return result(engine::kStatusNeedsManual,
                    "Naukri did not take the answer to: " + CutBytes(question, 120));
    }
    answered++;
    // The new baseline: the next waitBotStable returns early only when the list grows beyond it.
    countBefore = messages.size();
  }

  // Also reached when the answer limit is used up or the run is stopped; chatOutcome tests for the
  // stop first.
  return chatOutcome(job);
}

// The answer put into the chat: the options ticked for a multiple choice, else the answer
// typed or picked. Nothing while it went in; else the application's end.
std::optional<engine::ApplyResult> ApplyFlow::enterChatAnswer(const engine::Job& job,
                                                              const std::string& question,
                                                              const std::vector<std::string>& options,
                                                              const std::string& answer) {
  std::vector<std::string> picks = detail::MultiPicks(question, options, answer, &d_.profile());
  // Ticking needs both the bot's multiple-choice rule and at least two picks. With one pick the
  // answer itself goes through answerChat, which clicks it only if it equals an option.
  const bool multi = d_.applyState().multiFor(question) && picks.size() >= 2;
  if (multi) {
    d_.log("info", fmt::format("  Ticking {} options: {}", picks.size(), Join(picks, " | ")));
    if (answerChatMulti(picks)) return std::nullopt;
  } else if (answerChat(answer, options)) {
    return std::nullopt;
  }
  // A stop also makes the entry return false, so it is ruled out before the failure is dumped and
  // reported.
  if (Error e = d_.ctxErr()) return detail::Cancelled(e);
  d_.DumpDebug("chat_input_" + job.id);
  closeChat();
  return result(engine::kStatusFailed,
                (multi ? "could not tick the options for: " : "could not enter answer for: ") +
                    CutBytes(question, 120));
}

// The end of a chat that ran out of questions or closed: the outcome the page shows after it.
engine::ApplyResult ApplyFlow::chatOutcome(const engine::Job& job) {
  if (Error e = d_.ctxErr()) return detail::Cancelled(e);
  (void)page_.Sleep(2s);
  std::string state = waitOutcomeAfterChat(8s);
  // An empty state can mean a stop as well as a timeout, so the stop is tested before the state is
  // judged.
  if (Error e = d_.ctxErr()) return detail::Cancelled(e);
  if (state == "success") return result(engine::kStatusApplied, "applied (screening questions answered)");
  if (state == "rejected")
    return result(engine::kStatusNeedsManual,
                  d_.applyState().rejectReason(page_, "Naukri did not accept the answers - apply by hand"));
  d_.DumpDebug("chat_end_" + job.id);
  closeChat();
  // Reported as unconfirmed rather than failed, since the answers went in and the application may
  // have been received.
  return result(engine::kStatusUnconfirmed,
                "answered the questions but saw no confirmation - check Naukri > My applies");
}

}  // namespace quorvel::naukri
