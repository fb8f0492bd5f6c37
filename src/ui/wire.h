// The control server's HTTP/1.1 front on 127.0.0.1: reads request heads within a size, line and
// time bound, refuses what must not reach a handler, and runs the handlers on workers of its own.
//
// Threads: one I/O thread accepts, reads and writes every connection and runs `head`; handlers
// run on pools of worker threads (each grown on demand up to its size), so a peer that sends
// its request slowly holds a socket and a timer, never a worker, and a handler that waits long
// never holds a worker the page's short requests or run control need. Never included outside
// src/ui.
//
// Places: a connection waiting for or reading a head costs its socket, a few hundred bytes and
// the bytes of its head so far, so the front holds as many as the process's descriptors allow
// beside a reserve. When they run out, or the unfinished heads hold more than their budget, a
// connection that never had a request past the head hook gives way before one that had, the
// oldest first. Connections paced by their peer (a body coming in, an answer going out) never
// take the share of the places kept for heads: beyond it, the one whose peer kept it waiting
// longest is ended.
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
  std::chrono::milliseconds writeTime{30000};  // for each piece of an answer to go out
  size_t maxBody = 10u << 20;
  size_t requestsPerConnection = 10000;
  size_t workers = 64;        // for Lane::Short
  size_t longWorkers = 64;    // for Lane::Long
  size_t controlWorkers = 4;  // for Lane::Control
  // Live connections; the descriptors bound them first: a newcomer that finds the process
  // holding all but descriptorReserve of its descriptors takes another's place.
  size_t connections = 1u << 20;
  size_t descriptorReserve = 256;  // for the handlers' files, stores, browsers and clients
  size_t headBudget = 32u << 20;   // bytes all unfinished heads hold together
  size_t pacedPercent = 75;        // of the places, the most connections paced by their peer take
};

// Where a request's handler runs.
enum class Lane {
  Short,    // answers at once from what the process holds
  Long,     // may wait long on the AI service or the browser
  Control,  // run control: may wait on the browser, never behind the long lane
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

  // Stops taking connections and requests, then waits up to `grace` for the requests under way
  // to be answered (a connection ends after its answer). The port stays bound until the end.
  void Stop(std::chrono::milliseconds grace);
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  int Port() const;

  struct Impl;

 private:
  explicit Wire(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::ui
