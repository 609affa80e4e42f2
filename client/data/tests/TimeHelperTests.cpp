// TimeHelper under a chosen clock and time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "client/data/TimeHelper.h"

namespace hearth {
namespace {

class TimeHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_oldTz = tz ? tz : "";
    m_hadTz = tz != nullptr;
    Zone("UTC");
  }
  void TearDown() override {
    TimeHelper::SetClock({});
    if (m_hadTz)
      ::setenv("TZ", m_oldTz.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  static void Zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  static void At(int64_t unixTicks) {
    TimeHelper::SetClock([unixTicks] { return unixTicks; });
  }
  std::string m_oldTz;
  bool m_hadTz = false;
};

TEST_F(TimeHelperTest, UnitsRoundHalvesToEven) {
  At(105000000);  // 10.5 s after the epoch
  EXPECT_EQ(TimeHelper::GetCurrentTimeStamp(TimeType::Second), 10);
  EXPECT_EQ(TimeHelper::GetCurrentTimeStampSecond(), 10);
  At(115000000);
  EXPECT_EQ(TimeHelper::GetCurrentTimeStamp(TimeType::Second), 12);
  EXPECT_EQ(TimeHelper::GetCurrentTimeStamp(TimeType::Millisecond), 11500);
  EXPECT_EQ(TimeHelper::GetCurrentTimeStamp(static_cast<TimeType>(9)), 0);
}

TEST_F(TimeHelperTest, EpochMillisecondsNeedSixtyFourBits) {
  const int64_t ms = 1766462400123;  // 2025-12-23 04:00:00.123 UTC
  At(ms * 10000);
  EXPECT_EQ(TimeHelper::GetCurrentTimeStampMillisecond(), static_cast<double>(ms));
  EXPECT_EQ(TimeHelper::GetCurrentTimeStampDay(), 20445);
  LocalDateTime d = TimeHelper::GetTimeWithTimeSpan(static_cast<double>(ms), TimeType::Millisecond);
  EXPECT_EQ(d.ToString(), "2025-12-23 04:00:00.123");
  EXPECT_EQ(TimeHelper::GetCurrentDateWithYMD(), "20251223");
  EXPECT_EQ(TimeHelper::GetCurrentDateWithYMDHMS(), "20251223040000");
}

TEST_F(TimeHelperTest, SpansOfMillisecondsAreTruncatedOthersAreNot) {
  EXPECT_EQ(TimeHelper::GetTimeWithTimeSpan(1.9, TimeType::Millisecond).Ticks, 10000);
  EXPECT_EQ(TimeHelper::GetTimeWithTimeSpan(-1.9, TimeType::Millisecond).Ticks, -10000);
  EXPECT_EQ(TimeHelper::GetTimeWithTimeSpan(1.9, TimeType::Second).Ticks, 19000000);
  EXPECT_EQ(TimeHelper::GetTimeWithTimeSpan(2, TimeType::Day).ToString(), "1970-01-03 00:00:00.000");
  EXPECT_EQ(TimeHelper::GetTimeWithTimeSpan(5, static_cast<TimeType>(7)).Ticks, 0);
  EXPECT_EQ(TimeHelper::GetTimeWithTimeSpan(1e300, TimeType::Day).Year > 9000, true);  // clamped, no overflow
}

TEST_F(TimeHelperTest, ZonesShowWholeHours) {
  At(1766462400LL * 10000000);  // winter in the north
  struct Case {
    const char* tz;
    const char* text;
    int hours;
  } cases[] = {{"Asia/Kolkata", "GMT+5", 5}, {"America/New_York", "GMT-5", -5}, {"UTC", "GMT+0", 0},
               {"Asia/Shanghai", "GMT+8", 8}, {"America/St_Johns", "GMT-3", -3}};
  for (auto& c : cases) {
    Zone(c.tz);
    EXPECT_EQ(TimeHelper::GetSysTimeZone(), c.text) << c.tz;
    EXPECT_EQ(TimeHelper::GetSysGMTTimeZone(), c.hours) << c.tz;
  }
  Zone("Asia/Shanghai");  // 1970 and now both +8: local spans equal UTC spans
  EXPECT_EQ(TimeHelper::GetCurrentTimeStamp(TimeType::Second), 1766462400);
  EXPECT_EQ(TimeHelper::GetCurrentDateWithYMDHMS(), "20251223120000");
  EXPECT_EQ(TimeHelper::GetTimeWithTimeSpan(0, TimeType::Second).ToString(), "1970-01-01 08:00:00.000");
}

TEST_F(TimeHelperTest, FuncCostTimeRunsTheCall) {
  int calls = 0;
  double ms = TimeHelper::FuncCostTime([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_GE(ms, 0.0);
  EXPECT_EQ(TimeHelper::FuncCostTime({}) >= 0.0, true);
}

}  // namespace
}  // namespace hearth
