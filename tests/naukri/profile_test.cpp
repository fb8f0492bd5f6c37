// The Naukri driver's profile import, update and refresh in a real Chromium against the fake
// Naukri, in real time: the profile page loads its sections' data as it scrolls, so the
// driver's pauses are real ones.
#include "config/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "browser/browser.h"
#include "engine/run.h"
#include "fakes/naukri_site.h"
#include "fakes/sites.h"
#include "naukri/driver.h"
#include "naukri/fake_naukri_suite.h"
#include "naukri/portal.h"
#include "naukri/seams.h"
#include "platform/cdp/helpers.h"
#include "support/log_lines.h"
#include "ui/import.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using fakes::FakeNaukri;

// Gives the permission bits alone, or 0 when the path cannot be read, so a missing file also fails
// a comparison with 0600.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Every test gets an empty profile folder and its own driver, while the browser and the fake site
// are shared by the suite. Most calls here return an error, so ASSERT_FALSE and EXPECT_FALSE on
// them mean success.
class ProfileTest : public testing::FakeNaukriSuite {
 protected:
  static void SetUpTestSuite() { StartSuite(); }
  static void TearDownTestSuite() { StopSuite(); }

  void SetUp() override {
    // Debug files and values saved by an earlier test would otherwise be found by the next one.
    std::filesystem::remove_all(ProfileDir());
    // A failed assertion inside ResetForTest only leaves that function; the wrapper makes SetUp
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(ResetForTest());
    // Puts the profile on disk, where config::Load("tester") can find it.
    ASSERT_FALSE(profile_.Save());
  }
  // Ends the driver while the profile and log it was opened with still exist.
  void TearDown() override { portal_.reset(); }

  // portal_ owns the driver, so the reference holds until TearDown or the next open(). Tests may
  // go on using portal_ for the same driver.
  naukri::Portal& open() {
    auto p = naukri::Open(Context::Background(), profile_, log_.Logger());
    EXPECT_TRUE(p) << p.error().message();
    portal_ = std::move(*p);
    return *portal_;
  }
};

TEST_F(ProfileTest, ImportReadsTheLazilyLoadedAnswers) {
  fakes::FakeProfile fp;
  fp.lwdMs = 1773014400000;  // 2026-03-09 00:00 UTC
  fake_->SetProfile(fp);
  auto got = open().ImportProfile();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->profileID, fp.profileID);
  // The first headline found is the candidate's; another card's, a refused answer's and a
  // text answer's are not.
  EXPECT_EQ(got->headline, fp.headline);
  EXPECT_EQ(got->keySkills, (std::vector<std::string>{"Python", "Spark", "SQL"}));
  EXPECT_EQ(got->city, "Pune");
  EXPECT_DOUBLE_EQ(got->experienceYears, 4.5);  // 4 years 3 months
  EXPECT_EQ(got->currentCTC, 18.5);
  // The sections below the fold: read only because the page was scrolled.
  EXPECT_EQ(got->expectedCTC, 24.5);
  EXPECT_EQ(got->noticeDays, 15);
  EXPECT_TRUE(got->serving);
  // Midnight UTC on 9 March is still the 8th in zones west of it, so the day is left out.
  EXPECT_EQ(got->lastWorkingDay.substr(0, 8), "2026-03-");
  // Skill names come back in lower case, unlike the key skills above, which keep their spelling.
  EXPECT_EQ(got->skillYears, (std::map<std::string, double>{{"python", 4.5}, {"apache spark", 3}}));
  EXPECT_NE(got->text.find("Resume headline"), std::string::npos);

  std::string base = JoinPath(profile_.DebugDir(), "naukri_profile_import");
  EXPECT_TRUE(log_.Has("info: Profile data read from Naukri (local copy: " + base + ".json)"));
  // The copies hold personal data, so only their owner may read or write them.
  EXPECT_EQ(modeOf(base + ".txt"), 0600u);
  EXPECT_EQ(modeOf(base + ".json"), 0600u);
  auto docs = ReadFile(base + ".json");
  ASSERT_TRUE(docs);
  auto arr = ParseJson(*docs);
  ASSERT_TRUE(arr && arr->is_array());
  EXPECT_EQ(arr->size(), 4u);  // self, IT skills, career profile, recommendations
  // Answers that were refused or are not JSON must stay out of the copy as well as out of the
  // values.
  EXPECT_EQ(docs->find("refused answer"), std::string::npos);
  EXPECT_EQ(docs->find("plain text answer"), std::string::npos);
  // The key belongs to an object inside the array, two levels down, hence two spaces.
  EXPECT_NE(docs->find("\n  \"profile\""), std::string::npos) << "one space per level";

  // A debug folder that is a link: the import still reads, its local copy is skipped with one
  // warning and nothing goes through the link.
  testing::TempFolder outside("qv-outside");
  // The first import made a real folder here, and a link cannot be created over it.
  std::filesystem::remove_all(profile_.DebugDir());
  std::filesystem::create_directory_symlink(outside.path(), profile_.DebugDir());
  // Drops the first import's lines; its "local copy" line would fail the check below.
  log_.Clear();
  auto again = portal_->ImportProfile();
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->headline, fp.headline);
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  EXPECT_EQ(
      log_.Count("warn: debug dump naukri_profile_import skipped: profiles/tester/debug is a link, not a "
                 "folder: it points to " +
                 outside.path()),
      1)
      << log_.Text();
  EXPECT_FALSE(Contains(log_.Text(), "local copy")) << log_.Text();
  // Removes the link itself, not the folder it points to.
  std::filesystem::remove(profile_.DebugDir());
}

// With the data served as text only, the values come from the visible page: 1 month is 30 days,
// 1240000 rupees are 12.4 lakhs, and 6 years 2 months round to 6. The headline and profile id are
// not taken from the text, so they stay empty.
TEST_F(ProfileTest, ImportFallsBackToThePageText) {
  fakes::FakeProfile fp;
  fp.notice = "1 Month";
  fp.expYear = "6";
  fp.expMonth = "2";
  fp.absoluteCtc = "1240000";
  fake_->SetProfile(fp);
  fake_->SetProfileData("text");
  auto got = open().ImportProfile();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->noticeDays, 30);
  EXPECT_EQ(got->currentCTC, 12.4);
  EXPECT_DOUBLE_EQ(got->experienceYears, 6);
  EXPECT_TRUE(got->headline.empty());
  EXPECT_TRUE(got->profileID.empty());

  // A logged-out session: the navigation's error.
  fake_->SetLoggedIn(false);
  auto out = portal_->ImportProfile();
  ASSERT_FALSE(out);
  EXPECT_TRUE(is(out.error(), engine::ErrNotLoggedIn)) << out.error().message();
}

TEST_F(ProfileTest, UpdateSendsTheFieldsWithThePortalsHeaders) {
  auto& p = open();
  const std::string id = fake_->Profile().profileID;

  // Nothing to send: no call, and the page is not even opened.
  EXPECT_FALSE(p.UpdateProfile(id, "{}"));
  EXPECT_TRUE(sites_->RequestsTo(FakeNaukri::kHost, "/mnjuser/profile").empty());
  // Without an id the update ends with a message that tells the user what to do.
  EXPECT_EQ(p.UpdateProfile("", R"({"resumeHeadline":"x"})").message(),
            "Naukri profile ID unknown. Re-import your details first");

  // Quotes and a closing script tag would break the call if the fields were pasted into a script
  // unescaped. The headline must arrive unchanged.
  const std::string fields = R"({"resumeHeadline":"Lead \"data\" engineer </script>","keySkills":"Go,SQL"})";
  ASSERT_FALSE(p.UpdateProfile(id, fields));
  auto saves = fake_->ProfileSaves();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_TRUE(saves[0].accepted);
  // Sent by the driver's own call, not through the page's edit form as the headline refresh does.
  EXPECT_FALSE(saves[0].fromPage);
  auto body = ParseJson(saves[0].body);
  ASSERT_TRUE(body);
  // Compared as parsed JSON, so member order and spacing do not matter.
  EXPECT_EQ(*body, Json({{"profile", *ParseJson(fields)}, {"profileId", id}}));
  auto calls = sites_->RequestsTo(FakeNaukri::kHost, FakeNaukri::kFullProfiles);
  ASSERT_EQ(calls.size(), 1u);
  // A header that was not sent reads as empty, so the comparison fails cleanly.
  auto header = [&](const char* n) {
    auto it = calls[0].headers.find(n);
    return it == calls[0].headers.end() ? std::string() : it->second;
  };
  EXPECT_EQ(header("authorization"), FakeNaukri::Authorization());
  EXPECT_EQ(header("x-http-method-override"), "PUT");
  EXPECT_EQ(header("appid"), "105");
  EXPECT_EQ(fake_->Profile().headline, "Lead \"data\" engineer </script>");

  // The portal refuses: its status and text.
  fake_->SetProfileUpdate("refuse");
  EXPECT_EQ(p.UpdateProfile(id, R"({"resumeHeadline":"x"})").message(),
            "Naukri did not accept the change (HTTP 400): {\"message\":\"Headline cannot contain special "
            "characters\"}");
  // The session's token is never logged.
  std::string token = FakeNaukri::Authorization().substr(7);
  EXPECT_EQ(log_.Text().find(token), std::string::npos);
}

TEST_F(ProfileTest, ImportIntoAndPushThroughAnOpenDriver) {
  fakes::FakeProfile fp;
  fp.serving = false;
  fake_->SetProfile(fp);
  auto& p = open();
  ASSERT_FALSE(ui::ImportInto(p, "tester", log_.Logger())) << log_.Text();
  // Loaded again from disk, because ImportInto is given only the profile's name and profile_ in
  // memory does not show what was saved.
  auto loaded = config::Load("tester");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->user.headline, fake_->Profile().headline);
  EXPECT_EQ(loaded->user.noticePeriodDays, 15);
  ASSERT_TRUE(loaded->naukri);
  EXPECT_EQ(loaded->naukri->profileID, fake_->Profile().profileID);

  loaded->user.headline = "Staff data engineer";
  // The push also goes by name, so the new headline has to be saved before it.
  ASSERT_FALSE(loaded->Save());
  ASSERT_FALSE(ui::PushToNaukri(p, "tester", {"headline"}, log_.Logger())) << log_.Text();
  EXPECT_EQ(fake_->Profile().headline, "Staff data engineer");
  auto saves = fake_->ProfileSaves();
  ASSERT_EQ(saves.size(), 1u);
  // Only the field asked for is sent, under the portal's own name for it.
  EXPECT_EQ(ParseJson(saves[0].body)->at("profile"), Json({{"resumeHeadline", "Staff data engineer"}}));
  EXPECT_TRUE(log_.Has("info: Done: Naukri now shows your values.")) << log_.Text();
}

// The refresh as a live run does it, before its searches.
TEST_F(ProfileTest, LiveRunRefreshesTheProfile) {
  // The resume is named relative to the profile folder, so it has to exist there before a run can
  // upload it.
  ASSERT_FALSE(
      WriteFileAtomic(JoinPath(profile_.dir, "resume.txt"), "Asha Rao\nData engineer\nPython, Spark\n"));
  // Each case gives the method, how the fake behaves, and what must reach it. A refused upload
  // falls back to saving the headline: 0 uploads, 1 save. With no edit icon on the page nothing is
  // sent, and the run only warns.
  struct Case {
    const char* name;
    std::string method;
    std::string upload;
    std::string data;
    size_t uploads;
    size_t headlineSaves;
    const char* line;  // a line the run logs
  } cases[] = {
      {"resume", "resume", "ok", "json", 1, 0, "info: Naukri profile refreshed"},
      {"headline", "headline", "ok", "json", 0, 1, "info: Naukri profile refreshed"},
      {"upload refused", "resume", "fail", "json", 0, 1,
       "warn: resume re-upload failed, re-saving headline instead: no upload confirmation"},
      {"no headline edit", "headline", "ok", "text", 0, 0,
       "warn: profile refresh failed: resume headline edit icon not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the uploads and saves of the previous case, so the counts belong to this one. It
    // comes before the settings, which a reset would undo.
    fake_->Reset();
    fake_->SetResumeUpload(c.upload);
    fake_->SetProfileData(c.data);
    config::Profile prof = profile_;
    prof.user.resume = "resume.txt";
    prof.search.refreshProfile = true;
    prof.search.refreshMethod = c.method;
    prof.search.locations = {"Pune"};
    config::Stack st;
    st.name = "Data";
    st.queries = {"data engineer"};
    st.keywords = {"spark", "python"};
    prof.search.stacks = {st};
    // A log for each case: the first two expect the same line, and a shared log would let the
    // second pass on the first one's.
    testing::LogLines log;
    // Holds the profile and log by reference, which works because the driver is opened within this
    // turn of the loop.
    engine::OpenFunc opener = [&prof, &log]() -> Result<engine::PortalPtr> {
      auto p = naukri::Open(Context::Background(), prof, log.Logger());
      if (!p) return fail(p.error());
      return engine::PortalPtr(std::move(*p));
    };
    auto out = engine::Run(Context::Background(), prof, opener, log.Logger(), engine::RunOptions{},
                           engine::RunHooks{});
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    EXPECT_EQ(fake_->ResumeUploads().size(), c.uploads);
    if (c.uploads) {
      EXPECT_EQ(fake_->ResumeUploads()[0], "resume.txt");
    }
    // Counts headline saves made through the page's form and accepted by the portal, leaving out
    // other calls.
    size_t pageSaves = 0;
    for (const auto& s : fake_->ProfileSaves()) pageSaves += s.fromPage && s.accepted;
    EXPECT_EQ(pageSaves, c.headlineSaves);
    // Matches the end of the name only, as the part before it is not fixed here. The folder is not
    // emptied between cases, but each picture name is looked for in one case alone.
    auto dumped = [&](const std::string& name) {
      bool found = false;
      for (const auto& e : std::filesystem::directory_iterator(prof.DebugDir()))
        found |= EndsWith(e.path().string(), "_" + name + ".png");
      return found;
    };
    if (std::string(c.name) == "upload refused") {
      EXPECT_TRUE(dumped("resume_upload"));
    }
    if (std::string(c.name) == "no headline edit") {
      // A failed refresh does not end the run: it still returns a report, with a note for the
      // user.
      EXPECT_NE(std::find(out.report.notes.begin(), out.report.notes.end(),
                          "Profile refresh failed (see debug folder)."),
                out.report.notes.end());
      EXPECT_TRUE(dumped("profile_refresh"));
    }
  }
}

}  // namespace
}  // namespace quorvel
