// The resume preview and replacement, the daily schedule against the fake systemctl, the
// browser-profile list, and the footprint and keyword counts of the job store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "base/text.h"
#include "config/profile.h"
#include "engine/db.h"
#include "resume/resume.h"
#include "ui/profile_fixture.h"

namespace quorvel::testing {
namespace {

using ResumeRoutes = ProfileServerTest;

// Drives the resume, schedule, browser-profile and job-store routes over HTTP, then checks each
// effect twice: in the reply and in what is left on disk or in the reloaded profile. The tests
// build on their own earlier steps, so the order of requests matters: a refused upload is compared
// with the text of the accepted one before it, and a refused schedule with the state the previous
// row left. Systemctl is a fake that logs its calls in a folder the tests read, empty out or make
// fail.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// An unreadable sample gives empty bytes, so a wrong source folder shows up as a failed upload in
// the caller and not here.
std::string pdfBytes(const std::string& source) {
  return ReadFile(source + "/tests/resume/data/resume.pdf").value_or("");
}

TEST_F(ResumeRoutes, PeekReadsAResumeAndKeepsNothing) {
  // The spaces before and inside the name must not reach the reply: its first word is "Asha".
  Reply r = uploadB64("/api/resume/peek", "cv.txt", resumeText("  Asha   Rao"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["first"], "Asha");
  EXPECT_EQ(r.json["email"], "asha.rao@example.com");
  EXPECT_EQ(r.json["headline"], "Backend Engineer");
  // The file name has a space and a capital extension, and both must pass the check on the file's
  // type.
  Reply pdf = upload("/api/resume/peek", {{"resume", pdfBytes(source), "My CV.PDF", "application/pdf"}});
  EXPECT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_FALSE(pdf.json.value("name", "").empty());

  struct Case {
    httplib::MultipartFormDataItems items;
    std::string error;
  };
  // The second row has a zip signature under a .pdf name and gets the Word message, so the content
  // outweighs the extension. The third is a UTF-8 byte-order mark and white space, which counts as
  // no text. The .rtf row is refused by its name, and the last has no "resume" field at all.
  for (const Case& c : std::vector<Case>{
           {{{"resume", "%PDF-1.4 nothing", "cv.pdf", "application/pdf"}},
            "Could not read that resume: not a readable PDF (damaged or not a PDF)."},
           {{{"resume", "PK\x03\x04 no archive", "cv.pdf", "application/pdf"}},
            "Could not read that resume: not a valid .docx (damaged or not a Word file)."},
           {{{"resume", "\xef\xbb\xbf \n", "cv.txt", "text/plain"}},
            "Could not read that resume: no text in this resume (a scanned image?)."},
           {{{"resume", "text", "cv.rtf", "text/rtf"}}, "resume must be .docx, .pdf or .txt"},
           {{{"other", "x", "", ""}}, "choose your resume file"},
       }) {
    Reply bad = upload("/api/resume/peek", c.items);
    EXPECT_EQ(bad.status, 400) << bad.body;
    EXPECT_EQ(errorOf(bad), c.error);
  }
  // Every temporary folder went.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.sub("tmp")));
}

TEST_F(ResumeRoutes, ReplaceSwapsTheFilesOnlyWhenSaved) {
  const std::string dir = s.profile.dir;
  // A profile without a resume has none to keep.
  ASSERT_TRUE(config::Load("cand")->user.resume.empty());
  // The message ends here without the "Your saved resume was not changed." that the same bad file
  // earns further down, once there is a resume to keep.
  Reply first = upload("/api/profile/cand/resume", {{"resume", "scan", "cv.pdf", "application/pdf"}});
  EXPECT_EQ(errorOf(first), "Could not read the resume: not a readable PDF (damaged or not a PDF)");
  // An older Word resume with its text, and years already read.
  ASSERT_FALSE(WriteFileAtomic(dir + "/resume.docx", "old"));
  // The extracted text lies beside the resume under its full name plus ".txt". A change of
  // extension would therefore leave both old files behind unless each is removed.
  ASSERT_FALSE(WriteFileAtomic(dir + "/resume.docx.txt", "old text"));
  auto p = config::Load("cand");
  p->user.resume = "resume.docx";
  // Set to a date so that the empty value after the upload shows it was cleared.
  p->answers.skillYearsReadAt = "2026-12-01";
  ASSERT_FALSE(p->Save());

  Reply r = upload("/api/profile/cand/resume", {{"resume", pdfBytes(source), "CV.PDF", "application/pdf"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["ok"], true);
  EXPECT_FALSE(exists(dir + "/resume.docx"));
  EXPECT_FALSE(exists(dir + "/resume.docx.txt"));
  // Nothing may stay under the upload's working name once the file is in place.
  EXPECT_FALSE(exists(dir + "/resume.upload.pdf"));
  ASSERT_TRUE(exists(dir + "/resume.pdf"));
  // Kept for the rest of the test: the second upload must give this same text, and the refused one
  // must leave it.
  const std::optional<std::string> text = resume::CachedText(dir + "/resume.pdf");
  ASSERT_TRUE(text);
  auto saved = config::Load("cand");
  EXPECT_EQ(saved->user.resume, "resume.pdf");
  EXPECT_EQ(saved->answers.skillYearsReadAt, "");
  // Skills new to the profile come at 0 years; known ones keep theirs.
  EXPECT_EQ(saved->answers.skillYears.at("Go"), 5);
  // The loop below would pass over a missing list without a word, so its type is checked first.
  ASSERT_TRUE(r.json["new_skills"].is_array());
  for (const auto& sk : r.json["new_skills"])
    EXPECT_EQ(saved->answers.skillYears.at(sk.get<std::string>()), 0);

  // Another PDF overwrites both files in place; a stale text never survives.
  ASSERT_FALSE(WriteFileAtomic(dir + "/resume.pdf.txt", "stale"));
  // The same PDF again: the first upload already added its skills, so none are new now. Text equal
  // to the first proves that "stale" was overwritten.
  Reply again = uploadB64("/api/profile/cand/resume", "cv.pdf", pdfBytes(source));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["new_skills"], Json::array());
  EXPECT_EQ(resume::CachedText(dir + "/resume.pdf"), text);

  // A refused upload changes nothing.
  Reply bad = upload("/api/profile/cand/resume", {{"resume", "scan", "cv.pdf", "application/pdf"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(errorOf(bad),
            "Could not read the resume: not a readable PDF (damaged or not a PDF). Your saved resume was not "
            "changed.");
  EXPECT_EQ(resume::CachedText(dir + "/resume.pdf"), text);
  EXPECT_EQ(config::Load("cand")->user.resume, "resume.pdf");
  EXPECT_EQ(upload("/api/profile/nobody/resume", {{"resume", "x", "a.txt", ""}}).status, 404);
}

// The rows share two profiles and run in order. "cand" is switched on by the first row, so the
// refused rows after it must still report true, until "disable" turns it off.
TEST_F(ResumeRoutes, ScheduleInstallsRemovesAndChecksBlockers) {
  // The error is the start of the expected message, and scheduled is the state after the request,
  // not the one asked for.
  struct Case {
    std::string what, id, body;
    int status;
    std::string error;
    bool scheduled;
  };
  // Made from a name alone, so it lacks the facts a schedule needs. Its id is the name in small
  // letters.
  ASSERT_EQ(upload("/api/profiles", {{"name", "Nameless", "", ""}}).status, 200);
  for (const Case& c : std::vector<Case>{
           {"blank and short times", "cand", R"({"enabled":true,"times":[" 7:30 ","","18:00"]})", 200, "",
            true},
           {"not a time", "cand", R"({"enabled":true,"times":["24:00"]})", 400,
            "\"24:00\" is not a time like 09:10", true},
           {"no time", "cand", R"({"enabled":false,"times":[" "]})", 400, "add at least one time", true},
           {"not json", "cand", R"({"enabled":)", 400, "", true},
           {"enabled not a flag", "cand", R"({"enabled":"yes","times":["09:00"]})", 400, "", true},
           {"blockers", "nameless", R"({"enabled":true,"times":["09:00"]})", 400,
            "Before scheduling, complete: ", false},
           {"disable needs no facts", "nameless", R"({"enabled":false,"times":["09:00"]})", 200, "", false},
           {"disable", "cand", R"({"enabled":false,"times":["09:00"]})", 200, "", false},
       }) {
    Reply r = post("/api/profile/" + c.id + "/schedule", c.body);
    ASSERT_EQ(r.status, c.status) << c.what << " " << r.body;
    if (c.status == 400) {
      EXPECT_FALSE(errorOf(r).empty()) << c.what;
      // Only the prefix is compared: the blockers row goes on with a list, and rows with an empty
      // error accept whatever text the check above found.
      EXPECT_EQ(errorOf(r).substr(0, c.error.size()), c.error) << c.what;
    } else {
      EXPECT_EQ(r.json["scheduled"], c.scheduled) << c.what;
      // The task starts this test program, which lies in the build folder.
      EXPECT_EQ(r.json["schedule_from_build"], c.scheduled) << c.what;
    }
    // Read again after refusals too, so that a reply cannot claim one state while the profile is
    // in another.
    Json prof = get("/api/profile/" + c.id).json;
    EXPECT_EQ(prof["scheduled"], c.scheduled) << c.what;
    EXPECT_EQ(prof["schedule_from_build"], c.scheduled) << c.what;
    EXPECT_EQ(prof["schedule_note"],
              c.scheduled ? "Runs from the build folder: install the package to keep it working" : "")
        << c.what;
    if (c.what == "blockers") {
      EXPECT_NE(errorOf(r).find("Your name; "), std::string::npos) << r.body;  // joined with "; "
      // The refusal has to come before the tool is told to enable anything.
      EXPECT_EQ(file(fakeDir, "calls").find("enable quorvel-nameless"), std::string::npos);
    }
    if (c.what == "blank and short times") {
      auto p = config::Load("cand");
      EXPECT_TRUE(p->schedule.enabled);
      // " 7:30 " is trimmed and padded to "07:30", the empty entry is dropped and "18:00" stays as
      // it is.
      EXPECT_EQ(p->schedule.times, (std::vector<std::string>{"07:30", "18:00"}));
      EXPECT_NE(file(tmp.sub("config"), "systemd/user/quorvel-cand.timer").find("07:30"), std::string::npos);
      EXPECT_NE(file(fakeDir, "calls").find("enable quorvel-cand.timer"), std::string::npos);
    }
  }
  EXPECT_FALSE(config::Load("cand")->schedule.enabled);
  EXPECT_TRUE(config::Load("nameless")->user.name.empty());

  // The profile screen's read tells the state from the unit files: it starts no systemctl.
  ASSERT_EQ(post("/api/profile/cand/schedule", R"({"enabled":true,"times":["09:00"]})").status, 200);
  ::unlink((fakeDir + "/calls").c_str());
  EXPECT_EQ(get("/api/profile/cand").json["scheduled"], true);
  // The log of calls was deleted just before the read, so its absence proves that the read added
  // none.
  EXPECT_EQ(file(fakeDir, "calls"), "<missing>");
  // Off again, so that the false after the failing request below shows that its "enabled" was not
  // stored.
  ASSERT_EQ(post("/api/profile/cand/schedule", R"({"enabled":false,"times":["09:00"]})").status, 200);

  // The tool fails: its message comes back and the profile keeps its choice.
  ASSERT_FALSE(WriteFileAtomic(fakeDir + "/fail", "Failed to connect to bus: No medium found"));
  Reply r = post("/api/profile/cand/schedule", R"({"enabled":true,"times":["09:00"]})");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(errorOf(r).find("systemctl"), std::string::npos) << r.body;
  EXPECT_NE(errorOf(r).find("No medium found"), std::string::npos) << r.body;
  EXPECT_FALSE(config::Load("cand")->schedule.enabled);
}

TEST_F(ResumeRoutes, BrowserProfilesAreAList) {
  // No browser data in the configuration folder (the fixture's own): the empty list.
  EnvVar local("LOCALAPPDATA", nullptr);
  Reply r = get("/api/browser-profiles");
  ASSERT_EQ(r.status, 200);
  // The raw body is compared, so null or an empty object would not do.
  EXPECT_EQ(r.body, "[]\n");
  // One Chrome profile with a Local State.
  const std::string ud = tmp.sub("config") + "/google-chrome";
  ASSERT_FALSE(MakeDirs(ud + "/Default"));
  // The entry under info_cache has to carry the name of the folder made above, "Default", which
  // comes back as "dir".
  ASSERT_FALSE(WriteFileAtomic(
      ud + "/Local State",
      R"({"profile":{"info_cache":{"Default":{"name":"Work","user_name":"a@b.c"}}},"os_crypt":{}})"));
  Reply one = get("/api/browser-profiles");
  ASSERT_EQ(one.status, 200);
  ASSERT_EQ(one.json.size(), 1u) << one.body;
  EXPECT_EQ(one.json[0]["browser"], "chrome");
  EXPECT_EQ(one.json[0]["dir"], "Default");
  EXPECT_EQ(one.json[0]["email"], "a@b.c");
  EXPECT_EQ(one.json[0]["naukri"], "unknown");
}

TEST_F(ResumeRoutes, FootprintAndKeywordCounts) {
  auto p = config::Load("cand");
  // A cap of 0 is not reported as 0: the footprint below must show 10 for LinkedIn.
  p->linkedIn.dailyCap = 0;
  // The upper value is a whole number on purpose. The footprint must still write it as a float,
  // which the shape check further down tells apart from an integer.
  p->limits.delayBetweenActionsSec = {2.5, 6};
  config::Stack off;
  off.name = "Data";
  off.keywords = {"Spark"};
  off.mustHaveAny = {"Kafka"};
  off.disabled = true;
  p->search.stacks.push_back(off);
  ASSERT_FALSE(p->Save());
  {
    engine::DB db = s.Store();
    // The words are spread to give different counts: Kafka is in both texts, Spark and pipelines
    // in the second alone, Rust in neither.
    for (const auto& [id, text] : std::vector<std::pair<std::string, std::string>>{
             {"100000001", "Golang and Kafka on Kubernetes"}, {"100000002", "Spark pipelines with Kafka"}}) {
      engine::Job j = fakes::Scenario::GoodJob(id, "Engineer " + id, "Co" + id);
      j.description = text;
      db.Record(j, id == "100000001" ? "applied" : "skipped", "");
    }
  }
  Reply f = get("/api/profile/cand/footprint");
  ASSERT_EQ(f.status, 200) << f.body;
  EXPECT_EQ(f.json["caps"]["linkedin_per_day"], 10);
  EXPECT_EQ(f.json["caps"]["naukri_per_day"], p->limits.dailyCap);
  EXPECT_EQ(f.json["caps"]["company_long_days"], p->limits.companyLongDays);
  EXPECT_EQ(f.json["pace"]["action_min"], 2.5);
  EXPECT_EQ(f.json["pace"]["apply_max"], p->limits.delayBetweenApplicationsS[1]);
  ASSERT_EQ(f.json["totals"].size(), 1u);
  // Both jobs count as seen, while only the one recorded as "applied" counts as applied.
  EXPECT_EQ(f.json["totals"][0], Json::parse(R"({"portal":"naukri","seen":2,"applied":1})"));
  ASSERT_FALSE(f.json["days"].empty());
  EXPECT_EQ(f.json["days"][0]["seen"], 2);
  // Compares key names, their order and the kind of each value, not the values: s for text, i for
  // integer, f for float.
  EXPECT_EQ(
      shape(f.body),
      "{days:[{day:s,portal:s,searches:i,opened:i,seen:i,applied:i}],totals:[{portal:s,seen:i,applied:i}],"
      "pace:{action_min:f,action_max:f,apply_min:f,apply_max:f},caps:{naukri_per_day:i,linkedin_per_day:i,"
      "pages_per_run:i,per_company:i,company_days:i,per_company_long:i,company_long_days:i}}");

  // "Pipelines" is asked with a capital and answered under the small-letter key. The other two
  // words looked up come from the saved job type: Spark from its keywords, Kafka from its
  // must-have list.
  Reply k = get("/api/profile/cand/keyword-seen?kw=Pipelines&kw=rust");
  ASSERT_EQ(k.status, 200) << k.body;
  EXPECT_EQ(k.json["total"], 2);
  EXPECT_EQ(k.json["seen"]["kafka"], 2);  // a switched-off job type's words count too
  EXPECT_EQ(k.json["seen"]["spark"], 1);
  EXPECT_EQ(k.json["seen"]["pipelines"], 1);
  EXPECT_EQ(k.json["seen"]["rust"], 0);

  // A store that will not open: 500 with its error.
  ASSERT_FALSE(WriteFileAtomic(p->DBPath(), std::string(4096, 'z')));
  // The second path carries no kw, so the error must appear even when no word is asked for.
  for (const char* path : {"/api/profile/cand/footprint", "/api/profile/cand/keyword-seen"}) {
    Reply bad = get(path);
    EXPECT_EQ(bad.status, 500) << path;
    EXPECT_FALSE(errorOf(bad).empty());
  }
  EXPECT_EQ(get("/api/profile/nobody/footprint").status, 404);
}

}  // namespace
}  // namespace quorvel::testing
