// The fake Naukri's quick apply: the apply-workflow endpoint, per-job apply scenarios and the
// screening chatbot drawer with a scripted conversation per job (each step a call of the bot
// API answered with the bot's speech, its constraints and the input type).
//
// A job page takes part by holding an apply button (#apply-button) and ScriptTag(); the job id
// comes from a data-job-id attribute (on the button or any ancestor) or, failing that, from the
// trailing "-digits" of the page path. Handlers run on the Sites server's threads; the
// recorded state is locked.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fakes/sites.h"

namespace quorvel::fakes {

// One question of a scripted chat.
struct BotStep {
  std::vector<std::string> speech;  // the bot's messages of the step; the last one is the question
  // "text" (the text box), "chips" (click sends), "radio" (pick, then Save),
  // "multiselect" (tick several, then Save).
  std::string input = "text";
  std::vector<std::string> options;
  std::string maxLength;  // sent as the "max_length" constraint when not empty (as text)
  // What the bot takes: "" anything not empty, "number" a number, "option" one of the options,
  // "options" one or more of the options, "prefix:X" a text beginning with X, "never" nothing.
  std::string accept;
  // A refused answer: "message" (the bot says invalidText), "repeat" (the bot asks the question
  // again), "silent" (the bot says nothing).
  std::string onInvalid = "message";
  std::string invalidText = "Please enter a valid number";
};

// What the apply button of one job leads to.
struct ApplyScenario {
  // "success", "rejected", "quota", "new_tab", "none" or "chatbot".
  std::string outcome = "success";
  std::vector<BotStep> chat;
  std::string endSpeech = "Thank you for your responses.";
  // After the chat: "success", "rejected", "quota" or "none".
  std::string afterChat = "success";
  // The apply service's questionnaire (question id, name) and, for a refusal, its validation
  // errors (field, message).
  std::vector<std::pair<std::string, std::string>> questionnaire;
  std::vector<std::pair<std::string, std::string>> validation;
  std::string newTabURL = "http://careers.acme.ats.test/apply";
};

class NaukriApply {
 public:
  // The session token the page sends in its Authorization header.
  static constexpr const char* kAuthorization = "Bearer qv-fake-session-7f3a9c";
  static constexpr const char* kApplyPath = "/cloudgateway-apply/apply-workflow/v1/apply";
  static constexpr const char* kBotPath = "/cloudgateway-chatbot/chatbot-services/botapi/v5/respond";
  static constexpr const char* kScriptPath = "/_qvfake/apply.js";
  // The page's note that nothing it started is still on its way.
  static constexpr const char* kSettledPath = "/_qvfake/settled";

  // Adds the routes to `sites` for `host`. The object must outlive the server's use of them.
  explicit NaukriApply(Sites& sites, std::string host = "www.naukri.test");
  NaukriApply(const NaukriApply&) = delete;
  NaukriApply& operator=(const NaukriApply&) = delete;

  // The scenario of one job; jobs without one get the default (a plain success).
  void Scenario(const std::string& jobId, ApplyScenario s);
  void Default(ApplyScenario s);

  // The tag a job page includes.
  static std::string ScriptTag();
  // A minimal job page (title, company line, apply button, the script) at `path`, for tests
  // that do not need the whole fake portal. An accepted job shows "Applied" instead.
  void ServeJobPage(const std::string& path, const std::string& jobId, const std::string& title);

  // Called (on a server thread, outside the fake's lock) with every accepted job id so far,
  // in the order first accepted, after each accepted application: the portal's history, say.
  void OnAccepted(std::function<void(const std::vector<std::string>& ids)> f);

  // Applications the apply service accepted for the job (a second one is a fault of the
  // driver).
  int Applications(const std::string& jobId) const;
  std::set<std::string> AppliedIDs() const;
  // Calls of the apply endpoint for the job.
  int ApplyCalls(const std::string& jobId) const;
  // The chatbot answers received for the job, in order (several picks joined with " | ").
  std::vector<std::string> Answers(const std::string& jobId) const;
  // Authorization headers the endpoints received (all should be kAuthorization).
  std::vector<std::string> Authorizations() const;

  // Whether the page is still reacting: from a call of the apply or bot endpoint until the page
  // has shown the answer and everything it led to (at most kBusyCap, should the note be lost).
  bool Busy() const;
  static constexpr std::chrono::seconds kBusyCap{5};

 private:
  struct Chat {
    size_t step = 0;
    bool ended = false;
  };
  void onApply(const httplib::Request& req, httplib::Response& res);
  void onBot(const httplib::Request& req, httplib::Response& res);
  ApplyScenario scenarioOf(const std::string& jobId) const;  // under mu_
  void accept(const std::string& jobId);                     // under mu_
  void markBusy();                                           // under mu_

  Sites& sites_;
  std::string host_;
  mutable std::mutex mu_;
  ApplyScenario default_;
  std::map<std::string, ApplyScenario> scenarios_;
  std::map<std::string, Chat> chats_;
  std::map<std::string, int> accepted_;
  std::vector<std::string> acceptedOrder_;
  std::function<void(const std::vector<std::string>&)> onAccepted_;
  std::map<std::string, int> calls_;
  std::map<std::string, std::vector<std::string>> answers_;
  std::vector<std::string> auths_;
  bool busy_ = false;
  std::chrono::steady_clock::time_point busySince_;
};

}  // namespace quorvel::fakes
