// CS.Engine.Input / Touch / TouchPhase / Screen / SleepTimeout: the input and
// screen state the host feeds, read-only to scripts except the sleep timeout.
#include <string>

#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "lib/luabind/Class.h"
#include "lib/luabind/engine/Enums.h"

namespace {
using engine::Input;
using engine::Screen;
using engine::SleepTimeout;
using engine::Touch;
using engine::TouchPhase;

// Seconds (0 and up) or one of the SleepTimeout constants; anything else is a script fault.
void SetSleepTimeout(int value) {
  if (value < 0 && value != SleepTimeout::NeverSleep && value != SleepTimeout::SystemSetting)
    throw luabind::detail::ArgError{3, "seconds or a SleepTimeout constant", "integer " + std::to_string(value)};
  Screen::SetSleepTimeout(value);
}
}  // namespace

LUABIND_REGISTER(EngineInput) {
  luabind::engine_bind::BindEnum<TouchPhase>("Engine.TouchPhase", {{"Began", TouchPhase::Began},
                                                                  {"Moved", TouchPhase::Moved},
                                                                  {"Stationary", TouchPhase::Stationary},
                                                                  {"Ended", TouchPhase::Ended},
                                                                  {"Canceled", TouchPhase::Canceled}});

  luabind::Class<Touch>("Engine.Touch")
      .Constructor<>()
      .Field<&Touch::fingerId>("fingerId")
      .Field<&Touch::position>("position")
      .Field<&Touch::deltaPosition>("deltaPosition")
      .Property("phase", [](const Touch& t) { return t.phase; },
                [](Touch& t, int64_t v) { t.phase = luabind::engine_bind::Checked<TouchPhase>(v); })
      .Field<&Touch::tapCount>("tapCount");

  luabind::Class<Input>("Engine.Input")
      .StaticMethod<&Input::GetKey>("GetKey")
      .StaticMethod<&Input::GetKeyDown>("GetKeyDown")
      .StaticMethod<&Input::GetKeyUp>("GetKeyUp")
      .StaticProperty<&Input::anyKey>("anyKey")
      .StaticMethod<&Input::GetMouseButton>("GetMouseButton")
      .StaticMethod<&Input::GetMouseButtonDown>("GetMouseButtonDown")
      .StaticMethod<&Input::GetMouseButtonUp>("GetMouseButtonUp")
      .StaticProperty<&Input::mousePosition>("mousePosition")
      .StaticProperty<&Input::mouseScrollDelta>("mouseScrollDelta")
      .StaticProperty<&Input::touchCount>("touchCount")
      .StaticProperty<&Input::touchSupported>("touchSupported")
      .StaticMethod<&Input::GetTouch>("GetTouch")
      .StaticMethod<&Input::GetAxis>("GetAxis")
      .StaticMethod<&Input::GetAxisRaw>("GetAxisRaw");
}

LUABIND_REGISTER(EngineScreen) {
  luabind::Enum<int>("Engine.SleepTimeout")
      .Value("NeverSleep", SleepTimeout::NeverSleep)
      .Value("SystemSetting", SleepTimeout::SystemSetting);

  luabind::Class<Screen>("Engine.Screen")
      .StaticProperty<&Screen::width>("width")
      .StaticProperty<&Screen::height>("height")
      .StaticProperty<&Screen::dpi>("dpi")
      .StaticProperty<&Screen::safeArea>("safeArea")
      .StaticProperty<&Screen::fullScreen>("fullScreen")
      .StaticProperty<&Screen::sleepTimeout, &SetSleepTimeout>("sleepTimeout");
}
