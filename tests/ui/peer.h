// Probes for tests of the front's bounds: a raw HTTP peer over a loopback socket that sends
// exactly the bytes it is given, reads answers one at a time, and tells a closed connection from
// a silent one; and the process's resident memory.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "support/memory_bound.h"

namespace quorvel::testing {

// This process's resident memory in KiB; -1 when unknown.
inline long ResidentKiB() { return StatusKiB("VmRSS"); }

struct RawReply {
  int status = 0;
  std::string head;  // status line and fields, without the blank line
  std::string body;
  bool has(std::string_view field) const { return Contains(ToLowerASCII(head), ToLowerASCII(field)); }
};

// A socket connected to 127.0.0.1:port, -1 when it could not connect. `receiveBuffer` > 0
// shrinks the socket's receive buffer first. `from`, a loopback address other than 127.0.0.1, is
// the local end's: thousands of peers from a few such addresses each find a free port at once.
inline int ConnectLoopback(int port, int receiveBuffer = 0, in_addr_t from = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  if (from != 0) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class Peer {
 public:
  // Connects as ConnectLoopback does.
  explicit Peer(int port, int receiveBuffer = 0, in_addr_t from = 0)
      : fd_(ConnectLoopback(port, receiveBuffer, from)) {}
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  Peer(Peer&& o) noexcept : fd_(std::exchange(o.fd_, -1)), in_(std::move(o.in_)), eof_(o.eof_) {}

  bool ok() const { return fd_ >= 0; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The next whole answer (a body by its Content-Length), or none when the connection ends or
  // `limit` passes first.
  std::optional<RawReply> read(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (auto r = take()) return r;
      if (eof_ || !fill(until)) return std::nullopt;
    }
  }

  // True when the server ends the connection within `limit`; what it still sends is read and
  // dropped on the way.
  bool closed(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!eof_) {
      in_.clear();
      if (!fill(until)) return eof_;
    }
    return true;
  }

  // True when the server has ended the connection by now, without waiting.
  bool endedNow() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
  }

  // Bytes read and not yet taken as an answer.
  const std::string& pending() const { return in_; }

 private:
  // Reads what is there within the time left; false when the time ran out or the peer closed.
  bool fill(std::chrono::steady_clock::time_point until) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      eof_ = true;  // an orderly end or a reset
      return false;
    }
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }

  std::optional<RawReply> take() {
    size_t end = in_.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    RawReply r;
    r.head = in_.substr(0, end);
    if (r.head.size() < 12) return std::nullopt;
    r.status = std::atoi(r.head.c_str() + 9);
    size_t length = 0;
    std::string lower = ToLowerASCII(r.head);
    if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
      length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
    if (r.status == 100) length = 0;  // an interim answer
    if (in_.size() < end + 4 + length) return std::nullopt;
    r.body = in_.substr(end + 4, length);
    in_.erase(0, end + 4 + length);
    return r;
  }

  int fd_ = -1;
  std::string in_;
  bool eof_ = false;
};

}  // namespace quorvel::testing
