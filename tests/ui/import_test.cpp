/*
 * Checks how details read from a Naukri profile are merged into a local profile, how differences
 * between the two are listed, and how an update is built and sent back. Merging leaves a snapshot
 * of the portal's values in p.naukri; the pending rows and the update are worked out against it,
 * so an import has to come before a push. The first tests run on profiles held in memory. The
 * Tasks fixture saves one in a temporary data folder instead, because ImportInto and PushToNaukri
 * take a profile by its name, and a fake driver plays the portal.
 */
#include "ui/import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/json.h"
#include "support/temp_folder.h"

namespace quorvel::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The name is also the key under which Tasks saves this profile and loads it back, so the two must
// stay the same.
config::Profile blank() {
  config::Profile p = config::Default();
  p.name = "asha";
  return p;
}

// A full portal answer. The half values (7.5 years, 12.5 lakhs) show where a number is cut to a
// whole one and where its fraction is kept. Tests alter a fresh copy to play a later state of the
// portal.
naukri::Imported portal() {
  naukri::Imported in;
  in.noticeDays = 30;
  in.lastWorkingDay = "2026-12-31";
  in.currentCTC = 12.5;
  in.expectedCTC = 18;
  in.city = "Pune";
  in.experienceYears = 7.5;
  in.skillYears = {{"go", 4}, {"sql", 6}};
  in.keySkills = {"Go", "SQL"};
  in.headline = "Backend Engineer";
  in.profileID = "pid-1";
  return in;
}

TEST(MergeImport, FirstImportFillsOnlyEmptyValues) {
  config::Profile p = blank();
  p.user.headline = "My own headline";
  // Zero experience counts as empty, so the import replaces it and reports 7.5 years. A salary of
  // 0 is treated differently, see below.
  p.user.experienceYears = 0;
  auto lines = MergeImport(p, portal());
  EXPECT_EQ(p.user.headline, "My own headline");
  EXPECT_EQ(p.user.noticePeriodDays, 30);
  EXPECT_EQ(p.user.currentCTC, 12.5);
  EXPECT_EQ(p.user.currentCity, "Pune");
  // The search takes whole years, 7.5 cut to 7, and accepts four years either side: 3 to 11.
  EXPECT_EQ(p.search.experienceYears, 7);
  EXPECT_EQ(p.search.acceptExpMin, 3);
  EXPECT_EQ(p.search.acceptExpMax, 11);
  EXPECT_EQ(p.answers.skillYears["sql"], 6);
  EXPECT_THAT(lines, ::testing::Contains("Notice period: 30 days"));
  EXPECT_THAT(lines, ::testing::Contains("Current CTC: 12.5 lakhs"));
  EXPECT_THAT(lines, ::testing::Contains("Total experience: 7.5 years"));
  EXPECT_THAT(lines, ::testing::Contains("Key skills (2)"));
  EXPECT_THAT(lines, ::testing::Contains("Skill years: go 4, sql 6"));
  // importedFields names what the import filled in; the headline kept the user's text, so it must
  // not appear there.
  EXPECT_EQ(std::count(p.importedFields.begin(), p.importedFields.end(), "user.headline"), 0);
  ASSERT_TRUE(p.naukri);
  EXPECT_EQ(p.naukri->profileID, "pid-1");
  // The snapshot stores the portal's headline even though the merge did not take it. Without that
  // the difference could not be listed below.
  EXPECT_EQ(p.naukri->headline, "Backend Engineer");
  // The typed headline now differs from the portal's.
  auto rows = PendingChanges(p);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].field, "headline");
  EXPECT_EQ(rows[0].naukri, "Backend Engineer");
  EXPECT_EQ(rows[0].yours, "My own headline");
  // Running the same import again takes nothing and keeps the entries once each.
  auto entries = p.importedFields;
  auto again = MergeImport(p, portal());
  EXPECT_THAT(again, IsEmpty());
  EXPECT_EQ(p.importedFields, entries);
}

// An imported value follows the portal while it still equals what the last import put there. The
// city was Pune and is now Mumbai, so Chennai is not taken; the salary is still 12.5, so 14 is.
TEST(MergeImport, UnchangedImportedValueFollowsThePortalButAnEditedOneStays) {
  config::Profile p = blank();
  MergeImport(p, portal());
  p.user.currentCity = "Mumbai";  // the user's edit
  naukri::Imported next = portal();
  next.city = "Chennai";
  next.currentCTC = 14;
  next.skillYears["go"] = 5;
  auto lines = MergeImport(p, next);
  EXPECT_EQ(p.user.currentCity, "Mumbai");
  EXPECT_EQ(p.user.currentCTC, 14);
  EXPECT_EQ(p.answers.skillYears["go"], 5);
  // Lines name just what changed: go went from 4 to 5, while sql stayed at 6 and is left out.
  EXPECT_THAT(lines, ElementsAre("Current CTC: 14 lakhs", "Skill years: go 5"));
}

// What counts for salary is whether a value is present, not whether it is above zero: the typed 0
// survives the portal's 12.5. While serving, the portal's 30 days are dropped and the notice
// period stays unset.
TEST(MergeImport, NoticeNeverImportedWhileServingAndZeroSalaryIsAValue) {
  config::Profile p = blank();
  p.user.currentCTC = 0;
  naukri::Imported in = portal();
  in.serving = true;
  auto lines = MergeImport(p, in);
  EXPECT_TRUE(p.user.servingNotice);
  EXPECT_FALSE(p.user.noticePeriodDays);
  EXPECT_EQ(p.user.currentCTC, 0);
  EXPECT_EQ(lines.front(), "Serving notice: yes");
}

// The lower bound stops at zero: 0.5 years becomes 0, and 0 - 4 would be negative, so the range is
// 0 to 4.
TEST(MergeImport, ExperienceSetsTheSearchRange) {
  struct Case {
    double years;
    int exp, min, max;
  } cases[] = {{0.5, 0, 0, 4}, {7.5, 7, 3, 11}};
  for (const auto& c : cases) {
    config::Profile p = blank();
    naukri::Imported in;
    in.experienceYears = c.years;
    MergeImport(p, in);
    EXPECT_EQ(p.search.experienceYears, c.exp) << c.years;
    EXPECT_EQ(p.search.acceptExpMin, c.min) << c.years;
    EXPECT_EQ(p.search.acceptExpMax, c.max) << c.years;
  }
}

// The snapshot holds an id and no other details, so a field a test sets in p.user has no equal on
// the portal's side and shows up as pending.
config::Profile withSnapshot() {
  config::Profile p = blank();
  p.naukri = config::NaukriSnapshot{};
  p.naukri->profileID = "pid-1";
  return p;
}

TEST(PendingChanges, SkillListsCompareTrimmedAndFolded) {
  config::Profile p = withSnapshot();
  p.user.keySkills = {"Docker", "SQL"};
  p.naukri->keySkills = {" sql ", "docker"};
  EXPECT_THAT(PendingChanges(p), IsEmpty());
  p.naukri->keySkills = {"docker", "kafka"};
  auto rows = PendingChanges(p);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].naukri, "2 skills");
  // The text says what a push would do to the portal's list, not to the user's: SQL is missing
  // there and kafka is extra.
  EXPECT_EQ(rows[0].yours, "add SQL; remove kafka");
}

TEST(PendingChanges, SalaryAgainstAnAbsentSnapshotValue) {
  config::Profile p = withSnapshot();
  p.user.currentCTC = 12.5;
  auto rows = PendingChanges(p);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].field, "current_ctc");
  EXPECT_EQ(rows[0].naukri, "-");
  EXPECT_EQ(rows[0].yours, "12.5");
  // An empty choice of fields means all pending ones.
  auto obj = ParseJson(BuildNaukriUpdate(p, {}));
  ASSERT_TRUE(obj);
  // 12.5 lakhs x 100,000 = 1,250,000 rupees, also sent split up as 12 lakhs and 50 thousands.
  EXPECT_EQ((*obj)["absoluteCtc"], "1250000");
  EXPECT_EQ((*obj)["ctc"]["lacs"]["id"], 12);
  EXPECT_EQ((*obj)["ctc"]["lacs"]["value"], "12");
  EXPECT_EQ((*obj)["ctc"]["thousands"]["id"], 50);
  EXPECT_EQ((*obj)["currency"], "INR");
  EXPECT_EQ(obj->size(), 3u);
}

TEST(PendingChanges, NoSnapshotNoRows) { EXPECT_THAT(PendingChanges(blank()), IsEmpty()); }

// The fraction of a year becomes months: 0.5 x 12 = 6. For 5.97 it is 11.64, which rounds to 12
// and has to carry over into 6 years and 0 months.
TEST(BuildNaukriUpdate, ExperienceMonthsAndChosenFields) {
  struct Case {
    double years;
    const char *year, *month;
  } cases[] = {{6.5, "6", "6"}, {6.0, "6", "0"}, {5.97, "6", "0"}};
  for (const auto& c : cases) {
    config::Profile p = withSnapshot();
    p.naukri->experienceYears = 1;
    p.user.experienceYears = c.years;
    auto obj = ParseJson(BuildNaukriUpdate(p, {"experience"}));
    ASSERT_TRUE(obj);
    EXPECT_EQ((*obj)["experience"]["year"], c.year) << c.years;
    EXPECT_EQ((*obj)["experience"]["month"], c.month) << c.years;
  }
  config::Profile p = withSnapshot();
  p.user.headline = "New";
  p.user.keySkills = {"Go"};
  // Headline and key skills both differ here, but the unchosen one must stay out of the update.
  EXPECT_EQ(BuildNaukriUpdate(p, {"headline"}), R"({"resumeHeadline":"New"})");
  // A chosen field without a difference adds nothing.
  EXPECT_EQ(BuildNaukriUpdate(p, {"city"}), "{}");
}

TEST(LakhsFields, RupeesAndTheSalaryObject) {
  // 7.456 lakhs is 745,600 rupees: 7 lakhs and 45.6 thousands, cut to 45 rather than rounded.
  auto [text, obj] = LakhsFields(7.456);
  EXPECT_EQ(text, "745600");
  EXPECT_EQ(obj, R"({"lacs":{"id":7,"value":"7"},"thousands":{"id":45,"value":"45"}})");
  // Trimmed, lower-cased, sorted and without empty entries, so two lists can be compared as text
  // whatever their order.
  EXPECT_EQ(NormSkills({" SQL", "", "docker"}), "docker,sql");
}

// A driver that hands out one import and records the updates sent.
class FakeDriver : public naukri::ProfileAccess {
 public:
  naukri::Imported next;
  // While set, UpdateProfile fails before it records anything, so `sent` holds accepted updates
  // only.
  Error updateErr;
  std::vector<std::string> sent;
  Result<naukri::Imported> ImportProfile() override { return next; }
  Error UpdateProfile(std::string_view id, std::string_view fields) override {
    if (updateErr) return updateErr;
    sent.push_back(std::string(id) + " " + std::string(fields));
    // The portal takes what was sent: the next import shows it.
    auto obj = ParseJson(fields);
    // The headline alone is carried over; other sent fields would still look different at the next
    // import.
    if (obj && obj->contains("resumeHeadline")) next.headline = (*obj)["resumeHeadline"];
    return {};
  }
};

class Tasks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.empty()) << "no temporary folder";
    config::Profile p = blank();
    ASSERT_FALSE(p.Save());
  }
  std::vector<std::string> lines;
  engine::Logger log = [this](std::string_view kind, std::string_view text) {
    lines.push_back(std::string(kind) + " " + std::string(text));
  };
  // Must stay above home_, which is initialised from it: members are built in the order they are
  // declared.
  testing::DataHome data_{"qv-import"};
  std::string home_ = data_.path();
};

TEST_F(Tasks, PushWithoutSnapshotFailsBeforeThePortal) {
  FakeDriver d;
  Error e = PushToNaukri(d, "asha", {}, log);
  EXPECT_EQ(e.message(), "import your Naukri details first");
  EXPECT_THAT(d.sent, IsEmpty());
}

TEST_F(Tasks, ImportThenPushOnlyTheChosenField) {
  FakeDriver d;
  d.next = portal();
  ASSERT_FALSE(ImportInto(d, "asha", log));
  EXPECT_EQ(lines[0], "info Reading your details from your Naukri profile…");
  EXPECT_EQ(lines[1], "info Filled from Naukri. Please check these on the Your profile screen:");
  EXPECT_THAT(lines, ::testing::Contains("info    • Resume headline"));

  auto p = config::Load("asha");
  ASSERT_TRUE(p);
  // The push works on the saved profile, so these edits have no effect on it until Save().
  p->user.headline = "Platform Engineer";
  p->user.keySkills = {"Go", "SQL", "Kafka"};
  ASSERT_FALSE(p->Save());
  lines.clear();
  ASSERT_FALSE(PushToNaukri(d, "asha", {"headline"}, log));
  EXPECT_THAT(d.sent, ElementsAre(R"(pid-1 {"resumeHeadline":"Platform Engineer"})"));
  EXPECT_EQ(lines[0], "info Saving to Naukri: resumeHeadline");
  EXPECT_EQ(lines[1], "info Naukri accepted the update. Re-reading your Naukri profile to confirm…");
  // The key skills still differ: the closing check warns.
  EXPECT_EQ(lines.back(),
            "warn 1 change(s) still differ after saving; Naukri may need a few minutes, or did not take that "
            "field.");

  lines.clear();
  ASSERT_FALSE(PushToNaukri(d, "asha", {"city"}, log));
  EXPECT_THAT(lines, ElementsAre("info Nothing to save to Naukri."));

  // The Kafka edit is still pending, so a push of all fields does reach the driver, and its error
  // comes back unchanged.
  d.updateErr = Error("naukri refused the update (HTTP 400): bad value");
  EXPECT_EQ(PushToNaukri(d, "asha", {}, log).message(), "naukri refused the update (HTTP 400): bad value");
}

TEST_F(Tasks, ResumeSuggestionsSkipKeySkillsWithOrWithoutDots) {
  auto p = config::Load("asha");
  ASSERT_TRUE(p);
  EXPECT_THAT(ResumeSuggestions(*p, {}), IsEmpty());
  p->user.keySkills = {"nodejs", "Docker"};
  // "Node.js" is dropped because of "nodejs": case and dots are ignored. What is left keeps its
  // order.
  EXPECT_THAT(ResumeSuggestions(*p, {"Node.js", "Docker", "Kubernetes", "Python"}),
              ElementsAre("Kubernetes", "Python"));
}

}  // namespace
}  // namespace quorvel::ui
