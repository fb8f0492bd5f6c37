// Candidate facts, screening answers, the job-fit check and the form planner.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "ai/detail.h"
#include "ai_fixture.h"
#include "base/clock.h"
#include "base/text.h"
#include "config/profile.h"

namespace quorvel::ai {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A profile with nothing filled in.
config::Profile blank() {
  // The switches and the experience range are set by hand so that no default of Profile shows up
  // in the texts the tests compare.
  config::Profile p;
  p.user.willingToRelocate = false;
  p.user.okWorkFromOffice = false;
  p.search.acceptExpMin = 0;
  p.search.acceptExpMax = 0;
  return p;
}

// Freezes the clock at 10:00 on 2 March 2026, because the notice-period text counts days from
// today and would otherwise change with each run.
class Facts : public AITest {
 protected:
  void SetUp() override {
    AITest::SetUp();
    SetClockForTest([] { return FromLocal(2026, 3, 2, 10, 0, 0); });
  }
  void TearDown() override {
    // The clock is global, so it is put back before the base class cleans up; later tests would
    // otherwise still see the frozen day.
    SetClockForTest(nullptr);
    AITest::TearDown();
  }
  // The profile's folder with a plain-text resume.
  void withResume(config::Profile& p, const std::string& text) {
    // Changes the caller's profile, which then points to the written file. A failed ASSERT in here
    // leaves only this helper, not the test that called it.
    p.dir = home_ + "/profiles/p";
    ASSERT_FALSE(MakeDirs(p.dir));
    p.user.resume = "resume.txt";
    ASSERT_FALSE(WriteFileAtomic(p.dir + "/resume.txt", text));
  }
};

TEST_F(Facts, NothingFilledGivesTheTwoAlwaysLines) {
  config::Profile p = blank();
  p.user.currentCTC = 0;  // stored as 0: left out too
  p.user.noticePeriodDays = 0;
  // The two yes/no lines are written even when false, while a fact that is unset or stored as 0
  // gets no line at all.
  EXPECT_EQ(detail::Facts(p),
            "## Candidate facts\n- Willing to relocate: false\n- OK to work from office: false\n");
}

TEST_F(Facts, EveryLineInOrder) {
  config::Profile p = blank();
  p.user.name = "Asha Rao";
  p.user.headline = "  Backend Engineer ";
  p.user.experienceYears = 7.5;
  p.user.qualification = "B.Tech";
  p.user.currentCTC = 18.5;
  p.user.expectedCTC = 26;
  p.user.noticePeriodDays = 30;
  p.search.acceptExpMin = 5;
  p.search.acceptExpMax = 10;
  p.search.locations = {"Bengaluru", "Pune"};
  p.user.willingToRelocate = true;
  p.user.keySkills = {"Go", "Kubernetes"};
  // Neither sorted nor free of zeros: the expected line is "aws 2.5; java 5", sorted by name and
  // without go.
  p.answers.skillYears = {{"java", 5}, {"go", 0}, {"aws", 2.5}};
  // Email and current city are filled in only to show that they stay out of the text sent to the
  // service.
  p.user.email = "asha@example.com";
  p.user.currentCity = "Mysuru";
  // The two-byte character takes bytes 14,000 and 14,001, so a cut at 14,000 bytes would split it.
  // The text must therefore end after the 13,999 letters.
  withResume(p, std::string(13'999, 'r') + "\xc3\xa9" + std::string(6'000, 's'));
  std::string f = detail::Facts(p);
  EXPECT_EQ(f.substr(0, f.find("\n## Resume\n")),
            "## Candidate facts\n"
            "- Name: Asha Rao\n"
            "- Headline: Backend Engineer\n"
            "- Total experience (years): 7.5\n"
            "- Highest qualification: B.Tech\n"
            "- Current CTC (lakhs per annum): 18.5\n"
            "- Expected CTC (lakhs per annum): 26\n"
            "- Notice period (days): 30\n"
            "- Applies for roles asking (years of experience): 5 to 10\n"
            "- Preferred locations (best first): Bengaluru, Pune\n"
            "- Willing to relocate: true\n"
            "- OK to work from office: false\n"
            "- Key skills: Go, Kubernetes\n"
            "- Years per skill: aws 2.5; java 5\n");
  // The resume's first 14,000 bytes, cut before a character that would not fit whole.
  EXPECT_EQ(f.substr(f.find("\n## Resume\n")), "\n## Resume\n" + std::string(13'999, 'r') + "\n");
  EXPECT_THAT(f, Not(HasSubstr("asha@example.com")));
  EXPECT_THAT(f, Not(HasSubstr("Mysuru")));
}

TEST_F(Facts, NoticeTexts) {
  struct Case {
    std::string lastDay;
    std::string notice;
  };
  // Today is 2 March. A last day before today means already relieved. Otherwise the days left are
  // the difference in dates, but at least 1: 4 March gives 2, 9 March gives 7, and today itself
  // gives 1. Text that is no date, such as "soon", is passed on as it stands.
  const std::vector<Case> cases = {
      {"2026-03-01",
       "already relieved from the previous employer on 01 Mar 2026; NOT serving notice any more; available "
       "to join "
       "immediately (notice period: immediate / 0 days)"},
      {"2026-03-02",
       "serving notice period; last working day 02 Mar 2026; 1 day(s) of notice left as of today (02 Mar "
       "2026) - so "
       "for notice-period choices pick the shortest option that covers 1 days (e.g. Immediate / 15 days or "
       "less / up "
       "to 30 days)"},
      {"2026-03-04", "serving notice period; last working day 04 Mar 2026; 2 day(s)"},
      {"2026-03-09", "serving notice period; last working day 09 Mar 2026; 7 day(s)"},
      {"soon", "serving notice period, last working day soon"},
      {"", "serving notice period, last working day"},
  };
  for (const auto& c : cases) {
    config::Profile p = blank();
    p.user.servingNotice = true;
    p.user.noticePeriodDays = 45;  // not shown while serving
    p.user.lastWorkingDay = c.lastDay;
    std::string f = detail::Facts(p);
    // Looks for the text anywhere in the facts, so an expected notice may stop early, as those for
    // 4 and 9 March do after the day count.
    EXPECT_THAT(f, HasSubstr("- Notice: " + c.notice)) << c.lastDay;
    EXPECT_THAT(f, Not(HasSubstr("Notice period (days)")));
  }
}

// Decides whether a question wants a written text, which is then asked of the writer model with a
// longer limit.
TEST(Checks, IsWritten) {
  struct Case {
    std::string q;
    std::vector<std::string> options;
    bool written;
  };
  // A question with options, one that opens like a yes/no question, or one that asks for a number,
  // share or salary is not written; the rest are. Leading spaces do not hide a yes/no opening.
  const std::vector<Case> cases = {
      {"Do you have a valid passport?", {}, false},
      {"  are you willing to relocate", {}, false},
      {"Describe your work with Kafka in production.", {}, true},
      {"Why do you want to join us?", {}, true},
      {"Describe your work with Kafka", {"a", "b"}, false},
      {"What percentage of your time was hands-on?", {}, false},
      {"Share of time coding (%)", {}, false},
      {"How many people did you lead?", {}, false},
      {"Your current CTC", {}, false},
      {"Dominant language of your team", {}, true},  // "do" inside a word is no yes/no question
  };
  for (const auto& c : cases) EXPECT_EQ(detail::isWritten(c.q, c.options), c.written) << c.q;
}

// Shortens a text to a limit, trying in turn the end of a sentence, the end of a word, and a plain
// cut.
TEST(Checks, FitLength) {
  std::string shortText = "Short answer.";
  EXPECT_EQ(detail::fitLength(shortText, 300), shortText);

  // The full stop at 200 followed by a space is a sentence end late enough to use, so 201
  // characters stay, the stop included.
  std::string a(500, 'x');
  a[200] = '.';
  a[201] = ' ';
  EXPECT_EQ(detail::fitLength(a, 300), a.substr(0, 201));

  // Here the only sentence end, at 100, comes too early for a limit of 300 and would waste most of
  // the room. The cut goes to the last space, at 290. The punctuation before it, at 287 to 289, is
  // removed and a full stop added, giving 288 characters.
  std::string b(500, 'x');
  b[100] = '.';
  b[101] = ' ';
  b[287] = ',';
  b[288] = ';';
  b[289] = ':';
  b[290] = ' ';
  EXPECT_EQ(detail::fitLength(b, 300), b.substr(0, 287) + ".");

  // Without any space or stop there is no better place, so the text is cut at the limit itself.
  std::string c(500, 'x');
  EXPECT_EQ(detail::fitLength(c, 300), c.substr(0, 300));
  // A cut inside a character moves back to its start.
  std::string d = std::string(299, 'x') + "\xc3\xa9" + std::string(50, 'y');
  // The two-byte character begins at byte 299, so cutting at 300 would keep half of it. The result
  // is one byte under the limit.
  EXPECT_EQ(detail::fitLength(d, 300), std::string(299, 'x'));
}

TEST(Checks, ClaimsNothing) {
  for (std::string a : {"No experience.", "none!", "0 years", "N/A", " na ", "0", "0.0", "Zero", "nil",
                        "Not applicable", "0 months of it", "I have no experience with it", "0 yrs"})
    EXPECT_TRUE(detail::claimsNothing(a)) << a;
  // "10 years" contains "0 years", so the zero has to be a number of its own. A plain "No" is a
  // real answer to a yes/no question, and a longer sentence that only starts with "none" does not
  // count either.
  for (std::string a : {"5", "Yes", "No", "10 years", "none of these apply to me either way", "nothing"})
    EXPECT_FALSE(detail::claimsNothing(a)) << a;
}

TEST(Checks, NotInResume) {
  std::string evidence = "go, kubernetes, c++ and spring boot";
  // Returns the tool names used in the answer but absent from the evidence, in lower case and once
  // each, although Kafka occurs twice. "C++" is recognised with its signs and found in the
  // evidence, so it is not listed.
  EXPECT_THAT(
      detail::notInResume("I used Kafka, Kubernetes and KAFKA streams with C++ and Terraform", evidence),
      ElementsAre("kafka", "terraform"));
  // Whole words only: "javascript" is not "java", "reactive" is not "react".
  EXPECT_TRUE(detail::notInResume("reactive services in javascriptish code", "").empty());
  // "spring" stands in the evidence as a word of "spring boot".
  EXPECT_EQ(detail::notInResume("Java and Spring", evidence), std::vector<std::string>({"java"}));
  // Pins the size of the tool list, so adding or removing a name means changing this number as
  // well.
  EXPECT_EQ(detail::toolNames().size(), 159u);
}

// --- Screening answers against the fake service ---

class Answers : public AITest {
 protected:
  // The key is stored first because NewAnswerFunc returns null without one. The two key skills
  // replace any in the given profile and become part of the evidence against which answers are
  // checked.
  engine::AIFunc make(config::Profile p = blank()) {
    storeKey();
    p.user.keySkills = {"Go", "Kubernetes"};
    return NewAnswerFunc(client(), Context::Background(), p, logger());
  }
};

// Without a stored key the three functions are null, so a caller can test for them before a run,
// and the service is not contacted at all.
TEST_F(Answers, NoKeyNoFunction) {
  EXPECT_EQ(NewAnswerFunc(client(), Context::Background(), blank(), logger()), nullptr);
  EXPECT_EQ(NewFitFunc(client(), Context::Background(), blank(), logger()), nullptr);
  EXPECT_EQ(NewFormFunc(client(), Context::Background(), blank(), logger()), nullptr);
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(Answers, ReplyForms) {
  struct Case {
    std::string question;
    std::string content;
    std::string answer;
    bool sure;
  };
  // Each script matches on the full question, which the number at its end keeps unique. Booleans,
  // also as text, become Yes or No; 30.0 loses its decimals; null and "<nil>" become no answer. An
  // answer is sure only if the model was confident, something was answered, it does not claim
  // nothing, and it names no tool that the profile lacks.
  const std::vector<Case> cases = {
      {"Are you willing to relocate? q1", R"({"answer":true,"confident":true})", "Yes", true},
      {"Do you hold a passport? q2", R"({"answer":"TRUE ","confident":true})", "Yes", true},
      {"Do you need a visa? q3", R"({"answer":false,"confident":true})", "No", true},
      {"Expected CTC in rupees q4", R"({"answer":1200000,"confident":true})", "1200000", true},
      {"Expected CTC in lakhs q5", R"({"answer":12.5,"confident":true})", "12.5", true},
      {"Notice days q6", R"({"answer":30.0,"confident":true})", "30", true},
      {"Years of Go q7", R"({"answer":null,"confident":true})", "", false},
      {"Years of Rust q8", R"({"answer":"No experience.","confident":true})", "No experience.", false},
      {"Years of Rust q9", R"({"answer":"0 years","confident":true})", "0 years", false},
      {"Years of Go q10", R"({"answer":"4","confident":false})", "4", false},
      {"Years of Go q11", R"({"answer":"<nil>","confident":true})", "", false},
      {"Do you know Kafka? q12", R"({"answer":"Yes, Kafka and Kubernetes","confident":true})",
       "Yes, Kafka and Kubernetes", false},
  };
  for (const auto& c : cases) fake_.Script(fakes::Reply(c.question, c.content));
  auto ai = make();
  ASSERT_NE(ai, nullptr);
  for (const auto& c : cases) {
    engine::AIReply r = ai(c.question, {}, "");
    EXPECT_EQ(r.answer, c.answer) << c.question;
    EXPECT_EQ(r.sure, c.sure) << c.question;
  }
  auto log = lines();
  EXPECT_THAT(
      log, ::testing::Contains("info: " + std::string("  AI mentioned kafka - not in your resume, so it will "
                                                      "ask you")));
  // The running total adds the unrounded costs: two questions shown as ₹0.11 each make ₹0.21 in
  // the next line, not ₹0.22.
  EXPECT_EQ(log.front(),
            "info:   AI cost for this question: ₹0.11 (gpt-4.1-mini, 1500 tokens) · this run so far: ₹0.11");
  EXPECT_THAT(log[1], ::testing::EndsWith("this run so far: ₹0.21"));
}

TEST_F(Answers, RequestsAndModels) {
  // The answer is 309 characters long, over the limit of 300, so it is cut back to the full stop
  // after the 280 letters.
  fake_.Script(fakes::Reply("Describe", R"({"notes":"n","answer":")" + std::string(280, 'w') +
                                            R"(. And more words follow here.","confident":true})"));
  fake_.Script(fakes::Reply("Pick", R"({"answer":"Bengaluru","confident":true})"));
  auto ai = make();
  engine::AIReply w = ai("Describe your Go work", {}, "Q: Name?\nA: Asha\n");
  EXPECT_EQ(w.answer, std::string(280, 'w') + ".");
  // Having options makes this a choice and not a written text, so it goes to the smaller model
  // with the shorter prompt.
  engine::AIReply c = ai("Pick a city", {"Bengaluru", "Pune"}, "");
  EXPECT_EQ(c.answer, "Bengaluru");

  auto seen = fake_.Requests();
  ASSERT_GE(seen.size(), 2u);
  // Counted from the end because the recorded requests also include those made while the key was
  // stored.
  const auto& written = seen[seen.size() - 2];
  const auto& choice = seen.back();
  EXPECT_EQ(written.model, "gpt-4.1");  // the writer model
  EXPECT_EQ(choice.model, "gpt-4.1-mini");
  EXPECT_EQ(written.maxCompletionTokens, 2000);
  EXPECT_FALSE(written.hasTemperature);
  EXPECT_THAT(written.messages[0].second, HasSubstr("\"notes\""));
  EXPECT_THAT(
      written.messages[0].second,
      HasSubstr("\n\n# The candidate you answer as (the only source of facts)\n## Candidate facts\n"));
  // Earlier answers come last in the system prompt, and their heading is left out when there are
  // none, as the second request shows.
  EXPECT_THAT(
      written.messages[0].second,
      ::testing::EndsWith("\n## Answers the candidate gave to earlier questions\nQ: Name?\nA: Asha\n"));
  EXPECT_EQ(written.messages[1].second, "Question from the application chat:\nDescribe your Go work\n");
  EXPECT_THAT(choice.messages[0].second, Not(HasSubstr("\"notes\"")));
  EXPECT_THAT(choice.messages[0].second, Not(HasSubstr("earlier questions")));
  EXPECT_EQ(choice.messages[1].second,
            "Question from the application chat:\nPick a city\nOptions: [\"Bengaluru\",\"Pune\"]\n");
}

TEST_F(Answers, WriterModelPickedAtSetupWhenNoneIsStored) {
  storeKey();
  // Overwrites the settings made by storeKey with a model but no writer model, so NewAnswerFunc
  // has to choose one itself.
  ASSERT_FALSE(detail::writeSettings({"gpt-4o", ""}));
  auto ai = NewAnswerFunc(client(), Context::Background(), blank(), logger());
  ASSERT_NE(ai, nullptr);
  // Picking the writer model takes one more request for the model list. The choice is saved, and
  // the model already stored is kept.
  EXPECT_EQ(fake_.ModelsCount(), modelsBefore_ + 1);
  EXPECT_EQ(*ReadFile(file("openai.json")), R"({"model":"gpt-4o","writer_model":"gpt-4.1"})");
}

// After three failed requests the function stops asking: the fourth call returns an unsure, blank
// answer without a request or another warning.
TEST_F(Answers, ThreeFailuresEndAsking) {
  fakes::ChatScript busy;
  busy.status = 429;
  busy.message = "Rate limit reached for gpt-4.1-mini";
  // With no match text set, this script answers every request.
  fake_.Script(busy);
  auto ai = make();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ai("Years of Go?", {}, "").answer, "");
  int sent = chats();
  EXPECT_EQ(sent, 3);
  engine::AIReply fourth = ai("Years of Go?", {}, "");
  EXPECT_EQ(fourth.answer, "");
  EXPECT_FALSE(fourth.sure);
  EXPECT_EQ(chats(), 3);
  auto log = lines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0],
            "warn:   AI help unavailable: OpenAI 429 Too Many Requests Rate limit reached for gpt-4.1-mini");
}

TEST_F(Answers, ARevokedKeyStaysOutOfTheWarning) {
  auto ai = make();
  // Removed only after the function is made, since making it needs the key. This is how a key that
  // stops working in the middle of a run looks.
  fake_.RemoveKey(kKey);
  EXPECT_EQ(ai("Years of Go?", {}, "").answer, "");
  auto log = lines();
  ASSERT_EQ(log.size(), 1u);
  // Only the beginning is compared, because the service's message goes on after the colon; the
  // next check makes sure the full key is not in it.
  EXPECT_THAT(
      log[0],
      StartsWith("warn:   AI help unavailable: OpenAI 401 Unauthorized Incorrect API key provided: "));
  EXPECT_THAT(log[0], Not(HasSubstr(kKey)));
}

TEST_F(Answers, CancellingTheRunEndsAWaitingRequest) {
  // The verdict in this reply is "no match" and it would come after 30 seconds. A result of match
  // = true therefore shows that the reply was not used.
  auto slow = fakes::Reply("", R"({"match":false,"reason":"late"})");
  slow.delay = std::chrono::seconds(30);
  fake_.Script(slow);
  storeKey();
  Context run = Context::Background().WithCancel();
  auto fit = NewFitFunc(client(), run, blank(), logger());
  // Waits until the request has reached the fake before cancelling; an earlier cancel would test
  // only a call that never started. The thread uses run by reference, so it is joined before the
  // test ends.
  std::thread stop([&] {
    while (fake_.InFlight() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run.Cancel();
  });
  auto t0 = std::chrono::steady_clock::now();
  engine::Fit f = fit(engine::Job{});
  auto took = std::chrono::steady_clock::now() - t0;
  stop.join();
  // A check that could not be made lets the job through, as other failures of the fit check do.
  EXPECT_TRUE(f.match);
  EXPECT_LT(took, std::chrono::seconds(10));  // the request's own deadline is 40 s
  EXPECT_EQ(lines().back(), "warn:   AI job check unavailable: could not reach OpenAI");
}

TEST_F(Answers, NoTokensNoCostLineAndBadContentIsAFailure) {
  auto free = fakes::Reply("free", R"({"answer":"5","confident":true})");
  // With no tokens counted there is nothing to report, so the answer arrives without a cost line.
  free.promptTokens = 0;
  free.completionTokens = 0;
  fake_.Script(free);
  fake_.Script(fakes::Reply("prose", "Sure! The answer is 5."));
  auto empty = fakes::Reply("empty", "{}");
  empty.emptyChoices = true;
  fake_.Script(empty);
  auto ai = make();
  EXPECT_EQ(ai("Years of Go free", {}, "").answer, "5");
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(ai("Years of Go prose", {}, "").answer, "");
  EXPECT_EQ(ai("Years of Go empty", {}, "").answer, "");
  // Content that is no answer object fails the request: no cost line, one more failure.
  auto log = lines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "warn:   AI help unavailable: unexpected reply from OpenAI");
  EXPECT_EQ(log[1], "warn:   AI help unavailable: unexpected reply from OpenAI");
}

// The same kind of claim about Kafka is unsure in ReplyForms. Here the candidate's own saved
// answer mentions Kafka, which is enough to support it.
TEST_F(Answers, CustomAnswersCountAsEvidence) {
  config::Profile p = blank();
  p.answers.custom.push_back({{"streaming"}, {}, "Three years of Kafka at Acme", {}});
  fake_.Script(fakes::Reply("", R"({"answer":"I ran Kafka clusters","confident":true})"));
  auto ai = make(p);
  engine::AIReply r = ai("Tell us about streaming", {}, "");
  EXPECT_TRUE(r.sure);
}

// --- The job-fit check ---

class FitCheck : public AITest {
 protected:
  // Unlike the helper for answers, this one leaves the profile as given, so a test decides which
  // facts the check sees.
  engine::FitFunc make(config::Profile p = blank()) {
    storeKey();
    return NewFitFunc(client(), Context::Background(), p, logger());
  }
  static engine::Job job(std::string company, std::string description = "Build services.") {
    engine::Job j;
    j.title = "Payroll Lead";
    j.company = std::move(company);
    j.skills = {"Payroll", "Excel"};
    j.description = std::move(description);
    return j;
  }
};

// Only a clear JSON false rejects a job. A missing, null or text value, or a reply that is no
// JSON, lets the job through with no reason.
TEST_F(FitCheck, Verdicts) {
  struct Case {
    std::string company;
    std::string content;
    bool match;
    std::string reason;
  };
  // The reason starts with "needs" and the missing items when there are any, and line breaks
  // become spaces so that it fits on one line of the log.
  const std::vector<Case> cases = {
      {"Alpha", R"({"match":false,"missing":["CA","CPA"],"reason":"Needs a chartered accountant."})", false,
       "needs CA, CPA - Needs a chartered accountant."},
      {"Beta", R"({"match":false,"missing":[],"reason":"Sales role,\nnot payroll."})", false,
       "Sales role, not payroll."},
      {"Gamma", R"({"match":true,"missing":[],"reason":"Fits."})", true, "Fits."},
      {"Delta", R"({"missing":["CA"],"reason":"?"})", true, ""},
      {"Epsilon", R"({"match":null,"reason":"?"})", true, ""},
      {"Zeta", "not json at all", true, ""},
      {"Eta", R"({"match":"false","reason":"text, not a boolean"})", true, ""},
  };
  for (const auto& c : cases) fake_.Script(fakes::Reply("@ " + c.company, c.content));
  auto fit = make();
  for (const auto& c : cases) {
    engine::Fit f = fit(job(c.company));
    EXPECT_EQ(f.match, c.match) << c.company;
    EXPECT_EQ(f.reason, c.reason) << c.company;
  }
  EXPECT_EQ(lines().front(), "info:   AI job check cost: ₹0.11 (gpt-4.1-mini, 1500 tokens)");
}

TEST_F(FitCheck, Request) {
  config::Profile p = blank();
  // The second job type differs by the last member set to true and must not appear among the
  // target roles below, so only active job types are sent.
  p.search.stacks = {{"Payroll Specialist", {"payroll specialist", "payroll executive"}, {}, {}, 0, false},
                     {"Old", {"old"}, {}, {}, 0, true}};
  p.user.myRoles = {"Payroll Executive", "HR Associate"};
  fake_.Script(fakes::Reply("", R"({"match":true})"));
  auto fit = make(p);
  // The description is limited to 6,000 bytes, and the two-byte character sits across that limit,
  // so only the 5,999 letters before it are sent.
  fit(job("Acme", std::string(5'999, 'd') + "\xc3\xa9" + std::string(3'000, 'e')));
  auto seen = fake_.Requests().back();
  EXPECT_EQ(seen.maxCompletionTokens, 600);
  EXPECT_EQ(seen.model, "gpt-4.1-mini");
  EXPECT_EQ(seen.messages[1].second,
            "Job: Payroll Lead @ Acme\nKey skills (recruiter tags): Payroll, Excel\n\n"
            "Description:\n" +
                std::string(5'999, 'd'));
  EXPECT_THAT(
      seen.messages[0].second,
      ::testing::EndsWith("- OK to work from office: false\n"
                          "\n\n# Target roles (in order of preference)\n- Payroll Specialist (payroll "
                          "specialist, payroll executive)"
                          "\n\n# Roles the candidate has actually held (from their resume)\n- Payroll "
                          "Executive\n- HR Associate"));
  // Without active job types and roles the facts stand alone.
  EXPECT_EQ(detail::fitCandidate(blank()), detail::Facts(blank()));
}

TEST_F(FitCheck, ThreeFailuresLetEveryLaterJobThrough) {
  fakes::ChatScript down;
  down.status = 500;
  down.message = "The server had an error";
  fake_.Script(down);
  auto fit = make();
  // Four jobs but three requests: after the third failure the check stops asking and accepts each
  // later job.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fit(job("Acme")).match);
  EXPECT_EQ(chats(), 3);
  auto log = lines();
  ASSERT_EQ(log.size(), 3u);
  // For a 500 only the status is shown and the service's own message is left out, while the 429
  // warning in ThreeFailuresEndAsking includes it.
  EXPECT_EQ(log[0], "warn:   AI job check unavailable: OpenAI 500 Internal Server Error");
}

// --- The form planner ---

class Planner : public AITest {
 protected:
  engine::FormFunc make() {
    storeKey();
    config::Profile p = blank();
    p.user.keySkills = {"Go", "Kubernetes"};
    return NewFormFunc(client(), Context::Background(), p, logger());
  }
  // A page with three kinds of field: one with a length limit, one plain, and one with options and
  // a value already chosen. The text is a parameter because the scripts below match on it.
  static engine::FormPage page(std::string text = "Apply now") {
    engine::FormPage pg;
    pg.url = "https://acme.example/apply";
    pg.title = "Apply";
    pg.ats = "Workday";
    pg.text = std::move(text);
    pg.fields = {{"f1", "Tools you use", "text", true, {}, 300, ""},
                 {"f2", "Years of Go", "text", false, {}, 0, ""},
                 {"f3", "Gender", "select", false, {"Female", "Male", "Decline"}, 0, "Decline"}};
    return pg;
  }
};

// A fill is sure only if the model says so and the same checks as for chat answers agree. "N/A"
// and "0" claim nothing, and Terraform is not in the facts. The values are passed on unchanged
// either way. f4 is not a field of this page and still comes back, so ids are not filtered here.
TEST_F(Planner, PlanAndSureness) {
  fake_.Script(fakes::Reply("", R"({"fills":[{"id":"f1","value":"Go and Terraform","sure":true},
      {"id":"f2","value":"N/A","sure":true},{"id":"f3","value":"0","sure":true},
      {"id":"f4","value":"Go on Kubernetes","sure":true}],"next":"Next","final_submit":false,"done":false,
      "blocker":"","note":"ok"})"));
  auto form = make();
  engine::FormPage pg = page(std::string(9'999, 't') + "\xc3\xa9");
  pg.buttons = {"Back", "Next"};
  auto plan = form(pg);
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  ASSERT_EQ(plan->fills.size(), 4u);
  EXPECT_FALSE(plan->fills[0].sure);  // terraform is nowhere in the facts
  EXPECT_FALSE(plan->fills[1].sure);
  EXPECT_FALSE(plan->fills[2].sure);
  EXPECT_TRUE(plan->fills[3].sure);
  EXPECT_EQ(plan->fills[0].value, "Go and Terraform");
  EXPECT_EQ(plan->next, "Next");

  auto seen = fake_.Requests().back();
  EXPECT_EQ(seen.model, "gpt-4.1");
  EXPECT_EQ(seen.maxCompletionTokens, 3000);
  // The visible text is cut to 4,000 characters. In the field list max_len, options and value
  // appear only when set, so f2 has none of them.
  EXPECT_EQ(
      seen.messages[1].second,
      "Site: Workday\nURL: https://acme.example/apply\nTitle: Apply\n\nVisible text:\n" +
          std::string(4'000, 't') +
          "\n\nFields: "
          R"([{"id":"f1","label":"Tools you use","type":"text","required":true,"max_len":300},)"
          R"({"id":"f2","label":"Years of Go","type":"text","required":false},)"
          R"({"id":"f3","label":"Gender","type":"select","required":false,"options":["Female","Male","Decline"],"value":"Decline"}])"
          "\n\nButtons: Back | Next");
  EXPECT_EQ(lines().back(), "info:   AI read the form page (3 fields): ₹0.53 · form AI cost this run: ₹0.53");
}

// The type is compared without regard to case, as "Password" here shows. Only the value is held
// back, and other fields keep theirs.
TEST(PlannerText, PasswordValuesAreNotSent) {
  engine::FormPage pg;
  pg.fields = {{"f1", "Password", "Password", true, {}, 0, "hunter2hunter2"},
               {"f2", "Name", "text", true, {}, 0, "Asha"}};
  std::string text = detail::formUserText(pg);
  EXPECT_THAT(text, Not(HasSubstr("hunter2")));
  EXPECT_THAT(text, HasSubstr(R"("value":"Asha")"));
}

TEST_F(Planner, EmptyPlansBadRepliesAndNoFailureCount) {
  // These two match on the page text, and the script after them has no match text and answers
  // whatever is left.
  fake_.Script(fakes::Reply("empty-object", "{}"));
  fake_.Script(fakes::Reply("prose", "I cannot help"));
  fakes::ChatScript down;
  down.status = 500;
  fake_.Script(down);
  auto form = make();

  auto plan = form(page("empty-object"));
  // An empty object is a valid plan with nothing to do, not an error.
  ASSERT_TRUE(plan.has_value());
  EXPECT_TRUE(plan->fills.empty());
  EXPECT_EQ(plan->next, "");
  EXPECT_FALSE(plan->finalSubmit);
  EXPECT_FALSE(plan->done);
  EXPECT_EQ(plan->blocker, "");
  EXPECT_THAT(fake_.Requests().back().messages[1].second, ::testing::EndsWith("\n\nButtons: "));

  plan = form(page("prose"));
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().message(), "unexpected reply from OpenAI");
  // The reply was no plan but had to be paid for, so its cost is logged and added to the first
  // page's ₹0.53. A chat answer with bad content logs no cost, only a warning.
  EXPECT_EQ(lines().back(), "info:   AI read the form page (3 fields): ₹0.53 · form AI cost this run: ₹1.06");

  // Unlike answers and job checks, the form planner does not stop after three failures: after ten
  // in a row the next page still sends a request.
  for (int i = 0; i < 10; ++i) ASSERT_FALSE(form(page("down")).has_value());
  EXPECT_EQ(lines().back(), "warn:   AI form help unavailable: OpenAI 500 Internal Server Error");
  int before = chats();
  (void)form(page("down"));
  EXPECT_EQ(chats(), before + 1);
}

}  // namespace
}  // namespace quorvel::ai
