// The portal's screening chatbot: read the bot's question and options, answer through the
// run's Answerer, enter the answer as the portal expects, notice refusals and decide the
// application's outcome. Everything runs on the run's worker inside Apply.
//
// Answers reach page scripts only as JSON literals, never pasted in as script text.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "naukri/apply_detail.h"
#include "platform/cdp/cdp.h"
#include "textutil/textutil.h"

namespace quorvel::naukri {

namespace {

using engine::ApplyResult;
using namespace std::chrono_literals;

const RE2& reValidation() {
  static const RE2 re(
      R"((?i)\b(invalid|not (a )?valid|valid (number|value|answer|input|response|option|email|date)|please (enter|provide|select|choose|type) (a |an |only )?(valid|number|numeric|value|digits?|option)|only (numbers|digits|numeric)|numbers? only|between \d+ (and|to|-) \d+|must be|maximum|minimum|character(s)? (allowed|limit)|exceed|too long|too short))");
  return re;
}
const RE2& reYesNo() {
  static const RE2 re(R"((?i)\b(are|do|is|have|will|can|would)\s+you\b[^?]*\?\s*$)");
  return re;
}
const RE2& reFinished() {
  static const RE2 re(
      R"((?i)^(thank(s| you)\b[^?]*$|all the best\b[^?]*$|.*\b(application|responses?) (has|have) been (submitted|recorded|received)[^?]*$|we (have|'ve) received your (responses?|application)[^?]*$))");
  return re;
}
const RE2& reCity() {
  static const RE2 re(R"((?i)\b(city|cities|location|locations|relocat\w*|based|work from|willing to work)\b)");
  return re;
}

// Compiled when the package starts, as the other patterns of the driver.
[[maybe_unused]] const bool kCompiled = (reValidation(), reYesNo(), reFinished(), reCity(), true);

std::string js(const std::vector<std::string>& v) { return DumpJson(Json(v)); }

ApplyResult result(std::string_view status, std::string detail) {
  return {std::string(status), std::move(detail), {}};
}

// The UTF-8 code points of a text, one text each.
std::vector<std::string> codePoints(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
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

bool OptionIsMyCity(std::string_view optionLower, const config::Profile* profile) {
  if (!profile) return false;
  const auto& aliases = profile->search.locationAliases;
  auto tryName = [&](const std::string& name) {
    std::string n = textutil::Lower(TrimASCII(name));
    return !n.empty() && textutil::HasKw(n, optionLower);
  };
  for (const auto& loc : profile->search.locations) {
    if (tryName(loc)) return true;
    for (const std::string& key : {textutil::Lower(loc), loc}) {
      auto it = aliases.find(key);
      if (it == aliases.end()) continue;
      for (const auto& a : it->second)
        if (tryName(a)) return true;
    }
  }
  return false;
}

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
    if (!pick && !city) pick = o.size() > 2 && Contains(answerLower, ol);
    if (pick) picks.push_back(o);
  }
  return picks;
}

}  // namespace detail

// ---- reading the drawer ----

std::vector<std::string> ApplyFlow::botMessages(Portal& p) {
  return p.evalAs<std::vector<std::string>>(
      "(function(){var s=window.__qv.find(" + js(p.sel_.chatDrawer) + ")||document;" +
      "var els=window.__qv.all(" + JSText(p.sel_.chatBotMessage) + ",s),out=[];" +
      "for(var i=0;i<els.length;i++){var t=String(els[i].innerText||'').trim();if(t)out.push(t);}" +
      "return out;})()");
}

std::vector<std::string> ApplyFlow::chatOptions(Portal& p) {
  auto raw = p.evalAs<std::vector<std::string>>(
      "(function(){var els=window.__qv.all(" + JSText(p.sel_.chatOptions) + "),out=[];" +
      "for(var i=0;i<els.length&&out.length<20;i++){if(!window.__qv.vis(els[i]))continue;" +
      "var t=String(els[i].innerText||'').trim();if(t)out.push(t);}return out;})()");
  return detail::CleanOptions(raw);
}

std::vector<std::string> ApplyFlow::waitBotStable(Portal& p, size_t known, std::chrono::milliseconds limit) {
  std::vector<std::string> msgs = botMessages(p);
  auto start = Now();
  auto changed = start;
  while (Now() - start < limit && !p.ctxErr()) {
    if (sleep(p, 600ms)) break;
    std::vector<std::string> cur = botMessages(p);
    if (cur == msgs) {
      if (cur.size() > known && Now() - changed > 1500ms) break;
    } else {
      msgs = std::move(cur);
      changed = Now();
    }
    if (!p.visible(p.sel_.chatDrawer)) break;
  }
  return msgs;
}

std::string ApplyFlow::waitOutcomeAfterChat(Portal& p, std::chrono::milliseconds limit) {
  auto until = Now() + limit;
  while (!p.ctxErr()) {
    if (std::string s = successState(p); !s.empty()) return s;
    if (Now() >= until || sleep(p, 700ms)) break;
  }
  return "";
}

void ApplyFlow::closeChat(Portal& p) {
  p.clickIn(p.sel_.chatDrawer, p.sel_.chatClose);
  if (p.visible(p.sel_.chatDrawer)) p.click(p.sel_.chatClose);
  (void)sleep(p, 3s);
}

// ---- entering answers ----

namespace {

// Clicks the first visible option whose trimmed text is exactly `text`.
std::string clickOptionScript(const std::string& optionsSel, const std::string& text) {
  return "(function(sel,want){var els=window.__qv.all(sel);for(var i=0;i<els.length;i++){var e=els[i];"
         "if(!window.__qv.vis(e))continue;if(String(e.innerText||'').trim()!==want)continue;"
         "e.scrollIntoView({block:'center',inline:'center'});e.click();return true;}return false;})(" +
         JSText(optionsSel) + "," + JSText(text) + ")";
}

}  // namespace

bool ApplyFlow::send(Portal& p) {
  if (Error e = p.pace_->Tiny(p.ctx_); e && p.ctxErr()) return false;
  if (!p.clickIn(p.sel_.chatDrawer, p.sel_.chatSend)) {
    (void)p.run(5s, [](const Context& c, cdp::Tab& t) { return t.PressKey(c, "Enter"); });
  }
  return !p.ctxErr();
}

bool ApplyFlow::answerChat(Portal& p, const std::string& answer, const std::vector<std::string>& options) {
  if (std::find(options.begin(), options.end(), answer) != options.end()) {
    if (!p.evalAs<bool>(clickOptionScript(p.sel_.chatOptions, answer))) return false;
  } else {
    std::string focus =
        "(function(){var e=window.__qv.findIn(" + js(p.sel_.chatDrawer) + "," + js(p.sel_.chatTextInput) +
        ")||window.__qv.find(" + js(p.sel_.chatTextInput) + ");if(!e)return false;e.focus();" +
        "if(e.isContentEditable){var r=document.createRange();r.selectNodeContents(e);" +
        "var s=window.getSelection();s.removeAllRanges();s.addRange(r);}else if(e.select){e.select();}" +
        "return true;})()";
    if (!p.evalAs<bool>(focus)) return false;
    for (const std::string& ch : codePoints(answer)) {
      Error e = p.run(5s, [&](const Context& c, cdp::Tab& t) { return t.InsertText(c, ch); });
      if (e) return false;
      if (sleep(p, p.pace_->TypingDelay())) return false;
    }
  }
  return send(p);
}

bool ApplyFlow::answerChatMulti(Portal& p, const std::vector<std::string>& picks) {
  for (const auto& pick : picks) {
    if (!p.evalAs<bool>(clickOptionScript(p.sel_.chatOptions, pick))) return false;
    if (Error e = p.pace_->Tiny(p.ctx_); e && p.ctxErr()) return false;
  }
  return send(p);
}

// ---- the conversation ----

engine::ApplyResult ApplyFlow::runChatbot(Portal& p, engine::Job& job, engine::Answerer& answerer) {
  const config::Profile& prof = p.p_;
  int limit = prof.limits.maxScreeningQuestions < 1 ? 12 : prof.limits.maxScreeningQuestions;
  std::vector<std::string> messages = waitBotStable(p, 0, 12s);
  size_t countBefore = messages.size();
  int answered = 0, corrections = 0;
  std::string question, answer;
  bool yesNoDumped = false;
  // A stop ends the chat at once, with the stop's own error.
  auto stopped = [&]() { return p.ctxErr(); };

  while (answered < limit && !stopped() && p.visible(p.sel_.chatDrawer)) {
    std::string current = messages.empty() ? std::string() : messages.back();
    std::vector<std::string> options = chatOptions(p);
    std::string trimmed = TrimASCII(current);
    if (options.empty() && !yesNoDumped && detail::IsYesNoQuestion(trimmed)) {
      p.DumpDebug("chat_yesno_without_buttons_" + job.id);
      yesNoDumped = true;
    }
    if (options.empty() && detail::IsChatFinished(trimmed)) {
      p.log("info", "  Chat finished: " + CutBytes(current, 80));
      break;
    }
    answerer.maxLen = maxLenFor(p, current);

    bool refused = answered > 0 && corrections < 2 &&
                   (current == question || detail::IsValidationMessage(current));
    if (refused) {
      std::string reason = current == question ? std::string("the chat asked the same question again") : current;
      p.log("info", "  Naukri didn't take " + Q(CutBytes(answer, 60)) + ": " + CutBytes(reason, 100));
      answer = answerer.Correct(question, options, answer, reason);
      corrections++;
    } else {
      if (current != question) corrections = 0;
      answer = answerer.Answer(current, options);
      question = current;
    }
    if (Error e = stopped()) return detail::Cancelled(e);
    p.log("info", "  Q: " + CutBytes(question, 120) + " | options=" + V(options) + " -> " + Q(answer));

    if (answer.empty()) {
      closeChat(p);
      ApplyResult r = result(engine::kStatusNeedsManual, "unanswered question: " + CutBytes(question, 150));
      r.unanswered.push_back(question);
      return r;
    }

    std::vector<std::string> picks = detail::MultiPicks(question, options, answer, &prof);
    if (multiFor(p, question) && picks.size() >= 2) {
      p.log("info", fmt::format("  Ticking {} options: {}", picks.size(), Join(picks, " | ")));
      if (!answerChatMulti(p, picks)) {
        if (Error e = stopped()) return detail::Cancelled(e);
        p.DumpDebug("chat_input_" + job.id);
        closeChat(p);
        return result(engine::kStatusFailed, "could not tick the options for: " + CutBytes(question, 120));
      }
    } else if (!answerChat(p, answer, options)) {
      if (Error e = stopped()) return detail::Cancelled(e);
      p.DumpDebug("chat_input_" + job.id);
      closeChat(p);
      return result(engine::kStatusFailed, "could not enter answer for: " + CutBytes(question, 120));
    }

    messages = waitBotStable(p, countBefore, 12s);
    if (Error e = stopped()) return detail::Cancelled(e);
    std::string state = successState(p);
    if (state == "success") return result(engine::kStatusApplied, "applied (screening questions answered)");
    if (state == "rejected") {
      p.DumpDebug("rejected_" + job.id);
      return result(engine::kStatusNeedsManual, rejectReason(p, "Naukri did not accept the answers - apply by hand"));
    }
    if (state == "quota") return result(engine::kStatusBlocked, "Naukri daily apply quota reached");

    if (corrections >= 2 && p.visible(p.sel_.chatDrawer) && messages.size() <= countBefore &&
        !messages.empty() && messages.back() == question) {
      p.DumpDebug("chat_stuck_" + job.id);
      closeChat(p);
      return result(engine::kStatusNeedsManual, "Naukri did not take the answer to: " + CutBytes(question, 120));
    }
    answered++;
    countBefore = messages.size();
  }

  if (Error e = stopped()) return detail::Cancelled(e);
  (void)sleep(p, 2s);
  std::string state = waitOutcomeAfterChat(p, 8s);
  if (Error e = stopped()) return detail::Cancelled(e);
  if (state == "success") return result(engine::kStatusApplied, "applied (screening questions answered)");
  if (state == "rejected")
    return result(engine::kStatusNeedsManual, rejectReason(p, "Naukri did not accept the answers - apply by hand"));
  p.DumpDebug("chat_end_" + job.id);
  closeChat(p);
  return result(engine::kStatusUnconfirmed,
                "answered the questions but saw no confirmation - check Naukri > My applies");
}

}  // namespace quorvel::naukri
