/*
 * Drives a browser over the DevTools protocol on one WebSocket. Launch starts the program, polls
 * its port file and hands the address to Connect, which opens the socket and starts two threads: a
 * reader running the socket's loop and a dispatcher running the subscribers' callbacks. A call
 * takes a number, parks a Pending under it in a shared map and sleeps until the reader brings the
 * answer with that number, while events are queued for the dispatcher. A lost socket, an
 * unanswered call and Close all end in markLost, which fails the waiting calls and cancels the
 * browser's context.
 */
#include "platform/cdp/cdp.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/cdp/detail.h"
#include "platform/cdp/messages.h"
#include "platform/process/process.h"

using namespace std::chrono_literals;

namespace quorvel::cdp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The timeout error made in exchange is built on this one, which is itself built on ErrCanceled.
const Error& ErrNoAnswer() {
  // Made on first use: ErrCanceled lives in another library's static initialisation.
  static const Error e("the browser did not answer: context canceled", ErrCanceled);
  return e;
}

// Cuts to whole milliseconds and leaves out leading units that are zero: 250 ms gives "250ms",
// 1500 ms "1.5s", 90 s "1m30s" and one hour "1h0m0s".
std::string DurationText(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(d).count();
  if (ms < 1000) return fmt::format("{}ms", ms);
  long long totalSec = ms / 1000;
  long long frac = ms % 1000;
  std::string sec = std::to_string(totalSec % 60);
  if (frac) {
    // Padding to three digits must come before the zeros are stripped: 2050 ms has frac 50, which
    // becomes "050", then "05", and so "2.05s" instead of "2.5s".
    std::string f = fmt::format("{:03}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    sec += "." + f;
  }
  long long minutes = totalSec / 60;
  if (minutes == 0) return sec + "s";
  long long hours = minutes / 60;
  if (hours == 0) return fmt::format("{}m{}s", minutes, sec);
  return fmt::format("{}h{}m{}s", hours, minutes % 60, sec);
}

std::optional<WsAddress> ParseWsURL(std::string_view url) {
  if (!StartsWith(url, "ws://")) return std::nullopt;
  std::string_view rest = url.substr(5);
  size_t slash = rest.find('/');
  std::string_view hostPort = rest.substr(0, slash);
  WsAddress a;
  a.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // The last colon is the one before the port; an IPv6 host has colons of its own.
  size_t colon = hostPort.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  a.host = std::string(hostPort.substr(0, colon));
  // The resolver wants the bare IPv6 address. Connect puts the brackets back for the Host header.
  if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']')
    a.host = a.host.substr(1, a.host.size() - 2);
  auto port = ParseWholeInt(hostPort.substr(colon + 1));
  if (a.host.empty() || !port || *port <= 0 || *port > 65535) return std::nullopt;
  a.port = static_cast<int>(*port);
  return a;
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  boost::system::error_code ec;
  auto addr = asio::ip::make_address(std::string(host), ec);
  return !ec && addr.is_loopback();
}

// Splits at line ends and blanks and takes the first two fields, the port and the path. A file
// caught half written, with one field so far, gives no result, and Launch then reads it again.
std::optional<ActivePort> ParseActivePort(std::string_view content) {
  std::vector<std::string> fields;
  for (auto& f : Split(ReplaceAll(ReplaceAll(content, "\r", "\n"), "\n", " "), " "))
    if (!TrimASCII(f).empty()) fields.push_back(TrimASCII(f));
  if (fields.size() < 2) return std::nullopt;
  return ActivePort{fields[0], fields[1]};
}

bool IsUserPage(std::string_view type, std::string_view url) {
  return type == "page" && !StartsWith(url, "chrome-extension://") && !StartsWith(url, "devtools://");
}

namespace {

// The largest message read from the browser, well above the largest body or screenshot the
// drivers read; a larger one ends the connection instead of the program.
constexpr size_t kMaxMessage = size_t(256) << 20;

Error lostError(const std::string& why) {
  return Error("the browser connection was lost (" + why + "): context canceled", ErrCanceled);
}

// One lasting null value, so that Event::params can return a reference when there is nothing to
// refer to.
const Json& nullJson() {
  static const Json j;
  return j;
}

// Gives "method: message (data)", with the bracket left out when the browser sent no data text.
Error protocolError(const std::string& method, const Json& err) {
  std::string msg = JStr(err, "message", "unknown error");
  std::string data = JStr(err, "data");
  if (!data.empty()) msg += " (" + data + ")";
  return Error(method + ": " + msg);
}

}  // namespace

// ---- Event ----

Event::Event(std::string method, std::string sessionId, std::shared_ptr<const nlohmann::json> msg)
    : method_(std::move(method)), sessionId_(std::move(sessionId)), msg_(std::move(msg)) {}

// The reference points into the message held by this event, so it must not outlive the event and
// its copies.
const nlohmann::json& Event::params() const {
  if (!msg_) return nullJson();
  auto it = msg_->find("params");
  return it == msg_->end() ? nullJson() : *it;
}

std::string Event::paramsText() const { return DumpJson(params()); }

// ---- Browser::Impl ----

struct Pending {
  // The fields are written under Impl::mu, by whoever takes the entry out of the pending map.
  // After done is set nobody writes to them again, so the waiting caller may read them without the
  // lock.
  bool done = false;
  Json msg;
  Error err;
  std::condition_variable cv;
  // Set by CallForText: the result's string member taken from the answer's text, unparsed.
  std::string textMember;
  // When true the answer is in text and msg was left null, so msg must not be searched for a
  // result or an error.
  bool textTaken = false;
  std::string text;
};

// The Impl whose dispatcher runs on this thread, if any.
static thread_local const void* dispatching = nullptr;

// An empty method matches every event of the session. An empty sessionId is no wildcard: it
// matches just the events that carry no session. fn is shared so that the dispatcher's copy stays
// valid when the entry is erased during a callback.
struct Sub {
  std::string sessionId;
  std::string method;
  std::shared_ptr<EventFunc> fn;
};

struct QueuedEvent {
  std::string method;
  std::string sessionId;
  std::shared_ptr<const Json> msg;
};

// Handlers and threads hold a shared_ptr to this object, so it can outlive its Browser until they
// are finished. Each mutex guards the group of fields beside it, and no two of these mutexes are
// held together.
struct Browser::Impl : std::enable_shared_from_this<Browser::Impl> {
  asio::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer rbuf;
  std::deque<std::shared_ptr<const std::string>> wq;  // reader thread only
  bool writing = false;                               // reader thread only
  std::thread io;

  std::string wsURL;
  int pid = 0;
  std::string tempDir;  // the started browser's folder in the temporary directory
  Context ctx = Context::Background().WithCancel();
  // Used when a call passes a limit of zero or less. Atomic because it is read and set without a
  // lock.
  std::atomic<long long> limitMs{30000};

  mutable std::mutex mu;  // pending, nextId, lost
  std::map<int64_t, std::shared_ptr<Pending>> pending;
  // Starts at 1 because LeadingId returns 0 for a message without a usable id.
  int64_t nextId = 1;
  Error lost;

  std::mutex emu;  // event queue
  std::condition_variable ecv;
  std::deque<QueuedEvent> eq;
  bool stopping = false;
  std::thread disp;

  std::mutex smu;  // subscribers
  std::condition_variable scv;
  std::map<uint64_t, Sub> subs;
  // Starts at 1 because 0 in running means that no callback is running.
  uint64_t nextSub = 1;
  uint64_t running = 0;  // token whose callback is running now

  std::atomic<bool> closeStarted{false};
  std::mutex closeMu;
  std::condition_variable closeCv;
  bool closeDone = false;

  // Marks the connection lost once: every waiting call fails, the context ends.
  void markLost(const Error& why) {
    {
      std::lock_guard g(mu);
      // The first reason is kept. A Close after a loss does not replace it, and lost is not
      // cleared again.
      if (lost) return;
      lost = why;  // from here no call is added
    }
    // The contexts end before any waiting call wakes, so a caller that sees the error also
    // sees them ended.
    ctx.Cancel();
    // Swapping the map out hands the entries to this thread, and its shared pointers keep each
    // condition variable alive until it has been notified, even if the caller has already
    // returned.
    std::map<int64_t, std::shared_ptr<Pending>> waiting;
    {
      std::lock_guard g(mu);
      waiting.swap(pending);
      for (auto& [_, p] : waiting) {
        p->err = why;
        p->done = true;
      }
    }
    for (auto& [_, p] : waiting) p->cv.notify_all();
  }

  // One read is outstanding at a time, and onRead starts the next one when it is done with the
  // buffer. After an error it starts none, which lets the reader thread's run() come to an end.
  void startRead() {
    ws.async_read(rbuf, [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      std::string why = ec == websocket::error::closed ? "closed by the browser"
                        : ec == websocket::error::message_too_big
                            ? fmt::format("the browser sent a message of more than {} MB", kMaxMessage >> 20)
                            : ec.message();
      markLost(lostError(why));
      return;
    }
    auto data = rbuf.cdata();
    // A view into rbuf, so the buffer may be consumed only after takeText, the parse and refuse
    // have finished with it.
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    if (takeText(text)) {
      rbuf.consume(rbuf.size());
      startRead();
      return;
    }
    Json msg = messages::ParseMessage(text);
    if (msg.is_discarded()) refuse(text);
    rbuf.consume(rbuf.size());
    // An unreadable message costs at most its own call; the connection goes on with the next read.
    if (!msg.is_discarded() && msg.is_object()) dispatchMessage(std::move(msg));
    startRead();
  }

  // The answer of a CallForText call, its member taken without a parse. False when the
  // message is something else or not of the flat form: it is then parsed as any other.
  bool takeText(std::string_view text) {
    int64_t id = messages::LeadingId(text);
    if (id == 0) return false;
    std::string member;
    {
      // The member name is copied and the lock released, because extracting and decoding a large
      // body would otherwise hold up every call that needs mu. The entry can vanish in that time,
      // so it is looked up a second time below.
      std::lock_guard g(mu);
      auto it = pending.find(id);
      if (it == pending.end() || it->second->textMember.empty()) return false;
      member = it->second->textMember;
    }
    std::string out;
    bool base64 = false;
    if (!messages::FlatResultText(text, member, out, base64)) return false;
    if (base64) detail::DecodeBase64InPlace(out);
    std::shared_ptr<Pending> p;
    {
      std::lock_guard g(mu);
      auto it = pending.find(id);
      if (it == pending.end()) return true;  // the caller gave up meanwhile
      p = std::move(it->second);
      pending.erase(it);
      p->text = std::move(out);
      p->textTaken = true;
      p->done = true;
    }
    p->cv.notify_all();
    return true;
  }

  // An answer that could not be read (not JSON, or nested too deep) fails its call at once.
  void refuse(std::string_view text) {
    // The message could not be parsed, so the id is picked out of the raw text. Without one there
    // is no call to fail and the message is dropped.
    int64_t id = messages::LeadingId(text);
    if (id == 0) return;
    std::shared_ptr<Pending> p;
    {
      std::lock_guard g(mu);
      auto it = pending.find(id);
      if (it == pending.end()) return;
      p = std::move(it->second);
      pending.erase(it);
      // The depth is measured here just to choose the wording; the call fails either way.
      p->err =
          JsonDepthWithin(text, messages::kMaxMessageDepth)
              ? Error("the browser's answer is not JSON")
              : Error(fmt::format("the browser's answer is nested deeper than {} levels", kMaxJsonDepth));
      p->done = true;
    }
    p->cv.notify_all();
  }

  void dispatchMessage(Json&& msg) {
    auto idIt = msg.find("id");
    // An integer id marks an answer; anything else must have a method to count as an event.
    if (idIt != msg.end() && idIt->is_number_integer()) {
      int64_t id = idIt->get<int64_t>();
      std::shared_ptr<Pending> p;
      {
        std::lock_guard g(mu);
        auto it = pending.find(id);
        if (it == pending.end()) return;  // the caller gave up
        p = std::move(it->second);
        pending.erase(it);
        // idIt points into msg and is of no use after this move, which is why id was copied first.
        p->msg = std::move(msg);
        p->done = true;
      }
      p->cv.notify_all();
      return;
    }
    auto mIt = msg.find("method");
    if (mIt == msg.end() || !mIt->is_string()) return;
    QueuedEvent e;
    e.method = mIt->get<std::string>();
    e.sessionId = JStr(msg, "sessionId");
    // Comes after method and sessionId were copied out, since the move empties msg.
    e.msg = std::make_shared<const Json>(std::move(msg));
    {
      // Handing events to another thread lets a callback make a call and wait for its answer. On
      // the reader thread it would wait for a message that the same thread has to read.
      std::lock_guard g(emu);
      eq.push_back(std::move(e));
    }
    ecv.notify_one();
  }

  // May be called from any thread: the post moves the work to the reader thread, so wq and writing
  // need no lock. Commands go out in the order they were posted. A failed write shows up through
  // markLost, not here.
  void send(std::shared_ptr<const std::string> text) {
    asio::post(ioc, [self = shared_from_this(), t = std::move(text)]() mutable {
      self->wq.push_back(std::move(t));
      if (!self->writing) self->doWrite();
    });
  }

  void doWrite() {
    writing = true;
    // Beast allows one write at a time, and the buffer merely points at the string. The text
    // therefore stays at the front of the queue until the handler runs, and the next write starts
    // from there.
    ws.async_write(asio::buffer(*wq.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->wq.pop_front();
      if (ec) {
        self->writing = false;
        self->wq.clear();
        self->markLost(lostError(ec.message()));
        return;
      }
      if (!self->wq.empty()) {
        self->doWrite();
      } else {
        self->writing = false;
      }
    });
  }

  void dispatchLoop() {
    dispatching = this;
    while (true) {
      QueuedEvent e;
      {
        std::unique_lock lk(emu);
        ecv.wait(lk, [&] { return stopping || !eq.empty(); });
        // Events still queued at the stop are dropped without being delivered.
        if (stopping) return;
        e = std::move(eq.front());
        eq.pop_front();
      }
      // Matches are copied under the lock and called without it, so a callback may itself
      // subscribe or unsubscribe. Callbacks run one after another in token order, that is, in the
      // order of subscribing.
      std::vector<std::pair<uint64_t, std::shared_ptr<EventFunc>>> fns;
      {
        std::lock_guard g(smu);
        for (auto& [tok, s] : subs) {
          if (s.sessionId != e.sessionId) continue;
          if (!s.method.empty() && s.method != e.method) continue;
          fns.emplace_back(tok, s.fn);
        }
      }
      if (fns.empty()) continue;
      Event ev(std::move(e.method), std::move(e.sessionId), std::move(e.msg));
      for (auto& [tok, fn] : fns) {
        {
          std::lock_guard g(smu);
          // An earlier callback or another thread may have removed the token since the copy. The
          // check and the setting of running share one lock, so Unsubscribe sees either a running
          // callback or one that will not start.
          if (!subs.count(tok)) continue;
          running = tok;
        }
        try {
          (*fn)(ev);
        } catch (...) {
          // A subscriber's exception must not end the dispatcher.
        }
        {
          std::lock_guard g(smu);
          running = 0;
        }
        // Wakes an Unsubscribe that waits for this callback to end.
        scv.notify_all();
      }
    }
  }

  // A command whose answer nobody waits for.
  void sendOnly(const std::string& method, const Json& params) {
    // The number is not entered in pending, so dispatchMessage finds no call for the answer and
    // drops it, an error answer included.
    int64_t id;
    {
      std::lock_guard g(mu);
      if (lost) return;
      id = nextId++;
    }
    send(std::make_shared<const std::string>(
        DumpJson(Json{{"id", id}, {"method", method}, {"params", params}})));
  }

  // Sends a command and waits for its answer (or the loss of the connection).
  Result<std::shared_ptr<Pending>> exchange(const Context& cctx, const std::string& method,
                                            const Json& params, const std::string& sessionId,
                                            std::chrono::milliseconds limit, std::string textMember = "") {
    if (auto e = cctx.Err()) return fail(e);
    auto p = std::make_shared<Pending>();
    p->textMember = std::move(textMember);
    int64_t id;
    {
      std::lock_guard g(mu);
      if (lost) return fail(lost);
      id = nextId++;
      // Entered before the command is sent, as the answer may arrive before this thread starts to
      // wait. The test of lost sits under the same lock, so markLost cannot miss an entry made
      // here.
      pending[id] = p;
    }
    Json msg = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : params}};
    if (!sessionId.empty()) msg["sessionId"] = sessionId;
    send(std::make_shared<const std::string>(DumpJson(msg)));
    if (limit.count() <= 0) limit = std::chrono::milliseconds(limitMs.load());
    std::unique_lock lk(mu);
    // The condition variable is passed as a shared pointer that shares ownership with the whole
    // Pending, so it lives as long as anyone holds that pointer.
    bool ok = WaitOnShared(
        cctx, lk, std::shared_ptr<std::condition_variable>(p, &p->cv), [&] { return p->done; }, limit);
    if (!ok) {
      // Still under mu, so an answer that arrives later finds no entry and is dropped.
      pending.erase(id);
      // When the caller's own context has ended, just this call fails and the connection stays
      // usable. An expired limit goes on below and ends the connection for everybody.
      if (auto e = cctx.Err()) return fail(e);
      // The browser stopped answering: give up the connection, so every caller learns it.
      Error e(fmt::format("the browser did not answer {} within {}: context canceled", method,
                          DurationText(limit)),
              ErrNoAnswer());
      // markLost takes mu itself, and locking it twice on one thread would deadlock.
      lk.unlock();
      markLost(e);
      return fail(e);
    }
    lk.unlock();
    if (p->err) return fail(p->err);
    if (!p->textTaken) {
      auto errIt = p->msg.find("error");
      if (errIt != p->msg.end()) return fail(protocolError(method, *errIt));
    }
    return p;
  }

  Result<Json> call(const Context& cctx, const std::string& method, const Json& params,
                    const std::string& sessionId, std::chrono::milliseconds limit) {
    auto p = exchange(cctx, method, params, sessionId, limit);
    if (!p) return fail(p.error());
    auto resIt = (*p)->msg.find("result");
    // An answer without a result counts as success with an empty object.
    if (resIt == (*p)->msg.end()) return Json::object();
    return std::move(*resIt);
  }

  Result<std::string> callText(const Context& cctx, const std::string& method, const Json& params,
                               const std::string& sessionId, const std::string& member) {
    auto p = exchange(cctx, method, params, sessionId, 0ms, member);
    if (!p) return fail(p.error());
    if ((*p)->textTaken) return std::move((*p)->text);
    // Another form of result: read from the parsed message.
    auto resIt = (*p)->msg.find("result");
    if (resIt == (*p)->msg.end() || !resIt->is_object()) return std::string();
    auto m = resIt->find(member);
    if (m == resIt->end() || !m->is_string()) return std::string();
    std::string out = std::move(m->get_ref<std::string&>());
    if (JBool(*resIt, "base64Encoded")) detail::DecodeBase64InPlace(out);
    return out;
  }

  // The first caller does the work; a later one waits for it, except on the dispatcher
  // thread, which the first caller may be joining.
  void shutdown() {
    if (closeStarted.exchange(true)) {
      if (dispatching == this) return;
      std::unique_lock lk(closeMu);
      closeCv.wait(lk, [&] { return closeDone; });
      return;
    }
    // Comes before the joins: a callback waiting for an answer fails at once, and so the
    // dispatcher can end.
    markLost(Error("the browser connection was closed: context canceled", ErrCanceled));
    // The reader thread may be using the socket, so the close is posted to its loop instead of
    // being done here.
    asio::post(ioc, [self = shared_from_this()] {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws).socket().shutdown(tcp::socket::shutdown_both, ec);
      beast::get_lowest_layer(self->ws).socket().close(ec);
    });
    {
      std::lock_guard g(emu);
      // Set under emu, or the dispatcher could test the flag, miss the notification and sleep on.
      stopping = true;
    }
    ecv.notify_all();
    // Also true when Connect failed before starting the threads; the posted close is then run
    // below on this thread.
    bool ioJoined = !io.joinable();
    for (std::thread* t : {&io, &disp}) {
      if (!t->joinable()) continue;
      // A callback may close the browser, which puts this code on the dispatcher thread. A thread
      // cannot join itself, so it is detached; its own shared pointer keeps the Impl alive until
      // the loop ends.
      if (t->get_id() == std::this_thread::get_id()) {
        t->detach();
      } else {
        t->join();
        if (t == &io) ioJoined = true;
      }
    }
    // The reader thread stops when the connection is lost, so the close posted above may
    // still wait in the queue, holding this Impl (and its socket) alive: run it here.
    if (ioJoined) {
      // A loop that has run out of work stays stopped, and run() would return at once without the
      // restart.
      ioc.restart();
      ioc.run();
    }
    {
      std::lock_guard g(closeMu);
      closeDone = true;
    }
    closeCv.notify_all();
  }
};

// ---- Browser ----

Browser::Browser() : impl_(std::make_shared<Impl>()) {}

Browser::~Browser() { Close(); }

void Browser::Close() { impl_->shutdown(); }

// Closes the connection first. A browser reached through Connect alone has pid 0, so it is left
// running and the result is false.
bool Browser::End(std::chrono::milliseconds limit) {
  Close();
  if (impl_->pid <= 0) return false;
  return detail::EndStarted(impl_->pid, impl_->tempDir, limit);
}

const std::string& Browser::WebSocketURL() const { return impl_->wsURL; }
int Browser::Pid() const { return impl_->pid; }
Context Browser::Ctx() const { return impl_->ctx; }
Error Browser::Lost() const {
  std::lock_guard g(impl_->mu);
  return impl_->lost;
}
void Browser::SetAnswerLimit(std::chrono::milliseconds d) { impl_->limitMs = d.count(); }
std::chrono::milliseconds Browser::AnswerLimit() const {
  return std::chrono::milliseconds(impl_->limitMs.load());
}

Result<std::shared_ptr<Browser>> Browser::Connect(const Context& ctx, const std::string& wsURL) {
  auto addr = ParseWsURL(wsURL);
  if (!addr) return fail("not a DevTools WebSocket address: " + Quoted(wsURL));
  // Made before the first step that can fail, so each early return below cleans up through the
  // destructor.
  std::shared_ptr<Browser> b(new Browser());
  auto& im = *b->impl_;
  im.wsURL = wsURL;
  // A larger message makes the read fail with message_too_big, which onRead turns into a lost
  // connection.
  im.ws.read_message_max(kMaxMessage);
  im.ws.auto_fragment(false);

  // Connect and handshake on this thread in short slices, so the caller's context and a
  // bound of 20 s both apply; the reader thread starts once the socket is open.
  beast::error_code result = asio::error::would_block;
  bool finished = false;
  tcp::resolver resolver(im.ioc);
  beast::error_code rec;
  auto endpoints = resolver.resolve(addr->host, std::to_string(addr->port), rec);
  if (rec) return fail(Error("could not reach the browser at " + wsURL + ": " + rec.message()));
  // An IPv6 address needs its brackets here: "::1" and 9222 give "[::1]:9222".
  const std::string hostHeader =
      (addr->host.find(':') != std::string::npos ? "[" + addr->host + "]" : addr->host) + ":" +
      std::to_string(addr->port);
  beast::get_lowest_layer(im.ws).async_connect(endpoints, [&](beast::error_code ec, const tcp::endpoint&) {
    if (ec) {
      result = ec;
      finished = true;
      return;
    }
    // Turns off the delay that gathers small packets, so short commands leave at once.
    beast::get_lowest_layer(im.ws).socket().set_option(tcp::no_delay(true), ec);
    im.ws.async_handshake(hostHeader, addr->path, [&](beast::error_code ec2) {
      result = ec2;
      finished = true;
    });
  });
  auto until = std::chrono::steady_clock::now() + 20s;
  while (!finished && !ctx.Done() && std::chrono::steady_clock::now() < until) {
    // Each slice lasts at most 20 ms, so a cancelled context or the deadline is noticed that soon.
    // The loop stops by itself when it runs out of work, hence the restart.
    im.ioc.run_for(20ms);
    if (im.ioc.stopped() && !finished) im.ioc.restart();
  }
  if (!finished) {
    beast::error_code ec;
    beast::get_lowest_layer(im.ws).socket().close(ec);
    // The handlers refer to local variables of this function. Closing the socket makes them
    // complete with an error, and running the loop dry ensures that none is left to write to those
    // variables after the return.
    im.ioc.restart();
    im.ioc.run();
    if (auto e = ctx.Err()) return fail(e);
    return fail(Error("could not reach the browser at " + wsURL + ": no answer within 20s"));
  }
  if (result) return fail(Error("could not reach the browser at " + wsURL + ": " + result.message()));
  // The handshake may have left the loop stopped, and the reader thread's run() would then return
  // immediately.
  im.ioc.restart();
  // A refused message (too large) ends with a closing handshake: a peer that never answers it
  // holds the connection for 2 s at most.
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = 2s;
  // A browser with nothing to say may stay silent for as long as it likes; the limit of each call
  // notices one that has stopped answering.
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  im.ws.set_option(limits);
  im.ws.text(true);
  im.startRead();
  // The pending read keeps run() going; it returns once the socket is closed or lost.
  im.io = std::thread([impl = b->impl_] { impl->ioc.run(); });
  // Both threads hold the Impl and not the Browser, so they do not keep the Browser alive and its
  // destructor can run and stop them.
  im.disp = std::thread([impl = b->impl_] { impl->dispatchLoop(); });
  return b;
}

Result<std::shared_ptr<Browser>> Browser::Launch(const Context& ctx, const LaunchOptions& opts) {
  std::string exec = opts.exec.empty() ? DefaultExecutable() : opts.exec;
  if (exec.empty()) return fail("no Chrome, Chromium or Edge found on this computer");
  if (opts.userDataDir.empty()) return fail("no user-data folder for the browser");
  if (auto e = MakeDirs(opts.userDataDir, 0700)) return fail(e);
  // Removed before the start: a file left by an earlier run would be taken for the new browser's
  // and lead to the wrong port.
  const std::string portFile = JoinPath(opts.userDataDir, "DevToolsActivePort");
  ::unlink(portFile.c_str());

  std::vector<std::string> argv{exec};
  bool hasDir = false;
  for (const auto& s : opts.switches) {
    // Drops a repeated switch. The search starts at the second entry because the first is the
    // program itself.
    if (std::find(argv.begin() + 1, argv.end(), s) != argv.end()) continue;
    if (StartsWith(s, "--user-data-dir=")) hasDir = true;
    // The caller's port is ignored in favour of the one set below, as the address is read from the
    // port file.
    if (StartsWith(s, "--remote-debugging-port=")) continue;
    argv.push_back(s);
  }
  if (!hasDir) argv.push_back("--user-data-dir=" + opts.userDataDir);
  // Port 0 lets the browser pick a free port, which it writes to DevToolsActivePort together with
  // the WebSocket path.
  argv.push_back("--remote-debugging-port=0");
  if (!opts.startURL.empty()) argv.push_back(opts.startURL);

  auto pid = process::StartDetached(argv);
  if (!pid) return fail(pid.error());

  // What a browser given up here leaves in the temporary directory goes with it.
  auto endIt = [&] { detail::EndStarted(*pid, BrowserTempDir(opts.userDataDir), 5s); };
  auto until = std::chrono::steady_clock::now() + opts.startLimit;
  std::string wsURL;
  while (true) {
    // The file may be absent or incomplete for a while. Both cases fall through to the checks
    // below and are tried again in the next round, until the browser dies, the context ends or
    // startLimit has passed.
    if (auto content = ReadFile(portFile, kSmallFileMax)) {
      if (auto ap = ParseActivePort(*content)) {
        wsURL = "ws://127.0.0.1:" + ap->port + ap->path;
        break;
      }
    }
    if (!process::Alive(*pid)) return fail(detail::EndedBeforePort(opts.switches));
    if (auto e = ctx.Err()) {
      endIt();
      return fail(e);
    }
    if (std::chrono::steady_clock::now() >= until) {
      endIt();
      return fail(
          Error("the browser did not open its debugging port within " + DurationText(opts.startLimit)));
    }
    (void)ctx.SleepFor(20ms);  // an ended context is seen at the loop's top
  }
  // Connect has a time bound of its own, so this step can add to startLimit.
  auto b = Connect(ctx, wsURL);
  if (!b) {
    endIt();
    return b;
  }
  (*b)->impl_->pid = *pid;
  // Made before the debugging port, and taken now: the link may be gone once it has ended.
  (*b)->impl_->tempDir = BrowserTempDir(opts.userDataDir);
  return b;
}

Result<std::string> Browser::Call(const Context& ctx, const std::string& method, const std::string& params,
                                  const std::string& sessionId) {
  // Blank parameters are sent as an empty object. Text that is not JSON fails here, before
  // anything is sent, with the method's name in front.
  Json p = Json::object();
  if (!TrimASCII(params).empty()) {
    auto parsed = ParseJson(params);
    if (!parsed) return fail(wrap(method, parsed.error()));
    p = std::move(*parsed);
  }
  auto r = impl_->call(ctx, method, p, sessionId, 0ms);
  if (!r) return fail(r.error());
  return DumpJson(*r);
}

Result<nlohmann::json> Browser::CallJson(const Context& ctx, const std::string& method,
                                         const nlohmann::json& params, const std::string& sessionId,
                                         std::chrono::milliseconds limit) {
  return impl_->call(ctx, method, params, sessionId, limit);
}

void Browser::Send(const std::string& method, const nlohmann::json& params) {
  impl_->sendOnly(method, params);
}

Result<std::string> Browser::CallForText(const Context& ctx, const std::string& method,
                                         const nlohmann::json& params, const std::string& sessionId,
                                         const std::string& member) {
  return impl_->callText(ctx, method, params, sessionId, member);
}

Result<std::vector<TargetInfo>> Browser::Targets(const Context& ctx) {
  auto r = impl_->call(ctx, "Target.getTargets", Json::object(), "", 0ms);
  if (!r) return fail(r.error());
  std::vector<TargetInfo> out;
  auto it = r->find("targetInfos");
  // An answer without a target list gives an empty list, not an error.
  if (it == r->end() || !it->is_array()) return out;
  for (auto& t : *it) {
    out.push_back({JStr(t, "targetId"), JStr(t, "type"), JStr(t, "url"), JStr(t, "title")});
  }
  return out;
}

Result<std::shared_ptr<Tab>> Browser::AttachTab(const Context& ctx, const std::string& targetId,
                                                OnRelease onRelease) {
  // With flatten the session's traffic shares this one socket: commands carry the sessionId that
  // exchange adds, and events carry one that the dispatcher matches against the subscribers.
  auto r =
      impl_->call(ctx, "Target.attachToTarget", Json{{"targetId", targetId}, {"flatten", true}}, "", 0ms);
  if (!r) return fail(r.error());
  std::string session = JStr(*r, "sessionId");
  if (session.empty()) return fail("Target.attachToTarget: no session id");
  // The page behaves as focused even while another window is in front, so typed keys reach
  // its focused element. A target without the Emulation domain simply goes without.
  (void)impl_->call(ctx, "Emulation.setFocusEmulationEnabled", Json{{"enabled", true}}, session, 0ms);
  return std::shared_ptr<Tab>(new Tab(shared_from_this(), targetId, session, onRelease));
}

// Takes the first fitting target in the browser's own order. If attaching to it fails, that error
// is returned and no other tab is tried.
Result<std::shared_ptr<Tab>> Browser::AttachFirstPage(const Context& ctx, OnRelease onRelease) {
  auto targets = Targets(ctx);
  if (!targets) return fail(targets.error());
  for (auto& t : *targets)
    if (IsUserPage(t.type, t.url)) return AttachTab(ctx, t.id, onRelease);
  return fail("the browser has no open tab");
}

Result<std::shared_ptr<Tab>> Browser::NewTab(const Context& ctx, const std::string& url) {
  auto r = impl_->call(ctx, "Target.createTarget", Json{{"url", url}}, "", 0ms);
  if (!r) return fail(r.error());
  std::string id = JStr(*r, "targetId");
  if (id.empty()) return fail("Target.createTarget: no target id");
  auto tab = AttachTab(ctx, id, OnRelease::Close);
  // Uses a fresh context, because the caller's may be the very reason the attach failed, and the
  // new tab would then stay open.
  if (!tab) (void)CloseTarget(Context::Background().WithTimeout(5s), id);  // the attach's error counts
  return tab;
}

Error Browser::CloseTarget(const Context& ctx, const std::string& targetId) {
  auto r = impl_->call(ctx, "Target.closeTarget", Json{{"targetId", targetId}}, "", 0ms);
  return r ? Error() : r.error();
}

// Matching happens when an event is dispatched, so the callback can also get events that were
// already queued when it was added.
uint64_t Browser::Subscribe(const std::string& sessionId, const std::string& method, EventFunc f) {
  std::lock_guard g(impl_->smu);
  uint64_t tok = impl_->nextSub++;
  impl_->subs[tok] = Sub{sessionId, method, std::make_shared<EventFunc>(std::move(f))};
  return tok;
}

void Browser::Unsubscribe(uint64_t token) {
  std::unique_lock lk(impl_->smu);
  impl_->subs.erase(token);
  // Once this returns the callback is not running, unless we are that callback.
  if (dispatching == impl_.get()) return;
  // Tokens are not reused, so once the entry is erased and running has moved on, the callback
  // cannot start again. A caller must not hold a lock that the callback needs, or both wait for
  // ever.
  impl_->scv.wait(lk, [&] { return impl_->running != token; });
}

}  // namespace quorvel::cdp
