// Internals of the AI assistant, shared by its source files and its tests only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai.h"
#include "base/json.h"

namespace quorvel::ai::detail {

// --- Key store (client.cpp) ---

// The beginning of every secret key of the service.
inline constexpr std::string_view kKeyPrefix = "sk-";

std::string keyFile();       // openai.key in the data folder
std::string settingsFile();  // openai.json in the data folder
// Both members empty when the file is missing, unreadable or malformed.
Settings loadSettings();
// One JSON line, written whole (0600).
Error writeSettings(const Settings& s);
// The opened key; the read's or the opening's error as it is, "empty key file" for an empty file.
Result<std::string> loadKey();
// The key every service uses: empty when none is stored, it cannot be opened or it is no key.
std::string usableKey();
// Trimmed; at least 20 bytes; the prefix; printable ASCII without blanks.
bool keyShapeOK(std::string_view trimmedKey);

// --- Models and prices ---

const std::vector<std::string>& answerModels();
const std::vector<std::string>& writerModels();
// The first preferred id in ids, else the greatest plain "gpt-...mini" chat model, else nullopt.
std::optional<std::string> pickFrom(const std::set<std::string>& ids, const std::vector<std::string>& prefs);
// Rupees for one request; a model not in the price table is priced as "gpt-4.1".
double Cost(std::string_view model, long long promptTokens, long long completionTokens);

// --- Requests ---

struct Message {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
};

struct ChatRequest {
  std::string model;
  std::vector<Message> messages;
  int maxCompletionTokens = 0;
  std::optional<int> temperature;  // sent only when set
};

struct ChatReply {
  std::string content;
  long long promptTokens = 0;
  long long completionTokens = 0;
};

// How a chat failure is reported.
enum class ChatErrors {
  Plain,        // "OpenAI 429 Too Many Requests"
  WithMessage,  // also the service's error.message, cleaned; the deadline is always the short one
};

// The model list of the key and the pick from prefs (20 s).
Result<std::string> pickModel(const Client& client, const Context& ctx, const std::string& key,
                              const std::vector<std::string>& prefs);
// One chat completion. Every failure is an error, so it costs nothing.
Result<ChatReply> chat(const Client& client, const Context& ctx, const std::string& key,
                       const ChatRequest& req, ChatErrors errors = ChatErrors::Plain);
// The request body as sent.
std::string requestJson(const ChatRequest& req);

// --- Outside text ---

// JSON from the service: never throws, refuses nesting deeper than 64.
Result<Json> parseReply(std::string_view text);
// The service's error.message with the key's text removed, on one line, cut to 160 bytes.
std::string serviceMessage(std::string_view body, std::string_view key);

// --- Services ---

// What every callback of a run holds: the service, the run's context and logger, the key.
struct RunService {
  Client client;
  Context ctx = Context::Background();
  engine::Logger log;
  std::string key;

  void info(const std::string& text) const {
    if (log) log("info", text);
  }
  void warn(const std::string& text) const {
    if (log) log("warn", text);
  }
};

// A service of type S (derived from RunService) bound to the run, or null without a usable key.
template <class S>
std::shared_ptr<S> newRunService(const Client& client, const Context& ctx, engine::Logger log) {
  std::string key = usableKey();
  if (key.empty()) return nullptr;
  auto s = std::make_shared<S>();
  s->client = client;
  s->ctx = ctx;
  s->log = std::move(log);
  s->key = std::move(key);
  return s;
}

// The candidate facts text of the system messages.
std::string Facts(const config::Profile& profile);

// The checks of answers and fills.
bool isWritten(std::string_view question, const std::vector<std::string>& options);
std::string fitLength(std::string_view text, size_t limit);
bool claimsNothing(std::string_view answer);
// Tool names in the answer (whole words) that the lower-case evidence lacks, in list order.
std::vector<std::string> notInResume(std::string_view answer, std::string_view lowerEvidence);
const std::vector<std::string>& toolNames();

// One question to the service (the answer function's request).
struct AskResult {
  std::string answer;
  bool confident = false;
  ChatReply reply;  // token counts; content unused
  std::string model;
};
struct AskInput {
  std::string model;
  std::string facts;
  bool written = false;
  std::string known;  // the candidate's earlier answers
  std::string question;
  std::vector<std::string> options;
};
Result<AskResult> ask(const Client& client, const Context& ctx, const std::string& key, const AskInput& in);

// The fit check's candidate text and its user text for one job.
std::string fitCandidate(const config::Profile& profile);
std::string fitUserText(const engine::Job& job);
// The verdict read from the reply's content; nullopt lets the job through.
std::optional<engine::Fit> readVerdict(std::string_view content);

// The form planner's user text for one page.
std::string formUserText(const engine::FormPage& page);

// --- Planning from the resume (plan.cpp) ---

struct Evidence {
  std::string area;
  double years = 0;
  bool hiredFor = false;
  bool jobTitle = false;
  bool keep = false;
};

struct SuggestedStack {
  config::Stack stack;
  std::vector<std::string> covers;
};

// The planning reply; members of a wrong type read as empty.
struct Suggestion {
  std::vector<Evidence> evidence;
  std::vector<std::string> skillAreas;
  std::vector<std::string> roles;
  std::vector<SuggestedStack> stacks;
};
Suggestion readSuggestion(const Json& j);

// One planning conversation. The model starts as "gpt-5-mini" and may switch once.
class Asker {
 public:
  // ErrNoKey without a usable key, "upload your resume first" without resume text.
  static Result<Asker> New(const Client& client, const Context& ctx, const config::Profile& profile);

  // Sends the conversation; adds the request's cost; retries once on another model.
  Result<std::string> askRaw();
  // askRaw and the reply read as a Suggestion.
  Result<std::string> ask(Suggestion& out);
  void followUp(const std::string& reply, const std::string& text);

  std::vector<Message> msgs;
  std::string model = "gpt-5-mini";
  double cost = 0;

 private:
  Asker(Client client, Context ctx, std::string key)
      : client_(std::move(client)), ctx_(ctx), key_(std::move(key)) {}
  Result<ChatReply> send();
  Client client_;
  Context ctx_;
  std::string key_;
};

std::string ownFacts(const config::Profile& profile);
std::vector<std::string> uncovered(const Suggestion& s);
std::vector<Extra> untyped(const Suggestion& s, const std::vector<config::Stack>& kept);
bool mentioned(std::string_view area, std::string_view lowerText);
bool hasWordForm(std::string_view word, const std::vector<std::string>& words);
std::vector<config::Stack> cleanStacks(const std::vector<SuggestedStack>& stacks);
std::vector<std::string> cleanList(const std::vector<std::string>& list);
std::vector<std::string> cleanAreas(const std::vector<std::string>& list);
std::vector<SkillYear> matchSkills(const std::vector<std::string>& asked, const std::vector<SkillYear>& rows,
                                   double totalYears);

}  // namespace quorvel::ai::detail
