// The page layer in a real Chromium: a second tab opened and closed, scripts and their types,
// input, file fields, and the body worker behind CatchBodies and Fetch.
#include "platform/cdp/page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "fakes/sites.h"
#include "platform/cdp/helpers.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using cdp::Page;

const char* kHost = "forms.ats.test";

// The 4000 px block makes the page tall enough to scroll. The button leaves its mark in
// window.next, and api(k) posts q=k and gives the answer's text, so tests can watch a click and
// make requests on demand.
const char* kForm = R"(<!doctype html><html><head><title>Apply</title></head><body>
<form><label for="name">Name</label><input id="name">
<input id="cv" type="file"><button type="button" id="next" onclick="window.next=1">Next</button></form>
<div style="height:4000px"></div>
<script>function api(k){return fetch('/api/'+k,{method:'POST',body:'q='+k}).then(function(r){return r.text();});}</script>
</body></html>)";

// Keeps one browser and one fake site for all the tests below; each test opens a tab of its own
// through Page::Open.
class PageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new testing::TempDir();
    sites_ = new fakes::Sites();
    sites_->Page(kHost, "/form", kForm);
    sites_->Post(kHost, "/api/*", [](const httplib::Request& req, httplib::Response& res) {
      // substr(5) drops "/api/" from the path, so a post of q=k0 to /api/k0 is answered with
      // {"answer":"k0","asked":"q=k0"}. The answer thus shows both which request it belongs to and
      // what was sent.
      res.set_content("{\"answer\":\"" + req.path.substr(5) + "\",\"asked\":\"" + req.body + "\"}",
                      "application/json");
    });
    // The sites must run before the launch, which takes their resolver rules as a switch.
    ASSERT_GT(sites_->Start(), 0);
    cdp::LaunchOptions o;
    o.exec = testing::ChromiumPath();
    o.userDataDir = tmp_->sub("browser");
    o.switches = cdp::DefaultSwitches();
    o.switches.push_back("--password-store=basic");
    o.switches.push_back(sites_->HostResolverRules());
    o.startLimit = 30s;
    auto b = cdp::Browser::Launch(Context::Background(), o);
    ASSERT_TRUE(b) << b.error().message();
    browser_ = new std::shared_ptr<cdp::Browser>(*b);
  }
  // browser_ alone may be null here, since tmp_ and sites_ are made before the first assertion of
  // the set-up. The folder goes last because the browser's profile lies in it.
  static void TearDownTestSuite() {
    if (browser_) (*browser_)->Close();
    delete browser_;
    sites_->Stop();
    delete sites_;
    delete tmp_;
  }
  static cdp::Browser& browser() { return **browser_; }
  // The ids of targets of type page; a query that fails gives an empty list.
  static std::vector<std::string> tabs() {
    std::vector<std::string> ids;
    auto t = browser().Targets(Context::Background());
    if (t)
      for (auto& x : *t)
        if (x.type == "page") ids.push_back(x.id);
    return ids;
  }

  static inline testing::TempDir* tmp_ = nullptr;
  static inline fakes::Sites* sites_ = nullptr;
  static inline std::shared_ptr<cdp::Browser>* browser_ = nullptr;
};

TEST_F(PageTest, SecondTabForAFormIsDrivenAndClosed) {
  auto opened = Page::Open(Context::Background(), browser(), "about:blank");
  ASSERT_TRUE(opened) << opened.error().message();
  Page& page = **opened;
  // Copied now, because the id is still needed after Close to see that the tab has gone.
  std::string id = page.Tab().TargetId();
  ASSERT_FALSE(page.Navigate(fakes::Sites::URL(kHost, "/form"), 20s));
  EXPECT_EQ(page.Location(), "http://forms.ats.test/form");
  EXPECT_EQ(page.Title(), "Apply");

  // Scripts and their types; the helper is there in every evaluation.
  EXPECT_EQ(page.Eval<long long>("6*7").value_or(0), 42);
  EXPECT_EQ(page.Eval<std::vector<std::string>>("['a','b']").value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(page.EvalJson("({a:[1,null]})").value_or(""), R"({"a":[1,null]})");
  EXPECT_TRUE(page.Eval<bool>("typeof window.__qv.find==='function'").value_or(false));
  auto wrong = page.Eval<bool>("'yes'");
  // The result type is checked and not converted: a text is an error for bool, even though
  // JavaScript would count it as true.
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "the page script did not give true or false");

  // Typing into the focused field, a file field, a click and a scroll.
  ASSERT_TRUE(page.Eval<bool>("document.getElementById('name').focus();true").value_or(false));
  ASSERT_FALSE(page.TypeText("Asha Rao"));
  EXPECT_EQ(page.Eval<std::string>("document.getElementById('name').value").value_or(""), "Asha Rao");
  std::string cv = tmp_->sub("cv.pdf");
  ASSERT_FALSE(WriteFileAtomic(cv, "%PDF-1.4\n", 0600));
  ASSERT_FALSE(page.SetFiles("#cv", {cv}));
  EXPECT_EQ(page.Eval<std::string>("document.getElementById('cv').files[0].name").value_or(""), "cv.pdf");
  // The button reads "Next" and the pattern "next", so the text is matched without regard to case.
  EXPECT_TRUE(page.Visible({"button|text=next"}));
  EXPECT_TRUE(page.Click({"button|text=next"}));
  EXPECT_EQ(page.Eval<long long>("window.next||0").value_or(0), 1);
  // No button has this text; Click reports that with false.
  EXPECT_FALSE(page.Click({"button|text=submit"}));
  ASSERT_FALSE(page.ScrollBy(1500));
  // Checks that the page moved, not by how much.
  EXPECT_GT(page.Eval<long long>("window.scrollY").value_or(0), 0);

  // Close closes the tab it opened; later calls fail with the page's error.
  auto listed = [&] {
    auto t = tabs();
    return std::find(t.begin(), t.end(), id) != t.end();
  };
  EXPECT_TRUE(listed());
  page.Close();
  for (int i = 0; i < 20 && listed(); ++i) std::this_thread::sleep_for(100ms);  // closing takes a moment
  EXPECT_FALSE(listed());
  auto late = page.Eval<long long>("1");
  ASSERT_FALSE(late);
  EXPECT_TRUE(IsCanceled(late.error())) << late.error().message();
}

// Scripts the page must not see: EvalBare leaves its window alone (the helper may be a local),
// and a world of its own keeps its state per document, out of the page's reach.
TEST_F(PageTest, ScriptsOutOfThePagesSight) {
  auto opened = Page::Open(Context::Background(), browser(), "about:blank");
  ASSERT_TRUE(opened) << opened.error().message();
  Page& page = **opened;
  ASSERT_FALSE(page.Navigate(fakes::Sites::URL(kHost, "/form"), 20s));
  // The helper is put into a local variable of a function, so nothing is left on window. clean
  // turns ' a \n b ' into "a b", the form has two inputs, and joining both gives "a b2".
  std::string local =
      "(function(){var qv = " + std::string(cdp::HelperExpression()) +
      ";\nreturn qv.clean(' a \\n b ') + qv.arr(document.querySelectorAll('input')).length;})()";
  EXPECT_EQ(page.EvalBare(local, 5s).value_or(""), R"("a b2")");
  EXPECT_EQ(page.EvalBare("typeof window.__qv", 5s).value_or(""), R"("undefined")");

  // Sets a mark in the page's own world, which the function below must not see.
  ASSERT_TRUE(page.EvalBare("window.mine = 'page'", 5s));
  // The function counts its calls in window.n and reports the type of window.mine. With a = "p"
  // and b.x = "q" the first call gives "undefined:pq1".
  const std::string count =
      "function(a, b) { window.n = (window.n || 0) + 1; return typeof window.mine + ':' + a + b.x + "
      "window.n; }";
  Json args = Json::array({"p", Json{{"x", "q"}}});
  EXPECT_EQ(page.CallInWorld("qv-test", count, args, 5s).value_or(""), "undefined:pq1");
  // The count went up to 2, so both calls ran in the same world. The text comes without quotes,
  // while EvalBare gives JSON text with them.
  EXPECT_EQ(page.CallInWorld("qv-test", count, args, 5s).value_or(""), "undefined:pq2");
  EXPECT_EQ(page.EvalBare("typeof window.n", 5s).value_or(""), R"("undefined")");
  // A result that is not a text gives an empty one. The fallback "x" keeps this apart from a call
  // that failed.
  EXPECT_EQ(page.CallInWorld("qv-test", "function() { return 7; }", Json::array(), 5s).value_or("x"), "");
  EXPECT_FALSE(page.CallInWorld("qv-test", "function() { throw new Error('no'); }", Json::array(), 5s));
  // A new document, a new world.
  ASSERT_FALSE(page.Navigate(fakes::Sites::URL(kHost, "/form"), 20s));
  EXPECT_EQ(page.CallInWorld("qv-test", count, args, 5s).value_or(""), "undefined:pq1");
}

TEST_F(PageTest, CaughtBodiesAndPostedDataComeThroughTheWorker) {
  auto opened = Page::Open(Context::Background(), browser(), "about:blank");
  ASSERT_TRUE(opened) << opened.error().message();
  Page& page = **opened;
  ASSERT_TRUE(page.Tab().Call(Context::Background().WithTimeout(10s), "Network.enable"));
  // Guards posted, which is filled by the callback given to Fetch and read by the test.
  std::mutex mu;
  std::vector<std::string> posted;
  page.Listen("Network.requestWillBeSent", [&](const cdp::Event& e) {
    std::string id = e.params().value("requestId", "");
    // Loading the form is a GET and has no posted data to fetch.
    if (e.params()["request"].value("method", "") != "POST") return;
    page.Fetch(Page::Data::PostData, id, [&](std::string body) {
      std::lock_guard g(mu);
      posted.push_back(body);
    });
  });
  // The function names the queue a body goes to; an empty name leaves the body alone. The form
  // page itself has no /api/ in its address and is not caught.
  page.CatchBodies([](std::string_view url, int status) {
    return status == 200 && url.find("/api/") != std::string_view::npos ? "api" : "";
  });
  ASSERT_FALSE(page.Navigate(fakes::Sites::URL(kHost, "/form"), 20s));
  // Ten answers: the queue keeps the first eight, in order.
  ASSERT_TRUE(page.Eval<bool>("(async function(){for(var i=0;i<10;i++)await api('k'+i);return true;})()")
                  .value_or(false));
  // Gives the worker up to 50 rounds of 100 ms, about 5 s, to finish the bodies it still has to
  // fetch.
  for (int i = 0; i < 50 && page.PendingBodies() > 0; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(page.WaitSettled("api", 5s));
  EXPECT_EQ(page.PendingBodies(), 0u);
  // The script awaits each request before it sends the next, so the answers arrive as k0, k1 and
  // so on, and the queue holds k0 to k7.
  for (int i = 0; i < 8; ++i) {
    auto b = page.Await("api", 2s);
    ASSERT_TRUE(b) << i;
    EXPECT_EQ(*b, "{\"answer\":\"k" + std::to_string(i) + "\",\"asked\":\"q=k" + std::to_string(i) + "\"}");
  }
  // k8 and k9 were not kept, so a ninth wait runs out.
  EXPECT_FALSE(page.Await("api", 300ms));
  {
    std::lock_guard g(mu);
    // The limit of eight holds for caught bodies; all ten fetches of posted data came through.
    ASSERT_EQ(posted.size(), 10u);
    EXPECT_EQ(posted[0], "q=k0");
  }
  // mu and posted are declared after opened and so are destroyed before it. Closing here ends the
  // page while what its callbacks use still exists.
  page.Close();
}

}  // namespace
}  // namespace quorvel
