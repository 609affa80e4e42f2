#pragma once
// TimeHelper: the device clock as Unix-epoch counts, compact date texts, the
// time-zone offset (system zone database, TZ honoured), local dates for epoch
// counts. Counts are 64-bit throughout.
#include <cstdint>
#include <functional>
#include <string>

namespace hearth {

enum class TimeType : int32_t { Millisecond = 0, Second = 1, Minute = 2, Hour = 3, Day = 4 };

// A local date and time.
struct LocalDateTime {
  int32_t Year = 1970, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  int64_t Ticks = 0;  // 100 ns units since 1970-01-01 00:00 of the same wall clock
  // "yyyy-MM-dd HH:mm:ss.fff"
  std::string ToString() const;
};

class TimeHelper {
 public:
  static constexpr int64_t kEpochTicks = 621355968000000000;  // 1970-01-01 in 100 ns ticks since year 1

  static double FuncCostTime(const std::function<void()>& func);
  static double GetCurrentTimeStamp(TimeType timeType);
  static LocalDateTime GetTimeWithTimeSpan(double timeDif, TimeType timeType);
  static double GetCurrentTimeStampMillisecond();
  static double GetCurrentTimeStampSecond();
  static double GetCurrentTimeStampMinute();
  static double GetCurrentTimeStampHour();
  static double GetCurrentTimeStampDay();
  static std::string GetCurrentDateWithYMD();
  static std::string GetCurrentDateWithYMDHMS();
  static std::string GetSysTimeZone();
  static int32_t GetSysGMTTimeZone();

  // Tests: the UTC clock as 100 ns ticks since 1970; empty restores the system clock.
  static void SetClock(std::function<int64_t()> unixTicks);
};

}  // namespace hearth
