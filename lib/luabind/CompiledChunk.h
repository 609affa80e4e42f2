#pragma once
// Lua source compiled to bytecode ahead of its `require`, on any thread.
// Only this class makes bytecode, and only from source text (a binary chunk
// given as source is refused), so a state never loads binary chunks that
// came from outside the process. The bytecode keeps full debug information;
// its chunk name is set when it is loaded, so it loads exactly as the source
// would under that name (same messages, tracebacks and debug.getinfo).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct lua_State;

namespace luabind {

class CompiledChunk {
 public:
  // Compiles with the Lua compiler of this process; nullopt when the source
  // does not compile (the caller then loads the source and gets the error).
  static std::optional<CompiledChunk> Compile(std::string_view source);
  // False when this Lua's bytecode layout is not the one the chunk name is
  // spliced into; Compile then gives nothing.
  static bool Supported();

  // The bytecode as compiling the source under `chunkName` would give it.
  std::string BytesNamed(std::string_view chunkName) const;
  size_t Size() const { return m_bytes.size(); }

 private:
  friend class ChunkCompiler;
  CompiledChunk() = default;
  std::string m_bytes;  // dump with an empty chunk name
};

// Reuses one scratch Lua state per thread for Compile.
class ChunkCompiler {
 public:
  ChunkCompiler();
  ~ChunkCompiler();
  ChunkCompiler(const ChunkCompiler&) = delete;
  ChunkCompiler& operator=(const ChunkCompiler&) = delete;
  std::optional<CompiledChunk> Compile(std::string_view source);

 private:
  lua_State* m_L = nullptr;
};

}  // namespace luabind
