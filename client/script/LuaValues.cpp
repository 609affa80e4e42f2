/*
 * Converts script values to JSON or to the MsgValue a builder stores, and JSON back to script
 * values. Tables and nested JSON are walked recursively. LuaToMsgValue handles scalars and
 * builders itself and hands tables to LuaToJson. JsonToLua goes the other way and needs the
 * manager's live Lua environment to create tables in.
 */
#include "client/script/LuaValues.h"

#include <cmath>
#include <map>

#include "client/script/LuaManager.h"

namespace hearth {

namespace {
constexpr int kMaxDepth = 64;  // deeper tables (or cycles) are cut off as null
}

nlohmann::ordered_json LuaToJson(const luabind::Value& value, int depth) {
  using T = luabind::Value::Type;
  switch (value.GetType()) {
    case T::Boolean: return value.AsBool();
    case T::Integer: return value.AsInteger();
    case T::Number: {
      double d = value.AsNumber();
      return std::isfinite(d) ? nlohmann::ordered_json(d) : nlohmann::ordered_json();
    }
    case T::String: return value.AsString();
    case T::Object:
      // A builder inside a table is parsed from its current text, so it becomes a snapshot; one
      // passed directly to LuaToMsgValue stays a live reference.
      if (auto* b = value.AsObject<MsgBridge>()) return nlohmann::ordered_json::parse(b->Json());
      return nullptr;
    case T::Table: {
      if (depth >= kMaxDepth) return nullptr;
      luabind::TableRef t = value.AsTable();
      // The ordered map sorts integer keys whatever order ForEach visits them in; the sequence
      // test relies on that.
      std::map<int64_t, luabind::Value> ints;
      std::vector<std::pair<std::string, luabind::Value>> named;
      bool onlyInts = true;
      t.ForEach([&](const luabind::Value& k, const luabind::Value& v) {
        if (k.GetType() == T::Integer) ints.emplace(k.AsInteger(), v);
        else {
          onlyInts = false;
          // A fractional key such as 1.5 becomes the text "1.500000".
          named.emplace_back(k.GetType() == T::String ? k.AsString() : std::to_string(k.AsNumber()), v);
        }
      });
      // Keys are distinct and sorted, so first 1 and last equal to the count means no gaps: 1,2,3
      // passes, 1,2,4 fails (4 against 3). An empty table becomes {}.
      bool sequence = onlyInts && !ints.empty() && ints.begin()->first == 1 &&
                      ints.rbegin()->first == static_cast<int64_t>(ints.size());
      if (sequence) {
        auto arr = nlohmann::ordered_json::array();
        for (auto& [k, v] : ints) arr.push_back(LuaToJson(v, depth + 1));
        return arr;
      }
      auto obj = nlohmann::ordered_json::object();
      for (auto& [k, v] : ints) obj[std::to_string(k)] = LuaToJson(v, depth + 1);
      // Runs after the integer keys, so a string key "1" replaces the value of integer key 1.
      for (auto& [k, v] : named) obj[k] = LuaToJson(v, depth + 1);
      return obj;
    }
    default: return nullptr;
  }
}

std::optional<MsgValue> LuaToMsgValue(const luabind::Value& value) {
  using T = luabind::Value::Type;
  switch (value.GetType()) {
    case T::Nil: return std::nullopt;
    case T::Boolean: return MsgValue(value.AsBool());
    case T::Integer: return MsgValue(value.AsInteger());
    case T::Number: return MsgValue(value.AsNumber());
    case T::String: return MsgValue(value.AsString());
    case T::Object:
      if (auto* b = value.AsObject<MsgBridge>()) return MsgValue(b->shared_from_this());
      return std::nullopt;
    default: return MsgValue(LuaToJson(value));
  }
}

luabind::Value JsonToLua(const nlohmann::ordered_json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::boolean: return luabind::Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer: return luabind::Value(json.get<int64_t>());
    // The parser types non-negative integers as unsigned, so a plain 20 arrives here.
    case nlohmann::json::value_t::number_unsigned: return luabind::Value(static_cast<int64_t>(json.get<uint64_t>()));
    case nlohmann::json::value_t::number_float: return luabind::Value(json.get<double>());
    case nlohmann::json::value_t::string: return luabind::Value(json.get<std::string>());
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object: {
      LuaManager* lua = LuaManager::Instance();
      if (!lua || !lua->LuaEnv() || lua->LuaEnv()->IsClosed()) return {};
      luabind::TableRef t = lua->LuaEnv()->NewTable();
      if (json.is_array()) {
        // Lua sequences start at 1: in [10,20], index 2 holds 20.
        int64_t i = 1;
        for (const auto& e : json) t.Set(i++, JsonToLua(e));
      } else {
        for (const auto& [k, v] : json.items()) t.Set(k, JsonToLua(v));
      }
      return luabind::Value(t);
    }
    default: return {};
  }
}

}  // namespace hearth
