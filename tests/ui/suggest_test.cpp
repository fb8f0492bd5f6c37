// The AI suggestion endpoints over HTTP: replies, fallbacks and the progress record.
#include <gtest/gtest.h>

#include "base/files.h"
#include "config/profile.h"
#include "ui/ai_fixture.h"
#include "ui/internal.h"

namespace quorvel::testing {
namespace {

class Suggest : public AIServerTest {
 protected:
  void prepare() override {
    AIServerTest::prepare();
    auto p = config::Load("cand");
    ASSERT_TRUE(p.has_value());
    ASSERT_FALSE(
        WriteFileAtomic(JoinPath(p->dir, "cv.txt"), "Asha Rao\nGo Developer\nGo, Kubernetes\n", 0600));
    p->user.resume = "cv.txt";
    p->user.headline = "Senior Go Developer";
    p->user.keySkills = {"Go", "Kubernetes"};
    ASSERT_FALSE(p->Save());
  }
  std::string err(const Reply& r) { return r.json.is_object() ? r.json.value("error", "") : ""; }
};

TEST_F(Suggest, WithoutAKeyTheRulesAnswerAndTheRecordIsStopped) {
  Reply r = get("/api/profile/cand/suggest-stacks");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["source"], "rules");
  EXPECT_EQ(r.json["cost"], 0);
  EXPECT_TRUE(r.json["stacks"].is_array() || r.json["stacks"].is_null());
  Json prog = get("/api/profile/cand/ai-progress").json;
  EXPECT_EQ(prog["job"], "suggest-stacks");
  EXPECT_FALSE(prog["running"].get<bool>());
  EXPECT_EQ(prog["done"], 100);
  EXPECT_EQ(prog["step"].get<std::string>().rfind("Stopped: ", 0), 0u);
  EXPECT_NE(prog["step"].get<std::string>().find("no OpenAI key"), std::string::npos);
  EXPECT_EQ(prog.size(), 7u);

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
  for (std::string body : {"{", R"({"area":"  "})", R"({"area":3})"}) {
    Reply r = post("/api/profile/cand/suggest-stack", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(err(r), "name the skill or area");
  }
  Reply r = post("/api/profile/cand/skill-years", "{");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(err(r).rfind("bad data: ", 0), 0u);
  // No blank skills and none asked for: nothing to read, no record made.
  r = post("/api/profile/cand/skill-years", R"({"skills":[]})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json, Json::parse(R"({"skills":[],"cost":0})"));
  Json empty = get("/api/profile/cand/ai-progress").json;
  EXPECT_EQ(empty,
            Json::parse(R"({"job":"","done":0,"step":"","running":false,"error":"","cost":0,"started":""})"));
  EXPECT_EQ(get("/api/profile/nobody/ai-progress").json, empty);
  EXPECT_EQ(get("/api/profile/nobody/suggest-stacks").status, 404);

  storeKey();
  r = post("/api/profile/cand/skill-years", R"({"skills":["  "]})");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(err(r), "Could not read your years per skill: no skills to read");
  EXPECT_EQ(get("/api/profile/cand/ai-progress").json["done"], 100);
}

TEST(AIProgress, RisesOnlyStopsAt99AndIgnoresAReplacedRecord) {
  ui::AIProgress t;
  auto first = t.start("cand", "suggest-stacks", "Reading your resume…");
  EXPECT_EQ(t.get("cand").done, 1);
  EXPECT_TRUE(t.get("cand").running);
  auto ph = ui::phase(first.progress, 0, 70);
  ph(1, 4, "Planning");  // 17
  EXPECT_EQ(t.get("cand").done, 17);
  EXPECT_EQ(t.get("cand").step, "Planning");
  first.progress(10, 100, "");  // lower: kept, the step too
  EXPECT_EQ(t.get("cand").done, 17);
  EXPECT_EQ(t.get("cand").step, "Planning");
  first.progress(2, 3, "x");  // 66 truncated
  EXPECT_EQ(t.get("cand").done, 66);
  first.progress(5, 5, "Years per skill ready");
  EXPECT_EQ(t.get("cand").done, 99);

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
  for (int i = 0; i < 60; ++i) p.answers.skillYears["s" + std::to_string(100 + i)] = 0;
  p.answers.skillYears["Go"] = 3;
  p.answers.skillYears["  "] = 0;
  auto b = ui::blankSkills(p);
  ASSERT_EQ(b.size(), 48u);
  EXPECT_EQ(b.front(), "s100");
  EXPECT_EQ(b.back(), "s147");
}

}  // namespace
}  // namespace quorvel::testing
