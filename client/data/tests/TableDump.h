#pragma once
// A compact, ordered rendering of a tree for comparisons:
// scalars as key=value; nested tables as key:{...}; a stored none as key=<none>.
#include <string>

#include "client/data/CSharpLuaTable.h"

namespace hearth::testing {

inline std::string Dump(const CSharpLuaTable& t) {
  std::string out;
  for (auto& k : t.FieldKeys()) {
    auto v = t.GetField(k);
    out += k + "=" + (v ? *v : "<none>") + ";";
  }
  for (auto& k : t.TableKeys()) out += k + ":{" + Dump(*t.GetTable(k)) + "};";
  return out;
}

}  // namespace hearth::testing
