// The LinkedIn driver in a real Chromium against the fake LinkedIn on loopback. The driver's
// waits pass ten times faster here (the real-time run is run_e2e_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "base/clock.h"
#include "base/json.h"
#include "engine/answerer.h"
#include "linkedin/world.h"
#include "platform/cdp/cdp.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using fakes::FakeLinkedIn;
using linkedintest::DataJob;

// One World with its servers and fake LinkedIn serves the whole suite, while each test gets a
// fresh portal and its own copy of the profile. SetUp therefore has to clear what the previous
// test left in the fake and in the request record. The fast clock starts after the world is up and
// ends before the world is deleted.
class LinkedInDriver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = new linkedintest::World();
    ASSERT_GT(world_->port, 0);
    time_ = new testing::FastTime();
  }
  static void TearDownTestSuite() {
    delete time_;
    delete world_;
  }
  // The fake is reset before the portal opens, so anything Open loads already comes from the clean
  // state. Changes a test makes to profile_ end with that test, since it is copied again here.
  void SetUp() override {
    world_->fake.Reset();
    world_->sites.ClearRequests();
    profile_ = world_->profile;
    open();
  }
  // portal_ is null when the first open() of a test failed, hence the check.
  void TearDown() override {
    if (portal_) portal_->Close();
    portal_.reset();
  }
  // Also called in the middle of a test, to apply a changed profile_ or to start over on the same
  // browser profile; the earlier portal is closed before the next one opens. The assertion leaves
  // only this function, not the test that called it.
  void open() {
    if (portal_) portal_->Close();
    auto p = linkedin::Open(Context::Background(), profile_, world_->Logger());
    ASSERT_TRUE(p) << p.error().message();
    portal_ = std::move(*p);
  }
  // With planner false the form callback stays unset, which stands for a user without AI help. The
  // scripted user agrees to the final confirmation only, so a run that needs anything else from
  // the user shows up as skipped.
  std::unique_ptr<engine::Answerer> answerer(bool planner = true) {
    auto a = engine::NewAnswerer(portal_->profile(), "");
    if (planner)
      a->form = [](const engine::FormPage& page) -> Result<engine::FormPlan> {
        return linkedintest::PlanPage(page);
      };
    a->ask = [](const engine::Question& q) {
      engine::AskReply r;
      r.ok = q.kind == engine::kAskConfirm;  // submits when asked; skips anything else
      return r;
    };
    return a;
  }
  // Gives a job only its id, portal and address. Title, apply type and the rest stay at their
  // defaults, so a test that finds them filled knows the driver read them from the page.
  engine::JobPtr jobFor(const std::string& id) {
    auto j = engine::NewJob();
    j->id = id;
    j->portal = "linkedin";
    j->url = FakeLinkedIn::BaseURL() + FakeLinkedIn::JobPath(id);
    return j;
  }
  // Gives the names of the dump files containing part. A missing debug folder sets ec and yields
  // an empty list instead of throwing, which lets tests check that nothing was dumped.
  static std::vector<std::string> debugFiles(const config::Profile& p, const std::string& part) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(p.DebugDir(), ec))
      if (Contains(e.path().filename().string(), part)) out.push_back(e.path().filename().string());
    return out;
  }

  static inline testing::FastTime* time_ = nullptr;
  static inline linkedintest::World* world_ = nullptr;
  config::Profile profile_;
  std::unique_ptr<linkedin::Portal> portal_;
};

TEST_F(LinkedInDriver, SearchReadsBothLayouts) {
  auto& fake = world_->fake;
  // Ids 4010000001 to 4010000010, posted 2 to 11 hours ago, so the first is the newest. With the
  // three jobs below, 13 are added; without the Mumbai job and the loose one, 11 should come back.
  for (int i = 0; i < 10; ++i) {
    auto j = DataJob(std::to_string(4010000001LL + i));
    j.title = i % 2 ? "Senior Data Engineer" : "Data Engineer";
    j.postedHours = 2 + i;
    fake.AddJob(j);
  }
  auto mumbai = DataJob("4010000101");
  mumbai.location = "Mumbai, Maharashtra, India";
  fake.AddJob(mumbai);
  auto remote = DataJob("4010000102");
  remote.location = "India";
  // The location names the whole country and not Pune, so only the remote flag can keep this job
  // in the result.
  remote.remote = true;
  fake.AddJob(remote);
  auto loose = DataJob("4010000103");
  loose.title = "Data Analyst";
  loose.loose = true;
  fake.AddJob(loose);

  // Both passes search the same jobs, so a difference can only come from how a layout is read.
  for (std::string layout : {"classic", "plain"}) {
    SCOPED_TRACE(layout);
    fake.SetLayout(layout);
    auto r = portal_->Search("data engineer", {"Pune"}, false, 1, 1);
    ASSERT_TRUE(r) << r.error().message();
    std::vector<std::string> ids;
    for (const auto& j : *r) ids.push_back(j->id);
    // Newest first; Mumbai left out, remote work kept, the loose suggestion cut off; the cards
    // beyond the first screenful loaded as the list scrolled.
    ASSERT_EQ(ids.size(), 11u) << Listed(ids);
    EXPECT_EQ(ids[0], "4010000001");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "4010000101"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "4010000103"), 0);
    for (const auto& j : *r) {
      EXPECT_TRUE(j->title == "Data Engineer" || j->title == "Senior Data Engineer") << j->title;
      // The company name uses the id from its eighth digit on: 4010000001 gives "Firm 001".
      EXPECT_EQ(j->company, "Firm " + j->id.substr(7)) << j->id;
      EXPECT_EQ(j->url, FakeLinkedIn::BaseURL() + "/jobs/view/" + j->id + "/");
      EXPECT_EQ(j->portal, "linkedin");
      EXPECT_EQ(j->searchQuery, "data engineer");
      // A negative age would mean the card's age was not read. The exact 2 hours are checked for
      // the plain layout only.
      EXPECT_GE(j->postedHours, 0) << j->id;
    }
    const auto& first = *r->front();
    EXPECT_EQ(first.locations.front(), "Pune") << Listed(first.locations);
    EXPECT_FALSE(first.remote);
    if (layout == "plain") {
      EXPECT_DOUBLE_EQ(first.postedHours, 2);
    }
    auto rem = std::find_if(r->begin(), r->end(), [](const auto& j) { return j->id == "4010000102"; });
    ASSERT_NE(rem, r->end());
    EXPECT_TRUE((*rem)->remote);
  }

  // Page 2 asks from the 26th result on; a page without results is dumped.
  world_->sites.ClearRequests();
  // The last argument is the page number. A page without results is a success with an empty list,
  // not an error, and it takes a single request.
  auto r2 = portal_->Search("data engineer", {"Pune"}, false, 1, 2);
  ASSERT_TRUE(r2) << r2.error().message();
  EXPECT_TRUE(r2->empty());
  auto calls = world_->sites.RequestsTo(FakeLinkedIn::kHost, "/jobs/search/");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(EndsWith(calls[0].target, "&sortBy=DD&start=25")) << calls[0].target;
  EXPECT_EQ(debugFiles(portal_->profile(), "_linkedin_search_empty.").size(), 2u);

  // A debug folder that is a link: the dump is skipped with one warning, nothing goes through it.
  testing::TempFolder outside("qv-outside");
  const std::string debug = portal_->profile().DebugDir();
  // The real folder with the earlier dumps has to go first, because a link cannot be created over
  // an existing path.
  std::filesystem::remove_all(debug);
  std::filesystem::create_directory_symlink(outside.path(), debug);
  // The log is shared by the whole suite; clearing it makes the count of one below refer to this
  // search alone.
  world_->log.Clear();
  // Page 3 is empty too, so it asks for another dump. The search still has to succeed when the
  // dump cannot be written.
  ASSERT_TRUE(portal_->Search("data engineer", {"Pune"}, false, 1, 3));
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  EXPECT_EQ(world_->log.Count("warn: debug dump search_empty skipped: " + config::DataName(debug) +
                              " is a link, not a folder: it points to " + outside.path()),
            1)
      << world_->Log();
  // Removes the link itself and not the folder it points to, so later tests do not find a link in
  // place of their debug folder.
  std::filesystem::remove(debug);
}

TEST_F(LinkedInDriver, DetailsInBothLayouts) {
  auto& fake = world_->fake;
  auto easy = DataJob("4020000001");
  // The title holds a " | " of its own and must come back whole.
  easy.title = "Lead Data Engineer | Spark";
  // An age of 30 hours is expected back as 24, one whole day.
  easy.postedHours = 30;
  fake.AddJob(easy);
  auto company = DataJob("4020000002", "company");
  // This value makes the page read back as 100 applicants, where the easy job gives its plain 42.
  company.applicants = -1;
  fake.AddJob(company);
  fake.AddJob(DataJob("4020000003", "applied"));

  for (std::string layout : {"classic", "plain"}) {
    SCOPED_TRACE(layout);
    fake.SetLayout(layout);
    auto j = jobFor("4020000001");
    ASSERT_FALSE(portal_->FetchDetails(*j));
    EXPECT_EQ(j->title, "Lead Data Engineer | Spark");
    EXPECT_EQ(j->company, "Firm 001");
    EXPECT_EQ(j->applyType, "easy");
    EXPECT_EQ(j->applicants, 42);
    EXPECT_DOUBLE_EQ(j->postedHours, 24);
    EXPECT_TRUE(Contains(j->description, "Airflow for job 4020000001")) << j->description;

    auto c = jobFor("4020000002");
    ASSERT_FALSE(portal_->FetchDetails(*c));
    EXPECT_EQ(c->applyType, "company_site");
    EXPECT_EQ(c->applicants, 100);

    auto a = jobFor("4020000003");
    ASSERT_FALSE(portal_->FetchDetails(*a));
    EXPECT_EQ(a->applyType, "already_applied");
  }

  // A page that came up blank is dumped and reported.
  auto broken = DataJob("4020000999");
  broken.blank = true;
  fake.AddJob(broken);
  auto gone = jobFor("4020000999");
  // The error is returned, and the two dump files carry the job's id in their names, so the failed
  // page can be found later.
  Error e = portal_->FetchDetails(*gone);
  EXPECT_EQ(e.message(), "job page did not load");
  EXPECT_EQ(debugFiles(portal_->profile(), "_linkedin_job_4020000999.").size(), 2u);
}

// Apply gets a job whose details were never fetched and finds the applied state on the page
// itself. The result counts as "applied", yet the fake sees neither a click nor a new application.
TEST_F(LinkedInDriver, AlreadyAppliedNeedsNoClick) {
  world_->fake.AddJob(DataJob("4030000001", "applied"));
  auto j = jobFor("4030000001");
  auto a = answerer();
  auto r = portal_->Apply(*j, *a);
  EXPECT_EQ(r.status, "applied");
  EXPECT_EQ(r.detail, "already applied on LinkedIn");
  EXPECT_EQ(world_->fake.ApplyClicks("4030000001"), 0);
  EXPECT_TRUE(world_->fake.Applications().empty());
}

TEST_F(LinkedInDriver, EasyApplyFillsTheDialogInBothLayouts) {
  auto& fake = world_->fake;
  fake.AddJob(DataJob("4040000001"));
  fake.AddJob(DataJob("4040000002"));
  int n = 0;
  for (std::string layout : {"classic", "plain"}) {
    SCOPED_TRACE(layout);
    fake.SetLayout(layout);
    // Each layout needs its own job, because the first is already applied for after its pass. The
    // first pass picks 4040000001 and leaves n at 1, the second picks 4040000002 and leaves n at
    // 2; n is then also the number of applications expected below.
    std::string id = n++ ? "4040000002" : "4040000001";
    auto j = jobFor(id);
    ASSERT_FALSE(portal_->FetchDetails(*j));
    auto a = answerer();
    auto r = portal_->Apply(*j, *a);
    EXPECT_EQ(r.status, "applied") << r.detail << "\n" << world_->Log();
    EXPECT_EQ(r.detail, "applied (LinkedIn Easy Apply)");
    EXPECT_EQ(fake.ApplyClicks(id), 1);
    auto apps = fake.Applications();
    ASSERT_EQ(apps.size(), static_cast<size_t>(n));
    const auto& f = apps.back().fields;
    EXPECT_EQ(apps.back().jobID, id);
    // These are the values the fake received, not what the page showed. A field that was never
    // sent makes at() throw, which fails the test.
    EXPECT_EQ(f.at("phone"), "9876543210");
    EXPECT_EQ(f.at("yearsPython"), "4");
    EXPECT_EQ(f.at("commute"), "Yes");
    EXPECT_EQ(f.at("notice"), "1 month");
    EXPECT_EQ(f.at("email"), "asha@example.com");
    EXPECT_EQ(f.at("resume"), "resume.txt");
  }
}

// Without a form callback the driver gets as far as the Easy Apply form, sends nothing and leaves
// the job to the user. The apply type, unset in jobFor, shows that Apply read the page on its own.
TEST_F(LinkedInDriver, EasyApplyWithoutAPlannerGoesToTheUser) {
  world_->fake.AddJob(DataJob("4050000001"));
  auto j = jobFor("4050000001");
  auto a = answerer(false);
  auto r = portal_->Apply(*j, *a);  // not on the job's page yet: it is read first
  EXPECT_EQ(r.status, "needs_manual");
  EXPECT_EQ(r.detail, "LinkedIn Easy Apply: AI could not read the form - apply by hand");
  EXPECT_EQ(j->applyType, "easy");
  EXPECT_TRUE(world_->fake.Applications().empty());
}

TEST_F(LinkedInDriver, CompanySiteApplyInTheTabItOpens) {
  world_->fake.AddJob(DataJob("4060000001", "company"));
  auto j = jobFor("4060000001");
  ASSERT_FALSE(portal_->FetchDetails(*j));
  ASSERT_EQ(j->applyType, "company_site");
  auto a = answerer();
  auto r = portal_->ApplyCompanySite(*j, *a);
  EXPECT_EQ(r.status, "applied") << r.detail << "\n" << world_->Log();
  // FetchDetails knew only that the job is applied for elsewhere; the address is taken from the
  // tab that the Apply button opened.
  EXPECT_EQ(j->companyURL, std::string("http://") + linkedintest::kCareersHost + "/apply/4060000001");
  auto got = world_->CareersApplications();
  ASSERT_EQ(got.size(), 1u);
  // A space in a form body may arrive as "+" or as "%20"; either is right.
  EXPECT_TRUE(Contains(got[0], "name=Asha+Rao") || Contains(got[0], "name=Asha%20Rao")) << got[0];
  // The company tab is closed again.
  auto ws = ReadFile(browser::WsFile(portal_->profile()));
  ASSERT_TRUE(ws);
  std::string hostPort = TrimASCII(*ws).substr(5);
  hostPort = hostPort.substr(0, hostPort.find('/'));
  bool closed = false;
  // The tab may close a moment after the call returns, so this looks up to 50 times, 100 ms apart.
  // An empty list does not count as closed, since it may also mean that the browser gave no
  // answer.
  for (int i = 0; i < 50 && !closed; ++i) {
    auto urls = browser::PageURLs(hostPort);
    closed = !urls.empty() && std::none_of(urls.begin(), urls.end(), [](const std::string& u) {
      return Contains(u, linkedintest::kCareersHost);
    });
    if (!closed) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(closed);

  // A tab that never shows a web page is not the company's.
  auto blankJob = DataJob("4060000003", "company");
  blankJob.companyURL = "about:blank";
  world_->fake.AddJob(blankJob);
  auto b = jobFor("4060000003");
  ASSERT_FALSE(portal_->FetchDetails(*b));
  // The job stays with the user and its companyURL stays empty, so "about:blank" is never kept as
  // the company's address.
  r = portal_->ApplyCompanySite(*b, *a);
  EXPECT_EQ(r.status, "needs_manual");
  EXPECT_EQ(r.detail, "company site - the company page did not open");
  EXPECT_TRUE(b->companyURL.empty()) << b->companyURL;

  // A job page without the Apply button.
  world_->fake.AddJob(DataJob("4060000002"));
  auto e = jobFor("4060000002");
  // Marking the job as applied takes the Apply button off its page, which gives the driver nothing
  // to click.
  world_->fake.SetApplied({"4060000002"});
  ASSERT_FALSE(portal_->FetchDetails(*e));
  r = portal_->ApplyCompanySite(*e, *a);
  EXPECT_EQ(r.status, "needs_manual");
  EXPECT_EQ(r.detail, "company site - LinkedIn's Apply button not found");
}

// The tracker page is the first source of applied ids, and the saved-jobs list stands in when it
// cannot be used. Comparing sets leaves order and repeats out of it.
TEST_F(LinkedInDriver, AppliedListFromTheTrackerOrTheSavedJobs) {
  auto& fake = world_->fake;
  std::vector<std::string> ids;
  for (int i = 0; i < 23; ++i) ids.push_back(std::to_string(4070000001LL + i));
  fake.SetApplied(ids);
  auto got = portal_->AppliedJobIDs();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, std::set<std::string>(ids.begin(), ids.end()));
  // The tracker alone gave all 23 ids, so the second source must not be read at all.
  EXPECT_TRUE(world_->sites.RequestsTo(FakeLinkedIn::kHost, "/my-items/saved-jobs/").empty());

  for (std::string mode : {"nocount", "gone"}) {
    SCOPED_TRACE(mode);
    fake.SetTracker(mode);
    world_->sites.ClearRequests();
    got = portal_->AppliedJobIDs();
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, std::set<std::string>(ids.begin(), ids.end()));
    auto pages = world_->sites.RequestsTo(FakeLinkedIn::kHost, "/my-items/saved-jobs/");
    // The 23 ids come in pages of ten: starts 0, 10 and 20 give 10, 10 and 3. The short third page
    // ends the reading.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(EndsWith(pages[2].target, "?cardType=APPLIED&start=20")) << pages[2].target;
  }

  // Nothing applied yet: the count says so and nothing more is read.
  fake.SetTracker("count");
  fake.SetApplied({});
  world_->sites.ClearRequests();
  got = portal_->AppliedJobIDs();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->empty());
  EXPECT_TRUE(world_->sites.RequestsTo(FakeLinkedIn::kHost, "/my-items/saved-jobs/").empty());
  // An empty list that agrees with a count of zero is a proper answer, so no dump reports it as
  // unread.
  EXPECT_TRUE(debugFiles(portal_->profile(), "applied_list_unread").empty());
}

TEST_F(LinkedInDriver, SignInPagesAndSecurityChecksEndTheRun) {
  auto& fake = world_->fake;
  fake.AddJob(DataJob("4080000001"));
  // EnsureLoggedIn returns an error object, so false means signed in.
  EXPECT_FALSE(portal_->EnsureLoggedIn());

  fake.SetSignedIn(false);
  const std::string hint = "(LinkedIn: click \"Connect LinkedIn\" and sign in once)";
  Error e = portal_->EnsureLoggedIn();
  // is() recognises the kind of error even with the hint added to its text. The engine can
  // therefore test for ErrNotLoggedIn while the user reads what to click.
  EXPECT_TRUE(is(e, engine::ErrNotLoggedIn)) << e.message();
  EXPECT_EQ(e.message(), engine::ErrNotLoggedIn.message() + " " + hint);
  auto s = portal_->Search("data engineer", {"Pune"}, false, 1, 1);
  ASSERT_FALSE(s);
  EXPECT_TRUE(is(s.error(), engine::ErrNotLoggedIn));
  EXPECT_EQ(s.error().message(), engine::ErrNotLoggedIn.message() + " " + hint);
  auto applied = portal_->AppliedJobIDs();
  ASSERT_FALSE(applied);
  EXPECT_TRUE(is(applied.error(), engine::ErrNotLoggedIn));
  auto a = answerer();
  // Apply has no error to return, so the same sign-in failure arrives as the status "blocked" with
  // the full message as its detail.
  auto r = portal_->Apply(*jobFor("4080000001"), *a);
  EXPECT_EQ(r.status, "blocked");
  EXPECT_EQ(r.detail, engine::ErrNotLoggedIn.message() + " " + hint);
  // Signed in again, so the checkpoint is the only thing left that can stop the calls below.
  fake.SetSignedIn(true);

  // The check may appear at an address of its own or in place of the page asked for. Both have to
  // give ErrBlocked, since an address test alone would miss the second.
  for (std::string kind : {"redirect", "page"}) {
    SCOPED_TRACE(kind);
    fake.SetCheckpoint(kind);
    e = portal_->EnsureLoggedIn();
    EXPECT_TRUE(is(e, engine::ErrBlocked)) << e.message();
    auto f = jobFor("4080000001");
    r = portal_->Apply(*f, *a);
    EXPECT_EQ(r.status, "blocked") << r.detail;
    e = portal_->FetchDetails(*f);
    EXPECT_TRUE(is(e, engine::ErrBlocked)) << e.message();
  }
  // Covers the signed-out attempt and both checkpoints: none of them got as far as the Apply
  // button.
  EXPECT_EQ(fake.ApplyClicks("4080000001"), 0);
}

TEST_F(LinkedInDriver, SignInWindowReachesTheFeed) {
  // What the sign-in window sees: the feed sends a signed-out browser to the sign-in page,
  // whose form leads back to the feed; SignedInURL tells the two apart.
  world_->fake.SetSignedIn(false);
  auto lease = browser::OpenBrowser(Context::Background(), profile_, nullptr);
  ASSERT_TRUE(lease) << lease.error().message();
  auto tab = lease->tab;
  // Gives an empty string when the script fails or returns no string, as can happen while a page
  // is being replaced. The loop below then simply tries again.
  auto href = [&] {
    auto r = tab->Evaluate(Context::Background().WithTimeout(10s), "location.href");
    if (!r) return std::string();
    auto j = ParseJson(*r);
    return j && j->is_string() ? j->get<std::string>() : std::string();
  };
  ASSERT_FALSE(tab->Navigate(Context::Background().WithTimeout(30s), FakeLinkedIn::BaseURL() + "/feed/"));
  EXPECT_TRUE(Contains(href(), "/login?session_redirect=")) << href();
  EXPECT_FALSE(linkedin::SignedInURL(href()));
  // The script ends in true to give Evaluate a plain value; the form's submit then loads the next
  // page on its own time, hence the wait below.
  ASSERT_TRUE(tab->Evaluate(Context::Background().WithTimeout(10s),
                            "document.getElementById('username').value='asha@example.com';"
                            "document.getElementById('password').value='pw';"
                            "document.querySelector('form').submit();true"));
  bool in = false;
  // Up to 100 looks with 100 ms of real time before each, at least ten seconds before it gives up.
  for (int i = 0; i < 100 && !in; ++i) {
    std::this_thread::sleep_for(100ms);
    in = linkedin::SignedInURL(href());
  }
  EXPECT_TRUE(in) << href();
  EXPECT_TRUE(EndsWith(href(), "/feed/")) << href();
  // The tab is given back before open() starts a portal on the same profile, which then has to
  // find the session left by the form.
  lease->release();
  // The signed-in session also counts for the driver.
  open();
  EXPECT_FALSE(portal_->EnsureLoggedIn());
}

// The delay between actions never goes below 4 to 9 seconds, whatever the profile says: 0 to 0 and
// 2 to 5 both become 4 to 9, while 5 to 10 is above the floor at both ends and stays.
TEST_F(LinkedInDriver, ActionDelayFloor) {
  EXPECT_EQ(portal_->pace().Action().low, 4);  // the profile's 0 to 0 s
  EXPECT_EQ(portal_->pace().Action().high, 9);
  profile_.limits.delayBetweenActionsSec = {2, 5};
  // The limits are taken over when the portal opens, so a changed profile_ needs a new one.
  open();
  EXPECT_EQ(portal_->pace().Action().low, 4);
  EXPECT_EQ(portal_->pace().Action().high, 9);
  // The portal's own profile holds the raised values too, so code reading the limits there agrees
  // with the pacer.
  EXPECT_EQ(portal_->profile().limits.delayBetweenActionsSec, (std::vector<double>{4, 9}));
  profile_.limits.delayBetweenActionsSec = {5, 10};
  open();
  EXPECT_EQ(portal_->pace().Action().low, 5);
  EXPECT_EQ(portal_->pace().Action().high, 10);
  EXPECT_EQ(profile_.limits.delayBetweenActionsSec, (std::vector<double>{5, 10}));  // the caller's copy stays
}

}  // namespace
}  // namespace quorvel
