// A live run of the engine with the real Naukri driver against the fake portal: it applies
// to the fitting jobs, answers their chatbots, records them as applied, and a second run
// applies to none of them again.
#include <gtest/gtest.h>

#include "engine/db.h"
#include "engine/sqlite.h"
#include "naukri/apply_world.h"

namespace quorvel {
namespace {

using applytest::World;

std::string storedStatus(const std::string& dbPath, const std::string& id) {
  auto c = engine::sqlite::Conn::Open(dbPath);
  if (!c) return "no store: " + c.error().message();
  auto st = (*c)->Prepare("SELECT status FROM jobs WHERE portal = 'naukri' AND job_id = ?");
  if (!st) return "bad query";
  st->BindAll(id);
  auto row = st->Step();
  return row && *row ? st->Text(0) : std::string("not stored");
}

TEST(ApplyRun, LiveRunAppliesOnceAndNeverAgain) {
  World w;
  ASSERT_GT(w.port, 0);
  auto easy = w.AddJobs(3);
  auto site = w.AddJobs(1, "company_site");
  std::vector<engine::Question> asked;
  auto ask = [&](const engine::Question& q) {
    asked.push_back(q);
    return engine::AskReply{};
  };

  auto out = w.Run(Context::Background(), ask);
  for (const auto& id : easy) {
    EXPECT_EQ(w.apply.Applications(id), 1) << id << "\n" << w.Log();
    EXPECT_EQ(w.apply.Answers(id), (std::vector<std::string>{"12.5", "Yes", "1 month"})) << id;
    EXPECT_EQ(storedStatus(w.profile.DBPath(), id), "applied") << id;
  }
  EXPECT_EQ(w.apply.ApplyCalls(site[0]), 0);
  EXPECT_EQ(storedStatus(w.profile.DBPath(), site[0]), "needs_manual");
  EXPECT_TRUE(asked.empty()) << asked.size();
  int applied = 0;
  for (const auto& r : out.report.rows) applied += r.status == "applied";
  EXPECT_EQ(applied, 3) << w.Log();

  // The second run finds the same jobs and applies to none of them.
  int callsBefore = 0;
  for (const auto& id : easy) callsBefore += w.apply.ApplyCalls(id);
  out = w.Run(Context::Background(), ask);
  int callsAfter = 0;
  for (const auto& id : easy) {
    callsAfter += w.apply.ApplyCalls(id);
    EXPECT_EQ(w.apply.Applications(id), 1) << id;
  }
  EXPECT_EQ(callsAfter, callsBefore) << w.Log();
  for (const auto& r : out.report.rows) EXPECT_NE(r.status, "applied") << r.job->id;
}

}  // namespace
}  // namespace quorvel
