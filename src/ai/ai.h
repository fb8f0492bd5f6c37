// The AI assistant: a client of an OpenAI-compatible chat service reached with the user's own
// key, the key store in the data folder, and the services a run gets from it (answers to
// screening questions, the job-fit check, plans for application-form pages).
//
// Everything runs on its caller's task and takes no locks. Each request is bound to the
// caller's Context and to its own deadline; a cancelled context ends a waiting request at once.
// The key never leaves the sealed `openai.key` file but in the request's Authorization header:
// it is in no error text, log line or other file. The services fail open: a failed request is
// a warning line and an empty answer, a job let through, or an error the form runner reads as
// "apply by hand".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "config/profile.h"
#include "engine/answerer.h"
#include "engine/types.h"

namespace quorvel::ai {

// The models in use, kept in openai.json in the data folder.
struct Settings {
  std::string model;        // answers and job checks; the fallback of the other services
  std::string writerModel;  // open free-text answers and form pages
};

// What Status reports.
struct KeyStatus {
  bool set = false;   // the key file exists (it is not opened)
  std::string model;  // the stored answer model, empty when none
};

// Where the service is and how long one request may take. The defaults are the program's;
// tests point a client at a fake service and may shorten the deadlines.
struct ClientOptions {
  std::string baseURL;  // empty: the service address the program was built with
  std::chrono::milliseconds modelsTimeout{20'000};
  std::chrono::milliseconds chatTimeout{40'000};
  std::chrono::milliseconds longChatTimeout{180'000};  // chats allowing more than 8000 tokens
  // Tests only: trust the certificates of this PEM file instead of the system's store.
  std::string caFile{};
};

// The service a call talks to: a plain value, cheap to copy, safe to share between tasks.
class Client {
 public:
  Client();
  explicit Client(ClientOptions opts);
  const ClientOptions& options() const { return opts_; }

 private:
  ClientOptions opts_;
};

// Checks a new key against the service (two model-list requests) and stores it sealed with the
// two models picked; gives the answer model. A refused key leaves the stored key and settings
// as they were.
Result<std::string> SaveKey(const Client& client, const Context& ctx, std::string_view key);
// Removes the settings and the key; no key stored is no error.
Error DeleteKey();
// Looks only for the key file, and reads the settings when it is there.
KeyStatus Status();

// The callbacks of one run's portal pass, each empty when no usable key is stored. They are
// bound to ctx (the run's) and log through `log`; each keeps its own state (failure count,
// costs) and is used by the run's task only.
engine::AIFunc NewAnswerFunc(const Client& client, const Context& ctx, const config::Profile& profile,
                             engine::Logger log);
engine::FitFunc NewFitFunc(const Client& client, const Context& ctx, const config::Profile& profile,
                           engine::Logger log);
engine::FormFunc NewFormFunc(const Client& client, const Context& ctx, const config::Profile& profile,
                             engine::Logger log);

}  // namespace quorvel::ai
