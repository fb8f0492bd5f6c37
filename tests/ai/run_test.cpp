// A live run with the AI callbacks against the fake chat service: answers to questions the rules
// and memory do not cover, and the fit check skipping a job the service rejects.
#include <gmock/gmock.h>

#include <filesystem>

#include "ai/ai.h"
#include "engine/db.h"
#include "fakes/chat.h"
#include "fakes/scenario.h"
#include "platform/seal/seal.h"

namespace quorvel::ai {
namespace {

using ::testing::Contains;
using ::testing::Not;

constexpr const char* kRunKey = "sk-run-0123456789abcdefghij";

// Two jobs that pass the rules go through one whole run: the fit check rejects Bolt and lets Acme
// through, and Acme's application then asks a question that the answer function has to fill in.
TEST(AIRun, LiveRunGetsAnswersAndTheFitCheck) {
  fakes::Scenario s;
  // Points the sealing code at a key file inside the scenario's own folder. It must come before
  // SaveKey, and the last line of the test undoes it because the setting is global.
  seal::SetKeyFileForTest(s.home + "/seal.key");
  fakes::FakeChat fake;
  ASSERT_GT(fake.Start(), 0);
  fake.AddKey(kRunKey, {"gpt-4.1-mini", "gpt-4.1"});
  Client client(ClientOptions{fake.BaseURL()});
  ASSERT_TRUE(SaveKey(client, Context::Background(), kRunKey).has_value());

  // Both jobs have the same title, so the scripts tell them apart by the company after the "@".
  fake.Script(
      fakes::Reply("Job: Senior Golang Developer @ Bolt",
                   R"({"match":false,"missing":["Rust"],"reason":"The role is built around Rust."})"));
  fake.Script(fakes::Reply("Job: Senior Golang Developer @ Acme",
                           R"({"match":true,"missing":[],"reason":"A Golang backend role."})"));
  fake.Script(
      fakes::Reply("Describe a project where you used Golang",
                   R"({"notes":"payments at Acme","answer":"I built payment microservices in Golang at )"
                   R"(Acme, running them in production.","confident":true})"));

  s.profile.user.keySkills = {"Golang", "Microservices"};
  s.portal->AddPage("golang developer", false,
                    {fakes::Scenario::GoodJob("j1", "Senior Golang Developer", "Acme", 3),
                     fakes::Scenario::GoodJob("j2", "Senior Golang Developer", "Bolt", 4)});
  s.portal->applyQuestions = {"Describe a project where you used Golang in production"};

  Context ctx = Context::Background().WithCancel();
  engine::RunHooks hooks;
  // Made only after SaveKey, since without a stored key these functions come back null. They share
  // ctx with the run, so cancelling it would end their requests too.
  hooks.ai = NewAnswerFunc(client, ctx, s.profile, s.Logger());
  hooks.fit = NewFitFunc(client, ctx, s.profile, s.Logger());
  ASSERT_TRUE(hooks.ai && hooks.fit);
  engine::RunOutcome out = s.Run({}, std::move(hooks), {.ctx = ctx});

  auto info = s.Lines("info");
  EXPECT_THAT(info, Contains("  AI job check cost: ₹0.11 (gpt-4.1-mini, 1500 tokens)"));
  EXPECT_THAT(info, Contains("  AI: not a match - needs Rust - The role is built around Rust."));
  // The total for questions does not include the job checks: two were already paid for, yet it
  // starts at ₹0.53.
  EXPECT_THAT(info,
              Contains("  AI cost for this question: ₹0.53 (gpt-4.1, 1500 tokens) · this run so far: ₹0.53"));
  EXPECT_THAT(
      info,
      Contains(
          "  AI answered: I built payment microservices in Golang at Acme, running them in production."));
  EXPECT_TRUE(s.Lines("warn").empty()) << s.LogText();
  EXPECT_EQ(s.portal->applies, 1);
  // Two job checks and one question.
  EXPECT_EQ(fake.ChatCount(), 3);

  engine::DB db = s.Store();
  auto skipped = db.sql()->Prepare("SELECT status, reason FROM jobs WHERE job_id = 'j2'");
  ASSERT_TRUE(skipped.has_value());
  auto row = skipped->Step();
  // Step can fail or find no row; both are ruled out before the columns are read.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(skipped->Text(0), "skipped");
  EXPECT_EQ(skipped->Text(1),
            "AI: not a match for your resume / target roles - needs Rust - The role is built "
            "around Rust.");
  EXPECT_THAT(s.LogText(), Not(::testing::HasSubstr(kRunKey)));
  seal::SetKeyFileForTest("");
}

}  // namespace
}  // namespace quorvel::ai
