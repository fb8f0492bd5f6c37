/*
 * Serves a fake LinkedIn to a browser under test: sign-in, feed, job search, job pages with an
 * apply dialog, and two lists of applied jobs. Install puts the handlers on the shared Sites
 * router, and the member pages first pass gate(), which may answer in their place with a sign-in
 * redirect or a security check. Test threads set the state and handlers read it under mu_, mostly
 * copying what they need and building the HTML after the lock is gone. An application sent from
 * the dialog reaches easyApplySubmit, which puts the job in applied_, and the job page, the
 * tracker and the saved list then show it as applied.
 */
#include "fakes/linkedin_site.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "fakes/html.h"

namespace quorvel::fakes {
namespace {

using Json = nlohmann::json;

// A JSON text safe inside a <script> element.
std::string jsData(const Json& j) {
  // A less-than sign can occur only inside a string of the dumped JSON, so writing it as a unicode
  // escape keeps the value the same for the script. Without this, a job title holding a closing
  // script tag would end the element early.
  std::string s = j.dump();
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}

// Splits at each character that is not a letter or digit, in lower case: "Data-Analyst 2" gives
// data, analyst and 2. The added space at the end flushes the last word, which would otherwise be
// lost.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : Lower(s) + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      cur += c;
    } else if (!cur.empty()) {
      out.push_back(cur);
      cur.clear();
    }
  }
  return out;
}

// Fractions are cut off and the result is at least 1, so 0 hours reads "1 minute ago" and 36
// hours, 1.5 days, reads "1 day ago". Weeks are 168 hours and months 720, so 719 hours is still "4
// weeks ago" and 720 is "1 month ago".
std::string ageText(double hours) {
  auto n = [](double v) { return std::to_string(std::max(1, static_cast<int>(v))); };
  auto unit = [](const std::string& k, const char* u) {
    return k + " " + u + (k == "1" ? "" : "s") + " ago";
  };
  if (hours < 1) return unit(n(hours * 60), "minute");
  if (hours < 24) return unit(n(hours), "hour");
  if (hours < 24 * 7) return unit(n(hours / 24), "day");
  if (hours < 24 * 30) return unit(n(hours / 168), "week");
  return unit(n(hours / 720), "month");
}

// The UTC date (YYYY-MM-DD) `hours` ago, as the classic card's time element gives it.
std::string dateAgo(double hours) {
  // Hours may be fractional, so they are turned into whole seconds first: 1.5 hours is 5400
  // seconds.
  auto t = std::chrono::system_clock::now() - std::chrono::seconds(static_cast<long long>(hours * 3600));
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // gmtime_r writes to the local tm, where gmtime would share one buffer between server threads.
  // tm_year counts from 1900 and tm_mon from 0, hence the additions below.
  gmtime_r(&tt, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string locationText(const LinkedInJob& j) {
  return j.location + (j.remote ? " (Remote)" : " (On-site)");
}

// A negative count stands for "over 100", with the same words in both layouts. Otherwise 12 reads
// "12 people clicked apply" in the plain layout and "12 applicants" in the classic one.
std::string applicantsText(const LinkedInJob& j, bool plain) {
  if (j.applicants < 0) return "Over 100 people clicked apply";
  return std::to_string(j.applicants) + (plain ? " people clicked apply" : " applicants");
}

// A missing parameter and an empty one look the same to the callers.
std::string queryParam(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : "";
}

// Opens the body and leaves it open, so each page built on it must add its own closing tags.
const char* kHead = R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>%TITLE%</title>
<style>
body{font-family:sans-serif;margin:0}
.global-nav{height:52px;border-bottom:1px solid #ddd}
.hidden{display:none}
.artdeco-modal{position:fixed;top:40px;left:20%;width:60%;max-height:80vh;overflow:auto;background:#fff;border:1px solid #999;padding:12px;z-index:10}
.jobs-search-results-list{height:520px;overflow-y:auto}
.card-slot{min-height:150px;border-bottom:1px solid #eee}
.artdeco-inline-feedback--error{color:#b00}
</style></head><body><header class="global-nav"><nav><a href="/feed/">Home</a> <a href="/jobs/">Jobs</a> <a href="/mynetwork/">My Network</a></nav></header>
)";

// Replaces the 7 characters of the placeholder. The title is escaped here, so callers pass it as
// plain text; it may hold search words or a job's title.
std::string head(const std::string& title) {
  std::string h = kHead;
  h.replace(h.find("%TITLE%"), 7, Esc(title));
  return h;
}

// The page's beacon for a click on an apply button.
const char* kTrack = R"(<script>
function qvTrack(jobId){try{fetch('/li/track',{method:'POST',headers:{'Content-Type':'application/json'},
body:JSON.stringify({event:'apply_click',jobId:jobId})});}catch(e){}}
</script>
)";

// The Easy Apply dialog's steps and their behaviour. `%JOB%` and `%COMPANY%` are replaced.
const char* kEasyApply = R"(<script>
(function(){
var jobId='%JOB%', company=%COMPANY%, plain=%PLAIN%;
var steps=[
 {h:'Contact info',html:
  '<div class="fb-dash-form-element"><label for="ea-first">First name</label><input id="ea-first" name="firstName" value="Asha" required></div>'+
  '<div class="fb-dash-form-element"><label for="ea-last">Last name</label><input id="ea-last" name="lastName" value="Rao" required></div>'+
  '<div class="fb-dash-form-element"><label for="ea-email">Email address</label><select id="ea-email" name="email" required><option>Select an option</option><option selected>asha@example.com</option></select></div>'+
  '<div class="fb-dash-form-element"><label for="ea-cc">Phone country code</label><select id="ea-cc" name="phoneCountry" required><option>India (+91)</option><option>United States (+1)</option></select></div>'+
  '<div class="fb-dash-form-element"><label for="ea-phone">Mobile phone number</label><input id="ea-phone" name="phone" type="text" required></div>',
  next:'Next'},
 {h:'Resume',html:
  '<p>Be sure to include an updated resume *</p>'+
  '<div class="jobs-document-upload"><label for="ea-resume" class="jobs-document-upload__upload-button">Upload resume</label>'+
  '<input id="ea-resume" name="resume" type="file" class="hidden" accept=".pdf,.doc,.docx"></div>'+
  '<p class="t-12">DOC, DOCX, PDF (2 MB)</p>',
  next:'Next'},
 {h:'Additional Questions',html:
  '<div class="fb-dash-form-element"><label for="ea-years">How many years of work experience do you have with Python?</label><input id="ea-years" name="yearsPython" type="text" required></div>'+
  '<fieldset class="fb-dash-form-element" data-required="true"><legend><span>Are you comfortable commuting to this job\'s location?</span></legend>'+
  '<input type="radio" id="ea-commute-yes" name="commute" value="Yes" required><label for="ea-commute-yes">Yes</label>'+
  '<input type="radio" id="ea-commute-no" name="commute" value="No"><label for="ea-commute-no">No</label></fieldset>'+
  '<div class="fb-dash-form-element"><label for="ea-notice">What is your notice period?</label><select id="ea-notice" name="notice" required><option>Select an option</option><option>Immediate</option><option>15 days</option><option>1 month</option><option>2 months</option><option>3 months</option></select></div>',
  next:'Review'},
 {h:'Review your application',html:
  '<p>The employer will also receive a copy of your profile.</p>'+
  '<div><input type="checkbox" id="ea-follow" name="follow" checked><label for="ea-follow">Follow '+company+' to stay up to date with their page.</label></div>',
  next:'Submit application'}
];
var values={}, at=0, dlg=null;
function el(html){var d=document.createElement('div');d.innerHTML=html;return d.firstChild;}
function body(){return dlg.querySelector('.jobs-easy-apply-modal__content');}
function collect(){
  body().querySelectorAll('input,select').forEach(function(f){
    if(f.type==='file'){if(f.files&&f.files.length)values[f.name]=f.files[0].name;return;}
    if(f.type==='radio'){if(f.checked)values[f.name]=f.value;return;}
    if(f.type==='checkbox'){values[f.name]=f.checked?'yes':'no';return;}
    values[f.name]=f.value;
  });
}
function missing(){
  var bad=[];
  body().querySelectorAll('[required]').forEach(function(f){
    if(f.type==='radio'){if(!body().querySelector('input[name="'+f.name+'"]:checked'))bad.push(f);return;}
    if(f.tagName==='SELECT'){if(f.selectedIndex<0||/^select an option$/i.test(f.value))bad.push(f);return;}
    if(!String(f.value).trim())bad.push(f);
    if(f.name==='yearsPython'&&String(f.value).trim()&&!/^\d+(\.\d+)?$/.test(String(f.value).trim()))bad.push(f);
  });
  return bad;
}
function show(){
  var s=steps[at];
  body().innerHTML='<h3 class="t-16 t-bold">'+s.h+'</h3><form>'+s.html+'</form><div class="err"></div>';
  var pct=Math.round(at*100/steps.length);
  dlg.querySelector('.progress').textContent=pct+'%';
  var foot=dlg.querySelector('footer .buttons');
  foot.innerHTML=(at>0?'<button type="button" class="artdeco-button--secondary" aria-label="Back to previous step"><span>Back</span></button>':'')+
   '<button type="button" class="artdeco-button--primary" aria-label="'+(s.next==='Next'?'Continue to next step':s.next==='Review'?'Review your application':'Submit application')+'"><span>'+s.next+'</span></button>';
  var bs=foot.querySelectorAll('button');
  if(at>0)bs[0].onclick=function(){collect();at--;show();};
  bs[bs.length-1].onclick=next;
}
function next(){
  var bad=missing();
  if(bad.length){body().querySelector('.err').innerHTML='<div class="artdeco-inline-feedback artdeco-inline-feedback--error" role="alert">Please enter a valid answer</div>';return;}
  collect();
  if(at<steps.length-1){at++;show();return;}
  fetch('/voyager/api/jobs/easyApply',{method:'POST',headers:{'Content-Type':'application/json'},
    body:JSON.stringify({jobId:jobId,fields:values})}).then(function(r){
      if(!r.ok)throw new Error('status '+r.status);
      body().innerHTML='<h2>Application sent</h2><p>Your application was sent to '+company+'!</p>'+
        '<p>You can keep track of your application in the "Applied" tab of My Jobs.</p>';
      dlg.querySelector('.progress').textContent='';
      dlg.querySelector('footer .buttons').innerHTML='<button type="button" class="artdeco-button--primary"><span>Done</span></button>';
      dlg.querySelector('footer .buttons button').onclick=close;
    }).catch(function(){body().querySelector('.err').textContent='Something went wrong. Try again.';});
}
function close(){if(!dlg)return;if(dlg.tagName==='DIALOG')dlg.close();dlg.remove();dlg=null;}
window.qvOpenEasyApply=function(){
  qvTrack(jobId);
  if(dlg)return;
  var html=(plain?'<dialog class="_e7c1" aria-labelledby="ea-h">':'<div class="artdeco-modal jobs-easy-apply-modal" role="dialog" data-test-modal-id="easy-apply-modal" aria-labelledby="ea-h">')+
   '<div class="artdeco-modal__header"><h2 id="ea-h">Apply to '+company+'</h2>'+
   '<button type="button" class="artdeco-modal__dismiss" aria-label="Dismiss"><svg width="16" height="16"><path d="M2 2L14 14M14 2L2 14" stroke="#000"/></svg></button></div>'+
   '<div class="artdeco-modal__content jobs-easy-apply-modal__content"></div>'+
   '<footer><span class="progress"></span> <span class="buttons"></span></footer>'+(plain?'</dialog>':'</div>');
  dlg=el(html);
  document.body.appendChild(dlg);
  if(plain){dlg.showModal();history.pushState({},'',location.pathname.replace(/\/?$/,'/')+'apply/?openSDUIApplyFlow=true');}
  dlg.querySelector('.artdeco-modal__dismiss').onclick=close;
  at=0;values={};show();
};
})();
</script>
)";

// The classic layout's company-apply modal, then the employer's page in a new tab.
const char* kCompanyApply = R"(<script>
window.qvCompanyApply=function(jobId,url,company){
  qvTrack(jobId);
  var d=document.createElement('div');
  d.className='artdeco-modal jobs-apply-interstitial';d.setAttribute('role','dialog');
  d.innerHTML='<h2>Share your profile?</h2><p>Let '+company+' see your profile when you apply on their site.</p>'+
   '<button type="button" class="artdeco-button--secondary"><span>Not now</span></button> '+
   '<button type="button" class="artdeco-button--primary"><span>Continue</span></button>';
  document.body.appendChild(d);
  var bs=d.querySelectorAll('button');
  bs[0].onclick=function(){d.remove();};
  bs[1].onclick=function(){d.remove();window.open(url,'_blank');};
};
</script>
)";

// Fills lazy slots that have come into view of `scroller` (the window when null).
const char* kLazy = R"(<script>
(function(){
var lazy=%LAZY%, scroller=%SCROLLER%;
function fill(){
  var view=scroller?scroller.getBoundingClientRect().bottom:window.innerHeight;
  document.querySelectorAll('[data-lazy-slot]').forEach(function(s){
    if(s.getBoundingClientRect().top>view+100)return;
    var id=s.getAttribute('data-lazy-slot');s.removeAttribute('data-lazy-slot');
    if(s.hasAttribute('data-replace'))s.outerHTML=lazy[id];else s.innerHTML=lazy[id];
  });
}
(scroller||window).addEventListener('scroll',function(){setTimeout(fill,20);});
})();
</script>
)";

constexpr int kEager = 6;         // search cards rendered before any scroll
constexpr int kPageSize = 25;     // search results per page
constexpr int kTrackerStep = 10;  // tracker cards per screenful
constexpr int kSavedPage = 10;    // saved-jobs list page

// The title stands in the link twice, once as visible text hidden from assistive tools and once as
// a visually hidden label. For a verified "Data Analyst" the link's whole text is therefore "Data
// AnalystData Analyst with verification", and a reader has to pick one of the spans. The job id is
// written as it is, so tests should use plain ids such as digits.
std::string classicCard(const LinkedInJob& j) {
  std::string t = Esc(j.title);
  std::string label = j.title + (j.verified ? " with verification" : "");
  return "<div class=\"job-card-container job-card-container--clickable\" data-job-id=\"" + j.id +
         "\"><div class=\"artdeco-entity-lockup\"><div class=\"artdeco-entity-lockup__title\">"
         "<a class=\"job-card-container__link job-card-list__title--link\" href=\"/jobs/view/" +
         j.id + "/?eBP=NOT_ELIGIBLE&amp;refId=x1&amp;trackingId=t1\" aria-label=\"" + Esc(label) +
         "\"><span aria-hidden=\"true\"><strong>" + t + "</strong></span><span class=\"visually-hidden\">" +
         Esc(label) + "</span></a></div><div class=\"artdeco-entity-lockup__subtitle\"><span>" +
         Esc(j.company) +
         "</span></div><div class=\"artdeco-entity-lockup__caption\"><ul "
         "class=\"job-card-container__metadata-wrapper\">"
         "<li><span>" +
         Esc(locationText(j)) +
         "</span></li></ul></div></div>"
         "<ul class=\"job-card-list__footer-wrapper\"><li><time datetime=\"" +
         dateAgo(j.postedHours) + "\">" + ageText(j.postedHours) + "</time></li>" +
         (j.apply == "easy" ? "<li><span>Easy Apply</span></li>" : "") + "</ul></div>";
}

// This card has no link, and the job id appears only at the end of componentkey. The class names
// carry no meaning, so a reader must go by that key and the text. The title may gain words on both
// sides: a selected, verified "Data Analyst" reads "Selected, Data Analyst (Verified job)". The
// first span in the title's paragraph is left empty, so taking the first span gives no title.
std::string plainCard(const LinkedInJob& j, bool selected) {
  std::string title = (selected ? "Selected, " : "") + j.title + (j.verified ? " (Verified job)" : "");
  return "<div componentkey=\"job-card-component-ref-" + j.id +
         "\" class=\"_1f8e3a\" role=\"button\" tabindex=\"0\">"
         "<div class=\"_7c20b1\"><div class=\"_c44e0d\"><p class=\"_0f1a2b\"><span "
         "class=\"_9d2e11\"></span><span class=\"_9d2e11\">" +
         Esc(title) + "</span></p><div class=\"_5b1c7e\"><p class=\"_0f1a2b\">" + Esc(j.company) +
         "</p></div><div><p class=\"_0f1a2b\">" + Esc(locationText(j)) +
         "</p></div>"
         "<div class=\"_88e2a0\"><span class=\"_3c1d9f\">Posted " +
         ageText(j.postedHours) + "</span>" +
         (j.apply == "easy" ? "<span class=\"_3c1d9f\">Easy Apply</span>" : "") +
         "</div></div><button class=\"_a0b1c2\" aria-label=\"Dismiss " + Esc(j.title) +
         " job\"><svg width=\"12\" height=\"12\"></svg></button></div></div>";
}

}  // namespace

// Only keeps the router; no address is served until Install().
FakeLinkedIn::FakeLinkedIn(Sites& sites) : sites_(sites) {}

// Gives each test a signed-in, classic site without jobs. session_ is left alone, so a cookie from
// before an earlier sign-out stays stale, and the routes remain in place.
void FakeLinkedIn::Reset() {
  std::lock_guard g(mu_);
  signedIn_ = true;
  checkpoint_.clear();
  layout_ = "classic";
  tracker_ = "count";
  jobs_.clear();
  applied_.clear();
  applications_.clear();
  clicks_.clear();
}

// While signedIn_ is true no cookie is needed. Signing out raises the number at the end of the
// expected cookie, so a browser that holds the one ending in 4 is sent to sign in and gets one
// ending in 5. Setting true again leaves the number as it is.
void FakeLinkedIn::SetSignedIn(bool v) {
  std::lock_guard g(mu_);
  signedIn_ = v;
  if (!v) ++session_;  // earlier sign-ins no longer count
}
// gate() acts on "redirect" and "page"; with another value, such as an empty one, requests go
// through.
void FakeLinkedIn::SetCheckpoint(const std::string& kind) {
  std::lock_guard g(mu_);
  checkpoint_ = kind;
}
// "plain" picks the layout with meaningless class names; other values give the classic one.
void FakeLinkedIn::SetLayout(const std::string& layout) {
  std::lock_guard g(mu_);
  layout_ = layout;
}
// "gone" sends the tracker's visitors to the feed and "count" shows the number of applied jobs;
// other values show the tracker without the number.
void FakeLinkedIn::SetTracker(const std::string& mode) {
  std::lock_guard g(mu_);
  tracker_ = mode;
}
// The order is kept and is the order in which the lists show the jobs, with the newest expected
// first, as easyApplySubmit puts new ones at the front. The ids need not belong to a job in jobs_.
void FakeLinkedIn::SetApplied(std::vector<std::string> ids) {
  std::lock_guard g(mu_);
  applied_ = std::move(ids);
}
// The id should be unique, since it finds the job page and names the card's entry among the lazy
// cards of a search.
void FakeLinkedIn::AddJob(LinkedInJob j) {
  std::lock_guard g(mu_);
  jobs_.push_back(std::move(j));
}
std::vector<LinkedInJob> FakeLinkedIn::Jobs() const {
  std::lock_guard g(mu_);
  return jobs_;
}
std::vector<LinkedInApplication> FakeLinkedIn::Applications() const {
  std::lock_guard g(mu_);
  return applications_;
}
// Counts presses of an apply button, not applications sent. An id without a press gives 0, and the
// lookup adds no entry.
int FakeLinkedIn::ApplyClicks(const std::string& id) const {
  std::lock_guard g(mu_);
  auto it = clicks_.find(id);
  return it == clicks_.end() ? 0 : it->second;
}
std::vector<std::string> FakeLinkedIn::AppliedIDs() const {
  std::lock_guard g(mu_);
  return applied_;
}

// The caller must hold mu_. A job counts as applied when its id is in applied_ or when it was
// added with apply set to "applied", so tests can seed either way.
bool FakeLinkedIn::appliedLocked(const std::string& id) const {
  if (std::find(applied_.begin(), applied_.end(), id) != applied_.end()) return true;
  for (const auto& j : jobs_)
    if (j.id == id) return j.apply == "applied";
  return false;
}

// Reads session_ without locking, so callers hold mu_, as gate() and signInSubmit() do.
std::string FakeLinkedIn::cookieValue() const { return "qv-li-7c3f-" + std::to_string(session_); }

// True means the caller may render its page; false means the response is already filled in and the
// caller must return at once. It takes mu_ itself, so it has to be called before the handler's own
// lock. Sign-in is checked before the checkpoint, so a signed-out browser sees the login page even
// when a checkpoint is set.
bool FakeLinkedIn::gate(const httplib::Request& req, httplib::Response& res) {
  std::string checkpoint;
  bool signedIn;
  {
    std::lock_guard g(mu_);
    checkpoint = checkpoint_;
    signedIn = signedIn_ || req.get_header_value("Cookie").find(std::string(kCookieName) + "=" +
                                                                cookieValue()) != std::string::npos;
  }
  if (!signedIn) {
    res.status = 302;
    // The target is encoded so that its own query stays inside session_redirect. Without that, the
    // start=25 of /jobs/search/?keywords=a&start=25 would become a parameter of /login and be lost
    // after the sign-in.
    res.set_header("Location", "/login?session_redirect=" + httplib::detail::encode_query_param(req.target) +
                                   "&fromSignIn=true&trk=cold_join_sign_in");
    return false;
  }
  if (checkpoint == "redirect") {
    res.status = 302;
    res.set_header("Location", "/checkpoint/challenge/AgHk3fQqV1sAAAGT?ut=2Zb1x&displayTime=1");
    return false;
  }
  // Unlike the redirect, this check appears at the address that was asked for and with a normal
  // status, so a client can tell it only by what the page says.
  if (checkpoint == "page") {
    res.set_content(
        head("Security Verification | LinkedIn") +
            "<main><h1>Let's do a quick security check</h1><p>To protect your account, we need to "
            "confirm you're a real person.</p><div id=\"captcha-internal\"></div></main></body></html>",
        "text/html; charset=utf-8");
    return false;
  }
  return true;
}

// The handlers capture this, so the object must outlive the serving of its routes. The login,
// checkpoint, tracking and icon routes do not call gate(): a signed-out browser has to reach the
// login page, and gating it would redirect without end.
void FakeLinkedIn::Install() {
  const std::string h = kHost;
  sites_.Get(h, "/login", [this](const httplib::Request& q, httplib::Response& s) { signInPage(q, s); });
  sites_.Get(h, "/uas/login", [](const httplib::Request&, httplib::Response& s) {
    s.status = 302;
    s.set_header("Location", "/login");
  });
  sites_.Post(h, "/checkpoint/lg/login-submit",
              [this](const httplib::Request& q, httplib::Response& s) { signInSubmit(q, s); });
  sites_.Get(h, "/checkpoint/challenge/*", [](const httplib::Request&, httplib::Response& s) {
    s.set_content(head("Security Verification | LinkedIn") +
                      "<main><h1>Let's do a quick security check</h1><p>We noticed some unusual activity.</p>"
                      "<div id=\"captcha-internal\"></div></main></body></html>",
                  "text/html; charset=utf-8");
  });
  sites_.Get(h, "/feed/", [this](const httplib::Request& q, httplib::Response& s) { feed(q, s); });
  sites_.Get(h, "/jobs/search/", [this](const httplib::Request& q, httplib::Response& s) { search(q, s); });
  sites_.Get(h, "/jobs/view/*", [this](const httplib::Request& q, httplib::Response& s) {
    // The id is the first part after the prefix, so /jobs/view/123/apply/ gives 123 and the plain
    // layout's apply address still opens the job page. With no further slash, find gives npos and
    // the whole rest is taken.
    std::string rest = q.path.substr(std::string("/jobs/view/").size());
    std::string id = rest.substr(0, rest.find('/'));
    jobPage(q, s, id);
  });
  sites_.Post(h, "/voyager/api/jobs/easyApply",
              [this](const httplib::Request& q, httplib::Response& s) { easyApplySubmit(q, s); });
  // Receives the beacon that the page scripts send for a press on an apply button. A broken body
  // or another event is ignored but still gets 204. The Easy Apply script sends it before it looks
  // for an open dialog, so a repeated press counts again.
  sites_.Post(h, "/li/track", [this](const httplib::Request& q, httplib::Response& s) {
    auto j = Json::parse(q.body, nullptr, false);
    if (j.is_object() && j.value("event", "") == "apply_click") {
      std::lock_guard g(mu_);
      ++clicks_[j.value("jobId", "")];
    }
    s.status = 204;
  });
  sites_.Get(h, "/jobs-tracker/", [this](const httplib::Request& q, httplib::Response& s) { tracker(q, s); });
  sites_.Get(h, "/my-items/saved-jobs/",
             [this](const httplib::Request& q, httplib::Response& s) { savedJobs(q, s); });
  sites_.Get(h, "/favicon.ico", [](const httplib::Request&, httplib::Response& s) { s.status = 204; });
}

// Carries session_redirect through the form in a hidden field, so that the submit handler can send
// the browser back to the page it first asked for. The value comes from the address and is escaped
// for the attribute.
void FakeLinkedIn::signInPage(const httplib::Request& req, httplib::Response& res) {
  std::string to = queryParam(req, "session_redirect");
  res.set_content(
      head("LinkedIn Login, Sign in | LinkedIn") +
          "<main class=\"app__content\"><h1>Sign in</h1><p>Stay updated on your professional world</p>"
          "<form method=\"post\" action=\"/checkpoint/lg/login-submit\">"
          "<input type=\"hidden\" name=\"session_redirect\" value=\"" +
          Esc(to) +
          "\">"
          "<label for=\"username\">Email or phone</label><input id=\"username\" name=\"session_key\" "
          "type=\"text\">"
          "<label for=\"password\">Password</label><input id=\"password\" name=\"session_password\" "
          "type=\"password\">"
          "<button type=\"submit\" aria-label=\"Sign in\">Sign in</button></form></main></body></html>",
      "text/html; charset=utf-8");
}

// Accepts any user and password as long as neither is empty. It leaves signedIn_ alone: the
// browser is let in by its cookie, so another browser without the cookie stays signed out.
void FakeLinkedIn::signInSubmit(const httplib::Request& req, httplib::Response& res) {
  std::string user = req.has_param("session_key") ? req.get_param_value("session_key") : "";
  std::string pass = req.has_param("session_password") ? req.get_param_value("session_password") : "";
  if (user.empty() || pass.empty()) {
    res.status = 302;
    res.set_header("Location", "/login?errorKey=unexpected_error");
    return;
  }
  std::string cookie;
  {
    std::lock_guard g(mu_);
    cookie = cookieValue();
  }
  std::string to = req.has_param("session_redirect") ? req.get_param_value("session_redirect") : "";
  // A missing target, or one that does not begin with a slash, becomes the feed.
  if (to.empty() || to[0] != '/') to = "/feed/";
  // 303 makes the browser fetch the target with GET, so the posted form is not sent again.
  res.status = 303;
  res.set_header("Set-Cookie", std::string(kCookieName) + "=" + cookie + "; Path=/; HttpOnly");
  res.set_header("Location", to);
}

void FakeLinkedIn::feed(const httplib::Request& req, httplib::Response& res) {
  if (!gate(req, res)) return;
  res.set_content(
      head("Feed | LinkedIn") +
          "<main class=\"scaffold-layout__main\"><div class=\"feed-identity-module\">Asha Rao</div>"
          "<div class=\"share-box-feed-entry\">Start a post</div></main></body></html>",
      "text/html; charset=utf-8");
}

// Filters the jobs under the lock, sorts them newest first, cuts out one page of results and
// renders it in the current layout. The first cards go into the HTML and the others into a
// script's data, from which they appear on scrolling, so a client must scroll to see the full
// page.
void FakeLinkedIn::search(const httplib::Request& req, httplib::Response& res) {
  if (!gate(req, res)) return;
  std::vector<std::string> kw = words(queryParam(req, "keywords"));
  bool remote = queryParam(req, "f_WT") == "2";
  bool easyOnly = queryParam(req, "f_AL") == "true";
  long long maxAge = -1;
  std::string tpr = queryParam(req, "f_TPR");
  // The age limit is in seconds after an r: r86400 drops a job posted 30 hours ago, since 108000
  // is more than 86400. -1 stands for no limit.
  if (tpr.size() > 1 && tpr[0] == 'r') maxAge = std::atoll(tpr.c_str() + 1);
  // Text that is no number gives 0, and a negative start is raised to 0.
  int start = std::max(0, std::atoi(queryParam(req, "start").c_str()));

  std::vector<LinkedInJob> hits, loose;
  std::string layout;
  {
    std::lock_guard g(mu_);
    layout = layout_;
    for (const auto& j : jobs_) {
      // Loose jobs skip the filters and are left out of the result count; only the plain layout
      // shows them, under a heading of their own.
      if (j.loose) {
        loose.push_back(j);
        continue;
      }
      std::string t = Lower(j.title);
      // Each search word must occur somewhere in the title, also as part of a longer word, so
      // "java" finds "JavaScript". With no keywords the test holds for every title.
      bool ok = std::all_of(kw.begin(), kw.end(),
                            [&](const std::string& w) { return t.find(w) != std::string::npos; });
      if (!ok || (remote && !j.remote)) continue;
      // Drops only company applications, so a job already applied for stays in an Easy Apply
      // search.
      if (easyOnly && j.apply == "company") continue;
      if (maxAge >= 0 && j.postedHours * 3600 > static_cast<double>(maxAge)) continue;
      hits.push_back(j);
    }
  }
  // Jobs of the same age keep the order in which they were added, so the pages of one search fit
  // together without repeats or gaps as long as the jobs stay the same.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const LinkedInJob& a, const LinkedInJob& b) { return a.postedHours < b.postedHours; });
  std::vector<LinkedInJob> page;
  // With 30 hits and start=25 the page holds the hits with index 25 to 29. A start past the end
  // gives an empty page with the "no matching jobs" text, although the count in the header still
  // says 30.
  for (int i = start; i < static_cast<int>(hits.size()) && i < start + kPageSize; ++i)
    page.push_back(hits[i]);
  bool plain = layout == "plain";
  std::string title = queryParam(req, "keywords") + " jobs in India | LinkedIn";
  std::string html = head(title);
  Json lazy = Json::object();
  if (!plain) {
    html +=
        "<main class=\"scaffold-layout__main\"><div class=\"scaffold-layout__list\"><header "
        "class=\"jobs-search-results-list__header\"><h1>" +
        Esc(queryParam(req, "keywords")) + " in India</h1><small>" + std::to_string(hits.size()) +
        " results</small></header><div class=\"jobs-search-results-list\"><ul "
        "class=\"scaffold-layout__list-container\">";
    for (size_t i = 0; i < page.size(); ++i) {
      const auto& j = page[i];
      html +=
          "<li class=\"jobs-search-results__list-item scaffold-layout__list-item card-slot\" "
          "data-occludable-job-id=\"" +
          j.id + "\"";
      // Cards 0 to 5 are written in full. From index 6 on the list item is empty and its card
      // waits in lazy under the job id; the kLazy script puts it inside the item once the item's
      // top is less than about 100 pixels below the visible part.
      if (static_cast<int>(i) < kEager) {
        html += ">" + classicCard(j) + "</li>";
      } else {
        html += " data-lazy-slot=\"" + j.id + "\"></li>";
        lazy[j.id] = classicCard(j);
      }
    }
    if (page.empty())
      html += "</ul><div class=\"jobs-search-no-results-banner\"><h2>No matching jobs found.</h2></div>";
    else
      html += "</ul>";
    html +=
        "</div></div><div class=\"scaffold-layout__detail\"><div class=\"jobs-search__job-details\">Select a "
        "job</div></div></main>";
  } else {
    html += "<main><div class=\"_4a6c1e\"><div class=\"_2b9d0f\"><h1 class=\"_8e1a3c\">" +
            Esc(queryParam(req, "keywords")) + " in India</h1><p class=\"_0f1a2b\">" +
            std::to_string(hits.size()) + " results</p></div>";
    // data-replace makes the script swap the whole slot for the card, where the classic layout
    // fills the item from inside. The index i goes on over both groups, so that the limit of six
    // counts for the page as a whole. A lazy card is never the selected one, because that is card
    // 0.
    auto add = [&](const LinkedInJob& j, size_t i, bool selected) {
      if (static_cast<int>(i) < kEager) {
        html += plainCard(j, selected);
      } else {
        html += "<div class=\"card-slot\" data-replace data-lazy-slot=\"" + j.id + "\"></div>";
        lazy[j.id] = plainCard(j, false);
      }
    };
    for (size_t i = 0; i < page.size(); ++i) add(page[i], i, i == 0);
    // The related jobs come on the first page only. Their index continues after the hits: with 4
    // hits and 5 loose jobs, the first two loose ones have index 4 and 5 and are written in full,
    // and the other three are lazy.
    if (!loose.empty() && start == 0) {
      html +=
          "<div class=\"_6d0e2f\"><div class=\"_1c3b5a\"><h2 class=\"_8e1a3c\"><span>Results related to your "
          "search that may "
          "not be exact</span></h2></div>";
      for (size_t i = 0; i < loose.size(); ++i) add(loose[i], page.size() + i, false);
      html += "</div>";
    }
    if (page.empty()) html += "<div><p><span>No matching jobs found.</span></p></div>";
    html += "</div></main>";
  }
  html += kLazy;
  // Done after all cards are added, because lazy must be complete by then. The lengths 6 and 10
  // are those of the two placeholders.
  html.replace(html.find("%LAZY%"), 6, jsData(lazy));
  // The classic list scrolls inside its own box, while the plain page scrolls as a whole, for
  // which the script takes null and listens to the window. Scrolling the wrong one would not bring
  // up the lazy cards.
  html.replace(html.find("%SCROLLER%"), 10,
               plain ? "null" : "document.querySelector('.jobs-search-results-list')");
  html += "</body></html>";
  res.set_content(html, "text/html; charset=utf-8");
}

// Renders one job in the current layout with the control that fits its state: a note that it was
// applied for, a way to the employer's site, or Easy Apply. The scripts for the dialogs follow the
// page body and wait until a control calls them.
void FakeLinkedIn::jobPage(const httplib::Request& req, httplib::Response& res, const std::string& id) {
  if (!gate(req, res)) return;
  LinkedInJob j;
  bool found = false, applied = false;
  std::string layout;
  {
    // The job, the layout and the applied state are copied under one lock, so the page cannot mix
    // the states before and after a change.
    std::lock_guard g(mu_);
    layout = layout_;
    for (const auto& x : jobs_)
      if (x.id == id) {
        j = x;
        found = true;
      }
    applied = appliedLocked(id);
  }
  if (!found) {
    res.status = 404;
    res.set_content(
        head("Page not found | LinkedIn") + "<main><h1>This page doesn't exist</h1></main></body></html>",
        "text/html; charset=utf-8");
    return;
  }
  // A page that loads with a normal status but has nothing in its body, so a client that waits for
  // the job's content must give up by itself.
  if (j.blank) {
    res.set_content("<!doctype html><html><head><title>LinkedIn</title></head><body></body></html>",
                    "text/html; charset=utf-8");
    return;
  }
  bool plain = layout == "plain";
  std::string company = Esc(j.company), title = Esc(j.title);
  std::string age = ageText(j.postedHours);
  std::string html = head(j.title + " | " + j.company + " | LinkedIn");
  html += kTrack;
  if (!plain) {
    html +=
        "<main class=\"scaffold-layout__main\"><div class=\"job-view-layout jobs-details\"><div "
        "class=\"job-details-jobs-unified-top-card__container--two-pane\">"
        "<div class=\"job-details-jobs-unified-top-card__company-name\"><a href=\"/company/acme/life/\">" +
        company +
        "</a></div><div class=\"job-details-jobs-unified-top-card__job-title\"><h1 class=\"t-24 t-bold "
        "inline\">" +
        title +
        "</h1></div><div class=\"job-details-jobs-unified-top-card__primary-description-container\"><div "
        "class=\"t-black--light\">"
        "<span>" +
        Esc(locationText(j)) + "</span> <span>·</span> <span>" + age + "</span> <span>·</span> <span>" +
        applicantsText(j, false) +
        "</span></div></div><div "
        "class=\"job-details-fit-level-preferences\"><button><span>Full-time</span></button></div>";
    // Tested before the kind of apply control, so after an Easy Apply application the page no
    // longer offers the button when it is loaded again.
    if (applied) {
      html +=
          "<div class=\"artdeco-inline-feedback artdeco-inline-feedback--success\"><span "
          "class=\"artdeco-inline-feedback__message\">"
          "Applied 2 days ago</span></div><a class=\"artdeco-button\" href=\"/jobs/view/" +
          id + "/\">See application</a>";
    } else if (j.apply == "company") {
      // The address and the company are first dumped as JSON, which gives quoted script strings,
      // and then escaped for the attribute. The browser undoes the escaping before it runs the
      // script. Without the second step the first quote of a string would end the onclick
      // attribute.
      html +=
          "<div class=\"jobs-apply-button--top-card\"><button class=\"jobs-apply-button artdeco-button\" "
          "role=\"link\" aria-label=\"Apply to " +
          title + " on company website\" onclick=\"qvCompanyApply('" + id + "'," +
          Esc(Json(j.companyURL).dump()) + "," + Esc(Json(j.company).dump()) +
          ")\"><span class=\"artdeco-button__text\">Apply</span></button></div>";
    } else {
      // Also taken for apply values other than "company", since applied jobs were handled above.
      html +=
          "<div class=\"jobs-apply-button--top-card\"><button class=\"jobs-apply-button artdeco-button\" "
          "id=\"jobs-apply-button-id\" aria-label=\"Easy Apply to " +
          title + " at " + company +
          "\" onclick=\"qvOpenEasyApply()\"><span class=\"artdeco-button__text\">Easy "
          "Apply</span></button></div>";
    }
    html +=
        "<button class=\"jobs-save-button\"><span>Save</span></button></div><div "
        "class=\"jobs-description__container\">"
        "<article class=\"jobs-description__content jobs-description-content\"><div "
        "class=\"jobs-box__html-content jobs-description-content__text\" id=\"job-details\">"
        "<h2 class=\"text-heading-large\">About the job</h2><div class=\"mt4\"><p>" +
        Esc(j.description) + "</p></div></div></article></div></div></main>";
  } else {
    html +=
        "<main><div class=\"_3e1f0a\"><div class=\"_b71c2d\"><a class=\"_5d0e9c\" "
        "href=\"/company/acme/life/\">" +
        company + "</a></div><div class=\"_b71c2d\"><p class=\"_0f1a2b\"><span class=\"_9d2e11\">" + title +
        "</span></p></div><p class=\"_7a2b3c\"><span>" + Esc(locationText(j)) + "</span> · <span>Reposted " +
        age + "</span> · <span>" + applicantsText(j, true) + "</span></p>";
    if (applied) {
      html += "<div class=\"_c0d1e2\"><p><span>Applied 2 days ago</span></p><a href=\"/jobs/view/" + id +
              "/\"><span>See application</span></a></div>";
    } else if (j.apply == "company") {
      // Here the control is a plain link that opens the employer's page in a new tab at once; the
      // classic layout first asks about sharing the profile and opens the tab from its Continue
      // button.
      html += "<a class=\"_d1e2f3\" href=\"" + Esc(j.companyURL) +
              "\" target=\"_blank\" aria-label=\"Apply on company website\" onclick=\"qvTrack('" + id +
              "')\"><span>Apply</span></a>";
    } else {
      // The link has an address of its own, but the click is kept from following it and opens the
      // dialog on the same page. The dialog's script then changes the address to the apply form by
      // itself, without a load.
      html += "<a class=\"_d1e2f3\" href=\"/jobs/view/" + id +
              "/apply/?openSDUIApplyFlow=true\" aria-label=\"Easy Apply to this job\" "
              "onclick=\"event.preventDefault();qvOpenEasyApply()\"><span>Easy Apply</span></a>";
    }
    html +=
        "<button class=\"_e2f3a4\" aria-label=\"Save the job\"><span>Save</span></button></div>"
        "<div componentkey=\"JobDetails_AboutTheJob_" +
        id +
        "\" class=\"_f3a4b5\"><h2 class=\"_8e1a3c\">About the job</h2>"
        "<p class=\"_0f1a2b\"><span data-testid=\"expandable-text-box\">" +
        Esc(j.description) + "</span></p></div><div class=\"_a4b5c6\"><h2>About the company</h2><p>" +
        company + " builds analytics products.</p></div></main>";
  }
  std::string ea = kEasyApply;
  // The numbers are the lengths of the placeholders. The id lands inside single quotes that the
  // script already has, while the company is inserted as a complete JSON string with its own
  // quotes.
  ea.replace(ea.find("%JOB%"), 5, id);
  ea.replace(ea.find("%COMPANY%"), 9, jsData(Json(j.company)));
  // True makes the script use a native dialog element, opened as a modal, and change the page's
  // address; false gives a div with the dialog role and leaves the address alone. A client has to
  // find the form in both.
  ea.replace(ea.find("%PLAIN%"), 7, plain ? "true" : "false");
  html += ea;
  // Added in both layouts, though only the classic company button calls it.
  html += kCompanyApply;
  html += "</body></html>";
  res.set_content(html, "text/html; charset=utf-8");
}

// Takes what the dialog sends after its last step, such as {"jobId":"123","fields":{"notice":"15
// days"}}. A body without a text jobId gets 400 and changes nothing. Field values that are not
// text are left out. The id is not looked up in jobs_.
void FakeLinkedIn::easyApplySubmit(const httplib::Request& req, httplib::Response& res) {
  if (!gate(req, res)) return;
  auto j = Json::parse(req.body, nullptr, false);
  if (!j.is_object() || !j.contains("jobId") || !j["jobId"].is_string()) {
    res.status = 400;
    return;
  }
  LinkedInApplication a;
  a.jobID = j["jobId"].get<std::string>();
  if (j.contains("fields") && j["fields"].is_object())
    for (auto it = j["fields"].begin(); it != j["fields"].end(); ++it)
      if (it.value().is_string()) a.fields[it.key()] = it.value().get<std::string>();
  {
    std::lock_guard g(mu_);
    // Each submission is kept, so a test can see that a client applied twice. applied_ holds the
    // id only once and moves it to the front: with A, B, C and a new application for B, it becomes
    // B, A, C.
    applications_.push_back(a);
    applied_.erase(std::remove(applied_.begin(), applied_.end(), a.jobID), applied_.end());
    applied_.insert(applied_.begin(), a.jobID);
  }
  // The dialog looks only at the status and then shows its "Application sent" text.
  res.set_content("{\"status\":\"SUBMITTED\"}", "application/json");
}

// Shows the applied jobs only after a press on the Applied tab, as the page starts on the Saved
// one. The cards are held in the script's data and appended in batches, so the HTML that arrives
// has no card elements yet.
void FakeLinkedIn::tracker(const httplib::Request& req, httplib::Response& res) {
  if (!gate(req, res)) return;
  std::string mode;
  std::vector<std::string> ids;
  {
    std::lock_guard g(mu_);
    mode = tracker_;
    // applied_ comes first in its own order, then the jobs that were added as applied and are not
    // in it yet. With 7, 3 in applied_ and jobs 3 and 9 added as applied, the list is 7, 3, 9.
    ids = applied_;
    for (const auto& j : jobs_)
      if (j.apply == "applied" && std::find(ids.begin(), ids.end(), j.id) == ids.end()) ids.push_back(j.id);
  }
  if (mode == "gone") {
    res.status = 302;
    res.set_header("Location", "/feed/");
    return;
  }
  // The number is the full total, not the number of cards shown so far, so a client can use it to
  // tell when it has scrolled far enough. In other modes it has to notice that no more cards come.
  std::string count = mode == "count" ? "<span class=\"_2d\">&nbsp;·&nbsp;</span><span>" +
                                            std::to_string(ids.size()) + "</span>"
                                      : "";
  Json lazy = Json::array();
  for (const auto& id : ids)
    lazy.push_back("<div componentkey=\"job-" + id +
                   "-appliedjob\" class=\"_9a8b7c\" role=\"button\"><p><span>Applied job " + id +
                   "</span></p><p>Applied on LinkedIn</p></div>");
  std::string html = head("My Jobs | LinkedIn");
  // Opening the tab adds up to 10 cards, and scrolling to within 400 pixels of the end adds up to
  // 10 more: 23 jobs come as 10, 20 and then 23. Each card is at least 160 pixels high, so ten of
  // them push the end of the page away and call for more scrolling. A second press on the tab does
  // nothing.
  html +=
      "<main><h1>My jobs</h1><div class=\"_1a2b3c\" role=\"tablist\"><button type=\"button\" "
      "role=\"tab\"><span>Saved</span> · <span>0</span></button>"
      "<button type=\"button\" role=\"tab\" id=\"applied-pill\"><span>Applied</span>" +
      count +
      "</button><button type=\"button\" role=\"tab\"><span>Archived</span></button></div>"
      "<div id=\"list\"><p>Jobs you save appear here.</p></div></main>"
      "<script>(function(){var cards=" +
      jsData(lazy) +
      ",shown=0,open=false;"
      "function more(){var l=document.getElementById('list');for(var i=0;i<" +
      std::to_string(kTrackerStep) +
      "&&shown<cards.length;i++){var "
      "d=document.createElement('div');d.style.minHeight='160px';d.innerHTML=cards[shown++];l.appendChild(d);"
      "}}"
      "document.getElementById('applied-pill').onclick=function(){if(open)return;open=true;document."
      "getElementById('list').innerHTML='';more();};"
      "window.addEventListener('scroll',function(){if(!open)return;setTimeout(function(){"
      "if(window.innerHeight+window.scrollY>=document.body.scrollHeight-400)more();},100);});})();</script></"
      "body></html>";
  res.set_content(html, "text/html; charset=utf-8");
}

// Lists the same jobs in the same order as the tracker, but in pages chosen by the address instead
// of by scrolling, and it works in all tracker modes.
void FakeLinkedIn::savedJobs(const httplib::Request& req, httplib::Response& res) {
  if (!gate(req, res)) return;
  std::vector<std::string> ids;
  {
    std::lock_guard g(mu_);
    ids = applied_;
    for (const auto& j : jobs_)
      if (j.apply == "applied" && std::find(ids.begin(), ids.end(), j.id) == ids.end()) ids.push_back(j.id);
  }
  bool appliedList = queryParam(req, "cardType") == "APPLIED";
  int start = std::max(0, std::atoi(queryParam(req, "start").c_str()));
  std::string html =
      head("My Jobs | LinkedIn") + "<main><h1>My Jobs</h1><ul class=\"reusable-search__entity-result-list\">";
  // Without cardType=APPLIED the list stays empty. With 23 jobs, start=20 gives the last three,
  // and start=30 gives an empty list, by which a client knows it is past the end.
  if (appliedList) {
    for (int i = start; i < static_cast<int>(ids.size()) && i < start + kSavedPage; ++i) {
      const std::string& id = ids[i];
      // Each job is linked twice, by a relative address around the picture and by a full address
      // with a query on the text. A client that collects links meets each id two times and has to
      // reduce both forms to one.
      html += "<li class=\"reusable-search__result-container\"><a href=\"/jobs/view/" + id +
              "/\"><img alt=\"\" width=\"48\" height=\"48\"></a>"
              "<div><a class=\"app-aware-link\" href=\"" +
              BaseURL() + "/jobs/view/" + id + "/?refId=s1\">Applied job " + id +
              "</a><p>Applied on LinkedIn</p></div></li>";
    }
  }
  html += "</ul></main></body></html>";
  res.set_content(html, "text/html; charset=utf-8");
}

}  // namespace quorvel::fakes
