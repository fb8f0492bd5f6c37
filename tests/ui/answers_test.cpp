// The answer screens' endpoints over HTTP: remembered answers, open questions, the AI key and
// the job-site password.
#include <gtest/gtest.h>

#include "config/profile.h"
#include "engine/db.h"
#include "engine/memory.h"
#include "ui/ai_fixture.h"
#include "vault/vault.h"

namespace quorvel::testing {
namespace {

using AnswerRoutes = AIServerTest;

// Asking a JSON list or other non-object for a member by name would throw, so such a reply counts
// as one without an error text.
std::string err(const Reply& r) { return r.json.is_object() ? r.json.value("error", "") : ""; }

TEST_F(AnswerRoutes, RememberedAnswersAreListedEditedAndForgotten) {
  {
    // The block ends the test's own store object before the first request is sent.
    engine::DB db = s.Store();
    engine::SavedAnswer a;
    a.key = engine::QKey("Are you willing to relocate?");
    a.question = "Are you willing to relocate?";
    a.answer = "Yes";
    // Stored as the AI's answer, so that the edit below can be seen to change the source to "you".
    a.source = std::string(engine::kSourceAI);
    a.kind = std::string(engine::kKindText);
    ASSERT_FALSE(db.SaveAnswer(a));
  }
  Reply r = get("/api/profile/cand/answers");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.json.size(), 1u);
  // Taken from the reply, as a client would. It is pasted into the JSON bodies below unescaped,
  // which works only while it holds no quote or backslash.
  const std::string key = r.json[0]["key"];
  EXPECT_EQ(r.json[0]["answer"], "Yes");

  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // A body that does not parse or names no key is a bad request. With a key, a blank answer gets
  // the message meant for the user, and "delete":false counts as no deletion, so it needs an
  // answer too.
  for (const Case& c : std::vector<Case>{
           {"{", 400, "bad request"},
           {R"({"answer":"No"})", 400, "bad request"},
           {R"({"key":"","answer":"No"})", 400, "bad request"},
           {R"({"key":")" + key + R"(","answer":"   "})", 400, "Type an answer, or delete it"},
           {R"({"key":")" + key + R"(","delete":false})", 400, "Type an answer, or delete it"},
       }) {
    r = post("/api/profile/cand/answers", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(err(r), c.error) << c.body;
  }

  r = post("/api/profile/cand/answers", R"({"key":")" + key + R"(","answer":"  No  "})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json, Json::parse(R"({"ok":true})"));
  r = get("/api/profile/cand/answers");
  // The blanks around the answer are trimmed before it is stored.
  EXPECT_EQ(r.json[0]["answer"], "No");
  EXPECT_EQ(r.json[0]["source"], "you");

  r = post("/api/profile/cand/answers", R"({"key":")" + key + R"(","delete":true})");
  ASSERT_EQ(r.status, 200) << r.body;
  r = get("/api/profile/cand/answers");
  // With nothing left the reply is an empty list, not null.
  EXPECT_EQ(r.body, "[]\n");

  EXPECT_EQ(get("/api/profile/nobody/answers").status, 404);
  EXPECT_EQ(post("/api/profile/nobody/answers", R"({"key":"k","answer":"a"})").status, 404);
}

TEST_F(AnswerRoutes, NewRuleSavesTheRowAndHandsBackOnlyItsOwnWaitingJobs) {
  {
    engine::DB db = s.Store();
    db.AddUnanswered({"Notice Period?", "Current CTC?"});
    // The reason text carries the question, and that ties a waiting job to it: job 1 waits for the
    // notice period, job 2 for the pay.
    db.Record(fakes::Scenario::GoodJob("1"), "needs_manual", "unanswered: Notice Period?");
    db.Record(fakes::Scenario::GoodJob("2"), "needs_manual", "unanswered: Current CTC?");
  }
  Reply r = get("/api/profile/cand/unanswered");
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.json.size(), 2u);
  EXPECT_TRUE(r.json[0].contains("question") && r.json[0].contains("count") &&
              r.json[0].contains("last_seen"));

  // A broken body, a blank field and a number in place of the key words all get the same message,
  // so the reply does not tell them apart.
  for (std::string body : {"{", R"({"match":"  ","answer":"x"})", R"({"match":"notice","answer":" "})",
                           R"({"match":7,"answer":"x"})"}) {
    r = post("/api/profile/cand/answer", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(err(r), "Enter the key words and your answer") << body;
  }

  r = post("/api/profile/cand/answer",
           R"({"question":"Notice Period?","match":" Notice Period ","answer":" Immediate "})");
  ASSERT_EQ(r.status, 200) << r.body;
  auto p = config::Load("cand");
  ASSERT_TRUE(p.has_value());
  ASSERT_FALSE(p->answers.custom.empty());
  const config::BankEntry& row = p->answers.custom.back();
  // The key words are trimmed and lower-cased. The answer keeps its case, and a lower-cased copy
  // becomes the option to prefer where a form offers choices.
  EXPECT_EQ(row.match, std::vector<std::string>{"notice period"});
  EXPECT_EQ(row.answer, "Immediate");
  EXPECT_EQ(row.preferOptions, std::vector<std::string>{"immediate"});
  r = get("/api/profile/cand/unanswered");
  ASSERT_EQ(r.json.size(), 1u);
  EXPECT_EQ(r.json[0]["question"], "Current CTC?");
  {
    engine::DB db = s.Store();
    // Handing back shows as the status moving from needs_manual to failed. Only the job whose
    // reason names the answered question moves; job 2 must stay.
    EXPECT_EQ(db.StatusOf("naukri", "1"), "failed");
    EXPECT_EQ(db.StatusOf("naukri", "2"), "needs_manual");
  }

  // A rule without a question is saved and hands back no waiting job.
  r = post("/api/profile/cand/answer", R"({"match":"ctc","answer":"12 LPA"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(config::Load("cand")->answers.custom.back().answer, "12 LPA");
  // The words "ctc" would fit the question job 2 waits for, but the request named no question, so
  // the job is not touched.
  EXPECT_EQ(s.Store().StatusOf("naukri", "2"), "needs_manual");
}

TEST_F(AnswerRoutes, DismissSaysOkForAnyQuestionOfAKnownProfile) {
  s.Store().AddUnanswered({"Notice Period?"});
  // The order matters: the first three bodies remove nothing and still get 200, and the last one
  // names the stored question, which empties the list checked below.
  for (std::string body : {"{", "", R"({"question":"never stored"})", R"({"question":"Notice Period?"})"}) {
    Reply r = post("/api/profile/cand/dismiss", body);
    EXPECT_EQ(r.status, 200) << body;
    EXPECT_EQ(r.json, Json::parse(R"({"ok":true})"));
  }
  EXPECT_EQ(get("/api/profile/cand/unanswered").body, "[]\n");
  // The profile is loaded first, as on every route with a profile in its path.
  struct Case {
    // The name is decoded before it is checked, so the message shows a blank where the path has
    // %20. A badly formed name gets 404 like an unknown one, but with a text of its own.
    std::string id, error;
  } cases[] = {{"nobody", "profile \"nobody\" not found"},
               {"..", "invalid profile name \"..\""},
               {"a%20b", "invalid profile name \"a b\""}};
  for (const auto& c : cases) {
    Reply r = post("/api/profile/" + c.id + "/dismiss", R"({"question":"Notice Period?"})");
    EXPECT_EQ(r.status, 404) << c.id;
    EXPECT_EQ(err(r), c.error) << c.id;
  }
}

TEST_F(AnswerRoutes, AIKeyIsCheckedStoredAndRemovedWithoutShowingIt) {
  Reply r = get("/api/ai");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json, Json::parse(R"({"set":false,"model":""})"));

  EXPECT_EQ(err(post("/api/ai", "{")), "bad request");
  // The fake chat service knows only kKey, so this one is refused. The search below is for its
  // tail, to catch a reply that quotes even part of the key.
  r = post("/api/ai", R"({"key":"sk-wrong-0123456789abcdefghij"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_FALSE(err(r).empty());
  EXPECT_EQ(r.body.find("0123456789abcdefghij"), std::string::npos) << r.body;
  // The key is checked before it is stored, so a refused one leaves nothing behind.
  EXPECT_FALSE(get("/api/ai").json["set"].get<bool>());

  r = post("/api/ai", std::string(R"({"key":")") + kKey + R"("})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.json["set"].get<bool>());
  EXPECT_FALSE(r.json["model"].get<std::string>().empty());
  EXPECT_EQ(r.body.find(kKey), std::string::npos);
  r = get("/api/ai");
  EXPECT_TRUE(r.json["set"].get<bool>());
  EXPECT_EQ(r.body.find(kKey), std::string::npos);

  r = call("DELETE", "/api/ai");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json, Json::parse(R"({"set":false})"));
  EXPECT_FALSE(get("/api/ai").json["set"].get<bool>());
  EXPECT_EQ(call("DELETE", "/api/ai").status, 200);  // nothing stored is no error
  // The activity lines are searched too, since a key could show there as well as in a reply.
  EXPECT_FALSE(hasLine(poll(), kKey));
}

TEST_F(AnswerRoutes, SitePasswordOfTheProfileAndTheSharedOne) {
  const std::string pass = "correct-horse-battery";
  Reply r = get("/api/profile/cand/sitelogin");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json, Json::parse(R"({"set":false,"legacy":false})"));

  EXPECT_EQ(err(post("/api/profile/cand/sitelogin", "{")), "bad request");
  // Five characters, below the least length of 8.
  r = post("/api/profile/cand/sitelogin", R"({"password":"short"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(err(r), "use at least 8 characters");

  r = post("/api/profile/cand/sitelogin", R"({"password":")" + pass + R"("})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json, Json::parse(R"({"set":true,"legacy":false})"));
  // The vault entry is named after the profile, so each profile has its own password beside the
  // shared one.
  EXPECT_EQ(vault::Load("job-site-password-cand"), pass);
  ASSERT_FALSE(vault::Save(vault::LegacyShared(), "older-shared-secret"));
  r = get("/api/profile/cand/sitelogin");
  // The two flags are independent: "set" is for the profile's own password, "legacy" for the
  // shared one.
  EXPECT_EQ(r.json, Json::parse(R"({"set":true,"legacy":true})"));
  EXPECT_EQ(r.body.find(pass), std::string::npos);

  // Only the query "1" means the shared one.
  r = call("DELETE", "/api/profile/cand/sitelogin?legacy=1");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json, Json::parse(R"({"set":true,"legacy":false})"));
  // Put back so that both exist again; otherwise the next request could not show which of the two
  // it removes.
  ASSERT_FALSE(vault::Save(vault::LegacyShared(), "older-shared-secret"));
  r = call("DELETE", "/api/profile/cand/sitelogin?legacy=true");
  // "legacy=true" is read as if the query were absent, so the profile's own password goes and the
  // shared one stays.
  EXPECT_EQ(r.json, Json::parse(R"({"set":false,"legacy":true})"));
  r = call("DELETE", "/api/profile/cand/sitelogin");
  EXPECT_EQ(r.status, 200);  // already gone: no error
  EXPECT_EQ(r.json, Json::parse(R"({"set":false,"legacy":true})"));

  EXPECT_EQ(get("/api/profile/nobody/sitelogin").status, 404);
  EXPECT_FALSE(hasLine(poll(), pass));
}

}  // namespace
}  // namespace quorvel::testing
