// The one clock and the one sleep of the program, both replaceable by tests.
// Times are local (the process's TZ). Formatting never uses the process locale.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace quorvel {

using TimePoint = std::chrono::system_clock::time_point;

// Current time, from the injected clock when a test set one.
TimePoint Now();
// Waits d or until ctx ends; gives ctx.Err() when it ended. Tests may replace it (no real wait).
Error Sleep(const Context& ctx, std::chrono::nanoseconds d);

// Test seams. Pass nullptr to restore the real clock or sleep.
void SetClockForTest(std::function<TimePoint()> now);
void SetSleepForTest(std::function<Error(const Context&, std::chrono::nanoseconds)> sleep);

// A broken-down local time.
struct LocalTime {
  int year = 0, month = 0, day = 0;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0, millis = 0;
  int weekday = 0;  // 0 = Sunday
};
LocalTime ToLocal(TimePoint t);
// Local midnight (or the given time) of a calendar date; normalises out-of-range fields.
TimePoint FromLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// True when the calendar date exists (31/02 does not).
bool ValidDate(int year, int month, int day);

// Fixed English names: "Jan".."Dec" (month 1..12) and "Sun".."Sat".
const char* MonthAbbrev(int month);
const char* WeekdayAbbrev(int weekday);

std::string DateText(TimePoint t);         // YYYY-MM-DD
std::string StampText(TimePoint t);        // YYYY-MM-DDTHH:MM:SS (the job store's form)
std::string ClockText(TimePoint t);        // HH:MM:SS
std::string ClockMillisText(TimePoint t);  // HH:MM:SS.mmm
std::string MinuteText(TimePoint t);       // YYYY-MM-DD HH:MM
std::string DumpStampText(TimePoint t);    // YYYYMMDD_HHMMSS
std::string HumanDate(TimePoint t);        // "05 Mar 2026"
std::string RFC3339(TimePoint t);          // 2026-03-05T09:10:00+05:30

}  // namespace quorvel
