// A live run in real time with the real Naukri driver whose jobs send the applicant to the
// employer's site: one opens the site in a new tab (closed afterwards), one takes the driver's
// own tab there (kept). Both are filled and sent on the fake career sites.
#include <gtest/gtest.h>

#include "engine/run.h"
#include "naukri/company_site_world.h"
#include "platform/cdp/cdp.h"

namespace quorvel {
namespace {

using formtest::CompanySiteWorld;
using formtest::Planned;

// Runs the engine once over both jobs, then checks the three places where the result shows: the
// report rows, what the fake career sites received, and the tabs left in the browser.
TEST(FormRun, LiveRunAppliesOnTheCompanySites) {
  CompanySiteWorld w(/*fastTime=*/false);
  ASSERT_GT(w.tlsPort, 0);
  // Read from the system clock because the run is in real time too. Each job is then dated
  // 3,600,000 ms back, so it counts as one hour old.
  long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  auto job = [&](const std::string& id, const std::string& company, const std::string& site,
                 const std::string& opens) {
    fakes::FakeJob j;
    j.id = id;
    j.company = company;
    j.createdMs = now - 3600 * 1000;
    j.applicants = 40;
    j.applyType = "company_site";
    j.siteURL = site;
    j.siteOpens = opens;
    j.description = "<p>We build data pipelines with Spark, Python and SQL on AWS for job " + id + ".</p>";
    w.naukri.AddJob(j);
  };
  job("310000000001", "Acme Analytics", fakes::FakeATS::GreenhouseJob(), "new_tab");
  job("310000000002", "Acme Labs", fakes::FakeATS::LeverJob(), "same_tab");

  // One plan serves both forms, so it holds the split name as well as the full name. The keys are
  // fragments of question labels in lower case.
  std::vector<Planned> plan = {{"first name", "Asha"},
                               {"last name", "Rao"},
                               {"full name", "Asha Rao"},
                               {"email", "asha@example.com"},
                               {"current ctc", "12.5"},
                               {"legally authorized", "Yes"},
                               {"why are you interested", "I build data platforms like yours."},
                               {"consent", "yes"}};
  std::vector<engine::Question> asked;
  engine::RunHooks hooks;
  hooks.form = formtest::ScriptedPlanner(plan, nullptr);
  // Says yes to confirmations only; any other question gets an empty answer and false. Each
  // question is recorded first, so the confirmations can be counted after the run. `asked` is held
  // by reference and must outlive the run.
  hooks.ask = [&](const engine::Question& q) {
    asked.push_back(q);
    return engine::AskReply{"", q.kind == engine::kAskConfirm};
  };
  engine::Logger log = w.Logger();
  Context ctx = Context::Background();
  engine::OpenFunc opener = [&]() -> Result<engine::PortalPtr> {
    auto p = w.OpenDriver(ctx);
    if (!p) return fail(p.error());
    return engine::PortalPtr(std::move(*p));
  };
  auto out = engine::Run(ctx, w.profile, opener, log, engine::RunOptions{}, std::move(hooks));

  // Rows without a job are skipped. An id missing from the report reads as an empty string below,
  // so the check fails with the log instead of crashing.
  std::map<std::string, std::string> detail;
  for (const auto& r : out.report.rows)
    if (r.job) detail[r.job->id] = r.status + ": " + r.reason;
  // Only the start is compared, since the time taken differs from run to run.
  EXPECT_TRUE(StartsWith(detail["310000000001"], "applied: applied (company site (Greenhouse)) (took "))
      << detail["310000000001"] << "\n"
      << w.Log();
  EXPECT_TRUE(StartsWith(detail["310000000002"], "applied: applied (company site (Lever)) (took "))
      << detail["310000000002"] << "\n"
      << w.Log();
  // Exactly one application per site: a form sent twice would fail here.
  EXPECT_EQ(w.ats.Applications(fakes::FakeATS::kGreenhouse), 1);
  EXPECT_EQ(w.ats.Applications(fakes::FakeATS::kLever), 1);
  EXPECT_EQ(w.ats.Application(fakes::FakeATS::kGreenhouse).values["q_ctc"], "12.5");
  EXPECT_EQ(w.ats.Application(fakes::FakeATS::kLever).files.count("resume"), 1u);
  // Two jobs applied to, two confirmations asked.
  int confirms = 0;
  for (const auto& q : asked) confirms += q.kind == engine::kAskConfirm;
  EXPECT_EQ(confirms, 2);

  // The new tab was closed; the driver's own tab is still there.
  auto lease = browser::OpenBrowser(ctx, w.profile, nullptr);
  ASSERT_TRUE(lease);
  Context c = ctx.WithTimeout(std::chrono::seconds(5));
  auto targets = lease->tab->Owner()->Targets(c);
  c.Cancel();
  ASSERT_TRUE(targets);
  // The browser can list targets that are not tabs, such as workers, so only those of type "page"
  // are counted.
  int pages = 0;
  for (const auto& t : *targets) pages += t.type == "page";
  EXPECT_EQ(pages, 1);
  lease->release();
}

}  // namespace
}  // namespace quorvel
