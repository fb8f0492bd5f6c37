// Internals of the Naukri quick apply, its screening chatbot and the apply-traffic capture.
// Private to the naukri package (and its tests).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/answerer.h"
#include "naukri/portal.h"

namespace quorvel::naukri {

// One captured call of an application; also one element of the capture file.
struct capturedCall {
  std::string time;  // HH:MM:SS.mmm, local
  std::string method;
  std::string url;
  std::string posted;
  long long status = 0;
  std::string response;  // at most its first 200,000 bytes
};

// The traffic of one application. Its lock is never taken while the driver's mu_ is held.
struct chatCapture {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<capturedCall>> reqs;  // by DevTools request id
  std::vector<std::shared_ptr<capturedCall>> all;             // in the order requests were seen
  // Authorization header values of the captured requests: the session's credentials, cut out
  // of everything the capture file holds.
  std::set<std::string> secrets;
};

// The driver's quick apply, as a friend of Portal: each step works on the driver's own state.
struct ApplyFlow {
  // Apply-traffic capture and the readers' state (capture.cpp).
  static void startCapture(Portal& p);
  static std::vector<capturedCall> stopCapture(Portal& p, const std::string& jobID);
  static std::string rejectReason(Portal& p, std::string_view fallback);
  static int maxLenFor(Portal& p, std::string_view message);
  static bool multiFor(Portal& p, std::string_view message);
  // Runs one body fetch of the capture on a short task counted in fetching_ (so Close and
  // rejectReason wait for it); nothing once the driver's context has ended.
  static void captureFetch(Portal& p, std::function<void()> fetch);

  // The apply button and its outcome (apply.cpp).
  static engine::ApplyResult apply(Portal& p, engine::Job& job, engine::Answerer& answerer);
  // The driver's waitVisible on the injectable clock and sleep.
  static bool waitVisible(Portal& p, const std::vector<std::string>& sel, std::chrono::milliseconds limit);
  static std::vector<std::string> pageTargets(Portal& p);
  static void closeExtraTabs(Portal& p, const std::vector<std::string>& before);
  static std::string waitOutcome(Portal& p, size_t targetsBefore, std::chrono::milliseconds limit);
  static std::string successState(Portal& p);

  // The screening chatbot (chatbot.cpp).
  static engine::ApplyResult runChatbot(Portal& p, engine::Job& job, engine::Answerer& answerer);
  static std::vector<std::string> botMessages(Portal& p);
  static std::vector<std::string> chatOptions(Portal& p);
  static std::vector<std::string> waitBotStable(Portal& p, size_t known, std::chrono::milliseconds limit);
  static std::string waitOutcomeAfterChat(Portal& p, std::chrono::milliseconds limit);
  static void closeChat(Portal& p);
  static bool answerChat(Portal& p, const std::string& answer, const std::vector<std::string>& options);
  static bool answerChatMulti(Portal& p, const std::vector<std::string>& picks);
  static bool send(Portal& p);

  // The injectable wait on the driver's context; its error is the context's.
  static Error sleep(Portal& p, std::chrono::nanoseconds d);
  static const Context& ctx(Portal& p) { return p.ctx_; }
};

namespace detail {

// Status and detail texts of a cancelled application: the cancellation's own error.
engine::ApplyResult Cancelled(const Error& err);

// The words of the text (split at white space) joined by single blanks, in lower case.
std::string NormSpace(std::string_view s);
// Whether a request of an application belongs in its capture (`domain`: the portal's).
bool ChatAPI(std::string_view address, std::string_view domain);

// The apply service's reply: validation errors (field, message) and question id -> name.
struct ApplyReply {
  std::vector<std::pair<std::string, std::string>> errors;
  std::map<std::string, std::string> questions;
};
ApplyReply ParseApplyReply(std::string_view body);

// The chatbot rules of one bot-API answer.
struct BotRules {
  bool parsed = false;
  std::vector<std::string> messages;  // normSpace form, empty ones left out
  bool multi = false;                 // input type holds "multiselect"
  int maxLen = 0;                     // the last usable "max_length"; 0 when none
};
BotRules ParseBotRules(std::string_view body);

// One refusal of the apply service, worded for the user: "name": message.
std::string RejectionText(const std::map<std::string, std::string>& questions,
                          const std::string& field, const std::string& message);

// The capture file's text (a JSON array, one blank of indent per level) and its name.
std::string CaptureJSON(const std::vector<capturedCall>& calls);
std::string CaptureFileName(std::string_view stamp, std::string_view jobID);
// Every secret cut out of the text.
std::string Redact(std::string text, const std::set<std::string>& secrets);

// Chatbot helpers.
std::vector<std::string> CleanOptions(const std::vector<std::string>& options);
bool OptionIsMyCity(std::string_view optionLower, const config::Profile* profile);
std::vector<std::string> MultiPicks(std::string_view question, const std::vector<std::string>& options,
                                    std::string_view answer, const config::Profile* profile);
bool IsValidationMessage(std::string_view s);
bool IsYesNoQuestion(std::string_view s);
bool IsChatFinished(std::string_view s);
bool IsCityQuestion(std::string_view s);

}  // namespace detail
}  // namespace quorvel::naukri
