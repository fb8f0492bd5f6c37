// The years of experience a text tells: a stated total, the tenures beside dated jobs, the span
// of those jobs, or none while a course is still running.
#include <re2/re2.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "resume/patterns.h"
#include "resume/rules.h"
#include "textutil/textutil.h"

namespace quorvel::resume::rules {
namespace {

// A figure of years this large or larger is no one's experience ("100 years").
constexpr int kMaxYears = 45;

// The largest figure of re's group 1 below kMaxYears in text, or -1 when none.
int largestFigure(const std::string& text, const RE2& re) {
  re2::StringPiece in(text);
  int n = 0, best = -1;
  while (RE2::FindAndConsume(&in, re, &n))
    if (n < kMaxYears && n > best) best = n;
  return best;
}

// The largest stated total of experience, or -1 when the text states none.
int statedYears(const std::string& lower) {
  const auto& p = patterns();
  int best = -1;
  for (const RE2* re : {&p.statedYears, &p.totalYears, &p.labelledYears, &p.yearsMonths})
    best = std::max(best, largestFigure(lower, *re));
  return best;
}

int monthOf(const std::string& name, const std::string& number) {
  if (!name.empty())
    return static_cast<int>(std::find(kMonthNames.begin(), kMonthNames.end(), name) - kMonthNames.begin()) +
           1;
  if (number.empty()) return 1;
  int m = std::stoi(number);
  return m >= 1 && m <= 12 ? m : 0;
}

// What the dated entries tell of the years worked.
struct Dates {
  int span = 0;           // whole years from the first start to the last end of the dated jobs
  int tenures = -1;       // the tenures written beside two or more dated jobs, added up (the
                          // months their dates cover where those overlap); else -1
  bool studying = false;  // a course is still running: dates tell nothing of the years worked
};

// A line of the education section that shows its course still running: "present", "pursuing",
// "expected", or a year still to come.
bool courseRunning(const std::string& lower, int thisYear) {
  const auto& p = patterns();
  if (RE2::PartialMatch(lower, p.inProgress)) return true;
  re2::StringPiece in(lower);
  int y = 0;
  while (RE2::FindAndConsume(&in, p.year, &y))
    if (y > thisYear) return true;
  return false;
}

// The months of a job's tenure ("(2 yrs 3 months)"), or -1 when its line states none.
int tenureMonths(const std::string& lower) {
  re2::StringPiece in(lower);
  std::string years, months;
  int total = -1;
  while (RE2::FindAndConsume(&in, patterns().tenure, &years, &months)) {
    if (years.empty() && months.empty()) continue;
    double y = years.empty() ? 0 : ParseNumber(years).value_or(0);
    total = std::max(total, 0) + static_cast<int>(y * 12 + 0.5) + (months.empty() ? 0 : std::stoi(months));
  }
  return total;
}

// The jobs a line of an experience section dates, in months ("present" is today), and the
// tenure written beside them (-1 when the line dates none or states none).
struct DatedJobs {
  std::vector<std::pair<int, int>> spans;
  int tenure = -1;
};

DatedJobs datedJobs(const std::string& lower, const LocalTime& today) {
  const auto& p = patterns();
  const int now = today.year * 12 + today.month - 1;
  DatedJobs jobs;
  re2::StringPiece in(lower);
  std::string m1, n1, y1, m2, n2, y2, present;
  while (RE2::FindAndConsume(&in, p.dateRange, &m1, &n1, &y1, &m2, &n2, &y2, &present)) {
    int sm = monthOf(m1, n1), em = present.empty() ? monthOf(m2, n2) : today.month;
    if (sm == 0 || em == 0) continue;
    int start = std::stoi(y1) * 12 + sm - 1;
    int end = present.empty() ? std::stoi(y2) * 12 + em - 1 : now;
    if (end < start || end > now) continue;
    jobs.spans.emplace_back(start, end);
  }
  if (!jobs.spans.empty()) jobs.tenure = tenureMonths(lower);
  return jobs;
}

// The dated jobs of the experience sections, the courses of the education section, and a
// student's own word before the first section or in a sentence.
Dates readDates(const std::vector<std::string>& lines, Headings& heading) {
  const auto& p = patterns();
  const LocalTime today = ToLocal(Now());
  int months = 0, tenures = 0;
  std::vector<std::pair<int, int>> spans;  // of the dated jobs, in months
  enum class Section { kTop, kExperience, kEducation, kOther } section = Section::kTop;
  // What a line tells wherever it stands: the section a heading opens, and a student's word.
  struct LineFacts {
    std::optional<Section> opens;
    bool student = false, saysStudent = false, pursuing = false;
  };
  LineMemo<LineFacts> factsOf;
  LineMemo<DatedJobs> jobsOn;
  Dates d;
  for (const auto& line : lines) {
    const LineFacts& facts = factsOf.of(line, [&line, &p, &heading] {
      LineFacts f;
      if (heading(line)) {
        const bool work = RE2::PartialMatch(line, p.workSection),
                   school = RE2::PartialMatch(line, p.schoolSection);
        f.opens = school ? (work ? Section::kOther : Section::kEducation)
                         : (work ? Section::kExperience : Section::kOther);
        return f;
      }
      const std::string lower = textutil::Lower(line);
      if (Contains(lower, "student")) {
        f.student = RE2::PartialMatch(line, p.student);
        f.saysStudent = RE2::PartialMatch(line, p.saysStudent);
      }
      f.pursuing = Contains(lower, kPursuing) && RE2::PartialMatch(lower, p.pursuing);
      return f;
    });
    if (facts.opens) {
      section = *facts.opens;
      continue;
    }
    if ((section == Section::kTop ? facts.student : facts.saysStudent) || facts.pursuing ||
        (!d.studying && section == Section::kEducation && courseRunning(textutil::Lower(line), today.year)))
      d.studying = true;
    if (section != Section::kExperience) continue;
    const DatedJobs& jobs =
        jobsOn.of(line, [&line, &today] { return datedJobs(textutil::Lower(line), today); });
    spans.insert(spans.end(), jobs.spans.begin(), jobs.spans.end());
    if (jobs.tenure >= 0) {
      months += jobs.tenure;
      ++tenures;
    }
  }
  // Jobs held at once count once: where the dated spans overlap, their tenures would add up
  // twice, and the months the spans cover together stand for them.
  std::sort(spans.begin(), spans.end());
  int covered = 0, added = 0, reach = INT_MIN;
  for (const auto& [start, end] : spans) {
    added += end - start;
    covered += std::max(0, end - std::max(start, reach));
    reach = std::max(reach, end);
  }
  if (!spans.empty()) d.span = (reach - spans.front().first) / 12;
  if (tenures >= 2) d.tenures = (covered < added ? covered : months) / 12;
  return d;
}

}  // namespace

// Every figure of years stands before a year word: a text without one states none.
int readYears(const std::string& lower, const std::vector<std::string>& lines, Headings& heading) {
  const Dates dates = readDates(lines, heading);
  const bool yearWords = Contains(lower, "yr") || Contains(lower, "year");
  if (int stated = yearWords ? statedYears(lower) : -1; stated >= 0) return stated;
  if (dates.studying) return 0;
  if (dates.tenures >= 0) return dates.tenures;
  return std::max({0, yearWords ? largestFigure(lower, patterns().years) : -1, dates.span});
}

}  // namespace quorvel::resume::rules
