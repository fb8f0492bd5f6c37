/*
 * Checks the browser client at two levels: against a real Chromium that loads pages from fake
 * sites, and against a scripted DevTools peer that stays silent, hangs up or sends odd answers.
 * ChromiumTest shares one browser between its tests and opens a new tab for each, while the
 * CdpLaunch tests start their own because they kill it, close it or make its start fail. Event
 * callbacks run on a different thread from the test body, so results cross over through a Latch, a
 * promise or an atomic. Several tests end in a bounded wait, so a deadlock shows up as a failed
 * expectation.
 */
#include "platform/cdp/cdp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "fakes/devtools.h"
#include "fakes/sites.h"
#include "platform/cdp/detail.h"
#include "platform/cdp/helpers.h"
#include "support/time_bound.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::ChromiumPath;
using testing::TempDir;

// Builds exactly 1 MiB of numbered lines. The loop runs until the text is at least 1,048,576 bytes
// long and resize then cuts it, so the last line may stop in the middle. The result depends on
// nothing outside, so the copy served at /big and the copy compared later are equal.
std::string bigBody() {
  std::string s;
  s.reserve(1 << 20);
  for (int i = 0; s.size() < (1u << 20); ++i) s += "line " + std::to_string(i) + " of the big body\n";
  s.resize(1 << 20);
  return s;
}

// The script starts both requests while the page loads and keeps them in window.loaded.
// Promise.all keeps the order of its list, so v[0] is the text of /big and v[1] the answer of
// /post, whichever ends first.
const char* kPage = R"(<!doctype html><html><head><title>Fake</title></head><body>
<h1 id="title">Hello <b>there</b></h1>
<input id="name"><input id="cv" type="file">
<script>
window.loaded = Promise.all([
  fetch('/big').then(r => r.text()),
  fetch('/post', {method: 'POST', body: 'a=1&b=2'}).then(r => r.text())]);
</script></body></html>)";

// Waits for a condition set by an event callback.
struct Latch {
  // Callbacks must hold mu while they change what the predicate reads, and notify cv afterwards.
  std::mutex mu;
  std::condition_variable cv;
  // Calls p with mu held, first before sleeping, so a notification sent before the wait began is
  // not lost. Returns the last value of p: false means the time ran out and p still did not hold.
  template <class P>
  bool wait(P p, std::chrono::milliseconds d = 10s) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, d, p);
  }
};

// Options for a real Chromium on its own profile folder. With sites null no resolver rule is
// added, which suits the tests that need no fake host.
cdp::LaunchOptions chromium(const std::string& dir, const fakes::Sites* sites = nullptr) {
  cdp::LaunchOptions o;
  o.exec = ChromiumPath();
  o.userDataDir = dir;
  o.switches = cdp::DefaultSwitches();
  o.switches.push_back("--password-store=basic");
  o.switches.push_back("--disable-dev-shm-usage");
  if (sites) o.switches.push_back(sites->HostResolverRules());
  o.startLimit = 30s;
  return o;
}

// One browser and one fake site for the tests that only read.
class ChromiumTest : public ::testing::Test {
 protected:
  // The order matters: the sites are started before chromium() asks them for the resolver rules
  // the browser is launched with. An ASSERT that fails here just returns and leaves browser_ null,
  // which SetUp then turns into a failure of each test.
  static void SetUpTestSuite() {
    tmp_ = new TempDir();
    sites_ = new fakes::Sites();
    sites_->Page("www.naukri.test", "/page", kPage);
    sites_->Page("www.naukri.test", "/big", bigBody(), "text/plain");
    sites_->Post("www.naukri.test", "/post", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("got " + req.body, "text/plain");
    });
    // A port above zero means the server is listening.
    ASSERT_GT(sites_->Start(), 0);
    auto b = cdp::Browser::Launch(Context::Background(), chromium(tmp_->sub("browser"), sites_));
    ASSERT_TRUE(b) << b.error().message();
    browser_ = new std::shared_ptr<cdp::Browser>(*b);
  }
  // The browser goes before the sites it may still be loading from, and the folder goes last
  // because the browser's profile lies in it. browser_ is null if the launch failed, hence the
  // check; delete accepts null for the other two.
  static void TearDownTestSuite() {
    if (browser_) (*browser_)->Close();
    delete browser_;
    browser_ = nullptr;
    delete sites_;
    sites_ = nullptr;
    delete tmp_;  // ends the browser and removes its folder
    tmp_ = nullptr;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so browser() is not reached with a
  // null pointer.
  void SetUp() override { ASSERT_TRUE(browser_) << "the browser did not start"; }
  cdp::Browser& browser() { return **browser_; }

  static TempDir* tmp_;
  static fakes::Sites* sites_;
  static std::shared_ptr<cdp::Browser>* browser_;
};
TempDir* ChromiumTest::tmp_ = nullptr;
fakes::Sites* ChromiumTest::sites_ = nullptr;
std::shared_ptr<cdp::Browser>* ChromiumTest::browser_ = nullptr;

// Runs a table of expressions through one tab. An error in one expression must leave the tab
// usable for the next, which the three failing rows at the end and the unawaited promise after
// them rely on.
TEST_F(ChromiumTest, EvaluateGivesJsonValuesAwaitsPromisesAndReportsErrors) {
  auto ctx = Context::Background();
  auto tab = browser().NewTab(ctx);
  ASSERT_TRUE(tab) << tab.error().message();
  struct Case {
    // Compared as text, so key order and spacing count. NaN has no JSON form and is expected as
    // the bare word, while undefined becomes null.
    const char* expr;
    const char* want;  // JSON text, or nullptr for an error
    const char* errPart;
  } cases[] = {
      {"1+1", "2", nullptr},
      {"({a: 1, b: 'x', c: [true, null]})", R"({"a":1,"b":"x","c":[true,null]})", nullptr},
      {"new Promise(r => setTimeout(() => r({done: 'yes'}), 30))", R"({"done":"yes"})", nullptr},
      {"undefined", "null", nullptr},
      {"0/0", "NaN", nullptr},
      {"'é ✓'", "\"é ✓\"", nullptr},
      {"throw new Error('boom')", nullptr, "boom"},
      {"Promise.reject(new Error('nope'))", nullptr, "nope"},
      {"this is not js", nullptr, "SyntaxError"},
  };
  for (auto& c : cases) {
    auto r = (*tab)->Evaluate(ctx, c.expr);
    // A null want selects the error branch, where just a part of the message is compared because
    // the rest is the browser's wording.
    if (c.want) {
      ASSERT_TRUE(r) << c.expr << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.expr;
    } else {
      ASSERT_FALSE(r) << c.expr;
      EXPECT_NE(r.error().message().find(c.errPart), std::string::npos) << r.error().message();
    }
  }
  // A promise left unawaited gives its description, not its value.
  auto raw = (*tab)->Evaluate(ctx, "Promise.resolve(5)", {.awaitPromise = false});
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, "{}");
}

TEST_F(ChromiumTest, FakeSitePageGivesEventsBodiesPostDataAndPageActions) {
  auto ctx = Context::Background();
  // What the callbacks touch outlives the tab, whose release waits for a running callback.
  Latch l;
  // Written by the callbacks under l.mu. The test reads them after l.wait has returned true, which
  // took the same mutex.
  std::string bigID, postID, nestedCall;
  bool bigDone = false;
  std::thread::id cbThread;
  auto tab = browser().NewTab(ctx);
  ASSERT_TRUE(tab) << tab.error().message();
  auto& t = **tab;

  // The listeners are added before Network.enable and before the navigation, so no event of the
  // page load can slip past them.
  t.Listen("Network.requestWillBeSent", [&](const cdp::Event& e) {
    std::lock_guard g(l.mu);
    const auto& req = e.params()["request"];
    if (JStr(req, "url") == "http://www.naukri.test/post") postID = JStr(e.params(), "requestId");
  });
  t.Listen("Network.responseReceived", [&](const cdp::Event& e) {
    std::string url = JStr(e.params()["response"], "url");
    // Other responses, such as the page itself and /post, return here and make no nested call.
    if (url != "http://www.naukri.test/big") return;
    // A call from inside a callback must not wait on the thread that reads its answer.
    auto r = t.Evaluate(Context::Background(), "6*7", {.limit = 5s});
    // Locked after the nested Evaluate, not before: holding l.mu across a call to the browser
    // would block the other callbacks and the waiting test for as long as the answer takes. The 5
    // s limit on that call turns a deadlock into an error text in nestedCall, which then differs
    // from "42".
    std::lock_guard g(l.mu);
    cbThread = std::this_thread::get_id();
    bigID = JStr(e.params(), "requestId");
    nestedCall = r ? *r : r.error().message();
  });
  t.Listen("Network.loadingFinished", [&](const cdp::Event& e) {
    std::lock_guard g(l.mu);
    // Needs bigID, which the response callback sets after its nested call. The test therefore also
    // relies on events being delivered in order, one callback ending before the next event is
    // handed out; otherwise bigID could still be empty here and bigDone would stay false.
    if (!bigID.empty() && JStr(e.params(), "requestId") == bigID) bigDone = true;
    l.cv.notify_all();
  });
  ASSERT_TRUE(t.Call(ctx, "Network.enable"));
  // Navigate, TypeText, PressKey, SetFiles and BringToFront give back an error that tests false on
  // success, hence ASSERT_FALSE. Call, Evaluate and the other methods that give a value test true
  // on success.
  ASSERT_FALSE(t.Navigate(ctx, "http://www.naukri.test/page"));
  auto loaded = t.Evaluate(ctx, "window.loaded.then(v => v[1])");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, "\"got a=1&b=2\"");
  // The body is asked for after loadingFinished, since before that event the browser may not have
  // all of it yet.
  ASSERT_TRUE(l.wait([&] { return bigDone; })) << "no loadingFinished for /big";

  EXPECT_EQ(nestedCall, "42");
  // The callback ran on another thread, so the nested call did not simply run inside the test's
  // own wait.
  EXPECT_NE(cbThread, std::this_thread::get_id());
  auto body = t.ResponseBody(ctx, bigID);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(body->size(), 1u << 20);
  // Compared inside EXPECT_TRUE so that a mismatch prints a short line and not two texts of 1 MiB.
  EXPECT_TRUE(*body == bigBody());
  auto post = t.PostData(ctx, postID);
  ASSERT_TRUE(post) << post.error().message();
  EXPECT_EQ(*post, "a=1&b=2");
  auto seen = sites_->RequestsTo("www.naukri.test", "/post");
  // The server's own record shows that the page sent the form once, independent of what the
  // browser reported in its events.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "a=1&b=2");

  auto html = t.OuterHTML(ctx, "#title");
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, "<h1 id=\"title\">Hello <b>there</b></h1>");
  // A selector without a match is an error, not an empty text.
  EXPECT_FALSE(t.OuterHTML(ctx, "#missing"));

  // TypeText takes no selector: the keys go to whatever element has the focus, so the field must
  // be focused first.
  ASSERT_TRUE(t.Evaluate(ctx, "document.querySelector('#name').focus()"));
  ASSERT_FALSE(t.TypeText(ctx, "Añil 42"));
  ASSERT_FALSE(t.PressKey(ctx, "Backspace"));
  auto typed = t.Evaluate(ctx, "document.querySelector('#name').value");
  ASSERT_TRUE(typed);
  // The text has a letter outside ASCII, and Backspace takes off the last character: "Añil 42"
  // becomes "Añil 4". The quotes are there because Evaluate gives JSON text.
  EXPECT_EQ(*typed, "\"Añil 4\"");

  TempDir files;
  const std::string cv = files.sub("resume.pdf");
  ASSERT_FALSE(WriteFileAtomic(cv, "%PDF-1.4"));
  ASSERT_FALSE(t.SetFiles(ctx, "#cv", {cv}));
  auto name = t.Evaluate(ctx, "document.querySelector('#cv').files[0].name");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "\"resume.pdf\"");
  // True means an error here: no element matches #nothing.
  EXPECT_TRUE(t.SetFiles(ctx, "#nothing", {cv}));

  ASSERT_FALSE(t.BringToFront(ctx));
  auto png = t.Screenshot(ctx);
  ASSERT_TRUE(png) << png.error().message();
  // The eight bytes every PNG file starts with. The hex escape \x89 ends by itself before P, which
  // is not a hex digit.
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  auto bad = t.Call(ctx, "No.suchMethod");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("No.suchMethod"), std::string::npos);
}

// Unlisten returns only once a running call of the callback has ended, so what it uses may
// go right after; the callback is not called again.
TEST_F(ChromiumTest, UnlistenWaitsForARunningCallback) {
  auto ctx = Context::Background();
  std::promise<void> entered;
  // calls and finished are atomic because the callback and the test touch them from different
  // threads without a lock.
  std::atomic<int> calls{0};
  std::atomic<bool> finished{false};
  Latch l;
  bool later = false;
  auto tab = browser().NewTab(ctx);
  ASSERT_TRUE(tab) << tab.error().message();
  uint64_t slow = (*tab)->Listen("Runtime.consoleAPICalled", [&](const cdp::Event&) {
    // A second event must not reach set_value, which throws when the promise already has its
    // value.
    if (calls++ > 0) return;
    entered.set_value();
    std::this_thread::sleep_for(300ms);
    finished = true;
  });
  ASSERT_TRUE((*tab)->Call(ctx, "Runtime.enable"));
  ASSERT_TRUE((*tab)->Evaluate(ctx, "console.log('first')"));
  // Ensures the callback has begun and is about to sleep for 300 ms, so the Unlisten that follows
  // meets it while it runs.
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  (*tab)->Unlisten(slow);
  // finished is set after the sleep, so it can be true at this point just because Unlisten waited
  // for the callback to end.
  EXPECT_TRUE(finished);

  (*tab)->Listen("Runtime.consoleAPICalled", [&](const cdp::Event&) {
    std::lock_guard g(l.mu);
    later = true;
    l.cv.notify_all();
  });
  ASSERT_TRUE((*tab)->Evaluate(ctx, "console.log('second')"));
  // The new listener has now received the second message. With calls still at 1, the removed
  // listener was not given it.
  ASSERT_TRUE(l.wait([&] { return later; }));
  EXPECT_EQ(calls, 1);
}

TEST_F(ChromiumTest, ReleaseDetachesOrClosesAsAsked) {
  auto ctx = Context::Background();
  // Asks the browser anew each time. If the query fails, the expectation records it and the empty
  // list makes the answer false.
  auto hasTarget = [&](const std::string& id) {
    auto ts = browser().Targets(ctx);
    EXPECT_TRUE(ts);
    for (auto& t : ts.value_or(std::vector<cdp::TargetInfo>{}))
      if (t.id == id) return true;
    return false;
  };
  // This handle stays attached while a second one, kept, is attached to the same target, so the
  // two ways of releasing can be seen on a single tab.
  auto opened = browser().NewTab(ctx, "about:blank#opened");
  ASSERT_TRUE(opened);
  std::string id = (*opened)->TargetId();
  ASSERT_TRUE(hasTarget(id));

  // Attached by id to stay open: released, the tab is still there.
  auto kept = browser().AttachTab(ctx, id, cdp::OnRelease::Detach);
  ASSERT_TRUE(kept);
  (*kept)->Release();
  EXPECT_TRUE((*kept)->Ctx().Done());
  auto afterRelease = (*kept)->Evaluate(ctx, "1");
  ASSERT_FALSE(afterRelease);
  // A released tab answers with the cancelled error, the same kind callers see after a lost
  // browser.
  EXPECT_TRUE(IsCanceled(afterRelease.error()));
  EXPECT_TRUE(hasTarget(id));
  // The page list over HTTP names it too.
  auto port = cdp::ParseWsURL(browser().WebSocketURL());
  // The page list is served on the same port as the browser's WebSocket, so the port is taken from
  // that address.
  ASSERT_TRUE(port);
  auto list = cdp::ListTargets("127.0.0.1:" + std::to_string(port->port));
  ASSERT_TRUE(list) << list.error().message();
  bool listed = false;
  // The comparison and the && bind before |=, so an entry counts if both its id and its type
  // match, and an earlier match is kept.
  for (auto& t : *list) listed |= t.id == id && t.type == "page";
  EXPECT_TRUE(listed);

  // Opened by us: released, the tab is closed.
  (*opened)->Release();
  bool gone = false;
  // Closing happens in the browser after Release has returned, so the target is polled, up to 50
  // times with 20 ms between, about a second in all.
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !hasTarget(id);
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
}

TEST(CdpLaunch, KilledBrowserCancelsWaitingAndLaterCalls) {
  TempDir tmp;
  auto b = cdp::Browser::Launch(Context::Background(), chromium(tmp.sub("browser")));
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_NE((*b)->Pid(), 0);
  auto tab = (*b)->AttachFirstPage(Context::Background());
  ASSERT_TRUE(tab) << tab.error().message();
  auto waiting = std::async(std::launch::async, [&] {
    // The promise never settles and the limit is 20 s, longer than the 10 s the test waits below.
    // A return in time must therefore come from the lost browser and not from the limit.
    return (*tab)->Evaluate(Context::Background(), "new Promise(() => {})", {.limit = 20s});
  });
  // Gives the other thread time to send its call, so that the kill meets a call already waiting.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(process::End((*b)->Pid()));
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  auto r = waiting.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), ErrCanceled));
  EXPECT_NE(r.error().message().find("context canceled"), std::string::npos) << r.error().message();
  EXPECT_TRUE((*b)->Ctx().Done());
  EXPECT_TRUE((*tab)->Ctx().Done());
  // A call made after the loss must fail with the same kind of error as the one that was waiting.
  auto later = (*b)->Call(Context::Background(), "Browser.getVersion");
  ASSERT_FALSE(later);
  EXPECT_TRUE(IsCanceled(later.error()));
}

// The browser folders (org.chromium.Chromium.*) directly inside a folder.
std::vector<std::string> browserTemps(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with("org.chromium.Chromium.")) out.push_back(e.path().string());
  return out;
}

TEST(CdpLaunch, EndedBrowsersLeaveNothingInTheTemporaryDirectory) {
  TempDir tmp;
  // The browsers and this process take their temporary directory from TMPDIR.
  const std::string ownTmp = tmp.sub("tmp");
  ASSERT_FALSE(MakeDirs(ownTmp, 0700));
  const char* was = std::getenv("TMPDIR");
  // Copied at once, because the setenv below may invalidate the pointer getenv gave.
  std::string before = was ? was : "";
  ::setenv("TMPDIR", ownTmp.c_str(), 1);
  // Puts TMPDIR back however the test ends, including an early return from an ASSERT. The flag set
  // tells a variable that was unset from one that was set to an empty text.
  struct Restore {
    std::string v;
    bool set;
    ~Restore() { set ? ::setenv("TMPDIR", v.c_str(), 1) : ::unsetenv("TMPDIR"); }
  } restore{before, was != nullptr};

  for (int i = 0; i < 3; ++i) {
    auto b = cdp::Browser::Launch(Context::Background(), chromium(tmp.sub("browser" + std::to_string(i))));
    ASSERT_TRUE(b) << b.error().message();
    // While it runs the browser keeps its folder there: the check below has something to miss.
    auto running = browserTemps(ownTmp);
    // Exactly one folder also proves that the launch before left none behind.
    ASSERT_EQ(running.size(), 1u) << "launch " << i;
    EXPECT_EQ(running[0], cdp::BrowserTempDir(tmp.sub("browser" + std::to_string(i))));
    // Kept before End, so that the process can be looked up after it has gone.
    int pid = (*b)->Pid();
    EXPECT_TRUE((*b)->End());
    EXPECT_FALSE(process::Alive(pid));
    EXPECT_TRUE((*b)->Ctx().Done());
    EXPECT_EQ(browserTemps(ownTmp), std::vector<std::string>{}) << "launch " << i;
  }
  // A browser reached by Connect is not ours to end.
  auto b = cdp::Browser::Launch(Context::Background(), chromium(tmp.sub("kept")));
  ASSERT_TRUE(b) << b.error().message();
  auto other = cdp::Browser::Connect(Context::Background(), (*b)->WebSocketURL());
  ASSERT_TRUE(other) << other.error().message();
  // A connected client did not start the process, so End reports false and the browser lives on
  // until the launching handle ends it.
  EXPECT_FALSE((*other)->End());
  EXPECT_TRUE(process::Alive((*b)->Pid()));
  EXPECT_TRUE((*b)->End());
  EXPECT_EQ(browserTemps(ownTmp), std::vector<std::string>{});
}

// The callback closes the browser and removes itself, all on the thread that delivers events. If
// Close or Unlisten waited for running callbacks there, the thread would wait for itself.
TEST(CdpLaunch, SubscriberThatClosesTheBrowserCanStillUnlisten) {
  TempDir tmp;
  auto b = cdp::Browser::Launch(Context::Background(), chromium(tmp.sub("browser")));
  ASSERT_TRUE(b) << b.error().message();
  auto tab = (*b)->AttachFirstPage(Context::Background());
  ASSERT_TRUE(tab) << tab.error().message();
  auto unlistened = std::make_shared<std::promise<void>>();
  // Listen returns the id after the callback is registered, so the callback reads it through this
  // shared atomic. The store is done before the navigation that fires the event.
  auto token = std::make_shared<std::atomic<uint64_t>>(0);
  // The page may fire its load event more than once, and a second set_value on the promise would
  // throw.
  auto once = std::make_shared<std::once_flag>();
  token->store(
      (*tab)->Listen("Page.loadEventFired", [b = *b, t = *tab, unlistened, token, once](const cdp::Event&) {
        std::call_once(*once, [&] {
          b->Close();                  // from the dispatcher thread itself
          t->Unlisten(token->load());  // must not wait for this very callback
          unlistened->set_value();
        });
      }));
  (void)(*tab)->Navigate(Context::Background().WithTimeout(10s), "data:text/html,<title>x</title>");
  ASSERT_EQ(unlistened->get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE((*b)->Ctx().Done());
}

// Open descriptors of this process.
int openFds() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(CdpSilent, LostConnectionFreesItsSocket) {
  fakes::SilentDevTools silent;
  ASSERT_GT(silent.Start(), 0);
  // Taken after the peer has started, so its listening socket is in both counts.
  const int before = openFds();
  for (int i = 0; i < 3; ++i) {
    auto b = cdp::Browser::Connect(Context::Background(), silent.WebSocketURL());
    ASSERT_TRUE(b) << b.error().message();
    silent.HangUp();
    // The client notices the hang-up on its own thread, so its context is polled, for up to 200
    // rounds of 10 ms, about 2 s.
    for (int j = 0; j < 200 && !(*b)->Ctx().Done(); ++j) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE((*b)->Ctx().Done());
  }
  EXPECT_EQ(openFds(), before);
}

// Bodies are taken from the answer's text without a parse; every form of result gives the
// same text as the parsed message would.
TEST(CdpSilent, TextMembersReadWithoutAParseMatchTheParsedForm) {
  fakes::SilentDevTools peer;
  ASSERT_GT(peer.Start(), 0);
  auto b = cdp::Browser::Connect(Context::Background(), peer.WebSocketURL());
  ASSERT_TRUE(b) << b.error().message();
  // The rows cover both orders of the two members, base64 (aGk/IHRoZXJlIQ== gives "hi? there!"),
  // escapes, and a surrogate pair that must become one four-byte UTF-8 character. A body that is
  // missing or not a string gives an empty text, not an error.
  struct Case {
    std::string result;
    std::string want;
  } cases[] = {
      {R"({"body":"plain","base64Encoded":false})", "plain"},
      {R"({"base64Encoded":true,"body":"aGk/IHRoZXJlIQ=="})", "hi? there!"},
      {R"({"body":"q\"b\\s\/n\nt\tu\u00e9\ud83d\ude00"})", "q\"b\\s/n\nt\tu\xc3\xa9\xf0\x9f\x98\x80"},
      {R"({"other":"x","body":""})", ""},
      {R"({"base64Encoded":false})", ""},
      {R"({})", ""},
      // Not flat: read from the parsed message.
      {R"({"body":"deep","extra":{"n":1}})", "deep"},
      {R"({"n":3,"body":"num"})", "num"},
      {R"({"body":7})", ""},
  };
  for (const auto& c : cases) {
    // Sets the result the peer gives to the call that follows, so it must come before that call.
    peer.AnswerWith(c.result);
    auto r = (*b)->CallForText(Context::Background(), "Network.getResponseBody", Json{{"requestId", "1"}}, "",
                               "body");
    ASSERT_TRUE(r) << c.result << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.result;
  }
  // A broken escape falls back to the parser, which refuses the answer.
  peer.AnswerWith(R"({"body":"\ud800x"})");
  auto bad = (*b)->CallForText(Context::Background(), "Network.getResponseBody", Json::object(), "", "body");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "the browser's answer is not JSON");
  // One unreadable answer fails its own call; the connection is kept for later ones.
  EXPECT_FALSE((*b)->Lost());
}

TEST(CdpSilent, HostileAnswersFailTheirCallsNotTheProgram) {
  // An answer nested 100,000 deep fails its call; the connection stays up.
  {
    fakes::SilentDevTools peer;
    ASSERT_GT(peer.Start(), 0);
    auto b = cdp::Browser::Connect(Context::Background(), peer.WebSocketURL());
    ASSERT_TRUE(b) << b.error().message();
    // Valid JSON of the form {"v":[[...]]}, balanced, so depth is the one thing wrong with it. A
    // parser that recursed without a limit could run out of stack here.
    peer.AnswerWith("{\"v\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
    auto r = (*b)->Call(Context::Background(), "Runtime.evaluate", R"({"expression":"1"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "the browser's answer is nested deeper than 1000 levels");
    EXPECT_FALSE((*b)->Lost());
    peer.AnswerWith("{}");
    // The same connection still carries a normal answer after the refused one.
    EXPECT_TRUE((*b)->Call(Context::Background(), "Page.enable"));
  }
  // A frame announcing 2^40 bytes ends the connection with a clear error.
  {
    fakes::SilentDevTools peer;
    ASSERT_GT(peer.Start(), 0);
    auto b = cdp::Browser::Connect(Context::Background(), peer.WebSocketURL());
    ASSERT_TRUE(b) << b.error().message();
    // The head of a WebSocket frame: 0x81 is a final text frame, and 0x7f says that the length
    // follows in eight bytes, unmasked as frames from a server are.
    std::string frame = "\x81\x7f";
    // Writes the length with the highest byte first. 2^40 shifted right by 40 is 1 and the other
    // shifts leave 0 in the low byte, so the eight bytes are 00 00 01 00 00 00 00 00.
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((1ULL << 40) >> shift & 0xFF);
    // Just 64 KiB of the announced size follow, so the client has to refuse on the length in the
    // header; waiting for the whole payload would not end.
    frame += std::string(1 << 16, 'x');  // the start of its payload
    // The text already carries its own frame header, unlike the plain results passed elsewhere.
    peer.AnswerWith(frame, true);
    auto r = (*b)->Call(Context::Background(), "Page.enable");
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().message(),
        "the browser connection was lost (the browser sent a message of more than 256 MB): context canceled");
    EXPECT_TRUE(IsCanceled(r.error()));
    EXPECT_TRUE((*b)->Ctx().Done());
  }
}

TEST(CdpLaunch, StartFailures) {
  TempDir tmp;
  auto ctx = Context::Background();
  auto o = chromium(tmp.sub("a"));
  o.exec = "/bin/true";  // ends at once without a debugging port
  auto r = cdp::Browser::Launch(ctx, o);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("ended before"), std::string::npos) << r.error().message();
  o.exec = tmp.sub("missing-browser");
  EXPECT_FALSE(cdp::Browser::Launch(ctx, o));
  // A cancelled caller stops the wait and ends what it started.
  o.exec = "/bin/sh";
  // sh -c runs "sleep 30" and takes "sh" as its $0; arguments after that become positional
  // parameters and not options, so the process just stays alive without opening a port.
  o.switches = {"-c", "sleep 30", "sh"};
  o.startURL = "";
  auto cancelled = ctx.WithCancel();
  // The thread is detached and holds its own copy of the context, so it does not depend on this
  // scope. It cancels after 100 ms, long before the 30 s start limit, so ErrCanceled can be told
  // from a start that timed out.
  std::thread([cancelled] {
    std::this_thread::sleep_for(100ms);
    cancelled.Cancel();
  }).detach();
  auto c = cdp::Browser::Launch(cancelled, o);
  ASSERT_FALSE(c);
  EXPECT_TRUE(is(c.error(), ErrCanceled));
}

// Sets or removes environment variables for one scope, and puts them back.
class EnvFor {
 public:
  // A null value removes the variable. The old value is saved as a copy before the change, since
  // the pointer from getenv may not survive setenv.
  EnvFor(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
  }
  ~EnvFor() {
    for (auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  // nullopt stands for a variable that was not set, which the destructor removes again; an empty
  // text is put back as an empty text.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(CdpLaunch, ABrowserWithoutADisplayIsToldSo) {
  TempDir tmp;
  const std::string noDisplay =
      "no display to open the browser window in (DISPLAY and WAYLAND_DISPLAY are not set)";
  const std::string ended = "the browser ended before it opened its debugging port";
  {
    // Lives to the end of the block, so both launches in it run without a display.
    EnvFor env{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}};
    auto r = cdp::Browser::Launch(Context::Background(), chromium(tmp.sub("window")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), noDisplay);
    // Headless, the same browser needs none.
    auto o = chromium(tmp.sub("headless"));
    o.switches.push_back("--headless=new");
    auto h = cdp::Browser::Launch(Context::Background(), o);
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_TRUE((*h)->End(10s));
  }
  // With a display (or headless) a browser that ends early is told as before.
  struct Case {
    // The rows are an X display, a Wayland display, and an empty DISPLAY with a headless switch.
    // /bin/true ends at once, so getting the message about the early end shows that the launch was
    // not turned down for want of a display.
    const char *display, *wayland, *headless;
  } cases[] = {{":99", nullptr, nullptr}, {nullptr, "wayland-9", nullptr}, {"", nullptr, "--headless"}};
  for (const auto& c : cases) {
    EnvFor env{{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland}};
    auto o = chromium(tmp.sub("true"));
    o.exec = "/bin/true";
    if (c.headless) o.switches.push_back(c.headless);
    auto r = cdp::Browser::Launch(Context::Background(), o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), ended) << (c.display ? c.display : "") << (c.wayland ? c.wayland : "");
  }
}

TEST(CdpSilent, NoAnswerDeadlineCancelAndHangUpAreTold) {
  fakes::SilentDevTools silent;
  ASSERT_GT(silent.Start(), 0);
  // A failed connection is recorded and gives null, which each block then checks. ASSERT cannot be
  // used in here, because it returns nothing from a lambda that must return a pointer.
  auto connect = [&] {
    auto b = cdp::Browser::Connect(Context::Background(), silent.WebSocketURL());
    EXPECT_TRUE(b) << b.error().message();
    return b.value_or(nullptr);
  };

  // No answer within the limit: the browser has stopped answering and the connection is
  // given up, for this call and every other.
  {
    auto b = connect();
    ASSERT_TRUE(b);
    b->SetAnswerLimit(150ms);
    // A second call, sent later, waits when the first gives up.
    auto other = std::async(std::launch::async, [&] {
      // Sent about 50 ms in, this call would reach its own 150 ms limit at about 200 ms. The first
      // call gives up at 150 ms and takes the connection down, so this one fails early with the
      // first call's message, which names Network.enable and not Page.enable.
      std::this_thread::sleep_for(50ms);
      return b->Call(Context::Background(), "Page.enable", "{}");
    });
    auto r = b->Call(Context::Background(), "Network.enable");
    ASSERT_FALSE(r);
    EXPECT_TRUE(is(r.error(), cdp::ErrNoAnswer()));
    // The one error matches both kinds: callers that ask just about cancellation see it, and
    // others can tell that the browser went silent.
    EXPECT_TRUE(is(r.error(), ErrCanceled));
    EXPECT_EQ(r.error().message(),
              "the browser did not answer Network.enable within 150ms: context canceled");
    auto o = other.get();
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().message(), r.error().message());
    EXPECT_TRUE(b->Ctx().Done());
    EXPECT_TRUE(IsCanceled(b->Call(Context::Background(), "Browser.getVersion").error()));
  }
  // The caller's deadline is its own error and leaves the connection up.
  {
    auto b = connect();
    ASSERT_TRUE(b);
    auto r = b->Call(Context::Background().WithTimeout(100ms), "Network.enable");
    ASSERT_FALSE(r);
    EXPECT_TRUE(is(r.error(), ErrDeadlineExceeded));
    // A deadline must not look like a cancellation, because IsCanceled is also true for a lost
    // browser.
    EXPECT_FALSE(IsCanceled(r.error()));
    EXPECT_FALSE(b->Ctx().Done());

    // The caller's cancellation wakes the call promptly.
    auto ctx = Context::Background().WithCancel();
    std::thread([ctx] {
      std::this_thread::sleep_for(100ms);
      ctx.Cancel();
    }).detach();
    auto t0 = std::chrono::steady_clock::now();
    auto c = b->Call(ctx, "Network.enable");
    ASSERT_FALSE(c);
    EXPECT_TRUE(is(c.error(), ErrCanceled));
    // Nothing ever answers this call, so returning within the bound shows that the cancellation
    // itself woke it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, testing::TimeBound(2s));
    EXPECT_FALSE(b->Ctx().Done());

    // The browser goes away while a call waits.
    auto waiting =
        std::async(std::launch::async, [&] { return b->Call(Context::Background(), "Page.enable"); });
    // Lets the call go out first, so the hang-up meets it while it waits.
    std::this_thread::sleep_for(100ms);
    silent.HangUp();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    auto lost = waiting.get();
    ASSERT_FALSE(lost);
    EXPECT_NE(lost.error().message().find("context canceled"), std::string::npos) << lost.error().message();
    EXPECT_TRUE(b->Ctx().Done());
  }
}

TEST(CdpConnect, BadAddresses) {
  auto ctx = Context::Background();
  // In order: empty, wrong scheme, no port, no host, and a port above 65535.
  for (const char* url :
       {"", "http://127.0.0.1:9/x", "ws://127.0.0.1/x", "ws://:9/x", "ws://127.0.0.1:99999/x"})
    EXPECT_FALSE(cdp::Browser::Connect(ctx, url)) << url;
  // Nothing listens on port 9 of loopback here.
  auto refused = cdp::Browser::Connect(ctx, "ws://127.0.0.1:9/devtools/browser/x");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(cdp::ListTargets("127.0.0.1:9", 500ms));
  EXPECT_FALSE(cdp::ListTargets("nonsense"));
}

TEST(CdpDetail, DurationsAddressesAndBase64) {
  using cdp::DurationText;
  // Units run from hours down, and the smaller ones are written even when zero: 60 s is "1m0s" and
  // two hours "2h0m0s". Under a second the text is in milliseconds, and 1500 ms becomes "1.5s".
  EXPECT_EQ(DurationText(20s), "20s");
  EXPECT_EQ(DurationText(60s), "1m0s");
  EXPECT_EQ(DurationText(90s), "1m30s");
  EXPECT_EQ(DurationText(1500ms), "1.5s");
  EXPECT_EQ(DurationText(150ms), "150ms");
  EXPECT_EQ(DurationText(std::chrono::minutes(15)), "15m0s");
  EXPECT_EQ(DurationText(std::chrono::hours(2)), "2h0m0s");

  auto a = cdp::ParseWsURL("ws://127.0.0.1:9222/devtools/browser/abc");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host, "127.0.0.1");
  EXPECT_EQ(a->port, 9222);
  EXPECT_EQ(a->path, "/devtools/browser/abc");
  auto v6 = cdp::ParseWsURL("ws://[::1]:80/x");
  ASSERT_TRUE(v6);
  // The brackets around an IPv6 address belong to the URL and are not part of the host.
  EXPECT_EQ(v6->host, "::1");
  for (const char* h : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
    EXPECT_TRUE(cdp::IsLoopbackHost(h)) << h;
  for (const char* h : {"10.0.0.1", "example.com", "0.0.0.0", "", "127.0.0.1.evil.test"})
    EXPECT_FALSE(cdp::IsLoopbackHost(h)) << h;

  // The three inputs have one, two and no padding signs.
  EXPECT_EQ(cdp::detail::DecodeBase64("aGVsbG8gd29ybGQ="), "hello world");
  EXPECT_EQ(cdp::detail::DecodeBase64("YQ=="), "a");
  EXPECT_EQ(cdp::detail::DecodeBase64(""), "");
}

}  // namespace
}  // namespace quorvel
