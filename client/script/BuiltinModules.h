#pragma once
// The C modules that scripts `require` by name, in registration order.
// A name whose module is not built into this client raises a clear error.
#include <string>
#include <vector>

#include "lib/luabind/State.h"

namespace hearth {

struct BuiltinModule {
  const char* name;
  luabind::CFunction open;  // null when the module is not built in yet
};

const std::vector<BuiltinModule>& BuiltinModules();
void RegisterBuiltinModules(luabind::State& state);

}  // namespace hearth
