// The AI suggestion endpoints over HTTP: replies, fallbacks and the progress record.
#include "ui/suggest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "base/files.h"
#include "config/profile.h"
#include "ui/ai_fixture.h"

namespace quorvel::testing {
namespace {

// Each test starts with a resume and two key skills on file but no OpenAI key; a test that needs
// the AI calls storeKey() itself, so the replies without a key can be checked first.
class Suggest : public AIServerTest {
 protected:
  void prepare() override {
    AIServerTest::prepare();
    giveResume([](config::Profile& p) {
      p.user.headline = "Senior Go Developer";
      p.user.keySkills = {"Go", "Kubernetes"};
    });
  }
  // Json::value() throws on anything but an object, so other replies give an empty text and a
  // wrong reply shows up as a failed comparison, not an exception.
  std::string err(const Reply& r) { return r.json.is_object() ? r.json.value("error", "") : ""; }
};

TEST_F(Suggest, WithoutAKeyTheRulesAnswerAndTheRecordIsStopped) {
  Reply r = get("/api/profile/cand/suggest-stacks");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["source"], "rules");
  EXPECT_EQ(r.json["cost"], 0);
  EXPECT_TRUE(r.json["stacks"].is_array() || r.json["stacks"].is_null());
  // Depth 1 folds nested values to ".."; the letters tell number types apart, so the free rules
  // reply has an integer cost while a paid reply has a float.
  EXPECT_EQ(shape(r.body, 1), "{stacks:[..],source:s,cost:i}");
  // The fallback still leaves a finished record: not running, at 100, with the reason in its step.
  Reply progReply = get("/api/profile/cand/ai-progress");
  EXPECT_EQ(shape(progReply.body), "{job:s,done:i,step:s,running:b,error:s,cost:f,started:s}");
  Json prog = progReply.json;
  EXPECT_EQ(prog["job"], "suggest-stacks");
  EXPECT_FALSE(prog["running"].get<bool>());
  EXPECT_EQ(prog["done"], 100);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(prog["step"].get<std::string>().rfind("Stopped: ", 0), 0u);
  EXPECT_NE(prog["step"].get<std::string>().find("no OpenAI key"), std::string::npos);
  EXPECT_EQ(prog.size(), 7u);

  // Without a key the endpoints differ: suggest-stacks falls back to rules with 200, skill-years
  // refuses with 400, and suggest-stack reports a failed AI call with 502.
  r = post("/api/profile/cand/skill-years", R"({"skills":["Go"]})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(err(r),
            "Save an OpenAI key under You → Answers & AI; then the app reads your years per skill from your "
            "resume.");
  r = post("/api/profile/cand/suggest-stack", R"({"area":"Data"})");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(err(r).rfind("AI suggestion failed: ", 0), 0u) << r.body;
}

TEST_F(Suggest, BadRequestsAndQuickAnswers) {
  // Broken JSON, a name of only spaces and a name of the wrong type all get the same message.
  for (std::string body : {"{", R"({"area":"  "})", R"({"area":3})"}) {
    Reply r = post("/api/profile/cand/suggest-stack", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(err(r), "name the skill or area");
  }
  // No key is stored yet, but the complaint is about the data: the body is parsed before the key
  // is checked.
  Reply r = post("/api/profile/cand/skill-years", "{");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(err(r).rfind("bad data: ", 0), 0u);
  // No blank skills and none asked for: nothing to read, no record made.
  r = post("/api/profile/cand/skill-years", R"({"skills":[]})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json, Json::parse(R"({"skills":[],"cost":0})"));
  EXPECT_EQ(shape(r.body), "{skills:[],cost:i}");
  Json empty = get("/api/profile/cand/ai-progress").json;
  // The record's cost is a float, yet it equals the integer 0 here because Json compares numbers
  // by value.
  EXPECT_EQ(empty,
            Json::parse(R"({"job":"","done":0,"step":"","running":false,"error":"","cost":0,"started":""})"));
  // Polling an unknown profile gives the blank record, while asking for its suggestions is a 404.
  EXPECT_EQ(get("/api/profile/nobody/ai-progress").json, empty);
  EXPECT_EQ(get("/api/profile/nobody/suggest-stacks").status, 404);

  storeKey();
  // Unlike the empty list above, a list holding only a blank name gets past the early answer,
  // fails once no names remain, and leaves a finished record.
  r = post("/api/profile/cand/skill-years", R"({"skills":["  "]})");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(err(r), "Could not read your years per skill: no skills to read");
  EXPECT_EQ(get("/api/profile/cand/ai-progress").json["done"], 100);
}

// With a key: the AI's job types and years, each endpoint's reply, and the progress the page
// polls while the request is still working.
TEST_F(Suggest, WithAKeyTheAIAnswersAndTheProgressRisesWhileItWorks) {
  chat.AddKey(kKey, {"gpt-5-mini", "gpt-4.1-mini", "gpt-4.1"});
  storeKey();
  auto p = config::Load("cand");
  ASSERT_TRUE(p.has_value());
  // Zero years counts as blank, so Go is the skill to be read and Kubernetes, with 4, is left
  // alone.
  p->answers.skillYears = {{"Go", 0}, {"Kubernetes", 4}};
  // Save() returns an error value, so false means it was written.
  ASSERT_FALSE(p->Save());
  // A braced list becomes a JSON object only when each element is a pair that starts with a
  // string; the inner lists of plain strings become arrays.
  const Json stack = {{"name", "Go Developer"},
                      {"queries", {"go developer", "golang engineer"}},
                      {"keywords", {"go", "kubernetes"}},
                      {"must_have_any", {"go"}},
                      {"covers", {"go"}}};
  fakes::ChatScript plan = fakes::Reply(
      "# Resume", Json{{"evidence", Json::parse(R"([{"area":"Go","years":5,"hired_for":true,"job_title":true,
                                                     "keep":true}])")},
                       {"skill_areas", {"Go"}},
                       {"roles", {"Go Developer"}},
                       {"stacks", {stack}}}
                      .dump());
  // At one poll per 100 ms this delay leaves room for about 15 polls, well above the 5 required
  // below.
  plan.delay = std::chrono::milliseconds(1500);
  // The years request also carries the resume: its script comes first.
  chat.Script(fakes::Reply("# Skills to date",
                           R"({"skills":[{"skill":"go","years":4.7,"why":"Go Developer since 2021"}]})"));
  chat.Script(plan);

  // The request runs on its own thread so that this one can poll; wait_for is both the pause
  // between polls and the check for the end.
  auto pending = std::async(std::launch::async, [&] { return get("/api/profile/cand/suggest-stacks"); });
  std::vector<Json> seen;
  while (pending.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    seen.push_back(get("/api/profile/cand/ai-progress").json);
  Reply r = pending.get();
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_GE(seen.size(), 5u);
  int last = 0;
  for (const Json& s : seen) {
    // A poll can land before the start, when done is 0, or after the finish, when it is 100; both
    // fall outside the 1 to 99 range checked here.
    if (!s["running"].get<bool>()) continue;
    EXPECT_EQ(s["job"], "suggest-stacks");
    EXPECT_GE(s["done"].get<int>(), std::max(last, 1));
    EXPECT_LE(s["done"].get<int>(), 99);
    EXPECT_FALSE(s["step"].get<std::string>().empty());
    last = s["done"].get<int>();
  }
  // A poll may come before the request has begun; the later ones see it working.
  EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](const Json& s) { return s["running"].get<bool>(); }),
            3);

  EXPECT_EQ(r.json["source"], "ai");
  ASSERT_EQ(r.json["stacks"].size(), 1u);
  EXPECT_EQ(r.json["stacks"][0]["name"], "Go Developer");
  EXPECT_EQ(r.json["areas"], Json::parse(R"(["Go"])"));
  ASSERT_EQ(r.json["skill_years"].size(), 1u);
  EXPECT_EQ(r.json["skill_years"][0]["skill"], "Go");  // the profile's spelling
  // The AI's 4.7 comes back in half-year steps as 4.5, just as 2.2 becomes 2 further down.
  EXPECT_EQ(r.json["skill_years"][0]["years"], 4.5);
  EXPECT_EQ(shape(r.body, 1),
            "{stacks:[..],areas:[..],roles:[..],extra:[],skill_years:[..],source:s,cost:f}");
  // Json sorts its keys, so the reply is parsed again as OrderedJson to check the order in which
  // the fields were sent.
  EXPECT_EQ(shape(OrderedJson::parse(r.body)["skill_years"].dump()), "[{skill:s,years:f,why:s}]");
  const double cost = r.json["cost"].get<double>();
  EXPECT_GT(cost, 0);
  Json done = get("/api/profile/cand/ai-progress").json;
  EXPECT_FALSE(done["running"].get<bool>());
  EXPECT_EQ(done["done"], 100);
  EXPECT_EQ(done["error"], "");
  EXPECT_DOUBLE_EQ(done["cost"].get<double>(), cost);
  // One call for the plan and one for the years.
  EXPECT_EQ(chat.ChatCount(), 2);
  // Nothing suggested is saved.
  EXPECT_EQ(config::Load("cand")->answers.skillYears.at("Go"), 0);

  // Scripts are tried in order, so the earlier ones are dropped before the next reply is set.
  chat.ClearScripts();
  chat.Script(fakes::Reply("# Task", Json{{"stacks", {stack}}}.dump()));
  r = post("/api/profile/cand/suggest-stack", R"({"area":"Go"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["stack"]["name"], "Go Developer");
  EXPECT_EQ(r.json["stack"]["queries"], Json::parse(R"(["go developer","golang engineer"])"));
  EXPECT_GT(r.json["cost"].get<double>(), 0);
  EXPECT_EQ(shape(r.body, 1), "{stack:{..},cost:f}");

  chat.ClearScripts();
  chat.Script(fakes::Reply("# Skills to date", R"({"skills":[{"skill":"GO","years":2.2,"why":"x"}]})"));
  // An empty body is not bad data, unlike "{": the skills then come from the profile, where Go is
  // still blank because the earlier suggestion was not saved.
  r = post("/api/profile/cand/skill-years", "");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.json["skills"].size(), 1u);
  EXPECT_EQ(r.json["skills"][0]["skill"], "Go");
  EXPECT_EQ(r.json["skills"][0]["years"], 2);
  EXPECT_EQ(shape(r.body), "{skills:[{skill:s,years:f,why:s}],cost:f}");
  done = get("/api/profile/cand/ai-progress").json;
  EXPECT_EQ(done["job"], "skill-years");
  EXPECT_EQ(done["done"], 100);
  EXPECT_FALSE(done["running"].get<bool>());
}

TEST(AIProgress, RisesOnlyStopsAt99AndIgnoresAReplacedRecord) {
  ui::AIProgress t;
  auto first = t.start("cand", "suggest-stacks", "Reading your resume…");
  EXPECT_EQ(t.get("cand").done, 1);
  EXPECT_TRUE(t.get("cand").running);
  // phase() maps its own steps onto a slice of the whole: 1 of 4 in 0 to 70 is 17.5, cut to 17.
  auto ph = ui::phase(first.progress, 0, 70);
  ph(1, 4, "Planning");  // 17
  EXPECT_EQ(t.get("cand").done, 17);
  EXPECT_EQ(t.get("cand").step, "Planning");
  first.progress(10, 100, "");  // lower: kept, the step too
  EXPECT_EQ(t.get("cand").done, 17);
  EXPECT_EQ(t.get("cand").step, "Planning");
  // Called directly, progress spans the full range, so 2 of 3 gives 66; through ph it would be 46.
  first.progress(2, 3, "x");  // 66 truncated
  EXPECT_EQ(t.get("cand").done, 66);
  // 5 of 5 would be 100, but that value is kept for finish().
  first.progress(5, 5, "Years per skill ready");
  EXPECT_EQ(t.get("cand").done, 99);

  // A new start for the same profile replaces the record and drops it from 99 back to 1. The stale
  // call would mean 50, higher than 1, so it is ignored for its old record and not for being
  // lower.
  auto second = t.start("cand", "skill-years", "Reading your resume…");
  first.progress(1, 2, "stale");
  EXPECT_EQ(t.get("cand").job, "skill-years");
  EXPECT_EQ(t.get("cand").done, 1);
  first.finish(Error("late"), 1.5);  // on its own record only
  EXPECT_TRUE(t.get("cand").running);
  second.finish(Error("no OpenAI key saved"), 0.25);
  ui::ProgState s = t.get("cand");
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.done, 100);
  EXPECT_EQ(s.step, "Stopped: no OpenAI key saved");
  EXPECT_EQ(s.error, "no OpenAI key saved");
  EXPECT_DOUBLE_EQ(s.cost, 0.25);
  second.progress(1, 2, "after");  // finished: ignored
  EXPECT_EQ(t.get("cand").done, 100);
}

TEST(AIProgress, BlankSkillsInByteOrderAtMost48) {
  config::Profile p;
  // Names run from s100 to s159, all three digits, so byte order matches number order and the 48th
  // is s147.
  for (int i = 0; i < 60; ++i) p.answers.skillYears["s" + std::to_string(100 + i)] = 0;
  // "Go" has years and "  " has no name. Both sort before "s100", so if either were let in, the
  // check on front() would fail.
  p.answers.skillYears["Go"] = 3;
  p.answers.skillYears["  "] = 0;
  auto b = ui::blankSkills(p);
  ASSERT_EQ(b.size(), 48u);
  EXPECT_EQ(b.front(), "s100");
  EXPECT_EQ(b.back(), "s147");
}

}  // namespace
}  // namespace quorvel::testing
