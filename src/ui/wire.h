// The control server's HTTP/1.1 front on 127.0.0.1: reads request heads within a size, line and
// time bound, refuses what must not reach a handler, and runs the handlers on workers of its own.
//
// Threads: one I/O thread accepts, reads and writes every connection and runs `head`; handlers
// run on two pools of worker threads (each grown on demand up to its size), so a peer that sends
// its request slowly holds a socket and a timer, never a worker, and a handler that waits long
// never holds a worker the page's short requests need. Never included outside src/ui.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "ui/message.h"

namespace quorvel::ui {

struct WireLimits {
  size_t headBytes = 64u << 10;               // request line and header fields together
  size_t headLines = 100;                     // header fields
  std::chrono::milliseconds headTime{10000};  // from the head's first byte to its end
  std::chrono::milliseconds idle{5000};       // a connection waiting for its next request
  std::chrono::milliseconds bodyTime{60000};
  std::chrono::milliseconds writeTime{30000};
  size_t maxBody = 10u << 20;
  size_t requestsPerConnection = 10000;
  size_t workers = 64;      // for Lane::Short
  size_t longWorkers = 64;  // for Lane::Long
  // Live connections; at the cap a newcomer ends the oldest one waiting for or reading a head.
  // Enough for a browser and the window, far below the descriptors the process may hold.
  size_t connections = 256;
};

// Where a request's handler runs.
enum class Lane {
  Short,  // answers at once from what the process holds
  Long,   // may wait long on the AI service or the browser
};

struct WireHooks {
  // On the I/O thread, once the head is in: an answer given here is sent at once and the
  // connection closed; the body is never read.
  std::function<std::optional<HttpReply>(const HttpRequest&)> head;
  // On a worker, with the whole request.
  std::function<void(const HttpRequest&, HttpReply&)> handle;
  // On the I/O thread, for a body over maxBody (read and dropped first when its length is known).
  std::function<void(const HttpRequest&, HttpReply&)> tooLarge;
  // On the I/O thread, with the whole request; Short when unset.
  std::function<Lane(const HttpRequest&)> lane;
};

class Wire {
 public:
  // Binds 127.0.0.1 on a port the system chooses and starts serving.
  static Result<std::unique_ptr<Wire>> Listen(WireHooks hooks, WireLimits limits = {});
  ~Wire();  // stops accepting, closes every connection, waits for running handlers
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  int Port() const;

  struct Impl;

 private:
  explicit Wire(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::ui
