#pragma once
// Conversions between script values and the JSON and message-bridge values
// that native events carry. Tables become JSON objects, or arrays when their
// keys are exactly 1..n; JSON becomes tables of the manager's state.
#include <optional>

#include <nlohmann/json.hpp>

#include "client/script/MsgBridge.h"
#include "lib/luabind/Value.h"

namespace hearth {

nlohmann::ordered_json LuaToJson(const luabind::Value& value, int depth = 0);
// Nothing for nil (a member with no value is not stored).
std::optional<MsgValue> LuaToMsgValue(const luabind::Value& value);
// A Lua value of the manager's state (a new table for objects and arrays).
luabind::Value JsonToLua(const nlohmann::ordered_json& json);

}  // namespace hearth
