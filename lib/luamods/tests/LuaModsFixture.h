// The Lua state of the rapidjson and pb tests; their scripts in tests/data/
// run through the shared case runner.
#pragma once

#include <string>
#include <vector>

#include "lib/luamods/tests/LuaCaseRunner.h"

struct lua_State;

namespace luamods::test {

// A fresh state with the standard libraries, every built module preloaded
// under its name, the global DATA (tests/data/) and TMP (a scratch folder).
lua_State* NewState();

}  // namespace luamods::test
