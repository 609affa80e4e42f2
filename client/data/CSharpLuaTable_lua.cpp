// Script binding: CS.CSharpLuaTable, CS.ParseResult, CS.WriteResult.
#include "client/data/CSharpLuaTable.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {
using Ptr = CSharpLuaTable::Ptr;

// SetField takes text or nil; numbers and booleans are given their text.
std::optional<std::string> FieldText(const luabind::Value& v) {
  switch (v.GetType()) {
    case luabind::Value::Type::Nil:
      return std::nullopt;
    case luabind::Value::Type::String:
      return v.AsString();
    case luabind::Value::Type::Integer:
      return std::to_string(v.AsInteger());
    case luabind::Value::Type::Boolean:
      return std::string(v.AsBool() ? "true" : "false");
    case luabind::Value::Type::Number: {
      char buf[32];
      // Seventeen significant digits bring any finite double back exactly, at the price of longer
      // text: 0.1 becomes 0.10000000000000001. The longest such text fits easily in 32 bytes.
      int n = std::snprintf(buf, sizeof buf, "%.17g", v.AsNumber());
      return std::string(buf, n);
    }
    // Tables, functions and objects raise a script error here, whereas FromLuaTable quietly skips
    // values that have no text form.
    default:
      throw luabind::Error("bad argument #3 to 'CSharpLuaTable.SetField' (string expected)");
  }
}

// Builds a new map on each read, so a change to the map does not reach the table. A field without
// a value shows up as empty text, and the order is by key, not the order of the table.
std::map<std::string, std::string> ValueMap(const CSharpLuaTable& t) {
  std::map<std::string, std::string> out;
  for (auto& k : t.FieldKeys()) out[k] = t.GetField(k).value_or("");
  return out;
}

// The map is a fresh copy but its entries are the same shared subtables, so a change made inside
// one of them does reach the tree.
std::map<std::string, Ptr> TableMap(const CSharpLuaTable& t) {
  std::map<std::string, Ptr> out;
  for (auto& k : t.TableKeys()) out[k] = t.GetTable(k);
  return out;
}

// Nil gives a null result, while any other non-table value is a script error. The reference is a
// local because FromLuaTable takes a pointer, which must stay valid during the conversion.
Ptr FromLua(luabind::Value v) {
  if (v.IsNil()) return nullptr;
  if (v.GetType() != luabind::Value::Type::Table)
    throw luabind::Error("bad argument #1 to 'CSharpLuaTable.FromLuaTable' (table expected)");
  luabind::TableRef t = v.AsTable();
  return CSharpLuaTable::FromLuaTable(&t);
}
}  // namespace

// Scripts reach these members by the quoted names, so the spellings are part of the interface,
// including ParseFormFileAsync and CurrentPares. Changing one breaks the scripts that use it, even
// if the C++ name stays the same.
LUABIND_REGISTER(CSharpLuaTable) {
  luabind::Class<CSharpLuaTable>("CSharpLuaTable")
      .Constructor(+[]() { return std::make_shared<CSharpLuaTable>(); })
      .StaticField<&CSharpLuaTable::StrReg>("StrReg")
      .StaticMethod<&CSharpLuaTable::ParseFromFile>("ParseFromFile")
      .StaticMethod<&CSharpLuaTable::ParseFromFileEx>("ParseFromFileEx")
      .StaticMethod<&CSharpLuaTable::ParseFormFileAsync>("ParseFormFileAsync")
      .StaticMethod<&CSharpLuaTable::ParseFormFileExAsync>("ParseFormFileExAsync")
      .StaticMethod("ParseFromString", +[](const std::string& s) { return CSharpLuaTable::ParseFromString(s); })
      .StaticMethod("ParseFromStringEx", +[](const std::string& s) { return CSharpLuaTable::ParseFromStringEx(s); })
      .StaticMethod("ParseFromStringAsync",
                    +[](const std::string& s) { return CSharpLuaTable::ParseFromStringAsync(s); })
      .StaticMethod("ParseFromStringExAsync",
                    +[](const std::string& s) { return CSharpLuaTable::ParseFromStringExAsync(s); })
      .StaticMethod("FromLuaTable", &FromLua)
      .Method("ParseLuaTable",
              +[](CSharpLuaTable& t, const std::string& body, std::optional<luabind::FunctionRef> parser) {
                std::function<void()> cb;
                // The callback stays empty when the parser is absent or invalid. It captures its
                // own copy of the function reference, so it does not depend on the parameter's
                // lifetime.
                if (parser && parser->IsValid()) cb = [f = *parser] { f.Call(); };
                t.ParseLuaTable(body, cb);
              })
      .Method("GetField", +[](const CSharpLuaTable& t, const std::string& k) { return t.GetField(k); })
      .Method("SetField",
              +[](CSharpLuaTable& t, const std::string& k, luabind::Value v) {
                // SetField receives a view into this string, so it needs a named local that lives
                // until the call returns. Nil is passed on as an absent value, which is distinct
                // from empty text.
                auto text = FieldText(v);
                return t.SetField(k, text ? std::optional<std::string_view>(*text) : std::nullopt);
              })
      .Method("get_Item", +[](const CSharpLuaTable& t, const std::string& k) { return t.GetTable(k); })
      .Method("set_Item", +[](CSharpLuaTable& t, const std::string& k, std::optional<Ptr> v) {
        // An omitted argument and an empty one both arrive in SetTable as a null pointer. The
        // indexer pair makes the same calls as GetTable and SetTable.
        t.SetTable(k, v ? *v : nullptr);
      })
      .Method("GetTable", +[](const CSharpLuaTable& t, const std::string& k) { return t.GetTable(k); })
      .Method("SetTable", +[](CSharpLuaTable& t, const std::string& k, std::optional<Ptr> v) {
        t.SetTable(k, v ? *v : nullptr);
      })
      .Method<&CSharpLuaTable::UpdateWriteCount>("UpdateWriteCount")
      .Method<&CSharpLuaTable::FieldKeys>("FieldKeys")
      .Method<&CSharpLuaTable::TableKeys>("TableKeys")
      .Method<&CSharpLuaTable::WriteToFile>("WriteToFile")
      .Method<&CSharpLuaTable::WriteToFileEx>("WriteToFileEx")
      .Method<&CSharpLuaTable::WriteToLocalFileEx>("WriteToLocalFileEx")
      .Method<&CSharpLuaTable::WriteToFileAsync>("WriteToFileAsync")
      .Method<&CSharpLuaTable::WriteToFileExAsync>("WriteToFileExAsync")
      .Method<&CSharpLuaTable::Sort>("Sort")
      .Method<&CSharpLuaTable::FormatText>("FormatText")
      .Property<&CSharpLuaTable::TotalParse>("TotalParse")
      .Property<&CSharpLuaTable::CurrentPares>("CurrentPares")
      .Property<&CSharpLuaTable::TotalWrite>("TotalWrite")
      .Property<&CSharpLuaTable::CurrentWrite>("CurrentWrite")
      .Property("Value", &ValueMap)
      .Property("Table", &TableMap);

  luabind::Class<ParseResult>("ParseResult")
      .Property<&ParseResult::IsDone>("IsDone")
      .Property<&ParseResult::Total>("Total")
      .Property<&ParseResult::Current>("Current")
      .Property<&ParseResult::Progress>("Progress")
      .Property<&ParseResult::Obj>("Obj")
      .Property<&ParseResult::Error>("Error");

  // No constructor is bound, so scripts obtain this object from WriteToFileAsync and
  // WriteToFileExAsync. They can poll it while the background write runs.
  luabind::Class<WriteResult>("WriteResult")
      .Property<&WriteResult::IsDone>("IsDone")
      .Property<&WriteResult::Total>("Total")
      .Property<&WriteResult::Current>("Current")
      .Property<&WriteResult::Progress>("Progress")
      .Property<&WriteResult::Error>("Error");
}

}  // namespace hearth
