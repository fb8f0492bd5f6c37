/*
 * Runs an HTTP or HTTPS chat service on a loopback port for tests and answers from scripts. A chat
 * request is recorded, then its key, body and model are checked, and only then does a script or
 * the Respond callback supply the reply. Keys, scripts, the callback and the record sit in Impl
 * under one mutex, because tests change them while server threads read them; it is let go before
 * anything slow. BaseURL is of use only after Start or StartTLS, and Stop wakes waiting handlers
 * before it joins the server thread.
 */
#include "fakes/chat.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace quorvel::fakes {
namespace {

using nlohmann::json;

std::string errorBody(const std::string& message, const std::string& type, const std::string& code) {
  json e = {
      {"message", message}, {"type", type}, {"param", nullptr}, {"code", code.empty() ? json() : json(code)}};
  return json{{"error", e}}.dump();
}

// emptyChoices keeps the choices member but gives it no element, while noUsage leaves the whole
// usage member out. The total is the sum of both counts, so the defaults 1000 and 500 give 1500.
std::string completion(const std::string& model, const std::string& content, const ChatScript& s) {
  json j = {
      {"id", "chatcmpl-fake"}, {"object", "chat.completion"}, {"created", 1767225600}, {"model", model}};
  if (s.emptyChoices) {
    j["choices"] = json::array();
  } else {
    j["choices"] =
        json::array({{{"index", 0},
                      {"message", {{"role", "assistant"}, {"content", content}, {"refusal", nullptr}}},
                      {"logprobs", nullptr},
                      {"finish_reason", "stop"}}});
  }
  if (!s.noUsage)
    j["usage"] = {{"prompt_tokens", s.promptTokens},
                  {"completion_tokens", s.completionTokens},
                  {"total_tokens", s.promptTokens + s.completionTokens}};
  j["system_fingerprint"] = "fp_fake";
  return j.dump();
}

}  // namespace

bool ChatSeen::hasTopLevel(const std::string& member) const {
  for (const auto& m : members)
    if (m == member) return true;
  return false;
}

// mu guards stopping, keys, scripts, respond and seen. tls and port are set before the server
// thread starts and only read by handlers, and inFlight is atomic, so these need no lock.
struct FakeChat::Impl {
  std::unique_ptr<httplib::Server> srv;
  bool tls = false;
  std::thread th;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable cv;  // wakes slow handlers on Stop
  bool stopping = false;
  struct KeyInfo {
    std::vector<std::string> models;
    int modelRequests = 0;
    int failFrom = 0;  // 0: never
    int failStatus = 0;
    std::string failMessage;
  };
  std::map<std::string, KeyInfo> keys;
  std::vector<ChatScript> scripts;
  std::function<std::string(const ChatSeen&)> respond;
  std::vector<ChatSeen> seen;
  std::atomic<int> inFlight{0};

  // Waits d or until Stop; false when stopping.
  bool wait(std::chrono::milliseconds d) {
    // Takes mu itself, so a caller must not hold it. The predicate sends a spurious wake-up back
    // to sleep and ends the wait at once when Stop came first.
    std::unique_lock lk(mu);
    return !cv.wait_for(lk, d, [&] { return stopping; });
  }

  // The key of a Bearer header, or nullptr when it is not one the service knows.
  KeyInfo* keyOf(const httplib::Request& req, std::string* key) {
    // The caller holds mu, and the result points into keys, so it is good only until the lock is
    // let go. The key is handed out even when unknown, because the 401 text quotes it; without the
    // Bearer prefix it stays empty.
    std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Bearer ", 0) != 0) return nullptr;
    *key = auth.substr(7);
    auto it = keys.find(*key);
    return it == keys.end() ? nullptr : &it->second;
  }

  static void unauthorized(httplib::Response& res, const std::string& key) {
    res.status = 401;
    std::string msg =
        key.empty() ? "You didn't provide an API key. You need to provide your API key in an "
                      "Authorization header using Bearer auth (i.e. Authorization: Bearer YOUR_KEY)."
                    : "Incorrect API key provided: " + key +
                          ". You can find your API key at https://platform.openai.com/account/api-keys.";
    res.set_content(errorBody(msg, "invalid_request_error", key.empty() ? "" : "invalid_api_key"),
                    "application/json");
  }

  ChatSeen record(const httplib::Request& req) {
    ChatSeen s;
    s.method = req.method;
    s.path = req.path;
    s.authorization = req.get_header_value("Authorization");
    s.contentType = req.get_header_value("Content-Type");
    s.body = req.body;
    if (req.method == "POST") {
      // ordered_json keeps the members in the order sent, where the plain json type would sort
      // them by name. Parsing without exceptions turns a broken body into a value that is no
      // object, so members stays empty and chat() answers 400.
      auto j = nlohmann::ordered_json::parse(req.body, nullptr, false);
      if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) s.members.push_back(it.key());
        if (j.contains("model") && j["model"].is_string()) s.model = j["model"];
        if (j.contains("messages") && j["messages"].is_array())
          for (const auto& m : j["messages"])
            if (m.is_object())
              s.messages.emplace_back(m.value("role", ""), m.contains("content") && m["content"].is_string()
                                                               ? m["content"].get<std::string>()
                                                               : "");
        if (j.contains("max_completion_tokens") && j["max_completion_tokens"].is_number_integer())
          s.maxCompletionTokens = j["max_completion_tokens"];
        if (j.contains("response_format") && j["response_format"].is_object())
          s.responseFormat = j["response_format"].value("type", "");
        s.hasTemperature = j.contains("temperature");
      }
    }
    return s;
  }

  void models(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lk(mu);
    seen.push_back(record(req));
    std::string key;
    KeyInfo* k = keyOf(req, &key);
    if (!k) return unauthorized(res, key);
    ++k->modelRequests;
    // With failFrom 3, requests 1 and 2 get the list, and request 3 and later ones get failStatus.
    if (k->failFrom > 0 && k->modelRequests >= k->failFrom) {
      res.status = k->failStatus;
      res.set_content(errorBody(k->failMessage, "server_error", ""), "application/json");
      return;
    }
    json data = json::array();
    for (const auto& m : k->models)
      data.push_back({{"id", m}, {"object", "model"}, {"created", 1700000000}, {"owned_by", "system"}});
    res.set_content(json{{"object", "list"}, {"data", data}}.dump(), "application/json");
  }

  void chat(const httplib::Request& req, httplib::Response& res) {
    struct Count {
      std::atomic<int>& n;
      explicit Count(std::atomic<int>& c) : n(c) { ++n; }
      ~Count() { --n; }
    } count(inFlight);

    std::unique_lock lk(mu);
    ChatSeen s = record(req);
    seen.push_back(s);
    std::string key;
    KeyInfo* k = keyOf(req, &key);
    if (!k) return unauthorized(res, key);
    // The type needs only to begin with application/json, so a charset suffix passes. A body that
    // is no object and an empty object both have no members and end here.
    if (s.contentType.find("application/json") != 0 || s.members.empty()) {
      res.status = 400;
      res.set_content(
          errorBody("We could not parse the JSON body of your request.", "invalid_request_error", ""),
          "application/json");
      return;
    }
    bool allowed = false;
    for (const auto& m : k->models) allowed = allowed || m == s.model;
    if (!allowed) {
      res.status = 404;
      res.set_content(errorBody("The model `" + s.model + "` does not exist or you do not have access to it.",
                                "invalid_request_error", "model_not_found"),
                      "application/json");
      return;
    }
    ChatScript* pick = nullptr;
    // The first script added that matches and has answers left wins, so specific scripts must be
    // added before general ones. A match in a message of any role counts.
    for (auto& sc : scripts) {
      if (sc.times == 0) continue;
      bool hit = sc.match.empty();
      for (const auto& [role, content] : s.messages) hit = hit || content.find(sc.match) != std::string::npos;
      if (hit) {
        pick = &sc;
        break;
      }
    }
    ChatScript made;
    if (!pick && respond) {
      // The callback is copied and run without the lock, so it may call the fake's own methods and
      // does not hold up other requests. pick is null here, so nothing points into scripts while
      // another thread may change it.
      auto f = respond;
      lk.unlock();
      made.content = f(s);
      lk.lock();
      if (!made.content.empty()) pick = &made;
    }
    if (!pick) {
      res.status = 500;
      res.set_content(errorBody("the fake has no scripted reply for this request", "server_error", ""),
                      "application/json");
      return;
    }
    // A script with times 1 falls to 0 here and is skipped from the next request on; -1 is never
    // lowered.
    if (pick->times > 0) --pick->times;
    // Copied because Script() or ClearScripts() may move or free the entry once the lock is gone,
    // and the delay and the body come after that.
    ChatScript sc = *pick;
    lk.unlock();

    if (sc.delay.count() > 0 && !wait(sc.delay)) {
      res.status = 503;
      return;
    }
    if (sc.status != 200) {
      res.status = sc.status;
      // A redirect points back at the service itself: a client that followed it would ask twice.
      if (sc.status >= 300 && sc.status < 400)
        res.set_header("Location", std::string(tls ? "https" : "http") +
                                       "://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions");
      std::string type = sc.status == 429   ? "requests"
                         : sc.status >= 500 ? "server_error"
                                            : "invalid_request_error";
      res.set_content(errorBody(sc.message, type, sc.status == 429 ? "rate_limit_exceeded" : ""),
                      "application/json");
      return;
    }
    std::string content = sc.content;
    if (sc.huge) content += std::string(1536 * 1024, ' ');
    std::string body = completion(s.model, content, sc);
    if (sc.trickle) {
      // The provider runs after chat() has returned, so it owns the body through a shared pointer
      // and keeps its position in at. A Stop makes wait() false, which ends the reply unfinished.
      auto shared = std::make_shared<std::string>(std::move(body));
      res.set_chunked_content_provider(
          "application/json", [this, shared, at = size_t(0)](size_t, httplib::DataSink& sink) mutable {
            if (at >= shared->size()) {
              sink.done();
              return true;
            }
            if (!sink.write(shared->data() + at, 1)) return false;
            ++at;
            return wait(std::chrono::seconds(1));
          });
      return;
    }
    if (sc.drop) {
      auto shared = std::make_shared<std::string>(std::move(body));
      // The full length is announced but the first call writes only half: of 300 bytes, 150 go
      // out, and the next call, at offset 150, returns false.
      res.set_content_provider(shared->size(), "application/json",
                               [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;  // the connection goes away mid-body
                                 return sink.write(shared->data(), shared->size() / 2);
                               });
      return;
    }
    res.set_content(body, "application/json");
  }
};

FakeChat::FakeChat() : impl_(std::make_unique<Impl>()) {}

FakeChat::~FakeChat() { Stop(); }

int FakeChat::Start() { return listen(std::make_unique<httplib::Server>()); }

int FakeChat::StartTLS(const std::string& certFile, const std::string& keyFile) {
  auto srv = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
  if (!srv->is_valid()) return 0;
  impl_->tls = true;
  return listen(std::move(srv));
}

// Binding before the thread starts makes the port known on return. The wait for is_running() lets
// a client connect at once and a quick Stop() find a running server.
int FakeChat::listen(std::unique_ptr<httplib::Server> srv) {
  impl_->srv = std::move(srv);
  impl_->srv->Get("/v1/models",
                  [this](const httplib::Request& q, httplib::Response& r) { impl_->models(q, r); });
  impl_->srv->Post("/v1/chat/completions",
                   [this](const httplib::Request& q, httplib::Response& r) { impl_->chat(q, r); });
  impl_->port = impl_->srv->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) return 0;
  impl_->th = std::thread([this] { impl_->srv->listen_after_bind(); });
  while (!impl_->srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return impl_->port;
}

// Setting stopping under mu closes the gap between a handler's check and its sleep, in which the
// notice would be lost. Handlers must wake before the join, which waits for them. A second call
// finds no joinable thread and leaves the server alone.
void FakeChat::Stop() {
  {
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  if (impl_->th.joinable()) {
    impl_->srv->stop();
    impl_->th.join();
  }
}

std::string FakeChat::BaseURL() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + "/v1";
}

// For a known key only the models change; its request count and failure settings stay.
void FakeChat::AddKey(const std::string& key, std::vector<std::string> models) {
  std::lock_guard lk(impl_->mu);
  impl_->keys[key].models = std::move(models);
}

void FakeChat::RemoveKey(const std::string& key) {
  std::lock_guard lk(impl_->mu);
  impl_->keys.erase(key);
}

// Makes the key when it is not there yet, so this may come before AddKey, which keeps these
// settings.
void FakeChat::FailModelsFrom(const std::string& key, int n, int status, std::string message) {
  std::lock_guard lk(impl_->mu);
  auto& k = impl_->keys[key];
  k.failFrom = n;
  k.failStatus = status;
  k.failMessage = std::move(message);
}

void FakeChat::Script(ChatScript s) {
  std::lock_guard lk(impl_->mu);
  impl_->scripts.push_back(std::move(s));
}

void FakeChat::Respond(std::function<std::string(const ChatSeen&)> f) {
  std::lock_guard lk(impl_->mu);
  impl_->respond = std::move(f);
}

void FakeChat::ClearScripts() {
  std::lock_guard lk(impl_->mu);
  impl_->scripts.clear();
}

std::vector<ChatSeen> FakeChat::Requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->seen;
}

int FakeChat::ChatCount() const {
  std::lock_guard lk(impl_->mu);
  int n = 0;
  for (const auto& s : impl_->seen) n += s.path == "/v1/chat/completions";
  return n;
}

int FakeChat::ModelsCount() const {
  std::lock_guard lk(impl_->mu);
  int n = 0;
  for (const auto& s : impl_->seen) n += s.path == "/v1/models";
  return n;
}

int FakeChat::InFlight() const { return impl_->inFlight.load(); }

ChatScript Reply(std::string match, std::string content) {
  ChatScript s;
  s.match = std::move(match);
  s.content = std::move(content);
  return s;
}

}  // namespace quorvel::fakes
