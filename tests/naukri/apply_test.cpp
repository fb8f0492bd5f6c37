// The quick apply and the screening chatbot against the fake Naukri in a real Chromium, with
// the Answerer on fake callbacks; and the pure readers of the portal's answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "browser/browser.h"
#include "engine/answerer.h"
#include "fakes/naukri_apply.h"
#include "fakes/sites.h"
#include "naukri/apply_detail.h"
#include "naukri/apply_world.h"
#include "naukri/driver.h"
#include "platform/cdp/cdp.h"
#include "platform/cdp/helpers.h"
#include "support/log_lines.h"
#include "textutil/textutil.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using applytest::EnvVar;
using applytest::FastTime;
using fakes::ApplyScenario;
using fakes::BotStep;
using testing::TempDir;
namespace nd = naukri::detail;

// ---- the readers, without a browser ----

TEST(ApplyReaders, CaptureFilterAndNames) {
  // The host and the path both count. A word such as "apply" in the query does not make a call
  // part of the application, and under /logstr/ only the address with "question" is kept.
  struct Case {
    const char* url;
    bool want;
  } cases[] = {
      {"https://www.naukri.com/cloudgateway-apply/apply-workflow/v1/apply", true},
      {"https://www.naukri.com/cloudgateway-chatbot/chatbot-services/botapi/v5/respond", true},
      {"https://www.naukri.com/jobapi/v3/search?k=apply", false},  // the search API never
      {"https://www.naukri.com/logstr/track?apply=1", false},
      {"https://www.naukri.com/logstr/x?question=1", true},
      {"https://apply.acme.com/questionnaire", false},  // not the portal
      {"https://www.naukri.com/mnjuser/homepage", false},
  };
  for (const auto& c : cases) EXPECT_EQ(nd::ChatAPI(c.url, "naukri.com"), c.want) << c.url;
  // Lower case, ends trimmed and each run of blanks, tabs or line breaks made one space. Questions
  // can then be compared however the portal lays them out.
  EXPECT_EQ(nd::NormSpace("  Are YOU\twilling \n to relocate? "), "are you willing to relocate?");
  // The run "/../" in the id turns into a single underscore, so an id can neither add a folder to
  // the path nor climb out of the debug folder.
  EXPECT_EQ(nd::CaptureFileName("20260305_091000", "12/../x"), "20260305_091000_chat_api_12_x.json");
}

TEST(ApplyReaders, BotRulesAndApplyReplies) {
  // The limit's name is matched in either case and its value may be padded text: "120" is taken
  // first, " 250 " replaces it, and "lots" is passed over.
  auto r = nd::ParseBotRules(
      R"({"speechResponse":[{"response":"Hi!"},{"response":"  Describe   your role "}],
          "constraints":[{"name":"MAX_LENGTH","value":"120"},{"name":"max_length","value":" 250 "},
                         {"name":"max_length","value":"lots"}],
          "input":{"type":"multiSelectCheckbox"}})");
  EXPECT_TRUE(r.parsed);
  EXPECT_TRUE(r.multi);
  EXPECT_EQ(r.maxLen, 250);  // a later one wins; one that is no number leaves it
  // The messages are kept in normalised form, so a lookup by the text seen in the chat can find
  // them.
  EXPECT_EQ(r.messages, (std::vector<std::string>{"hi!", "describe your role"}));
  // A limit may also be a plain number; its fraction is dropped, not rounded, so 80.9 allows 80
  // characters.
  EXPECT_EQ(nd::ParseBotRules(R"({"constraints":[{"name":"max_length","value":80.9}]})").maxLen, 80);
  EXPECT_FALSE(nd::ParseBotRules("not json").parsed);

  auto a = nd::ParseApplyReply(
      R"({"jobs":[{"questionnaire":[{"questionId":"q1","questionName":"Notice \"period\""}],
                   "validationError":[{"field":"q1","message":" Required  "},{"field":"q7","message":"Too long"}]}]})");
  ASSERT_EQ(a.errors.size(), 2u);
  // The reason carries only the question's id, so the wording comes from the questionnaire in the
  // same reply. Quotes inside the name are escaped and the message is trimmed.
  EXPECT_EQ(nd::RejectionText(a.questions, a.errors[0].first, a.errors[0].second),
            R"("Notice \"period\"": Required)");
  // The questionnaire has no q7, so the text falls back to the id instead of losing the reason.
  EXPECT_EQ(nd::RejectionText(a.questions, a.errors[1].first, a.errors[1].second),
            R"("question q7": Too long)");
  EXPECT_TRUE(nd::ParseApplyReply("[1,2]").errors.empty());

  // The first call has a body and an answer, with the token in both its address and its reply. The
  // second was never answered, so its status is 0.
  std::vector<naukri::CapturedCall> calls(2);
  calls[0] = {"09:10:00.125", "POST", "https://x/apply?t=TOKEN123456", R"({"a":1})", 200, "ok TOKEN123456"};
  calls[1] = {"09:10:01.000", "GET", "https://x/chatbot", "", 0, ""};
  std::string text = nd::CaptureJson(calls);
  // A call without an answer has no status entry at all, so a 0 cannot be taken for something the
  // portal sent.
  EXPECT_EQ(text.find("\"status\": 0"), std::string::npos);
  EXPECT_NE(text.find("\n {\n  \"time\": \"09:10:00.125\",\n  \"method\": \"POST\""), std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') > 0, true);
  // Redaction works on the finished text, so one pass covers addresses, request bodies and replies
  // alike.
  EXPECT_EQ(nd::Redact(text, {"TOKEN123456"}).find("TOKEN123456"), std::string::npos);
}

TEST(ApplyReaders, MaxLengthBelongsToItsStep) {
  naukri::ApplyState st;
  st.noteBotRules(R"({"speechResponse":[{"response":"Describe your role"}],
                      "constraints":[{"name":"max_length","value":"250"}]})");
  // The lookup normalises its argument: the lower case and the double space still find the step.
  EXPECT_EQ(st.maxLenFor("describe  your role"), 250);
  // A message no rules have named falls back to the limit of the latest step, here 250.
  EXPECT_EQ(st.maxLenFor("a message the rules did not name"), 250);
  // The next step has no limit: its answer is not cut to the last one's.
  st.noteBotRules(R"({"speechResponse":[{"response":"Tell us about your projects"}]})");
  // 0 means no limit. It has to replace the 250 as the latest value, or the fallback on the next
  // line would cut an answer to a limit that belongs to another step.
  EXPECT_EQ(st.maxLenFor("Tell us about your projects"), 0);
  EXPECT_EQ(st.maxLenFor("a message the rules did not name"), 0);
  EXPECT_EQ(st.maxLenFor("Describe your role"), 250);  // still its own step's
  st.noteBotRules("not json");                         // an unreadable answer changes nothing
  EXPECT_EQ(st.maxLenFor("Describe your role"), 250);
}

TEST(ApplyReaders, ChatTexts) {
  // Options: skips dropped, repeats by case and spacing offered once.
  EXPECT_EQ(nd::CleanOptions({"Yes", " Skip  this QUESTION ", "yes", "No", "", "SKIP", "N o"}),
            (std::vector<std::string>{"Yes", "No", "N o"}));
  config::Profile p;
  p.search.locations = {"Bengaluru", "Pune"};
  // For a question about places the ticks come from the profile's search locations as well. The
  // answer names only Bengaluru, yet Pune is added, and Delhi stays out because it is in neither.
  EXPECT_EQ(nd::MultiPicks("In which cities are you willing to work?", {"Bengaluru", "Pune", "Delhi"},
                           "Bengaluru", &p),
            (std::vector<std::string>{"Bengaluru", "Pune"}));
  EXPECT_TRUE(nd::OptionIsMyCity("bangalore (hybrid)", &p));  // the alias of Bengaluru
  EXPECT_FALSE(nd::OptionIsMyCity("punekar", &p));            // whole words only
  // Without a profile there are no cities to compare with, so the answer is no.
  EXPECT_FALSE(nd::OptionIsMyCity("pune", nullptr));
  // Not about place: an option of two characters only when it is the answer itself.
  EXPECT_EQ(nd::MultiPicks("Which tools do you use?", {"Go", "Python", "SQL"}, "Python and Go, some SQL", &p),
            (std::vector<std::string>{"Python", "SQL"}));
  EXPECT_EQ(nd::MultiPicks("Which language?", {"Go", "Python"}, "Go", &p), (std::vector<std::string>{"Go"}));

  EXPECT_TRUE(nd::IsChatFinished("Thank you for your responses."));
  EXPECT_TRUE(nd::IsChatFinished("Your application has been submitted"));
  // Thanks alone do not end the chat: a question in the same message still waits for an answer.
  EXPECT_FALSE(nd::IsChatFinished("Thanks! What is your notice period?"));
  EXPECT_TRUE(nd::IsYesNoQuestion("Are you willing to relocate to Pune?"));
  EXPECT_FALSE(nd::IsYesNoQuestion("What is your notice period?"));
  EXPECT_TRUE(nd::IsValidationMessage("Please enter a valid number"));
  EXPECT_TRUE(nd::IsValidationMessage("Value must be between 1 and 40"));
  EXPECT_FALSE(nd::IsValidationMessage("What is your current CTC?"));
  // Relocation makes it a question about places even though no city is named.
  EXPECT_TRUE(nd::IsCityQuestion("Are you willing to relocate?"));
}

// ---- against the fake portal ----

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // Only the permission bits are kept, so the result can be compared with 0600 directly. A file
  // that cannot be read gives 0, which fails that comparison.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Each test gets its own data folder, fake portal and real browser, and drives them through
// apply(). The order of the members matters because they are destroyed from last to first:
// whatever uses another member is declared after it.
class ApplyTest : public ::testing::Test {
 protected:
  // The order counts. The sites are started before their resolver rules are taken, and the browser
  // hooks and the portal's domain are in place before Open, which starts from them.
  void SetUp() override {
    profile_.name = "tester";
    profile_.dir = tmp_.sub("profiles/tester");
    ASSERT_FALSE(MakeDirs(profile_.dir));
    profile_.user.name = "Asha Rao";
    profile_.user.experienceYears = 6;
    profile_.user.currentCTC = 12.5;
    profile_.user.expectedCTC = 18;
    profile_.user.noticePeriodDays = 30;
    profile_.user.currentCity = "Bengaluru";
    profile_.search.locations = {"Bengaluru", "Pune"};
    profile_.answers.skillYears = {{"kafka", 3}, {"python", 5}};
    profile_.limits.delayBetweenActionsSec = {0, 0};
    // Fast time is held back while the fake portal is busy, so that the driver's waits do not run
    // out during a request that takes real time.
    time_.HoldWhile([this] { return fake_.Busy(); });
    ASSERT_GT(sites_.Start(), 0);
    browser::BrowserTestHooks h;
    h.extraSwitches = {sites_.HostResolverRules()};
    h.startLimit = 30s;
    browser::SetBrowserHooksForTest(h);
    naukri::SetDomainForTest("naukri.test");
    // Cancellable, so a test can stop the portal in the middle of an application.
    ctx_ = Context::Background().WithCancel();
    auto p = naukri::Open(ctx_, profile_, log_.Logger());
    ASSERT_TRUE(p) << p.error().message();
    portal_ = std::move(*p);
    answerer_ = engine::NewAnswerer(profile_, "");
    // Each question that reaches the user is recorded before it is answered. With no reply_ set
    // the reply is empty, which leaves the question unanswered.
    answerer_->ask = [this](const engine::Question& q) {
      asked_.push_back(q);
      return reply_ ? reply_(q) : engine::AskReply{};
    };
  }
  // The portal goes first, while the servers and the settings it was opened with are still there.
  // The domain and the browser hooks are process-wide and would otherwise carry over into the next
  // test.
  void TearDown() override {
    // SetUp may have stopped at one of its ASSERTs before a portal was opened, and TearDown runs
    // all the same.
    if (portal_) portal_->Close();
    portal_.reset();
    // The callback uses fake_, which is destroyed before time_, so it must not stay registered.
    time_.HoldWhile(nullptr);
    naukri::SetDomainForTest("");
    browser::ResetBrowserHooksForTest();
  }

  // Makes a job that can be applied to: its page is served and its scenario registered under the
  // same id before the job is returned, so apply() can open it at once.
  engine::JobPtr job(const std::string& id, const std::string& title, ApplyScenario s) {
    std::string path = "/job-listings-" + textutil::Slug(title) + "-acme-" + id;
    fake_.ServeJobPage(path, id, title);
    fake_.Scenario(id, std::move(s));
    auto j = engine::NewJob();
    j->id = id;
    j->portal = "naukri";
    j->title = title;
    j->company = "Acme Corp";
    j->url = fakes::Sites::URL("www.naukri.test", path) + "?src=jobsearchDesk";
    j->applyType = "easy";
    return j;
  }
  // StartJob comes before Apply. It tells the answerer which job is at hand, and the questions put
  // to the user carry that job's title, company and address.
  engine::ApplyResult apply(const engine::JobPtr& j) {
    answerer_->StartJob(j);
    return portal_->Apply(*j, *answerer_);
  }
  std::vector<std::string> debugFiles(const std::string& part) {
    std::vector<std::string> out;
    // With the error code a debug folder that does not exist yet gives an empty list instead of an
    // exception, which the checks for "no such file" depend on.
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(profile_.dir + "/debug", ec))
      if (Contains(e.path().filename().string(), part)) out.push_back(e.path().string());
    return out;
  }
  bool logged(const std::string& line) { return log_.Has(line); }
  std::string log() { return log_.Text(); }
  size_t pages() {
    auto t = portal_->driver().page().RunT<std::vector<cdp::TargetInfo>>(
        5s, [](const Context& c, cdp::Tab& t) { return t.Owner()->Targets(c); });
    size_t n = 0;
    // Workers, frames and other targets are not counted. A failed call gives 0, so it cannot pass
    // for the one page the tests expect.
    if (t)
      for (auto& x : *t) n += x.type == "page";
    return n;
  }

  TempDir tmp_;  // last to go: ends the browser and removes the folder
  EnvVar home_{"QUORV_HOME", tmp_.path().c_str()};
  FastTime time_;
  config::Profile profile_;
  fakes::Sites sites_;
  fakes::NaukriApply fake_{sites_};
  Context ctx_ = Context::Background();
  std::unique_ptr<naukri::Portal> portal_;
  std::unique_ptr<engine::Answerer> answerer_;
  std::vector<engine::Question> asked_;
  // Set by a test to play the user. It sees the question in its final wording, including any
  // reason the portal gave for refusing an earlier answer.
  std::function<engine::AskReply(const engine::Question&)> reply_;
  // The portal is opened with a Logger taken from here. Being last, this goes first, so TearDown
  // has to have dropped the portal by then.
  testing::LogLines log_;
};

ApplyScenario outcome(const std::string& o) {
  ApplyScenario s;
  s.outcome = o;
  return s;
}

TEST_F(ApplyTest, EveryOutcomeOfTheApplyButton) {
  // q1 is in the questionnaire and q9 is not, so one refusal shows both wordings: by the
  // question's name and by its id.
  ApplyScenario rejected = outcome("rejected");
  rejected.questionnaire = {{"q1", "Notice period"}};
  rejected.validation = {{"q1", " Please answer this question "}, {"q9", "Required"}};
  // The whole table is built before the first click, so all five pages and scenarios exist from
  // the start. The jobs then run one after another in the same browser, where anything left over
  // from one would show in the next.
  struct Case {
    engine::JobPtr j;
    std::string status, detail;
  } cases[] = {
      {job("101", "Data Engineer", outcome("success")), "applied", "applied"},
      {job("102", "Platform Engineer", rejected), "needs_manual",
       R"(Naukri refused: "Notice period": Please answer this question; "question q9": Required)"},
      {job("103", "Backend Engineer", outcome("quota")), "blocked", "Naukri daily apply quota reached"},
      {job("104", "ML Engineer", outcome("new_tab")), "needs_manual", "company site (opened a new tab)"},
      {job("105", "Site Engineer", outcome("none")), "unconfirmed",
       "clicked Apply but saw no confirmation - check Naukri > My applies"},
  };
  for (auto& c : cases) {
    auto r = apply(c.j);
    EXPECT_EQ(r.status, c.status) << c.j->id;
    EXPECT_EQ(r.detail, c.detail) << c.j->id;
    EXPECT_TRUE(r.unanswered.empty());
    EXPECT_EQ(pages(), 1u) << "tabs the button opened are closed: " << c.j->id;
  }
  EXPECT_EQ(fake_.Applications("101"), 1);
  // When the outcome is unknown, a screenshot named after the job is left for the user to look at.
  EXPECT_EQ(debugFiles("_apply_unknown_105.png").size(), 1u);

  // A page without an apply button; a button that does nothing and calls nobody.
  sites_.Page("www.naukri.test", "/job-listings-gone-900", "<title>Job</title><h1>Expired</h1>");
  // Built by hand, because job() would serve its own page and scenario, and here the page must
  // have no apply button.
  auto gone = engine::NewJob();
  gone->id = "900";
  gone->url = "http://www.naukri.test/job-listings-gone-900";
  auto r = apply(gone);
  EXPECT_EQ(r.status, "failed");
  EXPECT_EQ(r.detail, "apply button not found");
  EXPECT_EQ(debugFiles("_no_apply_button_900.png").size(), 1u);
  EXPECT_TRUE(debugFiles("_chat_api_900").empty()) << "no call of the application, no capture";

  // The capture: the application's calls, 0600, and never the session's credentials.
  auto files = debugFiles("_chat_api_101.json");
  ASSERT_EQ(files.size(), 1u);
  // Only the owner may read it: the capture holds the user's own answers.
  EXPECT_EQ(modeOf(files[0]), 0600u);
  std::string cap = ReadFile(files[0]).value_or("");
  EXPECT_NE(cap.find(fakes::NaukriApply::kApplyPath), std::string::npos);
  // A request body is stored as a string inside the capture's JSON, so the quotes of its own JSON
  // appear escaped.
  EXPECT_NE(cap.find(R"(\"phase\":\"start\")"), std::string::npos) << cap;
  EXPECT_NE(cap.find("\"status\": 200"), std::string::npos);
  for (auto& f : debugFiles("_chat_api_")) {
    std::string t = ReadFile(f).value_or("");
    EXPECT_EQ(t.find("qv-fake-session"), std::string::npos) << f;
  }
  // The fake saw the real credentials, so they are removed only from the capture and never from
  // the requests themselves.
  for (auto& a : fake_.Authorizations()) EXPECT_EQ(a, fakes::NaukriApply::kAuthorization);
}

// One turn of the fake's chatbot. The last argument is the check it puts the answer to: a number,
// one or several of the options, a given prefix, or "never" to refuse everything. The steps with
// an empty one take free text.
BotStep step(std::vector<std::string> speech, std::string input, std::vector<std::string> options,
             std::string accept) {
  BotStep s;
  s.speech = std::move(speech);
  s.input = std::move(input);
  s.options = std::move(options);
  s.accept = std::move(accept);
  return s;
}

// Would end a script's string early if it were pasted in unescaped. It has to reach the portal
// character for character.
constexpr const char* kTyped = R"(Built "fast" ETL \ pipelines');alert(1)//)";
// The same for an option that must be found and clicked by its text, with an apostrophe, double
// quotes, a backslash and a closing tag in it.
constexpr const char* kQuoted = R"(Yes, I'm "sure" \ </script>)";

TEST_F(ApplyTest, ChatbotAnsweredFromRulesAndMemory) {
  ApplyScenario s = outcome("chatbot");
  // The profile answers the CTC (12.5), relocation, the notice period (30 days is "1 month") and
  // Kafka (3 years). The others rest on the remembered answers below. The first step also opens
  // with a greeting, which must not be answered as a question.
  s.chat = {
      step({"Hi Asha, thanks for applying!", "What is your current CTC in lakhs?"}, "text", {}, "number"),
      step({"Are you willing to relocate?"}, "chips", {"Yes", "No", "Skip this question"}, "option"),
      step({"What is your notice period?"}, "radio", {"15 days or less", "1 month", "2 months", "3 months"},
           "option"),
      step({"In which cities are you willing to work?"}, "multiselect", {"Bengaluru", "Pune", "Delhi"},
           "options"),
      step({"How many years of experience do you have in Kafka?"}, "text", {}, "number"),
      step({"Why do you want to join Acme?"}, "text", {}, ""),
      // Answers reach the page's scripts as JSON, so quotes and backslashes arrive as given.
      step({"Describe a recent project"}, "text", {}, ""),
      step({"Pick the statement that fits"}, "chips", {"No", kQuoted}, "option"),
  };
  // The answer about joining Acme has 32 characters and comes after this step, so it would arrive
  // cut to 10 if the limit were carried along. The limit of 100 set next leaves room for all of
  // kTyped.
  s.chat[0].maxLength = "10";
  s.chat[6].maxLength = "100";
  // Remembered with Bengaluru alone; Pune is ticked too because it is among the profile's search
  // locations.
  answerer_->rememberAnswer("In which cities are you willing to work?", {"Bengaluru", "Pune", "Delhi"},
                            "Bengaluru", "you", "choice");
  answerer_->rememberAnswer("Why do you want to join Acme?", {}, "I enjoy building data platforms.", "you",
                            "text");
  answerer_->rememberAnswer("Describe a recent project", {}, kTyped, "you", "text");
  answerer_->rememberAnswer("Pick the statement that fits", {"No", kQuoted}, kQuoted, "you", "choice");
  auto j = job("201", "Data Engineer", s);
  auto r = apply(j);
  EXPECT_EQ(r.status, "applied") << r.detail << "\n" << log();
  EXPECT_EQ(r.detail, "applied (screening questions answered)");
  // A step without a limit of its own gets the whole answer, not one cut to an earlier step's
  // limit (10).
  EXPECT_EQ(fake_.Answers("201"),
            (std::vector<std::string>{"12.5", "Yes", "1 month", "Bengaluru | Pune", "3",
                                      "I enjoy building data platforms.", kTyped, kQuoted}));
  EXPECT_EQ(fake_.Applications("201"), 1);
  // Profile and memory covered everything, so the user was never disturbed.
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(logged("info:   Ticking 2 options: Bengaluru | Pune")) << log();
  // The chip "Skip this question" is missing from the logged options: it is dropped before an
  // answer is chosen, so it can never be picked.
  EXPECT_TRUE(logged("info:   Q: Are you willing to relocate? | options=[Yes No] -> \"Yes\"")) << log();
  // The chat's calls are in the capture, the answers with them.
  auto files = debugFiles("_chat_api_201.json");
  ASSERT_EQ(files.size(), 1u);
  std::string cap = ReadFile(files[0]).value_or("");
  EXPECT_NE(cap.find(fakes::NaukriApply::kBotPath), std::string::npos);
  EXPECT_NE(cap.find(R"(\"answer\":\"1 month\")"), std::string::npos) << cap;

  // After the chat the portal refuses the answers: its own reasons, worded for the user.
  ApplyScenario refused = outcome("chatbot");
  refused.chat = {step({"What is your expected CTC?"}, "text", {}, "number")};
  // The chat itself runs to its end; the refusal comes only afterwards. A finished chat must
  // therefore not be reported as applied before the portal's final reply has been read.
  refused.afterChat = "rejected";
  refused.questionnaire = {{"q4", "Expected CTC"}};
  refused.validation = {{"q4", "Enter the amount in lakhs"}};
  r = apply(job("202", "Data Engineer II", refused));
  EXPECT_EQ(r.status, "needs_manual");
  EXPECT_EQ(r.detail, R"(Naukri refused: "Expected CTC": Enter the amount in lakhs)");
  EXPECT_EQ(fake_.Applications("202"), 0);
}

TEST_F(ApplyTest, RefusedAnswersAreCorrected) {
  // Matched by the beginning only, because after a refusal the question's text has the portal's
  // reason added at its end.
  reply_ = [](const engine::Question& q) -> engine::AskReply {
    if (StartsWith(q.text, "How many years have you worked with Spark?")) return {"3", true};
    if (StartsWith(q.text, "Please share your LinkedIn profile"))
      return {"https://linkedin.com/in/asha", true};
    if (StartsWith(q.text, "What is your date of birth?")) return {"01-01-1990", true};
    return {};
  };
  // The three remembered answers are ones the fake refuses. Memory is tried first without asking,
  // and the user comes in only when the portal has turned the answer down.
  answerer_->rememberAnswer("How many years have you worked with Spark?", {}, "about three", "you", "text");
  answerer_->rememberAnswer("Please share your LinkedIn profile", {}, "linkedin.com/in/asha", "you", "text");
  answerer_->rememberAnswer("What is your date of birth?", {}, "1 Jan 1990", "you", "text");

  // The bot says why.
  ApplyScenario a = outcome("chatbot");
  a.chat = {step({"How many years have you worked with Spark?"}, "text", {}, "number")};
  auto r = apply(job("301", "Spark Engineer", a));
  EXPECT_EQ(r.status, "applied") << r.detail << "\n" << log();
  // Both attempts arrive in order: the remembered answer, then the user's correction.
  EXPECT_EQ(fake_.Answers("301"), (std::vector<std::string>{"about three", "3"}));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].text,
            "How many years have you worked with Spark?\n\nNaukri said: Please enter a valid number");
  // The refused answer is offered back as the suggestion, marked as refused, so the user can
  // correct it instead of typing it anew.
  EXPECT_EQ(asked_[0].suggestion, "about three");
  EXPECT_EQ(asked_[0].suggestFrom, engine::kFromRefused);
  EXPECT_TRUE(logged("info:   Naukri didn't take \"about three\": Please enter a valid number")) << log();

  // The bot asks the same question again.
  asked_.clear();
  ApplyScenario repeat = outcome("chatbot");
  BotStep st = step({"Please share your LinkedIn profile"}, "text", {}, "prefix:https://");
  // The bot gives no reason here. The driver has to notice that the question it has just answered
  // came back, and puts a wording of its own in place of the portal's.
  st.onInvalid = "repeat";
  repeat.chat = {st};
  r = apply(job("302", "Data Engineer III", repeat));
  EXPECT_EQ(r.status, "applied") << r.detail << "\n" << log();
  EXPECT_EQ(fake_.Answers("302"),
            (std::vector<std::string>{"linkedin.com/in/asha", "https://linkedin.com/in/asha"}));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].text,
            "Please share your LinkedIn profile\n\nNaukri said: the chat asked the same question again");

  // The bot takes nothing and says nothing: after two corrections the chat is stuck.
  ApplyScenario c = outcome("chatbot");
  // No answer is accepted and the bot stays silent, so only the driver's own limit on corrections
  // can end this chat.
  BotStep mute = step({"What is your date of birth?"}, "text", {}, "never");
  mute.onInvalid = "silent";
  c.chat = {mute};
  asked_.clear();
  r = apply(job("303", "Data Engineer IV", c));
  EXPECT_EQ(r.status, "needs_manual");
  EXPECT_EQ(r.detail, "Naukri did not take the answer to: What is your date of birth?");
  // Three answers are tried in all: the remembered one and two from the user. The same correction
  // given twice still counts as two.
  EXPECT_EQ(asked_.size(), 2u);
  EXPECT_EQ(debugFiles("_chat_stuck_303.png").size(), 1u);
  EXPECT_FALSE(portal_->driver().page().Visible(portal_->driver().sel().chatDrawer)) << "the chat is closed";
}

TEST_F(ApplyTest, UnansweredQuestionGoesToTheUserAndStopEndsTheChat) {
  ApplyScenario s = outcome("chatbot");
  // Neither the profile nor the memory knows this answer and no reply_ is set, so the question
  // reaches the user and stays open.
  s.chat = {step({"Which shift do you prefer?"}, "radio", {"Day", "Night", "Rotational"}, "option")};
  auto j = job("401", "Night Engineer", s);
  auto r = apply(j);
  EXPECT_EQ(r.status, "needs_manual");
  EXPECT_EQ(r.detail, "unanswered question: Which shift do you prefer?");
  // The question is also returned on its own, apart from the detail text, and in the bot's own
  // wording.
  EXPECT_EQ(r.unanswered, (std::vector<std::string>{"Which shift do you prefer?"}));
  ASSERT_EQ(asked_.size(), 1u);
  // Radio buttons are put to the user as a choice together with their options, not as free text.
  EXPECT_EQ(asked_[0].kind, "choice");
  EXPECT_EQ(asked_[0].text, "Which shift do you prefer?");
  EXPECT_EQ(asked_[0].options, (std::vector<std::string>{"Day", "Night", "Rotational"}));
  EXPECT_EQ(asked_[0].jobTitle, "Night Engineer");
  EXPECT_EQ(asked_[0].company, "Acme Corp");
  EXPECT_EQ(asked_[0].jobURL, j->url);
  EXPECT_FALSE(portal_->driver().page().Visible(portal_->driver().sel().chatDrawer)) << "the chat is closed";
  EXPECT_EQ(fake_.Applications("401"), 0);

  // Past the question limit the outcome is decided as after a finished chat.
  profile_.limits.maxScreeningQuestions = 1;
  ApplyScenario two = outcome("chatbot");
  two.chat = {step({"Why do you want to join Acme?"}, "text", {}, ""),
              step({"Describe a recent project"}, "text", {}, "")};
  answerer_->rememberAnswer("Why do you want to join Acme?", {}, "Good team.", "you", "text");
  answerer_->rememberAnswer("Describe a recent project", {}, "A lakehouse.", "you", "text");
  r = apply(job("402", "Lake Engineer", two));
  // Put back before the last chat, whose question must reach the user.
  profile_.limits.maxScreeningQuestions = 0;
  // With a limit of 1 the first question is answered and the second is not, so the portal never
  // confirms. Answers were sent all the same, hence "unconfirmed" and not "needs_manual".
  EXPECT_EQ(r.status, "unconfirmed") << r.detail << "\n" << log();
  EXPECT_EQ(r.detail, "answered the questions but saw no confirmation - check Naukri > My applies");
  EXPECT_EQ(fake_.Answers("402"), (std::vector<std::string>{"Good team."}));
  EXPECT_EQ(debugFiles("_chat_end_402.png").size(), 1u);
  EXPECT_FALSE(portal_->driver().page().Visible(portal_->driver().sel().chatDrawer)) << "the chat is closed";

  // A stop while the user is asked ends the chat at once with the stop's error.
  asked_.clear();
  ApplyScenario open = outcome("chatbot");
  open.chat = {step({"Describe your ideal role"}, "text", {}, "")};
  TimePoint stoppedAt;
  // Cancels from inside the question, the moment when the driver is waiting for the user. The time
  // is noted first, so the check below measures all that follows the stop. The context is the
  // portal's own, so no other job can follow in this test.
  reply_ = [&](const engine::Question&) {
    stoppedAt = Now();
    ctx_.Cancel();
    return engine::AskReply{};
  };
  r = apply(job("501", "Data Engineer", open));
  // A stop is reported as a failure with the context's error, not as a question the user left
  // open.
  EXPECT_EQ(r.status, "failed");
  EXPECT_NE(r.detail.find("context canceled"), std::string::npos) << r.detail;
  // Only the capture's half second for bodies still on their way.
  EXPECT_LT(Now() - stoppedAt, 2s) << "no outcome watch or closing waits after a stop";
  // The question was cut off by the stop, so it must not be listed as one the user could not
  // answer.
  EXPECT_TRUE(r.unanswered.empty());
  // The empty reply does not lead to a second question once the context is cancelled.
  EXPECT_EQ(asked_.size(), 1u);
}

}  // namespace
}  // namespace quorvel
