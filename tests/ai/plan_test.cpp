// Job-type planning and years per skill against the fake chat service.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "ai/detail.h"
#include "ai_fixture.h"
#include "base/json.h"
#include "base/text.h"

namespace quorvel::ai {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One call of the progress callback. The text is held as an owned copy, because the callback
// receives only a string_view, and the defaulted equality lets a whole run be compared as one
// list.
struct Step {
  int done, total;
  std::string text;
  bool operator==(const Step&) const = default;
};

// Gives each test a saved key with three models and a profile whose resume is a real file on disk.
// A test scripts replies by a piece of text expected in the request, runs the planner, then checks
// three things: the result, the steps in steps_ and the requests the fake recorded.
class Plan : public AITest {
 protected:
  // The base SetUp runs first because fake_ and home_ are used right after it. The key is
  // registered with the fake, models included, before storeKey saves it.
  void SetUp() override {
    AITest::SetUp();
    fake_.AddKey(kKey, {"gpt-5-mini", "gpt-4.1-mini", "gpt-4.1"});
    storeKey();
    profile_.dir = home_ + "/profiles/p";
    ASSERT_FALSE(MakeDirs(profile_.dir));
    profile_.user.resume = "resume.txt";
    ASSERT_FALSE(
        WriteFileAtomic(profile_.dir + "/resume.txt", "Asha Rao\nPayroll Executive at Acme 2018-2025\n"));
    // The spaces around the headline are there to be trimmed: the request compared in the first
    // test carries "Payroll Executive" without them.
    profile_.user.headline = " Payroll Executive ";
    profile_.user.keySkills = {"Payroll", "Tally"};
    // Out of name order and with a zero on purpose. The request lists "payroll 6.5; tally 4", so
    // entries are sorted by name and a skill with 0 years is left out.
    profile_.answers.skillYears = {{"tally", 4}, {"excel", 0}, {"payroll", 6.5}};
    // Has no line in the job-type request; the full message compared in
    // CoveredFirstReplyNeedsNoFollowUp shows only headline, key skills and years per skill.
    profile_.user.experienceYears = 7;
  }
  // The lambda appends to this fixture's steps_, so a test that makes a second run and compares
  // the list whole has to clear it in between.
  ProgressFunc progress() {
    return [this](int d, int t, std::string_view s) { steps_.push_back({d, t, std::string(s)}); };
  }
  // Builds one job type as JSON text, ready to be joined into a "stacks" array. The covers list
  // ties a job type to the reply's skill areas and so decides whether a follow-up request is
  // needed; the keywords are the same for every type.
  static std::string stack(const std::string& name, const std::vector<std::string>& covers,
                           const std::vector<std::string>& queries = {"payroll executive"},
                           const std::vector<std::string>& must = {"payroll"}) {
    Json j = {{"name", name},
              {"queries", queries},
              {"keywords", {"payroll", "tally"}},
              {"must_have_any", must},
              {"covers", covers}};
    return j.dump();
  }
  // Each argument is the inside of a JSON array, so several entries must bring their own commas.
  // The roles are fixed and hold one repeat in another case, which the planner has to fold.
  static std::string reply(const std::string& evidence, const std::string& areas, const std::string& stacks) {
    return R"({"evidence":[)" + evidence + R"(],"skill_areas":[)" + areas +
           R"(],"roles":["Payroll Executive",)"
           R"( "payroll executive","HR Executive"],"stacks":[)" +
           stacks + "]}";
  }

  config::Profile profile_;
  std::vector<Step> steps_;
};

// The reply names one skill area, "Payroll", and its job type covers "payroll ". The two match
// once case and spaces are ignored, so nothing is left uncovered and a single request is enough.
TEST_F(Plan, CoveredFirstReplyNeedsNoFollowUp) {
  fake_.Script(fakes::Reply(
      "# Resume", reply(R"({"area":"Payroll","years":6,"hired_for":true,"job_title":true,"keep":true},
                          {"area":"Statutory Compliance","years":5,"hired_for":true,"job_title":true,"keep":true})",
                        R"("Payroll")", stack(" Payroll Executive ", {"payroll "}))));
  auto r = SuggestStacks(client(), Context::Background(), profile_, progress());
  ASSERT_TRUE(r.value.has_value()) << r.value.error().message();
  // Progress jumps from 1 to 3 because step 2 is reported only when a follow-up request is made.
  EXPECT_EQ(steps_, (std::vector<Step>{{0, 4, "Reading your resume…"},
                                       {1, 4, "Working out every skill your resume proves…"},
                                       {3, 4, "Building your job types…"},
                                       {4, 4, "Job types ready"}}));
  ASSERT_EQ(chats(), 1);
  auto seen = fake_.Requests().back();
  EXPECT_EQ(seen.model, "gpt-5-mini");
  // These limits belong to the first-choice model. After a move to the writer model the limit is
  // 4000 and a temperature is sent, as FailedRequestMovesToTheWriterModelOnce checks.
  EXPECT_EQ(seen.maxCompletionTokens, 20000);
  EXPECT_FALSE(seen.hasTemperature);
  EXPECT_EQ(seen.responseFormat, "json_object");
  ASSERT_EQ(seen.messages.size(), 2u);
  // The whole message is compared, blank lines included. The resume file ends with its own line
  // break, and two more separate it from the profile facts, hence three in a row.
  EXPECT_EQ(
      seen.messages[1].second,
      "# Resume\nAsha Rao\nPayroll Executive at Acme 2018-2025\n\n\n# Profile facts entered by the candidate"
      "\n- Headline: Payroll Executive\n- Key skills: Payroll, Tally"
      "\n- Years per skill (stated by the candidate): payroll 6.5; tally 4");

  const StackSuggestions& s = *r.value;
  ASSERT_EQ(s.stacks.size(), 1u);
  EXPECT_EQ(s.stacks[0].name, "Payroll Executive");
  EXPECT_EQ(s.areas, std::vector<std::string>{"Payroll"});
  // Roles come back in lower case with repeats removed, so the three in the reply become two.
  EXPECT_EQ(s.roles, (std::vector<std::string>{"payroll executive", "hr executive"}));
  ASSERT_EQ(s.extra.size(), 1u);  // payroll is named by the job type; statutory compliance is not
  EXPECT_EQ(s.extra[0].area, "Statutory Compliance");
  EXPECT_EQ(s.extra[0].years, 5);
  // A scripted reply counts 1000 prompt and 500 completion tokens unless a test sets others, so
  // one request costs exactly this much. The small tolerance only absorbs floating-point rounding.
  EXPECT_NEAR(s.cost, detail::Cost("gpt-5-mini", 1000, 500), 1e-12);
  EXPECT_EQ(r.cost, s.cost);
}

// The first reply names Payroll, Tally and GST but covers Payroll alone, so a second request asks
// for the other two. The results of both replies are then joined.
TEST_F(Plan, FollowUpCoversTheRestAndKeepsTheFirstEvidence) {
  // The follow-up continues the first conversation, so "# Resume" occurs in both requests. The
  // narrower script is registered ahead of the broad one. Its match text also pins that only the
  // uncovered areas are listed: Tally and GST, not Payroll.
  fake_.Script(fakes::Reply("not covered by any job type yet: Tally; GST",
                            R"({"evidence":[],"skill_areas":["Payroll","Tally","GST"],"stacks":[)" +
                                stack("Payroll Executive", {"Payroll"}) + "," +
                                stack("Tally Accountant", {"Tally", "GST"}, {"tally accountant"}, {"tally"}) +
                                "]}"));
  fake_.Script(
      fakes::Reply("# Resume", reply(R"({"area":"GST Returns","years":3,"hired_for":true,"job_title":true})",
                                     R"("Payroll","Tally","GST")", stack("Payroll Executive", {"Payroll"}))));
  auto r = SuggestStacks(client(), Context::Background(), profile_, progress());
  ASSERT_TRUE(r.value.has_value()) << r.value.error().message();
  EXPECT_EQ(steps_[2], (Step{2, 4, "Making sure every skill has a job type…"}));
  ASSERT_EQ(chats(), 2);
  auto seen = fake_.Requests().back();
  // System prompt, first question, first reply, follow-up question: the model sees its own earlier
  // answer when it is asked for the rest.
  ASSERT_EQ(seen.messages.size(), 4u);
  EXPECT_EQ(seen.messages[2].first, "assistant");
  EXPECT_THAT(seen.messages[2].second, HasSubstr("GST Returns"));
  // "Payroll Executive" stands in both replies and comes out once, next to the new "Tally
  // Accountant".
  EXPECT_EQ(r.value->stacks.size(), 2u);
  // The follow-up's evidence list is empty and must not replace the first one. GST Returns still
  // counts as extra because the second job type has GST only in its covers list, which does not
  // count as naming it. An evidence row without a "keep" member is accepted too.
  ASSERT_EQ(r.value->extra.size(), 1u);
  EXPECT_EQ(r.value->extra[0].area, "GST Returns");
  EXPECT_NEAR(r.cost, 2 * detail::Cost("gpt-5-mini", 1000, 500), 1e-12);
}

TEST_F(Plan, CleaningRules) {
  std::vector<std::string> types;
  // Carries the cases for word cleaning. The three queries fold into "python developer". Of the
  // keywords only "python" stays, once, while GO, ChatGPT and Teams are dropped. Of the must-have
  // words only "payroll" survives.
  types.push_back(Json{
      {"name", "Backend Python"},
      {"queries", {"Python Developer", " python developer", ""}},
      {"keywords", {"GO", "ChatGPT", "Teams", "python", "Python"}},
      {"must_have_any", {"Backend", "Payroll", "Developer", "go"}},
      {"covers",
       {"Payroll"}}}.dump());
  // A job type with a blank name, and below it one whose queries are all blank, are dropped before
  // the types are counted: the entry after Backend Python is "Type 0".
  types.push_back(stack(" ", {"Payroll"}));
  types.push_back(stack("No Titles", {"Payroll"}, {" ", ""}));
  // At most six job types are kept, in reply order: Backend Python and Type 0 to Type 4, so Type 5
  // to Type 7 fall off. All eight share one query, and that alone does not merge them.
  for (int i = 0; i < 8; ++i) types.push_back(stack("Type " + std::to_string(i), {"Payroll"}));
  fake_.Script(fakes::Reply("# Resume", reply("", R"("Payroll")", Join(types, ","))));
  // The progress callback is optional; this call and later ones pass none.
  auto r = SuggestStacks(client(), Context::Background(), profile_, nullptr);
  ASSERT_TRUE(r.value.has_value()) << r.value.error().message();
  const auto& s = r.value->stacks;
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].queries, std::vector<std::string>{"python developer"});
  EXPECT_EQ(s[0].keywords, std::vector<std::string>{"python"});
  EXPECT_EQ(s[0].mustHaveAny, std::vector<std::string>{"payroll"});
  EXPECT_EQ(s[1].name, "Type 0");
  EXPECT_EQ(s[5].name, "Type 4");

  // Nothing usable: the error keeps the cost.
  fake_.ClearScripts();
  fake_.Script(fakes::Reply("# Resume", reply("", R"("Payroll")", stack("", {"Payroll"}))));
  r = SuggestStacks(client(), Context::Background(), profile_, nullptr);
  ASSERT_FALSE(r.value.has_value());
  EXPECT_EQ(r.value.error().message(), "the AI gave no usable job types");
  // The request was answered and has to be paid for, so its cost is reported even though the
  // result is an error.
  EXPECT_GT(r.cost, 0);
  // A reply whose members have the wrong types reads as empty, never as a crash.
  fake_.ClearScripts();
  fake_.Script(fakes::Reply(
      "# Resume", R"({"evidence":{"a":1},"skill_areas":"x","stacks":[{"name":5,"queries":"q"},7]})"));
  r = SuggestStacks(client(), Context::Background(), profile_, nullptr);
  EXPECT_EQ(r.value.error().message(), "the AI gave no usable job types");
}

TEST_F(Plan, FailedRequestMovesToTheWriterModelOnce) {
  // Runs after SetUp has stored the settings, so the planner still starts with "gpt-5-mini" and
  // finds out about the refusal only from the reply.
  fake_.AddKey(kKey, {"gpt-4.1-mini", "gpt-4.1"});  // "gpt-5-mini" is refused with 404 now
  fake_.Script(fakes::Reply(
      "not covered", reply("", R"("Payroll","Tally")", stack("Payroll Executive", {"Payroll", "Tally"}))));
  fake_.Script(
      fakes::Reply("# Resume", reply("", R"("Payroll","Tally")", stack("Payroll Executive", {"Payroll"}))));
  auto r = SuggestStacks(client(), Context::Background(), profile_, nullptr);
  ASSERT_TRUE(r.value.has_value()) << r.value.error().message();
  auto seen = fake_.Requests();
  std::vector<std::string> models;
  // The fake records other calls as well, such as those for the model list, so the chat requests
  // are picked out by path.
  for (const auto& s : seen)
    if (s.path == "/v1/chat/completions") models.push_back(s.model);
  // One refused request, the same question on the writer model, then the follow-up for Tally. The
  // follow-up goes straight to the writer model and does not try the refused one again.
  EXPECT_THAT(models, ElementsAre("gpt-5-mini", "gpt-4.1", "gpt-4.1"));
  EXPECT_EQ(seen.back().maxCompletionTokens, 4000);
  EXPECT_TRUE(seen.back().hasTemperature);
  // Checks the raw body because hasTemperature tells only that a temperature was sent, not that
  // its value is 0.
  EXPECT_THAT(seen.back().body, HasSubstr(R"("max_completion_tokens":4000,"temperature":0)"));
  EXPECT_NEAR(r.cost, 2 * detail::Cost("gpt-4.1", 1000, 500), 1e-12);  // the refused request cost nothing

  // A cancelled caller gets no retry.
  fake_.ClearScripts();
  // Cancelled before the call starts, so neither a first request nor a retry on the writer model
  // may go out; the unchanged chat count shows it.
  Context done = Context::Background().WithCancel();
  done.Cancel();
  int before = chats();
  r = SuggestStacks(client(), done, profile_, nullptr);
  EXPECT_FALSE(r.value.has_value());
  EXPECT_EQ(chats(), before);
}

TEST_F(Plan, MissingKeyOrResume) {
  // A copy, so that profile_ keeps its resume for the checks further down, where the missing key
  // must be the only reason to fail.
  config::Profile noResume = profile_;
  noResume.user.resume.clear();
  auto r = SuggestStacks(client(), Context::Background(), noResume, progress());
  EXPECT_EQ(r.value.error().message(), "upload your resume first");
  ASSERT_FALSE(DeleteKey());
  steps_.clear();
  r = SuggestStacks(client(), Context::Background(), profile_, progress());
  EXPECT_EQ(r.value.error().message(), "no OpenAI key saved");
  // The first step is reported before the missing key ends the call, so a caller sees progress
  // begin even when nothing can be sent.
  EXPECT_EQ(steps_, (std::vector<Step>{{0, 4, "Reading your resume…"}}));
  auto one = SuggestOneStack(client(), Context::Background(), profile_, "Tally");
  EXPECT_EQ(one.value.error().message(), "no OpenAI key saved");
  auto years = SkillYears(client(), Context::Background(), profile_, {"Tally"}, nullptr);
  EXPECT_EQ(years.value.error().message(), "no OpenAI key saved");
  EXPECT_EQ(chats(), 0);
}

// Checks which proven skill areas are reported as having no job type, and the word matching behind
// that choice. It calls the helpers directly, without the fake service.
TEST_F(Plan, Untyped) {
  detail::Suggestion s;
  // Area A to Area J with 2 to 11 years, added from lowest to highest, so the expected order can
  // come only from sorting.
  for (int i = 0; i < 10; ++i)
    s.evidence.push_back({"Area " + std::string(1, char('A' + i)), 2.0 + i, true, true});
  s.evidence.push_back({"Short", 1.5, true, true});
  // With 9 years it would rank among the first four, so its absence shows that an area which is no
  // job title is filtered out.
  s.evidence.push_back({"Not A Title", 9, true, false});
  // Dropped because the job type below has "accounts payable" as a must-have word; the "(AP)" in
  // the area's name does not prevent the match.
  s.evidence.push_back({"Accounts Payable (AP)", 9, true, true});
  s.evidence.push_back({"area j", 30, true, true});  // a repeat of "Area J" in another case
  config::Stack t;
  t.name = "Accounts Executive";
  t.queries = {"accounts executive"};
  t.mustHaveAny = {"accounts payable"};
  // Sorted by years, highest first, and cut to eight: J with 11 down to C with 4. Had either
  // 9-year area above been let in, the last place would not be C's. For a repeated area the first
  // entry wins, so J keeps 11 and not 30.
  auto extra = detail::untyped(s, {t});
  ASSERT_EQ(extra.size(), 8u);
  EXPECT_EQ(extra[0].area, "Area J");
  EXPECT_EQ(extra[0].years, 11);
  EXPECT_EQ(extra[7].area, "Area C");

  // A plural matches its singular in both directions, but a shared beginning is not enough:
  // "testing" is not "tester" and "go" is not "golang".
  EXPECT_TRUE(detail::hasWordForm("payrolls", {"payroll"}));
  EXPECT_TRUE(detail::hasWordForm("payroll", {"payrolls"}));
  EXPECT_FALSE(detail::hasWordForm("testing", {"tester"}));
  EXPECT_FALSE(detail::hasWordForm("go", {"golang"}));
  EXPECT_TRUE(detail::mentioned("Payrolls Processing", "payroll processing executive\n"));
  // Found although only "gst" stands in the text; "tax" is not required.
  EXPECT_TRUE(detail::mentioned("Tax & GST", "gst executive\n"));
  EXPECT_FALSE(detail::mentioned("Go", "golang developer\n"));
}

TEST_F(Plan, OneStack) {
  // Fails before anything is sent: the chat count further down is 1 after both calls.
  auto blank = SuggestOneStack(client(), Context::Background(), profile_, "  ");
  EXPECT_EQ(blank.value.error().message(), "name the skill or area");
  fake_.Script(fakes::Reply(
      "# Task",
      R"({"stacks":[)" + stack("Tally Accountant", {}, {"Tally Accountant", "accounts executive"}) + "]}"));
  auto r = SuggestOneStack(client(), Context::Background(), profile_, " Tally ");
  ASSERT_TRUE(r.value.has_value()) << r.value.error().message();
  EXPECT_EQ(r.value->name, "Tally Accountant");
  EXPECT_EQ(r.value->queries, (std::vector<std::string>{"tally accountant", "accounts executive"}));
  // The task comes after the resume in the same message, and the asked skill is put there trimmed
  // and in quotes.
  EXPECT_THAT(fake_.Requests().back().messages[1].second, HasSubstr("\n\n# Task\n"));
  EXPECT_THAT(fake_.Requests().back().messages[1].second, HasSubstr("\"Tally\""));
  EXPECT_EQ(chats(), 1);

  fake_.ClearScripts();
  fake_.Script(fakes::Reply("# Task", R"({"stacks":[]})"));
  r = SuggestOneStack(client(), Context::Background(), profile_, "Tally");
  EXPECT_EQ(r.value.error().message(), "the AI gave no usable job type");
  EXPECT_GT(r.cost, 0);
}

// The reply for one batch: every asked skill with 3 years.
std::string yearsFor(int from, int to) {
  Json rows = Json::array();
  // Both ends are included, so yearsFor(25, 30) gives six rows.
  for (int i = from; i <= to; ++i)
    rows.push_back({{"skill", fmt::format("skill{:02}", i)}, {"years", 3}, {"why", "Acme role"}});
  return Json{{"skills", rows}}.dump();
}

// Skills are asked for twelve at a time, so 30 need three requests of 12, 12 and 6. Each request
// stands alone, and the rows of all three are put together.
TEST_F(Plan, SkillYearsInBatches) {
  std::vector<std::string> skills;
  for (int i = 1; i <= 30; ++i) skills.push_back(fmt::format("skill{:02}", i));
  // Two blanks and a repeat of skill01 in another case, placed near the front. If any were
  // counted, the batches would start at other skills and the totals would not be 30.
  skills.insert(skills.begin() + 1, {"", "  ", " SKILL01 "});
  // Matching on the heading plus the first skill pins where a batch begins; one that began
  // elsewhere would get no such reply.
  fake_.Script(fakes::Reply("# Skills to date\n- skill01\n", yearsFor(1, 12)));
  fake_.Script(fakes::Reply("# Skills to date\n- skill13\n", yearsFor(13, 24)));
  fake_.Script(fakes::Reply("# Skills to date\n- skill25\n", yearsFor(25, 30)));
  auto r = SkillYears(client(), Context::Background(), profile_, skills, progress());
  ASSERT_TRUE(r.value.has_value()) << r.value.error().message();
  EXPECT_EQ(r.value->size(), 30u);
  // The first number counts skills already finished, while the text names how far the batch now
  // being sent will reach. So "12 of 30" goes with 0 done.
  EXPECT_EQ(steps_, (std::vector<Step>{{0, 30, "Reading your resume…"},
                                       {0, 30, "Working out your years per skill (12 of 30)…"},
                                       {12, 30, "Working out your years per skill (24 of 30)…"},
                                       {24, 30, "Working out your years per skill (30 of 30)…"},
                                       {30, 30, "Years per skill ready"}}));
  auto seen = fake_.Requests();
  ASSERT_EQ(chats(), 3);
  const auto& last = seen.back();
  ASSERT_EQ(last.messages.size(), 2u);  // a fresh conversation per batch
  EXPECT_THAT(last.messages[0].second, HasSubstr("years of paid, hands-on experience"));
  EXPECT_THAT(last.messages[1].second, ::testing::StartsWith("# Resume\n"));
  EXPECT_THAT(last.messages[1].second,
              ::testing::EndsWith("\n\n# Skills to date\n- skill25\n- skill26\n- skill27\n- "
                                  "skill28\n- skill29\n- skill30"));
  EXPECT_NEAR(r.cost, 3 * detail::Cost("gpt-5-mini", 1000, 500), 1e-12);

  auto none = SkillYears(client(), Context::Background(), profile_, {" ", ""}, progress());
  EXPECT_EQ(none.value.error().message(), "no skills to read");
}

// When a later batch fails, the rows already read are returned as a success and the batches after
// it are not asked. Only a run that ends with no rows at all is an error.
TEST_F(Plan, SkillYearsKeepsRowsOfEarlierBatches) {
  std::vector<std::string> skills;
  for (int i = 1; i <= 30; ++i) skills.push_back(fmt::format("skill{:02}", i));
  fake_.Script(fakes::Reply("# Skills to date\n- skill01\n", yearsFor(1, 12)));
  fakes::ChatScript down;
  down.match = "# Skills to date\n- skill13\n";
  down.status = 500;
  fake_.Script(down);
  fake_.Script(fakes::Reply("# Skills to date\n- skill25\n", yearsFor(25, 30)));
  auto r = SkillYears(client(), Context::Background(), profile_, skills, progress());
  ASSERT_TRUE(r.value.has_value()) << r.value.error().message();
  EXPECT_EQ(r.value->size(), 12u);
  // The closing step still reports 30 of 30 although only 12 skills have years. The result's size
  // tells how many were read, not the progress.
  EXPECT_EQ(steps_.back(), (Step{30, 30, "Years per skill ready"}));
  EXPECT_EQ(chats(), 3);  // the failed batch was retried once on the writer model; the third never sent

  fake_.ClearScripts();
  fake_.Script(down);
  // Now the first batch fails as well, so there are no earlier rows to return and the call reports
  // an error.
  fakes::ChatScript first = down;
  first.match = "# Skills to date\n- skill01\n";
  fake_.Script(first);
  r = SkillYears(client(), Context::Background(), profile_, skills, nullptr);
  EXPECT_EQ(r.value.error().message(), "the AI could not read your years per skill");
}

// Rows are matched to the asked skills without regard to case or outer spaces, and the result
// follows the order of the asked list. Years are limited to the total given last and rounded to
// half years.
TEST(Years, MatchSkills) {
  std::vector<SkillYear> rows = {{"PAYROLL  ", 3.26, "  " + std::string(200, 'w')},
                                 {"tally", 3.24, "x"},
                                 {"gst", 1.25, ""},
                                 {"excel", -1, ""},
                                 {"sap", 7, ""},
                                 {"tally", 2, "later row wins"}};
  auto m = detail::matchSkills({"Payroll", "Tally", "GST", "Excel", "SAP", "Zoho"}, rows, 4.8);
  // Six skills asked, five returned: Zoho has no row and is left out rather than given 0.
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].skill, "Payroll");
  // 3.26 rounds up to 3.5, while 3.24 in the last check rounds down to 3. A value midway goes up,
  // as 1.25 becomes 1.5.
  EXPECT_EQ(m[0].years, 3.5);
  // The reason is trimmed and then cut to 90 characters.
  EXPECT_EQ(m[0].why, std::string(90, 'w'));
  EXPECT_EQ(m[1].years, 2);
  EXPECT_EQ(m[1].why, "later row wins");
  EXPECT_EQ(m[2].years, 1.5);
  // A negative number is raised to 0, and the skill stays in the list.
  EXPECT_EQ(m[3].years, 0);
  // 7 is limited to the total of 4.8, which rounds to 5. With a total of 4.2 the same row gives 4.
  EXPECT_EQ(m[4].years, 5);
  EXPECT_EQ(detail::matchSkills({"SAP"}, rows, 4.2)[0].years, 4);
  // A total of 0 means the total is not known, so no limit applies and 7 stays.
  EXPECT_EQ(detail::matchSkills({"SAP"}, rows, 0)[0].years, 7);
  EXPECT_EQ(detail::matchSkills({"Tally"}, {{"tally", 3.24, ""}}, 0)[0].years, 3);
}

}  // namespace
}  // namespace quorvel::ai
