// The engine's run with the real Naukri driver in a real Chromium against the fake Naukri.
#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/db.h"
#include "engine/sqlite.h"
#include "naukri/e2e_fixture.h"

namespace quorvel {
namespace {

TEST(NaukriRun, TestRunThroughTheBrowser) {
  testing::NaukriRun r;
  ASSERT_GT(r.port, 0);
  r.AddJobs(5);
  auto out = r.Run();
  SCOPED_TRACE(r.s.LogText());
  EXPECT_TRUE(r.s.Logged("info", "Run start (TEST RUN)"));
  ASSERT_FALSE(out.htmlPath.empty());
  EXPECT_TRUE(FileExists(out.htmlPath));
  EXPECT_FALSE(out.report.inProgress);
  // Searched through the portal's own search API, opened the job pages, read their details.
  EXPECT_GE(r.sites.RequestsTo(fakes::FakeNaukri::kHost, fakes::FakeNaukri::kSearchAPI).size(), 1u);
  EXPECT_EQ(r.fake.RefusedCalls(), 0);
  std::map<std::string, std::string> status;
  for (const auto& row : out.report.rows) status[row.job->id] = row.status;
  EXPECT_EQ(status.size(), 5u);
  EXPECT_EQ(status["900000000001"], "would_apply");
  EXPECT_EQ(status["900000000003"], "would_apply");
  // Every job the run checked had its page opened and read.
  int opened = 0;
  for (const auto& fj : r.fake.Jobs()) {
    bool seen = !r.sites.RequestsTo(fakes::FakeNaukri::kHost, fakes::FakeNaukri::JobPath(fj)).empty();
    if (!seen) continue;
    ++opened;
    for (const auto& row : out.report.rows) {
      if (row.job->id != fj.id) continue;
      EXPECT_EQ(row.job->applyType, fj.applyType) << fj.id;
      EXPECT_EQ(row.job->applicants, fj.applicants) << fj.id;
      EXPECT_GT(row.job->score, 0) << fj.id;
    }
  }
  EXPECT_EQ(opened, 3);
  // The run is recorded.
  EXPECT_TRUE(r.s.Logged("info", "Summary: map[seen_before:0 skipped:2 would_apply:3]"));
  auto db = r.s.Store();
  auto st =
      db.sql()->Prepare("SELECT COUNT(*) FROM runs WHERE dry_run = 1 AND portal = 'naukri' AND opened = 3");
  ASSERT_TRUE(st);
  auto row = st->Step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(st->Int(0), 1);
}

}  // namespace
}  // namespace quorvel
