// The AI assistant: a client of an OpenAI-compatible chat service reached with the user's own
// key, the key store in the data folder, the services a run gets from it (answers to screening
// questions, the job-fit check, plans for application-form pages), and the planning of job
// types and years per skill from the resume.
//
// Everything runs on its caller's task. A request runs on a helper thread of its own that shares
// one mutex with the waiting caller and nothing with other requests, so calls from different
// tasks never wait on each other. Each request is bound to the caller's Context and to its own
// deadline; a cancelled context ends a waiting request at once.
// The key never leaves the sealed `openai.key` file but in the request's Authorization header:
// it is in no error text, log line or other file. The services fail open: a failed request is
// a warning line and an empty answer, a job let through, or an error the form runner reads as
// "apply by hand".
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// --- Planning from the resume (inside a request of the control server, bound to its ctx) ---

// Progress of a planning call: steps done, steps in all, the step's text. May be empty.
using ProgressFunc = std::function<void(int done, int total, std::string_view step)>;

// A proven skill area that no job type covers yet.
struct Extra {
  std::string area;  // as the service spelled it, trimmed
  double years = 0;
};

// What job-type planning gives.
struct StackSuggestions {
  std::vector<config::Stack> stacks;  // best fit first, at most 6
  std::vector<std::string> areas;     // the skill areas the resume proves
  std::vector<std::string> roles;     // occupations held, lower case
  std::vector<Extra> extra;           // proven areas without a job type, most years first, at most 8
  double cost = 0;                    // rupees
};

// An estimate of the years in one skill.
struct SkillYear {
  std::string skill;  // as it was asked for
  double years = 0;   // a multiple of 0.5, capped by the total experience
  std::string why;    // where the years come from, at most 90 bytes
};

// Planning without a usable key stored fails with ErrNoKey ("no OpenAI key saved"); years for a
// list without a skill with ErrNoSkills ("no skills to read"). Both are found with is().
extern const Error ErrNoKey;
extern const Error ErrNoSkills;

// A planning result and the rupees its requests cost, also when it failed.
template <class T>
struct Costed {
  Result<T> value;
  double cost = 0;
};

// Three to six job types planned from the resume, with the areas and roles it proves.
Costed<StackSuggestions> SuggestStacks(const Client& client, const Context& ctx,
                                       const config::Profile& profile, const ProgressFunc& progress);
// One job type for an area the user names.
Costed<config::Stack> SuggestOneStack(const Client& client, const Context& ctx,
                                      const config::Profile& profile, std::string_view area);
// The years per skill the resume shows, twelve skills per request; rows gathered before a later
// request failed are kept. ErrNoSkills when the list holds no skill.
Costed<std::vector<SkillYear>> SkillYears(const Client& client, const Context& ctx,
                                          const config::Profile& profile,
                                          const std::vector<std::string>& skills,
                                          const ProgressFunc& progress);

}  // namespace quorvel::ai
