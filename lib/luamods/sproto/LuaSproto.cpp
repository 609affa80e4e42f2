// "sproto.core": the C side of the sproto Lua library (schema objects, the
// struct codec and zero-packing), plus the openers of the embedded Lua
// modules "sproto" and "sprotoparser".
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lib/luamods/LuaMods.h"
#include "lib/luamods/sproto/SprotoCodec.h"
#include "lib/luamods/sproto/SprotoPack.h"
#include "lib/luamods/sproto/SprotoSchema.h"

namespace luamods::sproto {

extern const char kSprotoLua[];
extern const size_t kSprotoLuaSize;
extern const char kSprotoParserLua[];
extern const size_t kSprotoParserLuaSize;

namespace {

constexpr const char* kProtoMeta = "sproto.proto";
constexpr const char* kTypeMeta = "sproto.type";
constexpr const char* kBufferMeta = "sproto.buffer";
constexpr int kSlots = 16;

// Schemas kept by saveproto for every Lua state of the process (main thread only).
std::shared_ptr<Proto> g_slots[kSlots];

struct ProtoBox {
  std::shared_ptr<Proto> proto;
};

struct TypeBox {
  std::shared_ptr<Proto> proto;  // keeps the type's schema alive
  const Type* type;
};

// Finalizers release the schema but leave the box valid (and empty): another
// finalizer of the same cycle (the Lua object's, calling deleteproto) may
// still reach it.
int ProtoGc(lua_State* L) {
  static_cast<ProtoBox*>(lua_touserdata(L, 1))->proto.reset();
  return 0;
}

int TypeGc(lua_State* L) {
  auto* box = static_cast<TypeBox*>(lua_touserdata(L, 1));
  box->proto.reset();
  box->type = nullptr;
  return 0;
}

int BufferGc(lua_State* L) {
  auto* b = static_cast<EncodeBuffer*>(lua_touserdata(L, 1));
  std::free(b->data);
  b->data = nullptr;
  return 0;
}

void PushProto(lua_State* L, std::shared_ptr<Proto> proto) {
  void* mem = lua_newuserdatauv(L, sizeof(ProtoBox), 0);
  new (mem) ProtoBox{std::move(proto)};
  luaL_setmetatable(L, kProtoMeta);
}

ProtoBox& CheckBox(lua_State* L, int idx) {
  auto* box = static_cast<ProtoBox*>(luaL_checkudata(L, idx, kProtoMeta));
  if (!box->proto) luaL_error(L, "sproto: the schema was deleted");
  return *box;
}

const Proto& CheckProto(lua_State* L, int idx) { return *CheckBox(L, idx).proto; }

const Type& CheckType(lua_State* L, int idx) {
  const Type* t = static_cast<TypeBox*>(luaL_checkudata(L, idx, kTypeMeta))->type;
  if (!t) luaL_error(L, "sproto: the type handle was collected");
  return *t;
}

void PushType(lua_State* L, const ProtoBox& owner, const Type* t) {
  if (!t) {
    lua_pushnil(L);
    return;
  }
  void* mem = lua_newuserdatauv(L, sizeof(TypeBox), 0);
  new (mem) TypeBox{owner.proto, t};
  luaL_setmetatable(L, kTypeMeta);
}

// Data given as a string, or as a light userdata and a size.
const uint8_t* CheckData(lua_State* L, int idx, size_t* n) {
  if (lua_type(L, idx) == LUA_TLIGHTUSERDATA) {
    lua_Integer sz = luaL_checkinteger(L, idx + 1);
    luaL_argcheck(L, sz >= 0, idx + 1, "negative size");
    *n = size_t(sz);
    return static_cast<const uint8_t*>(lua_touserdata(L, idx));
  }
  return reinterpret_cast<const uint8_t*>(luaL_checklstring(L, idx, n));
}

int NewProto(lua_State* L) {
  size_t n;
  const uint8_t* p = CheckData(L, 1, &n);
  PushProto(L, nullptr);
  auto* box = static_cast<ProtoBox*>(lua_touserdata(L, -1));
  bool ok;
  {
    // Strings of this scope are gone before lua_error jumps out.
    std::string error;
    box->proto = LoadSchema(p, n, &error);
    ok = box->proto != nullptr;
    if (!ok) lua_pushfstring(L, "sproto: %s", error.c_str());
  }
  if (!ok) return lua_error(L);
  return 1;
}

int DeleteProto(lua_State* L) {
  auto* box = static_cast<ProtoBox*>(luaL_checkudata(L, 1, kProtoMeta));
  box->proto.reset();
  return 0;
}

int QueryType(lua_State* L) {
  const ProtoBox& box = CheckBox(L, 1);
  size_t n;
  const char* name = luaL_checklstring(L, 2, &n);
  PushType(L, box, box.proto->FindType(std::string_view(name, n)));
  return 1;
}

// protocol(sp, name) -> tag, request, response, confirm
// protocol(sp, tag)  -> name, request, response, confirm
int ProtocolFn(lua_State* L) {
  const ProtoBox& box = CheckBox(L, 1);
  const Proto& proto = *box.proto;
  const Protocol* p = nullptr;
  bool byTag = lua_type(L, 2) == LUA_TNUMBER;
  if (byTag) {
    lua_Integer tag = luaL_checkinteger(L, 2);
    if (tag >= 0 && tag <= 0x7fffffff) p = proto.FindProtocol(int(tag));
  } else {
    size_t n;
    const char* name = luaL_checklstring(L, 2, &n);
    p = proto.FindProtocol(std::string_view(name, n));
  }
  if (!p) return 0;
  if (byTag) {
    lua_pushlstring(L, p->name.data(), p->name.size());
  } else {
    lua_pushinteger(L, p->tag);
  }
  PushType(L, box, p->request);
  PushType(L, box, p->response);
  lua_pushboolean(L, p->confirm);
  return 4;
}

// A reusable encode buffer per Lua state, taken out of the registry while in
// use so a nested encode (from a metamethod) gets its own.
char kBufferKey;

EncodeBuffer& TakeBuffer(lua_State* L) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kBufferKey) == LUA_TUSERDATA) {
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kBufferKey);
  } else {
    lua_pop(L, 1);
    new (lua_newuserdatauv(L, sizeof(EncodeBuffer), 0)) EncodeBuffer{};
    luaL_setmetatable(L, kBufferMeta);
  }
  auto* b = static_cast<EncodeBuffer*>(lua_touserdata(L, -1));
  b->size = 0;
  return *b;
}

int Encode(lua_State* L) {
  const Type& t = CheckType(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  lua_settop(L, 2);
  EncodeBuffer& b = TakeBuffer(L);  // at index 3
  EncodeStruct(L, t, 2, b);
  lua_pushlstring(L, reinterpret_cast<const char*>(b.data), b.size);
  // Very large buffers are not kept between calls.
  if (b.cap <= (size_t(1) << 20)) {
    lua_pushvalue(L, 3);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kBufferKey);
  }
  return 1;
}

// decode(st, data [, size]) -> table, bytes used
int Decode(lua_State* L) {
  const Type& t = CheckType(L, 1);
  size_t n;
  const uint8_t* p = CheckData(L, 2, &n);
  size_t used = DecodeStruct(L, t, p, n);
  lua_pushinteger(L, lua_Integer(used));
  return 2;
}

int PackFn(lua_State* L) {
  size_t n;
  const uint8_t* p = CheckData(L, 1, &n);
  luaL_Buffer b;
  auto* out = reinterpret_cast<uint8_t*>(luaL_buffinitsize(L, &b, PackBound(n) + 1));
  luaL_pushresultsize(&b, Pack(p, n, out));
  return 1;
}

int UnpackFn(lua_State* L) {
  size_t n;
  const uint8_t* p = CheckData(L, 1, &n);
  long long size = Unpack(p, n, nullptr, 0);
  if (size < 0) return luaL_error(L, "sproto unpack: malformed packed data");
  luaL_Buffer b;
  auto* out = reinterpret_cast<uint8_t*>(luaL_buffinitsize(L, &b, size_t(size) + 1));
  Unpack(p, n, out, size_t(size));
  luaL_pushresultsize(&b, size_t(size));
  return 1;
}

int DumpProto(lua_State* L) {
  const Proto& proto = CheckProto(L, 1);
  {
    std::string text = DumpSchema(proto);
    lua_writestring(text.data(), text.size());
    lua_pushlstring(L, text.data(), text.size());
  }
  return 1;
}

lua_Integer CheckSlot(lua_State* L, int idx) {
  lua_Integer slot = luaL_optinteger(L, idx, 0);
  luaL_argcheck(L, slot >= 0 && slot < kSlots, idx, "slot out of range 0..15");
  return slot;
}

int SaveProto(lua_State* L) {
  auto* box = static_cast<ProtoBox*>(luaL_checkudata(L, 1, kProtoMeta));
  if (!box->proto) return luaL_error(L, "sproto: the schema was deleted");
  g_slots[CheckSlot(L, 2)] = box->proto;
  return 0;
}

int LoadProto(lua_State* L) {
  lua_Integer slot = CheckSlot(L, 1);
  if (!g_slots[slot]) return luaL_error(L, "sproto: no schema saved in slot %d", int(slot));
  PushProto(L, g_slots[slot]);
  return 1;
}

int DefaultFn(lua_State* L) {
  PushDefaults(L, CheckType(L, 1));
  return 1;
}

int TypeName(lua_State* L) {
  const Type& t = CheckType(L, 1);
  lua_pushfstring(L, "sproto.type: %s", t.name.c_str());
  return 1;
}

void Metatables(lua_State* L) {
  if (luaL_newmetatable(L, kProtoMeta)) {
    lua_pushcfunction(L, &ProtoGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
  if (luaL_newmetatable(L, kTypeMeta)) {
    lua_pushcfunction(L, &TypeGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, &TypeName);
    lua_setfield(L, -2, "__tostring");
  }
  lua_pop(L, 1);
  if (luaL_newmetatable(L, kBufferMeta)) {
    lua_pushcfunction(L, &BufferGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
}

int OpenChunk(lua_State* L, const char* source, size_t size, const char* chunkname) {
  lua_settop(L, 1);  // the module name that require passes
  if (luaL_loadbuffer(L, source, size, chunkname) != LUA_OK) return lua_error(L);
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

}  // namespace

}  // namespace luamods::sproto

extern "C" int luaopen_sproto_core(lua_State* L) {
  using namespace luamods::sproto;
  Metatables(L);
  static const luaL_Reg fns[] = {
      {"newproto", &NewProto}, {"deleteproto", &DeleteProto}, {"querytype", &QueryType},
      {"encode", &Encode},     {"decode", &Decode},           {"pack", &PackFn},
      {"unpack", &UnpackFn},   {"protocol", &ProtocolFn},     {"dumpproto", &DumpProto},
      {"saveproto", &SaveProto}, {"loadproto", &LoadProto},   {"default", &DefaultFn},
      {nullptr, nullptr},
  };
  luaL_newlib(L, fns);
  return 1;
}

extern "C" int luaopen_sproto(lua_State* L) {
  using namespace luamods::sproto;
  return OpenChunk(L, kSprotoLua, kSprotoLuaSize, "=[builtin sproto]");
}

extern "C" int luaopen_sprotoparser(lua_State* L) {
  using namespace luamods::sproto;
  return OpenChunk(L, kSprotoParserLua, kSprotoParserLuaSize, "=[builtin sprotoparser]");
}
