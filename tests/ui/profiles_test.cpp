// The profile endpoints over HTTP: creating profiles with and without a resume, reading one
// with its checks and statistics, and saving the page's copy.
#include "ui/profiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"
#include "engine/db.h"
#include "resume/fixtures/texts.h"
#include "resume/resume.h"
#include "support/time_bound.h"
#include "ui/import.h"
#include "ui/profile_fixture.h"

namespace quorvel::testing {
namespace {

using ProfileRoutes = ProfileServerTest;
using namespace std::chrono_literals;

constexpr const char* kNotAForm = "the upload is not a form - send the resume as multipart form data";

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> profileDirs() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(config::ProfilesDir(), ec))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(ProfileRoutes, CreateChecksTheNameAndMakesAnID) {
  std::string devanagari;
  for (int i = 0; i < 40; ++i) devanagari += "\xE0\xA4\x85";  // अ
  struct Case {
    std::string name;
    int status;
    std::string id;
  };
  for (const Case& c : std::vector<Case>{
           {"", 400, ""},
           {"   ", 400, ""},
           {std::string(41, 'a'), 400, ""},
           {devanagari + "\xE0\xA4\x85", 400, ""},
           {"  Asha Rao ", 200, "asha-rao"},
           {devanagari, 200, config::NewID(devanagari)},
       }) {
    Reply r = upload("/api/profiles", {{"name", c.name, "", ""}});
    ASSERT_EQ(r.status, c.status) << c.name << " " << r.body;
    if (c.status != 200) {
      EXPECT_EQ(errorOf(r), "Profile name: 1 to 40 characters");
      continue;
    }
    EXPECT_EQ(r.json["name"], c.id);
    EXPECT_EQ(r.json["label"], TrimASCII(c.name));
    EXPECT_EQ(r.json["email"], "");
    auto p = config::Load(c.id);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->label, r.json["label"]);
    EXPECT_TRUE(p->user.resume.empty());
  }
  // The list shows the new profile at once.
  Reply list = get("/api/profiles");
  EXPECT_NE(list.body.find("asha-rao"), std::string::npos);
}

TEST_F(ProfileRoutes, CreateWithAResumeReadsItsFacts) {
  Reply r = uploadB64("/api/profiles", "CV.TXT", resumeText(), {{"name", "Asha", "", ""}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["name"], "asha");
  EXPECT_EQ(r.json["email"], "asha.rao@example.com");
  auto p = config::Load("asha");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->user.resume, "resume.txt");
  EXPECT_EQ(p->user.name, "Asha Rao");
  EXPECT_EQ(file(p->dir, "resume.txt"), resumeText());
  EXPECT_NE(file(p->dir, "resume.txt.txt").find("Kafka"), std::string::npos);
  EXPECT_FALSE(exists(p->dir + "/resume.upload.txt"));
}

// Uploads are outside input: every refusal names the fault and leaves no profile behind.
TEST_F(ProfileRoutes, CreateRefusesBadUploadsAndLeavesNothing) {
  const auto before = profileDirs();
  struct Case {
    std::string what;
    httplib::MultipartFormDataItems items;
    std::string error;
  };
  const std::string five(5u << 20, 'x');
  for (const Case& c : std::vector<Case>{
           {"not base64",
            {{"name", "Bea", "", ""}, {"resume_name", "cv.txt", "", ""}, {"resume_b64", "abc$", "", ""}},
            "the resume did not arrive correctly - try again"},
           {"one byte over",
            {{"name", "Bea", "", ""},
             {"resume_name", "cv.txt", "", ""},
             {"resume_b64", base64(five + "x"), "", ""}},
            "upload too large (max 5 MB)"},
           {"empty file part",
            {{"name", "Bea", "", ""}, {"resume", "", "cv.docx", "application/octet-stream"}},
            "the resume file arrived empty - if it is open in Word, close it and try again"},
           {"old Word",
            {{"name", "Bea", "", ""}, {"resume", "text", "cv.doc", "application/msword"}},
            "resume must be .docx, .pdf or .txt"},
           {"no extension",
            {{"name", "Bea", "", ""}, {"resume", "text", "cv.d/ocx", "text/plain"}},
            "resume must be .docx, .pdf or .txt"},
           // A new profile has no saved resume to speak of, and no path of ours is shown.
           {"unreadable pdf",
            {{"name", "Bea", "", ""}, {"resume", "not a pdf at all", "cv.pdf", "application/pdf"}},
            "Could not read the resume: not a readable PDF (damaged or not a PDF)"},
           {"blank text",
            {{"name", "Bea", "", ""}, {"resume", " \n\t\n", "cv.txt", "text/plain"}},
            "Could not read the resume: no text in this resume (a scanned image?)"},
       }) {
    Reply r = upload("/api/profiles", c.items);
    EXPECT_EQ(r.status, 400) << c.what << " " << r.body;
    EXPECT_EQ(errorOf(r), c.error) << c.what;
    EXPECT_EQ(profileDirs(), before) << c.what;
  }
  // Exactly 5 MB is taken.
  Reply ok = uploadB64("/api/profiles", "cv.txt", resumeText() + five.substr(resumeText().size()),
                       {{"name", "Bea", "", ""}});
  EXPECT_EQ(ok.status, 200) << ok.body.substr(0, 200);
}

// A resume whose facts make a profile larger than Load reads: the create is refused in words
// and leaves nothing, or the profile it makes opens.
TEST_F(ProfileRoutes, ACreatedProfileAlwaysOpens) {
  const auto before = profileDirs();
  std::string text = "Asha Rao\n";
  for (int i = 0; i < 250'000; ++i) text += "Engineer | ";
  ASSERT_LT(text.size(), 5u << 20);
  Reply r = uploadB64("/api/profiles", "cv.txt", text, {{"name", "Asha", "", ""}});
  if (r.status == 200) {
    Reply got = get("/api/profile/" + r.json.value("name", ""));
    EXPECT_EQ(got.status, 200) << got.body.substr(0, 300);
  } else {
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(errorOf(r),
              "Could not make a profile from this resume: the profile would be larger than 4 MB, more than a "
              "profile may hold, so it was not saved");
    EXPECT_EQ(profileDirs(), before);
  }
}

TEST_F(ProfileRoutes, UploadBodiesOverTheLimitGetTheUploadMessage) {
  // About 11 MB: over what an upload route reads, refused as JSON rather than a bare 413.
  const std::string huge(11u << 20, 'A');
  for (const std::string path : {"/api/profiles", "/api/resume/peek", "/api/profile/cand/resume"}) {
    Reply r = upload(
        path, {{"name", "Cy", "", ""}, {"resume_name", "cv.txt", "", ""}, {"resume_b64", huge, "", ""}});
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_EQ(errorOf(r), "upload too large (max 5 MB)") << path;
  }
  // Other routes keep a small limit, refused before the body is sent.
  httplib::Client c("127.0.0.1", srv->Port());
  auto big =
      c.Put("/api/profile/cand", {{"X-Token", srv->Token()}}, std::string(3u << 20, ' '), "application/json");
  if (big) {  // the server may close before the client has written the whole body
    EXPECT_EQ(big->status, 413);
    EXPECT_EQ(Json::parse(big->body, nullptr, false).value("error", ""), "request too large");
  }
  EXPECT_EQ(call("PUT", "/api/profile/cand", "{}").status, 200);
}

// A body the upload routes cannot read as a form is told so, whatever its type; one too
// large is still refused as too large, before anything is read of it.
TEST_F(ProfileRoutes, ABodyThatIsNoFormIsRefusedAsSuch) {
  const std::string multipart = "multipart/form-data; boundary=XyZ";
  struct Case {
    std::string type, body, error;
  };
  const std::vector<Case> cases = {
      {"application/json", R"({"resume_name":"cv.txt","resume_b64":"QQ=="})", kNotAForm},
      {"application/x-www-form-urlencoded", "resume_name=cv.txt&resume_b64=QQ%3D%3D", kNotAForm},
      {"multipart/form-data", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--XyZ--\r\n",
       kNotAForm},  // no boundary given
      {multipart, "", kNotAForm},
      {multipart, "--XyZ\r\nContent-Disposition: form-data; name=\"resume\"; filename=\"cv.txt\"\r\n\r\nAsha",
       kNotAForm},                                            // cut off before its end
      {multipart, "--XyZ--\r\n", "choose your resume file"},  // a form, without the resume
      {"application/json", std::string(11u << 20, ' '), "upload too large (max 5 MB)"},
  };
  const std::string resume = config::Load("cand")->user.resume;
  httplib::Client c("127.0.0.1", srv->Port());
  c.set_read_timeout(20, 0);
  for (const std::string path : {"/api/resume/peek", "/api/profile/cand/resume"})
    for (const Case& k : cases) {
      auto r = c.Post(path, {{"X-Token", srv->Token()}}, k.body, k.type);
      ASSERT_TRUE(r) << path << " " << k.type;
      EXPECT_EQ(r->status, 400) << path << " " << k.type << " " << k.body.substr(0, 40);
      EXPECT_EQ(Json::parse(r->body, nullptr, false).value("error", ""), k.error)
          << path << " " << k.type << " " << k.body.substr(0, 40);
    }
  EXPECT_EQ(config::Load("cand")->user.resume, resume);
}

// The window's web view hands its forms over without a socket; they are read as the socket's are.
TEST_F(ProfileRoutes, WebViewFormsAreRead) {
  window::Handler app = srv->AppHandler();
  auto form = [](const std::string& b64) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nFay\r\n"
           "--XyZ\r\nContent-Disposition: form-data; name=\"resume_name\"\r\n\r\ncv.txt\r\n"
           "--XyZ\r\nContent-Disposition: form-data; name=\"resume_b64\"\r\n\r\n" +
           b64 + "\r\n--XyZ--\r\n";
  };
  const std::vector<std::pair<std::string, std::string>> type = {
      {"Content-Type", "multipart/form-data; boundary=XyZ"}};
  window::Response ok = app({"POST", "/api/profiles", type, form(base64(resumeText()))});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(Json::parse(ok.body)["email"], "asha.rao@example.com");
  EXPECT_EQ(config::Load("fay")->user.resume, "resume.txt");
  const std::pair<std::string, std::string> refused[] = {
      {form(std::string(11u << 20, 'A')), "upload too large (max 5 MB)"},
      {"--XyZ\r\nbroken", kNotAForm},
  };
  for (const auto& [body, error] : refused) {
    window::Response bad = app({"POST", "/api/resume/peek", type, body});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(Json::parse(bad.body, nullptr, false).value("error", ""), error);
  }
}

TEST_F(ProfileRoutes, ProfilesMadeAtOnceWithOneNameGetTheirOwnIDs) {
  constexpr int kN = 8;
  std::vector<std::string> ids(kN);
  std::vector<std::thread> ts;
  for (int i = 0; i < kN; ++i)
    ts.emplace_back([&, i] {
      ids[i] = upload("/api/profiles", {{"name", "Dev", "", ""}}).json.value("name", "");
    });
  for (auto& t : ts) t.join();
  std::set<std::string> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), static_cast<size_t>(kN));
  EXPECT_EQ(unique.count(""), 0u);
  for (const auto& id : ids) EXPECT_TRUE(config::Load(id)) << id;
}

// A program killed in the middle of a create leaves no folder that takes the name, and what it
// staged goes at the next start. Each case kills a child once the step is done.
TEST(ProfileCreate, AKilledCreateLeavesNoFolder) {
  DataHome home;
  const std::optional<ui::Upload> up = ui::Upload{"CV.txt", resumeText()};
  struct Case {
    ui::CreateStep step;
    bool whole;  // the profile was in place before the kill
  };
  for (const Case& c : {Case{ui::CreateStep::Staged, false}, Case{ui::CreateStep::ResumeStored, false},
                        Case{ui::CreateStep::Saved, false}, Case{ui::CreateStep::Placed, true}}) {
    SCOPED_TRACE(static_cast<int>(c.step));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      (void)ui::makeProfile("Asha", up, [&c](ui::CreateStep at) {
        if (at == c.step) ::raise(SIGKILL);
      });
      _exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
    const std::vector<std::string> listed =
        c.whole ? std::vector<std::string>{"asha"} : std::vector<std::string>{};
    EXPECT_EQ(config::ListProfiles(), listed);
    std::vector<std::string> left = profileDirs();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][0] == '.', !c.whole) << left[0];

    (void)ui::Server::New();  // the next start
    EXPECT_EQ(profileDirs(), listed);
    EXPECT_EQ(config::ListProfiles(), listed);
    std::filesystem::remove_all(JoinPath(config::ProfilesDir(), "asha"));
  }
  // Not killed: the name is free again, and the profile comes whole.
  ui::Made m = ui::makeProfile("Asha", up);
  ASSERT_EQ(m.status, 200) << m.error;
  EXPECT_EQ(m.profile.name, "asha");
  EXPECT_EQ(profileDirs(), std::vector<std::string>{"asha"});
  auto p = config::Load("asha");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->label, "Asha");
  EXPECT_EQ(p->user.email, "asha.rao@example.com");
  EXPECT_EQ(ReadFile(p->dir + "/resume.txt").value_or(""), resumeText());
  EXPECT_TRUE(exists(p->dir + "/resume.txt.txt"));
}

// A create under way holds its staged folder: a start meanwhile leaves it alone.
TEST(ProfileCreate, AStartLeavesACreateUnderWayAlone) {
  DataHome home;
  ui::Made m = ui::makeProfile("Ben", std::nullopt, [](ui::CreateStep at) {
    if (at != ui::CreateStep::Saved) return;
    (void)ui::Server::New();
    EXPECT_EQ(profileDirs().size(), 1u);
  });
  ASSERT_EQ(m.status, 200) << m.error;
  EXPECT_EQ(config::ListProfiles(), std::vector<std::string>{"ben"});
}

// Every entry below a folder, links not followed: a file with its content, a folder as "/", a
// link as "-> " and where it points.
std::map<std::string, std::string> treeOf(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel] = "/";
    else
      out[rel] = ReadFile(it->path().string()).value_or("?");
  }
  return out;
}

// Runs `work` in a child and gives the signal the child died of (0 when it did not die of one).
int killedIn(const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    _exit(0);
  }
  int st = 0;
  if (pid < 0 || ::waitpid(pid, &st, 0) != pid) return 0;
  return WIFSIGNALED(st) ? WTERMSIG(st) : 0;
}

// A resume replace or a peek killed midway leaves its upload or its folder; the next start
// removes them and nothing else: not the profile's own files, names of other patterns, links of
// our names (nor what they point to), nor what a profile that is a link holds.
TEST(ResumeLeftovers, AStartRemovesWhatKilledReplacesAndPeeksLeft) {
  namespace fs = std::filesystem;
  DataHome home;
  TempFolder peeks("qv-peeks"), outside("qv-outside");
  EnvVar tmpdir("TMPDIR", peeks.path().c_str());
  ui::Made m = ui::makeProfile("Asha", ui::Upload{"CV.txt", resumeText()});
  ASSERT_EQ(m.status, 200) << m.error;
  const std::string dir = m.profile.dir;
  for (const char* name :
       {"resume.upload.PDF", "resume.upload.doc", "resume.upload.txt.bak", "resume.uploads.pdf"})
    ASSERT_FALSE(WriteFileAtomic(JoinPath(dir, name), "kept"));
  ASSERT_FALSE(WriteFileAtomic(outside.sub("target"), "outside"));
  fs::create_symlink(outside.sub("target"), JoinPath(dir, "resume.upload.txt"));
  ASSERT_FALSE(MakeDirs(outside.sub("linked")));
  ASSERT_FALSE(WriteFileAtomic(outside.sub("linked/profile.yaml"), "user:\n  name: L\n"));
  ASSERT_FALSE(WriteFileAtomic(outside.sub("linked/resume.upload.pdf"), "theirs"));
  fs::create_symlink(outside.sub("linked"), JoinPath(config::ProfilesDir(), "linked"));
  for (const char* name : {"quorv-peekABCDE", "quorv-peekABCDEFG", "quorv-peek-BCDEF"})
    ASSERT_FALSE(MakeDirs(peeks.sub(name)));
  ASSERT_FALSE(WriteFileAtomic(peeks.sub("quorv-peekFILE01"), "kept"));
  fs::create_symlink(outside.sub("linked"), peeks.sub("quorv-peekLINK01"));
  const auto ownBefore = treeOf(dir), peeksBefore = treeOf(peeks.path()),
             outsideBefore = treeOf(outside.path());

  const auto stop = [] { ::raise(SIGKILL); };
  EXPECT_EQ(killedIn([&] {
              (void)ui::storeResume(ui::Upload{"CV.pdf", "%PDF-1.4 new"}, dir, true, stop);
            }),
            SIGKILL);
  // Killed while the upload is written: its write's temporary file stays.
  EXPECT_EQ(killedIn([&] {
              struct rlimit small {
                64, 64
              }, none{0, 0};
              ::setrlimit(RLIMIT_CORE, &none);
              ::setrlimit(RLIMIT_FSIZE, &small);
              std::signal(SIGXFSZ, SIG_DFL);
              (void)ui::storeResume(ui::Upload{"CV.docx", std::string(4096, 'x')}, dir, true);
            }),
            SIGXFSZ);
  EXPECT_EQ(killedIn([&] { (void)ui::peekUpload(ui::Upload{"CV.txt", resumeText()}, stop); }), SIGKILL);
  std::vector<std::string> left;
  for (const auto& [name, content] : treeOf(dir))
    if (!ownBefore.count(name)) left.push_back(name);
  for (const auto& [name, content] : treeOf(peeks.path()))
    if (!peeksBefore.count(name)) left.push_back(name);
  ASSERT_EQ(left.size(), 4u) << ::testing::PrintToString(left);
  EXPECT_TRUE(StartsWith(left[0], ".resume.upload.docx.tmp")) << left[0];
  EXPECT_EQ(left[1], "resume.upload.pdf");
  EXPECT_TRUE(StartsWith(left[2], "quorv-peek")) << left[2];
  EXPECT_EQ(left[3], left[2] + "/resume.txt");

  (void)ui::Server::New();  // the next start
  EXPECT_EQ(treeOf(dir), ownBefore);
  EXPECT_EQ(treeOf(peeks.path()), peeksBefore);
  EXPECT_EQ(treeOf(outside.path()), outsideBefore);
  auto p = config::Load("asha");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->user.resume, "resume.txt");
}

// A store and a peek under way hold their upload and their folder: a start meanwhile leaves them
// alone, and both finish.
TEST(ResumeLeftovers, AStartLeavesAStoreAndAPeekUnderWayAlone) {
  DataHome home;
  TempFolder peeks("qv-peeks");
  EnvVar tmpdir("TMPDIR", peeks.path().c_str());
  ui::Made m = ui::makeProfile("Ben", std::nullopt);
  ASSERT_EQ(m.status, 200) << m.error;
  auto stored = ui::storeResume(ui::Upload{"CV.txt", resumeText()}, m.profile.dir, false, [&] {
    (void)ui::Server::New();
    EXPECT_TRUE(exists(m.profile.dir + "/resume.upload.txt"));
  });
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(ReadFile(m.profile.dir + "/resume.txt").value_or(""), resumeText());
  ui::Peeked peeked = ui::peekUpload(ui::Upload{"CV.txt", resumeText()}, [&] {
    (void)ui::Server::New();
    EXPECT_EQ(treeOf(peeks.path()).size(), 2u);  // the folder and its resume
  });
  EXPECT_EQ(peeked.status, 200) << peeked.error;
  EXPECT_EQ(peeked.parsed.email, "asha.rao@example.com");
  EXPECT_EQ(treeOf(peeks.path()).size(), 0u);
}

TEST_F(ProfileRoutes, GetGivesChecksAndStatistics) {
  // A profile with no store: one is made, and every figure is zero.
  ASSERT_EQ(upload("/api/profiles", {{"name", "Eve", "", ""}}).status, 200);
  ASSERT_FALSE(exists(config::ProfilesDir() + "/eve/jobs.sqlite3"));
  Reply r = get("/api/profile/eve");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(exists(config::ProfilesDir() + "/eve/jobs.sqlite3"));
  EXPECT_EQ(r.json["profile"]["name"], "eve");
  EXPECT_TRUE(r.json["blockers"].is_array() && !r.json["blockers"].empty());
  EXPECT_TRUE(r.json["city_locations"].is_null());  // no city: the empty list is null
  EXPECT_EQ(r.json["connected"], false);
  EXPECT_EQ(r.json["linkedin_connected"], false);
  EXPECT_EQ(r.json["scheduled"], false);
  EXPECT_EQ(r.json["changes"], Json::array());
  EXPECT_EQ(r.json["unanswered"], 0);
  EXPECT_EQ(r.json["stats"], Json::parse(R"({"applied_today":0,"applied_week":0,"applied_total":0,
                                             "needs_manual":0,"last_run":""})"));
  for (const char* portal : {"naukri", "linkedin"})
    EXPECT_EQ(r.json["portal_stats"][portal]["applied_total"], 0);

  // The complete profile: no checks fail, so those lists are null.
  {
    engine::DB db = s.Store();
    db.AddUnanswered({"Why us?", "Notice period?"});
  }
  Reply c = get("/api/profile/cand");
  ASSERT_EQ(c.status, 200);
  EXPECT_TRUE(c.json["problems"].is_null()) << c.json["problems"];
  EXPECT_TRUE(c.json["blockers"].is_null()) << c.json["blockers"];
  EXPECT_TRUE(c.json["city_locations"].is_array());
  EXPECT_EQ(c.json["unanswered"], 2);

  // A store that will not open: zero figures, no portal statistics.
  ASSERT_FALSE(WriteFileAtomic(config::ProfilesDir() + "/eve/jobs.sqlite3", std::string(4096, 'z')));
  Reply bad = get("/api/profile/eve");
  ASSERT_EQ(bad.status, 200) << bad.body;
  EXPECT_EQ(bad.json["stats"]["applied_total"], 0);
  EXPECT_FALSE(bad.json.contains("portal_stats"));

  EXPECT_EQ(get("/api/profile/nobody").status, 404);
}

// The PDF reader's children of this process still at work: the server reaps its children, so
// one that is listed and no zombie has not ended.
int readers() {
  const std::string self = std::to_string(::getpid());
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string dir = e.path().string();
    if (ReadFile(dir + "/comm").value_or("") != "quorvel-pdftext\n") continue;
    const std::string status = ReadFile(dir + "/status").value_or("");
    n += status.find("\nPPid:\t" + self + "\n") != std::string::npos &&
         status.find("\nState:\tZ") == std::string::npos;
  }
  return n;
}

// Waits up to `limit` for `done`; false when it never came.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

const std::string kOlderReader = "\x01quorvel resume reader 1\nAsha Rao\nSkills: Elixir, Haskell\n";

// A cached text an older reader wrote is read again apart from the request: the open answers at
// once, without reading that text, and the next open from the new one.
TEST_F(ProfileRoutes, OpenAnswersAtOnceWhileTheResumeIsReadAgain) {
  auto p = config::Load("cand");
  ASSERT_TRUE(p);
  ASSERT_FALSE(WriteFileAtomic(p->dir + "/resume.txt", "Asha Rao\nSkills: Scala, Kafka\n", 0644));
  ASSERT_FALSE(WriteFileAtomic(p->dir + "/resume.txt.txt", kOlderReader, 0644));
  p->user.resume = "resume.txt";
  ASSERT_FALSE(p->Save());
  Reply r = get("/api/profile/cand");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["suggestions"], Json::array());
  EXPECT_TRUE(waitUntil([&] { return resume::CachedText(p->ResumePath()).has_value(); }, 10s));
  EXPECT_EQ(resume::CachedText(p->ResumePath()), "Asha Rao\nSkills: Scala, Kafka\n");
  EXPECT_EQ(get("/api/profile/cand").json["suggestions"], Json::parse(R"(["Scala", "Kafka"])"));
}

// The page opens the profile before every autosave: however many opens, one child reads the
// resume, and a resume it could not read is not read again until another file takes its place.
TEST_F(ProfileRoutes, OneReadOfAResumeAtATimeAndNoneAgainOfOneThatFailed) {
  auto p = config::Load("cand");
  ASSERT_TRUE(p);
  // slow.pdf keeps the PDF reader busy until its processor time runs out.
  const std::string slow = ReadFile(source + "/tests/resume/data/slow.pdf").value_or("");
  ASSERT_FALSE(slow.empty());
  ASSERT_FALSE(WriteFileAtomic(p->dir + "/resume.pdf", slow, 0644));
  ASSERT_FALSE(WriteFileAtomic(p->dir + "/resume.pdf.txt", kOlderReader, 0644));
  p->user.resume = "resume.pdf";
  ASSERT_FALSE(p->Save());
  int most = 0;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    Reply r = get("/api/profile/cand");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, TimeBound(500ms)) << "the open waited for the child";
    most = std::max(most, readers());
  }
  EXPECT_TRUE(waitUntil(
      [&] {
        most = std::max(most, readers());
        return most > 0;
      },
      2s))
      << "no child read the resume";
  // Until the child's end.
  EXPECT_TRUE(waitUntil(
      [&] {
        const int n = readers();
        most = std::max(most, n);
        return n == 0;
      },
      TimeBound(20s)));
  EXPECT_EQ(most, 1);

  // The failed read is remembered with the skills of the text kept: opens show them and start
  // no child for this file.
  EXPECT_TRUE(waitUntil(
      [&] { return get("/api/profile/cand").json["suggestions"] == Json::parse(R"(["Elixir", "Haskell"])"); },
      5s));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(get("/api/profile/cand").status, 200);
  EXPECT_FALSE(waitUntil([] { return readers() > 0; }, 500ms)) << "the same file was read again";

  // Another file in its place is read.
  ASSERT_FALSE(WriteFileAtomic(p->dir + "/resume.pdf", slow, 0644));
  ASSERT_EQ(get("/api/profile/cand").status, 200);
  EXPECT_TRUE(waitUntil([] { return readers() > 0; }, 2s)) << "the new file was not read";
}

// The open reads the skills kept beside the cached text, never the text: a large resume opens
// as fast as a small one, with the suggestions the text gives.
TEST_F(ProfileRoutes, OpenIsQuickAtAnyTextSize) {
  auto p = config::Load("cand");
  ASSERT_TRUE(p);
  p->user.resume = "resume.txt";
  ASSERT_FALSE(p->Save());
  for (const std::string& text : {resumeText(), OrdinaryResumeText(9u << 19)}) {
    SCOPED_TRACE(text.size());
    ASSERT_FALSE(WriteFileAtomic(p->ResumePath(), text, 0644));
    ASSERT_EQ(resume::ResumeText(*p), resume::CleanText(text));  // cached as the upload would
    ASSERT_TRUE(resume::CachedText(p->ResumePath()));
    // The quickest of three opens: the machine's other load only adds to each, and an open that
    // read the text would make all three slow.
    Reply r;
    auto took = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      r = get("/api/profile/cand");
      took = std::min(took, std::chrono::steady_clock::now() - t0);
      ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    }
    EXPECT_LT(took, TimeBound(100ms));
    const auto want = ui::ResumeSuggestions(*p, resume::Parse(resume::CleanText(text)).skills);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(r.json["suggestions"], Json(want));
  }
}

TEST_F(ProfileRoutes, SaveKeepsWhatTheServerOwns) {
  auto p = config::Load("cand");
  ASSERT_TRUE(p);
  p->browser.connectedAt = "2026-12-01 10:00";
  p->linkedIn.connectedAt = "2026-12-15 09:00";
  p->schedule.enabled = true;
  p->schedule.times = {"07:00"};
  p->user.resume = "resume.pdf";
  ASSERT_FALSE(p->Save());

  Json body = pageCopy();
  body["label"] = "Asha at work";
  body["browser"]["connected_at"] = "";
  body["linkedin"]["connected_at"] = "";  // a stale copy of the LinkedIn screen
  body["linkedin"]["enabled"] = true;
  body["linkedin"]["daily_cap"] = 7;
  body["schedule"] = {{"enabled", false}, {"times", {"23:00"}}};
  body["user"]["resume"] = "../../etc/passwd";
  body["name"] = "someone-else";
  Reply r = call("PUT", "/api/profile/cand", body.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["ok"], true);
  EXPECT_TRUE(r.json["blockers"].is_null());
  auto saved = config::Load("cand");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->label, "Asha at work");
  EXPECT_EQ(saved->browser.connectedAt, "2026-12-01 10:00");
  EXPECT_EQ(saved->linkedIn.connectedAt, "2026-12-15 09:00");
  EXPECT_TRUE(saved->linkedIn.enabled);
  EXPECT_EQ(saved->linkedIn.dailyCap, 7);
  EXPECT_TRUE(saved->schedule.enabled);
  EXPECT_EQ(saved->schedule.times, std::vector<std::string>{"07:00"});
  EXPECT_EQ(saved->user.resume, "resume.pdf");
  EXPECT_FALSE(config::Load("someone-else"));

  // Sections the body leaves out come back as defaults; the body's lists replace whole.
  Json part = {{"user", {{"name", "Asha"}, {"key_skills", {"Go"}}}}};
  ASSERT_EQ(call("PUT", "/api/profile/cand", part.dump()).status, 200);
  saved = config::Load("cand");
  EXPECT_EQ(saved->user.keySkills, std::vector<std::string>{"Go"});
  EXPECT_EQ(saved->label, "");
  EXPECT_EQ(saved->limits.dailyCap, config::Default().limits.dailyCap);
  EXPECT_TRUE(saved->schedule.enabled);
}

TEST_F(ProfileRoutes, SaveRefusesBadDataAndKeepsTheFile) {
  const std::string before = file(s.profile.dir, "profile.yaml");
  Json typed = pageCopy();
  typed["limits"]["daily_cap"] = "many";
  Json big = pageCopy();
  big["user"]["headline"] = std::string(1u << 20, 'h');  // cut at 1 MB: no longer JSON
  for (const std::string& body :
       {std::string("{"), std::string("[1,2]"), std::string("null"), typed.dump(), big.dump()}) {
    Reply r = call("PUT", "/api/profile/cand", body);
    EXPECT_EQ(r.status, 400) << body.substr(0, 40);
    EXPECT_EQ(errorOf(r).rfind("bad data: ", 0), 0u) << r.body.substr(0, 200);
  }
  EXPECT_EQ(file(s.profile.dir, "profile.yaml"), before);
  EXPECT_EQ(call("PUT", "/api/profile/nobody", "{}").status, 404);
}

TEST_F(ProfileRoutes, SaveGuardsTheExpectedSalaryAndLogsSalaryChanges) {
  struct Case {
    std::string what;
    Json current, expected;  // the body's values (null: absent)
    double storedCurrent;    // cand starts at 12 and 18 each time
    std::optional<double> wantCurrent, wantExpected;
    std::vector<std::string> lines;  // the log lines, in order, as "kind: text"
  };
  const std::string need = " Live runs need it - fill it in under You → Your profile.";
  for (const Case& c : std::vector<Case>{
           {"expected to 0 keeps 18",
            12,
            0,
            12,
            12,
            18,
            {"warn: A save tried to set Expected CTC to 0 - kept 18 lakhs."}},
           {"current to 0 is a salary",
            0,
            18,
            12,
            0,
            18,
            {"info: Current CTC changed in your profile: 12 lakhs -> 0 lakhs (saved from the app page)."}},
           {"current cleared",
            nullptr,
            18,
            12,
            std::nullopt,
            18,
            {"warn: Current CTC changed in your profile: 12 lakhs -> empty (saved from the app page)." +
             need}},
           {"both raised",
            14.5,
            25,
            12,
            14.5,
            25,
            {"info: Current CTC changed in your profile: 12 lakhs -> 14.5 lakhs (saved from the app page).",
             "info: Expected CTC changed in your profile: 18 lakhs -> 25 lakhs (saved from the app page)."}},
       }) {
    auto p = config::Load("cand");
    p->user.currentCTC = c.storedCurrent;
    p->user.expectedCTC = 18;
    ASSERT_FALSE(p->Save());
    const long long since = poll().value("total", 0LL);
    Json body = pageCopy();
    body["user"]["current_ctc_lpa"] = c.current;
    body["user"]["expected_ctc_lpa"] = c.expected;
    Reply r = call("PUT", "/api/profile/cand", body.dump());
    ASSERT_EQ(r.status, 200) << c.what << " " << r.body;
    auto saved = config::Load("cand");
    EXPECT_EQ(saved->user.currentCTC, c.wantCurrent) << c.what;
    EXPECT_EQ(saved->user.expectedCTC, c.wantExpected) << c.what;
    std::vector<std::string> got;
    const Json after = poll(since);
    for (const auto& l : after["lines"]) {
      const std::string line = l.get<std::string>();
      if (line.find("CTC") != std::string::npos) got.push_back(line);
    }
    ASSERT_EQ(got.size(), c.lines.size()) << c.what << ": " << Json(got).dump();
    for (size_t i = 0; i < got.size(); ++i) {
      const std::string text = c.lines[i].substr(c.lines[i].find(": ") + 2);
      EXPECT_NE(got[i].find(text), std::string::npos) << c.what << ": " << got[i];
      EXPECT_EQ(got[i].find("[WARN]") != std::string::npos, c.lines[i].rfind("warn", 0) == 0) << got[i];
    }
    // The same lines go to the profile's day log.
    std::string day;
    for (const auto& e : std::filesystem::directory_iterator(s.profile.dir + "/logs"))
      day += ReadFile(e.path().string()).value_or("");
    for (const auto& want : c.lines)
      EXPECT_NE(day.find(want.substr(want.find(": ") + 2)), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace quorvel::testing
