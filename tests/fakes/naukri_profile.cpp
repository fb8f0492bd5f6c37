// The fake Naukri's profile page and profile service. As on the portal, the page is a shell
// whose script asks the profile service for the candidate's data with the session's bearer
// token: the header section at once, the lower sections only when they scroll into view. The
// resume headline has an edit form whose Save goes to the full-profile update service; the
// resume field uploads at once when a file is chosen.
#include <nlohmann/json.hpp>

#include "fakes/html.h"
#include "fakes/naukri_site.h"

namespace quorvel::fakes {
namespace {

using Json = nlohmann::json;
using naukri_html::Page;

// Rupees in the Indian grouping the portal shows: 18,50,000.
std::string indianRupees(const std::string& digits) {
  if (digits.size() <= 3) return digits;
  std::string head = digits.substr(0, digits.size() - 3), out;
  for (size_t i = 0; i < head.size(); ++i) {
    if (i > 0 && (head.size() - i) % 2 == 0) out += ',';
    out += head[i];
  }
  return out + "," + digits.substr(digits.size() - 3);
}

Json salaryObject(const std::string& rupees) {
  long long r = std::atoll(rupees.c_str());
  return Json{
      {"lacs", Json{{"id", r / 100000}, {"value", std::to_string(r / 100000)}}},
      {"thousands", Json{{"id", (r % 100000) / 1000}, {"value", std::to_string((r % 100000) / 1000)}}}};
}

// The page's own script: the profile service's calls with the session's token, the lazy
// sections, the headline form and the resume upload.
const char* kProfileScript = R"JS(
(function () {
  var SERVICE = '/cloudgateway-mynaukri/resman-aggregator-services';
  var at = (document.cookie.match(/(?:^|; )nauk_at=([^;]+)/) || [])[1] || '';
  var H = {appid: '105', systemid: 'Naukri', clientid: 'd3skt0p', accept: 'application/json',
           authorization: 'Bearer ' + at};
  var state = {};
  function get(path) {
    return fetch(SERVICE + path, {headers: H, credentials: 'include'})
      .then(function (r) { return r.ok ? r.json() : null; })
      .catch(function () { return null; });
  }
  function show(id, text) { document.getElementById(id).textContent = text; }
  get('/v2/users/self?expand_level=4').then(function (d) {
    if (!d || !d.profile) return;
    var p = d.profile[0];
    state.profileId = p.profileId;
    show('name', p.name);
    show('city', p.currentLocation.label);
    show('headlineText', p.resumeHeadline);
    show('ks', p.keySkills);
  });
  var loaders = {
    itskills: function (d) {
      show('its', (d && d.itskills || []).map(function (s) { return s.skill; }).join(', '));
    },
    careerprofile: function (d) {
      if (d) show('career', 'Notice period: ' + d.careerProfile.noticePeriod.label);
    },
    recommendations: function () {
      // The page's other calls: a refused one and one that is not JSON.
      fetch(SERVICE + '/v1/users/self/badges', {headers: H, credentials: 'include'});
      fetch(SERVICE + '/v1/users/self/notes', {headers: H, credentials: 'include'});
    }
  };
  var io = new IntersectionObserver(function (entries) {
    entries.forEach(function (e) {
      if (!e.isIntersecting) return;
      io.unobserve(e.target);
      var k = e.target.getAttribute('data-src');
      get('/v1/users/self/' + k).then(loaders[k]);
    });
  });
  document.querySelectorAll('.lazy').forEach(function (el) { io.observe(el); });

  var edit = document.querySelector('#lazyResumeHead .edit');
  edit.addEventListener('click', function () {
    var f = document.getElementById('headlineForm');
    f.querySelector('textarea').value = document.getElementById('headlineText').textContent;
    f.style.display = 'block';
  });
  document.getElementById('headlineForm').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var f = ev.target, text = f.querySelector('textarea').value;
    var h = Object.assign({}, H, {'content-type': 'application/json', 'x-http-method-override': 'PUT',
                                  'x-requested-with': 'XMLHttpRequest'});
    fetch(SERVICE + '/v1/users/self/fullprofiles?section=resumeHeadline', {method: 'POST', headers: h,
        credentials: 'include', body: JSON.stringify({profile: {resumeHeadline: text}, profileId: state.profileId})})
      .then(function (r) {
        f.style.display = 'none';
        show('headlineMsg', r.ok ? 'Resume headline has been successfully saved.' : 'Could not save.');
      });
  });
  var cv = document.getElementById('attachCV');
  cv.addEventListener('change', function () {
    var fd = new FormData();
    fd.append('file', cv.files[0]);
    fetch(SERVICE + '/v0/users/self/resume', {method: 'POST', headers: {authorization: H.authorization},
        credentials: 'include', body: fd})
      .then(function (r) {
        show('uploadMsg', r.ok ? 'Resume has been successfully uploaded.' : 'Resume upload failed. Please try again.');
      });
  });
})();
)JS";

}  // namespace

std::string FakeNaukri::Authorization() {
  std::string c = kCookie;
  return "Bearer " + c.substr(c.find('=') + 1);
}

void FakeNaukri::installProfile() {
  auto bind = [this](void (FakeNaukri::*f)(const httplib::Request&, httplib::Response&)) {
    return [this, f](const httplib::Request& q, httplib::Response& r) { (this->*f)(q, r); };
  };
  sites_.Get(kHost, "/mnjuser/profile", bind(&FakeNaukri::profilePage));
  sites_.Post(kHost, kFullProfiles, bind(&FakeNaukri::fullProfiles));
  sites_.Post(kHost, kResumeUpload, bind(&FakeNaukri::resumeUpload));
  sites_.Get(kHost, std::string(kProfileService) + "/*", bind(&FakeNaukri::profileAPI));
}

void FakeNaukri::SetProfile(FakeProfile p) {
  std::lock_guard g(mu_);
  profile_ = std::move(p);
}
FakeProfile FakeNaukri::Profile() const {
  std::lock_guard g(mu_);
  return profile_;
}
void FakeNaukri::SetProfileData(const std::string& mode) {
  std::lock_guard g(mu_);
  profileData_ = mode;
}
void FakeNaukri::SetProfileUpdate(const std::string& mode) {
  std::lock_guard g(mu_);
  profileUpdate_ = mode;
}
void FakeNaukri::SetResumeUpload(const std::string& mode) {
  std::lock_guard g(mu_);
  resumeUpload_ = mode;
}
std::vector<FakeProfileSave> FakeNaukri::ProfileSaves() const {
  std::lock_guard g(mu_);
  return saves_;
}
std::vector<std::string> FakeNaukri::ResumeUploads() const {
  std::lock_guard g(mu_);
  return uploads_;
}

void FakeNaukri::profilePage(const httplib::Request& req, httplib::Response& res) {
  if (!requireLogin(req, res)) return;
  FakeProfile p;
  std::string data, block;
  {
    std::lock_guard g(mu_);
    p = profile_;
    data = profileData_;
    block = block_;
  }
  if (block == "short") {
    res.set_content(Page("Access check", "<p>Access denied. Please solve the CAPTCHA.</p>"),
                    "text/html; charset=utf-8");
    return;
  }
  const std::string spacer = "<div style=\"height:1600px\"></div>";
  std::string body;
  if (data == "text") {
    // Everything is server-rendered text; the page calls no service.
    body = "<h1>" + Esc(p.name) + "</h1><div>" + Esc(p.city) + "</div><div>Total Experience " +
           Esc(p.expYear) + " Years " + Esc(p.expMonth) + " Months</div><div>Current salary &#8377; " +
           indianRupees(p.absoluteCtc) + "</div>" + spacer + "<div>Notice period: " + Esc(p.notice) +
           "</div>";
    res.set_content(Page("Profile | Mynaukri", body), "text/html; charset=utf-8");
    return;
  }
  body =
      "<div id=\"hdr\"><h1 id=\"name\"></h1><div id=\"city\"></div></div>"
      "<div id=\"lazyResumeHead\" class=\"card\"><div class=\"widgetHead\"><span class=\"widgetTitle\">"
      "Resume headline</span> <span class=\"edit icon\">edit</span></div><div class=\"prefill\" "
      "id=\"headlineText\"></div><div id=\"headlineMsg\"></div>"
      "<form id=\"headlineForm\" style=\"display:none\"><textarea></textarea>"
      "<button type=\"button\">Cancel</button><button type=\"submit\">Save</button></form></div>"
      "<div class=\"card\"><div class=\"widgetHead\">Key skills</div><div id=\"ks\"></div></div>"
      "<div class=\"card\"><div class=\"widgetHead\">Resume</div>"
      "<input type=\"file\" id=\"attachCV\" style=\"display:none\"><label for=\"attachCV\">Update "
      "resume</label>";
  body += "<div id=\"uploadMsg\"></div></div>" + spacer +
          "<div class=\"card lazy\" data-src=\"itskills\"><div class=\"widgetHead\">IT skills</div><div "
          "id=\"its\">Loading…</div></div>" +
          spacer +
          "<div class=\"card lazy\" data-src=\"careerprofile\"><div class=\"widgetHead\">Career profile</div>"
          "<div id=\"career\">Loading…</div></div>" +
          spacer + "<div class=\"card lazy\" data-src=\"recommendations\">People like you</div>" +
          "<script>" + kProfileScript + "</script>";
  res.set_content(Page("Profile | Mynaukri", body), "text/html; charset=utf-8");
}

void FakeNaukri::profileAPI(const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value("authorization") != Authorization() ||
      req.get_header_value("Cookie").find(kCookie) == std::string::npos) {
    res.status = 401;
    res.set_content(R"({"message":"unauthorized"})", "application/json");
    return;
  }
  FakeProfile p = Profile();
  std::string path = req.path.substr(std::string(kProfileService).size());
  Json out;
  if (path == "/v2/users/self") {
    Json prof{{"profileId", p.profileID},
              {"name", p.name},
              {"resumeHeadline", p.headline},
              {"keySkills", p.keySkills},
              {"totalExperience", Json{{"year", p.expYear}, {"month", p.expMonth}}},
              {"currentLocation", Json{{"id", 17}, {"label", p.city}}},
              {"absoluteCtc", p.absoluteCtc},
              {"ctc", salaryObject(p.absoluteCtc)}};
    out = Json{{"profile", Json::array({prof})}};
  } else if (path == "/v1/users/self/itskills") {
    Json list = Json::array();
    for (const auto& s : p.itSkills)
      list.push_back(
          Json{{"skill", s.name},
               {"version", ""},
               {"experience", Json{{"year", std::to_string(s.years)}, {"month", std::to_string(s.months)}}}});
    out = Json{{"itskills", list}};
  } else if (path == "/v1/users/self/careerprofile") {
    Json c{{"noticePeriod", Json{{"id", 2}, {"label", p.notice}}},
           {"servingNotice", p.serving},
           {"absoluteExpectedCtc", p.absoluteExpectedCtc},
           {"expectedCtc", salaryObject(p.absoluteExpectedCtc)}};
    if (p.lwdMs) c["lwd"] = p.lwdMs;
    out = Json{{"careerProfile", c}};
  } else if (path == "/v1/users/self/recommendations") {
    // Another candidate's card: its headline and id are not the candidate's.
    out = Json{{"similarProfiles", Json::array({Json{{"profileId", "ffffeeeeddddcccc"},
                                                     {"resumeHeadline", "Someone else's headline"}}})}};
  } else if (path == "/v1/users/self/badges") {
    res.status = 404;
    res.set_content(R"({"resumeHeadline":"refused answer's headline"})", "application/json");
    return;
  } else if (path == "/v1/users/self/notes") {
    res.set_content(R"({"resumeHeadline":"plain text answer's headline"})", "text/plain");
    return;
  } else {
    res.status = 404;
    res.set_content(R"({"message":"no such resource"})", "application/json");
    return;
  }
  res.set_content(out.dump(), "application/json");
}

void FakeNaukri::fullProfiles(const httplib::Request& req, httplib::Response& res) {
  auto refuse = [&](int status, const std::string& message) {
    res.status = status;
    res.set_content(Json{{"message", message}}.dump(), "application/json");
  };
  FakeProfileSave save{req.body, false, req.has_param("section")};
  auto record = [&] {
    std::lock_guard g(mu_);
    saves_.push_back(save);
  };
  // The portal's web client's identifiers, the method override and the session.
  const std::pair<const char*, const char*> want[] = {{"appid", "105"},
                                                      {"systemid", "Naukri"},
                                                      {"clientid", "d3skt0p"},
                                                      {"x-http-method-override", "PUT"},
                                                      {"x-requested-with", "XMLHttpRequest"}};
  for (const auto& [h, v] : want)
    if (req.get_header_value(h) != v) {
      record();
      return refuse(400, std::string("missing header ") + h);
    }
  if (req.get_header_value("content-type").find("application/json") == std::string::npos ||
      req.get_header_value("accept").find("application/json") == std::string::npos) {
    record();
    return refuse(415, "JSON only");
  }
  if (req.get_header_value("authorization") != Authorization() ||
      req.get_header_value("Cookie").find(kCookie) == std::string::npos) {
    record();
    return refuse(401, "unauthorized");
  }
  Json b = Json::parse(req.body, nullptr, false);
  std::string mode;
  {
    std::lock_guard g(mu_);
    mode = profileUpdate_;
  }
  if (!b.is_object() || !b.contains("profile") || !b["profile"].is_object() || !b.contains("profileId") ||
      b["profileId"] != Profile().profileID) {
    record();
    return refuse(400, "bad profile update");
  }
  if (mode == "refuse") {
    record();
    return refuse(400, "Headline cannot contain special characters");
  }
  const Json& f = b["profile"];
  {
    std::lock_guard g(mu_);
    auto text = [&](const char* k, std::string& into) {
      if (f.contains(k) && f[k].is_string()) into = f[k].get<std::string>();
    };
    text("resumeHeadline", profile_.headline);
    text("keySkills", profile_.keySkills);
    text("absoluteCtc", profile_.absoluteCtc);
    text("absoluteExpectedCtc", profile_.absoluteExpectedCtc);
    if (f.contains("experience") && f["experience"].is_object()) {
      const Json& e = f["experience"];
      if (e.contains("year") && e["year"].is_string()) profile_.expYear = e["year"].get<std::string>();
      if (e.contains("month") && e["month"].is_string()) profile_.expMonth = e["month"].get<std::string>();
    }
  }
  save.accepted = true;
  record();
  res.set_content(Json{{"profileId", Profile().profileID}, {"status", "success"}}.dump(), "application/json");
}

void FakeNaukri::resumeUpload(const httplib::Request& req, httplib::Response& res) {
  std::string mode;
  {
    std::lock_guard g(mu_);
    mode = resumeUpload_;
  }
  if (req.get_header_value("authorization") != Authorization() || !req.has_file("file") || mode == "fail") {
    res.status = mode == "fail" ? 500 : 400;
    res.set_content(R"({"message":"upload failed"})", "application/json");
    return;
  }
  auto file = req.get_file_value("file");
  if (file.content.empty()) {
    res.status = 400;
    res.set_content(R"({"message":"empty file"})", "application/json");
    return;
  }
  {
    std::lock_guard g(mu_);
    uploads_.push_back(file.filename);
  }
  res.set_content(R"({"status":"success"})", "application/json");
}

}  // namespace quorvel::fakes
