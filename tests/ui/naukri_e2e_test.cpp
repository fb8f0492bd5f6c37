// A live run started from the page with the real Naukri driver in a real Chromium against the
// fake Naukri: the chatbot's question the answers do not cover reaches the page's poll, the
// answer posted back is typed into the chat, and the application goes through.
#include <gtest/gtest.h>

#include "naukri/apply_world.h"
#include "ui/fixture.h"

using namespace std::chrono_literals;

namespace quorvel::testing {
namespace {

TEST(ServerNaukri, LiveRunAsksThroughThePage) {
  applytest::World w;
  ASSERT_GT(w.port, 0);
  auto ids = w.AddJobs(1);
  fakes::ApplyScenario chat = applytest::DefaultChat();
  fakes::BotStep odd;
  odd.speech = {"Which colour is the sky on Mars at noon?"};
  chat.chat.insert(chat.chat.begin(), odd);
  w.apply.Default(chat);
  w.profile.user.reviewed = true;
  ASSERT_FALSE(w.profile.Save());

  auto srv = ui::Server::New();
  ASSERT_TRUE(srv->Start().has_value());
  const int port = srv->Port();
  const std::string tok = srv->Token();
  Reply r = httpCall(port, tok, "POST", "/api/profile/tester/run", R"({"dry_run":false})");
  ASSERT_EQ(r.status, 200) << r.body;

  ASSERT_TRUE(pollUntil(
      port, tok, [](const Json& a) { return !a["question"].is_null() || !a["running"].get<bool>(); }, 120s));
  Json a = httpCall(port, tok, "GET", "/api/activity").json;
  ASSERT_FALSE(a["question"].is_null()) << a.dump(1) << w.Log();
  EXPECT_EQ(a["question"]["text"], "Which colour is the sky on Mars at noon?");
  EXPECT_EQ(a["question"]["profile"], "tester");
  EXPECT_EQ(a["question"]["job_title"], "Data Engineer");
  Reply ans = httpCall(
      port, tok, "POST", "/api/question",
      R"({"id":)" + std::to_string(a["question"]["id"].get<long long>()) + R"(,"answer":"Butterscotch"})");
  EXPECT_EQ(ans.status, 200) << ans.body;

  ASSERT_TRUE(pollUntil(
      port, tok, [](const Json& x) { return !x["running"].get<bool>(); }, 120s));
  a = httpCall(port, tok, "GET", "/api/activity").json;
  SCOPED_TRACE(a.dump(1));
  EXPECT_EQ(a["error"], "");
  EXPECT_EQ(w.apply.Applications(ids[0]), 1);
  EXPECT_EQ(w.apply.Answers(ids[0]), (std::vector<std::string>{"Butterscotch", "12.5", "Yes", "1 month"}));
  bool answered = false, summary = false;
  for (const auto& l : a["lines"]) {
    std::string line = l;
    answered |= line.find("  Your answer: Butterscotch") != std::string::npos;
    summary |= line.find("Summary: map[applied:1") != std::string::npos;
  }
  EXPECT_TRUE(answered);
  EXPECT_TRUE(summary);
  EXPECT_NE(a["report"], "");
  srv.reset();
}

}  // namespace
}  // namespace quorvel::testing
