/*
 * Gives the program its time and its waits, and converts between time points and local dates and
 * texts. Now and Sleep use a test's replacement when one is set; gMu guards just those two
 * functions. The text functions take their fields from ToLocal, so they share its time zone and
 * its rounding down to whole seconds.
 */
#include "base/clock.h"

#include <fmt/format.h>

#include <ctime>
#include <mutex>

namespace quorvel {

namespace {
std::mutex gMu;
std::function<TimePoint()> gNow;
std::function<Error(const Context&, std::chrono::nanoseconds)> gSleep;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
}  // namespace

TimePoint Now() {
  std::function<TimePoint()> f;
  {
    std::lock_guard g(gMu);
    // Copied under the lock and called after it is let go, so a replacement may be slow or call
    // SetClockForTest without a deadlock.
    f = gNow;
  }
  return f ? f() : std::chrono::system_clock::now();
}

Error Sleep(const Context& ctx, std::chrono::nanoseconds d) {
  std::function<Error(const Context&, std::chrono::nanoseconds)> f;
  {
    std::lock_guard g(gMu);
    f = gSleep;
  }
  if (f) return f(ctx, d);
  // A zero or negative wait returns at once but still reports an ended context, so a loop with no
  // pause can be cancelled.
  if (d <= std::chrono::nanoseconds::zero()) return ctx.Err();
  return ctx.SleepFor(d);
}

void SetClockForTest(std::function<TimePoint()> now) {
  std::lock_guard g(gMu);
  gNow = std::move(now);
}

void SetSleepForTest(std::function<Error(const Context&, std::chrono::nanoseconds)> sleep) {
  std::lock_guard g(gMu);
  gSleep = std::move(sleep);
}

LocalTime ToLocal(TimePoint t) {
  using namespace std::chrono;
  auto secs = time_point_cast<seconds>(t);
  // The cast rounds toward zero, which is upward for times before 1970. At -300 ms it gives 0; one
  // second back makes it -1 s, and the millis come out as 700 instead of negative.
  if (secs > t) secs -= seconds(1);
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  // The variant that fills the caller's own struct, so threads do not share a result buffer.
  localtime_r(&tt, &tm);
  LocalTime lt;
  // std::tm counts years from 1900 and months from 0.
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.weekday = tm.tm_wday;
  lt.millis = static_cast<int>(duration_cast<milliseconds>(t - secs).count());
  return lt;
}

TimePoint FromLocal(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether summer time applies on that date; 0 would put
  // summer times off in zones that have it.
  tm.tm_isdst = -1;
  // mktime also carries fields that are out of range: 32 January becomes 1 February. Use ValidDate
  // first where such a date must be refused.
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

bool ValidDate(int year, int month, int day) {
  // The month is checked before it is used as an index into the table below.
  if (month < 1 || month > 12 || day < 1) return false;
  static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int len = kLen[month - 1];
  // 2024 and 2000 are leap years, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && leap) len = 29;
  return day <= len;
}

// A number outside the range gives an empty text instead of a read past the table.
const char* MonthAbbrev(int month) { return month >= 1 && month <= 12 ? kMonths[month - 1] : ""; }
const char* WeekdayAbbrev(int weekday) { return weekday >= 0 && weekday <= 6 ? kDays[weekday] : ""; }

std::string DateText(TimePoint t) {
  auto l = ToLocal(t);
  return fmt::format("{:04}-{:02}-{:02}", l.year, l.month, l.day);
}
std::string StampText(TimePoint t) {
  auto l = ToLocal(t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", l.year, l.month, l.day, l.hour, l.minute,
                     l.second);
}
std::string ClockText(TimePoint t) {
  auto l = ToLocal(t);
  return fmt::format("{:02}:{:02}:{:02}", l.hour, l.minute, l.second);
}
std::string ClockMillisText(TimePoint t) {
  auto l = ToLocal(t);
  return fmt::format("{:02}:{:02}:{:02}.{:03}", l.hour, l.minute, l.second, l.millis);
}
std::string MinuteText(TimePoint t) {
  auto l = ToLocal(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", l.year, l.month, l.day, l.hour, l.minute);
}
std::string DumpStampText(TimePoint t) {
  auto l = ToLocal(t);
  return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", l.year, l.month, l.day, l.hour, l.minute, l.second);
}
std::string HumanDate(TimePoint t) {
  auto l = ToLocal(t);
  return fmt::format("{:02} {} {:04}", l.day, MonthAbbrev(l.month), l.year);
}
std::string RFC3339(TimePoint t) {
  using namespace std::chrono;
  std::time_t tt = system_clock::to_time_t(time_point_cast<seconds>(t));
  std::tm tm{};
  localtime_r(&tt, &tm);
  // Seconds east of UTC at that very moment, so summer time is included.
  long off = tm.tm_gmtoff;
  auto l = ToLocal(t);
  std::string zone;
  if (off == 0) {
    zone = "Z";
  } else {
    char sign = off < 0 ? '-' : '+';
    // The sign is taken first, so the divisions work on a positive number: 19800 gives "+05:30"
    // and -12600 gives "-03:30".
    if (off < 0) off = -off;
    zone = fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", l.year, l.month, l.day, l.hour, l.minute,
                     l.second, zone);
}

}  // namespace quorvel
