// The Naukri driver in a real Chromium against the fake Naukri on loopback.
#include "naukri/driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "browser/browser.h"
#include "config/profile.h"
#include "fakes/naukri_site.h"
#include "fakes/sites.h"
#include "naukri/fake_naukri_suite.h"
#include "naukri/portal.h"
#include "naukri/seams.h"
#include "platform/cdp/helpers.h"
#include "support/log_lines.h"
#include "support/time_bound.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using fakes::FakeJob;
using fakes::FakeNaukri;

// Each element tests one selector rule. The hidden b3 comes before b1 with the same text, b1 has
// blanks and capitals around its word, box2 passes its invisibility on to its span, and the last
// box has no size although its button does.
const char* kButtons = R"(<!doctype html><html><body>
<button id="b3" style="display:none">Apply</button>
<button id="b1" onclick="window.clicked='b1'">  APPLY  </button>
<button id="b2">Apply now</button>
<button id="b4">Apply on company site</button>
<div class="box"><span class="in" id="s1">inner</span></div>
<div class="box2" style="visibility:hidden"><span class="in" id="s2">x</span></div>
<div id="empty" style="width:0;height:0;overflow:hidden"><button>Applied</button></div>
</body></html>)";

// The fake sites and the clock hooks are set up once for the suite, while each test resets the
// fake and opens its own portal. A test may therefore close its portal or change the site, but
// must put back any hook it removes.
class DriverTest : public testing::FakeNaukriSuite {
 protected:
  static void SetUpTestSuite() {
    StartSuite([](fakes::Sites& sites) {
      sites.Page(FakeNaukri::kHost, "/_t/buttons", kButtons);
      // A search answer cut off after its headers: its load fails.
      sites.Get(FakeNaukri::kHost, "/jobapi/v3/search/cut",
                [](const httplib::Request&, httplib::Response& res) {
                  // The answer promises 100000 bytes, delivers the 15 of its opening and then
                  // gives up. The browser thus sees good headers followed by a failed load.
                  res.set_content_provider(100000, "application/json",
                                           [](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset == 0) sink.write("{\"jobDetails\":[", 15);
                                             return false;
                                           });
                });
    });
    // The driver's pauses and polls pass at once: a sleep moves the clock on instead.
    SetClockForTest(
        [] { return std::chrono::system_clock::now() + std::chrono::nanoseconds(offsetNs_.load()); });
    // Returning the context's error matters: with no real waiting, this is how a polling loop
    // learns that it was cancelled.
    SetSleepForTest([](const Context& ctx, std::chrono::nanoseconds d) {
      offsetNs_ += d.count();
      return ctx.Err();
    });
  }
  // Both hooks belong to the process, so leaving them in place would give the next suite a shifted
  // clock and sleeps that do not wait.
  static void TearDownTestSuite() {
    SetSleepForTest(nullptr);
    SetClockForTest(nullptr);
    StopSuite();
  }

  void SetUp() override {
    // A fatal failure inside a helper only leaves the helper; this wrapper makes it end SetUp too,
    // before a portal is opened on a broken world.
    ASSERT_NO_FATAL_FAILURE(ResetForTest());
    // Comes back as experience=4 in the search address checked further down.
    profile_.search.experienceYears = 4;
    auto p = naukri::Open(Context::Background(), profile_, log_.Logger());
    ASSERT_TRUE(p) << p.error().message();
    portal_ = std::move(*p);
  }
  void TearDown() override {
    // The portal is empty when SetUp failed early. A test may also have closed it already, so this
    // can be a second Close.
    if (portal_) portal_->Close();
    portal_.reset();
    // These two limits are static and outlive the portal, so a short limit set by one test would
    // otherwise cut off the next.
    naukri::detail::SetNavigateLimitForTest(0ms);
    cdp::Page::SetAwaitCapForTest(0ms);
  }

  static FakeJob job(const std::string& id, const std::string& city, const std::string& type = "easy") {
    FakeJob j;
    j.id = id;
    j.locations = {city};
    j.applyType = type;
    // The age is taken from the shifted clock, the same one the driver reads, so it comes out as
    // 10 hours however far earlier tests moved the time.
    j.createdMs =
        std::chrono::duration_cast<std::chrono::milliseconds>((Now() - 10h).time_since_epoch()).count();
    return j;
  }
  // Lets the listeners see the last events and fetch the bodies.
  void settle() {
    // These are real sleeps, not the driver's hook, because the browser's events arrive in real
    // time. The first one is needed since the count of pending bodies is also 0 before any event
    // has come; after it the wait is at most 50 times 100 ms, or 5 seconds.
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 50 && page().PendingBodies() > 0; ++i) std::this_thread::sleep_for(100ms);
  }
  // Holds the page's own calls and the driver's replays alike; tests tell them apart by the cities
  // in the target.
  std::vector<fakes::Recorded> searchCalls() {
    return sites_->RequestsTo(FakeNaukri::kHost, FakeNaukri::kSearchAPI);
  }
  // Asks the helper object in the page for the first match and gives its id. An empty text can
  // mean no match, an element without an id or a failed script, so a check for "" is weaker than
  // one for an id.
  std::string findID(const std::vector<std::string>& sel) {
    return page()
        .Eval<std::string>("(function(){var e=window.__qv.find(" + cdp::JSList(sel) +
                           ");return e?e.id:'';})()")
        .value_or("");
  }
  // The reference is good only while portal_ lives.
  cdp::Page& page() { return portal_->driver().page(); }

  // Grows with each skipped sleep and is not reset between tests, so tests may compare differences
  // of Now() but not its value. It is atomic so that one thread can read the clock while another
  // adds a sleep.
  static inline std::atomic<long long> offsetNs_{0};
};

TEST_F(DriverTest, LoginCheckAndBlockPages) {
  EXPECT_FALSE(portal_->EnsureLoggedIn());
  // The short page counts as a block, and the phrase that gave it away ends the message in quotes.
  fake_->SetBlock("short");
  Error e = portal_->EnsureLoggedIn();
  EXPECT_TRUE(is(e, engine::ErrBlocked)) << e.message();
  EXPECT_TRUE(EndsWith(e.message(), " (\"captcha\")")) << e.message();
  // Search must report the block itself; an empty result would look like a search without hits.
  auto r = portal_->Search("Data Engineer", {"Pune", "Delhi"}, false, 1, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), engine::ErrBlocked)) << r.error().message();
  fake_->SetBlock("long");  // mentions captcha, but is a real page
  EXPECT_FALSE(portal_->EnsureLoggedIn());
  // The block is lifted before the logout so that the next error can only come from the missing
  // login.
  fake_->SetBlock("");
  fake_->SetLoggedIn(false);
  e = portal_->EnsureLoggedIn();
  EXPECT_TRUE(is(e, engine::ErrNotLoggedIn)) << e.message();
  r = portal_->Search("Data Engineer", {"Pune"}, false, 1, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), engine::ErrNotLoggedIn)) << r.error().message();
}

TEST_F(DriverTest, InteractiveLoginWaitsForTheHomePage) {
  // The user has logged in: the login page goes on to the home page.
  EXPECT_FALSE(portal_->InteractiveLogin());
  EXPECT_TRUE(log_.Has("info: Log in to Naukri in the browser window (password or OTP as usual)."));
  EXPECT_TRUE(Contains(page().Location(), "/mnjuser/homepage")) << page().Location();
  // Nobody logs in: ten minutes (of the driver's clock) later it gives up.
  fake_->SetLoggedIn(false);
  // Taken from the driver's clock, on which ten minutes pass by skipped sleeps. A steady clock
  // would show only a short time.
  auto start = Now();
  Error e = portal_->InteractiveLogin();
  EXPECT_EQ(e.message(), "timed out waiting for login");
  EXPECT_GE(Now() - start, 10min);
  // A closed driver ends the wait with the cancellation.
  portal_->Close();
  // The site is still logged out, so without the cancellation this call would run into the same
  // time-out as before.
  e = portal_->InteractiveLogin();
  EXPECT_TRUE(IsCanceled(e)) << e.message();
}

TEST_F(DriverTest, LoginRedirectCountsEvenAfterANavigationTimeOut) {
  fake_->SetLoggedIn(false);
  // The login page needs 6000 ms to finish while navigation may take 1500 ms, so the time-out
  // surely comes first. The address reached by then must decide the error, or a lost login would
  // be reported as a slow page.
  fake_->SetLoginSlowMs(6000);
  naukri::detail::SetNavigateLimitForTest(1500ms);
  Error e = portal_->driver().navigate(FakeNaukri::BaseURL() + "/mnjuser/homepage");
  EXPECT_TRUE(is(e, engine::ErrNotLoggedIn)) << e.message();
  // The time-out ended the navigation: the login page is still loading its slow image.
  EXPECT_NE(page().Eval<std::string>("document.readyState").value_or(""), "complete");
}

TEST_F(DriverTest, SelectorTextRules) {
  ASSERT_FALSE(portal_->driver().navigate(FakeNaukri::BaseURL() + "/_t/buttons"));
  // text= compares the whole text, trimmed and in any letter case. "  APPLY  " matches, "Apply
  // now" does not, and b3 is passed over because it is hidden.
  EXPECT_EQ(findID({"button|text=Apply"}), "b1");
  EXPECT_EQ(findID({"button|text=apply now"}), "b2");
  EXPECT_EQ(findID({"button|contains=company site"}), "b4");
  EXPECT_EQ(findID({"#b3", "#nothing", "button|text=Apply"}), "b1");  // hidden entries are skipped
  // The part after >> is looked for inside what the part before it finds.
  EXPECT_EQ(findID({"div.box >> span.in"}), "s1");
  // The first entry finds only a hidden span and the second is not valid CSS. Neither stops the
  // search, so a bad entry in a user's list does not disable those after it.
  EXPECT_EQ(findID({"div.box2 >> span.in", "((not css", "#b2"}), "b2");
  EXPECT_EQ(findID({"#empty button", "#none"}), "");  // a zero-sized box hides its content
  EXPECT_FALSE(page().Visible({"#b3"}));
  // One visible match among the entries is enough.
  EXPECT_TRUE(page().Visible({"#b3", "#b4"}));
  EXPECT_TRUE(page().Click({"button|text=Apply"}));
  // Shows that the click reached the page's own handler, not merely that an element was found.
  EXPECT_EQ(page().Eval<std::string>("window.clicked||''").value_or(""), "b1");
  EXPECT_FALSE(page().Click({"#none"}));
  EXPECT_TRUE(page().ClickIn({"div.box"}, {"span"}));
  // The span is there, but its container is invisible, so nothing is clicked.
  EXPECT_FALSE(page().ClickIn({"div.box2"}, {"span"}));
  // Values reach the page as JSON: a quote in a selector cannot break out of the script.
  EXPECT_EQ(findID({"button|text=x\"]);window.pwned=1;(["}), "");
  // The fallback is true, so a script that fails to run fails the check and cannot pass for a
  // clean page.
  EXPECT_FALSE(page().Eval<bool>("!!window.pwned").value_or(true));
  // A script of the wrong type or that throws gives an error.
  auto wrong = page().Eval<long long>("'text'");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "the page script did not give a number");
  auto thrown = page().Eval<std::string>("(function(){throw new Error('boom')})()");
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(Contains(thrown.error().message(), "boom")) << thrown.error().message();
}

TEST_F(DriverTest, QueuesKeepEightAndOnlySuccesses) {
  ASSERT_FALSE(
      portal_->driver().navigate(FakeNaukri::BaseURL() + "/mnjuser/homepage"));  // the session cookie
  // Sends n searches in parallel, with the headers and the cookie, and reads every body, since an
  // unread one may never finish loading. It then settles, so that the driver has seen all answers
  // before the caller counts them.
  auto fire = [&](int n) {
    std::string s =
        "(async function(){var o={headers:{appid:'109',systemid:'Naukri',nkparam:'qv-nk-4d1e'},"
        "credentials:'include'};var a=[];for(var i=0;i<" +
        std::to_string(n) +
        ";i++)a.push(fetch('/jobapi/v3/search?k='+i,o).then(function(r){return r.text();}));"
        "await Promise.all(a);return true;})()";
    ASSERT_TRUE(page().Eval<bool>(s).value_or(false));
    settle();
  };
  // Empties the queue so that the count below starts from nothing.
  page().Drain(std::string(naukri::kSearch));
  fire(9);
  int got = 0;
  while (page().Await(std::string(naukri::kSearch), 300ms)) ++got;
  // Nine answers arrived and the queue holds eight, so the wait after the eighth runs out.
  EXPECT_EQ(got, 8);

  fire(3);
  // The three answers were already queued, so the wait that follows must time out and not hand
  // over an old one.
  page().Drain(std::string(naukri::kSearch));
  EXPECT_FALSE(page().Await(std::string(naukri::kSearch), 300ms));

  // Answers with an error status must not enter the queue, or a refused call would be read as
  // search results.
  fake_->SetSearchAPI("403");
  fire(3);
  EXPECT_FALSE(page().Await(std::string(naukri::kSearch), 300ms));
  // A load that fails after its response began leaves nothing waiting for a body.
  ASSERT_TRUE(page()
                  .Eval<bool>("fetch('/jobapi/v3/search/cut').then(function(r){return r.text();})"
                              ".then(function(){return true;},function(){return true;})")
                  .value_or(false));
  // The script above gives true whether the fetch worked or not, so only the checks from here on
  // say how the driver took the failure. A body left pending would hold up later waits.
  settle();
  EXPECT_EQ(page().PendingBodies(), 0u);
  EXPECT_FALSE(page().Await(std::string(naukri::kSearch), 300ms));
}

TEST_F(DriverTest, SearchReadsThePortalsJson) {
  FakeJob a = job("200000000001", "Pune");
  a.salaryLabel = "12-20 Lacs PA";
  a.maxSalary = 2000000;
  fake_->AddJob(a);
  FakeJob b = job("200000000002", "Pune");
  b.hideSalary = true;
  // With neither form of creation date, only the footer label is left to give the age: 3 days are
  // the 72 hours expected below.
  b.createdMs = 0;
  b.createdText = "";
  b.footerLabel = "3 days ago";
  fake_->AddJob(b);
  fake_->AddJob(job("200000000003", "Mumbai"));
  auto r = portal_->Search("Data Engineer", {"Pune"}, false, 7, 1);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  const auto& j = *(*r)[0];
  EXPECT_EQ(j.id, "200000000001");
  EXPECT_EQ(j.url, FakeNaukri::BaseURL() + FakeNaukri::JobPath(a));
  // 2000000 rupees / 100000 = 20 lakhs.
  EXPECT_DOUBLE_EQ(j.salaryMaxLPA, 20);
  EXPECT_EQ(j.salary, "12-20 Lacs PA");
  EXPECT_NEAR(j.postedHours, 10, 0.1);
  EXPECT_EQ(j.expMin, 3);
  EXPECT_EQ(j.skills, (std::vector<std::string>{"python", "spark", "sql"}));
  EXPECT_EQ((*r)[1]->salaryMaxLPA, 0);
  EXPECT_EQ((*r)[1]->postedHours, 72);
  EXPECT_FALSE((*r)[0]->remote);
  // The page's own call, with its own headers.
  auto calls = searchCalls();
  // With one city the page's own call already answers the whole search, so there is no second one.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(Contains(calls[0].target, "location=pune")) << calls[0].target;
  EXPECT_EQ(fake_->RefusedCalls(), 0);

  // Remote: no city in the address, every job marked remote.
  FakeJob c = job("200000000004", "Hyderabad");
  c.remote = true;
  fake_->AddJob(c);
  // The counts below must cover the remote search alone.
  sites_->ClearRequests();
  // Two cities would normally bring a replayed call; the remote flag makes them irrelevant.
  r = portal_->Search("Data Engineer", {"Pune", "Delhi"}, true, 3, 1);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]->id, "200000000004");
  EXPECT_TRUE((*r)[0]->remote);
  auto pages = sites_->RequestsTo(FakeNaukri::kHost, "/data-engineer-jobs");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].target, "/data-engineer-jobs?experience=4&jobAge=3&k=Data+Engineer&sort=f&wfhType=2");
  EXPECT_EQ(searchCalls().size(), 1u);  // no replay for a remote search
}

TEST_F(DriverTest, SeveralCitiesTakeOneReplayedCall) {
  // Real time on the replay path, and answers the size of the portal's own (long descriptions):
  // a page fetch whose body is never read does not finish loading.
  SetSleepForTest(nullptr);
  // With both hooks gone, the sleeps on this path really wait, and the time measured below means
  // something.
  SetClockForTest(nullptr);
  std::string longText = "<p>" + std::string(300000, 'x') + "</p>";
  for (auto [id, city] :
       {std::pair{"300000000001", "Pune"}, {"300000000002", "Navi Mumbai"}, {"300000000003", "Delhi"}}) {
    FakeJob j = job(id, city);
    j.description = longText;
    fake_->AddJob(j);
  }
  // The steady clock is not touched by the hooks, so it measures the real duration.
  auto start = std::chrono::steady_clock::now();
  auto r = portal_->Search("Data Engineer", {"Pune", "Navi Mumbai"}, false, 7, 1);
  auto took = std::chrono::steady_clock::now() - start;
  // The hooks go back before the first assertion, which could leave the test early and let the
  // rest of the suite wait in real time.
  SetClockForTest(
      [] { return std::chrono::system_clock::now() + std::chrono::nanoseconds(offsetNs_.load()); });
  SetSleepForTest([](const Context& ctx, std::chrono::nanoseconds d) {
    offsetNs_ += d.count();
    return ctx.Err();
  });
  ASSERT_TRUE(r) << r.error().message();
  // A set, because the order in which a joint answer lists the cities is of no interest here.
  std::set<std::string> ids;
  for (auto& j : *r) ids.insert(j->id);
  EXPECT_EQ(ids, (std::set<std::string>{"300000000001", "300000000002"}));
  // The page's own call names only the first city; the joined pair marks the driver's replay.
  int replays = 0;
  for (auto& c : searchCalls())
    if (Contains(c.target, "location=pune%2Cnavi%20mumbai")) ++replays;
  EXPECT_EQ(replays, 1);
  EXPECT_EQ(fake_->RefusedCalls(), 0);  // the captured headers and the cookie went along
  EXPECT_FALSE(log_.Has("info:   (searching city by city)"));
  // One page load and one replayed call, without waiting out the answer's time limit.
  EXPECT_EQ(sites_->RequestsTo(FakeNaukri::kHost, "/data-engineer-jobs-in-pune").size(), 1u);
  EXPECT_EQ(sites_->RequestsTo(FakeNaukri::kHost, "/data-engineer-jobs-in-navi-mumbai").size(), 0u);
  EXPECT_LT(took, testing::TimeBound(9s));
}

TEST_F(DriverTest, RefusedReplayGoesCityByCity) {
  // Only the replay is refused. The page's own call still succeeds, so the driver has the first
  // city and must load a page for each further one.
  fake_->SetSearchAPI("replay403");
  fake_->AddJob(job("400000000001", "Pune"));
  fake_->AddJob(job("400000000002", "Navi Mumbai"));
  auto r = portal_->Search("Data Engineer", {"Pune", "Navi Mumbai"}, false, 7, 1);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  // Results follow the order in which the cities were given.
  EXPECT_EQ((*r)[0]->id, "400000000001");
  EXPECT_EQ((*r)[1]->id, "400000000002");
  EXPECT_TRUE(log_.Has("info:   (searching city by city)"));
  EXPECT_EQ(sites_->RequestsTo(FakeNaukri::kHost, "/data-engineer-jobs-in-navi-mumbai").size(), 1u);
}

TEST_F(DriverTest, CityByCityKeepsTheCitiesReadBeforeAFailure) {
  fake_->SetSearchAPI("replay403");
  fake_->AddJob(job("410000000001", "Pune"));
  fake_->AddJob(job("410000000002", "Delhi"));
  fake_->AddJob(job("410000000003", "Chennai"));
  // An ordinary failure of a later city: the cities before it are kept and the failure logged.
  fake_->SetCityPage("Delhi", "down");
  auto r = portal_->Search("Data Engineer", {"Pune", "Delhi", "Chennai"}, false, 7, 1);
  ASSERT_TRUE(r) << r.error().message();
  // The search counts as a success with Pune's job alone. Delhi failed and Chennai was not tried,
  // as the missing request below confirms.
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]->id, "410000000001");
  EXPECT_TRUE(log_.HasPrefix("warn: search failed 'Data Engineer': page load error ")) << log_.Text();
  EXPECT_EQ(sites_->RequestsTo(FakeNaukri::kHost, "/data-engineer-jobs-in-chennai").size(), 0u);
  // A run-ending failure still ends the search with its error.
  fake_->SetCityPage("Delhi", "short");
  // The same search with a block page in place of the failure: now Pune's job is given up and the
  // error returned, because going on to other searches would be pointless while the portal blocks.
  r = portal_->Search("Data Engineer", {"Pune", "Delhi", "Chennai"}, false, 7, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), engine::ErrBlocked)) << r.error().message();
}

TEST_F(DriverTest, CardsWhenTheJsonIsMissing) {
  // The answer still arrives but yields no jobs, so the driver has to read the cards shown on the
  // page.
  fake_->SetSearchAPI("object");
  fake_->AddJob(job("500000000001", "Pune"));
  fake_->AddJob(job("500000000002", "Pune"));
  auto r = portal_->Search("Data Engineer", {"Pune"}, false, 7, 1);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0]->id, "500000000001");
  EXPECT_EQ((*r)[0]->company, "Acme Analytics");
  // The job was created 10 hours ago according to its JSON, so 48 can only come from the text on
  // the card.
  EXPECT_EQ((*r)[0]->postedHours, 48);
  EXPECT_EQ((*r)[0]->description, "Snippet of Data Engineer");
  EXPECT_EQ((*r)[0]->skills.size(), 3u);

  fake_->SetCardsWithoutID(true);
  r = portal_->Search("Data Engineer", {"Pune"}, false, 7, 1);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[1]->id, "500000000002");  // from the link
}

TEST_F(DriverTest, DetailsAndApplyTypes) {
  FakeJob easy = job("600000000001", "Pune", "easy");
  FakeJob site = job("600000000002", "Pune", "company_site");
  site.companyURL = "https://careers.acme.example/apply/2";
  FakeJob done = job("600000000003", "Pune", "already_applied");
  // The page shows the applied mark and an apply button together. The mark must win, or the driver
  // would apply twice.
  FakeJob both = job("600000000004", "Pune", "applied_and_apply");
  for (auto* j : {&easy, &site, &done, &both}) fake_->AddJob(*j);
  struct {
    FakeJob* fj;
    std::string_view type;
  } cases[] = {{&easy, engine::kApplyEasy},
               {&site, engine::kApplyCompanySite},
               {&done, engine::kApplyAlreadyApplied},
               {&both, engine::kApplyAlreadyApplied}};
  for (auto& c : cases) {
    // A fresh job with just its id and address, so that everything checked below was filled in by
    // FetchDetails.
    auto jp = engine::NewJob();
    jp->id = c.fj->id;
    jp->url = FakeNaukri::BaseURL() + FakeNaukri::JobPath(*c.fj);
    ASSERT_FALSE(portal_->FetchDetails(*jp));
    EXPECT_EQ(jp->applyType, c.type) << c.fj->id;
    EXPECT_EQ(jp->applicants, 1234);
    EXPECT_EQ(jp->description, "Build data pipelines with Spark and Python.");
    EXPECT_EQ(jp->skills.size(), 3u);
    EXPECT_EQ(jp->expMax, 5);
  }
  // Without the detail answer: the page's text.
  fake_->SetDetailAPI("none");
  cdp::Page::SetAwaitCapForTest(1500ms);  // no answer comes: do not wait out the 12 s
  auto jp = engine::NewJob();
  jp->url = FakeNaukri::BaseURL() + FakeNaukri::JobPath(site);
  ASSERT_FALSE(portal_->FetchDetails(*jp));
  EXPECT_EQ(jp->applicants, 1234);  // "Applicants: 1,234"
  EXPECT_EQ(jp->description, "Build data pipelines with Spark and Python.");
  EXPECT_EQ(jp->applyType, engine::kApplyCompanySite);
  // The page's text is enough to tell the kind of application, but not the company's address,
  // which comes with the detail answer.
  EXPECT_EQ(jp->companyURL, "");
  // The first detail answer of the driver was kept as a sample.
  bool sample = false;
  for (auto& f : std::filesystem::directory_iterator(profile_.dir + "/debug"))
    if (EndsWith(f.path().string(), "_job_detail_sample.json")) sample = true;
  EXPECT_TRUE(sample);
  // An address off the portal's hosts is never opened.
  auto off = engine::NewJob();
  off->url = "http://evil.test/job-1";
  Error e = portal_->FetchDetails(*off);
  // The error alone could also come from a failed load; the empty request list below proves that
  // the address was refused beforehand.
  EXPECT_TRUE(e);
  EXPECT_EQ(sites_->RequestsTo("evil.test", "/job-1").size(), 0u);
}

TEST_F(DriverTest, CompanySiteFromTheDetailAnswer) {
  FakeJob site = job("610000000001", "Pune", "company_site");
  site.companyURL = "https://careers.acme.example/apply/9";
  fake_->AddJob(site);
  auto jp = engine::NewJob();
  // The job has no id here: its address is all that FetchDetails needs.
  jp->url = FakeNaukri::BaseURL() + FakeNaukri::JobPath(site);
  ASSERT_FALSE(portal_->FetchDetails(*jp));
  EXPECT_EQ(jp->companyURL, "https://careers.acme.example/apply/9");
}

TEST_F(DriverTest, HistoryPaging) {
  auto ids = [](int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(std::to_string(700000000000LL + i));
    return v;
  };
  // Counts only calls with a page size of 50, leaving out any that the page itself makes to the
  // same address with another size.
  auto driverCalls = [&] {
    int n = 0;
    for (auto& c : sites_->RequestsTo(FakeNaukri::kHost, FakeNaukri::kHistoryAPI))
      if (Contains(c.target, "pageSize=50")) ++n;
    return n;
  };
  // With a total, 120 rows take three calls of 50, 50 and 20, and exactly 50 rows take one,
  // without a further call for an empty page. Without a total the driver stops after the first
  // page, so it gets 50 of the 120.
  struct {
    int rows;
    bool count;
    int calls;
    size_t got;
  } cases[] = {{120, true, 3, 120}, {50, true, 1, 50}, {120, false, 1, 50}};
  for (auto& c : cases) {
    // Requests add up over the test, so each case starts with an empty record.
    sites_->ClearRequests();
    fake_->SetHistory(ids(c.rows), c.count);
    auto r = portal_->AppliedJobIDs();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->size(), c.got) << c.rows;
    EXPECT_EQ(driverCalls(), c.calls) << c.rows;
  }
  EXPECT_EQ(fake_->RefusedCalls(), 0);
}

TEST_F(DriverTest, DumpDebugWritesBothFiles) {
  ASSERT_FALSE(portal_->driver().navigate(FakeNaukri::BaseURL() + "/_t/buttons"));
  // The label becomes part of a file name, so its blank and its slash turn into underscores; a
  // slash left in would point into another folder.
  portal_->DumpDebug("no button/123");
  int found = 0;
  for (auto& f : std::filesystem::directory_iterator(profile_.dir + "/debug")) {
    std::string n = f.path().filename().string();
    if (EndsWith(n, "_no_button_123.png") || EndsWith(n, "_no_button_123.html")) ++found;
  }
  EXPECT_EQ(found, 2);

  // A debug folder that is a link: the dump is skipped with one warning, nothing goes through it.
  testing::TempFolder outside("qv-outside");
  // The first dump made a real folder here, which must go before a link can take its name.
  std::filesystem::remove_all(profile_.dir + "/debug");
  std::filesystem::create_directory_symlink(outside.path(), profile_.dir + "/debug");
  log_.Clear();
  portal_->DumpDebug("no button/124");
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  EXPECT_EQ(
      log_.Count("warn: debug dump no_button_124 skipped: profiles/tester/debug is a link, not a folder: "
                 "it points to " +
                 outside.path()),
      1)
      << log_.Text();
  // Removes the link itself and not the folder it points to, so that nothing later writes through
  // it.
  std::filesystem::remove(profile_.dir + "/debug");
}

}  // namespace
}  // namespace quorvel
