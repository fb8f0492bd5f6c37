/*
 * Drives an Answerer through scripted user and AI callbacks and checks which source answers a
 * question, what is remembered, stored and logged, and what reaches the next source. A test queues
 * replies in Fakes, calls the Answerer, then reads the recorded calls; a call count that stays put
 * shows that memory or a rule answered. Most of the tests pair the Answerer with a real store in a
 * temp folder, opened first and handed over with UseDB before the first question. The fixture's
 * clock is shared with the ask callback, so waiting time can be tested without real delay. The
 * last two tests stand apart: they check the JSON form of questions and saved answers, and the
 * naming of a job site from its URL.
 */
#include "engine/answerer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <deque>
#include <limits>

#include "answers_fixture.h"
#include "base/text.h"
#include "engine/answers_json.h"
#include "engine/db.h"

namespace quorvel::engine {
namespace {

using Opts = std::vector<std::string>;

// Fakes of the callbacks: scripted replies, every call recorded.
struct Fakes {
  // Handed out front first and used up. Once the queue is empty the callback gives a default
  // AskReply, so an unplanned question shows up as a grown asked list, not as a crash.
  std::deque<AskReply> replies;
  std::vector<Question> asked;
  std::deque<AIReply> aiReplies;
  std::vector<std::string> prompts;
  std::vector<std::string> known;
  std::vector<std::pair<std::string, std::string>> logs;
  struct LearnCall {
    std::map<std::string, double> years;
    std::string question, answer;
  };
  std::vector<LearnCall> learnt;
  // How far each ask moves the clock. It stays set for later questions in the same test until it
  // is changed.
  std::chrono::seconds userTakes{0};
  // May be null; then asking takes no time.
  TimePoint* clock = nullptr;

  // The lambdas hold a pointer to this object, so it must stay in place and outlive the Answerer.
  // In the tests the Answerer is a local of the test body and the Fakes a fixture member, which
  // gives that order.
  void attach(Answerer& a) {
    a.ask = [this](const Question& q) {
      asked.push_back(q);
      // The clock moves inside the call, so an Answerer that reads the time before and after
      // asking sees exactly userTakes pass.
      if (clock) *clock += userTakes;
      if (replies.empty()) return AskReply{};
      AskReply r = replies.front();
      replies.pop_front();
      return r;
    };
    a.ai = [this](std::string_view prompt, const Opts&, std::string_view k) {
      prompts.emplace_back(prompt);
      // The known text is copied to a string because the view may not outlive the call.
      known.emplace_back(k);
      if (aiReplies.empty()) return AIReply{};
      AIReply r = aiReplies.front();
      aiReplies.pop_front();
      return r;
    };
    a.learn = [this](const std::map<std::string, double>& y, std::string_view q, std::string_view ans) {
      learnt.push_back({y, std::string(q), std::string(ans)});
    };
    a.log = [this](std::string_view kind, std::string_view line) {
      logs.emplace_back(std::string(kind), std::string(line));
    };
  }
  // Matches whole lines of kind "info" only, leading blanks included; a warning with the same text
  // does not count.
  bool logged(const std::string& line) const {
    for (const auto& [k, l] : logs)
      if (k == "info" && l == line) return true;
    return false;
  }
};

class AnswererTest : public testing::AnswersTest {
 protected:
  // The facts the expected values rest on: notice 30 days, CTC 12.5 and 18, and years for
  // terraform alone, so other skills count as unknown.
  config::Profile profile() {
    config::Profile p;
    p.user.noticePeriodDays = 30;
    p.user.currentCTC = 12.5;
    p.user.expectedCTC = 18;
    p.answers.skillYears = {{"terraform", 3}};
    return p;
  }
  std::unique_ptr<Answerer> make(const config::Profile& p) {
    auto a = NewAnswerer(p, "");
    fakes.attach(*a);
    // now_ is also what the fixture's test clock returns, so moving it through this pointer moves
    // the time for the engine too.
    fakes.clock = &now_;
    return a;
  }
  Fakes fakes;
};

// The key is left empty here; tests find the stored row by QKey of the question.
SavedAnswer saved(std::string q, std::string ans, std::string source, std::string kind = "text") {
  SavedAnswer s;
  s.question = std::move(q);
  s.answer = std::move(ans);
  s.source = std::move(source);
  s.kind = std::move(kind);
  return s;
}

TEST_F(AnswererTest, NoticeRuleBeatsMemoryWhichBeatsRules) {
  DB db = openStore();
  // SaveAnswer's result is true on failure, hence ASSERT_FALSE for a save that worked.
  ASSERT_FALSE(db.SaveAnswer(saved("What is your notice period?", "90", "you")));
  ASSERT_FALSE(db.SaveAnswer(saved("Are you willing to relocate?", "Only to Pune", "you")));
  auto a = make(profile());
  a->UseDB(&db);
  // The profile's 30 wins over the saved 90: a notice period is a current fact, and an old answer
  // may no longer hold.
  EXPECT_EQ(a->Answer("What is your notice period?", {}), "30");
  // Elsewhere memory comes before the rules, and stays a "you" answer when stored again.
  EXPECT_EQ(a->Answer("Are you willing to relocate?", {}), "Only to Pune");
  EXPECT_TRUE(fakes.logged("  Answered from your saved answers: Only to Pune"));
  auto rows = db.LoadAnswers();
  for (const auto& r : rows) {
    if (r.key == QKey("Are you willing to relocate?")) {
      EXPECT_EQ(r.source, "you");
      // One use from the test's own save and one from the Answer call above.
      EXPECT_EQ(r.used, 2);
    }
    if (r.key == QKey("What is your notice period?")) {
      EXPECT_EQ(r.answer, "90");  // rules never replace
    }
  }
  // Rules answer the rest, remembered as "rules".
  EXPECT_EQ(a->Answer("Expected CTC?", {}), "18");
  // New entries join memory at the end, so back() is the answer just given.
  EXPECT_EQ(a->memory().back().source, "rules");
  // Neither callback ran: two rules and one saved answer covered all three questions.
  EXPECT_TRUE(fakes.asked.empty());
  EXPECT_TRUE(fakes.prompts.empty());
}

TEST_F(AnswererTest, UnsureAIIsOnlyASuggestionAndTheUserIsRemembered) {
  DB db = openStore();
  auto a = make(profile());
  a->UseDB(&db);
  auto job = NewJob();
  job->title = "SRE";
  job->company = "Acme";
  job->url = "https://www.naukri.test/job/1";
  a->StartJob(job);

  // The second value is the AI's certainty. "willing" is not an option itself but a word of "Yes,
  // willing", so the user is shown the whole option as the suggestion.
  fakes.aiReplies = {{"willing", false}};
  // The reply is trimmed to "Yes", which begins "Yes, willing"; the option's full text is what is
  // returned and remembered.
  fakes.replies = {{"  Yes  ", true}};
  fakes.userTakes = std::chrono::seconds(42);
  Opts opts = {"Yes, willing", "No", "  "};
  EXPECT_EQ(a->Answer("Are you okay with night shifts?", opts), "Yes, willing");
  EXPECT_TRUE(fakes.logged("  AI isn't sure - asking you"));
  ASSERT_EQ(fakes.asked.size(), 1u);
  // A reference into the asked vector: it must not be read after another question is recorded, as
  // growth may move the elements.
  const Question& q = fakes.asked[0];
  EXPECT_EQ(q.kind, "choice");
  EXPECT_EQ(q.options, (Opts{"Yes, willing", "No"}));  // the blank option is gone
  EXPECT_EQ(q.suggestion, "Yes, willing");
  EXPECT_EQ(q.suggestFrom, "AI (not sure - check carefully)");
  EXPECT_EQ(q.jobTitle, "SRE");
  EXPECT_EQ(q.company, "Acme");
  EXPECT_EQ(q.jobURL, "https://www.naukri.test/job/1");
  EXPECT_EQ(a->waited, std::chrono::seconds(42));

  // Remembered as the user's: the next time it comes from memory, no one is asked.
  EXPECT_EQ(a->Answer("Are you okay with night shifts?", opts), "Yes, willing");
  EXPECT_EQ(fakes.asked.size(), 1u);
  EXPECT_EQ(fakes.prompts.size(), 1u);
  EXPECT_EQ(a->knownAnswers(40), "Q: Are you okay with night shifts?\nA: Yes, willing\n");
  EXPECT_TRUE(fakes.logged("  Saved - this question will be answered automatically from now on."));

  // A sure AI answer is taken and logged.
  fakes.aiReplies = {{"Bengaluru, Pune", true}};
  EXPECT_EQ(a->Answer("Which cities would you move to?", {}), "Bengaluru, Pune");
  EXPECT_TRUE(fakes.logged("  AI answered: Bengaluru, Pune"));
  // The AI is given the answers known so far, here the user's reply from the first question.
  EXPECT_EQ(fakes.known.back(), "Q: Are you okay with night shifts?\nA: Yes, willing\n");

  // A reply that picks no option is no answer.
  fakes.replies = {{"Maybe", true}};
  // "Maybe" matches neither Day nor Night, so the result is empty and the question is listed as
  // unanswered.
  EXPECT_EQ(a->Answer("Preferred shift?", {"Day", "Night"}), "");
  EXPECT_EQ(a->unanswered, (Opts{"Preferred shift?"}));
  // userTakes is still 42 seconds, so the shift question moved the clock again; starting a job
  // puts the waiting time back to zero.
  a->StartJob(job);
  EXPECT_EQ(a->waited, std::chrono::nanoseconds(0));
}

// An answer the store cannot write (a file-size limit plays the full disk) is not called saved:
// the user is told so, and the run goes on with the answer in memory.
TEST_F(AnswererTest, AnAnswerTheStoreCannotWriteIsNotCalledSaved) {
  // Opened before the limit is set, since creating the store file needs writes that must succeed.
  DB db = openStore();
  auto a = make(profile());
  a->UseDB(&db);
  const std::string question = "Who referred you to this opening?";
  fakes.replies = {{"Anita Sharma", true}};
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error the store can report.
  auto oldSig = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit none = old;
  // Only the soft limit drops. The hard limit stays, so an ordinary process may raise the soft one
  // again afterwards.
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  // The result is kept and checked later: the limit holds for the whole process, so it is lifted
  // before anything else, such as a test report, needs to write.
  const std::string got = a->Answer(question, {});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  ::signal(SIGXFSZ, oldSig);

  EXPECT_EQ(got, "Anita Sharma");
  EXPECT_FALSE(fakes.logged("  Saved - this question will be answered automatically from now on."));
  ASSERT_FALSE(fakes.logs.empty());
  EXPECT_EQ(fakes.logs.back().first, "warn");
  // rfind from position 0 is a prefix test. The store's own error text stands between the
  // brackets, so only the start and the end of the line are compared.
  EXPECT_EQ(fakes.logs.back().second.rfind("  Your answer could not be saved (", 0), 0u)
      << fakes.logs.back().second;
  EXPECT_NE(fakes.logs.back().second.find(
                "): it is used for the rest of this run, and the question will be asked again next time."),
            std::string::npos)
      << fakes.logs.back().second;
  EXPECT_TRUE(db.LoadAnswers().empty());
  // The run still answers it from memory.
  EXPECT_EQ(a->Answer(question, {}), "Anita Sharma");
  // Still one question: the failed save did not keep the answer out of memory.
  EXPECT_EQ(fakes.asked.size(), 1u);
}

TEST_F(AnswererTest, YearsAnswersTeachSkillYears) {
  DB db = openStore();
  auto a = make(profile());
  a->UseDB(&db);
  fakes.replies = {{"2.5", true}};
  // Terraform has 3 years but Kafka has none, and "and" needs both, so the rules hold back and the
  // user is asked.
  EXPECT_EQ(a->Answer("How many years of experience do you have in Terraform and Kafka?", {}), "2.5");
  const Question& q = fakes.asked.at(0);
  EXPECT_EQ(q.kind, "years");
  // Only the skill without years is listed; terraform's 3 serves as the suggestion below.
  EXPECT_EQ(q.skills, (Opts{"kafka"}));
  EXPECT_EQ(q.suggestion, "3");
  EXPECT_EQ(q.suggestFrom, "your skill years");
  EXPECT_EQ(a->rules().skillYears.at("kafka"), 2.5);
  ASSERT_EQ(fakes.learnt.size(), 1u);
  // The 2.5 is credited to kafka alone. The known terraform years are not part of what is taught.
  EXPECT_EQ(fakes.learnt[0].years, (std::map<std::string, double>{{"kafka", 2.5}}));
  // A years reply is passed on as skill years, with no question text beside it.
  EXPECT_EQ(fakes.learnt[0].question, "");
  EXPECT_EQ(a->memory().back().kind, "years");
  // Now known: the rules answer it.
  EXPECT_EQ(a->Answer("Years of experience in Kafka?", {}), "2.5");
  EXPECT_EQ(fakes.asked.size(), 1u);

  // 'none' teaches nothing: kind "number", and with a store the saved line.
  fakes.replies = {{"none", true}};
  // "none" is no number, so no years are recorded for flink and learn is not called again, yet the
  // reply is still remembered.
  EXPECT_EQ(a->Answer("How many years of experience in Flink?", {}), "none");
  EXPECT_EQ(a->memory().back().kind, "number");
  EXPECT_EQ(fakes.learnt.size(), 1u);
  EXPECT_TRUE(fakes.logged("  Saved - this question will be answered automatically from now on."));
}

TEST_F(AnswererTest, WithoutAStoreTheAnswerJoinsTheBankAndGoesToLearn) {
  auto a = make(profile());
  // Counted before asking, because the built-in rows depend on the profile.
  size_t rows = a->rules().bank.size();
  EXPECT_EQ(a->String(), "Answerer(" + std::to_string(rows) + " entries)");
  fakes.replies = {{"Anita Sharma", true}};
  EXPECT_EQ(a->Answer("Your full   name?", {}), "Anita Sharma");
  ASSERT_EQ(a->rules().bank.size(), rows + 1);
  // Without a store the new row goes to the front of the bank. Its match text is the normalised
  // question: lower case, with the run of blanks reduced to one.
  EXPECT_EQ(a->rules().bank[0].match, (Opts{"your full name?"}));
  ASSERT_EQ(fakes.learnt.size(), 1u);
  EXPECT_TRUE(fakes.learnt[0].years.empty());
  EXPECT_EQ(fakes.learnt[0].question, "your full name?");
  EXPECT_EQ(fakes.learnt[0].answer, "Anita Sharma");
  // No ask at all: the question is left unanswered.
  a->ask = nullptr;
  a->ai = nullptr;
  EXPECT_EQ(a->Answer("  Describe your biggest project ", {}), "");
  // Trimmed, but with its capitals kept, unlike the match text in the bank.
  EXPECT_EQ(a->unanswered, (Opts{"Describe your biggest project"}));
}

TEST_F(AnswererTest, NoBreakSpacesTrimLikeBlanks) {
  // Pages pad questions, options and replies with U+00A0: an option of only that is blank,
  // so the question is free text, and the reply and the question are stored trimmed.
  DB db = openStore();
  auto a = make(profile());
  a->UseDB(&db);
  a->ai = nullptr;
  fakes.replies = {{"\u00a0Anita Sharma\u00a0", true}};
  // Both options, a no-break space and an em space, trim to nothing. With no options left the kind
  // is "text" and not "choice", so the reply need not match one.
  EXPECT_EQ(a->Answer("\u00a0Your full name?\u00a0", {"\u00a0", "\u2003"}), "Anita Sharma");
  ASSERT_EQ(fakes.asked.size(), 1u);
  EXPECT_EQ(fakes.asked[0].kind, "text");
  EXPECT_TRUE(fakes.asked[0].options.empty());
  EXPECT_EQ(fakes.asked[0].text, "Your full name?");
  auto rows = db.LoadAnswers();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].question, "Your full name?");
  EXPECT_EQ(a->memory().back().question, "Your full name?");

  fakes.replies = {{"\u00a0", true}};
  // A reply of only padding trims to empty and counts as no answer.
  EXPECT_EQ(a->Answer("Preferred shift?\u00a0", {}), "");
  EXPECT_EQ(a->unanswered, (Opts{"Preferred shift?"}));
  // A years reply padded so still teaches the skill.
  fakes.replies = {{"\u00a04\u00a0", true}};
  EXPECT_EQ(a->Answer("How many years of experience in Flink?", {}), "4");
  EXPECT_EQ(a->rules().skillYears.at("flink"), 4);
}

TEST_F(AnswererTest, LongFreeTextIsCutToMaxLen) {
  config::Profile p = profile();
  std::string longAnswer =
      "I have built and run large Kubernetes platforms, with on-call duty, observability, "
      "capacity planning and cost work today";
  ASSERT_EQ(longAnswer.size(), 120u);
  // The custom row matches the question in lower case and gives 120 bytes, well over the limit of
  // 50 set below.
  p.answers.custom = {{{"platform summary"}, {}, longAnswer, {}}};
  auto a = make(p);
  // Without the AI there is nobody to shorten the text, so it has to be cut.
  a->ai = nullptr;
  a->maxLen = 50;
  std::string got = a->Answer("Platform summary", {});
  // The first 50 bytes end "...platforms, w"; the last blank after byte 25 is before "w", and
  // the comma before it goes.
  EXPECT_EQ(got, "I have built and run large Kubernetes platforms");
  EXPECT_TRUE(fakes.logged("  Cut to Naukri's 50-character limit: " + got));

  // A cut never splits a UTF-8 character.
  p.answers.custom = {
      {{"motto"},
       {},
       std::string(30, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       {}}};
  auto b = make(p);
  b->ai = nullptr;
  // 30 bytes of x and five two-byte characters make 40; byte 41 would be the first half of the
  // sixth, so the cut steps back to 40.
  b->maxLen = 41;
  got = b->Answer("Motto", {});
  EXPECT_TRUE(ValidUTF8(got));
  EXPECT_EQ(got.size(), 40u);

  // With the AI: its short answer, remembered as the AI's.
  auto c = make(p);
  c->maxLen = 50;
  // Marked unsure, yet taken without asking the user: the fact comes from the profile and the AI
  // only rewords it. Its 12 characters fit within 50.
  fakes.aiReplies = {{"Short enough", false}};
  EXPECT_EQ(c->Answer("Motto", {}), "Short enough");
  EXPECT_TRUE(fakes.logged("  Shortened to fit Naukri's 50-character limit: Short enough"));
  // The length rule comes before the request to shorten in the prompt, each in its own bracketed
  // note.
  EXPECT_NE(fakes.prompts.back().find(
                "at most 50 characters (Naukri rejects longer answers).]\n[Shorten this answer"),
            std::string::npos);
}

TEST_F(AnswererTest, CorrectAfterARefusal) {
  auto a = make(profile());
  auto job = NewJob();
  job->title = "SRE";
  a->StartJob(job);
  // The AI repeats the refused answer in another case: not taken; the user is asked.
  fakes.aiReplies = {{"yes", true}};
  fakes.replies = {{"No", true}};
  EXPECT_EQ(a->Correct("Can you join in 15 days?", {"Yes", "No"}, "Yes", "Please pick one"), "No");
  ASSERT_EQ(fakes.prompts.size(), 1u);
  EXPECT_NE(fakes.prompts[0].find("[Your previous answer \"Yes\" was not accepted. The chat replied: "
                                  "\"Please pick one\". Answer again in exactly the format it asks for.]"),
            std::string::npos);
  ASSERT_EQ(fakes.asked.size(), 1u);
  // The chat's objection is added to the question so that the user can see what to change.
  EXPECT_EQ(fakes.asked[0].text, "Can you join in 15 days?\n\nNaukri said: Please pick one");
  // Kind "text" although options were given, so the user can type what the chat wants.
  EXPECT_EQ(fakes.asked[0].kind, "text");
  EXPECT_EQ(fakes.asked[0].suggestion, "Yes");
  EXPECT_EQ(fakes.asked[0].suggestFrom, "your earlier answer, which Naukri did not accept");
  EXPECT_EQ(fakes.asked[0].jobTitle, "SRE");
  EXPECT_EQ(a->memory().back().source, "you");
  // The user's reply settled the question, so it is not listed as unanswered.
  EXPECT_TRUE(a->unanswered.empty());

  // A different, sure answer is taken.
  fakes.aiReplies = {{"30", true}};
  // "30" differs from the refused "1 month" and is sure, so the user is left alone.
  EXPECT_EQ(a->Correct("Notice period in days", {}, "1 month", "Enter a number"), "30");
  EXPECT_TRUE(fakes.logged("  AI corrected the answer: 30"));
  EXPECT_EQ(fakes.asked.size(), 1u);
  // Nobody to ask: empty.
  a->ai = nullptr;
  a->ask = nullptr;
  EXPECT_EQ(a->Correct("Notice period in days", {}, "1 month", "Enter a number"), "");
}

TEST_F(AnswererTest, FormEntryPoints) {
  DB db = openStore();
  config::Profile p = profile();
  p.answers.skillYears["python"] = 0;
  auto a = make(p);
  a->UseDB(&db);
  // Rule answers for forms: rupees when asked (rounded), lakhs when lakhs are named.
  EXPECT_EQ(a->RuleAnswer("Current annual CTC in INR", {}).answer, "1250000");
  EXPECT_EQ(a->RuleAnswer("Expected CTC in lakhs (INR)", {}).answer, "18");
  config::Profile p2 = profile();
  p2.user.currentCTC = 12.3;
  // 12.3 has no exact binary form, so the product is rounded to a whole rupee amount. No callbacks
  // are attached, as RuleAnswer works without them.
  EXPECT_EQ(NewAnswerer(p2, "")->RuleAnswer("Current CTC (INR)", {}).answer, "1230000");
  // A years question on a skill without years: no answer, but needsUser says that only the user
  // can know it. The next question matches no rule at all, and both flags stay false.
  RuleReply rr = a->RuleAnswer("How many years of experience in Rust?", {});
  EXPECT_FALSE(rr.ok);
  EXPECT_TRUE(rr.needsUser);
  rr = a->RuleAnswer("Describe your biggest project", {});
  EXPECT_FALSE(rr.ok);
  EXPECT_FALSE(rr.needsUser);
  EXPECT_TRUE(a->memory().empty());  // RuleAnswer never remembers

  // Filled by position, so a change in the order of FormField's members would shift these values.
  FormField city{"f1", "City you live in", "text", true, {}, 0, ""};
  fakes.replies = {{" Pune ", true}};
  // The second argument is an AI guess; it reaches the user as an unsure suggestion, and the
  // trimmed reply is what comes back.
  EXPECT_EQ(a->AskField(city, "Pune?"), "Pune");
  EXPECT_EQ(fakes.asked.back().suggestFrom, "AI (not sure - check carefully)");
  EXPECT_EQ(a->Remembered("City you live in", {}), "Pune");
  // Once remembered, the answer is also given by RuleAnswer, though the bank itself has no row for
  // this label.
  EXPECT_EQ(a->RuleAnswer("City you live in", {}).answer, "Pune");
  a->RememberFormAnswer({"f2", "LinkedIn profile", "url", false, {}, 0, ""}, "linkedin.com/in/anita");
  EXPECT_EQ(a->Remembered("LinkedIn profile", {}), "linkedin.com/in/anita");

  // A password is never asked, remembered, stored or sent on.
  FormField pw{"f3", "Password", "password", true, {}, 0, ""};
  size_t askedBefore = fakes.asked.size();
  // Queued as bait: if the password field were asked, this reply would come back and the asked
  // count would grow.
  fakes.replies = {{"hunter2", true}};
  EXPECT_EQ(a->AskField(pw, ""), std::nullopt);
  a->RememberFormAnswer(pw, "hunter2");
  EXPECT_EQ(fakes.asked.size(), askedBefore);
  EXPECT_EQ(a->Remembered("Password", {}), std::nullopt);
  // The store is read directly as well, since Remembered could hide a row that was written all the
  // same.
  for (const auto& r : db.LoadAnswers()) EXPECT_NE(r.answer, "hunter2");
  EXPECT_EQ(a->knownAnswers(40).find("hunter2"), std::string::npos);

  // Replaces the queue, dropping the unused bait. For an action or a confirmation the text is
  // empty and only the flag decides: true, then false.
  fakes.replies = {{"", true}, {"", false}};
  EXPECT_TRUE(a->AskAction("Solve the captcha in the browser"));
  EXPECT_EQ(fakes.asked.back().kind, "action");
  EXPECT_FALSE(a->ConfirmSubmit("Submit the application?"));
  EXPECT_EQ(fakes.asked.back().kind, "confirm");
  a->ask = nullptr;
  // With nobody to ask, an action counts as not done.
  EXPECT_FALSE(a->AskAction("x"));
  EXPECT_EQ(a->AskField(city, ""), std::nullopt);
}

TEST_F(AnswererTest, AStoreThatCannotBeWrittenLeavesMemoryWorking) {
  DB db = openStore();
  auto a = make(profile());
  a->UseDB(&db);
  // Dropped after UseDB has run, so it is the later saves that fail, not the loading.
  ASSERT_FALSE(db.sql()->Exec("DROP TABLE answers"));
  fakes.replies = {{"Day", true}};
  EXPECT_EQ(a->Answer("Preferred shift?", {}), "Day");
  EXPECT_EQ(a->Answer("Preferred shift?", {}), "Day");
  EXPECT_EQ(fakes.asked.size(), 1u);
  // With the table gone these calls have nothing to update; the test needs them only to return
  // normally.
  a->FinishJob("applied", "");
  a->MarkJobRejected("x");
  // A closed store gives an empty memory and the same behaviour.
  DB closed;
  auto b = make(profile());
  b->UseDB(&closed);
  fakes.replies = {{"Night", true}};
  EXPECT_EQ(b->Answer("Preferred shift?", {}), "Night");
  EXPECT_EQ(b->Answer("Preferred shift?", {}), "Night");
  // Both Answerers share the same Fakes, so this is one question from each.
  EXPECT_EQ(fakes.asked.size(), 2u);
}

TEST(AnswersJson, KeysAsTheServerSendsThem) {
  Question q;
  q.text = "Years in Go?";
  q.kind = "years";
  q.skills = {"go"};
  q.suggestFrom = "your skill years";
  // Compared as text, so the order of the keys and the snake_case names are part of the check, and
  // empty members are written out too.
  EXPECT_EQ(DumpJson(ToJson(q)),
            R"({"text":"Years in Go?","options":[],"kind":"years","skills":["go"],"suggestion":"",)"
            R"("suggest_from":"your skill years","job_title":"","company":"","job_url":""})");
  SavedAnswer a;
  a.key = "k";
  a.options = {"Yes", "No"};
  a.used = 2;
  a.lastJob = "SRE @ Acme";
  EXPECT_EQ(DumpJson(ToJson(a)),
            R"({"key":"k","question":"","options":["Yes","No"],"answer":"","source":"","kind":"",)"
            R"("used":2,"accepted":0,"rejected":0,"last_job":"SRE @ Acme","first_seen":"","last_seen":""})");

  // The same tables read them back; a member of the wrong type keeps its default.
  EXPECT_EQ(DumpJson(ToJson(QuestionFromJson(ParseJson(DumpJson(ToJson(q))).value()))), DumpJson(ToJson(q)));
  EXPECT_EQ(DumpJson(ToJson(SavedAnswerFromJson(ParseJson(DumpJson(ToJson(a))).value()))),
            DumpJson(ToJson(a)));
  // Each member is judged alone: the number as key and the string as count keep their defaults,
  // the 3 drops out of the options, 1e30 is held at the largest int64 and 2.7 loses its fraction.
  SavedAnswer odd = SavedAnswerFromJson(
      ParseJson(R"({"key":7,"options":["Yes",3,"No"],"used":"2","accepted":1e30,"rejected":2.7})").value());
  EXPECT_EQ(odd.key, "");
  EXPECT_EQ(odd.options, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(odd.used, 0);
  EXPECT_EQ(odd.accepted, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(odd.rejected, 2);
  // An array where an object is expected gives a default Question.
  EXPECT_EQ(QuestionFromJson(ParseJson("[1]").value()).kind, Question().kind);
}

TEST(ATSName, NamesTheSystemOrTheSite) {
  EXPECT_EQ(ATSName("https://acme.wd3.myworkdayjobs.com/en-US/careers/job/123"), "Workday");
  EXPECT_EQ(ATSName("https://jobs.lever.co/acme/42"), "Lever");
  // A system's name in the query string does not count; the host is named instead.
  EXPECT_EQ(ATSName("https://careers.acme.com/apply?src=greenhouse"), "Company site (careers.acme.com)");
  // Here the mark is in the path, which does count, even on a company's own host with a port.
  EXPECT_EQ(ATSName("https://Careers.Acme.com:8443/sapsf/jobs"), "SuccessFactors");
  // The host is shown with its capitals as given.
  EXPECT_EQ(ATSName("https://Careers.Acme.com/jobs"), "Company site (Careers.Acme.com)");
  // Without a scheme no host is found, so there is no name.
  EXPECT_EQ(ATSName("careers.acme.com/jobs"), "");
  EXPECT_EQ(ATSName(""), "");
  EXPECT_EQ(ATSName("https://bad\nhost/"), "");
}

}  // namespace
}  // namespace quorvel::engine
