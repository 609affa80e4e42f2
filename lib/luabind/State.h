#pragma once
// One Lua state with the standard libraries and the bound classes under the
// global table `CS`. Other modules drive scripts through this class and the
// reference types; none of them needs the Lua C API.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/luabind/CompiledChunk.h"
#include "lib/luabind/Value.h"

namespace luabind {

class State {
 public:
  // Serves a module: may rewrite `moduleName` (the rewritten name becomes the
  // chunk name); nullopt passes the request to the next searcher.
  using Loader = std::function<std::optional<std::string>(std::string& moduleName)>;
  // A module as a chunk loader serves it: its source, loaded as text only, or
  // bytecode this process compiled from that source, used in its place.
  struct Chunk {
    std::string source;
    std::shared_ptr<const CompiledChunk> compiled;
    bool textOnly = true;
  };
  using ChunkLoader = std::function<std::optional<Chunk>(std::string& moduleName)>;

  State();
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Runs a chunk; on error returns false and fills `errorOut` with the message
  // and a traceback. `chunkName` is used as given ("=name" or "@file" work as in Lua).
  bool DoString(std::string_view code, std::string_view chunkName = "chunk", std::string* errorOut = nullptr);
  bool DoFile(const std::string& path, std::string* errorOut = nullptr);

  // Module searchers, consulted in the order added, right after package.preload.
  void AddLoader(Loader loader);
  void AddChunkLoader(ChunkLoader loader);
  // A C module opened by `require name` (through package.preload).
  void AddBuiltin(std::string name, CFunction open);

  // The global as a function; empty when it is absent or not a function.
  FunctionRef GetGlobalFunction(std::string_view name) const;
  // The global as a table; empty when it is absent or not a table.
  TableRef GetGlobalTable(std::string_view name) const;
  Value GetGlobal(std::string_view name) const;
  void SetGlobal(std::string_view name, const Value& value);
  TableRef NewTable();

  // The periodic tick: one incremental garbage-collection step.
  void Tick();
  void FullGC();
  // Memory in use by the state, in bytes.
  size_t MemoryUsed() const;

  // Closes the state; references into it become inert. Safe to call twice.
  void Close();
  bool IsClosed() const { return m_L == nullptr; }

  // The raw state, for C modules and tests; null once closed.
  lua_State* Handle() const { return m_L; }
  // The State that owns `L` (also from a coroutine of it); null when none.
  static State* From(lua_State* L);

  // Internal.
  const std::shared_ptr<detail::StateLink>& Link() const { return m_link; }
  const std::vector<ChunkLoader>& Loaders() const { return m_loaders; }

 private:
  lua_State* m_L = nullptr;
  std::shared_ptr<detail::StateLink> m_link;
  std::vector<ChunkLoader> m_loaders;
  bool m_searcherInstalled = false;
};

}  // namespace luabind
