#include "fakes/naukri_apply.h"

#include "base/json.h"
#include "base/text.h"
#include "fakes/html.h"

namespace quorvel::fakes {
namespace {

// The page side: the apply button's click, the outcome shown on the page and the chat drawer.
// Markup as the portal's: a drawer whose class holds "chatbot_Drawer", bot messages li.botItem,
// chips "chatbot_Chip", radio labels in "ssrc__radio-btn-container", check boxes in
// "multicheckboxes-container", an editable text box and a div.sendMsg "Save".
constexpr const char* kScript = R"JS((function () {
  if (window.__qvFakeApply) return;
  window.__qvFakeApply = true;
  var AUTH = '@AUTH@', APPLY = '@APPLY@', BOT = '@BOT@', SETTLED = '@SETTLED@';
  // Steps still on their way (a call, a reply being shown); at none the page tells the fake.
  var pending = 0;
  function hold() { pending++; }
  function release() {
    if (--pending > 0) return;
    pending = 0;
    fetch(SETTLED, {method: 'POST', body: '{}'}).catch(function () {});
  }
  function jobId() {
    var el = document.querySelector('[data-job-id]');
    if (el) return el.getAttribute('data-job-id');
    var m = location.pathname.match(/-(\d+)\/?$/);
    return m ? m[1] : '';
  }
  function post(url, body) {
    return fetch(url, {method: 'POST', credentials: 'include',
      headers: {'Content-Type': 'application/json', 'Authorization': AUTH, 'appid': '121', 'systemid': 'jobseeker'},
      body: JSON.stringify(body)}).then(function (r) { return r.json(); });
  }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = text;
    return e;
  }
  function markApplied() {
    var b = document.getElementById('apply-button');
    if (b) {
      var a = el('button', 'already-applied', 'Applied');
      a.id = 'already-applied';
      b.parentNode.replaceChild(a, b);
    }
  }
  function banner(text) {
    var d = document.getElementById('qvApplyStatus');
    if (!d) { d = el('div', 'apply-status'); d.id = 'qvApplyStatus'; document.body.insertBefore(d, document.body.firstChild); }
    d.textContent = text;
  }
  function closeDrawer() { var d = document.getElementById('qvChat'); if (d) d.remove(); }
  function outcome(r) {
    var a = r.qvAction, title = document.querySelector('h1') ? document.querySelector('h1').textContent : 'the job';
    if (a === 'success') {
      closeDrawer();
      document.title = 'Apply Confirmation | Naukri.com';
      banner('You have successfully applied to ' + title);
      markApplied();
    } else if (a === 'rejected') {
      closeDrawer();
      document.title = 'Apply Confirmation | Naukri.com';
      banner('Your application was not accepted. Please answer all mandatory questions.');
    } else if (a === 'quota') {
      banner('You have reached your daily quota of applies. Please try again tomorrow.');
    } else if (a === 'new_tab') {
      window.open(r.qvUrl, '_blank');
    } else if (a === 'chatbot') {
      openChat();
    }
  }
  // The outcome comes a moment after the reply, as on the portal.
  function later(r) { setTimeout(function () { outcome(r); release(); }, 250); }
  var chat = null;
  function openChat() {
    closeDrawer();
    var d = el('div', 'chatbot_Drawer chatbot_right');
    d.id = 'qvChat';
    d.style.cssText = 'position:fixed;right:0;top:0;width:380px;height:100%;background:#fff;border-left:1px solid #ccc;z-index:99;overflow:auto;font:14px sans-serif';
    var head = el('div', 'chatHeader', 'Screening questions');
    var x = el('div', 'crossIcon', '\u00d7');
    x.style.cssText = 'float:right;width:20px;height:20px;cursor:pointer;text-align:center';
    x.addEventListener('click', closeDrawer);
    head.appendChild(x);
    d.appendChild(head);
    var list = el('ul', 'chatMsgList');
    d.appendChild(list);
    var opts = el('div', 'chatOptionsArea');
    d.appendChild(opts);
    var row = el('div', 'chatInputRow');
    var box = el('div', 'textArea');
    box.setAttribute('contenteditable', 'true');
    box.style.cssText = 'min-height:24px;border:1px solid #999;padding:4px;margin:4px';
    var send = el('div', 'sendMsg', 'Save');
    send.style.cssText = 'display:inline-block;padding:4px 10px;border:1px solid #36c;cursor:pointer;margin:4px';
    row.appendChild(box);
    row.appendChild(send);
    d.appendChild(row);
    document.body.appendChild(d);
    chat = {list: list, opts: opts, box: box, job: jobId(), answers: []};
    send.addEventListener('click', function () { sendCurrent(); });
    box.addEventListener('keydown', function (e) { if (e.key === 'Enter') { e.preventDefault(); sendCurrent(); } });
    hold();
    post(BOT, {jobId: chat.job, start: true}).then(botReply, release);
  }
  function userSays(text) { chat.list.appendChild(el('li', 'userItem', text)); }
  function sendCurrent() {
    if (!chat) return;
    var text = chat.box.innerText.trim();
    if (text) { chat.box.textContent = ''; return answer(text, [text]); }
    var r = chat.opts.querySelector('input[type=radio]:checked');
    if (r) return answer(r.value, [r.value]);
    var c = chat.opts.querySelectorAll('input[type=checkbox]:checked');
    if (c.length) {
      var picks = [];
      for (var i = 0; i < c.length; i++) picks.push(c[i].value);
      return answer(picks.join(', '), picks);
    }
  }
  function answer(text, picks) {
    userSays(text);
    chat.opts.innerHTML = '';
    chat.answers.push(text);
    hold();
    post(BOT, {jobId: chat.job, answer: text, answers: picks}).then(botReply, release);
  }
  function botReply(r) {
    var typing = el('li', 'typingDots', '...');
    chat.list.appendChild(typing);
    setTimeout(function () {
      typing.remove();
      (r.speechResponse || []).forEach(function (s) {
        var li = el('li', 'botItem');
        li.appendChild(el('span', 'msgText', s.response));
        chat.list.appendChild(li);
      });
      renderInput(r);
      if (r.isEnd) {
        hold();
        setTimeout(function () {
          post(APPLY, {jobId: chat.job, phase: 'final', answers: chat.answers}).then(later, release);
        }, 300);
      }
      release();
    }, 120);
  }
  function renderInput(r) {
    var type = (r.input && r.input.type) || 'text', o = r.options || [];
    chat.opts.innerHTML = '';
    o.forEach(function (opt, i) {
      var label = opt.label;
      if (type === 'chips') {
        var c = el('div', 'chatbot_Chip chipInRow');
        c.appendChild(el('span', '', label));
        c.style.cssText = 'display:inline-block;border:1px solid #36c;border-radius:12px;padding:2px 8px;margin:2px;cursor:pointer';
        c.addEventListener('click', function () { answer(label, [label]); });
        chat.opts.appendChild(c);
      } else if (type === 'radio') {
        var w = el('div', 'ssrc__radio-btn-container');
        var inp = el('input', 'ssrc__radio');
        inp.type = 'radio'; inp.name = 'qvRadio'; inp.id = 'qvr' + i; inp.value = label;
        var l = el('label', '', label); l.htmlFor = inp.id;
        w.appendChild(inp); w.appendChild(l);
        chat.opts.appendChild(w);
      } else if (type.toLowerCase().indexOf('multiselect') >= 0) {
        var m = el('div', 'multicheckboxes-container');
        var cb = el('input', 'mcc__checkbox');
        cb.type = 'checkbox'; cb.id = 'qvc' + i; cb.value = label;
        var lb = el('label', '', label); lb.htmlFor = cb.id;
        m.appendChild(cb); m.appendChild(lb);
        chat.opts.appendChild(m);
      }
    });
  }
  var busy = false;
  document.addEventListener('click', function (ev) {
    var b = ev.target.closest && ev.target.closest('#apply-button');
    if (!b || busy) return;
    busy = true;
    hold();
    post(APPLY, {jobId: jobId(), phase: 'start'}).then(function (r) { busy = false; later(r); },
                                                     function () { busy = false; release(); });
  }, true);
})();
)JS";

std::string script() {
  std::string s = kScript;
  s = ReplaceAll(s, "@AUTH@", NaukriApply::kAuthorization);
  s = ReplaceAll(s, "@APPLY@", NaukriApply::kApplyPath);
  s = ReplaceAll(s, "@BOT@", NaukriApply::kBotPath);
  s = ReplaceAll(s, "@SETTLED@", NaukriApply::kSettledPath);
  return s;
}

bool isNumber(const std::string& s) { return ParseNumber(TrimASCII(s)).has_value(); }

bool contains(const std::vector<std::string>& v, const std::string& s) {
  for (auto& x : v)
    if (x == s) return true;
  return false;
}

Json stepReply(const BotStep& st, const std::vector<std::string>& speech) {
  Json j;
  j["speechResponse"] = Json::array();
  for (auto& s : speech) j["speechResponse"].push_back({{"response", s}});
  j["constraints"] = Json::array();
  if (!st.maxLength.empty()) j["constraints"].push_back({{"name", "MAX_LENGTH"}, {"value", st.maxLength}});
  j["input"] = {{"type", st.input == "multiselect" ? "multiSelectCheckbox" : st.input}};
  j["options"] = Json::array();
  for (auto& o : st.options) j["options"].push_back({{"label", o}});
  j["isEnd"] = false;
  return j;
}

}  // namespace

NaukriApply::NaukriApply(Sites& sites, std::string host) : sites_(sites), host_(std::move(host)) {
  sites_.Page(host_, kScriptPath, script(), "application/javascript");
  sites_.Post(host_, kApplyPath, [this](const httplib::Request& q, httplib::Response& r) { onApply(q, r); });
  sites_.Post(host_, kBotPath, [this](const httplib::Request& q, httplib::Response& r) { onBot(q, r); });
  sites_.Post(host_, kSettledPath, [this](const httplib::Request&, httplib::Response& r) {
    {
      std::lock_guard g(mu_);
      busy_ = false;
    }
    r.set_content("{}", "application/json");
  });
}

bool NaukriApply::Busy() const {
  std::lock_guard g(mu_);
  return busy_ && std::chrono::steady_clock::now() - busySince_ < kBusyCap;
}

void NaukriApply::markBusy() {
  busy_ = true;
  busySince_ = std::chrono::steady_clock::now();
}

void NaukriApply::Scenario(const std::string& jobId, ApplyScenario s) {
  std::lock_guard g(mu_);
  scenarios_[jobId] = std::move(s);
}

void NaukriApply::Default(ApplyScenario s) {
  std::lock_guard g(mu_);
  default_ = std::move(s);
}

std::string NaukriApply::ScriptTag() { return std::string("<script src=\"") + kScriptPath + "\"></script>"; }

void NaukriApply::ServeJobPage(const std::string& path, const std::string& jobId, const std::string& title) {
  sites_.Get(host_, path, [this, jobId, title](const httplib::Request&, httplib::Response& res) {
    bool applied;
    {
      std::lock_guard g(mu_);
      applied = accepted_.count(jobId) > 0;
    }
    std::string button = applied ? R"(<button id="already-applied" class="already-applied">Applied</button>)"
                                 : R"(<button id="apply-button" class="apply-button" data-job-id=")" +
                                       Esc(jobId) + R"(">Apply</button>)";
    std::string page = "<!doctype html><html><head><title>" + Esc(title) +
                       " - Acme Corp | Naukri.com</title></head><body><h1>" + Esc(title) +
                       "</h1><div class=\"comp-name\">Acme Corp</div>"
                       "<section class=\"job-desc\">We are looking for an engineer to build data "
                       "pipelines with Python, SQL and Kafka.</section>" +
                       button + ScriptTag() + "</body></html>";
    res.set_content(page, "text/html; charset=utf-8");
  });
}

ApplyScenario NaukriApply::scenarioOf(const std::string& jobId) const {
  auto it = scenarios_.find(jobId);
  return it == scenarios_.end() ? default_ : it->second;
}

void NaukriApply::OnAccepted(std::function<void(const std::vector<std::string>&)> f) {
  std::lock_guard g(mu_);
  onAccepted_ = std::move(f);
}

void NaukriApply::accept(const std::string& jobId) {
  if (accepted_[jobId]++ == 0) acceptedOrder_.push_back(jobId);
}

void NaukriApply::onApply(const httplib::Request& req, httplib::Response& res) {
  auto body = ParseJson(req.body);
  std::string id = body ? JStr(*body, "jobId") : "";
  std::string phase = body ? JStr(*body, "phase") : "";
  Json out;
  std::function<void(const std::vector<std::string>&)> notify;
  std::vector<std::string> ids;
  {
    std::lock_guard g(mu_);
    auths_.push_back(req.get_header_value("Authorization"));
    markBusy();
    calls_[id]++;
    ApplyScenario sc = scenarioOf(id);
    std::string action = phase == "final" ? sc.afterChat : sc.outcome;
    Json job = {{"jobId", id}, {"questionnaire", Json::array()}, {"validationError", Json::array()}};
    for (auto& [qid, name] : sc.questionnaire)
      job["questionnaire"].push_back({{"questionId", qid}, {"questionName", name}});
    if (action == "rejected")
      for (auto& [f, m] : sc.validation) job["validationError"].push_back({{"field", f}, {"message", m}});
    if (action == "success") {
      accept(id);
      notify = onAccepted_;
      ids = acceptedOrder_;
    }
    if (action == "chatbot") chats_[id] = Chat{};
    out = {{"jobs", Json::array({job})}, {"qvAction", action}, {"qvUrl", sc.newTabURL}};
  }
  if (notify) notify(ids);
  res.set_content(DumpJson(out), "application/json");
}

void NaukriApply::onBot(const httplib::Request& req, httplib::Response& res) {
  auto body = ParseJson(req.body);
  if (!body || !body->is_object()) {
    res.status = 400;
    return;
  }
  std::string id = JStr(*body, "jobId");
  Json out;
  {
    std::lock_guard g(mu_);
    auths_.push_back(req.get_header_value("Authorization"));
    markBusy();
    ApplyScenario sc = scenarioOf(id);
    Chat& c = chats_[id];
    auto end = [&] {
      c.ended = true;
      BotStep none;
      none.input = "none";
      Json j = stepReply(none, {sc.endSpeech});
      j["isEnd"] = true;
      return j;
    };
    if (JBool(*body, "start")) {
      c = Chat{};
      if (sc.chat.empty()) {
        out = end();
      } else {
        auto& st = sc.chat[0];
        out = stepReply(st, st.speech);
      }
    } else if (c.ended || c.step >= sc.chat.size()) {
      out = end();
    } else {
      const BotStep& st = sc.chat[c.step];
      std::string ans = JStr(*body, "answer");
      std::vector<std::string> picks;
      if (auto it = body->find("answers"); it != body->end() && it->is_array())
        for (auto& p : *it)
          if (p.is_string()) picks.push_back(p.get<std::string>());
      answers_[id].push_back(Join(picks.empty() ? std::vector<std::string>{ans} : picks, " | "));
      bool ok = !TrimASCII(ans).empty();
      if (st.accept == "number") ok = isNumber(ans);
      if (st.accept == "option") ok = contains(st.options, ans);
      if (st.accept == "options") {
        ok = !picks.empty();
        for (auto& p : picks) ok = ok && contains(st.options, p);
      }
      if (st.accept == "never") ok = false;
      if (StartsWith(st.accept, "prefix:")) ok = StartsWith(ans, st.accept.substr(7));
      if (ok) {
        c.step++;
        if (c.step >= sc.chat.size()) {
          out = end();
        } else {
          auto& next = sc.chat[c.step];
          out = stepReply(next, next.speech);
        }
      } else if (st.onInvalid == "repeat") {
        out = stepReply(st, {st.speech.empty() ? std::string() : st.speech.back()});
      } else if (st.onInvalid == "silent") {
        out = stepReply(st, {});
      } else {
        out = stepReply(st, {st.invalidText});
      }
    }
  }
  res.set_content(DumpJson(out), "application/json");
}

int NaukriApply::Applications(const std::string& jobId) const {
  std::lock_guard g(mu_);
  auto it = accepted_.find(jobId);
  return it == accepted_.end() ? 0 : it->second;
}

std::set<std::string> NaukriApply::AppliedIDs() const {
  std::lock_guard g(mu_);
  std::set<std::string> out;
  for (auto& [id, n] : accepted_) out.insert(id);
  return out;
}

int NaukriApply::ApplyCalls(const std::string& jobId) const {
  std::lock_guard g(mu_);
  auto it = calls_.find(jobId);
  return it == calls_.end() ? 0 : it->second;
}

std::vector<std::string> NaukriApply::Answers(const std::string& jobId) const {
  std::lock_guard g(mu_);
  auto it = answers_.find(jobId);
  return it == answers_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> NaukriApply::Authorizations() const {
  std::lock_guard g(mu_);
  return auths_;
}

}  // namespace quorvel::fakes
