// Script binding: CS.TimeHelper, CS.TimeType, CS.LocalDateTime.
#include "client/data/TimeHelper.h"
#include "lib/luabind/Class.h"

namespace hearth {

// The strings are the names scripts use, so renaming a C++ member leaves scripts working as long
// as its string stays. SetClock is not registered here.
LUABIND_REGISTER(TimeHelper) {
  luabind::Enum<TimeType>("TimeType")
      .Value("Millisecond", TimeType::Millisecond)
      .Value("Second", TimeType::Second)
      .Value("Minute", TimeType::Minute)
      .Value("Hour", TimeType::Hour)
      .Value("Day", TimeType::Day);

  // The fields are registered as read-only, and both ToString and the __tostring entry go through
  // the same C++ formatter.
  luabind::Class<LocalDateTime>("LocalDateTime")
      .ReadOnlyField<&LocalDateTime::Year>("Year")
      .ReadOnlyField<&LocalDateTime::Month>("Month")
      .ReadOnlyField<&LocalDateTime::Day>("Day")
      .ReadOnlyField<&LocalDateTime::Hour>("Hour")
      .ReadOnlyField<&LocalDateTime::Minute>("Minute")
      .ReadOnlyField<&LocalDateTime::Second>("Second")
      .ReadOnlyField<&LocalDateTime::Millisecond>("Millisecond")
      .ReadOnlyField<&LocalDateTime::Ticks>("Ticks")
      .Method<&LocalDateTime::ToString>("ToString")
      .Meta("__tostring", +[](const LocalDateTime& d) { return d.ToString(); });

  // The unit arrives as a plain int32_t and is cast without a range check. A number outside
  // TimeType, such as 9, gets no unit in the C++ code: GetCurrentTimeStamp then answers 0, and
  // GetTimeWithTimeSpan answers the local time of the epoch. The unary plus turns each captureless
  // lambda into an ordinary function pointer.
  luabind::Class<TimeHelper>("TimeHelper")
      .StaticMethod("FuncCostTime", +[](std::function<void()> f) { return TimeHelper::FuncCostTime(f); })
      .StaticMethod("GetCurrentTimeStamp", +[](int32_t t) { return TimeHelper::GetCurrentTimeStamp(static_cast<TimeType>(t)); })
      .StaticMethod("GetTimeWithTimeSpan",
                    +[](double dif, int32_t t) { return TimeHelper::GetTimeWithTimeSpan(dif, static_cast<TimeType>(t)); })
      .StaticMethod<&TimeHelper::GetCurrentTimeStampMillisecond>("GetCurrentTimeStampMillisecond")
      .StaticMethod<&TimeHelper::GetCurrentTimeStampSecond>("GetCurrentTimeStampSecond")
      .StaticMethod<&TimeHelper::GetCurrentTimeStampMinute>("GetCurrentTimeStampMinute")
      .StaticMethod<&TimeHelper::GetCurrentTimeStampHour>("GetCurrentTimeStampHour")
      .StaticMethod<&TimeHelper::GetCurrentTimeStampDay>("GetCurrentTimeStampDay")
      .StaticMethod<&TimeHelper::GetCurrentDateWithYMD>("GetCurrentDateWithYMD")
      .StaticMethod<&TimeHelper::GetCurrentDateWithYMDHMS>("GetCurrentDateWithYMDHMS")
      .StaticMethod<&TimeHelper::GetSysTimeZone>("GetSysTimeZone")
      .StaticMethod<&TimeHelper::GetSysGMTTimeZone>("GetSysGMTTimeZone");
}

}  // namespace hearth
