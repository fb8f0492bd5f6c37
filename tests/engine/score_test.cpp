/*
 * Checks how a job is turned into points out of 100 against a profile: up to 35 for stack, 20 for
 * freshness, 20 for applicants, 15 for location and 10 for seniority. Most jobs go through
 * scored(), which runs both forms of Score and hands back the plain form's result. The fraction
 * helpers behind the parts are also called directly, so that their band limits show without the
 * point weights and rounding. The last test covers the order in which the job types' search
 * queries are run.
 */
#include "engine/score.h"

#include <gtest/gtest.h>

#include "config/profile.h"
#include "engine/rules.h"
#include "engine/score_detail.h"
#include "textutil/textutil.h"

namespace quorvel::engine {
namespace {

config::Stack stack(std::string name, std::vector<std::string> queries, std::vector<std::string> keywords,
                    int full = 0, std::vector<std::string> must = {}) {
  config::Stack s;
  s.name = std::move(name);
  s.queries = std::move(queries);
  s.keywords = std::move(keywords);
  s.fullMatchHits = full;
  s.mustHaveAny = std::move(must);
  return s;
}

// The order of both lists carries meaning: earlier places and earlier job types earn more points,
// so Bengaluru and "Go backend" are the ones that can give full marks.
config::Profile profile() {
  config::Profile p = config::Default();
  p.search.locations = {"Bengaluru", "Mumbai", "Pune"};
  p.search.stacks = {
      stack("Go backend", {"golang developer"}, {"go", "grpc", "kubernetes", "postgres"}),
      stack("Python", {"python developer"}, {"python", "django", "flask", "celery"}),
  };
  return p;
}

Job job(std::string title, std::string desc) {
  Job j;
  j.title = std::move(title);
  j.description = std::move(desc);
  return j;
}

// Scores with both the plain and the prepared form, and checks they agree.
Job scored(Job j, const config::Profile& p) {
  // Score writes its result into the job it is given, so each form gets a copy of its own.
  Job a = j, b = j;
  Score(a, p);
  ProfileRules rules(p);
  Score(b, rules);
  EXPECT_EQ(a.score, b.score) << a.title;
  EXPECT_EQ(a.breakdown.stack, b.breakdown.stack) << a.title;
  EXPECT_EQ(a.breakdown.stackGroup, b.breakdown.stackGroup) << a.title;
  EXPECT_EQ(a.breakdown.tagMatch, b.breakdown.tagMatch) << a.title;
  EXPECT_EQ(a.breakdown.seniority, b.breakdown.seniority) << a.title;
  return a;
}

TEST(Score, FullFitScoresHundred) {
  auto p = profile();
  Job j = job("Lead Backend Engineer", "We use Go, gRPC, Kubernetes and Postgres daily.");
  j.postedHours = 3;
  j.applicants = 20;
  j.locations = {"Bengaluru"};
  j.skills = {"Go", "Kubernetes"};  // only tags the candidate has
  j = scored(j, p);
  EXPECT_EQ(j.breakdown.stack, 35);
  EXPECT_EQ(j.breakdown.freshness, 20);
  EXPECT_EQ(j.breakdown.applicants, 20);
  EXPECT_EQ(j.breakdown.location, 15);
  EXPECT_EQ(j.breakdown.seniority, 10);
  EXPECT_EQ(j.breakdown.stackGroup, "Go backend");
  EXPECT_EQ(j.breakdown.locationMatch, "Bengaluru");
  EXPECT_EQ(j.breakdown.tagMatch, 1.0);
  EXPECT_EQ(j.score, 100.0);

  // The job still holds the tagMatch of 1.0 from the call before, so this also shows that scoring
  // again replaces old results.
  j.skills.clear();  // no tags: the same
  j = scored(j, p);
  EXPECT_EQ(j.score, 100.0);
  EXPECT_EQ(j.breakdown.tagMatch, 0);
}

TEST(Score, PartsOnTheEdgeCases) {
  auto p = profile();
  // 30 hours, no applicant count, no place, no seniority word, 2 of 4 keywords.
  Job j = job("Backend Engineer", "go and grpc");
  j.postedHours = 30;
  // Freshness is 0.6 of 20, an unknown applicant count gives half of 20, and a title without a
  // seniority word gives 0.4 of 10. With 17.5 for the stack the total is 12 + 10 + 17.5 + 0 + 4 =
  // 43.5.
  j = scored(j, p);
  EXPECT_EQ(j.breakdown.freshness, 12);
  EXPECT_EQ(j.breakdown.applicants, 10);
  EXPECT_EQ(j.breakdown.stack, 17.5);  // 2 hits of the default 4
  EXPECT_EQ(j.breakdown.location, 0);
  EXPECT_EQ(j.breakdown.locationMatch, "");
  EXPECT_EQ(j.breakdown.seniority, 4);
  EXPECT_EQ(j.score, 43.5);

  // Tags: 2 of 3 count -> 0.7; s = 0.75 * 0.5 + 0.25 * (2/3).
  j.skills = {"gRPC", "go", "cobol"};
  // The breakdown shows 2/3 rounded to 0.7, but the stack points use the unrounded value: 35 *
  // 0.541666 is 18.96, so 19.0, while 0.7 would have led to 19.3.
  j = scored(j, p);
  EXPECT_EQ(j.breakdown.tagMatch, 0.7);
  EXPECT_EQ(j.breakdown.stack, 19.0);  // round1(35 * 0.541666)

  // 12 tags of which 6 count: 1.0.
  j.skills = {"go", "grpc", "kubernetes", "postgres", "python", "django", "a1", "a2", "a3", "a4", "a5", "a6"};
  // A long tag list does not thin out the match, as 6 of 12 would be only 0.5. The tags python and
  // django count too, although they belong to the other job type.
  j = scored(j, p);
  EXPECT_EQ(j.breakdown.tagMatch, 1.0);

  // Tags count both ways: a term inside a tag, and a tag inside a term.
  p.answers.skillYears = {{"Machine Learning", 2}, {"Spring Boot", 0}};
  j.skills = {"spring", "applied machine learning", "learn"};
  EXPECT_NEAR(TagOverlap(j, p), 2.0 / 3.0, 1e-9);
  // A job without tags gives -1 here, which keeps "no tags" apart from "no tag fits"; the
  // breakdown shows it as 0.
  EXPECT_EQ(TagOverlap(job("x", ""), p), -1);
}

TEST(Score, JobTypes) {
  auto p = profile();
  p.search.stacks = {
      stack("A", {"a"}, {"alpha"}, 1, {"mustword"}),
      stack("B", {"b"}, {"beta"}, 1),
      stack("C", {"c"}, {"gamma"}, 1),
      stack("Off", {"o"}, {"delta"}, 1),
      stack("D", {"d"}, {"delta"}, 1),
      stack("E", {"e"}, {"epsilon"}, 1),
      stack("F", {"f"}, {"beta"}, 1),
  };
  // "Off" and "D" share the keyword delta and "Off" stands first, so the expected group "D" shows
  // that a switched-off type is passed over. With one hit already a full match, only the type's
  // place in the list sets the points: 35 * 0.85 = 29.75, shown as 29.8.
  p.search.stacks[3].disabled = true;
  struct Case {
    const char* text;
    const char* group;
    double stack;
  } cases[] = {
      {"alpha alpha", "", 0},       // must-have word missing: nothing
      {"alpha mustword", "A", 35},  // first type
      {"beta", "B", 29.8},          // second: 0.85, and F (same fraction later) loses
      {"gamma", "C", 26.3},         // third: 0.75
      {"delta", "D", 21},           // fourth active (the switched-off one not counted)
      {"epsilon", "E", 21},         // fifth: 0.6
      {"nothing here", "", 0},
  };
  for (const auto& c : cases) {
    Job j = scored(job("Engineer", c.text), p);
    EXPECT_EQ(j.breakdown.stackGroup, c.group) << c.text;
    EXPECT_EQ(j.breakdown.stack, c.stack) << c.text;
  }
  auto fit = stackFraction(job("x", "beta"), p.search.ActiveStacks());
  EXPECT_EQ(fit.name, "B");
  EXPECT_DOUBLE_EQ(fit.fraction, 0.85);
}

TEST(Score, LocationSeniorityFreshnessApplicants) {
  auto p = profile();
  // Nine places are needed to reach the end of the scale. The expected points fit a fall of 2/15
  // per place: the second gets 13 of 15, the eighth 1, and the ninth stays at 0 instead of going
  // negative, though it is still named as the match.
  p.search.locations = {"Bengaluru", "Mumbai", "P3", "P4", "P5", "P6", "P7", "P8", "P9"};
  struct Loc {
    std::vector<std::string> places;
    bool remote;
    bool remoteOK;
    const char* match;
    double points;
  } locs[] = {
      {{"Bangalore/Bengaluru"}, false, true, "Bengaluru", 15},
      {{"Navi Mumbai"}, false, true, "Mumbai", 13},  // alias as a plain substring; 0.867
      {{"Hyderabad", "p8"}, false, true, "P8", 1},   // eighth: 0.067
      {{"P9"}, false, true, "P9", 0},                // ninth on: 0
      {{"Remote"}, false, true, "Remote", 15},
      {{"Pune"}, true, true, "Remote", 15},
      {{"Mumbai"}, true, false, "Mumbai", 13},  // remote not wanted: by its places
      {{"Chennai"}, false, true, "", 0},
  };
  for (const auto& c : locs) {
    // The profile is shared by all rows, so each row has to set this again.
    p.search.remoteOK = c.remoteOK;
    Job j = job("x", "");
    j.locations = c.places;
    j.remote = c.remote;
    j = scored(j, p);
    EXPECT_EQ(j.breakdown.locationMatch, c.match) << c.places[0];
    EXPECT_EQ(j.breakdown.location, c.points) << c.places[0];
  }

  EXPECT_EQ(seniorityFraction("Principal Engineer", p), 1.0);
  EXPECT_EQ(seniorityFraction("SDE-3 Backend", p), 1.0);
  EXPECT_EQ(seniorityFraction("Sr. Developer", p), 0.7);
  EXPECT_EQ(seniorityFraction("Leader of things", p), 0.4);  // whole words only

  // Each band includes its upper end: 6 hours still gives 1 and 6.1 drops to 0.85. A value of -1
  // means the age is unknown and gives half.
  struct Band {
    double hours;
    double f;
  } bands[] = {{-1, 0.5}, {0, 1}, {6, 1}, {6.1, 0.85}, {24, 0.85}, {48, 0.6}, {72, 0.4}, {72.5, 0}};
  for (auto b : bands) EXPECT_EQ(freshnessFraction(b.hours), b.f) << b.hours;

  p.scoring.maxApplicants = 500;
  // Here a band ends just before its round number, so 49 gives 1 and 50 already 0.8. The cap
  // itself is still inside: 500 of 500 gives 0.3 and 501 nothing.
  struct App {
    int n;
    int max;
    double f;
  } apps[] = {{-1, 500, 0.5},  {49, 500, 1},    {50, 500, 0.8},  {99, 500, 0.8}, {100, 500, 0.6},
              {199, 500, 0.6}, {200, 500, 0.3}, {500, 500, 0.3}, {501, 500, 0},  {200, 0, 0}};
  for (auto a : apps) {
    p.scoring.maxApplicants = a.max;
    EXPECT_EQ(applicantsFraction(a.n, p), a.f) << a.n << " " << a.max;
  }

  // Halves go away from zero on both sides; 0.25 has an exact binary form, so this is a true half.
  EXPECT_EQ(round1(0.25), 0.3);
  EXPECT_EQ(round1(-0.25), -0.3);
  EXPECT_EQ(round1(17.44), 17.4);
}

TEST(SearchPlan, RoundsAndRepeats) {
  std::vector<config::Stack> st = {
      stack("T1", {"a", "b"}, {}),
      stack("T2", {"c"}, {}),
      stack("T3", {"A!", "d"}, {}),  // "A!" repeats "a" by its normal form
      stack("T4", {"  ", "..."}, {}),
  };
  // Round 1 takes the first query of each type, round 2 the second. "A!" is dropped as a repeat of
  // "a", but "d" keeps round 2 and does not move up. T4 vanishes because its queries are empty in
  // normal form.
  auto plan = searchPlan(st);
  ASSERT_EQ(plan.size(), 4u);
  std::vector<std::tuple<std::string, std::string, int>> got;
  for (const auto& s : plan) got.emplace_back(s.stack, s.query, s.round);
  std::vector<std::tuple<std::string, std::string, int>> want = {
      {"T1", "a", 1}, {"T2", "c", 1}, {"T1", "b", 2}, {"T3", "d", 2}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(searchPlan({}).empty());
}

}  // namespace
}  // namespace quorvel::engine
