#pragma once
// Internal: thin out-of-line wrappers over the Lua C API, so the binding
// templates compile without the Lua headers, plus the shared argument-check
// runtime and the one place where C++ exceptions become Lua errors.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct lua_State;

namespace engine {
class Object;
struct ObjectLife;
}  // namespace engine

namespace luabind {

using CFunction = int (*)(lua_State*);

// An error reported to native callers (a failed script call through a
// ScriptObject, a missing script function, a type that is not bound).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

struct ClassInfo;
struct NameInfo;

// Lua type tags; the same numbers as the C API's LUA_T* (checked in Api.cpp).
enum LuaType : int {
  kTNone = -1,
  kTNil = 0,
  kTBoolean = 1,
  kTLightUserdata = 2,
  kTNumber = 3,
  kTString = 4,
  kTTable = 5,
  kTFunction = 6,
  kTUserdata = 7,
  kTThread = 8,
};

int Top(lua_State* L);
void SetTop(lua_State* L, int top);
int AbsIndex(lua_State* L, int idx);
int TypeOf(lua_State* L, int idx);
bool IsInteger(lua_State* L, int idx);
void Pop(lua_State* L, int n);
void PushNil(lua_State* L);
void PushBoolean(lua_State* L, bool b);
void PushInteger(lua_State* L, int64_t i);
void PushNumber(lua_State* L, double d);
void PushBytes(lua_State* L, const char* data, size_t size);
void PushValueCopy(lua_State* L, int idx);
void NewTable(lua_State* L, int narr, int nrec);
void RawSetIndex(lua_State* L, int table, int64_t i);      // pops the value
int RawGetIndex(lua_State* L, int table, int64_t i);       // pushes; returns its type
void RawSetField(lua_State* L, int table, std::string_view key);  // pops the value
size_t RawLength(lua_State* L, int idx);
bool Next(lua_State* L, int table);
bool ToBoolean(lua_State* L, int idx);
double ToNumber(lua_State* L, int idx);
int64_t ToInteger(lua_State* L, int idx);
std::string_view ToBytes(lua_State* L, int idx);  // strings (and numbers, converted in place)

// A bad argument: which stack slot, what was expected and, when the value on
// the stack does not tell it, what came.
struct ArgError {
  int index;
  std::string expected;
  std::string got;
};

[[noreturn]] void ThrowArg(lua_State* L, int idx, const char* expected);
[[noreturn]] void ThrowRange(int idx, const char* typeName);
bool CheckBoolean(lua_State* L, int idx);
int64_t CheckInteger(lua_State* L, int idx);
double CheckNumber(lua_State* L, int idx);
std::string_view CheckBytes(lua_State* L, int idx);
void CheckType(lua_State* L, int idx, int type, const char* expected);
// 2 when the value is an integer (or a float with an exact integer value: 1), 0 otherwise.
int ScoreInteger(lua_State* L, int idx);
// A short type description of a stack value: "nil", "number", or a bound class name.
std::string Describe(lua_State* L, int idx);

// Native objects on the Lua side: full userdata that starts with a Box.
enum class Kind : uint8_t { Value, Shared, Object, Borrowed };

struct Box {
  uint64_t magic;
  const ClassInfo* cls;   // the class the pointer is typed as (most derived bound)
  void* ptr;              // the object (inside the storage for Value boxes)
  engine::ObjectLife* life;  // engine objects: the life token kept by the storage
  Kind kind;
};
inline constexpr uint64_t kBoxMagic = 0x6865617274684278ull;
inline constexpr size_t kBoxHeader = 48;  // keeps the storage 16-byte aligned
static_assert(sizeof(Box) <= kBoxHeader);

// Pushes a new box of `cls` with `storage` bytes after the header; returns the box.
Box* NewBox(lua_State* L, const ClassInfo* cls, Kind kind, size_t storage);
inline void* Storage(Box* box) { return reinterpret_cast<char*>(box) + kBoxHeader; }
Box* ToBox(lua_State* L, int idx);  // null when the value is not one of our boxes
// Converts a box's pointer to `want` (a base or the class itself); null when unrelated.
void* CastTo(const ClassInfo* from, void* ptr, const ClassInfo* want);
// The object at `idx` as `want`; throws ArgError, or the destroyed-object error.
void* CheckSelf(lua_State* L, int idx, const ClassInfo* want);
void* CheckInstance(lua_State* L, int idx, const ClassInfo* want, bool allowNil);
// Non-throwing: the pointer, or null when not convertible (dead objects: null).
void* ToInstance(lua_State* L, int idx, const ClassInfo* want);
// Pushes an engine object as a weak handle (nil for null).
void PushEngineObject(lua_State* L, const ClassInfo* cls, void* ptr, const engine::Object* object);
void PushBorrowed(lua_State* L, const ClassInfo* cls, void* ptr);
// The stored callable of the Overload in upvalue 1 of the running C closure.
const void* UpvalueData(lua_State* L);
// Throws Error when T was never bound.
const ClassInfo* Require(const ClassInfo* cls, const char* typeName);
// The bound class for a dynamic type; null when that type is not bound.
const ClassInfo* FindClass(const std::type_info& type);
// The most derived bound class of an engine object (its own class, or the
// deepest bound class it derives from when its own is not bound), with the
// object's address as that class in `ptr`; null when no bound class fits.
const ClassInfo* FindClassFor(const engine::Object* object, void** ptr);

// The exception boundary: called from inside a catch block, pushes the error
// message for the exception being handled.
void PushCurrentError(lua_State* L, const NameInfo* where);
// Raises the error on top of the stack (never returns).
int RaiseError(lua_State* L);

// Runs `fn(L, where)`, which may throw; any exception becomes a Lua error raised
// only after the catch block has ended, so no C++ destructor is jumped over.
template <class Fn>
inline int Boundary(lua_State* L, Fn&& fn) {
  const NameInfo* where = nullptr;
  int results;
  try {
    results = fn(L, where);
  } catch (...) {
    PushCurrentError(L, where);
    results = -1;
  }
  if (results < 0) return RaiseError(L);
  return results;
}

// Debug-build stack balance check: the scope must leave `expected` more values
// on the stack than it found (usually 0).
class StackCheck {
 public:
#ifdef HEARTH_DEBUG
  StackCheck(lua_State* L, int expected = 0, const char* where = "") : m_L(L), m_top(Top(L) + expected), m_where(where) {}
  ~StackCheck();
 private:
  lua_State* m_L;
  int m_top;
  const char* m_where;
#else
  StackCheck(lua_State*, int = 0, const char* = "") {}
#endif
};

// Writes a diagnostic line to the engine log.
void Report(const std::string& text);

}  // namespace detail
}  // namespace luabind
