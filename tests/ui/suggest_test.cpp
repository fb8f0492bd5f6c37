// The AI suggestion endpoints over HTTP: replies, fallbacks and the progress record.
#include <gtest/gtest.h>

#include "base/files.h"
#include "config/profile.h"
#include "ui/ai_fixture.h"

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

}  // namespace
}  // namespace quorvel::testing
