// CSharpLuaTable::FromLuaTable: a live script table turned into a tree.
#include <stdexcept>

#include "client/data/CSharpLuaTable.h"
#include "client/data/TextRules.h"
#include "lib/luabind/Value.h"

namespace hearth {
namespace {
using luabind::Value;

// The result doubles as a filter: an empty string tells Convert to drop the entry.
std::string KeyText(const Value& k) {
  switch (k.GetType()) {
    case Value::Type::String:
      return k.AsString();
    case Value::Type::Integer:
      return std::to_string(k.AsInteger());
    case Value::Type::Number:
      // Float keys are rounded before they become text, while float values in ValueText are
      // formatted unrounded.
      return textrules::FormatGeneral(textrules::RoundHalfEven(k.AsNumber()));
    case Value::Type::Boolean:
      return k.AsBool() ? "True" : "False";
    default:
      return {};  // tables, functions and objects make no key
  }
}

std::optional<std::string> ValueText(const Value& v) {
  switch (v.GetType()) {
    case Value::Type::Boolean:
      return std::string(v.AsBool() ? "true" : "false");
    case Value::Type::Integer:
      return std::to_string(v.AsInteger());
    case Value::Type::Number:
      return textrules::FormatNumber(v.AsNumber());
    case Value::Type::String: {
      const std::string& s = v.AsString();
      // Text that parses as a floating number is rewritten in the common number format, so its
      // original spelling is not kept; other text passes through as it is.
      if (auto f = textrules::ParseFloating(s)) return textrules::FormatNumber(*f);
      return s;
    }
    default:
      return std::nullopt;  // functions and objects have no text form in a data file
  }
}

CSharpLuaTable::Ptr Convert(const luabind::TableRef& table, int depth) {
  // The root is depth 0, so kMaxDepth levels below it are accepted and the next one throws. This
  // check also ends the recursion for a table that contains itself.
  if (depth > CSharpLuaTable::kMaxDepth)
    throw std::runtime_error("[CSharpLuaTable] FromLuaTable: tables nested deeper than " +
                             std::to_string(CSharpLuaTable::kMaxDepth) + " levels (or a table inside itself)");
  // The pairs are gathered first, so the recursion into subtables starts only after ForEach has
  // finished walking this table.
  std::vector<std::pair<Value, Value>> pairs;
  table.ForEach([&](const Value& k, const Value& v) { pairs.emplace_back(k, v); });
  auto root = std::make_shared<CSharpLuaTable>();
  for (auto& [k, v] : pairs) {
    if (k.IsNil() || v.IsNil()) continue;
    std::string key = KeyText(k);
    if (key.empty()) continue;
    if (v.GetType() == Value::Type::Table) {
      root->SetTable(key, Convert(v.AsTable(), depth + 1));
    } else if (auto text = ValueText(v)) {
      root->SetField(key, *text);
    }
  }
  return root;
}
}  // namespace

// A null or invalid reference gives a null tree, not an empty one. The depth error from Convert
// passes through to the caller.
CSharpLuaTable::Ptr CSharpLuaTable::FromLuaTable(const luabind::TableRef* luaTable) {
  if (!luaTable || !luaTable->IsValid()) return nullptr;
  return Convert(*luaTable, 0);
}

}  // namespace hearth
