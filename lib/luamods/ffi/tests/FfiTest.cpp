// The "ffi" module, tested from Lua scripts in tests/data/: each script
// returns a table of named cases; each case runs in its own protected call.
// The declaration parser is also tested directly from C++.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "lib/luamods/LuaMods.h"
#include "lib/luamods/ffi/CType.h"
#include "lib/luamods/tests/LuaCaseRunner.h"

namespace {

lua_State* NewState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushcfunction(L, &luaopen_ffi);
  lua_setfield(L, -2, "ffi");
  lua_pop(L, 1);
  std::string data = std::filesystem::absolute("tests/data").string() + "/";
  lua_pushstring(L, data.c_str());
  lua_setglobal(L, "DATA");
  lua_pushstring(L, FFI_TESTLIB);
  lua_setglobal(L, "TESTLIB");
  return L;
}

void ExpectAllPass(const char* script) { luamods::test::ExpectAllCasesPass(NewState(), std::string("tests/data/") + script); }

TEST(Ffi, Declarations) { ExpectAllPass("ffi_decl.lua"); }
TEST(Ffi, CData) { ExpectAllPass("ffi_cdata.lua"); }
TEST(Ffi, Calls) { ExpectAllPass("ffi_calls.lua"); }
TEST(Ffi, MetatypesAndFinalizers) { ExpectAllPass("ffi_meta.lua"); }

// Finalizers set with ffi.gc run when the Lua state closes, after which
// nothing of the module is touched again.
TEST(Ffi, FinalizersRunAtClose) {
  lua_State* L = NewState();
  ASSERT_EQ(luaL_dostring(L, R"lua(
    local ffi = require "ffi"
    ffi.cdef "void free(void *); void *malloc(size_t);"
    KEEP = {}
    for i = 1, 50 do KEEP[i] = ffi.gc(ffi.C.malloc(64), ffi.C.free) end
    KEEP.cb = ffi.cast("int (*)(int)", function(x) return x end)
  )lua"),
            LUA_OK)
      << lua_tostring(L, -1);
  lua_close(L);
}

// The parser directly: what it accepts and how it names the result.
TEST(FfiParser, TypeNames) {
  luamods::ffi::TypeRegistry reg;
  luamods::ffi::ParseDeclarations(reg, "typedef struct s { int a; } s_t; typedef int (*cb)(const char *, ...);");
  const std::pair<const char*, const char*> cases[] = {
      {"int", "int"},
      {"unsigned long long", "uint64_t"},
      {"const char *", "const char *"},
      {"char *const", "char *const"},
      {"int [3][4]", "int [3][4]"},
      {"int [?]", "int [?]"},
      {"int (*)(int, double)", "int (*)(int, double)"},
      {"int (*[2])(void)", "int (*[2])(void)"},
      {"s_t *", "struct s *"},
      {"cb", "int (*)(const char *, ...)"},
      {"void (*(*)(int))(void)", "void (*(*)(int))(void)"},
  };
  for (const auto& [text, name] : cases) {
    const luamods::ffi::CType* t = luamods::ffi::ParseTypeName(reg, text);
    EXPECT_EQ(luamods::ffi::TypeName(t), name) << text;
  }
}

TEST(FfiParser, RejectsBadInputWithoutCrashing) {
  const char* bad[] = {
      "int x",             // missing ';'
      "struct { int a; ",  // unfinished record
      "int a[-1];",        // negative size
      "int f(void)[3];",   // function returning an array
      "typedef int t; typedef long t;",
      "struct s { int a; }; struct s { int b; };",
      "struct r { struct r inner; };",
      "int a[1 / 0];",
      "unsigned signed x;",
      "struct b { int x : 33; };",
      "int a[99999999999][99999999999];",
      "/* unterminated",
      "enum e { A = 1 +; };",
      "void v;",
      "int "
      "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
      "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
      "x;",
  };
  for (const char* text : bad) {
    luamods::ffi::TypeRegistry reg;
    EXPECT_THROW(luamods::ffi::ParseDeclarations(reg, text), luamods::ffi::DeclError) << text;
  }
}

}  // namespace
