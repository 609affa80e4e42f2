// Script binding: CS.MsgBridge, the JSON builder of event payloads.
#include "client/script/LuaValues.h"
#include "client/script/MsgBridge.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {
using Ptr = std::shared_ptr<MsgBridge>;

Ptr Self(MsgBridge& b) { return b.shared_from_this(); }
// One Add for both forms: a list builder appends its one value, an object
// builder adds (key, value). Arity alone cannot tell them apart from Lua,
// where Add("k", nil) and Add(2) look alike once trailing nils are dropped.
Ptr Add(MsgBridge& b, luabind::Value first, luabind::Value second) {
  if (b.IsList()) {
    b.Add(LuaToMsgValue(first));
    return Self(b);
  }
  if (first.GetType() != luabind::Value::Type::String)
    throw luabind::Error("bad argument #1 to 'MsgBridge.Add' (string key expected for an object builder)");
  try {
    b.Add(first.AsString(), LuaToMsgValue(second));
  } catch (const std::logic_error& e) {
    throw luabind::Error(e.what());
  }
  return Self(b);
}
Ptr Del(MsgBridge& b, const std::string& key) {
  b.Del(key);
  return Self(b);
}
Ptr Mod(MsgBridge& b, const std::string& key, luabind::Value v) {
  if (b.IsList()) throw luabind::Error("MsgBridge.Mod: a list builder has no members");
  b.Mod(key, LuaToMsgValue(v));
  return Self(b);
}
luabind::Value Dec(MsgBridge& b) { return JsonToLua(nlohmann::ordered_json::parse(b.Json())); }
luabind::Value Dic(std::optional<std::string> text) {
  auto parsed = MsgBridge::Dic(text);
  return parsed ? JsonToLua(*parsed) : luabind::Value();
}
}  // namespace

LUABIND_REGISTER(MsgBridge) {
  luabind::Class<MsgBridge>("MsgBridge")
      .StaticMethod<&MsgBridge::Builder>("Builder")
      .StaticMethod<&MsgBridge::ListBuilder>("ListBuilder")
      .StaticMethod("Dic", &Dic)
      .Method("Add", &Add)
      .Method("Del", &Del)
      .Method("Mod", &Mod)
      .Method<&MsgBridge::Json>("Json")
      .Method("Dec", &Dec);
}

}  // namespace hearth
