// The candidate's own Naukri profile: the import (the portal's JSON answers captured while the
// profile page loads and scrolls), the update through the portal's profile service, and the
// refresh before a run.
#include <deque>
#include <filesystem>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "naukri/driver.h"
#include "naukri_js.h"

namespace quorvel::naukri {

using namespace std::chrono_literals;

namespace {

// UpdateProfile's listener takes an authorization value only from a request whose path begins with
// this prefix, so calls to other portal services are passed over.
constexpr std::string_view kProfileService = "/cloudgateway-mynaukri";
constexpr std::string_view kFullProfilesPath =
    "/cloudgateway-mynaukri/resman-aggregator-services/v1/users/self/fullprofiles";
// With four values waiting, later ones are dropped. UpdateProfile reads only the front one, so the
// cap costs nothing and keeps the queue small.
constexpr size_t kAuthQueueCap = 4;

// Authorization values seen on the page's own profile-service calls, offered by the listener
// without blocking and taken by the update's task.
struct AuthQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> values;
};

// `text` with every occurrence of `secret` cut out.
std::string redact(std::string text, const std::string& secret) {
  // Callers pass error texts and server replies that may echo the authorization. With no secret
  // there is nothing to look for, and the text goes back as it came.
  if (secret.empty()) return text;
  return ReplaceAll(text, secret, "[hidden]");
}

}  // namespace

// ---- the capture ----

void Driver::captureAll(bool on) {
  // Switching either way forgets the noted requests. Only switching on raises the generation and
  // empties the slots, so a body requested by an earlier import no longer matches in addCaptured.
  std::lock_guard g(mu_);
  capturing_ = on;
  importPending_.clear();
  if (on) {
    ++captureGen_;
    captured_.clear();
  }
}

// Runs when the response headers arrive, before the body has loaded, so it only notes the request
// id; importFinished asks for the body later.
void Driver::noteJson(const cdp::Event& ev) {
  const Json& p = ev.params();
  auto res = p.find("response");
  if (res == p.end() || !res->is_object()) return;
  if (static_cast<int>(JNum(*res, "status")) != 200) return;
  std::string url = JStr(*res, "url");
  if (!classify(url, 200).empty()) return;  // another part reads it
  // The type is matched by part: "application/json; charset=utf-8" and "application/problem+json"
  // both pass, "text/html" does not.
  if (!Contains(ToLowerASCII(JStr(*res, "mimeType")), "json") || !IsPortalAddress(url)) return;
  std::string id = JStr(p, "requestId");
  if (id.empty()) return;
  std::lock_guard g(mu_);
  if (capturing_) importPending_.insert(id);
}

// The slot is taken when loading finishes, so the captured order does not depend on how long
// each body takes to read.
void Driver::importFinished(const cdp::Event& ev) {
  std::string id = JStr(ev.params(), "requestId");
  uint64_t gen;
  size_t slot;
  {
    std::lock_guard g(mu_);
    // The erase is also the test: a request noteJson did not note, or one already handled, gives 0
    // and takes no slot.
    if (importPending_.erase(id) == 0) return;
    if (!capturing_ || captured_.size() >= kMaxCaptured) return;
    gen = captureGen_;
    slot = captured_.size();
    // The empty slot holds the answer's place. If its body never arrives it stays empty, and
    // ImportProfile skips it.
    captured_.emplace_back();
  }
  // Called after the lock is released, since mu_ must not be held across a DevTools call. The
  // generation and slot travel with the callback to identify the answer when it comes.
  page_.Fetch(cdp::Page::Data::ResponseBody, id,
              [this, gen, slot](std::string body) { addCaptured(gen, slot, std::move(body)); });
}

void Driver::importFailed(const cdp::Event& ev) {
  std::string id = JStr(ev.params(), "requestId");
  std::lock_guard g(mu_);
  importPending_.erase(id);
}

void Driver::addCaptured(uint64_t generation, size_t slot, std::string body) {
  std::lock_guard g(mu_);
  // Drops a body that arrives after the import ended or after another began. Without the
  // generation test, a late body for slot 3 of the previous import would land in slot 3 of the
  // current one.
  if (!capturing_ || generation != captureGen_ || slot >= captured_.size()) return;
  captured_[slot] = std::move(body);
}

// ---- import ----

Result<Imported> Driver::ImportProfile() {
  // On before the navigation, because the answers wanted arrive while the page loads. The guard
  // below switches it off on each way out, early errors included.
  captureAll(true);
  struct Off {
    Driver& d;
    ~Off() { d.captureAll(false); }
  } off{*this};

  if (Error e = navigate(sel_.profileURL)) return fail(e);
  // Scrolls to 1/8, 2/8 and so on up to the full height. The height is read anew at each step, so
  // a page that grows while scrolling is still followed to its end; the pauses add up to 5.6 s.
  for (int i = 1; i <= 8; ++i) {
    (void)page_.Eval<bool>(
        "(function(i){var b=document.body;if(b)window.scrollTo(0,b.scrollHeight*i/8);"
        "return true;})(" +
        std::to_string(i) + ")");
    if (Error e = page_.Sleep(700ms)) return fail(e);
  }
  if (Error e = page_.Sleep(2s)) return fail(e);
  // A failed read gives empty text and does not end the import, as the captured answers may still
  // hold the facts.
  std::string text =
      page_.Eval<std::string>("document.body ? document.body.innerText : ''").value_or(std::string());
  // Bodies whose loading has finished are still being read: give them a moment.
  page_.WaitSettled("", 3s);
  if (auto e = ctxErr()) return fail(e);

  // Copied under the lock, in slot order, so that the parsing and file writing below do not hold
  // up the listener threads.
  std::vector<std::string> bodies;
  {
    std::lock_guard g(mu_);
    for (const auto& b : captured_)
      if (b) bodies.push_back(*b);
  }

  const auto dir = debugFolder("naukri_profile_import");
  const std::string base = dir ? JoinPath(*dir, "naukri_profile_import") : std::string();
  if (dir) (void)WriteFileAtomic(base + ".txt", text, 0600);
  std::vector<std::string> documents;
  OrderedJson all = OrderedJson::array();  // the portal's own member order, for people reading it
  // A body that does not parse is left out of both the local copy and the documents. The text is
  // moved only after parsing has read it.
  for (auto& b : bodies) {
    auto j = ParseOrderedJson(b);
    if (!j) continue;
    all.push_back(std::move(*j));
    documents.push_back(std::move(b));
  }
  if (dir) (void)WriteFileAtomic(base + ".json", DumpJson(all, 1), 0600);

  Imported got = ParseImport(documents, text);
  // Without its local copy the import says so once, in the skipped dump's warning.
  if (dir) log("info", "Profile data read from Naukri (local copy: " + base + ".json)");
  return got;
}

// ---- update ----

Error Driver::UpdateProfile(std::string_view profileID, std::string_view fieldsJson) {
  std::string id(TrimASCII(profileID));
  if (id.empty()) return Error("Naukri profile ID unknown. Re-import your details first");
  // The missing id is reported first, even when there is nothing to send. Blank text or an empty
  // object then counts as success, and the page is not touched.
  if (TrimASCII(fieldsJson).empty()) return {};
  auto fields = ParseOrderedJson(fieldsJson);  // sent in the caller's member order
  if (!fields || !fields->is_object()) return Error("the Naukri profile update is not a JSON object");
  if (fields->empty()) return {};

  // Shared with the listener's lambda, so the queue lives as long as either of them holds it.
  auto q = std::make_shared<AuthQueue>();
  // Registered before the navigation: the page's own profile calls during loading are what carry
  // the authorization.
  uint64_t token = page_.Listen("Network.requestWillBeSent", [q](const cdp::Event& e) {
    const Json& p = e.params();
    auto req = p.find("request");
    if (req == p.end() || !req->is_object() || !IsPortalAddress(JStr(*req, "url"), kProfileService)) return;
    auto h = req->find("headers");
    if (h == req->end() || !h->is_object()) return;
    // Header names are compared in lower case because HTTP does not distinguish case in them.
    for (auto it = h->begin(); it != h->end(); ++it) {
      if (ToLowerASCII(it.key()) != "authorization" || !it.value().is_string()) continue;
      std::string v = it.value().get<std::string>();
      if (TrimASCII(v).empty()) continue;
      {
        std::lock_guard g(q->mu);
        if (q->values.size() >= kAuthQueueCap) return;
        q->values.push_back(std::move(v));
      }
      q->cv.notify_all();
    }
  });
  struct Unlisten {
    cdp::Page& page;
    uint64_t token;
    ~Unlisten() {
      if (token) page.Unlisten(token);
    }
  } unlisten{page_, token};

  if (Error e = navigate(sel_.profileURL)) return e;
  // The authorization goes only to the portal's own site, the page's origin.
  if (!IsPortalAddress(page_.Location()))
    return Error("the Naukri profile page did not open on Naukri's own site (it is at " +
                 Quoted(page_.Location()) + ")");
  std::string auth;
  {
    std::unique_lock lk(q->mu);
    // Waits up to 15 s for the listener; a value that came during the navigation satisfies the
    // condition at once.
    if (!page_.Ctx().WaitOn(
            lk, q->cv, [&] { return !q->values.empty(); }, 15s)) {
      if (auto e = ctxErr()) return e;
      return Error("could not get your Naukri session for saving. Try \"Log in to Naukri\" again");
    }
    auth = q->values.front();
  }

  OrderedJson body{{"profile", std::move(*fields)}, {"profileId", id}};
  // The authorization becomes part of the script's text, so an evaluation error could quote it.
  // This is why the messages returned below go through redact.
  std::string script = cdp::JSCall(
      js::kProfileUpdate, {cdp::JSText(kFullProfilesPath), cdp::JSText(DumpJson(body)), cdp::JSText(auth)});
  auto r = page_.RunT<std::string>(30s, [&](const Context& c, cdp::Tab& t) {
    cdp::EvalOptions o;
    o.awaitPromise = true;
    return t.Evaluate(c, script, o);
  });
  if (!r) {
    if (auto e = ctxErr()) return e;
    return wrap("saving to Naukri failed", Error(redact(r.error().message(), auth)));
  }
  // The script gives its answer as JSON text inside the evaluation's JSON value.
  Json answer;
  // Both layers must parse, the inner one to an object; otherwise `answer` stays null and the next
  // check reports it.
  if (auto outer = ParseJson(*r); outer && outer->is_string())
    if (auto inner = ParseJson(outer->get<std::string>()); inner && inner->is_object())
      answer = std::move(*inner);
  if (!answer.is_object()) return Error("saving to Naukri failed: the page gave no answer");
  if (std::string err = JStr(answer, "error"); !err.empty())
    return wrap("saving to Naukri failed", Error(redact(err, auth)));
  int status = static_cast<int>(JNum(answer, "status"));
  // The whole 2xx range is success, so 204 passes while 302 and 401 return the reply's text with
  // the authorization cut out.
  if (status < 200 || status > 299)
    return Error("Naukri did not accept the change (HTTP " + std::to_string(status) +
                 "): " + redact(JStr(answer, "text"), auth));
  return {};
}

// ---- refresh ----

Error Driver::RefreshProfile() {
  if (Error e = navigate(sel_.profileURL)) return e;
  std::string resume = p_.ResumePath();
  // The "headline" setting, or having no resume path, skips the upload. A failed upload falls
  // through to the headline, unless the page itself has ended.
  if (!resume.empty() && p_.search.refreshMethod != "headline") {
    Error e = reuploadResume(resume);
    if (!e) return {};
    if (auto ce = ctxErr()) return ce;
    log("warn", "resume re-upload failed, re-saving headline instead: " + e.message());
  }
  if (!page_.Click(sel_.headlineEdit)) {
    if (auto ce = ctxErr()) return ce;
    DumpDebug("profile_refresh");
    return Error("resume headline edit icon not found");
  }
  if (Error e = pace_->Tiny(page_.Ctx())) return ctxErr() ? ctxErr() : e;
  // The headline is saved as it stands, without typing. After the click the result is that of the
  // 2.5 s pause, so an interruption there is returned as an error.
  if (page_.WaitVisible(sel_.saveButton, 8s) && page_.Click(sel_.saveButton)) return page_.Sleep(2500ms);
  if (auto ce = ctxErr()) return ce;
  DumpDebug("profile_refresh_save");
  return Error("save button not found");
}

// Works in three steps: a script must report true for the upload field, the file is set on the
// element with data-qv-up='1', and the page text is polled for a confirmation.
Error Driver::reuploadResume(const std::string& path) {
  if (!page_.Eval<bool>(cdp::JSCall(js::kResumeMark, {cdp::JSText(sel_.resumeInput)})).value_or(false))
    return Error("resume upload field not found");
  std::error_code ec;
  std::string abs = std::filesystem::absolute(path, ec).string();
  // The error_code form does not throw; if the absolute path cannot be formed, the path is used as
  // given.
  if (ec) abs = path;
  if (Error e = page_.Run(
          30s, [&](const Context& c, cdp::Tab& t) { return t.SetFiles(c, "[data-qv-up='1']", {abs}); }))
    return e;
  auto until = Now() + 20s;
  while (true) {
    std::string body = ToLowerASCII(page_.BodyText());
    // Empty entries are skipped because an empty text is contained in any page and would pass for
    // a confirmation.
    for (const auto& want : sel_.resumeSuccessText)
      if (!want.empty() && Contains(body, ToLowerASCII(want))) return {};
    // The deadline is tested after the reading, so the page is looked at once more when the 20 s
    // run out.
    if (Now() >= until) break;
    if (Error e = page_.Sleep(1s)) return e;
  }
  DumpDebug("resume_upload");
  return Error("no upload confirmation");
}

}  // namespace quorvel::naukri
