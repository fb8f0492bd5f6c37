// The control server's HTTP/1.1 front on Boost.Asio and Beast's request parser.
#include "ui/wire.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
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
    if (f == bhttp::field::transfer_encoding) readCodings(value);
    req.headers.add(std::string(name), std::string(value));
  }
  void on_header_impl(error_code& ec) override {
    // Chunked is the one coding we read; any other would leave a body we cannot decode, or
    // one whose end the peer and we see apart (RFC 9112 section 6.3).
    if (otherCoding_) {
      refusal = 501;
      ec = bhttp::error::bad_transfer_encoding;
    } else if (chunked_ > 1) {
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

  // Counts the codings of a Transfer-Encoding value ("gzip, chunked": one other, one chunked).
  void readCodings(beast::string_view value) {
    for (const auto& item : Split(std::string_view(value.data(), value.size()), ",")) {
      std::string name = TrimASCII(std::string_view(item).substr(0, item.find(';')));
      if (name.empty()) continue;
      if (beast::iequals(name, "chunked"))
        ++chunked_;
      else
        otherCoding_ = true;
    }
  }

  size_t maxLines_;
  size_t lines_ = 0;
  int chunked_ = 0;
  bool otherCoding_ = false;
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

// Connections in the order they came to one state, for the bounds; touched on the I/O thread.
using Queue = std::list<Conn*>;

}  // namespace

struct Wire::Impl {
  Impl(WireHooks h, WireLimits l)
      : hooks(std::move(h)),
        limits(l),
        workers(l.workers, "qv-req"),
        longWorkers(l.longWorkers, "qv-req-long"),
        controlWorkers(l.controlWorkers, "qv-req-ctl") {}

  WireHooks hooks;
  WireLimits limits;
  // Index 0: connections that never had a request past the head hook; 1: those that had.
  Queue waiting[2];     // for a request's first byte
  Queue heads[2];       // reading a head, in the order their first bytes came
  Queue paced;          // a body coming in or an answer going out, by when that step began
  Queue closing;        // answered for the last time, reading what the peer still sends
  size_t live = 0;      // connections with an open socket
  size_t headHeld = 0;  // bytes the unfinished heads hold
  size_t fdLimit = 0;   // the process's descriptor limit, read again as it is neared
  bool stopping = false;

  // Requests taken and not yet answered, for Stop.
  std::mutex answeringMu;
  std::condition_variable answeredAll;
  size_t answering = 0;
  bool closedIdle = false;  // Stop has ended the connections with nothing under way

  // The connections end with the loop, so they go after it and their queues before it.
  asio::io_context io{1};
  // The loop runs until the end, though Stop leaves it nothing but answers to come.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  Workers workers;
  Workers longWorkers;
  Workers controlWorkers;
  std::thread thread;
  int port = 0;

  void accept();
  void readFdLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0) fdLimit = static_cast<size_t>(r.rlim_cur);
  }
  // The places the descriptors leave; at most `connections`.
  size_t places();
  // Ends the connection that gives way first; false when every one is past its head.
  bool evictOne();
  // Ends the oldest unfinished heads until they are within their budget.
  void trimHeads();
  // Ends the paced connection whose peer kept it waiting longest when they fill their share.
  void trimPaced();
  void answered(bool took);  // a request's count for Stop: taken (true) or answered (false)
};

namespace {

// One connection, owned by the handlers that wait on it; every step runs on the I/O thread but
// the handler, which runs on a worker and posts its answer back.
class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(Wire::Impl& w, tcp::socket s) : w_(w), stream_(std::move(s)), born_(Clock::now()) { ++w_.live; }
  ~Conn() {
    leave();
    if (open_) --w_.live;
    setAnswering(false);
  }

  std::chrono::steady_clock::time_point born() const { return born_; }
  std::chrono::steady_clock::time_point since() const { return since_; }
  bool answering() const { return answering_; }

  void close() {
    leave();
    setAnswering(false);
    if (!open_) return;
    open_ = false;
    --w_.live;
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  // Waits for the next request, which may be here already (pipelined).
  void next() {
    head_ = false;
    parser_.reset();
    if (w_.stopping) return close();
    if (buf_.size() > 0) {
      beginHead();
      return parseHead();
    }
    buf_.shrink_to_fit();  // a waiting connection holds no more than its first read's room
    join(&w_.waiting[known_]);
    stream_.expires_after(w_.limits.idle);
    readSome(kFirstRead);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kFirstRead = 512;

  // Moves to the end of `q` (none: to no queue), counting a head's bytes in and out.
  void join(Queue* q) {
    leave();
    if (!q) return;
    at_ = q->insert(q->end(), this);
    q_ = q;
    since_ = Clock::now();
  }
  void leave() {
    if (q_) q_->erase(at_);
    q_ = nullptr;
    w_.headHeld -= held_;
    held_ = 0;
  }
  bool inHead() const { return q_ == &w_.heads[0] || q_ == &w_.heads[1]; }

  void setAnswering(bool on) {
    if (answering_ == on) return;
    answering_ = on;
    w_.answered(on);
  }

  // Paced by the peer from now: a step of an answer or a body.
  void pace() {
    if (!known_) return join(&w_.closing);  // a refused stranger's answer takes no place
    join(nullptr);
    w_.trimPaced();
    join(&w_.paced);
  }

  void readSome(size_t want) {
    want = std::min(want, buf_.max_size() - buf_.size());
    if (want == 0) return close();  // the parser refuses a head long before
    stream_.async_read_some(buf_.prepare(want), [self = shared_from_this()](error_code ec, size_t n) {
      if (ec) return self->close();
      self->buf_.commit(n);
      if (!self->inHead()) self->beginHead();
      self->parseHead();
    });
  }

  // The head's time runs from its first byte, however slowly the rest comes.
  void beginHead() {
    join(&w_.heads[known_]);
    parser_ = std::make_unique<RequestParser>(w_.limits);
    stream_.expires_after(w_.limits.headTime);
  }

  void parseHead() {
    // Only a head's bytes count; a pipelined body stays where the head left it.
    const size_t room = buf_.capacity();
    w_.headHeld += room - std::min(room, held_);
    held_ = room;
    if (w_.headHeld > w_.limits.headBudget) {
      auto keep = shared_from_this();
      w_.trimHeads();
      if (!open_) return;
    }
    error_code ec;
    const size_t used = parser_->put(buf_.data(), ec);
    buf_.consume(used);
    if (ec == bhttp::error::need_more) {
      error_code ignored;
      return readSome(std::max<size_t>(kFirstRead, stream_.socket().available(ignored)));
    }
    onHead(ec);
  }

  void onHead(error_code ec) {
    join(nullptr);
    if (ec) {
      int status = parser_->refusal;
      if (ec == bhttp::error::header_limit) status = 431;
      if (!status) status = 400;
      auto res = std::make_shared<HttpReply>();
      res->status = status;
      res->setContent(status == 431   ? "request header fields too large\n"
                      : status == 501 ? "transfer coding not supported\n"
                                      : "bad request\n",
                      "text/plain; charset=utf-8");
      return write(std::move(res), /*close=*/true);
    }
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
    known_ = 1;
    if (parser_->is_done()) return dispatch();
    if (auto length = parser_->content_length(); length && *length > w_.limits.maxBody) return refuseBody();
    parser_->body_limit(w_.limits.maxBody);
    pace();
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
    pace();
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
    join(nullptr);  // in a handler: waits on nobody's peer
    setAnswering(true);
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
    Workers& pool = lane == Lane::Long      ? w_.longWorkers
                    : lane == Lane::Control ? w_.controlWorkers
                                            : w_.workers;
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
        self->write(std::move(res), close || self->w_.stopping);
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
    pace();
    stream_.expires_after(w_.limits.writeTime);
    auto done = [self = shared_from_this(), out, close](error_code ec, size_t) mutable {
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) return self->close();
      if (!out->sr->is_done()) return self->nextPiece(std::move(out), close);
      self->setAnswering(false);
      if (self->w_.stopping) return self->close();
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
    join(&w_.closing);  // answered: the first to make room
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
  bool open_ = true;
  bool answering_ = false;  // a request taken and not yet answered
  int known_ = 0;           // 1 once a request passed the head hook
  size_t held_ = 0;         // bytes counted in w_.headHeld
  Queue* q_ = nullptr;
  Queue::iterator at_;
  Clock::time_point born_, since_;
};

// The first of `q`, kept alive while it is ended.
std::shared_ptr<Conn> front(Queue& q) { return q.empty() ? nullptr : q.front()->shared_from_this(); }

}  // namespace

void Wire::Impl::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket s) {
    if (ec == asio::error::operation_aborted || stopping) return;
    if (ec) {
      // Out of descriptors or the like: make room, and wait a little rather than spin.
      evictOne();
      retry.expires_after(std::chrono::milliseconds(50));
      retry.async_wait([this](error_code e) {
        if (!e) accept();
      });
      return;
    }
    error_code ignored;
    // Descriptors come lowest first: one this high means all below it are taken.
    auto full = [&] {
      return live >= limits.connections ||
             static_cast<size_t>(s.native_handle()) + limits.descriptorReserve >= fdLimit;
    };
    if (full()) readFdLimit();
    if (full() && !evictOne()) {
      // Every connection is past its head: the newcomer is the one turned away.
      s.close(ignored);
      return accept();
    }
    s.set_option(tcp::no_delay(true), ignored);
    auto conn = std::make_shared<Conn>(*this, std::move(s));
    conn->next();
    accept();
  });
}

size_t Wire::Impl::places() {
  const size_t byFiles = fdLimit > limits.descriptorReserve ? fdLimit - limits.descriptorReserve : 1;
  return std::max<size_t>(1, std::min(limits.connections, byFiles));
}

bool Wire::Impl::evictOne() {
  // Done with, then strangers, then known connections; in each the oldest.
  std::shared_ptr<Conn> victim = front(closing);
  for (int k = 0; k < 2 && !victim; ++k) {
    auto w = front(waiting[k]), h = front(heads[k]);
    victim = !w ? h : !h ? w : (k == 0 ? w->born() <= h->born() : w->since() <= h->since()) ? w : h;
  }
  if (!victim) return false;
  victim->close();
  return true;
}

void Wire::Impl::trimHeads() {
  while (headHeld > limits.headBudget) {
    auto victim = front(heads[0]);
    if (!victim) victim = front(heads[1]);
    if (!victim) return;
    victim->close();
  }
}

void Wire::Impl::trimPaced() {
  const size_t share = std::max<size_t>(1, places() * limits.pacedPercent / 100);
  while (paced.size() >= share) front(paced)->close();
}

void Wire::Impl::answered(bool took) {
  std::lock_guard lk(answeringMu);
  if (took) {
    ++answering;
  } else if (--answering == 0) {
    answeredAll.notify_all();
  }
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
  impl->readFdLimit();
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
  impl_->controlWorkers.cancel();
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->workers.stop();
  impl_->longWorkers.stop();
  impl_->controlWorkers.stop();
}

void Wire::Stop(std::chrono::milliseconds grace) {
  Impl& w = *impl_;
  // On the loop: no newcomer, and every connection that has no request under way ends; the
  // others end once answered.
  asio::post(w.io, [&w] {
    w.stopping = true;
    error_code ignored;
    w.acceptor.cancel(ignored);
    w.retry.cancel();
    for (Queue* q : {&w.waiting[0], &w.waiting[1], &w.heads[0], &w.heads[1], &w.closing})
      while (auto c = front(*q)) c->close();
    // Bodies still coming: requests not yet taken.
    std::vector<std::shared_ptr<Conn>> reading;
    for (Conn* c : w.paced)
      if (!c->answering()) reading.push_back(c->shared_from_this());
    for (auto& c : reading) c->close();
    std::lock_guard lk(w.answeringMu);
    w.closedIdle = true;
    w.answeredAll.notify_all();
  });
  std::unique_lock lk(w.answeringMu);
  w.answeredAll.wait_for(lk, grace, [&w] { return w.closedIdle && w.answering == 0; });
}

int Wire::Port() const { return impl_->port; }

}  // namespace quorvel::ui
