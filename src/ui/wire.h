// The control server's HTTP/1.1 front on 127.0.0.1: reads request heads within a size, line and
// time bound, refuses what must not reach a handler, and runs the handlers on workers of its own.
//
// Threads: one I/O thread accepts, reads and writes every connection and runs `head`; handlers
// run on a pool of worker threads (grown on demand up to `workers`), so a peer that sends its
// request slowly holds a socket and a timer, never a worker. Never included outside src/ui.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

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
  size_t workers = 64;
};

struct WireHooks {
  // On the I/O thread, once the head is in: an answer given here is sent at once and the
  // connection closed; the body is never read.
  std::function<std::optional<httplib::Response>(const httplib::Request&)> head;
  // On a worker, with the whole request.
  std::function<void(const httplib::Request&, httplib::Response&)> handle;
  // On the I/O thread, for a body over maxBody (read and dropped first when its length is known).
  std::function<void(const httplib::Request&, httplib::Response&)> tooLarge;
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

// The request the handlers read, made from a method, a target, header fields and a body: the
// path decoded and the query parsed into params. A URL-encoded body is added to params only by
// the front, once it has read the body.
httplib::Request MakeRequest(std::string method, std::string target, httplib::Headers headers,
                             std::string body);

}  // namespace quorvel::ui
