/*
 * Reads the clock in 100 ns ticks since 1970 and derives counts, local dates and zone texts from
 * it. Local time is made by adding the zone offset to the ticks first and splitting the sum with
 * the UTC calendar functions afterwards. NowTicks is the source for all of these except
 * FuncCostTime, so a clock set through SetClock reaches them together; that replaceable clock is
 * shared without a lock.
 */
#include "client/data/TimeHelper.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace hearth {
namespace {
std::function<int64_t()>& Clock() {
  static std::function<int64_t()> clock;
  return clock;
}

int64_t NowTicks() {
  if (Clock()) return Clock()();
  auto d = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 100;
}

// Offset of local time from UTC at a Unix second, in seconds.
int64_t OffsetAt(int64_t unixSeconds) {
  // localtime_r need not look at TZ again by itself, so this call makes a changed zone take
  // effect.
  tzset();
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm local;
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

// Rounds toward minus infinity where plain division rounds toward zero: -1 / 10000 gives -1 rather
// than 0, which keeps times before 1970 in the right unit.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t UnitTicks(TimeType t) {
  switch (t) {
    case TimeType::Millisecond: return 10000;
    case TimeType::Second: return 10000000;
    case TimeType::Minute: return 600000000;
    case TimeType::Hour: return 36000000000;
    case TimeType::Day: return 864000000000;
  }
  // Reached by numbers outside the enumeration; callers take 0 as an unknown unit and must not
  // divide by it.
  return 0;
}

LocalDateTime FromWallTicks(int64_t wall) {
  LocalDateTime d;
  d.Ticks = wall;
  int64_t secs = FloorDiv(wall, 10000000);
  // Thanks to the floored seconds this is 0 to 999 even before 1970: wall = -1 gives second -1 and
  // millisecond 999.
  d.Millisecond = static_cast<int32_t>((wall - secs * 10000000) / 10000);
  time_t t = static_cast<time_t>(secs);
  struct tm tm;
  // The offset is already part of `wall`, so localtime_r would add it twice. If the conversion
  // fails, the date fields keep their 1970 defaults.
  if (gmtime_r(&t, &tm)) {
    d.Year = tm.tm_year + 1900;
    d.Month = tm.tm_mon + 1;
    d.Day = tm.tm_mday;
    d.Hour = tm.tm_hour;
    d.Minute = tm.tm_min;
    d.Second = tm.tm_sec;
  }
  return d;
}

std::string LocalNowText(const char* format) {
  int64_t secs = FloorDiv(NowTicks(), 10000000);
  LocalDateTime d = FromWallTicks((secs + OffsetAt(secs)) * 10000000);
  char buf[32];
  // Only the first character of `format` counts: 'd' gives the date alone, others add the time.
  if (format[0] == 'd')
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.Year, d.Month, d.Day);
  else
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second);
  return buf;
}
}  // namespace

std::string LocalDateTime::ToString() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", Year, Month, Day, Hour, Minute, Second,
                Millisecond);
  return buf;
}

void TimeHelper::SetClock(std::function<int64_t()> unixTicks) { Clock() = std::move(unixTicks); }

double TimeHelper::FuncCostTime(const std::function<void()>& func) {
  // A steady clock, so a wall-clock adjustment during the call does not count.
  auto start = std::chrono::steady_clock::now();
  if (func) func();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double TimeHelper::GetCurrentTimeStamp(TimeType timeType) {
  int64_t unit = UnitTicks(timeType);
  if (!unit) return 0;
  int64_t now = NowTicks();
  // Counts from local midnight-based epoch time to local time now, so it exceeds the UTC count by
  // 3600 seconds when the offset is an hour larger than at the epoch. GetTimeWithTimeSpan adds the
  // epoch offset back.
  int64_t span = now + (OffsetAt(FloorDiv(now, 10000000)) - OffsetAt(0)) * 10000000;
  double value = static_cast<double>(span) / static_cast<double>(unit);
  // Units above milliseconds are rounded to the nearest whole, halves to even: 90 seconds is 2
  // minutes, and so is 150 seconds.
  return timeType == TimeType::Millisecond ? value : std::nearbyint(value);
}

LocalDateTime TimeHelper::GetTimeWithTimeSpan(double timeDif, TimeType timeType) {
  int64_t wall = OffsetAt(0) * 10000000;  // local time of the epoch
  int64_t unit = UnitTicks(timeType);
  // An unknown unit, NaN or an infinity leaves the local time of the epoch as the result.
  if (unit && std::isfinite(timeDif)) {
    double add;
    if (timeType == TimeType::Millisecond) {
      // Whole milliseconds toward zero, in 64 bits (epoch milliseconds fit).
      add = std::trunc(timeDif) * static_cast<double>(unit);
    } else {
      add = std::round(timeDif * static_cast<double>(unit));
    }
    constexpr double kLimit = 2.5e18;  // well inside 64-bit ticks (about 7900 years)
    // Clamped while still a double, because converting an out-of-range double to int64_t is
    // undefined.
    add = std::fmax(-kLimit, std::fmin(kLimit, add));
    wall += static_cast<int64_t>(add);
  }
  return FromWallTicks(wall);
}

double TimeHelper::GetCurrentTimeStampMillisecond() { return static_cast<double>(FloorDiv(NowTicks(), 10000)); }
double TimeHelper::GetCurrentTimeStampSecond() { return static_cast<double>(FloorDiv(NowTicks(), 10000000)); }
double TimeHelper::GetCurrentTimeStampMinute() { return static_cast<double>(FloorDiv(NowTicks(), 600000000)); }
double TimeHelper::GetCurrentTimeStampHour() { return static_cast<double>(FloorDiv(NowTicks(), 36000000000)); }
double TimeHelper::GetCurrentTimeStampDay() { return static_cast<double>(FloorDiv(NowTicks(), 864000000000)); }

std::string TimeHelper::GetCurrentDateWithYMD() { return LocalNowText("d"); }
std::string TimeHelper::GetCurrentDateWithYMDHMS() { return LocalNowText("t"); }

int32_t TimeHelper::GetSysGMTTimeZone() {
  int64_t offset = OffsetAt(FloorDiv(NowTicks(), 10000000));
  return static_cast<int32_t>(offset / 3600);  // whole hours toward zero: +5:30 gives 5
}

std::string TimeHelper::GetSysTimeZone() {
  int32_t h = GetSysGMTTimeZone();
  // Negative numbers bring their own sign, so only zero and above need the plus: "GMT+0", "GMT-3".
  return "GMT" + std::string(h >= 0 ? "+" : "") + std::to_string(h);
}

}  // namespace hearth
