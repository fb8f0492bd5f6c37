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
#include "forms/form.h"
#include "naukri/driver.h"
#include "platform/cdp/page.h"

namespace quorvel::naukri {

// One captured call of an application; also one element of the capture file.
struct CapturedCall {
  std::string time;  // HH:MM:SS.mmm, local
  std::string method;
  std::string url;
  std::string posted;
  long long status = 0;
  std::string response;  // at most its first 200,000 bytes
};

// The traffic of one application.
struct ChatCapture {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<CapturedCall>> reqs;  // by DevTools request id
  std::vector<std::shared_ptr<CapturedCall>> all;             // in the order requests were seen
  // Authorization header values of the captured requests: the session's credentials, cut out
  // of everything the capture file holds.
  std::set<std::string> secrets;
};

// Kinds of the bodies the driver catches for the apply state.
inline constexpr std::string_view kBotKind = "bot";
inline constexpr std::string_view kApplyKind = "applywf";

// What the quick apply learns from the portal's traffic: the capture of one application and
// the chatbot's rules and the apply service's refusals. Fed by the driver's listeners (on the
// dispatcher thread) and the page's body worker; read by the apply's task. Its lock is held
// for a few statements only; a capture's own lock is never taken under it.
class ApplyState {
 public:
  // The listeners' hooks.
  void onRequest(cdp::Page& page, const cdp::Event& ev);
  void onResponse(const cdp::Event& ev);
  void onFinished(cdp::Page& page, const cdp::Event& ev);
  void noteBotRules(const std::string& body);
  void noteApplyReply(const std::string& body);

  // Starts an application's capture and forgets the last one's rules and refusals.
  void startCapture();
  // Ends the capture and writes it (secrets cut out) into the debug folder of `d`; gives its calls.
  std::vector<CapturedCall> stopCapture(const Driver& d, const std::string& jobID);
  // The refusals of the apply service ("Naukri refused: ..."), or `fallback`; waits up to 1 s
  // for a reply whose body is still being read.
  std::string rejectReason(cdp::Page& page, std::string_view fallback);
  // The chatbot's max_length for a message (0: none), and whether it takes several options.
  int maxLenFor(std::string_view message);
  bool multiFor(std::string_view message);

 private:
  std::shared_ptr<ChatCapture> capture();

  std::mutex mu_;
  std::shared_ptr<ChatCapture> capture_;
  std::map<std::string, int> botMaxLen_;
  std::map<std::string, bool> botMulti_;
  std::map<std::string, std::string> questions_;
  std::vector<std::string> rejections_;
};

// The quick apply of one job on the driver's page (apply.cpp, chatbot.cpp).
class ApplyFlow {
 public:
  explicit ApplyFlow(Driver& d) : d_(d), page_(d.page()), sel_(d.sel()) {}
  engine::ApplyResult apply(engine::Job& job, engine::Answerer& answerer);

 private:
  // The apply button and its outcome (apply.cpp).
  void closeExtraTabs(const std::vector<std::string>& before);
  std::string waitOutcome(size_t targetsBefore, std::chrono::milliseconds limit);
  std::string successState();

  // The screening chatbot (chatbot.cpp).
  engine::ApplyResult runChatbot(engine::Job& job, engine::Answerer& answerer);
  std::optional<engine::ApplyResult> enterChatAnswer(const engine::Job& job, const std::string& question,
                                                     const std::vector<std::string>& options,
                                                     const std::string& answer);
  engine::ApplyResult chatOutcome(const engine::Job& job);
  std::vector<std::string> botMessages();
  std::vector<std::string> chatOptions();
  std::vector<std::string> waitBotStable(size_t known, std::chrono::milliseconds limit);
  std::string waitOutcomeAfterChat(std::chrono::milliseconds limit);
  void closeChat();
  bool answerChat(const std::string& answer, const std::vector<std::string>& options);
  bool answerChatMulti(const std::vector<std::string>& picks);
  bool send();

  Driver& d_;
  cdp::Page& page_;
  const Selectors& sel_;
};

namespace detail {

// Status and detail texts of a cancelled application: the cancellation's own error.
using forms::Cancelled;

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
std::string RejectionText(const std::map<std::string, std::string>& questions, const std::string& field,
                          const std::string& message);

// The capture file's text (a JSON array, one blank of indent per level) and its name.
std::string CaptureJson(const std::vector<CapturedCall>& calls);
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
