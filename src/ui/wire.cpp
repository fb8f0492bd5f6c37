// The control server's HTTP/1.1 front on Boost.Asio and Beast's request parser.
#include "ui/wire.h"

#include <pthread.h>
#include <sys/resource.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <condition_variable>
#include <deque>
#include <limits>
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

// Reads a request into an httplib::Request, keeping no more header fields than allowed and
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

  httplib::Request req;
  std::string body;
  int refusal = 0;  // the status a refused head gets

 private:
  void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target, int version,
                       error_code&) override {
    req.method = std::string(method);
    req.target = std::string(target);
    req.version = version == 10 ? "HTTP/1.0" : "HTTP/1.1";
  }
  void on_response_impl(int, beast::string_view, int, error_code& ec) override {
    ec = bhttp::error::bad_method;
  }
  void on_field_impl(bhttp::field f, beast::string_view name, beast::string_view value,
                     error_code& ec) override {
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
    req.headers.emplace(std::string(name), std::string(value));
  }
  void on_header_impl(error_code&) override {}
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

  size_t maxLines_;
  size_t lines_ = 0;
  bool host_ = false;
  bool origin_ = false;
};

// Threads for the handlers, started as requests need them and kept for the server's life.
class Workers {
 public:
  explicit Workers(size_t max) : max_(max) {}
  ~Workers() { stop(); }

  void submit(std::function<void()> job) {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(job));
    if (idle_ < queue_.size() && threads_.size() < max_) {
      threads_.emplace_back([this] { loop(); });
    }
    cv_.notify_one();
  }

  // Lets the queued and running jobs finish, then ends the threads.
  void stop() {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void loop() {
    pthread_setname_np(pthread_self(), "qv-req");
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
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;  // only touched under mu_ or after stopping_
  size_t idle_ = 0;
  bool stopping_ = false;
};

// One byte range of a GET answer ("bytes=a-b", "bytes=a-", "bytes=-n"), as browsers ask for
// a part of a report: 206 with that part, 416 when it lies past the end; any other form of
// Range (several ranges, another unit) gets the whole answer.
void applyRange(const httplib::Request& req, httplib::Response& res) {
  if ((res.status != 200 && res.status >= 0) || (req.method != "GET" && req.method != "HEAD")) return;
  std::string spec = req.get_header_value("Range");
  if (!StartsWith(spec, "bytes=") || spec.find(',') != std::string::npos) return;
  spec = spec.substr(6);
  const size_t dash = spec.find('-');
  if (dash == std::string::npos) return;
  auto number = [](std::string_view s) -> std::optional<uint64_t> {
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    return std::stoull(std::string(s));
  };
  const uint64_t size = res.body.size();
  auto first = number(std::string_view(spec).substr(0, dash));
  auto last = number(std::string_view(spec).substr(dash + 1));
  uint64_t from, to;
  if (first) {
    from = *first;
    to = last ? std::min(*last, size - 1) : size - 1;
    if (dash + 1 < spec.size() && !last) return;
    if (last && *last < *first) return;
  } else {
    if (!last || dash != 0) return;
    from = *last == 0 ? size : size - std::min<uint64_t>(*last, size);  // the last n bytes
    to = size - 1;
  }
  if (size == 0 || from >= size) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    res.body.clear();
    return;
  }
  res.status = 206;
  res.set_header("Content-Range",
                 "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(size));
  res.body = res.body.substr(from, to - from + 1);
}

std::string serialize(const httplib::Response& res, bool head, bool close) {
  const int status = res.status < 0 ? 200 : res.status;
  std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
  beast::string_view reason = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  out.append(reason.data(), reason.size());
  out += "\r\n";
  for (const auto& [k, v] : res.headers) {
    if (beast::iequals(k, "Content-Length") || beast::iequals(k, "Connection")) continue;
    out += k;
    out += ": ";
    out += v;
    out += "\r\n";
  }
  if (close) out += "Connection: close\r\n";
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n\r\n";
  if (!head) out += res.body;
  return out;
}

// Peers may open many connections at once: take the descriptors the system allows.
void raiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= r.rlim_max) return;
  r.rlim_cur = r.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &r);
}

}  // namespace

struct Wire::Impl {
  Impl(WireHooks h, WireLimits l) : hooks(std::move(h)), limits(l), workers(l.workers) {}

  WireHooks hooks;
  WireLimits limits;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  Workers workers;
  std::thread thread;
  int port = 0;

  void accept();
};

namespace {

// One connection, owned by the handlers that wait on it; every step runs on the I/O thread but
// the handler, which runs on a worker and posts its answer back.
class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(Wire::Impl& w, tcp::socket s) : w_(w), stream_(std::move(s)) {}

  void next() {
    head_ = false;
    parser_ = std::make_unique<RequestParser>(w_.limits);
    if (buf_.size() > 0) return readHead();  // a pipelined request is already here
    stream_.expires_after(w_.limits.idle);
    stream_.async_read_some(buf_.prepare(4096), [self = shared_from_this()](error_code ec, size_t n) {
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
      httplib::Response res;
      res.status = status;
      res.set_content(status == 431 ? "request header fields too large\n" : "bad request\n",
                      "text/plain; charset=utf-8");
      return write(res, /*close=*/true);
    }
    httplib::Request& req = parser_->req;
    req = MakeRequest(std::move(req.method), std::move(req.target), std::move(req.headers), {});
    head_ = req.method == "HEAD";
    if (w_.hooks.head) {
      if (auto refused = w_.hooks.head(req)) return write(*refused, true);
    }
    if (parser_->is_done()) return dispatch();
    if (auto length = parser_->content_length(); length && *length > w_.limits.maxBody) return refuseBody();
    parser_->body_limit(w_.limits.maxBody);
    if (beast::iequals(req.get_header_value("Expect"), "100-continue")) {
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
    auto answer = std::make_shared<httplib::Response>();
    if (w_.hooks.tooLarge) w_.hooks.tooLarge(parser_->req, *answer);
    if (answer->status < 0) {
      answer->status = 413;
      answer->set_content("request too large\n", "text/plain; charset=utf-8");
    }
    auto length = parser_->content_length();
    if (!length || *length > 4 * w_.limits.maxBody) return write(*answer, true);
    size_t had = std::min<size_t>(buf_.size(), *length);
    buf_.consume(had);
    drain(*length - had, answer);
  }

  void drain(uint64_t left, std::shared_ptr<httplib::Response> answer) {
    if (left == 0) return write(*answer, true);
    stream_.async_read_some(buf_.prepare(std::min<uint64_t>(left, 64u << 10)),
                            [self = shared_from_this(), left, answer](error_code ec, size_t n) {
                              if (ec) return self->close();
                              self->buf_.consume(self->buf_.size());
                              self->drain(left - std::min<uint64_t>(left, n), answer);
                            });
  }

  void dispatch() {
    parser_->req.body = std::move(parser_->body);
    if (StartsWith(ToLowerASCII(parser_->req.get_header_value("Content-Type")),
                   "application/x-www-form-urlencoded"))
      httplib::detail::parse_query_text(parser_->req.body, parser_->req.params);
    const bool keep = parser_->keep_alive() && ++served_ < w_.limits.requestsPerConnection;
    auto req = std::make_shared<httplib::Request>(std::move(parser_->req));
    w_.workers.submit([self = shared_from_this(), req, keep] {
      auto res = std::make_shared<httplib::Response>();
      try {
        self->w_.hooks.handle(*req, *res);
        applyRange(*req, *res);
      } catch (...) {
        *res = httplib::Response();
        res->status = 500;
        res->set_content("{\"error\":\"internal error\"}\n", "application/json");
      }
      const bool close = !keep || beast::iequals(res->get_header_value("Connection"), "close");
      asio::post(self->stream_.get_executor(), [self, res, close] { self->write(*res, close); });
    });
  }

  void write(const httplib::Response& res, bool close) {
    auto out = std::make_shared<std::string>(serialize(res, head_, close));
    stream_.expires_after(w_.limits.writeTime);
    asio::async_write(stream_, asio::buffer(*out),
                      [self = shared_from_this(), out, close](error_code ec, size_t) {
                        if (ec) return self->close();
                        if (close) return self->linger();
                        self->next();
                      });
  }

  // After an answer to a request that may not have been read whole: what the peer still sends
  // is read and dropped for a short while, so that closing with unread bytes (which resets the
  // connection) cannot destroy the answer before the peer has read it.
  void linger() {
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
    stream_.async_read_some(buf_.prepare(std::min<size_t>(left, 64u << 10)),
                            [self = shared_from_this(), left](error_code ec, size_t n) {
                              if (ec || n >= left) return self->close();
                              self->lingerRead(left - n);
                            });
  }

  void close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  Wire::Impl& w_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_{w_.limits.headBytes + 4096};
  std::unique_ptr<RequestParser> parser_;
  size_t served_ = 0;
  bool head_ = false;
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
    s.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Conn>(*this, std::move(s))->next();
    accept();
  });
}

Result<std::unique_ptr<Wire>> Wire::Listen(WireHooks hooks, WireLimits limits) {
  raiseDescriptorLimit();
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
    raw->io.run();
  });
  return std::unique_ptr<Wire>(new Wire(std::move(impl)));
}

Wire::Wire(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Wire::~Wire() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // Running handlers finish; their answers are posted to a stopped loop and dropped with it.
  impl_->workers.stop();
}

int Wire::Port() const { return impl_->port; }

httplib::Request MakeRequest(std::string method, std::string target, httplib::Headers headers,
                             std::string body) {
  httplib::Request req;
  req.method = std::move(method);
  req.target = std::move(target);
  const size_t q = req.target.find('?');
  req.path = httplib::detail::decode_url(req.target.substr(0, q), false);
  if (q != std::string::npos) httplib::detail::parse_query_text(req.target.substr(q + 1), req.params);
  req.headers = std::move(headers);
  req.body = std::move(body);
  return req;
}

}  // namespace quorvel::ui
