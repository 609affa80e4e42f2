// The Lua state: standard libraries, bound classes, module searchers, chunks.
#include "lib/luabind/State.h"

#include "lib/luabind/detail/Internal.h"
#include "lib/luabind/detail/Registry.h"

namespace luabind {

namespace {

// Owns a Lua state and lets native code run chunks, reach globals and serve modules to `require`.
// The constructor stores its own address in the state's extra space and fills the link shared with
// references, which lets code holding only a `lua_State*` get back to both. Native loaders sit in
// a list that a single Lua searcher walks on each request, so later additions need no further
// setup in Lua. Close nulls the handle before shutting Lua down, and the methods that use Lua test
// it first.
detail::NameInfo g_searcherName{"require", 0};

// Asks the native loaders, in order, for a module; the first answer is
// compiled with the (possibly rewritten) name as its chunk name.
int Searcher(lua_State* L) {
  return detail::Boundary(L, [](lua_State* L, const detail::NameInfo*& where) -> int {
    where = &g_searcherName;
    auto* state = static_cast<State*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string requested(detail::CheckBytes(L, 1));
    // The size is read again on each pass, so a loader added by another loader during this search
    // still gets its turn.
    for (size_t i = 0; i < state->Loaders().size(); ++i) {
      State::ChunkLoader loader = state->Loaders()[i];  // a copy: a loader may add loaders
      // Each loader starts from the requested name; a rewrite by one that then declines does not
      // reach the next.
      std::string name = requested;
      std::optional<State::Chunk> served = loader(name);
      if (!served) continue;
      std::string chunk = "@" + name;
      int status;
      if (served->compiled) {
        const std::string bytes = served->compiled->BytesNamed(chunk);
        status = luaL_loadbufferx(L, bytes.data(), bytes.size(), chunk.c_str(), "b");
      } else {
        const std::string& bytes = served->source;
        status = luaL_loadbufferx(L, bytes.data(), bytes.size(), chunk.c_str(), served->textOnly ? "t" : nullptr);
      }
      if (status != LUA_OK) {
        std::string message = "error loading module '" + requested + "': " + std::string(detail::ToBytes(L, -1));
        lua_pop(L, 1);
        throw Error(message);
      }
      // `require` calls the compiled chunk with this second result as its extra argument, so the
      // module sees the rewritten name.
      lua_pushlstring(L, name.data(), name.size());
      return 2;
    }
    // A string result means "not found here": `require` goes on to the next searcher and adds the
    // text to its final error.
    std::string none = "no native loader has '" + requested + "'";
    lua_pushlstring(L, none.data(), none.size());
    return 1;
  });
}

// Runs the function on top (below it nothing of ours) with a traceback handler.
bool ProtectedRun(lua_State* L, int loadStatus, std::string* errorOut) {
  // After a failed load this slot holds the error message instead of a function, so cutting the
  // stack to `fn - 1` cleans up in both cases.
  int fn = lua_gettop(L);
  if (loadStatus != LUA_OK) {
    if (errorOut) {
      size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      *errorOut = s ? std::string(s, n) : std::string("load error");
    }
    lua_settop(L, fn - 1);
    return false;
  }
  lua_pushcfunction(L, detail::Traceback);
  // The handler takes slot `fn` and the chunk moves to `fn + 1`. With the chunk at 3, the handler
  // ends up at 3 and the chunk at 4, and the final cut leaves 2.
  lua_insert(L, fn);
  int status = lua_pcall(L, 0, 0, fn);
  if (status != LUA_OK) {
    CallResult r;
    detail::ReadError(L, -1, r);
    if (errorOut) *errorOut = r.Text();
  }
  lua_settop(L, fn - 1);
  return status == LUA_OK;
}

}  // namespace

// The extra space and link must be set before classes are installed, since State::From and LinkOf
// depend on them. Lua copies the main thread's extra space into new coroutines, so From works
// there too.
State::State() {
  detail::RunRegistrations();
  m_L = luaL_newstate();
  *static_cast<State**>(lua_getextraspace(m_L)) = this;
  m_link = std::make_shared<detail::StateLink>();
  m_link->L = m_L;
  m_link->state = this;
  luaL_openlibs(m_L);
  detail::InstallClasses(m_L);
}

State::~State() { Close(); }

State* State::From(lua_State* L) { return L ? *static_cast<State**>(lua_getextraspace(L)) : nullptr; }

void State::Close() {
  if (!m_L) return;
  lua_State* L = m_L;
  // References go inert first, so finalisers that drop them touch nothing.
  m_link->L = nullptr;
  m_link->state = nullptr;
  m_L = nullptr;
  // Finalisers run inside this call, which therefore uses the local copy; a State method they
  // reach sees a null handle and returns early.
  lua_close(L);
}

bool State::DoString(std::string_view code, std::string_view chunkName, std::string* errorOut) {
  if (!m_L) {
    if (errorOut) *errorOut = "state closed";
    return false;
  }
  detail::StackCheck check(m_L, 0, "State::DoString");
  // A string_view need not end in a zero byte, but Lua expects a C string here.
  std::string name(chunkName);
  int status = luaL_loadbuffer(m_L, code.data(), code.size(), name.c_str());
  return ProtectedRun(m_L, status, errorOut);
}

bool State::DoFile(const std::string& path, std::string* errorOut) {
  if (!m_L) {
    if (errorOut) *errorOut = "state closed";
    return false;
  }
  detail::StackCheck check(m_L, 0, "State::DoFile");
  // A file that cannot be opened also gives a failing status with a message on the stack, so
  // ProtectedRun reports it like a syntax error.
  int status = luaL_loadfilex(m_L, path.c_str(), nullptr);
  return ProtectedRun(m_L, status, errorOut);
}

void State::AddLoader(Loader loader) {
  if (!loader) return;
  // Plain loaders keep what Lua's own loading accepts.
  AddChunkLoader([loader = std::move(loader)](std::string& name) -> std::optional<Chunk> {
    std::optional<std::string> bytes = loader(name);
    if (!bytes) return std::nullopt;
    return Chunk{std::move(*bytes), nullptr, false};
  });
}

void State::AddChunkLoader(ChunkLoader loader) {
  if (!m_L || !loader) return;
  m_loaders.push_back(std::move(loader));
  // The searcher reads the list at the time of the request, so it is installed only once.
  if (m_searcherInstalled) return;
  detail::StackCheck check(m_L, 0, "State::AddLoader");
  int top = lua_gettop(m_L);
  lua_getglobal(m_L, "package");
  if (lua_type(m_L, -1) == LUA_TTABLE && lua_getfield(m_L, -1, "searchers") == LUA_TTABLE) {
    int searchers = lua_gettop(m_L);
    // Shift searchers 2..n up one and put ours second, after package.preload.
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(m_L, searchers));
    // Moving from the top down keeps entries from being overwritten: with n = 4, 4 goes to 5, 3 to
    // 4, 2 to 3, and slot 2 is free.
    for (lua_Integer i = n; i >= 2; --i) {
      lua_rawgeti(m_L, searchers, i);
      lua_rawseti(m_L, searchers, i + 1);
    }
    lua_pushlightuserdata(m_L, this);
    lua_pushcclosure(m_L, Searcher, 1);
    lua_rawseti(m_L, searchers, 2);
    // Set only on success, so if `package.searchers` is not a table the next added loader tries
    // again.
    m_searcherInstalled = true;
  }
  lua_settop(m_L, top);
}

void State::AddBuiltin(std::string name, CFunction open) {
  if (!m_L || !open) return;
  detail::StackCheck check(m_L, 0, "State::AddBuiltin");
  luaL_getsubtable(m_L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushcfunction(m_L, open);
  lua_setfield(m_L, -2, name.c_str());
  lua_pop(m_L, 1);
}

namespace {
Value GlobalOf(lua_State* L, std::string_view name) {
  // A metatable on the globals table may raise an error, so the read runs inside a protected call;
  // a failed read looks the same as nil.
  lua_pushcfunction(L, detail::GetThunk);
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushlstring(L, name.data(), name.size());
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    return Value();
  }
  Value v = Value::FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}
}  // namespace

FunctionRef State::GetGlobalFunction(std::string_view name) const {
  if (!m_L) return FunctionRef();
  return GlobalOf(m_L, name).AsFunction();
}

TableRef State::GetGlobalTable(std::string_view name) const {
  if (!m_L) return TableRef();
  return GlobalOf(m_L, name).AsTable();
}

Value State::GetGlobal(std::string_view name) const {
  if (!m_L) return Value();
  return GlobalOf(m_L, name);
}

void State::SetGlobal(std::string_view name, const Value& value) {
  if (!m_L) return;
  detail::StackCheck check(m_L, 0, "State::SetGlobal");
  // The thunk expects table, key, value in that order. A nil value removes the global.
  lua_pushcfunction(m_L, detail::SetThunk);
  lua_rawgeti(m_L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushlstring(m_L, name.data(), name.size());
  value.Push(m_L);
  if (lua_pcall(m_L, 3, 0, 0) != LUA_OK) {
    detail::Report("[luabind] setting global '" + std::string(name) + "' failed: " +
                   std::string(detail::ToBytes(m_L, -1)));
    lua_pop(m_L, 1);
  }
}

TableRef State::NewTable() {
  if (!m_L) return TableRef();
  lua_newtable(m_L);
  TableRef t(Ref::FromStack(m_L, -1));
  lua_pop(m_L, 1);
  return t;
}

void State::Tick() {
  if (m_L) lua_gc(m_L, LUA_GCSTEP, 0);
}

void State::FullGC() {
  if (m_L) lua_gc(m_L, LUA_GCCOLLECT);
}

size_t State::MemoryUsed() const {
  if (!m_L) return 0;
  // Lua reports whole kilobytes and the remaining bytes separately: 3 and 512 give 3 * 1024 + 512
  // = 3584.
  return static_cast<size_t>(lua_gc(m_L, LUA_GCCOUNT)) * 1024 + static_cast<size_t>(lua_gc(m_L, LUA_GCCOUNTB));
}

}  // namespace luabind
