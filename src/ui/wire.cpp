// The control server's HTTP/1.1 front on Boost.Asio and Beast's request parser.
#include "ui/wire.h"

#include <pthread.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/text.h"

namespace quorvel::ui {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using beast::error_code;

namespace {

constexpr size_t kFilePiece = 64u << 10;

// Reads a request into an HttpRequest, keeping no more header fields than allowed and
// refusing a second Host or Origin (RFC 9112: a request with either twice is invalid; Beast
// itself refuses differing Content-Lengths).
class RequestParser : public bhttp::basic_parser<true> {
 public:
  RequestParser(const WireLimits& l) : maxLines_(l.headLines) {
    header_limit(static_cast<std::uint32_t>(l.headBytes));
    // No body limit while the head is read: a refused request must get the guard's answer,
    // not the size's. The limit is set once the head has passed.
    body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  HttpRequest req;
  std::string body;
  int refusal = 0;  // the status a refused head gets

 private:
  void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target, int,
                       error_code&) override {
    req.method = std::string(method);
    req.target = std::string(target);
  }
  void on_response_impl(int, beast::string_view, int, error_code& ec) override {
    ec = bhttp::error::bad_method;
  }
  void on_field_impl(bhttp::field f, beast::string_view name, beast::string_view value,
                     error_code& ec) override {
    // A chunked body's trailer comes through here too, after the guard passed the head: it is
    // read and dropped, never merged into the request's fields.
    if (is_header_done()) return;
    if (++lines_ > maxLines_) {
      refusal = 431;
      ec = bhttp::error::header_limit;
      return;
    }
    if ((f == bhttp::field::host && std::exchange(host_, true)) ||
        (f == bhttp::field::origin && std::exchange(origin_, true))) {
      refusal = 400;
      ec = bhttp::error::bad_field;
      return;
    }
    if (f == bhttp::field::transfer_encoding) lastCoding_ = lastCoding(value, lastCoding_);
    req.headers.add(std::string(name), std::string(value));
  }
  void on_header_impl(error_code& ec) override {
    // A request body framed by any coding but chunked last has no length the peer and we agree
    // on: what follows could be read as the next request (RFC 9112 section 6.3).
    if (lastCoding_ && !beast::iequals(*lastCoding_, "chunked")) {
      refusal = 400;
      ec = bhttp::error::bad_transfer_encoding;
    }
  }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    if (length) body.reserve(static_cast<size_t>(*length));
  }
  size_t on_body_impl(beast::string_view s, error_code&) override {
    body.append(s.data(), s.size());
    return s.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, beast::string_view s, error_code&) override {
    body.append(s.data(), s.size());
    return s.size();
  }
  void on_finish_impl(error_code&) override {}

  // The last coding of a Transfer-Encoding value ("gzip, chunked": "chunked"); `before` when the
  // value lists none, so a later empty field keeps the earlier field's last coding.
  static std::optional<std::string> lastCoding(beast::string_view value, std::optional<std::string> before) {
    std::string_view v(value.data(), value.size());
    while (!v.empty()) {
      size_t comma = v.rfind(',');
      std::string_view item = comma == std::string_view::npos ? v : v.substr(comma + 1);
      const size_t semi = item.find(';');
      if (semi != std::string_view::npos) item = item.substr(0, semi);
      std::string coding = TrimASCII(item);
      if (!coding.empty()) return coding;
      if (comma == std::string_view::npos) break;
      v = v.substr(0, comma);
    }
    return before;
  }

  size_t maxLines_;
  size_t lines_ = 0;
  std::optional<std::string> lastCoding_;
  bool host_ = false;
  bool origin_ = false;
};

// Threads for the handlers, started as requests need them and kept for the server's life.
class Workers {
 public:
  Workers(size_t max, const char* name) : max_(max), name_(name) {}
  ~Workers() { stop(); }

  void submit(std::function<void()> job) {
    std::lock_guard lk(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
    if (idle_ < queue_.size() && threads_.size() < max_) {
      threads_.emplace_back([this] { loop(); });
    }
    cv_.notify_one();
  }

  // Takes no more jobs and never starts the queued ones; running ones go on. The queued jobs
  // are destroyed by stop, once the caller has ended what they refer to.
  void cancel() {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
      for (auto& job : queue_) dropped_.push_back(std::move(job));
      queue_.clear();
    }
    cv_.notify_all();
  }
  // Cancels, then waits for the running jobs and ends the threads.
  void stop() {
    cancel();
    for (auto& t : threads_) t.join();
    threads_.clear();
    dropped_.clear();
  }

 private:
  void loop() {
    pthread_setname_np(pthread_self(), name_);
    std::unique_lock lk(mu_);
    while (true) {
      ++idle_;
      cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      job();
      lk.lock();
    }
  }

  const size_t max_;
  const char* const name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::function<void()>> dropped_;
  std::vector<std::thread> threads_;  // only touched under mu_ or after stopping_
  size_t idle_ = 0;
  bool stopping_ = false;
};

class Conn;

}  // namespace

struct Wire::Impl {
  Impl(WireHooks h, WireLimits l)
      : hooks(std::move(h)),
        limits(l),
        workers(l.workers, "qv-req"),
        longWorkers(l.longWorkers, "qv-req-long") {}

  WireHooks hooks;
  WireLimits limits;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  Workers workers;
  Workers longWorkers;
  std::thread thread;
  int port = 0;
  // The live connections in the order they came, for the cap; touched on the I/O thread only.
  std::list<std::weak_ptr<Conn>> live;

  void accept();
  // At the cap: ends the oldest connection waiting for or reading a head; false when every
  // one is further on.
  bool evictOne();
};

namespace {

// One connection, owned by the handlers that wait on it; every step runs on the I/O thread but
// the handler, which runs on a worker and posts its answer back.
class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(Wire::Impl& w, tcp::socket s) : w_(w), stream_(std::move(s)) {}

  // Joins the live list; on the I/O thread.
  void enlist() { at_ = w_.live.insert(w_.live.end(), weak_from_this()); }

  // Waiting for a request or reading its head: may make room for a newcomer.
  bool evictable() const { return !busy_; }

  void close() {
    if (at_) {
      w_.live.erase(*at_);
      at_.reset();
    }
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  void next() {
    head_ = false;
    busy_ = false;
    parser_ = std::make_unique<RequestParser>(w_.limits);
    if (buf_.size() > 0) return readHead();  // a pipelined request is already here
    buf_.shrink_to_fit();                    // an idle connection holds no buffer
    stream_.expires_after(w_.limits.idle);
    stream_.async_read_some(buf_.prepare(readSize(4096)),
                            [self = shared_from_this()](error_code ec, size_t n) {
                              if (ec) return self->close();
                              self->buf_.commit(n);
                              self->readHead();
                            });
  }

 private:
  void readHead() {
    // The head's time runs from its first byte, however slowly the rest comes.
    stream_.expires_after(w_.limits.headTime);
    bhttp::async_read_header(stream_, buf_, *parser_,
                             [self = shared_from_this()](error_code ec, size_t) { self->onHead(ec); });
  }

  void onHead(error_code ec) {
    if (ec) {
      int status = parser_->refusal;
      if (ec == bhttp::error::header_limit) status = 431;
      // A malformed head is answered; a peer that went away or ran out of time is not.
      if (!status && ec.category() == bhttp::make_error_code(bhttp::error::bad_field).category() &&
          ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
        status = 400;
      if (!status) return close();
      auto res = std::make_shared<HttpReply>();
      res->status = status;
      res->setContent(status == 431 ? "request header fields too large\n" : "bad request\n",
                      "text/plain; charset=utf-8");
      return write(std::move(res), /*close=*/true);
    }
    busy_ = true;
    HttpRequest& req = parser_->req;
    req = MakeRequest(std::move(req.method), std::move(req.target), std::move(req.headers), {});
    head_ = req.method == "HEAD";
    if (w_.hooks.head) {
      std::optional<HttpReply> refused;
      try {
        refused = w_.hooks.head(req);
      } catch (...) {
        return write(internalError(), true);
      }
      if (refused) return write(std::make_shared<HttpReply>(std::move(*refused)), true);
    }
    if (parser_->is_done()) return dispatch();
    if (auto length = parser_->content_length(); length && *length > w_.limits.maxBody) return refuseBody();
    parser_->body_limit(w_.limits.maxBody);
    if (beast::iequals(req.headers.get("Expect"), "100-continue")) {
      auto cont = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      stream_.expires_after(w_.limits.writeTime);
      asio::async_write(stream_, asio::buffer(*cont),
                        [self = shared_from_this(), cont](error_code ec, size_t) {
                          if (ec) return self->close();
                          self->readBody();
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    stream_.expires_after(w_.limits.bodyTime);
    bhttp::async_read(stream_, buf_, *parser_, [self = shared_from_this()](error_code ec, size_t) {
      if (ec == bhttp::error::body_limit) return self->refuseBody();
      if (ec) return self->close();
      self->dispatch();
    });
  }

  // A body over the limit: what its length announces is read and dropped (a browser still
  // sending when the connection closes shows no answer at all), then the answer, then close.
  void refuseBody() {
    auto answer = std::make_shared<HttpReply>();
    try {
      if (w_.hooks.tooLarge) w_.hooks.tooLarge(parser_->req, *answer);
    } catch (...) {
      *answer = HttpReply();
    }
    if (answer->status == 0) {
      answer->status = 413;
      answer->setContent("request too large\n", "text/plain; charset=utf-8");
    }
    auto length = parser_->content_length();
    if (!length || *length > 4 * w_.limits.maxBody) return write(std::move(answer), true);
    size_t had = std::min<size_t>(buf_.size(), *length);
    buf_.consume(had);
    drain(*length - had, answer);
  }

  void drain(uint64_t left, std::shared_ptr<HttpReply> answer) {
    if (left == 0) return write(std::move(answer), true);
    buf_.clear();
    stream_.async_read_some(buf_.prepare(readSize(left)),
                            [self = shared_from_this(), left, answer](error_code ec, size_t n) {
                              if (ec) return self->close();
                              self->buf_.consume(self->buf_.size());
                              self->drain(left - std::min<uint64_t>(left, n), answer);
                            });
  }

  void dispatch() {
    HttpRequest& r = parser_->req;
    r.body = std::move(parser_->body);
    AddFormBody(r);
    const bool keep = parser_->keep_alive() && ++served_ < w_.limits.requestsPerConnection;
    auto req = std::make_shared<HttpRequest>(std::move(r));
    Lane lane = Lane::Short;
    try {
      if (w_.hooks.lane) lane = w_.hooks.lane(*req);
    } catch (...) {
    }
    Workers& pool = lane == Lane::Long ? w_.longWorkers : w_.workers;
    pool.submit([self = shared_from_this(), req, keep]() mutable {
      auto res = std::make_shared<HttpReply>();
      try {
        self->w_.hooks.handle(*req, *res);
      } catch (...) {
        res = internalError();
      }
      const bool close = !keep || beast::iequals(res->headers.get("Connection"), "close");
      auto ex = self->stream_.get_executor();
      asio::post(ex, [self = std::move(self), res = std::move(res), close]() mutable {
        self->write(std::move(res), close);
      });
    });
  }

  // The reply through Beast's serializer: its head, then its body from memory or from its file
  // in pieces of kFilePiece, each piece within the write deadline, so a slow reader holds one
  // piece and the socket's buffer, never the whole file.
  void write(std::shared_ptr<HttpReply> reply, bool close) {
    auto out = std::make_shared<Outgoing>();
    out->reply = std::move(reply);
    auto& msg = out->msg;
    const HttpReply& r = *out->reply;
    msg.version(11);
    msg.result(static_cast<unsigned>(r.status == 0 ? 200 : r.status));
    for (const auto& [name, value] : r.headers) {
      if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Connection") ||
          beast::iequals(name, "Transfer-Encoding"))
        continue;
      msg.insert(name, value);
    }
    msg.keep_alive(!close);
    const uint64_t length = r.file ? r.file->length() : r.body.size();
    msg.content_length(length);
    out->left = head_ ? 0 : length;
    if (!r.file && out->left > 0) {
      msg.body().data = const_cast<char*>(r.body.data());
      msg.body().size = r.body.size();
      out->left = 0;
    } else {
      msg.body().data = nullptr;
      msg.body().size = 0;
    }
    msg.body().more = out->left > 0;
    out->sr.emplace(msg);
    sendPiece(std::move(out), close);
  }

  struct Outgoing {
    std::shared_ptr<HttpReply> reply;
    bhttp::response<bhttp::buffer_body> msg;
    std::optional<bhttp::response_serializer<bhttp::buffer_body>> sr;
    uint64_t left = 0;  // file bytes not yet read
    uint64_t at = 0;    // file bytes read so far
    std::vector<char> piece;
  };

  void sendPiece(std::shared_ptr<Outgoing> out, bool close) {
    stream_.expires_after(w_.limits.writeTime);
    auto done = [self = shared_from_this(), out, close](error_code ec, size_t) mutable {
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) return self->close();
      if (!out->sr->is_done()) return self->nextPiece(std::move(out), close);
      if (close) return self->linger();
      self->next();
    };
    bhttp::async_write(stream_, *out->sr, std::move(done));
  }

  void nextPiece(std::shared_ptr<Outgoing> out, bool close) {
    const FileBody& f = *out->reply->file;
    out->piece.resize(static_cast<size_t>(std::min<uint64_t>(out->left, kFilePiece)));
    const ssize_t n = f.read(out->at, out->piece.data(), out->piece.size());
    // A file cut short under us ends the connection: its length has gone out already.
    if (n <= 0) return this->close();
    out->at += static_cast<uint64_t>(n);
    out->left -= static_cast<uint64_t>(n);
    auto& body = out->msg.body();
    body.data = out->piece.data();
    body.size = static_cast<size_t>(n);
    body.more = out->left > 0;
    sendPiece(std::move(out), close);
  }

  // After an answer to a request that may not have been read whole: what the peer still sends
  // is read and dropped for a short while, so that closing with unread bytes (which resets the
  // connection) cannot destroy the answer before the peer has read it.
  void linger() {
    busy_ = false;  // answered: it may make room
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(2));
    // A body refused unread is still coming: take what its length announces (within bounds),
    // else a peer still writing it gets the reset before it reads the answer.
    uint64_t left = 1u << 20;
    if (parser_ && parser_->is_header_done()) {
      if (auto n = parser_->content_length_remaining())
        left = std::max<uint64_t>(left, std::min<uint64_t>(*n, 4 * w_.limits.maxBody));
    }
    lingerRead(static_cast<size_t>(left));
  }
  void lingerRead(size_t left) {
    buf_.clear();
    stream_.async_read_some(buf_.prepare(readSize(left)),
                            [self = shared_from_this(), left](error_code ec, size_t n) {
                              if (ec || n >= left) return self->close();
                              self->lingerRead(left - n);
                            });
  }

  // A read of at most `want` bytes that fits what the buffer may still take.
  size_t readSize(uint64_t want) const {
    return static_cast<size_t>(std::min<uint64_t>(want, buf_.max_size() - buf_.size()));
  }

  static std::shared_ptr<HttpReply> internalError() {
    auto res = std::make_shared<HttpReply>();
    SetInternalError(*res);
    return res;
  }

  Wire::Impl& w_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_{w_.limits.headBytes + 4096};
  std::unique_ptr<RequestParser> parser_;
  size_t served_ = 0;
  bool head_ = false;
  bool busy_ = false;  // past its head: a body, a handler or an answer
  std::optional<std::list<std::weak_ptr<Conn>>::iterator> at_;  // in w_.live
};

}  // namespace

void Wire::Impl::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket s) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or the like: wait a little rather than spin.
      retry.expires_after(std::chrono::milliseconds(50));
      retry.async_wait([this](error_code e) {
        if (!e) accept();
      });
      return;
    }
    error_code ignored;
    if (live.size() >= limits.connections && !evictOne()) {
      // Every connection is past its head: the newcomer is the one turned away.
      s.close(ignored);
      return accept();
    }
    s.set_option(tcp::no_delay(true), ignored);
    auto conn = std::make_shared<Conn>(*this, std::move(s));
    conn->enlist();
    conn->next();
    accept();
  });
}

bool Wire::Impl::evictOne() {
  for (auto it = live.begin(); it != live.end();) {
    auto conn = it->lock();
    if (!conn) {
      it = live.erase(it);  // ended by a handler that threw on this thread
      continue;
    }
    if (conn->evictable()) {
      conn->close();
      return true;
    }
    ++it;
  }
  return live.size() < limits.connections;
}

Result<std::unique_ptr<Wire>> Wire::Listen(WireHooks hooks, WireLimits limits) {
  auto impl = std::make_unique<Impl>(std::move(hooks), limits);
  error_code ec;
  tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl->acceptor.open(at.protocol(), ec);
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(at, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(ErrnoError("listen tcp 127.0.0.1:0", ec.value()));
  impl->port = impl->acceptor.local_endpoint().port();
  impl->accept();
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] {
    pthread_setname_np(pthread_self(), "qv-http");
    // Nothing thrown on this thread may end the process: the connection whose step threw is
    // dropped with it, and the loop serves on.
    while (true) {
      try {
        raw->io.run();
        return;
      } catch (...) {
      }
    }
  });
  return std::unique_ptr<Wire>(new Wire(std::move(impl)));
}

Wire::Wire(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Wire::~Wire() {
  // Queued requests never start; then no connection is taken or served; then the running
  // handlers finish, their answers posted to a stopped loop and dropped with it.
  impl_->workers.cancel();
  impl_->longWorkers.cancel();
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->workers.stop();
  impl_->longWorkers.stop();
}

int Wire::Port() const { return impl_->port; }

}  // namespace quorvel::ui
