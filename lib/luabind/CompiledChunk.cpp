// Ahead-of-time compilation of Lua source to bytecode. The chunk name sits
// once in a dump, as the main function's source right after the header (the
// nested functions share it and store none), so a chunk compiled under the
// empty name gets its real name spliced in at that one place.
#include "lib/luabind/CompiledChunk.h"

#include "lib/luabind/detail/Internal.h"

namespace luabind {

namespace {

int AppendDump(lua_State*, const void* p, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
  return 0;
}

// Text only: a binary chunk handed in as source is refused here.
bool DumpSource(lua_State* L, std::string_view source, const char* name, std::string* out) {
  bool ok = luaL_loadbufferx(L, source.data(), source.size(), name, "t") == LUA_OK &&
            lua_dump(L, AppendDump, out, 0) == 0;
  lua_settop(L, 0);
  return ok;
}

// A dump stores a string's length + 1 in 7-bit groups, most significant
// first, the last group marked with the high bit.
void AppendDumpSize(std::string& out, size_t x) {
  unsigned char buf[sizeof(size_t) * 8 / 7 + 1];
  int n = 0;
  do {
    buf[sizeof buf - ++n] = static_cast<unsigned char>(x & 0x7f);
    x >>= 7;
  } while (x != 0);
  buf[sizeof buf - 1] |= 0x80;
  out.append(reinterpret_cast<const char*>(buf + sizeof buf - n), n);
}

// Offset of the main function's source name in a dump; 0 when this Lua lays
// dumps out otherwise than checked here.
size_t FindNameOffset() {
  lua_State* L = luaL_newstate();
  if (!L) return 0;
  const char* probe = "local a = ... return function() return a end";
  std::string unnamed, named;
  size_t at = 0;
  if (DumpSource(L, probe, "", &unnamed) && DumpSource(L, probe, "@x", &named) && named.size() == unnamed.size() + 2) {
    size_t k = 0;
    while (k < unnamed.size() && unnamed[k] == named[k]) ++k;
    const bool layout = k > 4 && k < unnamed.size() && static_cast<unsigned char>(unnamed[k]) == 0x81 &&
                        static_cast<unsigned char>(named[k]) == 0x83 && named.compare(k + 1, 2, "@x") == 0 &&
                        named.compare(k + 3, std::string::npos, unnamed, k + 1, std::string::npos) == 0;
    if (layout) at = k;
  }
  // The spliced form must load and name every function as compiled source does.
  if (at) {
    std::string spliced = unnamed.substr(0, at);
    AppendDumpSize(spliced, 3);
    spliced += "@x";
    spliced.append(unnamed, at + 1, std::string::npos);
    bool same = spliced == named && luaL_loadbufferx(L, spliced.data(), spliced.size(), "@x", "b") == LUA_OK;
    if (same) {
      lua_call(L, 0, 1);
      lua_Debug ar;
      lua_pushvalue(L, -1);
      same = lua_getinfo(L, ">S", &ar) && std::string_view(ar.source) == "@x";
    }
    lua_settop(L, 0);
    if (!same) at = 0;
  }
  lua_close(L);
  return at;
}

size_t NameOffset() {
  static const size_t offset = FindNameOffset();
  return offset;
}

}  // namespace

bool CompiledChunk::Supported() { return NameOffset() != 0; }

std::optional<CompiledChunk> CompiledChunk::Compile(std::string_view source) {
  ChunkCompiler compiler;
  return compiler.Compile(source);
}

std::string CompiledChunk::BytesNamed(std::string_view chunkName) const {
  const size_t at = NameOffset();
  std::string out;
  out.reserve(m_bytes.size() + chunkName.size() + 4);
  out.append(m_bytes, 0, at);
  AppendDumpSize(out, chunkName.size() + 1);
  out.append(chunkName);
  out.append(m_bytes, at + 1, std::string::npos);
  return out;
}

ChunkCompiler::ChunkCompiler() : m_L(luaL_newstate()) {}

ChunkCompiler::~ChunkCompiler() {
  if (m_L) lua_close(m_L);
}

std::optional<CompiledChunk> ChunkCompiler::Compile(std::string_view source) {
  if (!m_L || !CompiledChunk::Supported()) return std::nullopt;
  CompiledChunk chunk;
  if (!DumpSource(m_L, source, "", &chunk.m_bytes)) return std::nullopt;
  return chunk;
}

}  // namespace luabind
