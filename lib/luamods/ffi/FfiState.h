// Internal state of the "ffi" module for one Lua state, the cdata object
// layout and the conversions between Lua values and C memory.
#pragma once

#include <ffi.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lib/luamods/ffi/CType.h"

namespace luamods::ffi {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the module reads C values as little-endian");

constexpr uint32_t kCDataMagic = 0x46464963;  // "cIFF"

enum CDataFlags : uint8_t {
  kOwned = 1,  // payload lives inside this userdata
  kCtype = 2,  // a ctype object: names a type, holds no value
  kRef = 4,    // payload is memory owned elsewhere (anchored in user value 1)
};

// A cdata userdata. User value 1 anchors the owner of the memory (for
// references and derived pointers), user value 2 holds an ffi.gc finalizer.
struct CData {
  uint32_t magic = kCDataMagic;
  uint8_t flags = 0;
  const CType* type = nullptr;
  unsigned char* ptr = nullptr;  // the value (scalars, pointers) or the object (aggregates)
  size_t size = 0;               // bytes at ptr
  int64_t count = -1;            // element count of a variable-length array or struct
  uintptr_t lo = 0, hi = 0;      // pointers: the memory they may reach, when known (hi == 0: unknown)
};

struct CallInfo;
struct Callback;

enum class Conv : uint8_t {
  Implicit,  // assignment, initializer or argument: C's implicit conversions
  Cast,      // ffi.cast: also integers <-> pointers and any pointer type
};

struct FfiState {
  TypeRegistry reg;
  lua_State* main = nullptr;
  lua_State* caller = nullptr;  // the thread inside the current C call
  int callDepth = 0;
  int savedErrno = 0;
  const void* mtCData = nullptr;  // metatable identities
  const void* mtCDataGc = nullptr;
  int refMtCData = LUA_NOREF, refMtCDataGc = LUA_NOREF, refMetatypes = LUA_NOREF, refImplicitCallbacks = LUA_NOREF,
      refTypeCache = LUA_NOREF;                    // type text -> parsed type (light userdata)
  std::unordered_map<uint32_t, bool> hasMetatype;  // type id -> a metatable was set
  std::deque<CallInfo*> calls;
  std::vector<Callback*> callbacks;
  std::unordered_map<const void*, Callback*> callbackByCode;
  std::unordered_map<uint32_t, ffi_type*> recordTypes;
  std::deque<std::vector<ffi_type*>> ffiElements;
  std::deque<ffi_type> ffiTypes;
  std::string pendingError;  // a Lua error raised inside a callback, re-raised after the C call
  bool hasPendingError = false;
  std::vector<void*> libs;
};

FfiState* GetState(lua_State* L);

// Addresses below this are never valid objects: NULL plus a small offset.
constexpr uintptr_t kLowestAddress = 4096;  // from upvalue 1 of every module function

// cdata objects
CData* ToCData(lua_State* L, int idx);  // null when the value is no cdata
CData* NewCData(lua_State* L, FfiState* st, const CType* t, size_t size, int64_t count = -1);
CData* NewCtype(lua_State* L, FfiState* st, const CType* t);
void PushPointer(lua_State* L, FfiState* st, const CType* ptrType, const void* addr, uintptr_t lo, uintptr_t hi,
                 int anchor);
// The size an object of `t` takes with `count` elements in its variable part.
bool ObjectSize(const CType* t, int64_t count, size_t& size);
// Type from a Lua value: a type text, a ctype or a cdata. Raises a Lua error.
const CType* CheckCType(lua_State* L, FfiState* st, int idx);
// Marks the cdata at idx for finalization when its type has a __gc metamethod.
void ApplyTypeFinalizer(lua_State* L, FfiState* st, int idx, const CType* t);
// Pushes the metatable set with ffi.metatype for t (or a pointer to it); false when none.
bool PushMetatype(lua_State* L, FfiState* st, const CType* t);

// A member by name, looking into anonymous members; `offset` grows by its offset.
const CField* FindField(const CType* rec, const char* name, size_t& offset);

// Conversions. Both raise Lua errors: no C++ object may be live in callers.
void ToC(lua_State* L, FfiState* st, int idx, const CType* t, void* dst, Conv mode, int64_t count = -1);
void PushC(lua_State* L, FfiState* st, const CType* t, const void* src, int anchor);
// Initializes a fresh zeroed object from the Lua values [first, first + n).
void InitObject(lua_State* L, FfiState* st, const CType* t, unsigned char* dst, int64_t count, int first, int n);
// The address a cdata, string or pointer-like value refers to (for ffi.string/copy/fill).
const void* ValueAddress(lua_State* L, FfiState* st, int idx, size_t* limit);
[[noreturn]] void ConvError(lua_State* L, int idx, const CType* t);
// A Lua error whose message names a type: `fmt` holds one "%s".
[[noreturn]] void ErrorWithType(lua_State* L, const char* fmt, const CType* t);
uint64_t ReadIntBits(const CType* u, const void* p);
void WriteIntBits(const CType* u, void* p, uint64_t v);
double ReadFloat(const CType* u, const void* p);
void WriteFloat(const CType* u, void* p, double d);
uint64_t DoubleToBits(double d, bool toUnsigned);
uint64_t ReadBits(const unsigned char* p, const CField& f);
void WriteBits(unsigned char* p, const CField& f, uint64_t v);
void WriteField(lua_State* L, FfiState* st, int idx, unsigned char* rec, const CField& f, size_t baseOffset,
                int64_t count);
std::string CDataTypeName(lua_State* L, int idx);

// Calls and callbacks (FfiCall.cpp).
int CallCData(lua_State* L, FfiState* st, CData* fn);
// A C function pointer running the Lua function at idx, typed `fnType` (a function type).
void* MakeCallback(lua_State* L, FfiState* st, int idx, const CType* fnType, bool permanent);
Callback* FindCallback(FfiState* st, const void* code);
int CallbackMethod(lua_State* L, FfiState* st, Callback* cb, const char* name);
void FreeCallState(FfiState* st);

// Metamethods of cdata (CData.cpp) and the module (LuaFfi.cpp).
void RegisterCDataMetatables(lua_State* L, FfiState* st);
void SetStateUpvalueFuncs(lua_State* L, FfiState* st, const luaL_Reg* fns);

}  // namespace luamods::ffi
