/*
 * Pins down the behaviour that the engine's basic types promise: the defaults of a job record,
 * which errors end a run, how long the pacer waits, how the pause switch blocks and releases a
 * run, and what the JSON conversions keep or drop. Pacer waits and the pause clock go through
 * replaceable hooks, so long waits are checked without spending the time. Those hooks outlast a
 * single call and hold references to test objects, so they have to be removed with nullptr before
 * these objects go away.
 */
#include "engine/types.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "config/profile.h"
#include "engine/form_json.h"

namespace quorvel::engine {
namespace {

using namespace std::chrono_literals;

TEST(Job, NewJobDefaultsTextAndPostedDays) {
  JobPtr j = NewJob();
  EXPECT_EQ(j->expMin, -1);
  EXPECT_EQ(j->expMax, -1);
  EXPECT_EQ(j->postedHours, -1);
  EXPECT_EQ(j->applicants, -1);
  EXPECT_EQ(j->applyType, "unknown");
  EXPECT_EQ(j->PostedDays(), -1);

  // Days are whole 24-hour blocks rounded down: 47.9 hours is still 1 day, 240.5 is 10. Plain
  // truncation would turn -0.5 into 0, "posted today"; the expected -1 is the same value an
  // unknown age gives.
  struct Case {
    double hours;
    int days;
  } cases[] = {{47.9, 1}, {0, 0}, {23.99, 0}, {24, 1}, {240.5, 10}, {-0.5, -1}};
  for (auto c : cases) {
    j->postedHours = c.hours;
    EXPECT_EQ(j->PostedDays(), c.days) << c.hours;
  }

  j->title = "Senior Go DEV";
  j->skills = {"Kubernetes", "ÉLAN"};
  j->description = "Build APIs";
  // Lowercasing has to cover non-ASCII letters too, since É must become é.
  EXPECT_EQ(j->Text(), "senior go dev kubernetes élan build apis");
  j->skills.clear();
  // The separators stay when there are no skills, hence the two spaces between title and
  // description.
  EXPECT_EQ(j->Text(), "senior go dev  build apis");
}

TEST(Fatal, RecognisesRunEndingErrors) {
  // Two routes lead to a fatal verdict: the identity of a known error, found through any wrapping
  // shown here, or the text "context canceled" inside a message. The text of ErrBlocked alone is
  // not enough, and an exceeded deadline or a failed page load must not end the run.
  struct Case {
    const char* name;
    Error err;
    bool fatal;
  } cases[] = {
      {"blocked wrapped", wrap("search page", ErrBlocked), true},
      {"blocked deep", wrap("a", Error("b: x", ErrBlocked)), true},
      {"not logged in", wrap("login", ErrNotLoggedIn), true},
      {"browser gone", ErrBrowserGone, true},
      {"cancelled ctx", wrap("navigate", ErrCanceled), true},
      {"cancel text without its identity", Error("cdp: navigate: context canceled"), true},
      {"cancel text wrapped", wrap("job page", Error("evaluate: context canceled while waiting")), true},
      {"deadline text", Error("evaluate: context deadline exceeded"), false},
      {"page error", Error("page load failed: net::ERR_TIMED_OUT"), false},
      {"same text other identity", Error(ErrBlocked.message()), false},
      {"no error", Error(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal(c.err), c.fatal) << c.name;
  EXPECT_EQ(ErrNotLoggedIn.message(),
            "not logged in to the job portal - click \"Connect Naukri\" and log in again");
  EXPECT_EQ(ErrBlocked.message(), "portal is showing a captcha / quota / block page - run stopped");
  EXPECT_EQ(ErrBrowserGone.message(),
            "the Naukri browser window was closed or stopped responding - run stopped (start it "
            "again)");
}

// Records every Sleep instead of waiting.
class SleepRecorder {
 public:
  // Returning ctx.Err() keeps cancellation visible to the caller although nothing waits. The
  // lambda captures this, so the hook must not outlive the recorder.
  SleepRecorder() {
    SetSleepForTest([this](const Context& ctx, std::chrono::nanoseconds d) {
      std::lock_guard lk(mu_);
      slept_.push_back(d);
      return ctx.Err();
    });
  }
  ~SleepRecorder() { SetSleepForTest(nullptr); }
  std::vector<std::chrono::nanoseconds> take() {
    std::lock_guard lk(mu_);
    // Empties the record as it is read, so the next take() holds only later sleeps.
    return std::exchange(slept_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::chrono::nanoseconds> slept_;
};

TEST(Pacer, RangesAndTypingDelay) {
  SleepRecorder rec;
  auto ctx = Context::Background();
  Pacer p({6, 2}, {40, 110});
  for (int i = 0; i < 50; ++i) ASSERT_FALSE(p.Short(ctx));
  for (auto d : rec.take()) EXPECT_EQ(d, 6s);  // reversed range: always the low end

  p.SetActionRange(2, 6);
  for (int i = 0; i < 200; ++i) {
    EXPECT_FALSE(p.Short(ctx));
    EXPECT_FALSE(p.Tiny(ctx));
    EXPECT_FALSE(p.BetweenApplications(ctx));
  }
  auto slept = rec.take();
  // 200 rounds of three calls each. Stopping here on a mismatch keeps the indexing below within
  // bounds.
  ASSERT_EQ(slept.size(), 600u);
  // Each group of three follows the call order above: Short, Tiny, BetweenApplications. Upper
  // bounds are exclusive.
  for (size_t i = 0; i < slept.size(); i += 3) {
    EXPECT_GE(slept[i], 2s);
    EXPECT_LT(slept[i], 6s);
    EXPECT_GE(slept[i + 1], 600ms);
    EXPECT_LT(slept[i + 1], 1600ms);
    EXPECT_GE(slept[i + 2], 40s);
    EXPECT_LT(slept[i + 2], 110s);
  }

  // Both start outside the expected span, on the wrong side, so the first draw replaces them.
  std::chrono::milliseconds lo = 1000ms, hi = 0ms;
  for (int i = 0; i < 3000; ++i) {
    auto d = p.TypingDelay();
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  EXPECT_GE(lo, 45ms);
  EXPECT_LE(hi, 139ms);
  EXPECT_LE(lo, 50ms);  // the whole span is used
  EXPECT_GE(hi, 134ms);

  // The formula itself: low + span * fraction, cut to whole nanoseconds.
  EXPECT_EQ(Pacer::Between(2, 6, 0.5), 4s);
  // A reversed range has no span, so the fraction is ignored and the low end comes back.
  EXPECT_EQ(Pacer::Between(6, 2, 0.99), 6s);
  // 1.9e-9 s * 0.99 is 1.881 ns; rounding instead of cutting would give 2 ns.
  EXPECT_EQ(Pacer::Between(0, 1.9e-9, 0.99), 1ns);

  // A cancelled context ends the wait with its error.
  auto cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_TRUE(IsCanceled(p.Short(cancelled)));
}

TEST(Pacer, FromProfile) {
  config::Profile prof = config::Default();
  Pacer p = NewPacer(prof);
  EXPECT_EQ(p.Action().low, 2);
  EXPECT_EQ(p.Action().high, 6);
  EXPECT_EQ(p.Apps().low, 40);
  EXPECT_EQ(p.Apps().high, 110);
  prof.limits.delayBetweenActionsSec = {3};  // a short list does not read past its end
  prof.limits.delayBetweenApplicationsS = {};
  Pacer q = NewPacer(prof);
  // The single entry serves as both ends of the range, while an empty list gives a low end of 0.
  EXPECT_EQ(q.Action().low, 3);
  EXPECT_EQ(q.Action().high, 3);
  EXPECT_EQ(q.Apps().low, 0);
}

TEST(Pause, SetWaitAndCancel) {
  // Wait measures with the injectable clock; the test moves it on while the run waits.
  std::atomic<int64_t> secs{1000};
  // The lambda reads secs by reference, and the waiting thread may call it while the test changes
  // the value, hence the atomic.
  SetClockForTest([&] { return TimePoint(std::chrono::seconds(secs.load())); });

  auto ctx = Context::Background();
  PausePtr pause = NewPause();
  EXPECT_FALSE(pause->Paused());
  auto w = pause->Wait(ctx);
  EXPECT_EQ(w.waited, 0ns);
  EXPECT_FALSE(w.err);

  pause->Set(true);
  pause->Set(true);  // a second pause keeps the same signal
  EXPECT_TRUE(pause->Paused());
  std::atomic<bool> done{false};
  // Needs no lock: the thread writes it and the test reads it only after join().
  PauseWait got;
  std::thread run([&] {
    got = pause->Wait(ctx);
    done = true;
  });
  // Real time, to let the thread enter Wait and take 1000 as its start.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done.load());
  // The clock must move before the pause is lifted. The waiter then wakes at 1300 and reports 1300
  // - 1000 = 300 s; in the other order it could still read 1000.
  secs += 300;
  pause->Set(false);  // once is enough
  run.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(got.waited, 300s);
  EXPECT_FALSE(got.err);
  EXPECT_FALSE(pause->Paused());

  // An ending context ends the pause for the run, with its error.
  pause->Set(true);
  auto runCtx = Context::Background().WithCancel();
  std::thread stopper([&] {
    std::this_thread::sleep_for(30ms);
    runCtx.Cancel();
  });
  auto w2 = pause->Wait(runCtx);
  stopper.join();
  EXPECT_TRUE(IsCanceled(w2.err));
  EXPECT_TRUE(pause->Paused());  // the switch itself stays paused

  // No switch: never paused.
  EXPECT_FALSE(IsPaused(nullptr));
  // Setting a null switch does nothing, and waiting on one returns at once.
  SetPaused(nullptr, true);
  EXPECT_EQ(WaitPause(nullptr, ctx).waited, 0ns);
  EXPECT_TRUE(IsPaused(pause.get()));
  SetClockForTest(nullptr);
}

TEST(Json, JobAndFormRecords) {
  Job j;
  j.id = "42";
  // Filled in so that the absence checks below show the field is left out, not merely empty.
  j.description = "secret text";
  j.prevReason = "old";
  j.breakdown.stack = 35;
  j.breakdown.stackGroup = "Go";
  auto out = ToJson(j);
  EXPECT_FALSE(out.contains("description"));
  EXPECT_FALSE(out.contains("prevReason"));
  EXPECT_FALSE(out.contains("prev_reason"));
  EXPECT_EQ(out["exp_min"], -1);
  EXPECT_EQ(out["apply_type"], "unknown");
  // Breakdown keys are capitalised, unlike the snake_case keys of the job around them.
  EXPECT_EQ(out["breakdown"]["Stack"], 35);
  EXPECT_EQ(out["breakdown"]["StackGroup"], "Go");
  EXPECT_EQ(out.begin().key(), "id");  // record order
  auto back = JobFromJson(ParseJson(DumpJson(out)).value());
  EXPECT_EQ(back.id, "42");
  EXPECT_EQ(back.expMax, -1);
  EXPECT_EQ(back.breakdown.stackGroup, "Go");

  FormField f;
  f.id = "f1";
  f.type = "text";
  // Label and required are written even when empty or false; options, max_len and value appear
  // only once set.
  EXPECT_EQ(DumpJson(ToJson(f)), R"({"id":"f1","label":"","type":"text","required":false})");
  f.options = {"Yes", "No"};
  f.maxLen = 10;
  f.value = "checked";
  auto fj = ToJson(f);
  EXPECT_EQ(fj["options"].size(), 2u);
  EXPECT_EQ(fj["max_len"], 10);
  EXPECT_EQ(fj["value"], "checked");

  // Outside input: missing or wrong-typed members keep zero values; no throw.
  auto plan = ParseFormPlan(
      R"({"fills":[{"id":"f1","value":"yes","sure":true},{"id":2},"junk"],"next":"Next","final_submit":"yes"})");
  ASSERT_TRUE(plan);
  // Three entries go in and two come out: the bare string is dropped, while the object with a
  // numeric id stays with an empty id.
  ASSERT_EQ(plan->fills.size(), 2u);
  EXPECT_TRUE(plan->fills[0].sure);
  EXPECT_EQ(plan->fills[1].id, "");
  EXPECT_EQ(plan->next, "Next");
  // The string "yes" is not a boolean, so it does not count as true.
  EXPECT_FALSE(plan->finalSubmit);
  EXPECT_FALSE(plan->done);
  EXPECT_FALSE(ParseFormPlan("not json"));
  // Valid JSON is not enough; a top-level array is rejected as well.
  EXPECT_FALSE(ParseFormPlan("[1,2]"));

  auto page = ParseFormPage(
      R"({"url":"u","fields":[{"id":"f1","label":"Name","type":"text","required":true,"max_len":1e12}],"buttons":["Next",3]})");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->fields.size(), 1u);
  EXPECT_TRUE(page->fields[0].required);
  // 1e12 is more than a 32-bit int can hold, so an unchecked conversion could give a negative or
  // meaningless limit.
  EXPECT_GT(page->fields[0].maxLen, 0);  // clamped, not overflowed
  EXPECT_EQ(page->buttons, std::vector<std::string>{"Next"});
}

}  // namespace
}  // namespace quorvel::engine
