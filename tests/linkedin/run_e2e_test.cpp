// A live LinkedIn run of the engine in real time (no fake clock): the real driver in a real
// Chromium against the fake LinkedIn, applying by Easy Apply with a scripted form planner.
#include <gtest/gtest.h>

#include "base/files.h"
#include "engine/db.h"
#include "engine/run.h"
#include "linkedin/world.h"

namespace quorvel {
namespace {

TEST(LinkedInRun, LiveRunAppliesByEasyApply) {
  linkedintest::World w;
  ASSERT_GT(w.port, 0);
  auto first = linkedintest::DataJob("4100000001");
  first.postedHours = 2;
  w.fake.AddJob(first);
  auto second = linkedintest::DataJob("4100000002");
  second.title = "Senior Data Engineer";
  second.postedHours = 3;
  second.applicants = -1;
  w.fake.AddJob(second);
  auto mumbai = linkedintest::DataJob("4100000003");
  mumbai.location = "Mumbai, Maharashtra, India";
  w.fake.AddJob(mumbai);
  auto before = linkedintest::DataJob("4100000004");
  before.postedHours = 1;
  w.fake.AddJob(before);
  w.fake.SetApplied({"4100000004"});  // applied earlier, listed in the tracker

  engine::Logger log = w.Logger();
  const config::Profile* prof = &w.profile;
  Context ctx = Context::Background();
  engine::OpenFunc opener = [ctx, prof, log]() -> Result<engine::PortalPtr> {
    auto p = linkedin::Open(ctx, *prof, log);
    if (!p) return fail(p.error());
    return engine::PortalPtr(std::move(*p));
  };
  engine::RunHooks hooks;
  hooks.form = [](const engine::FormPage& page) -> Result<engine::FormPlan> {
    return linkedintest::PlanPage(page);
  };
  hooks.ask = [](const engine::Question& q) {
    engine::AskReply r;
    r.ok = q.kind == engine::kAskConfirm;
    return r;
  };
  auto out = engine::Run(ctx, w.profile, opener, log,
                         engine::RunOptions{engine::RunMode::Live, 5, engine::PortalKind::LinkedIn, {}},
                         std::move(hooks));
  SCOPED_TRACE(w.Log());

  // Both open jobs applied through the dialog, with the planner's values and the resume.
  auto apps = w.fake.Applications();
  ASSERT_EQ(apps.size(), 2u);
  std::set<std::string> appliedIDs;
  for (const auto& a : apps) {
    appliedIDs.insert(a.jobID);
    EXPECT_EQ(a.fields.at("phone"), "9876543210");
    EXPECT_EQ(a.fields.at("resume"), "resume.txt");
  }
  EXPECT_EQ(appliedIDs, (std::set<std::string>{"4100000001", "4100000002"}));

  // The results are recorded and reported.
  std::map<std::string, std::string> status;
  for (const auto& row : out.report.rows) status[row.job->id] = row.status;
  EXPECT_EQ(status["4100000001"], "applied");
  EXPECT_EQ(status["4100000002"], "applied");
  EXPECT_EQ(status.count("4100000003"), 0u);  // not in the candidate's city
  EXPECT_EQ(out.report.portal, "linkedin");
  ASSERT_FALSE(out.htmlPath.empty());
  EXPECT_TRUE(FileExists(out.htmlPath));
  EXPECT_TRUE(Contains(out.htmlPath, "_linkedin")) << out.htmlPath;
  auto db = engine::OpenDB(w.profile.DBPath());
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(db->StatusOf("linkedin", "4100000001"), "applied");
  EXPECT_EQ(db->StatusOf("linkedin", "4100000002"), "applied");
  EXPECT_EQ(db->AppliedTodayOn("linkedin"), 2);
  EXPECT_EQ(w.fake.ApplyClicks("4100000004"), 0);
}

}  // namespace
}  // namespace quorvel
