// A DevTools endpoint that never answers: /json/list gives a fixed page list, and WebSocket
// upgrades are accepted and then left silent. Stands in for a browser that hangs; told to,
// it answers every command with an empty result instead.
#pragma once

#include <memory>
#include <string>

namespace quorvel::fakes {

class SilentDevTools {
 public:
  // listJson is the body served at /json/list.
  explicit SilentDevTools(std::string listJson = R"([{"id":"T1","type":"page","url":"about:blank"}])");
  ~SilentDevTools();
  int Start();  // gives the port on 127.0.0.1
  int Port() const;
  // "ws://127.0.0.1:PORT/devtools/browser/silent"
  std::string WebSocketURL() const;
  // WebSocket connections accepted so far.
  int Upgrades() const;
  // Closes every accepted connection (the browser went away).
  void HangUp();
  // From now on, answers every command at once with an empty result (to time the client).
  void AnswerEmpty(bool on);
  // From now on, answers every command with `result` as its result (JSON text), or, with
  // raw set, with `result` written as bytes straight onto the connection (a hostile peer's
  // frame).
  void AnswerWith(std::string result, bool raw = false);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvel::fakes
