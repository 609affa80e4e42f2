#include "client/script/BuiltinModules.h"

#include "lib/luamods/LuaMods.h"

extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

namespace hearth {

const std::vector<BuiltinModule>& BuiltinModules() {
  static const std::vector<BuiltinModule> modules = {
      {"mime.core", &luaopen_mime_core}, {"sproto.core", &luaopen_sproto_core}, {"lpeg", &luaopen_lpeg},
      {"rapidjson", &luaopen_rapidjson}, {"pb", &luaopen_pb},        {"ffi", &luaopen_ffi},
  };
  return modules;
}

void RegisterBuiltinModules(luabind::State& state) {
  for (const auto& m : BuiltinModules()) {
    if (m.open) {
      state.AddBuiltin(m.name, m.open);
    } else {
      // A clear error instead of the loader's silent 'null' for a module
      // that this client does not carry yet.
      state.DoString(std::string("package.preload['") + m.name + "'] = function() error(\"C module '" + m.name +
                         "' is not built into this client\", 2) end",
                     "=builtin");
    }
  }
  // The Lua halves of sproto ship inside the client next to its C core.
  state.AddBuiltin("sproto", &luaopen_sproto);
  state.AddBuiltin("sprotoparser", &luaopen_sprotoparser);
}

}  // namespace hearth
