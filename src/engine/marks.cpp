// The user's marks on jobs that wait for them, the list of marked jobs, and the close calls.

#include "engine/marks.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

#include "base/text.h"
#include "engine/db_detail.h"

namespace quorvel::engine {

namespace {

// Divides the mark from the old state inside a stored reason. Rows already in the database contain
// this text; with another one, undo would no longer find their old status.
constexpr std::string_view kTrail = " || was: ";

// The statuses a mark may replace. A job that is, say, "applied" or "failed" is refused.
bool waitsForUser(std::string_view status) {
  return status == "skipped" || status == "below_cutoff" || status == "needs_manual";
}

// The forms of stored reasons that closeCall understands. Each is anchored at the start, so the
// wording must stay in step with the code that writes the reasons.
struct Patterns {
  RE2 score{R"(^score ([\d.]+) < ([\d.]+))"};
  RE2 match{R"(^weak stack match \(([\d.]+) < ([\d.]+)\))"};
  RE2 salary{R"(^(?:pays|says pay is) up to ([\d.]+) LPA - below .* \(([\d.]+) LPA\))"};
  RE2 role{R"(^title is an? (.+?) role \(not in your)"};
  RE2 tag{R"(^job's key skills require (.+?) \(not in your)"};
  RE2 expBelow{R"(^up to (\d+) yrs \(below your range\))"};
  RE2 expAbove{R"(^needs (\d+)\+ yrs \(above your range\))"};
};

// Compiles the expressions once, on first use; matching against a const RE2 may be done from
// several threads.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// The two numbers of a pattern as decimals; false when either does not read as one.
bool twoNumbers(std::string_view reason, const RE2& re, double& a, double& b) {
  std::string sa, sb;
  if (!RE2::PartialMatch(reason, re, &sa, &sb)) return false;
  // The pattern also lets through texts like "1.2.3", so the captures are still checked. a and b
  // change only when both numbers are good.
  auto x = ParseNumber(sa), y = ParseNumber(sb);
  if (!x || !y) return false;
  a = *x;
  b = *y;
  return true;
}

}  // namespace

// Sort rank for CloseCalls, lowest first. An unknown kind also gets 0 and lands at the front.
int closeCallKindOrder(std::string_view kind) {
  if (kind == "match") return 1;
  if (kind == "salary") return 2;
  if (kind == "tag") return 3;
  if (kind == "ai") return 4;
  if (kind == "experience") return 5;
  return 0;  // "score", and "role" which sorts with it
}

// The first form that fits decides. The verdict's last member tells whether the miss was narrow;
// CloseCalls drops the others, even though their sentence is already built.
CloseVerdict closeCall(std::string_view reason, const config::Profile& profile) {
  const Patterns& p = patterns();
  double a = 0, b = 0;
  std::string text;
  if (RE2::PartialMatch(reason, p.score)) {
    if (!twoNumbers(reason, p.score, a, b)) return {};
    // Close means at most 10 points short: "score 62 < 70" passes as 62 >= 60, "score 59 < 70"
    // does not.
    return {fmt::format("Score {:.0f} - just under your cutoff of {}", a, ShortestNumber(b)), "score",
            a >= b - 10};
  }
  if (RE2::PartialMatch(reason, p.match)) {
    if (!twoNumbers(reason, p.match, a, b)) return {};
    // Close means at least 60% of the minimum: with a minimum of 50, 35 passes and 25 does not.
    // The a > 0 test matters when the minimum is 0, where 0 >= 0 would pass.
    return {fmt::format("Skills match {:.0f} - just under the minimum of {}", a, ShortestNumber(b)), "match",
            a > 0 && a >= 0.6 * b};
  }
  // A pay reason gets the empty verdict however small the gap.
  if (RE2::PartialMatch(reason, p.salary)) return {};
  if (RE2::PartialMatch(reason, p.role, &text)) {
    return {"The title is a " + text + " job - an occupation that isn't in your resume or job types", "role",
            true};
  }
  if (RE2::PartialMatch(reason, p.tag, &text)) {
    return {"Only one listed skill you don't have (" + text + ") - the rest may fit", "tag", true};
  }
  if (StartsWith(reason, "AI: not a match")) {
    constexpr std::string_view kLong = "AI: not a match for your resume / target roles -";
    // The long prefix is cut off, so "AI: not a match for your resume / target roles - needs Go"
    // leaves "needs Go". With other wording the whole reason is shown.
    std::string_view rest = StartsWith(reason, kLong) ? reason.substr(kLong.size()) : reason;
    return {"The AI check said no: " + TrimASCII(rest), "ai", true};
  }
  if (RE2::PartialMatch(reason, p.expBelow, &text)) {
    auto n = ParseWholeInt(text);
    if (!n) return {};
    // Measured against the profile passed in, not the one in force when the reason was written.
    // With acceptExpMin 5, "up to 4 yrs" is close (1 < 2) and "up to 3 yrs" is not.
    return {fmt::format("Asks up to {} yrs - a little below your range", *n), "experience",
            profile.search.acceptExpMin - *n < 2};
  }
  if (RE2::PartialMatch(reason, p.expAbove, &text)) {
    auto n = ParseWholeInt(text);
    if (!n) return {};
    return {fmt::format("Asks {}+ yrs - a little above your range", *n), "experience",
            *n - profile.search.acceptExpMax < 2};
  }
  return {};
}

Error DB::MarkByUser(std::string_view portal, std::string_view jobID, std::string_view action) {
  if (!conn_) return Error("the job store is not open");
  std::string oldStatus, oldReason;
  {
    // Status and reason are copied out, and the row is gone before the UPDATE runs. A failed query
    // and a missing job give different errors.
    auto row =
        conn_->First("SELECT status, reason FROM jobs WHERE portal = ?1 AND job_id = ?2", portal, jobID);
    if (!row) return row.error();
    if (!*row) return Error("job not found");
    oldStatus = row->Text(0);
    oldReason = row->Text(1);
  }
  std::string newStatus, newReason;
  if (action == "applied" || action == "remove") {
    if (!waitsForUser(oldStatus)) return Error("this job is not waiting for you");
    std::string mark;
    if (action == "remove") {
      newStatus = kByUserRemoved;
      mark = "removed by you";
    } else {
      newStatus = kByUserApplied;
      mark = oldStatus == "needs_manual" ? "applied by you on the company site" : "applied by you";
    }
    // Removing a skipped job with reason "score 62 < 70" stores "removed by you || was:
    // status=skipped; score 62 < 70".
    newReason = mark + std::string(kTrail) + "status=" + oldStatus + "; " + oldReason;
  } else if (action == "undo") {
    if (oldStatus != kByUserApplied && oldStatus != kByUserRemoved) return Error("nothing to undo");
    std::string_view trail = oldReason;
    // The first separator is the right one even if the old reason contains the same text, because
    // the mark in front never does.
    if (size_t at = trail.find(kTrail); at != std::string_view::npos)
      trail = trail.substr(at + kTrail.size());
    // Fallback when no old status can be read from the reason: the job goes back to waiting for
    // the user.
    newStatus = "needs_manual";
    newReason = std::string(trail);
    if (StartsWith(trail, "status=")) {
      std::string_view rest = trail.substr(7);
      // None of the three statuses a mark can replace contains "; ", so the first one ends the
      // status and later ones stay in the reason.
      if (size_t cut = rest.find("; "); cut != std::string_view::npos) {
        newStatus = std::string(rest.substr(0, cut));
        newReason = std::string(rest.substr(cut + 2));
      }
    }
  } else {
    return Error("unknown action");
  }
  // last_seen is renewed because the job lists select and order by it: a fresh mark or undo comes
  // up first.
  return conn_->Run(
      "UPDATE jobs SET status = ?1, reason = ?2, last_seen = ?3 WHERE portal = ?4 AND job_id = ?5", newStatus,
      newReason, StoreNow(), portal, jobID);
}

std::vector<NeedsYouJob> DB::DoneByUser(int days) {
  std::vector<NeedsYouJob> out;
  detail::EachListedJob(conn_.get(), detail::ListedJobs::DoneByUser, days, [&](NeedsYouJob&& j) {
    j.canApply = false;  // the reason holds the mark's status
    out.push_back(std::move(j));
  });
  return out;
}

std::vector<CloseCall> DB::CloseCalls(const config::Profile& profile, int days) {
  std::vector<CloseCall> out;
  detail::EachListedJob(conn_.get(), detail::ListedJobs::CloseCalls, days, [&](NeedsYouJob&& j) {
    // Must come before j is moved from below, since it reads j.reason.
    CloseVerdict v = closeCall(j.reason, profile);
    if (!v.close) return;
    CloseCall c{std::move(j), std::move(v.why), std::move(v.kind)};
    c.canApply = true;
    out.push_back(std::move(c));
  });
  // The jobs arrive newest first, and the stable sort keeps that order within each rank.
  std::stable_sort(out.begin(), out.end(), [](const CloseCall& a, const CloseCall& b) {
    return closeCallKindOrder(a.kind) < closeCallKindOrder(b.kind);
  });
  return out;
}

}  // namespace quorvel::engine
