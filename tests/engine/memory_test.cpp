/*
 * Checks how answers to application questions are stored, found again for a new question and
 * counted by outcome. The first tests run contentWords and MatchMemory on plain lists; the later
 * ones go through a DB and then an Answerer bound to it. QKey names the stored row, while matching
 * compares content words, so a question can find an answer saved under another key. For the
 * Answerer the order counts: UseDB, then for each job StartJob, rememberAnswer and FinishJob,
 * because the keys gathered in between decide which rows an outcome is counted on.
 */
#include "engine/memory.h"

#include <gtest/gtest.h>

#include "answers_fixture.h"
#include "engine/answerer.h"
#include "engine/bank_detail.h"
#include "engine/db.h"

namespace quorvel::engine {
namespace {

using testing::AnswersTest;
using Opts = std::vector<std::string>;

SavedAnswer saved(std::string question, std::string answer, std::string source, std::string kind = "text",
                  Opts options = {}) {
  SavedAnswer a;
  // The key must be made before the next line moves the question away, since a moved-from string
  // has no certain content.
  a.key = QKey(question);
  a.question = std::move(question);
  a.answer = std::move(answer);
  a.source = std::move(source);
  a.kind = std::move(kind);
  a.options = std::move(options);
  return a;
}

// The stored row of a key, read back through LoadAnswers.
std::optional<SavedAnswer> row(DB& db, const std::string& key) {
  // The loaded list lives only as long as this loop, so the match is returned as a copy.
  for (auto& a : db.LoadAnswers())
    if (a.key == key) return a;
  return std::nullopt;
}

TEST(ContentWords, StopWordsAndEndings) {
  // The endings are changed with care: "technologies" ends in y, "skills" loses its s, and "class"
  // keeps both of its own. "Which", "and", "yes", "the" and "options" carry no content and drop
  // out.
  EXPECT_EQ(contentWords("Which technologies and skills? Yes, the class options"),
            (std::set<std::string>{"technology", "skill", "class"}));
  // These two wordings share their content words but not their key, so the store can hold a row
  // for each while matching treats them as one question.
  EXPECT_EQ(contentWords("Please mention your GitHub profile link"), contentWords("GitHub profile link?"));
  EXPECT_NE(QKey("Please mention your GitHub profile link"), QKey("GitHub profile link?"));
  // Short words are the edge cases: "bus" keeps its s, and "ties" gives "tie" although "flies"
  // gives "fly".
  EXPECT_EQ(contentWords("bus ties flies"), (std::set<std::string>{"bus", "tie", "fly"}));
}

TEST(MatchMemory, FoundSuggestedOrNothing) {
  std::vector<SavedAnswer> mem = {
      saved("GitHub profile link?", "github.com/anita", "you"),
      saved("Do you hold a valid passport?", "Yes", "ai"),
      saved("Are you fine with night shifts?", "No", "rules"),
      saved("Years of Kafka experience", "3", "you", "years"),
      saved("Years of Rust experience", "2", "you", "number"),
  };
  // Same content words, another key: found with its source.
  auto m = MatchMemory(mem, normQ("Please mention your GitHub profile link"), {});
  EXPECT_TRUE(m.found);
  EXPECT_EQ(m.answer, "github.com/anita");
  EXPECT_EQ(m.source, "you");
  // Fitted to the options; an answer no option fits does not take part.
  m = MatchMemory(mem, "do you hold a valid passport?", {"YES", "NO"});
  EXPECT_TRUE(m.found);
  // The stored "Yes" comes back in the option's own spelling, so the caller gets a text that is
  // really among the choices.
  EXPECT_EQ(m.answer, "YES");
  m = MatchMemory(mem, "do you hold a valid passport?", {"Y", "N"});
  EXPECT_FALSE(m.found);
  // The words match in full here, yet an answer that fits no option isn't even offered as a
  // suggestion.
  EXPECT_EQ(m.suggestion, "");
  // Rules answers and years answers never come from memory; numbers do.
  EXPECT_FALSE(MatchMemory(mem, "are you fine with night shifts?", {}).found);
  // This entry and the Rust one both come from the user, so it is the kind "years" that keeps it
  // out.
  EXPECT_FALSE(MatchMemory(mem, "years of kafka experience", {}).found);
  EXPECT_TRUE(MatchMemory(mem, "years of rust experience", {}).found);
}

TEST(MatchMemory, NearMatchIsOnlySuggested) {
  // The question's words {valid, passport, india, holder}: the second and third entries share 3
  // of 4 (likeness 0.75) and the earlier one is the suggestion; the first shares 2 (0.5).
  std::vector<SavedAnswer> mem = {
      saved("passport holder", "no", "you"),
      saved("valid passport india", "Yes", "you"),
      saved("valid passport holder", "Sure", "ai"),
  };
  auto m = MatchMemory(mem, "valid passport india holder?", {});
  EXPECT_FALSE(m.found);
  // A near match leaves the answer empty, so code that reads only the answer can't fill in a
  // guess.
  EXPECT_EQ(m.answer, "");
  EXPECT_EQ(m.suggestion, "Yes");
  EXPECT_EQ(m.label, "an earlier answer");
  // Only the entry with likeness 0.5 is left, which is too little for a suggestion; the label
  // stays empty with it.
  mem.resize(1);
  m = MatchMemory(mem, "valid passport india holder?", {});
  EXPECT_EQ(m.suggestion, "");
  EXPECT_EQ(m.label, "");
}

TEST_F(AnswersTest, StoreKeepsUsersAnswerOverRules) {
  DB db = openStore();
  ASSERT_FALSE(db.SaveAnswer(saved("Are you open to night shifts?", "Only sometimes", "you", "text")));
  // An hour between the two saves lets first_seen and last_seen be told apart.
  now_ += std::chrono::hours(1);
  auto rules = saved("Are you open to night shifts?", "Yes", "rules", "choice", {"Yes", "No"});
  rules.lastJob = "SRE @ Acme";
  ASSERT_FALSE(db.SaveAnswer(rules));
  auto r = row(db, QKey("Are you open to night shifts?"));
  ASSERT_TRUE(r);
  // A rules answer loses to the user's text and source, but the rest of its data is taken over:
  // kind, options, last job and last_seen change, and the use is counted.
  EXPECT_EQ(r->answer, "Only sometimes");
  EXPECT_EQ(r->source, "you");
  EXPECT_EQ(r->used, 2);
  EXPECT_EQ(r->kind, "choice");
  EXPECT_EQ(r->options, (Opts{"Yes", "No"}));
  EXPECT_EQ(r->lastJob, "SRE @ Acme");
  EXPECT_EQ(r->firstSeen, "2026-03-01T10:00:00");
  EXPECT_EQ(r->lastSeen, "2026-03-01T11:00:00");
  // Another user or AI answer does replace it.
  ASSERT_FALSE(db.SaveAnswer(saved("Are you open to night shifts?", "No", "ai")));
  EXPECT_EQ(row(db, QKey("Are you open to night shifts?"))->answer, "No");

  // Import never overwrites and counts no use.
  db.ImportAnswer(saved("Are you open to night shifts?", "Maybe", "you"));
  db.ImportAnswer(saved("Notice buyout possible?", "Yes", "you"));
  EXPECT_EQ(row(db, QKey("Are you open to night shifts?"))->answer, "No");
  EXPECT_EQ(row(db, QKey("Notice buyout possible?"))->used, 0);

  // Newest first; a quoted or odd text stays data.
  now_ += std::chrono::hours(1);
  ASSERT_FALSE(db.SaveAnswer(saved("Name'); DROP TABLE answers; --", "x", "you")));
  auto all = db.LoadAnswers();
  // Two questions stored before plus this one make three rows, so the quoted text was kept as data
  // and the table is still there.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].question, "Name'); DROP TABLE answers; --");
}

TEST_F(AnswersTest, EditDeleteAndOutcomes) {
  DB db = openStore();
  ASSERT_FALSE(db.SaveAnswer(saved("Preferred shift?", "Day", "ai")));
  // A key counts once for each time it is listed, so the repeated one gives 2, and a key with no
  // row is passed over.
  db.MarkOutcome({QKey("Preferred shift?"), QKey("Preferred shift?"), "unknown key"}, false);
  EXPECT_EQ(row(db, QKey("Preferred shift?"))->rejected, 2);
  // An edit makes the answer the user's own and sets the rejections back to 0, as they belonged to
  // the text it replaces.
  EXPECT_FALSE(db.EditAnswer(QKey("Preferred shift?"), "Any"));
  auto r = row(db, QKey("Preferred shift?"));
  EXPECT_EQ(r->answer, "Any");
  EXPECT_EQ(r->source, "you");
  EXPECT_EQ(r->rejected, 0);
  // Editing a key that has no row is not an error; only a store that was never opened reports one,
  // as the last lines show.
  EXPECT_FALSE(db.EditAnswer("no such key", "x"));
  EXPECT_FALSE(db.DeleteAnswer(QKey("Preferred shift?")));
  EXPECT_TRUE(db.LoadAnswers().empty());
  DB closed;
  EXPECT_TRUE(closed.EditAnswer("k", "x"));
  EXPECT_TRUE(closed.LoadAnswers().empty());
}

TEST_F(AnswersTest, AnswererRemembersAndCountsOutcomes) {
  DB db = openStore();
  config::Profile p;
  p.answers.custom = {{{"are you comfortable with a bond of two years"}, {}, "Yes", {}}};
  Answerer a(p, "");
  // The Answerer is given the address of db, which is declared before it and so outlives it.
  a.UseDB(&db);
  // The long-phrase custom row was imported as a user's answer and loaded.
  ASSERT_EQ(a.memory().size(), 1u);
  EXPECT_EQ(a.memory()[0].source, "you");
  EXPECT_EQ(a.memory()[0].kind, "choice");

  auto job = NewJob();
  job->id = "J1";
  job->title = "SRE";
  job->company = "Acme";
  a.StartJob(job);
  a.rememberAnswer("  Shift preference? ", {}, "Day", "you", "text");
  a.rememberAnswer("Shift preference?", {}, "Night", "rules", "text");  // never replaces "you"
  // An empty question or an empty answer is dropped before it reaches the job's keys, which is why
  // the list below holds just two.
  a.rememberAnswer("", {}, "ignored", "you", "text");
  a.rememberAnswer("Anything?", {}, "", "you", "text");
  // The key is noted for both calls, also for the rules answer that changed nothing, and each
  // entry is counted when the job ends.
  EXPECT_EQ(a.jobKeys(), (Opts{"shift preference", "shift preference"}));
  EXPECT_EQ(a.fromMemoryWhy("shift preference?", {}).answer, "Day");
  auto r = row(db, "shift preference");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->answer, "Day");
  // Both spellings ended in one row, and the blanks around the first are gone.
  EXPECT_EQ(r->question, "Shift preference?");
  EXPECT_EQ(r->lastJob, "SRE @ Acme");
  EXPECT_EQ(r->used, 2);

  // Finishing counts the outcome on each gathered key, empties the list for the next job and keeps
  // the keys under the job's id, so that a later rejection can still find them.
  a.FinishJob("applied", "Applied");
  EXPECT_EQ(row(db, "shift preference")->accepted, 2);  // answered twice, counted twice
  EXPECT_TRUE(a.jobKeys().empty());
  EXPECT_EQ(a.keysByJob().at("J1").size(), 2u);

  // A hand-over that mentions no refusal counts nothing but keeps the keys.
  auto job2 = NewJob();
  job2->id = "J2";
  a.StartJob(job2);
  a.rememberAnswer("Shift preference?", {}, "Day", "you", "text");
  a.FinishJob("needs_manual", "apply by hand");
  r = row(db, "shift preference");
  EXPECT_EQ(r->accepted, 2);
  EXPECT_EQ(r->rejected, 0);
  EXPECT_EQ(a.keysByJob().at("J2"), (Opts{"shift preference"}));

  a.StartJob(job2);
  a.rememberAnswer("Shift preference?", {}, "Day", "you", "text");
  // The status is the same as in the hand-over before; the reason's mention of a refusal is what
  // makes it count as a rejection.
  a.FinishJob("needs_manual", "Naukri refused the answers");
  EXPECT_EQ(row(db, "shift preference")->rejected, 1);
  // The application believed sent that the portal does not list.
  a.MarkJobRejected("J1");
  // J1 gathered the key twice, so its rejection adds 2 to the 1 from J2.
  EXPECT_EQ(row(db, "shift preference")->rejected, 3);
  for (const auto& e : a.memory())
    if (e.key == "shift preference") {
      // The list held in the Answerer must follow the stored counts, or it would go on working
      // with old ones.
      EXPECT_EQ(e.rejected, 3);
    }
  a.MarkJobRejected("unknown");
  EXPECT_EQ(row(db, "shift preference")->rejected, 3);

  EXPECT_EQ(a.knownAnswers(1), "Q: are you comfortable with a bond of two years\nA: Yes\n");
}

}  // namespace
}  // namespace quorvel::engine
