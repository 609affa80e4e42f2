// Bytecode compiled ahead of `require`: it must load exactly as its source.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/luabind/CompiledChunk.h"
#include "lib/luabind/State.h"

namespace luabind::test {
namespace {

// Locals, upvalues, nested functions on several lines and a runtime error.
const char* kModule =
    "local M = {}\n"
    "local secret = 7\n"
    "function M.Inner(x)\n"
    "  local doubled = x * 2\n"
    "  if x > 1 then error('bad ' .. doubled) end\n"
    "  return doubled + secret\n"
    "end\n"
    "return M\n";

// What scripts can observe of a loaded module: sources, lines, names, errors.
const char* kProbe =
    "local m = require(name)\n"
    "local top = debug.getinfo(m.Inner, 'S')\n"
    "local up = debug.getupvalue(m.Inner, 1)\n"
    "local ok, err = xpcall(m.Inner, debug.traceback, 2)\n"
    "report = table.concat({top.source, top.short_src, top.linedefined, top.lastlinedefined, up,\n"
    "  debug.getlocal(m.Inner, 1), m.Inner(1), tostring(ok), err}, '|')\n";

std::string Observe(bool compiled, const std::string& module) {
  State lua;
  auto chunk = std::make_shared<const CompiledChunk>(*CompiledChunk::Compile(kModule));
  lua.AddChunkLoader([&](std::string& name) -> std::optional<State::Chunk> {
    for (char& c : name)
      if (c == '.') c = '/';
    if (compiled) return State::Chunk{std::string(), chunk};
    return State::Chunk{kModule, nullptr};
  });
  lua.SetGlobal("name", Value(module));
  std::string error;
  EXPECT_TRUE(lua.DoString(kProbe, "=probe", &error)) << error;
  return lua.GetGlobal("report").AsString();
}

TEST(CompiledChunkTest, LoadsAsItsSourceUnderEveryChunkName) {
  ASSERT_TRUE(CompiledChunk::Supported());
  // Short names, dotted names and names whose length needs two size bytes.
  for (const std::string& module : {std::string("a"), std::string("UI.Login.LoginView"), std::string(200, 'x'),
                                    std::string(125, 'w'), std::string(126, 'y'), std::string(127, 'z')}) {
    const std::string fromSource = Observe(false, module);
    EXPECT_EQ(Observe(true, module), fromSource) << module;
    EXPECT_NE(fromSource.find(":5: bad 4"), std::string::npos) << fromSource;
  }
}

TEST(CompiledChunkTest, OnlySourceTextCompilesOrLoadsAsText) {
  EXPECT_FALSE(CompiledChunk::Compile("return = 1").has_value());
  State lua;
  std::string error;
  ASSERT_TRUE(lua.DoString("dumped = string.dump(function() return 42 end)", "=t", &error)) << error;
  const std::string binary = lua.GetGlobal("dumped").AsString();
  // A binary chunk is never turned into this process's bytecode...
  EXPECT_FALSE(CompiledChunk::Compile(binary).has_value());
  // ...nor loaded from a chunk loader's source.
  lua.AddChunkLoader([&](std::string& name) -> std::optional<State::Chunk> {
    if (name == "bin") return State::Chunk{binary, nullptr};
    return std::nullopt;
  });
  EXPECT_FALSE(lua.DoString("require 'bin'", "=t", &error));
  EXPECT_NE(error.find("attempt to load a binary chunk"), std::string::npos) << error;
}

TEST(CompiledChunkTest, ThreadsCompileTheSameBytes) {
  const std::string expected = CompiledChunk::Compile(kModule)->BytesNamed("@m");
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      ChunkCompiler compiler;
      for (int k = 0; k < 50; ++k) got[i] = compiler.Compile(kModule)->BytesNamed("@m");
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& bytes : got) EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace luabind::test
