// A fake OpenAI-compatible chat service on loopback: GET /v1/models and POST /v1/chat/completions
// with a Bearer key, as such services answer them. Each key has its own model list; an unknown
// key gets 401 with the service's error body (which, unlike the real service, echoes the whole
// key, so tests see that the client removes it). Chat replies are scripted per request, chosen
// by a text the request's messages contain. Every request is recorded. Handlers run on the
// server's threads; every method is thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace quorvel::fakes {

// One scripted chat answer.
struct ChatScript {
  std::string match;    // chosen when some message contains this text; empty matches every request
  std::string content;  // the assistant message's content
  int promptTokens = 1000;
  int completionTokens = 500;
  bool noUsage = false;  // leave the usage member out
  int status = 200;      // another status answers with an error body holding `message` (3xx: a redirect)
  std::string message;
  bool emptyChoices = false;
  bool huge = false;                   // a valid reply of about 1.5 MiB
  std::chrono::milliseconds delay{0};  // wait before answering
  bool trickle = false;                // status and headers at once, then the body one byte a second
  bool drop = false;                   // status, a length, half the body, then the connection closes
  int times = -1;                      // requests it answers; -1: all
};

// A request as the fake saw it.
struct ChatSeen {
  std::string method;
  std::string path;
  std::string authorization;
  std::string contentType;
  std::string body;
  // Read from a chat request's JSON body.
  std::string model;
  std::vector<std::pair<std::string, std::string>> messages;  // role, content
  long long maxCompletionTokens = -1;
  std::string responseFormat;  // response_format.type
  bool hasTemperature = false;
  bool hasTopLevel(const std::string& member) const;
  std::vector<std::string> members;  // the body's top-level members, in order
};

class FakeChat {
 public:
  FakeChat();
  ~FakeChat();
  FakeChat(const FakeChat&) = delete;
  FakeChat& operator=(const FakeChat&) = delete;

  // Listens on 127.0.0.1 with a free port; gives the port.
  int Start();
  // The same over TLS with the given certificate (PEM files); BaseURL then begins "https".
  int StartTLS(const std::string& certFile, const std::string& keyFile);
  void Stop();
  // "http://127.0.0.1:PORT/v1", the address a client is given.
  std::string BaseURL() const;

  // A key the service knows, with the models it may use.
  void AddKey(const std::string& key, std::vector<std::string> models);
  // The key is revoked: its requests get 401 from now on.
  void RemoveKey(const std::string& key);
  // From the n-th model-list request of this key on (counting from 1), answer `status`.
  void FailModelsFrom(const std::string& key, int n, int status, std::string message);
  void Script(ChatScript s);
  void ClearScripts();
  // Content for a request no script matches, made from what it asks (a stand-in service that
  // reads the request); empty gives no reply. Called on a server thread outside the fake's lock.
  void Respond(std::function<std::string(const ChatSeen&)> f);

  std::vector<ChatSeen> Requests() const;
  int ChatCount() const;    // POST /v1/chat/completions
  int ModelsCount() const;  // GET /v1/models
  // Requests whose handling has begun but not ended (slow, trickling).
  int InFlight() const;

 private:
  struct Impl;
  int listen(std::unique_ptr<httplib::Server> srv);
  std::unique_ptr<Impl> impl_;
};

// The service's reply content for a JSON text; shorthand for scripts.
ChatScript Reply(std::string match, std::string content);

}  // namespace quorvel::fakes
