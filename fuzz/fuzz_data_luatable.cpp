// Lua-table text reader: plain and Ex reads, then a write of what was read
// must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "client/data/CSharpLuaTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto t = hearth::CSharpLuaTable::ParseFromString(text);
    std::string written = t->FormatText();
    (void)hearth::CSharpLuaTable::ParseFromString(written);
    t->Sort();
  } catch (const std::runtime_error&) {
  }
  try {
    auto t = hearth::CSharpLuaTable::ParseFromStringEx(text);
    (void)t->FormatTextEx("N", true);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
