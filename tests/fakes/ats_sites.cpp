/*
 * Serves made-up career sites for four hosts and keeps every post they accept, so that a test can
 * fill in a form in a browser and then ask what the server received. The constructor registers the
 * routes; each handler builds HTML from constants and small form builders, checks what was posted,
 * turns the request into an ATSPost and appends it to one shared list. The Workday host also keeps
 * sign-in and verification flags that decide which page comes next. These flags, the accounts and
 * the list belong to the whole object, not to a browser session, and are read and written under
 * one mutex.
 */
#include "fakes/ats_sites.h"

#include <nlohmann/json.hpp>

#include "fakes/html.h"

namespace quorvel::fakes {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// Only the title is escaped here. head and body go in as raw markup, so a caller that puts request
// data or an error text into them has to run it through Esc first.
std::string page(const std::string& title, const std::string& body, const std::string& head = "") {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + Esc(title) +
         "</"
         "title><style>body{font-family:sans-serif;margin:24px}label,.label,.application-label{display:block;"
         "margin-top:10px}input,select,textarea,button{margin:4px "
         "0;min-width:120px;min-height:20px}</style>" +
         head + "</head><body>" + body + "</body></html>";
}

// Leaves the status code alone, so a handler may set one before the call and still answer with a
// readable page, as the Lever refusal does with 400.
void html(Res& res, const std::string& s) { res.set_content(s, "text/html; charset=utf-8"); }

// Every text part and file part of a post (multipart or form-encoded); passwords left out.
ATSPost readPost(const Req& req, const std::string& host, const std::string& step) {
  // Fields of a multipart body arrive in req.files, while fields of a url-encoded body and of the
  // query string arrive in req.params. Both are read, so one function serves the application
  // forms, the sign-in forms and the uploads.
  ATSPost p;
  p.host = host;
  p.step = step;
  // A part with a file name is recorded as name and size, not content: a 1200-byte cv.pdf becomes
  // "cv.pdf:1200". A part without one is a text field. Blank parts are skipped, which also drops a
  // file input left untouched, since browsers send it with an empty name and no content. If a name
  // repeats, the last part wins.
  for (const auto& [name, f] : req.files) {
    if (name == "password" || name == "verify") continue;
    if (!f.filename.empty())
      p.files[name] = f.filename + ":" + std::to_string(f.content.size());
    else if (!f.content.empty())
      p.values[name] = f.content;
  }
  // Blank values are kept here, unlike in the multipart loop. Query parameters count too, so an
  // upload sent to "?kind=resume" also records values["kind"] = "resume".
  for (const auto& [name, v] : req.params) {
    if (name == "password" || name == "verify") continue;
    p.values[name] = v;
  }
  return p;
}

// The text members of a page script's JSON post.
ATSPost jsonPost(const Req& req, const std::string& host, const std::string& step) {
  // The counterpart of readPost for the Workday steps, whose script sends one JSON object instead
  // of form fields.
  ATSPost p;
  p.host = host;
  p.step = step;
  // With exceptions turned off, a malformed body yields a discarded value rather than a throw.
  // That value is not an object, so the post is still recorded, with its host and step but no
  // values.
  auto j = nlohmann::json::parse(req.body, nullptr, false);
  // Members that are not strings are dropped. The page script sends strings throughout, with "yes"
  // or "" for the privacy checkbox, so its whole form gets through, blank answers included.
  if (j.is_object())
    for (auto it = j.begin(); it != j.end(); ++it)
      if (it.value().is_string()) p.values[it.key()] = it.value().get<std::string>();
  return p;
}

// Looks in the url-encoded and query parameters first, then in the multipart parts. An absent
// field and a blank one both come back as "", so the required-field checks of the handlers treat
// them alike.
std::string param(const Req& req, const std::string& name) {
  if (req.has_param(name.c_str())) return req.get_param_value(name.c_str());
  if (req.has_file(name.c_str())) return req.get_file_value(name.c_str()).content;
  return "";
}
// The presence of the part is not enough: a browser sends an untouched file input as a part with
// an empty file name. Only a part with a name counts as an attached file.
bool hasFile(const Req& req, const std::string& name) {
  return req.has_file(name.c_str()) && !req.get_file_value(name.c_str()).filename.empty();
}

// ---- Workday ----

constexpr const char* kWdBase = "/en-US/acme";
// The page script in kWdApp holds the same path in its own variable base, and the links in kWdJob
// spell it out as well. Change them together, or the steps and uploads will post to routes that do
// not exist.
constexpr const char* kWdApply = "/en-US/acme/job/R-1001/apply";

// The Apply link does not navigate: its click handler cancels the default action and reveals the
// hidden dialog. The three links of the dialog lead to different addresses below kWdApply, but one
// wildcard route answers them all with the same application document.
const char* kWdJob = R"HTML(
<header><div data-automation-id="logo">Acme Analytics Careers</div></header>
<main>
<h1 data-automation-id="jobPostingHeader">Data Engineer</h1>
<div data-automation-id="locations">Pune, India</div>
<div data-automation-id="time">Full time</div>
<a role="button" href="#" data-automation-id="adventureButton" id="apply">Apply</a>
<div data-automation-id="jobPostingDescription"><p>We build data pipelines with Spark, Python and SQL.</p>
<p>You will design ETL jobs and model warehouses.</p></div>
</main>
<div id="start" role="dialog" aria-label="Start Your Application" hidden>
<h2>Start Your Application</h2>
<a role="button" data-automation-id="autofillWithResume" href="/en-US/acme/job/R-1001/apply/autofillWithResume">Autofill with Resume</a>
<a role="button" data-automation-id="applyManually" href="/en-US/acme/job/R-1001/apply/applyManually">Apply Manually</a>
<a role="button" data-automation-id="useMyLastApplication" href="/en-US/acme/job/R-1001/apply/useMyLastApplication">Use My Last Application</a>
</div>
<script>
document.getElementById('apply').addEventListener('click', function (e) {
  e.preventDefault();
  document.getElementById('start').hidden = false;
});
</script>)HTML";

// The script shows one section at a time and moves on only after the server has answered the
// step's post. A phone value set through the element's own property also updates tracked, so the
// input event that follows sees no difference and state.phone stays empty; typing, or the
// prototype's setter followed by an input event, gets through. The source list appears 100 ms
// after the click. A file counts as uploaded once its request has finished, so pressing Next
// earlier reports the resume as required. __EMAIL__ is filled in by the route that serves the
// document.
const char* kWdApp = R"HTML(
<header><div data-automation-id="logo">Acme Analytics Careers</div><div>Data Engineer</div></header>
<ol data-automation-id="progressBar"><li>My Information</li><li>My Experience</li><li>Application Questions</li><li>Review</li></ol>
<div id="errors" role="alert" style="color:#b00"></div>
<section id="step-info" data-automation-id="applyFlowMyInfoPage">
  <h2>My Information</h2>
  <div data-automation-id="formField-source">
    <label id="source-label">How Did You Hear About Us?<abbr title="required">*</abbr></label>
    <button type="button" id="source" aria-haspopup="listbox" aria-labelledby="source-label" aria-required="true" data-automation-id="sourcePrompt">Select One</button>
  </div>
  <div data-automation-id="formField-legalNameSection_firstName"><label for="fn">First Name*</label><input id="fn" type="text" required></div>
  <div data-automation-id="formField-legalNameSection_lastName"><label for="ln">Last Name*</label><input id="ln" type="text" required></div>
  <div data-automation-id="formField-email"><label for="em">Email Address</label><input id="em" type="text" value="__EMAIL__"></div>
  <div data-automation-id="formField-phoneNumber"><label for="ph">Phone Number*</label><input id="ph" type="tel" required data-automation-id="phone-number"></div>
  <div data-automation-id="formField-countryDropdown"><label for="country">Country*</label><select id="country" required>
    <option value="">Select One</option><option value="IN">India</option><option value="US">United States of America</option></select></div>
</section>
<section id="step-experience" data-automation-id="applyFlowMyExpPage">
  <h2>My Experience</h2>
  <div data-automation-id="resumeSection"><div class="css-label">Resume/CV*</div>
    <input type="file" id="resume-file" data-automation-id="file-upload-input-ref" style="display:none">
    <button type="button" data-automation-id="select-files" onclick="document.getElementById('resume-file').click()">Select files</button>
    <span id="resume-name"></span></div>
  <div data-automation-id="coverLetterSection"><div class="css-label">Cover Letter</div>
    <input type="file" id="cover-file" data-automation-id="file-upload-input-ref" style="display:none">
    <button type="button" onclick="document.getElementById('cover-file').click()">Select files</button>
    <span id="cover-name"></span></div>
  <div data-automation-id="formField-linkedIn"><input id="li" type="text" aria-label="LinkedIn Profile"></div>
</section>
<section id="step-questions" data-automation-id="applyFlowPrimaryQuestionsPage">
  <h2>Application Questions</h2>
  <fieldset><legend>Are you legally authorized to work in India?*</legend>
    <label><input type="radio" name="auth" value="1" required> Yes</label>
    <label><input type="radio" name="auth" value="0"> No</label></fieldset>
  <div><label for="notice">What is your notice period?*</label><select id="notice" required>
    <option value="">Select One</option><option>Immediate</option><option>15 days</option><option>30 days</option><option>60 days</option><option>90 days</option></select></div>
  <div><label for="why">Why do you want to join Acme Analytics?*</label><textarea id="why" maxlength="300" required></textarea></div>
  <div><input type="checkbox" id="privacy" required><label for="privacy">I have read and agree to the Privacy Policy*</label></div>
</section>
<section id="step-review" data-automation-id="applyFlowReviewPage">
  <h2>Review</h2><p>Check your answers, then submit your application.</p><div id="summary"></div>
</section>
<section id="step-done"><h2>Application Submitted</h2><p>Thank you for applying! Your application has been submitted.</p></section>
<div data-automation-id="pageFooter">
  <button type="button" id="back" data-automation-id="bottom-navigation-previous-button">Back</button>
  <button type="button" id="next" data-automation-id="bottom-navigation-next-button">Save and Continue</button>
</div>
<script>
(function () {
  var base = '/en-US/acme/job/R-1001/apply';
  var steps = ['info', 'experience', 'questions', 'review', 'done'];
  var cur = 0, state = {source: '', phone: ''}, uploaded = {};
  function $(id) { return document.getElementById(id); }
  function show(i) {
    steps.forEach(function (s, k) { $('step-' + s).style.display = k === i ? '' : 'none'; });
    cur = i;
    $('next').textContent = steps[i] === 'review' ? 'Submit' : 'Save and Continue';
    $('next').style.display = i >= 4 ? 'none' : '';
    $('back').style.display = i === 0 || i >= 4 ? 'none' : '';
    $('errors').textContent = '';
    history.pushState({}, '', base + '/' + steps[i]);
  }
  // A controlled text box: the page keeps its own copy of the value, taken only from input
  // events whose value differs from the last one set through the property.
  (function (el) {
    var d = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
    var tracked = '';
    Object.defineProperty(el, 'value', {configurable: true,
      get: function () { return d.get.call(this); },
      set: function (v) { tracked = String(v); d.set.call(this, v); }});
    el.addEventListener('input', function () {
      var now = d.get.call(el);
      if (now !== tracked) { tracked = now; state.phone = now; }
    });
  })($('ph'));
  // The custom list box of "How Did You Hear About Us?".
  $('source').addEventListener('click', function () {
    if ($('source-list')) return;
    setTimeout(function () {
      var lb = document.createElement('div');
      lb.id = 'source-list';
      lb.setAttribute('role', 'listbox');
      ['LinkedIn', 'Naukri', 'Company Website', 'Employee Referral', 'Other'].forEach(function (t) {
        var o = document.createElement('div');
        o.setAttribute('role', 'option');
        o.setAttribute('data-automation-id', 'promptOption');
        o.textContent = t;
        o.style.padding = '4px';
        o.addEventListener('click', function () { state.source = t; $('source').textContent = t; lb.remove(); });
        lb.appendChild(o);
      });
      $('step-info').appendChild(lb);
    }, 100);
  });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape' && $('source-list')) $('source-list').remove();
  });
  function upload(input, kind) {
    input.addEventListener('change', function () {
      var f = input.files[0];
      if (!f) return;
      var fd = new FormData();
      fd.append('file', f, f.name);
      fetch(base + '/upload?kind=' + kind, {method: 'POST', body: fd}).then(function () {
        uploaded[kind] = f.name;
        $(kind + '-name').textContent = f.name + ' - uploaded';
      });
    });
  }
  upload($('resume-file'), 'resume');
  upload($('cover-file'), 'cover');
  function radio(name) {
    var r = document.querySelector('input[name="' + name + '"]:checked');
    return r ? r.parentElement.textContent.trim() : '';
  }
  function values() {
    return {source: state.source, first_name: $('fn').value, last_name: $('ln').value, email: $('em').value,
      phone: state.phone, country: $('country').value, linkedin: $('li').value, authorized: radio('auth'),
      notice: $('notice').value, why: $('why').value, privacy: $('privacy').checked ? 'yes' : '',
      resume: uploaded.resume || '', cover: uploaded.cover || ''};
  }
  var need = {
    info: [['source', 'How Did You Hear About Us?'], ['first_name', 'First Name'], ['last_name', 'Last Name'],
      ['phone', 'Phone Number'], ['country', 'Country']],
    experience: [['resume', 'Resume/CV']],
    questions: [['authorized', 'Are you legally authorized to work in India?'], ['notice', 'Notice period'],
      ['why', 'Why do you want to join Acme Analytics?'], ['privacy', 'Privacy Policy']],
    review: []};
  $('next').addEventListener('click', function () {
    var v = values(), step = steps[cur];
    var missing = need[step].filter(function (n) { return !v[n[0]]; }).map(function (n) { return n[1]; });
    if (missing.length) { $('errors').textContent = 'Errors Found: ' + missing.join(', ') + ' - required'; return; }
    var final = step === 'review';
    fetch(base + '/' + (final ? 'submit' : 'step?name=' + step), {method: 'POST',
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify(v)}).then(function (r) {
      if (r.ok) show(cur + 1); else $('errors').textContent = 'Something went wrong - try again';
    });
  });
  $('back').addEventListener('click', function () { if (cur > 0) show(cur - 1); });
  show(0);
})();
</script>)HTML";

// ---- Greenhouse ----

std::string greenhouseForm(const std::string& error) {
  // An empty error means a first visit and leaves out the alert box altogether, so a test can tell
  // a refused post by the presence of error_flash.
  std::string err =
      error.empty() ? ""
                    : "<div id=\"error_flash\" class=\"flash-error\" role=\"alert\">" + Esc(error) + "</div>";
  // The form takes no earlier answers, so after a refusal it comes back blank apart from the
  // preset "Naukri" source. The resume input carries no required attribute, so the browser lets
  // the form go without a file and the server has to refuse it.
  return R"HTML(<div id="app_body"><div id="header"><h1 class="app-title">Data Engineer</h1>
<div class="company-name">at Acme Analytics</div><div class="location">Pune</div></div>
<div id="content"><p>Acme Analytics builds data platforms for retailers.</p></div>)HTML" +
         err + R"HTML(
<form id="application_form" method="post" enctype="multipart/form-data" action="/acme/jobs/4001">
<h2>Apply for this Job</h2>
<div class="field"><label for="first_name">First Name <span class="asterisk">*</span></label><input type="text" id="first_name" name="first_name" required></div>
<div class="field"><label for="last_name">Last Name <span class="asterisk">*</span></label><input type="text" id="last_name" name="last_name" required></div>
<div class="field"><label for="email">Email <span class="asterisk">*</span></label><input type="email" id="email" name="email" required></div>
<div class="field"><label for="phone">Phone</label><input type="tel" id="phone" name="phone"></div>
<div class="field"><div class="label" id="resume_label">Resume/CV <span class="asterisk">*</span></div>
  <button type="button" class="attach" onclick="document.getElementById('resume').click()">Attach</button>
  <input type="file" id="resume" name="resume" aria-labelledby="resume_label" style="display:none"></div>
<div class="field"><div class="label">Cover Letter</div>
  <button type="button" class="attach" onclick="document.getElementById('cover_letter').click()">Attach</button>
  <input type="file" id="cover_letter" name="cover_letter" style="display:none"></div>
<div class="field"><label>LinkedIn Profile <input type="text" name="linkedin"></label></div>
<div class="field"><label for="q_ctc">What is your current CTC (in lakhs per annum)? <span class="asterisk">*</span></label><input type="text" id="q_ctc" name="q_ctc" required></div>
<div class="field"><label for="q_auth">Are you legally authorized to work in India? <span class="asterisk">*</span></label>
  <select id="q_auth" name="q_auth" required><option value="">--</option><option value="1">Yes</option><option value="0">No</option></select></div>
<div class="field"><label for="q_why">Why are you interested in this role? <span class="asterisk">*</span></label><textarea id="q_why" name="q_why" maxlength="200" required></textarea></div>
<div class="field"><div role="radiogroup" aria-label="Are you willing to relocate to Pune?">
  <label><input type="radio" name="q_reloc" value="yes"> Yes</label><label><input type="radio" name="q_reloc" value="no"> No</label></div></div>
<div class="field"><label for="q_source">How did you hear about this job?</label><input type="text" id="q_source" name="q_source" value="Naukri"></div>
<div class="field"><label for="q_comments">Anything else we should know?</label><input type="text" id="q_comments" name="q_comments"></div>
<div id="eeoc_fields"><h3>Voluntary Self-Identification</h3>
<div class="field"><label for="gender">Gender</label><select id="gender" name="gender"><option value="">Please select</option><option>Male</option><option>Female</option><option>Decline To Self Identify</option></select></div></div>
<div class="field"><label><input type="checkbox" name="consent" required> I consent to Acme Analytics processing my data as the privacy notice explains</label></div>
<input type="submit" id="submit_app" value="Submit Application">
</form></div>)HTML";
}

// ---- Lever ----

std::string leverForm(const std::string& action, const std::string& intro, const std::string& extraScript) {
  // All three arguments are inserted as raw markup; the callers pass constants. extraScript comes
  // after the form so that a script can look up application-form as soon as it runs. As with
  // Greenhouse, the resume input is not marked required, which leaves that check to the server.
  return "<div class=\"posting-header\"><h2>Data Engineer</h2><div class=\"posting-categories\">Pune - "
         "Engineering</div></div>" +
         intro + "<form id=\"application-form\" method=\"POST\" enctype=\"multipart/form-data\" action=\"" +
         action + "\">" +
         R"HTML(<div class="section application-form"><h4>Submit your application</h4><ul>
<li class="application-question resume"><div class="application-label">Resume/CV<span class="required">&#10033;</span></div>
  <div class="application-field"><a class="visible-resume-upload">ATTACH RESUME/CV<input type="file" name="resume" style="opacity:0;width:0;height:0"></a></div></li>
<li class="application-question"><div class="application-label">Full name<span class="required">&#10033;</span></div><div class="application-field"><input type="text" name="name" required></div></li>
<li class="application-question"><div class="application-label">Email<span class="required">&#10033;</span></div><div class="application-field"><input type="email" name="email" required></div></li>
<li class="application-question"><div class="application-label">Phone</div><div class="application-field"><input type="text" name="phone"></div></li>
<li class="application-question"><div class="application-label">Additional information</div><div class="application-field"><textarea name="comments" maxlength="500"></textarea></div></li>
</ul></div>
<div class="section"><div class="location-row"><div class="location-wrap"><div class="location-input"><div class="input-shell"><input type="text" name="location" placeholder="Current location"></div></div></div></div></div>
<div class="section eeo-survey"><h4>U.S. Equal Employment Opportunity information</h4><ul>
<li class="application-question"><div class="application-label">Gender</div><div class="application-field"><select name="eeo[gender]"><option value="">Select ...</option><option>Male</option><option>Female</option><option>Decline to self-identify</option></select></div></li>
</ul></div>
<button type="submit" class="template-btn-submit" id="btn-submit">Submit application</button>
</form>)HTML" +
         extraScript;
}

}  // namespace

// The handlers registered here capture this, so the object has to outlive any request that the two
// Sites may still pass to them. The same capture is a reason for the class not to be copyable: a
// copy would have no routes of its own.
FakeATS::FakeATS(Sites& tls, Sites& plainSite) {
  workday(tls);
  greenhouse(tls);
  lever(tls);
  plain(plainSite);
}

// Takes the lock itself, and std::mutex is not recursive, so a handler must have released mu_
// before calling this. That is why the handlers below keep their locked work in an inner block.
void FakeATS::record(ATSPost p) {
  std::lock_guard g(mu_);
  posts_.push_back(std::move(p));
}

// Only the exact text "signin" leads to the sign-in page; any other value leads to account
// creation. The choice matters until the first successful sign-in or account creation, because
// signedIn_ is not cleared afterwards.
void FakeATS::SetWorkdayAuth(const std::string& first) {
  std::lock_guard g(mu_);
  auth_ = first;
}
// Replaces the password if the email is already known. created_ is left alone, so signing in to an
// account added here does not lead to the verification page unless another account was created
// through the form.
void FakeATS::AddAccount(const std::string& email, const std::string& password) {
  std::lock_guard g(mu_);
  accounts_[email] = password;
}
// True both for accounts added by the test and for those created through the page.
bool FakeATS::HasAccount(const std::string& email) const {
  std::lock_guard g(mu_);
  return accounts_.count(email) > 0;
}
// Call this after the account has been created, since creation sets the flag back to false. The
// verification page asks for the flag every 500 ms and moves on by itself, so the browser needs no
// further action.
void FakeATS::VerifyEmail() {
  std::lock_guard g(mu_);
  verified_ = true;
}
// Returns copies in order of arrival, so the caller can look through them while handler threads go
// on appending to posts_.
std::vector<ATSPost> FakeATS::Posts(const std::string& host) const {
  std::lock_guard g(mu_);
  std::vector<ATSPost> out;
  for (const auto& p : posts_)
    if (p.host == host) out.push_back(p);
  return out;
}
// Searches from the newest post backwards, so after two submits to one host the second is
// returned. An empty host in the result means that nothing was submitted.
ATSPost FakeATS::Application(const std::string& host) const {
  std::lock_guard g(mu_);
  for (auto it = posts_.rbegin(); it != posts_.rend(); ++it)
    if (it->host == host && it->step == "final") return *it;
  return {};
}
// The comparison adds 0 or 1 for each post. Step posts, uploads and sign-ins do not count: a
// Workday run with three steps, one upload and one submit gives 1.
int FakeATS::Applications(const std::string& host) const {
  std::lock_guard g(mu_);
  int n = 0;
  for (const auto& p : posts_) n += p.host == host && p.step == "final";
  return n;
}
// Counts Workday sign-ins whose password matched. Refused attempts, account creation and posts to
// the plain host's login page leave it unchanged.
int FakeATS::SignIns() const {
  std::lock_guard g(mu_);
  return signIns_;
}
// Counts accounts made through the Workday form; those put in by AddAccount are not included.
int FakeATS::AccountsCreated() const {
  std::lock_guard g(mu_);
  return created_;
}

// Registers the job page, the account pages and the application routes. No cookie is involved:
// signedIn_ holds for every client of this object, so a test that needs a signed-out start needs a
// new FakeATS.
void FakeATS::workday(Sites& s) {
  const std::string h = kWorkday;
  // This path lies outside kWdApply, so the job page opens without the sign-in check that guards
  // the application document.
  const std::string jobPath = std::string(kWdBase) + "/job/Pune/Data-Engineer_R-1001";
  s.Get(h, jobPath,
        [](const Req&, Res& res) { html(res, page("Data Engineer - Acme Analytics Careers", kWdJob)); });

  // Used for the first visit, with an empty error, and again for a refused post. The lambda is a
  // local, so the handlers capture it by copy; a reference would dangle once this method returns.
  auto loginPage = [](const std::string& error) {
    return page("Sign In - Acme Analytics Careers",
                "<h2>Sign In</h2>" + (error.empty() ? "" : "<div role=\"alert\">" + Esc(error) + "</div>") +
                    R"HTML(<form method="post" action="/en-US/acme/login">
<div><label for="email">Email Address*</label><input id="email" name="email" type="text" required></div>
<div><label for="password">Password*</label><input id="password" name="password" type="password" required></div>
<button type="submit" data-automation-id="signInSubmitButton">Sign In</button></form>
<p>Don't have an account yet? <a role="button" href="/en-US/acme/create">Create Account</a></p>)HTML");
  };
  // Works like loginPage, but its email box has type "email", so the browser itself rejects text
  // that is not shaped like an address. The sign-in page uses a plain text box.
  auto createPage = [](const std::string& error) {
    return page("Create Account - Acme Analytics Careers",
                "<h2>Create Account</h2>" +
                    (error.empty() ? "" : "<div role=\"alert\">" + Esc(error) + "</div>") +
                    R"HTML(<form method="post" action="/en-US/acme/create">
<div><label for="email">Email Address*</label><input id="email" name="email" type="email" required></div>
<div><label for="password">Password*</label><input id="password" name="password" type="password" required></div>
<div><label for="verify">Verify New Password*</label><input id="verify" name="verify" type="password" required></div>
<div><input type="checkbox" id="terms" name="terms" required><label for="terms">Yes, I have read and consent to the Terms and Conditions*</label></div>
<button type="submit" data-automation-id="createAccountSubmitButton">Create Account</button></form>
<p>Already have an account? <a role="button" href="/en-US/acme/login">Sign In</a></p>)HTML");
  };
  s.Get(h, std::string(kWdBase) + "/login", [loginPage](const Req&, Res& res) { html(res, loginPage("")); });
  s.Get(h, std::string(kWdBase) + "/create",
        [createPage](const Req&, Res& res) { html(res, createPage("")); });
  s.Post(h, std::string(kWdBase) + "/login", [this, loginPage, h](const Req& req, Res& res) {
    std::string email = param(req, "email"), pw = param(req, "password");
    bool ok;
    {
      // The lock covers the lookup and the flags, and ends with the block because record locks the
      // same mutex.
      std::lock_guard g(mu_);
      // find is used rather than operator[], which would add an unknown email to the accounts and
      // make HasAccount report it.
      auto it = accounts_.find(email);
      ok = it != accounts_.end() && it->second == pw;
      if (ok) {
        signedIn_ = true;
        ++signIns_;
      }
    }
    // A refused sign-in answers with the form again under the normal status and records nothing,
    // so Posts holds only the sign-ins that succeeded.
    if (!ok) return html(res, loginPage("Wrong email address or password. Try again."));
    record(readPost(req, h, "signin"));
    // Leads to the autofill address whichever option of the dialog was chosen. The application
    // route then checks the flags again and may still send the visitor on to verification.
    res.set_redirect(std::string(kWdApply) + "/autofillWithResume");
  });
  // All three fields are read before the lock is taken. Passwords serve the checks and the account
  // map only; readPost leaves both password fields out of the recorded post.
  s.Post(h, std::string(kWdBase) + "/create", [this, createPage, h](const Req& req, Res& res) {
    std::string email = param(req, "email"), pw = param(req, "password"), again = param(req, "verify");
    std::string error;
    {
      // Checking for the email and adding the account happen under one lock, so two posts with the
      // same address at the same moment cannot both succeed.
      std::lock_guard g(mu_);
      // The first failed check decides the message: a known email is reported even if the
      // passwords differ too. A password of 7 bytes is refused and one of 8 passes, provided that
      // the repeat is identical.
      if (accounts_.count(email))
        error = "An account with this email address already exists.";
      else if (pw.size() < 8 || pw != again)
        error = "The passwords do not match or are shorter than 8 characters.";
      else if (param(req, "terms").empty())
        error = "Consent to the Terms and Conditions to go on.";
      // Creation also signs the visitor in, but verified_ goes back to false, so the application
      // route keeps redirecting to the verification page until VerifyEmail is called. Without that
      // reset, a verification from an earlier account would carry over to the new one.
      if (error.empty()) {
        accounts_[email] = pw;
        signedIn_ = true;
        verified_ = false;
        ++created_;
      }
    }
    if (!error.empty()) return html(res, createPage(error));
    record(readPost(req, h, "account"));
    res.set_redirect(std::string(kWdBase) + "/verify");
  });
  // The page has no button to go on. Its script polls the status route and leaves when the answer
  // is exactly "yes", so the two texts have to match.
  s.Get(h, std::string(kWdBase) + "/verify", [](const Req&, Res& res) {
    html(res, page("Verify Your Email - Acme Analytics Careers", R"HTML(<h2>Verify your email</h2>
<p>We sent a verification link to the email address of your new account. Check your inbox and open the link to activate your account.</p>
<script>setInterval(function () { fetch('/en-US/acme/verify/status').then(function (r) { return r.text(); }).then(function (t) {
  if (t === 'yes') location.href = '/en-US/acme/job/R-1001/apply/autofillWithResume'; }); }, 500);</script>)HTML"));
  });
  s.Get(h, std::string(kWdBase) + "/verify/status", [this](const Req&, Res& res) {
    std::lock_guard g(mu_);
    res.set_content(verified_ ? "yes" : "no", "text/plain");
  });
  // The script names the file part "file" for both uploads, so the step is what tells them apart:
  // kind=resume is recorded as "upload:resume" and kind=cover as "upload:cover".
  s.Post(h, std::string(kWdApply) + "/upload", [this, h](const Req& req, Res& res) {
    ATSPost p = readPost(req, h, "upload:" + param(req, "kind"));
    record(std::move(p));
    res.set_content("{}", "application/json");
  });
  // The step name comes from the query string, the answers from the JSON body. The script sends
  // the values of the whole form each time, so the post for "info" already holds the still blank
  // answers of later steps.
  s.Post(h, std::string(kWdApply) + "/step", [this, h](const Req& req, Res& res) {
    record(jsonPost(req, h, param(req, "name")));
    res.set_content("{}", "application/json");
  });
  s.Post(h, std::string(kWdApply) + "/submit", [this, h](const Req& req, Res& res) {
    ATSPost p = jsonPost(req, h, "final");
    // The submit carries no file, just the name that the script kept after the upload. It is
    // copied so that Application shows a resume under files, as it does for the other hosts, but
    // without a size: "cv.pdf", not "cv.pdf:1200". The size is in the "upload:resume" post.
    if (!p.values["resume"].empty()) p.files["resume"] = p.values["resume"];
    record(std::move(p));
    res.set_content("{}", "application/json");
  });
  // Every step of the application is the same document; a visitor who is not signed in (or
  // whose new account is not verified yet) is sent to the account pages first.
  s.Get(h, std::string(kWdApply) + "/*", [this](const Req&, Res& res) {
    // Stays empty when the visitor may see the application; otherwise it holds the page to visit
    // first.
    std::string go;
    std::string email;
    {
      std::lock_guard g(mu_);
      // Sign-in is tested before verification. The second test applies only if an account was
      // created through the form, so a visitor using an account from AddAccount alone goes
      // straight to the application although verified_ is still false.
      if (!signedIn_)
        go = std::string(kWdBase) + (auth_ == "signin" ? "/login" : "/create");
      else if (created_ > 0 && !verified_)
        go = std::string(kWdBase) + "/verify";
      // Takes the smallest key of the map, which is sorted by email. Being signed in implies that
      // an account exists, so the document is not served with a blank address from an empty map.
      if (!accounts_.empty()) email = accounts_.begin()->first;
    }
    if (!go.empty()) return res.set_redirect(go);
    // A copy for each request, since the marker is replaced in place and kWdApp has to keep it for
    // the next one.
    std::string body = kWdApp;
    auto at = body.find("__EMAIL__");
    // 9 is the length of "__EMAIL__". The marker has to stay in kWdApp: if find fails, at is npos
    // and replace throws std::out_of_range. The address was typed into a form and lands in an HTML
    // attribute, hence Esc.
    body.replace(at, 9, Esc(email));
    html(res, page("Apply - Data Engineer - Acme Analytics Careers", body));
  });
}

// The form page and its post share one address, so a refused application stays at the same URL and
// a test has to look at the page content, not the address, to notice it.
void FakeATS::greenhouse(Sites& s) {
  const std::string h = kGreenhouse;
  s.Get(h, "/acme/jobs/4001", [](const Req&, Res& res) {
    html(res, page("Job Application for Data Engineer at Acme Analytics", greenhouseForm("")));
  });
  s.Post(h, "/acme/jobs/4001", [this, h](const Req& req, Res& res) {
    std::vector<std::string> missing;
    // These are the text fields that the form marks with an asterisk, plus the consent box; a
    // browser leaves an unticked checkbox out of the post, so it reads as blank. A field made
    // required in the form has to be added here too.
    for (const char* n : {"first_name", "last_name", "email", "q_ctc", "q_auth", "q_why", "consent"})
      if (param(req, n).empty()) missing.push_back(n);
    if (!hasFile(req, "resume")) missing.push_back("resume");
    if (!missing.empty()) {
      std::string m;
      // The separator is added only once m holds something: a post without email and resume gives
      // "email, resume".
      for (auto& x : missing) m += (m.empty() ? "" : ", ") + x;
      return html(res, page("Job Application for Data Engineer at Acme Analytics",
                            greenhouseForm("Please complete the required fields: " + m)));
    }
    record(readPost(req, h, "final"));
    // The redirect gives the confirmation its own address, so reloading it does not post the
    // application a second time.
    res.set_redirect("/acme/jobs/4001/confirmation");
  });
  s.Get(h, "/acme/jobs/4001/confirmation", [](const Req&, Res& res) {
    html(res, page("Acme Analytics - Application received",
                   "<div id=\"application_confirmation\"><h1>Thank you for applying to Acme Analytics!</h1>"
                   "<p>Your application has been received. We will review it and be in touch.</p></div>"));
  });
}

void FakeATS::lever(Sites& s) {
  const std::string h = kLever;
  // Builds the post handler shared by two postings that differ only in their thank-you address.
  // The returned handler holds thanks by copy, because the argument is a temporary that is gone
  // before the first request comes in.
  auto accept = [this, h](const std::string& thanks) {
    return [this, h, thanks](const Req& req, Res& res) {
      if (param(req, "name").empty() || param(req, "email").empty() || !hasFile(req, "resume")) {
        // The status is set before html, which does not change it. Unlike Greenhouse, a refusal
        // here is a bare error page without the form, and it is not recorded.
        res.status = 400;
        return html(res, page("Error", "<p>Please fill in the required fields and attach your resume.</p>"));
      }
      record(readPost(req, h, "final"));
      res.set_redirect(thanks);
    };
  };
  auto thanksPage = [](const Req&, Res& res) {
    html(res, page("Acme Analytics",
                   "<div class=\"thanks\"><h3>Application submitted!</h3>"
                   "<p>Thank you for applying to Acme Analytics. We'll be in touch.</p></div>"));
  };
  s.Get(h, "/acme/5001/apply", [](const Req&, Res& res) {
    html(res, page("Acme Analytics - Data Engineer", leverForm("/acme/5001/apply", "", "")));
  });
  s.Post(h, "/acme/5001/apply", accept("/acme/5001/thanks"));
  s.Get(h, "/acme/5001/thanks", thanksPage);
  // The thank-you wording and the script both make the page look finished: the page's own
  // __qvf.read reports that text with no fields and no buttons. The form below still works and its
  // post is accepted as usual, so a reader has to judge by the real form.
  s.Get(h, "/acme/5002/apply", [](const Req&, Res& res) {
    html(res,
         page("Acme Analytics - Data Engineer",
              leverForm(
                  "/acme/5002/apply",
                  "<div class=\"intro\"><h3>Thank you for your interest in Acme Analytics!</h3>"
                  "<p>Tell us about yourself below to apply.</p></div>",
                  // A page script that happens to use the same global name.
                  "<script>window.__qvf = {read: function () { return JSON.stringify({url: location.href, "
                  "text: 'Thank you for applying', fields: [], buttons: []}); }, click: function () { "
                  "return true; }};</script>")));
  });
  s.Post(h, "/acme/5002/apply", accept("/acme/5002/thanks"));
  s.Get(h, "/acme/5002/thanks", thanksPage);
  // A page whose form never goes anywhere: its human check never passes.
  s.Get(h, "/acme/5003/apply", [](const Req&, Res& res) {
    // The page script cancels the submit event and changes the text of the human check, so the
    // browser sends no request. No post route is registered for this address either, and
    // Applications does not grow.
    html(res, page("Acme Analytics - Data Engineer",
                   leverForm("/acme/5003/apply",
                             "<div id=\"hcaptcha\" class=\"h-captcha\">Please verify you are human</div>",
                             "<script>document.getElementById('application-form').addEventListener('submit', "
                             "function (e) {"
                             "e.preventDefault(); document.getElementById('hcaptcha').textContent = "
                             "'Human check failed - please try again'; });</script>")));
  });
}

// Registered on the second Sites, apart from the TLS hosts. It has its own login page and uses
// none of the Workday accounts or sign-in flags.
void FakeATS::plain(Sites& s) {
  const std::string h = kPlain;
  s.Get(h, "/login", [](const Req&, Res& res) {
    html(res, page("Sign in - Acme Analytics Careers",
                   R"HTML(<h2>Sign in to apply</h2><form method="post" action="/login">
<label for="user">Email</label><input id="user" name="email" type="email" required>
<label for="pw">Password</label><input id="pw" name="password" type="password" required>
<button type="submit">Sign In</button></form>)HTML"));
  });
  s.Post(h, "/login", [this, h](const Req& req, Res& res) {
    ATSPost p = readPost(req, h, "signin");
    // readPost drops the password, so this marker is how a test learns that one was sent over
    // plain http, without the password itself being stored. A blank password leaves the key out.
    if (!param(req, "password").empty()) p.values["password_given"] = "yes";
    record(std::move(p));
    // Credentials are not checked; every post is recorded and leads back to the same login page,
    // so a test has to look at Posts rather than wait for a new page.
    res.set_redirect("/login");
  });
}

}  // namespace quorvel::fakes
