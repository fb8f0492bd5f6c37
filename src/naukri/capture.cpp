// The apply-traffic capture of one application and the readers of the portal's chatbot rules
// and apply replies. The network listeners call in here on the DevTools dispatcher thread;
// bodies are read on the page's body worker, which the driver's Close waits for.
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "naukri/apply_detail.h"
#include "platform/cdp/cdp.h"
#include "textutil/textutil.h"

namespace quorvel::naukri {

namespace {

constexpr size_t kMaxResponse = 200000;

// The value of a header, its name matched without regard to case; empty when absent.
std::string headerValue(const Json& headers, std::string_view name) {
  // Only the header's key is lowered, so `name` has to be passed in lower case. A missing headers
  // object arrives as a null Json and gives an empty value.
  if (!headers.is_object()) return "";
  for (auto it = headers.begin(); it != headers.end(); ++it)
    if (ToLowerASCII(it.key()) == name && it.value().is_string()) return it.value().get<std::string>();
  return "";
}

}  // namespace

namespace detail {

// Gives the key under which chatbot rules are stored and looked up, so the bot's text in the
// traffic and the same text on the page meet despite different spacing or case: "  Notice\n
// Period? " becomes "notice period?".
std::string NormSpace(std::string_view s) {
  std::string out;
  size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !space(s[j])) ++j;
    // j equals i only when trailing white space ran to the end of the text; no word is left then
    // and no blank is added.
    if (j > i) {
      if (!out.empty()) out += ' ';
      out.append(s.substr(i, j - i));
    }
    i = j;
  }
  return ToLowerASCII(out);
}

// The exclusions run before the word list, so a search address is refused even if its query holds
// "apply". Without a domain nothing is captured.
bool ChatAPI(std::string_view address, std::string_view domain) {
  std::string a = ToLowerASCII(address);
  if (domain.empty() || !Contains(a, ToLowerASCII(domain))) return false;
  if (Contains(a, "/jobapi/v3/search")) return false;
  if (Contains(a, "logstr") && Contains(a, "track")) return false;
  for (const char* w : {"chatbot", "question", "apply", "botapi", "conversation", "screening"})
    if (Contains(a, w)) return true;
  return false;
}

// Collects over all jobs in the reply. Anything missing or of the wrong type is passed over, so a
// body that is not JSON gives an empty reply rather than an error.
ApplyReply ParseApplyReply(std::string_view body) {
  ApplyReply out;
  auto j = ParseJson(body);
  if (!j || !j->is_object()) return out;
  auto jobs = j->find("jobs");
  if (jobs == j->end() || !jobs->is_array()) return out;
  for (const Json& job : *jobs) {
    if (!job.is_object()) continue;
    if (auto q = job.find("questionnaire"); q != job.end() && q->is_array())
      for (const Json& e : *q)
        if (e.is_object()) out.questions[JStr(e, "questionId")] = JStr(e, "questionName");
    if (auto v = job.find("validationError"); v != job.end() && v->is_array())
      for (const Json& e : *v)
        if (e.is_object()) out.errors.emplace_back(JStr(e, "field"), JStr(e, "message"));
  }
  return out;
}

BotRules ParseBotRules(std::string_view body) {
  BotRules out;
  auto j = ParseJson(body);
  if (!j || !j->is_object()) return out;
  // Keeps an unreadable body apart from a readable one without rules: noteBotRules ignores the
  // first, but lets the second clear an earlier length limit.
  out.parsed = true;
  if (auto s = j->find("speechResponse"); s != j->end() && s->is_array())
    for (const Json& m : *s)
      if (m.is_object())
        if (std::string n = NormSpace(JStr(m, "response")); !n.empty()) out.messages.push_back(n);
  if (auto in = j->find("input"); in != j->end() && in->is_object())
    out.multi = Contains(ToLowerASCII(JStr(*in, "type")), "multiselect");
  if (auto c = j->find("constraints"); c != j->end() && c->is_array()) {
    for (const Json& k : *c) {
      if (!k.is_object() || ToLowerASCII(JStr(k, "name")) != "max_length") continue;
      // The limit may come as a number or as text: 250 and " 250 " both give 250. Text that is no
      // whole number leaves the value found so far.
      auto v = k.find("value");
      if (v == k.end()) continue;
      if (v->is_number())
        out.maxLen = static_cast<int>(v->get<double>());
      else if (v->is_string())
        if (auto n = ParseWholeInt(TrimASCII(v->get<std::string>()))) out.maxLen = static_cast<int>(*n);
    }
  }
  return out;
}

std::string RejectionText(const std::map<std::string, std::string>& questions, const std::string& field,
                          const std::string& message) {
  // A field whose question was not seen is named by its id: field "42" reads "question 42".
  auto it = questions.find(field);
  std::string name = it != questions.end() ? it->second : "question " + field;
  return Quoted(name) + ": " + std::string(textutil::TrimSpace(message));
}

std::string CaptureJson(const std::vector<CapturedCall>& calls) {
  OrderedJson arr = OrderedJson::array();
  for (const auto& c : calls) {
    OrderedJson o;
    o["time"] = c.time;
    o["method"] = c.method;
    o["url"] = c.url;
    // Empty parts are left out of the file, so a call whose body or status did not arrive in time
    // simply lacks that key.
    if (!c.posted.empty()) o["posted"] = c.posted;
    if (c.status != 0) o["status"] = c.status;
    if (!c.response.empty()) o["response"] = c.response;
    arr.push_back(std::move(o));
  }
  return DumpJson(arr, 1);
}

std::string CaptureFileName(std::string_view stamp, std::string_view jobID) {
  // The job id comes from the portal: kept to a plain file name.
  return std::string(stamp) + "_chat_api_" + SanitizeDumpName(jobID) + ".json";
}

// The set runs in byte order, so a token may be replaced before the full header value that
// contains it; the text then keeps "Bearer [redacted]".
std::string Redact(std::string text, const std::set<std::string>& secrets) {
  for (const auto& s : secrets)
    if (!s.empty()) text = ReplaceAll(text, s, "[redacted]");
  return text;
}

}  // namespace detail

// ---- capture state ----

std::shared_ptr<ChatCapture> ApplyState::capture() {
  // Hands out a shared copy of the pointer, so a hook can go on using its capture after mu_ is
  // released, even if stopCapture detaches it meanwhile.
  std::lock_guard g(mu_);
  return capture_;
}

void ApplyState::startCapture() {
  std::lock_guard g(mu_);
  // A new object rather than a cleared one: body callbacks left over from the last application
  // hold the old capture and write there, not into this one.
  capture_ = std::make_shared<ChatCapture>();
  botMaxLen_.clear();
  botMulti_.clear();
  questions_.clear();
  rejections_.clear();
}

std::vector<CapturedCall> ApplyState::stopCapture(const Driver& d, const std::string& jobID) {
  std::shared_ptr<ChatCapture> cap;
  {
    std::lock_guard g(mu_);
    // Detached before the wait below: the hooks now find no capture and add no calls, while body
    // reads already under way still hold the object and can fill in their entries. A second stop
    // finds nothing and returns an empty list.
    cap = std::move(capture_);
    capture_.reset();
  }
  if (!cap) return {};
  // Bodies still being read get half a second (real time: the page's own traffic).
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<CapturedCall> calls;
  std::set<std::string> secrets;
  {
    std::lock_guard g(cap->mu);
    // Copies the calls themselves, not the pointers, so that redaction and writing need no lock
    // while a late body may still reach the shared entries.
    for (const auto& c : cap->all) calls.push_back(*c);
    secrets = cap->secrets;
  }
  for (auto& c : calls) {
    c.url = detail::Redact(std::move(c.url), secrets);
    c.posted = detail::Redact(std::move(c.posted), secrets);
    c.response = detail::Redact(std::move(c.response), secrets);
  }
  if (calls.empty()) return calls;
  // Without a debug folder no file is written, and a failed write is ignored: the capture must not
  // change the application's result.
  if (auto dir = d.debugFolder("chat_api"))
    (void)WriteFileAtomic(JoinPath(*dir, detail::CaptureFileName(DumpStampText(Now()), jobID)),
                          detail::CaptureJson(calls), 0600);
  return calls;
}

// ---- the listeners' hooks ----

void ApplyState::onRequest(cdp::Page& page, const cdp::Event& ev) {
  std::shared_ptr<ChatCapture> cap = capture();
  // No capture means no application is running, so the traffic is ignored.
  if (!cap) return;
  const Json& pr = ev.params();
  auto req = pr.find("request");
  if (req == pr.end() || !req->is_object()) return;
  std::string url = JStr(*req, "url");
  if (!detail::ChatAPI(url, Domain())) return;
  std::string id = JStr(pr, "requestId");
  auto call = std::make_shared<CapturedCall>();
  call->time = ClockMillisText(Now());
  call->method = JStr(*req, "method");
  call->url = url;
  std::string auth = headerValue(req->contains("headers") ? (*req)["headers"] : Json(), "authorization");
  // DevTools may announce a posted body through hasPostData without including it in the event,
  // which is why either sign leads to a separate fetch.
  bool hasBody = JBool(*req, "hasPostData") || req->contains("postData");
  {
    std::lock_guard g(cap->mu);
    // DevTools keeps the request id across a redirect, so the map then points to the newest call
    // while the list keeps both. The entry is made before the body is fetched and stays even if
    // that fails.
    cap->reqs[id] = call;
    cap->all.push_back(call);
    if (!TrimASCII(auth).empty()) {
      cap->secrets.insert(auth);
      // "Bearer <token>": the token alone too.
      auto sp = auth.find(' ');
      // "Bearer abcdefgh" also adds "abcdefgh"; a remainder of under 8 characters is not added, as
      // cutting so short a text would hit unrelated words.
      if (sp != std::string::npos && TrimASCII(auth.substr(sp + 1)).size() >= 8)
        cap->secrets.insert(TrimASCII(auth.substr(sp + 1)));
    }
  }
  if (!hasBody || id.empty()) return;
  // The callback shares ownership of capture and call, so both outlive stopCapture. It writes
  // under the capture's lock because stopCapture copies the entries under the same one.
  page.Fetch(cdp::Page::Data::PostData, id, [cap, call](std::string body) {
    std::lock_guard g(cap->mu);
    call->posted = std::move(body);
  });
}

void ApplyState::onResponse(const cdp::Event& ev) {
  std::shared_ptr<ChatCapture> cap = capture();
  if (!cap) return;
  const Json& pr = ev.params();
  auto res = pr.find("response");
  if (res == pr.end() || !res->is_object()) return;
  std::string id = JStr(pr, "requestId");
  std::lock_guard g(cap->mu);
  // An id is unknown when ChatAPI turned the request down or it was sent before this capture
  // began; its response is skipped.
  auto it = cap->reqs.find(id);
  if (it != cap->reqs.end()) it->second->status = static_cast<long long>(JNum(*res, "status"));
}

void ApplyState::onFinished(cdp::Page& page, const cdp::Event& ev) {
  std::shared_ptr<ChatCapture> cap = capture();
  if (!cap) return;
  std::string id = JStr(ev.params(), "requestId");
  std::shared_ptr<CapturedCall> call;
  {
    std::lock_guard g(cap->mu);
    auto it = cap->reqs.find(id);
    if (it == cap->reqs.end()) return;
    call = it->second;
  }
  // Called after the lock is released, since the callback takes the same mutex, which cannot be
  // locked twice by one thread.
  page.Fetch(cdp::Page::Data::ResponseBody, id, [cap, call](std::string body) {
    std::string cut = CutBytes(body, kMaxResponse);
    std::lock_guard g(cap->mu);
    call->response = std::move(cut);
  });
}

// ---- readers of the portal's answers ----

void ApplyState::noteBotRules(const std::string& body) {
  // Parsed before taking the lock, which the listeners and the apply's task share.
  detail::BotRules r = detail::ParseBotRules(body);
  if (!r.parsed) return;
  std::lock_guard g(mu_);
  // Only ever set here: a message once marked as multiple choice stays so until the next
  // startCapture.
  if (r.multi)
    for (const auto& m : r.messages) botMulti_[m] = true;
  if (r.maxLen > 0) {
    // The empty key holds the latest step's limit, for a message whose text on the page differs
    // from the one in the traffic.
    botMaxLen_[""] = r.maxLen;
    for (const auto& m : r.messages) botMaxLen_[m] = r.maxLen;
    return;
  }
  // A step without a limit: an earlier step's limit must not cut this step's answer.
  botMaxLen_.erase("");
  for (const auto& m : r.messages) botMaxLen_.erase(m);
}

void ApplyState::noteApplyReply(const std::string& body) {
  detail::ApplyReply r = detail::ParseApplyReply(body);
  std::lock_guard g(mu_);
  // Names are stored before the errors are worded and kept across replies, so a refusal can name a
  // question listed in this reply or an earlier one.
  for (auto& [id, name] : r.questions) questions_[id] = name;
  // A reply without errors leaves earlier refusals in place; one with errors replaces them, so the
  // user sees the latest set.
  if (r.errors.empty()) return;
  rejections_.clear();
  for (auto& [field, msg] : r.errors) rejections_.push_back(detail::RejectionText(questions_, field, msg));
}

std::string ApplyState::rejectReason(cdp::Page& page, std::string_view fallback) {
  // The refusal shows on the page right after the apply service's reply: give a reply whose
  // body is still on its way a moment to be read.
  page.WaitSettled(std::string(kApplyKind), std::chrono::seconds(1));
  // Locked only after the wait, because noteApplyReply needs this lock to store the very reply
  // being waited for.
  std::lock_guard g(mu_);
  if (rejections_.empty()) return std::string(fallback);
  return "Naukri refused: " + Join(rejections_, "; ");
}

int ApplyState::maxLenFor(std::string_view message) {
  std::string key = detail::NormSpace(message);
  std::lock_guard g(mu_);
  // The message's own limit comes first, then the latest step's under the empty key, then 0 for no
  // limit.
  if (auto it = botMaxLen_.find(key); it != botMaxLen_.end()) return it->second;
  if (auto it = botMaxLen_.find(""); it != botMaxLen_.end()) return it->second;
  return 0;
}

bool ApplyState::multiFor(std::string_view message) {
  std::string key = detail::NormSpace(message);
  std::lock_guard g(mu_);
  // There is no fallback to the latest step here: a message not seen in the traffic counts as
  // single choice.
  auto it = botMulti_.find(key);
  return it != botMulti_.end() && it->second;
}

}  // namespace quorvel::naukri
