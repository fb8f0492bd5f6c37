// The chat client and the key store.
//
// Requests: each runs on a helper thread of its own while the caller waits on its Context
// (cancel and the request's whole deadline). When the context ends first, the caller shuts the
// request's socket down (through a duplicate of it that the helper keeps open until it is done,
// so the number is never reused under us) and returns at once; the helper then fails its next
// read or write and ends by itself. This bounds the request as a whole, whatever the server
// does (a reply trickling one byte a second included), and it also covers the connect and the
// TLS handshake, which cpp-httplib runs under its own lock where Client::stop() would wait.
#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ai/detail.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/seal/seal.h"
#include "textutil/textutil.h"

#ifndef QUORVEL_AI_BASE_URL
#define QUORVEL_AI_BASE_URL "https://api.openai.com/v1"
#endif

namespace quorvel::ai {

Client::Client() : Client(ClientOptions{}) {}
Client::Client(ClientOptions opts) : opts_(std::move(opts)) {
  if (opts_.baseURL.empty()) opts_.baseURL = QUORVEL_AI_BASE_URL;
}

namespace detail {
namespace {

// Associated data of the sealed key; changing it makes every stored key unreadable.
constexpr std::string_view kKeyEntropy = "quorvel/assistant-apikey/v1";
static_assert(kKeyEntropy.size() == 27);

constexpr size_t kReplyCap = 1 << 20;       // a chat reply is read up to 1 MiB
constexpr size_t kModelListCap = 8u << 20;  // the model list: far above any real one
constexpr int kMaxNesting = 64;
constexpr double kRupeesPerDollar = 88;

struct Price {
  std::string_view model;
  double input, output;  // US dollars per million tokens
};
constexpr Price kPrices[] = {
    {"gpt-4.1-mini", 0.40, 1.60}, {"gpt-4o-mini", 0.15, 0.60}, {"gpt-5-mini", 0.25, 2.00},
    {"gpt-4.1", 2.00, 8.00},      {"gpt-4o", 2.50, 10.00},
};

// The standard reason phrases, for a status line that carries none.
std::string_view standardReason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// --- Transport ---

struct HttpReply {
  int status = 0;
  std::string reason;
  std::string body;  // at most the cap; shortened by a read error
};

// State shared by the waiting caller and the request's helper thread.
struct Call {
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  bool abandoned = false;  // the caller left: shut every socket down at once
  bool gotStatus = false;
  HttpReply reply;
  httplib::Error err = httplib::Error::Success;
  std::vector<int> dups;  // duplicates of the request's sockets, closed when the helper ends
};

struct Target {
  std::string origin;  // scheme://host[:port]
  std::string prefix;  // the base path, without a trailing "/"
};

Target splitBase(const std::string& base) {
  Target t;
  size_t scheme = base.find("://");
  size_t slash = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  t.origin = base.substr(0, slash);
  if (slash != std::string::npos) t.prefix = base.substr(slash);
  while (!t.prefix.empty() && t.prefix.back() == '/') t.prefix.pop_back();
  return t;
}

struct Exchange {
  std::string method;  // "GET" or "POST"
  std::string path;    // appended to the base address
  std::string key;
  std::string body;  // POST only, JSON
  size_t cap = kReplyCap;
};

void runCall(std::shared_ptr<Call> call, Target target, Exchange ex, std::chrono::nanoseconds budget,
             std::string caFile) {
  // A write to a socket the peer (or our own deadline) shut down raises SIGPIPE on this thread;
  // OpenSSL writes without MSG_NOSIGNAL. Blocked here, it is dropped when the thread ends.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  httplib::Client cli(target.origin);
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(budget);
  auto usecs = std::chrono::duration_cast<std::chrono::microseconds>(budget - secs);
  cli.set_connection_timeout(secs.count(), usecs.count());
  cli.set_read_timeout(secs.count(), usecs.count());
  cli.set_write_timeout(secs.count(), usecs.count());
  cli.set_follow_location(false);  // the key stays with the service's own host
  cli.set_keep_alive(false);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  cli.enable_server_certificate_verification(true);  // against the system's store
  if (!caFile.empty()) cli.set_ca_cert_path(caFile);
#endif
  cli.set_socket_options([call](int fd) {
    std::lock_guard lk(call->mu);
    if (call->abandoned) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup >= 0) call->dups.push_back(dup);
  });

  httplib::Request req;
  req.method = ex.method;
  req.path = target.prefix + ex.path;
  req.headers.emplace("Authorization", "Bearer " + ex.key);
  req.headers.emplace("Accept", "application/json");
  if (ex.method == "POST") {
    req.headers.emplace("Content-Type", "application/json");
    req.body = std::move(ex.body);
  }
  req.response_handler = [call](const httplib::Response& r) {
    std::lock_guard lk(call->mu);
    call->gotStatus = true;
    call->reply.status = r.status;
    call->reply.reason = r.reason;
    return true;
  };
  const size_t cap = ex.cap;
  req.content_receiver = [call, cap](const char* data, size_t n, uint64_t, uint64_t) {
    std::lock_guard lk(call->mu);
    std::string& body = call->reply.body;
    body.append(data, std::min(n, cap - body.size()));
    return body.size() < cap;  // at the cap the rest is not read
  };

  httplib::Response res;
  httplib::Error err = httplib::Error::Success;
  cli.send(req, res, err);

  std::lock_guard lk(call->mu);
  call->err = err;
  call->finished = true;
  for (int fd : call->dups) ::close(fd);
  call->dups.clear();
  call->cv.notify_all();
}

// Sends one request bound to ctx (whose deadline is the request's). Gives a transport error
// (its cause's text) when no status line arrived; after the status line every failure only
// shortens the body.
Result<HttpReply> exchange(const Client& client, const Context& ctx, Exchange ex) {
  if (Error e = ctx.Err()) return fail(e);
  auto deadline = ctx.Deadline().value_or(Context::Clock::now() + std::chrono::hours(1));
  auto budget =
      std::max<std::chrono::nanoseconds>(deadline - Context::Clock::now(), std::chrono::milliseconds(1));

  auto call = std::make_shared<Call>();
  try {
    std::thread(runCall, call, splitBase(client.options().baseURL), std::move(ex), budget,
                client.options().caFile)
        .detach();
  } catch (const std::system_error& e) {
    return fail(Error(std::string("could not start the request: ") + e.what()));
  }

  std::unique_lock lk(call->mu);
  ctx.WaitOn(lk, call->cv, [&] { return call->finished; });
  if (!call->finished) {
    call->abandoned = true;
    for (int fd : call->dups) ::shutdown(fd, SHUT_RDWR);
    if (call->gotStatus) return call->reply;
    return fail(ctx.Err() ? ctx.Err() : ErrCanceled);
  }
  if (call->gotStatus) return call->reply;
  if (call->err == httplib::Error::Canceled && ctx.Err()) return fail(ctx.Err());
  return fail(Error(httplib::to_string(call->err)));
}

// "401 Unauthorized": the code and the reason phrase of the status line (or the standard one).
std::string statusText(const HttpReply& r) {
  std::string reason = CutBytes(textutil::CollapseSpace(textutil::OneLine(r.reason)), 80);
  if (reason.empty()) reason = standardReason(r.status);
  return reason.empty() ? std::to_string(r.status) : std::to_string(r.status) + " " + reason;
}

bool printableKeyBytes(std::string_view key) {
  return std::all_of(key.begin(), key.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

std::optional<long long> tokenCount(const Json& usage, const char* name, bool& bad) {
  if (!usage.is_object()) return 0;
  auto it = usage.find(name);
  if (it == usage.end() || it->is_null()) return 0;
  if (it->is_number_unsigned()) return static_cast<long long>(it->get<unsigned long long>());
  if (it->is_number_integer()) return it->get<long long>();
  bad = true;
  return std::nullopt;
}

}  // namespace

// --- Key store ---

std::string keyFile() { return JoinPath(config::Home(), "openai.key"); }
std::string settingsFile() { return JoinPath(config::Home(), "openai.json"); }

Settings loadSettings() {
  auto text = ReadFile(settingsFile(), kSmallFileMax);
  if (!text) return {};
  auto j = parseReply(*text);
  if (!j || !j->is_object()) return {};
  return Settings{JStr(*j, "model"), JStr(*j, "writer_model")};
}

Error writeSettings(const Settings& s) {
  OrderedJson j;
  j["model"] = s.model;
  j["writer_model"] = s.writerModel;
  return WriteFileAtomic(settingsFile(), DumpJson(j), 0600);
}

Result<std::string> loadKey() {
  auto blob = ReadFile(keyFile(), kSmallFileMax);
  if (!blob) return fail(blob.error());
  if (blob->empty()) return fail("empty key file");
  return seal::Unseal(*blob, kKeyEntropy);
}

std::string usableKey() {
  auto key = loadKey();
  if (!key || !keyShapeOK(*key)) return "";
  return *key;
}

bool keyShapeOK(std::string_view key) {
  return key.size() >= 20 && StartsWith(key, kKeyPrefix) && printableKeyBytes(key);
}

// --- Models and prices ---

const std::vector<std::string>& answerModels() {
  static const std::vector<std::string> m = {"gpt-4.1-mini", "gpt-4o-mini", "gpt-5-mini", "gpt-4.1",
                                             "gpt-4o"};
  return m;
}

const std::vector<std::string>& writerModels() {
  static const std::vector<std::string> m = {"gpt-4.1", "gpt-4o", "gpt-5-mini", "gpt-4.1-mini",
                                             "gpt-4o-mini"};
  return m;
}

std::optional<std::string> pickFrom(const std::set<std::string>& ids, const std::vector<std::string>& prefs) {
  for (const auto& p : prefs)
    if (ids.count(p)) return p;
  // std::set keeps byte order: the last fitting id is the greatest.
  std::optional<std::string> best;
  for (const auto& id : ids) {
    if (!StartsWith(id, "gpt-") || !Contains(id, "mini")) continue;
    bool special = false;
    for (std::string_view w : {"audio", "realtime", "transcribe", "tts"})
      special = special || Contains(id, w);
    if (!special) best = id;
  }
  return best;
}

double Cost(std::string_view model, long long promptTokens, long long completionTokens) {
  const Price* price = &kPrices[3];  // "gpt-4.1"
  for (const auto& p : kPrices)
    if (p.model == model) price = &p;
  return (static_cast<double>(promptTokens) * price->input +
          static_cast<double>(completionTokens) * price->output) /
         1'000'000 * kRupeesPerDollar;
}

// --- Requests ---

Result<std::string> pickModel(const Client& client, const Context& ctx, const std::string& key,
                              const std::vector<std::string>& prefs) {
  if (!printableKeyBytes(key)) return fail("could not reach OpenAI: the key holds characters no key has");
  Context c = ctx.WithTimeout(client.options().modelsTimeout);
  auto r = exchange(client, c, Exchange{"GET", "/models", key, "", kModelListCap});
  c.Cancel();
  if (!r) return fail(wrap("could not reach OpenAI", r.error()));
  if (r->status == 401) return fail("OpenAI says this key is not valid");
  if (r->status != 200) return fail(Error("OpenAI answered " + statusText(*r)));
  auto j = parseReply(r->body);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail("the model list is not a JSON object");
  std::set<std::string> ids;
  if (auto it = j->find("data"); it != j->end() && !it->is_null()) {
    if (!it->is_array()) return fail("the model list has no list of models");
    for (const auto& m : *it)
      if (m.is_object())
        if (auto id = m.find("id"); id != m.end() && id->is_string()) ids.insert(id->get<std::string>());
  }
  if (auto m = pickFrom(ids, prefs)) return *m;
  return fail("this key has no access to a suitable OpenAI chat model");
}

std::string requestJson(const ChatRequest& req) {
  OrderedJson j;
  j["model"] = req.model;
  OrderedJson msgs = OrderedJson::array();
  for (const auto& m : req.messages) {
    OrderedJson o;
    o["role"] = m.role;
    o["content"] = m.content;
    msgs.push_back(std::move(o));
  }
  j["messages"] = std::move(msgs);
  j["response_format"] = OrderedJson{{"type", "json_object"}};
  j["max_completion_tokens"] = req.maxCompletionTokens;
  if (req.temperature) j["temperature"] = *req.temperature;
  return DumpJson(j);
}

Result<ChatReply> chat(const Client& client, const Context& ctx, const std::string& key,
                       const ChatRequest& req, ChatErrors errors) {
  if (!printableKeyBytes(key)) return fail("could not reach OpenAI");
  auto limit = client.options().chatTimeout;
  if (errors == ChatErrors::Plain && req.maxCompletionTokens > 8000) limit = client.options().longChatTimeout;
  Context c = ctx.WithTimeout(limit);
  auto r = exchange(client, c, Exchange{"POST", "/chat/completions", key, requestJson(req), kReplyCap});
  c.Cancel();
  if (!r) return fail(Error("could not reach OpenAI", r.error()));
  if (r->status != 200) {
    std::string text = "OpenAI " + statusText(*r);
    if (errors == ChatErrors::WithMessage)
      if (std::string msg = serviceMessage(r->body, key); !msg.empty()) text += " " + msg;
    return fail(Error(text));
  }
  const Error unexpected("unexpected reply from OpenAI");
  auto j = parseReply(r->body);
  if (!j || !j->is_object()) return fail(unexpected);
  auto choices = j->find("choices");
  if (choices == j->end() || !choices->is_array() || choices->empty()) return fail(unexpected);
  ChatReply out;
  const Json& first = (*choices)[0];
  if (!first.is_object() && !first.is_null()) return fail(unexpected);
  if (first.is_object())
    if (auto msg = first.find("message"); msg != first.end() && !msg->is_null()) {
      if (!msg->is_object()) return fail(unexpected);
      if (auto content = msg->find("content"); content != msg->end() && !content->is_null()) {
        if (!content->is_string()) return fail(unexpected);
        out.content = content->get<std::string>();
      }
    }
  bool bad = false;
  const Json& usage = j->contains("usage") ? (*j)["usage"] : Json();
  if (!usage.is_null() && !usage.is_object()) return fail(unexpected);
  out.promptTokens = tokenCount(usage, "prompt_tokens", bad).value_or(0);
  out.completionTokens = tokenCount(usage, "completion_tokens", bad).value_or(0);
  if (bad) return fail(unexpected);
  return out;
}

// --- Outside text ---

Result<Json> parseReply(std::string_view text) {
  // nlohmann copies and dumps values recursively: refuse deep nesting before parsing.
  if (!JsonDepthWithin(text, kMaxNesting)) return fail("the reply is nested too deeply");
  return ParseJson(text);
}

std::string serviceMessage(std::string_view body, std::string_view key) {
  auto j = parseReply(body);
  if (!j || !j->is_object()) return "";
  auto err = j->find("error");
  if (err == j->end() || !err->is_object()) return "";
  std::string msg = JStr(*err, "message");
  if (!key.empty()) msg = ReplaceAll(msg, key, "");
  return CutBytes(textutil::CollapseSpace(textutil::OneLine(RepairUTF8(msg))), 160);
}

}  // namespace detail

// --- Public operations ---

Result<std::string> SaveKey(const Client& client, const Context& ctx, std::string_view key) {
  std::string k(textutil::TrimSpace(key));
  if (!detail::keyShapeOK(k))
    return fail(Error(
        fmt::format("that doesn't look like an OpenAI API key (it starts with {})", detail::kKeyPrefix)));
  auto answer = detail::pickModel(client, ctx, k, detail::answerModels());
  if (!answer) return fail(answer.error());
  auto writer = detail::pickModel(client, ctx, k, detail::writerModels());
  std::string writerModel = writer ? *writer : *answer;
  auto blob = seal::Seal(k, detail::kKeyEntropy);
  if (!blob) return fail(wrap("could not encrypt the key", blob.error()));
  if (Error e = MakeDirs(config::Home(), 0700)) return fail(e);
  if (Error e = WriteFileAtomic(detail::keyFile(), *blob, 0600)) return fail(e);
  (void)detail::writeSettings({*answer, writerModel});
  return *answer;
}

Error DeleteKey() {
  ::unlink(detail::settingsFile().c_str());
  std::string path = detail::keyFile();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ErrnoError("remove " + path, errno);
  return Error();
}

KeyStatus Status() {
  if (!FileExists(detail::keyFile())) return {};
  return KeyStatus{true, detail::loadSettings().model};
}

}  // namespace quorvel::ai
