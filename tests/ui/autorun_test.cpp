// Automatic runs, forwarded (the autorun endpoint) or the launch's own (AutoRun), and the
// opening of outside addresses.
#include <filesystem>
#include <optional>

#include "base/files.h"
#include "base/text.h"
#include "support/temp_folder.h"
#include "ui/fixture.h"

namespace quorvel::testing {
namespace {

class Autorun : public ServerTest {};

TEST_F(Autorun, EndpointRaisesTheWindowAndStartsALiveRun) {
  // Atomic because the hook may run on another thread than the test's.
  std::atomic<int> focused{0};
  srv->SetFocusHook([&] { ++focused; });
  // Set before the request, as the run could otherwise be past the login before the test looks.
  // While it is held there, the activity and the busy reply can be checked without a race.
  auto hold = holdAt(*s.portal, "login");
  Reply r = post("/api/profile/cand/autorun", "{}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"ok\":true}\n");
  EXPECT_EQ(focused.load(), 1);
  ASSERT_TRUE(hold->arrived());
  Json a = poll();
  EXPECT_EQ(a["kind"], "run");
  EXPECT_EQ(a["profile"], "cand");

  // Busy: 409 with the busy message (the launch counts it as taken); the run goes on.
  Reply busy = post("/api/profile/cand/autorun", "{}");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.json["error"], "Already busy (run). Wait for it to finish or press Stop.");
  // The refused request raised the window too, so the hook comes before the busy check.
  EXPECT_EQ(focused.load(), 2);
  hold->open();
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(hasLine(poll(), "Run start (LIVE)"));
  // The list is shared with the server's side, hence the lock. One entry shows that the refused
  // request opened no second portal.
  std::lock_guard lk(mu);
  EXPECT_EQ(opened, std::vector<std::string>{"naukri"});
}

TEST_F(Autorun, EndpointRefusals) {
  EXPECT_EQ(post("/api/profile/nobody/autorun", "{}").status, 404);
  // Saved to disk, because the endpoint works from the stored profile and not from this object.
  s.profile.user.expectedCTC.reset();
  ASSERT_FALSE(s.profile.Save());
  Reply r = post("/api/profile/cand/autorun", "{}");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json["error"], "Before applying, complete: Expected CTC");
  EXPECT_FALSE(poll()["running"].get<bool>());
}

TEST_F(Autorun, OwnRunWaits3sAndTellsOnlyARefusal) {
  srv->AutoRun("cand");
  auto sleeps = s.time.sleeps();
  // Calling front() on an empty list is undefined, so the test has to stop here if no wait was
  // recorded.
  ASSERT_FALSE(sleeps.empty());
  EXPECT_EQ(sleeps.front(), std::chrono::seconds(3));
  ASSERT_TRUE(waitIdle());
  Json a = poll();
  EXPECT_EQ(a["kind"], "run");
  EXPECT_TRUE(hasLine(a, "Run start (LIVE)"));

  // A profile that does not load: nothing at all.
  size_t lines = poll()["lines"].size();
  srv->AutoRun("nobody");
  // The count of lines is compared, as an unknown profile must not even leave a message.
  EXPECT_EQ(poll()["lines"].size(), lines);

  // A refused launch: its message as an error line of the activity.
  s.profile.user.reviewed = false;
  ASSERT_FALSE(s.profile.Save());
  srv->AutoRun("cand");
  EXPECT_TRUE(hasLine(poll(), "  [ERROR] Automatic run did not start: Before applying, complete: Tick"));
}

TEST_F(Autorun, OpenTakesWebLinksOnly) {
  std::string bin = s.home + "/bin";
  std::filesystem::create_directories(bin);
  std::string got = s.home + "/opened";
  ASSERT_FALSE(WriteFileAtomic(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + got + "\n", 0755));
  std::optional<testing::EnvVar> onPath;
  onPath.emplace("PATH", (bin + ":" + std::getenv("PATH")).c_str());
  // The first two only look local: the loopback address is the start of a longer host name in one
  // and the user part in the other. The check has to use the parsed host, not a prefix of the
  // text.
  for (const char* bad : {R"({"url":"http://127.0.0.1.evil.example/"})",
                          R"({"url":"http://127.0.0.1@evil.example"})", R"({"url":"http://evil.example/"})",
                          R"({"url":"file:///etc/passwd"})", R"({"url":""})", R"({})", "not json"}) {
    Reply r = post("/api/open", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.json["error"], "only web links") << bad;
  }
  for (const char* ok :
       {"https://www.naukri.com/job-listings-x-1", "http://127.0.0.1:4242/reports/cand/a.html"}) {
    Reply r = post("/api/open", Json({{"url", ok}}).dump());
    EXPECT_EQ(r.status, 200) << ok;
    EXPECT_EQ(r.body, "{\"ok\":true}\n");
  }
  onPath.reset();
  std::string want = "https://www.naukri.com/job-listings-x-1\nhttp://127.0.0.1:4242/reports/cand/a.html\n";
  // Waits up to 50 times 50 ms, 2.5 s in all. Comparing lengths works in either order of the two
  // lines.
  for (int i = 0; i < 50 && ReadFile(got).value_or("").size() < want.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The two opens run on their own, so either may come first.
  std::string opened = ReadFile(got).value_or("");
  EXPECT_EQ(opened.size(), want.size()) << opened;
  EXPECT_TRUE(Contains(opened, "https://www.naukri.com/job-listings-x-1\n"));
  EXPECT_TRUE(Contains(opened, "http://127.0.0.1:4242/reports/cand/a.html\n"));
}

}  // namespace
}  // namespace quorvel::testing
