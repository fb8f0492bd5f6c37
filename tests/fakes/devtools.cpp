/*
 * Runs a small HTTP and WebSocket server on a loopback port that accepts upgrades and answers
 * commands only when told to. One thread runs the io_context, and a chain of handlers takes a
 * connection from accept to serve and, after an upgrade, to readSilently. Once that thread runs,
 * sockets are touched on it alone, so other threads post their work to it; the answer settings
 * cross over by a mutex and atomics.
 */
#include "fakes/devtools.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <mutex>
#include <thread>
#include <vector>

#include "base/json.h"

namespace quorvel::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Holds what a connection's pending operations point to, so handlers keep it alive by a shared
// pointer. On an upgrade sock is moved into ws, and from then on the socket is reached only
// through ws->next_layer().
struct Conn : std::enable_shared_from_this<Conn> {
  explicit Conn(tcp::socket s) : sock(std::move(s)) {}
  tcp::socket sock;
  beast::flat_buffer buf;
  http::request<http::string_body> req;
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  std::shared_ptr<http::response<http::string_body>> res;
};

struct SilentDevTools::Impl : std::enable_shared_from_this<SilentDevTools::Impl> {
  asio::io_context ioc;
  tcp::acceptor acc{ioc};
  std::thread th;
  std::string list;
  int port = 0;
  std::atomic<int> upgrades{0};
  std::atomic<bool> answer{false};
  std::mutex mu;  // result, raw
  std::string result = "{}";
  bool raw = false;
  std::vector<std::shared_ptr<Conn>> conns;  // io thread only

  // Starts itself again after each connection; a closed acceptor gives an error, which ends the
  // chain.
  void accept() {
    acc.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket s) {
      if (ec) return;
      beast::error_code ignored;
      s.set_option(tcp::no_delay(true), ignored);  // as browsers answer: no wait for an ack
      auto c = std::make_shared<Conn>(std::move(s));
      self->conns.push_back(c);
      self->serve(c);
      self->accept();
    });
  }

  void serve(std::shared_ptr<Conn> c) {
    http::async_read(c->sock, c->buf, c->req, [self = shared_from_this(), c](beast::error_code ec, size_t) {
      if (ec) return;
      if (websocket::is_upgrade(c->req)) {
        c->ws = std::make_unique<websocket::stream<tcp::socket>>(std::move(c->sock));
        c->ws->async_accept(c->req, [self, c](beast::error_code ec2) {
          if (ec2) return;
          ++self->upgrades;
          self->readSilently(c);
        });
        return;
      }
      c->res = std::make_shared<http::response<http::string_body>>(http::status::ok, c->req.version());
      c->res->set(http::field::content_type, "application/json");
      c->res->body() = c->req.target() == "/json/list" ? self->list : "{}";
      c->res->prepare_payload();
      c->res->keep_alive(false);
      http::async_write(c->sock, *c->res, [c](beast::error_code, size_t) {
        beast::error_code ignored;
        c->sock.shutdown(tcp::socket::shutdown_both, ignored);
      });
    });
  }

  // async_read appends to buf, so the last message is dropped first. While answer is off, a
  // message is read and ignored; otherwise id 7 with result {} gives {"id":7,"result":{}}, and a
  // message without an id gets 0.
  void readSilently(std::shared_ptr<Conn> c) {
    c->buf.consume(c->buf.size());
    c->ws->async_read(c->buf, [self = shared_from_this(), c](beast::error_code ec, size_t) {
      if (ec) return;
      if (!self->answer) return self->readSilently(c);
      auto text = beast::buffers_to_string(c->buf.cdata());
      auto msg = ParseJson(text);
      long long id = msg && msg->contains("id") ? (*msg)["id"].get<long long>() : 0;
      std::string result;
      bool raw;
      {
        std::lock_guard g(self->mu);
        result = self->result;
        raw = self->raw;
      }
      if (raw) {
        // Raw bytes go to the socket beneath the WebSocket layer, with no frame around them, and
        // this connection is not read again.
        auto bytes = std::make_shared<std::string>(std::move(result));
        // The connection lives until the write ends: the socket is written from its own handler.
        asio::async_write(c->ws->next_layer(), asio::buffer(*bytes),
                          [c, bytes](beast::error_code, size_t) {});
        return;
      }
      auto reply =
          std::make_shared<std::string>("{\"id\":" + std::to_string(id) + ",\"result\":" + result + "}");
      c->ws->text(true);
      c->ws->async_write(asio::buffer(*reply), [self, c, reply](beast::error_code ec2, size_t) {
        if (!ec2) self->readSilently(c);
      });
    });
  }

  // Runs on the io thread. Closing makes pending reads fail, and their handlers then drop the last
  // hold on each Conn.
  void hangUp() {
    for (auto& c : conns) {
      beast::error_code ec;
      if (c->ws) {
        c->ws->next_layer().shutdown(tcp::socket::shutdown_both, ec);
        c->ws->next_layer().close(ec);
      } else {
        c->sock.close(ec);
      }
    }
    conns.clear();
  }
};

SilentDevTools::SilentDevTools(std::string listJson) : impl_(std::make_shared<Impl>()) {
  impl_->list = std::move(listJson);
}

SilentDevTools::~SilentDevTools() {
  // The closing is posted because the io thread owns the sockets; a server that was never started
  // has no thread and skips this.
  if (impl_->th.joinable()) {
    asio::post(impl_->ioc, [impl = impl_] {
      beast::error_code ec;
      impl->acc.close(ec);
      impl->hangUp();
    });
    impl_->th.join();
  }
}

int SilentDevTools::Start() {
  // Port 0 asks the system for a free port. After a failed step the rest are skipped and 0 is
  // returned with no thread running. accept() comes before the thread, because run() would return
  // at once without work.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  beast::error_code ec;
  impl_->acc.open(ep.protocol(), ec);
  if (!ec) impl_->acc.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acc.bind(ep, ec);
  if (!ec) impl_->acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return 0;
  impl_->port = impl_->acc.local_endpoint().port();
  impl_->accept();
  // Runs while the acceptor waits; the destructor closes everything so run() returns.
  impl_->th = std::thread([impl = impl_] { impl->ioc.run(); });
  return impl_->port;
}

int SilentDevTools::Port() const { return impl_->port; }

std::string SilentDevTools::WebSocketURL() const {
  return "ws://127.0.0.1:" + std::to_string(impl_->port) + "/devtools/browser/silent";
}

void SilentDevTools::AnswerEmpty(bool on) { impl_->answer = on; }

// The result is stored before answer goes on, so a handler that sees the flag finds the new
// result.
void SilentDevTools::AnswerWith(std::string result, bool raw) {
  {
    std::lock_guard g(impl_->mu);
    impl_->result = std::move(result);
    impl_->raw = raw;
  }
  impl_->answer = true;
}

int SilentDevTools::Upgrades() const { return impl_->upgrades.load(); }

// Waits for the posted job, which uses locals by reference, so the server must be running and this
// must not be called on the io thread. New connections are still accepted afterwards.
void SilentDevTools::HangUp() {
  std::atomic<bool> done{false};
  asio::post(impl_->ioc, [&] {
    impl_->hangUp();
    done = true;
  });
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace quorvel::fakes
