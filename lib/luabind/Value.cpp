// References into a state, protected calls and the dynamic Value type.
#include "lib/luabind/Value.h"

#include <cmath>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lib/luabind/State.h"
#include "lib/luabind/detail/Internal.h"
#include "lib/luabind/detail/Registry.h"

namespace luabind {

namespace detail {

// Moves values between C++ and Lua and keeps Lua values alive for native code through registry
// references. Calls go through BeginCall, which pushes the traceback handler and the function,
// then the pushed arguments, then FinishCall, which runs the function, collects results and
// restores the stack. Table reads and writes run small thunks under a protected call, so errors
// from metamethods become return values. Each reference shares a link with its State, and a null
// `L` in that link turns it inert. Value::FromStack and Value::Push are the two directions of
// conversion that the rest builds on.
std::shared_ptr<StateLink> LinkOf(lua_State* L) {
  State* s = State::From(L);
  return s ? s->Link() : nullptr;
}

// The message handler of every protected call: keeps the message and a
// traceback apart as {message, traceback}.
int Traceback(lua_State* L) {
  const char* msg = nullptr;
  if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
    msg = lua_tostring(L, 1);
  } else if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
    msg = lua_tostring(L, -1);
  } else {
    // The last resort for error objects such as nil or a plain table, so the handler still has
    // text to store.
    msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  lua_createtable(L, 2, 0);
  lua_pushstring(L, msg);
  lua_rawseti(L, -2, 1);
  // Level 1 leaves this handler itself out of the traceback.
  luaL_traceback(L, L, nullptr, 1);
  lua_rawseti(L, -2, 2);
  return 1;
}

// Called with the table at 1 and the key on top; lua_gettable replaces the key with the value,
// which is the single result.
int GetThunk(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

int SetThunk(lua_State* L) {
  lua_settable(L, 1);
  return 0;
}

void ReadError(lua_State* L, int idx, CallResult& r) {
  // The index is made absolute because the pushes below would shift a relative one such as -1.
  idx = lua_absindex(L, idx);
  if (lua_type(L, idx) == LUA_TTABLE) {
    lua_rawgeti(L, idx, 1);
    lua_rawgeti(L, idx, 2);
    size_t n = 0;
    const char* s = lua_tolstring(L, -2, &n);
    if (s) r.error.assign(s, n);
    s = lua_tolstring(L, -1, &n);
    if (s) r.traceback.assign(s, n);
    lua_pop(L, 2);
  } else {
    // Not every error arrives as the handler's table: Lua skips the message handler for memory
    // errors, and loading errors never meet one.
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    r.error = s ? std::string(s, n) : std::string("unknown error");
  }
}

// On success `base` is the handler's stack index and the function sits just above it. On null
// nothing was pushed and `base` is unchanged.
lua_State* BeginCall(const Ref& fn, int& base) {
  lua_State* L = fn.Handle();
  if (!L || !lua_checkstack(L, LUA_MINSTACK)) return nullptr;
  lua_pushcfunction(L, Traceback);
  base = lua_gettop(L);
  fn.Push(L);
  return L;
}

CallResult FinishCall(lua_State* L, int base, int nargs, bool wantResults) {
  CallResult r;
  int status = lua_pcall(L, nargs, wantResults ? LUA_MULTRET : 0, base);
  if (status == LUA_OK) {
    r.ok = true;
    if (wantResults) {
      // The results replace the function and its arguments, starting above the handler. With base
      // = 5 and three results they are at 6, 7 and 8, so top - base = 3; the cut to 4 then removes
      // them and the handler.
      int top = lua_gettop(L);
      r.values.reserve(static_cast<size_t>(top - base));
      for (int i = base + 1; i <= top; ++i) r.values.push_back(Value::FromStack(L, i));
    }
  } else {
    ReadError(L, -1, r);
  }
  lua_settop(L, base - 1);
  return r;
}

CallResult AbortCall(lua_State* L, int base, const std::string& error) {
  // A `base` of 0 means BeginCall pushed nothing, so there is nothing to unwind.
  if (L && base > 0) lua_settop(L, base - 1);
  CallResult r;
  r.error = error;
  return r;
}

CallResult ClosedResult() {
  CallResult r;
  r.error = "state closed";
  return r;
}

// The value is left on the stack only when this returns true, and the caller must then pop it.
bool PushField(const Ref& table, lua_State* L, std::string_view key) {
  lua_pushcfunction(L, GetThunk);
  table.Push(L);
  lua_pushlstring(L, key.data(), key.size());
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

bool PushIndex(const Ref& table, lua_State* L, int64_t index) {
  lua_pushcfunction(L, GetThunk);
  table.Push(L);
  lua_pushinteger(L, index);
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

namespace {
bool SetFromTop(const Ref& table, lua_State* L) {  // stack: ..., value, key
  // With the key at 7 and the value at 6, both are copied above the thunk as its arguments, and
  // the final cut to 5 drops the originals whether or not the write worked.
  int keyIdx = lua_gettop(L);
  lua_pushcfunction(L, SetThunk);
  table.Push(L);
  lua_pushvalue(L, keyIdx);
  lua_pushvalue(L, keyIdx - 1);
  bool ok = lua_pcall(L, 3, 0, 0) == LUA_OK;
  lua_settop(L, keyIdx - 2);
  return ok;
}
}  // namespace

bool SetFieldFromTop(const Ref& table, lua_State* L, std::string_view key) {
  lua_pushlstring(L, key.data(), key.size());
  return SetFromTop(table, L);
}

void* ObjectOf(const NativeObject& o, const ClassInfo* want) {
  if (!o.cls || !o.ptr) return nullptr;
  // The keep pointer holds only the life record, not the object; a null `object` in it means there
  // is nothing left to hand out.
  if (o.kind == Kind::Object) {
    auto* life = static_cast<engine::ObjectLife*>(o.keep.get());
    if (!life || !life->object) return nullptr;
  }
  // A copy that lives in a userdata is gone with its state.
  if (o.kind == Kind::Value && !o.keep && !o.ref.IsValid()) return nullptr;
  return CastTo(o.cls, o.ptr, want);
}

}  // namespace detail

// ---- Ref

Ref::Ref(const Ref& other) : m_link(other.m_link) {
  // Each copy takes its own registry slot, so either one can release its slot without affecting
  // the other.
  if (other.IsValid()) {
    lua_State* L = m_link->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, other.m_ref);
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
}

// The source gives up its slot number; otherwise both destructors would release the same slot.
Ref::Ref(Ref&& other) noexcept : m_link(std::move(other.m_link)), m_ref(other.m_ref) { other.m_ref = LUA_NOREF; }

Ref& Ref::operator=(const Ref& other) {
  if (this != &other) {
    // The copy is made before the old reference is dropped, and the move assignment then releases
    // the old slot.
    Ref copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Ref& Ref::operator=(Ref&& other) noexcept {
  if (this != &other) {
    Reset();
    m_link = std::move(other.m_link);
    m_ref = other.m_ref;
    other.m_ref = LUA_NOREF;
  }
  return *this;
}

Ref::~Ref() { Reset(); }

// Negative numbers are not slots: LUA_NOREF is -2 and LUA_REFNIL is -1.
bool Ref::IsValid() const { return m_link && m_link->L && m_ref >= 0; }

void Ref::Reset() {
  // The slot is released only while the state is open; after closing, the registry no longer
  // exists.
  if (IsValid()) luaL_unref(m_link->L, LUA_REGISTRYINDEX, m_ref);
  m_ref = LUA_NOREF;
  m_link.reset();
}

lua_State* Ref::Handle() const { return IsValid() ? m_link->L : nullptr; }

Ref Ref::FromStack(lua_State* L, int idx) {
  Ref r;
  int t = lua_type(L, idx);
  // Nil is held as an empty reference, which Push turns back into nil, so no registry slot is
  // spent on it.
  if (t == LUA_TNIL || t == LUA_TNONE) return r;
  r.m_link = detail::LinkOf(L);
  if (!r.m_link || !r.m_link->L) {
    r.m_link.reset();
    return r;
  }
  // luaL_ref pops what it stores, so it gets a copy and the caller's stack stays as it was.
  lua_pushvalue(L, idx);
  r.m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return r;
}

// `L` may be a coroutine, since all threads of a state share the registry, but it must belong to
// the state this reference came from.
void Ref::Push(lua_State* L) const {
  if (IsValid())
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
  else
    lua_pushnil(L);
}

bool Ref::operator==(const Ref& other) const {
  // Two empty references are equal, and an empty one never equals a valid one. Valid ones are
  // compared by raw identity, without `__eq`.
  if (!IsValid() || !other.IsValid()) return IsValid() == other.IsValid();
  if (m_link != other.m_link) return false;
  lua_State* L = m_link->L;
  Push(L);
  other.Push(L);
  bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same;
}

std::string CallResult::Text() const { return traceback.empty() ? error : error + "\n" + traceback; }

// ---- FunctionRef

CallResult FunctionRef::CallList(std::span<const Value> args, bool wantResults) const {
  int base = 0;
  lua_State* L = detail::BeginCall(*this, base);
  if (!L) return detail::ClosedResult();
  // BeginCall reserved only the basic room, so a long list needs more: 30 arguments ask for 30 +
  // LUA_MINSTACK slots. On failure AbortCall removes the handler and the function.
  if (!lua_checkstack(L, static_cast<int>(args.size()) + LUA_MINSTACK))
    return detail::AbortCall(L, base, "too many arguments");
  for (const Value& v : args) v.Push(L);
  return detail::FinishCall(L, base, static_cast<int>(args.size()), wantResults);
}

// ---- TableRef

Value TableRef::Get(std::string_view key) const {
  lua_State* L = Handle();
  if (!L || !detail::PushField(*this, L, key)) return Value();
  Value v = Value::FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

Value TableRef::Get(int64_t index) const {
  lua_State* L = Handle();
  if (!L || !detail::PushIndex(*this, L, index)) return Value();
  Value v = Value::FromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

bool TableRef::Set(std::string_view key, const Value& value) const {
  lua_State* L = Handle();
  if (!L) return false;
  // The value goes first and the key on top of it, the order SetFromTop expects; it removes both.
  value.Push(L);
  return detail::SetFieldFromTop(*this, L, key);
}

bool TableRef::Set(int64_t index, const Value& value) const {
  lua_State* L = Handle();
  if (!L) return false;
  value.Push(L);
  lua_pushinteger(L, index);
  return detail::SetFromTop(*this, L);
}

size_t TableRef::Length() const {
  lua_State* L = Handle();
  if (!L) return 0;
  Push(L);
  size_t n = lua_type(L, -1) == LUA_TTABLE ? lua_rawlen(L, -1) : 0;
  lua_pop(L, 1);
  return n;
}

void TableRef::ForEach(const std::function<void(const Value&, const Value&)>& visit) const {
  lua_State* L = Handle();
  if (!L) return;
  int top = lua_gettop(L);
  Push(L);
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_settop(L, top);
    return;
  }
  int t = lua_gettop(L);
  // A nil key starts the traversal. Each lua_next call pops the previous key and pushes the next
  // pair, or pushes nothing at the end.
  lua_pushnil(L);
  try {
    while (lua_next(L, t)) {
      Value k = Value::FromStack(L, -2);
      Value v = Value::FromStack(L, -1);
      // Only the value is popped, because lua_next needs the key to continue. The visitor may
      // change existing fields, but Lua forbids adding new keys during a traversal.
      lua_pop(L, 1);
      visit(k, v);
    }
  } catch (...) {
    // The key and the table are still on the stack when a visitor throws, so they are dropped
    // before the exception goes on.
    lua_settop(L, top);
    throw;
  }
  lua_settop(L, top);
}

bool TableRef::PushMethod(lua_State* L, std::string_view name) const {
  if (!detail::PushField(*this, L, name)) return false;
  // Only real functions pass; a table made callable through `__call` is refused.
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// ---- Value

Value Value::FromRef(Ref r) {
  Value v;
  v.m_v = std::move(r);
  return v;
}

// As in Lua, 0 and the empty string count as true.
bool Value::Truthy() const {
  if (IsNil()) return false;
  if (const bool* b = std::get_if<bool>(&m_v)) return *b;
  return true;
}

// No truthiness here: an integer 1 gives the fallback, not true.
bool Value::AsBool(bool fallback) const {
  const bool* b = std::get_if<bool>(&m_v);
  return b ? *b : fallback;
}

std::optional<int64_t> Value::ToInteger() const {
  if (const int64_t* i = std::get_if<int64_t>(&m_v)) return *i;
  if (const double* d = std::get_if<double>(&m_v)) {
    // 3.0 gives 3 and 3.5 gives nothing. NaN fails the first comparison and infinity the range
    // test. The upper bound is exclusive because 2^63 is one more than the largest int64_t.
    if (std::floor(*d) == *d && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0)
      return static_cast<int64_t>(*d);
  }
  return std::nullopt;
}

// Numeric strings are not parsed and give the fallback. Integers beyond 2^53 may lose precision in
// a double.
double Value::AsNumber(double fallback) const {
  if (const int64_t* i = std::get_if<int64_t>(&m_v)) return static_cast<double>(*i);
  if (const double* d = std::get_if<double>(&m_v)) return *d;
  return fallback;
}

const std::string& Value::AsString() const {
  // Static, so the returned reference stays valid when there is no string. Otherwise it points
  // into this Value and lasts only as long as its string is unchanged.
  static const std::string empty;
  const std::string* s = std::get_if<std::string>(&m_v);
  return s ? *s : empty;
}

TableRef Value::AsTable() const {
  const TableRef* t = std::get_if<TableRef>(&m_v);
  return t ? *t : TableRef();
}

FunctionRef Value::AsFunction() const {
  const FunctionRef* f = std::get_if<FunctionRef>(&m_v);
  return f ? *f : FunctionRef();
}

void Value::Push(lua_State* L) const {
  // The Type enumerators follow the order of the variant's alternatives, so the two lists must
  // change together. Callers such as CallList count on one pushed value per Value.
  switch (GetType()) {
    case Type::Nil: lua_pushnil(L); break;
    case Type::Boolean: lua_pushboolean(L, std::get<bool>(m_v)); break;
    case Type::Integer: lua_pushinteger(L, std::get<int64_t>(m_v)); break;
    case Type::Number: lua_pushnumber(L, std::get<double>(m_v)); break;
    case Type::String: {
      const std::string& s = std::get<std::string>(m_v);
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case Type::Table: std::get<TableRef>(m_v).Push(L); break;
    case Type::Function: std::get<FunctionRef>(m_v).Push(L); break;
    case Type::Other: std::get<Ref>(m_v).Push(L); break;
    case Type::Object: {
      const NativeObject& o = std::get<NativeObject>(m_v);
      // An object that came from Lua goes back as the same userdata, so its identity in scripts is
      // kept.
      if (o.ref.IsValid()) {
        o.ref.Push(L);
        break;
      }
      if (!o.cls || !o.ptr) {
        lua_pushnil(L);
        break;
      }
      using detail::Kind;
      switch (o.kind) {
        case Kind::Object: {
          detail::Box* box = detail::NewBox(L, o.cls, Kind::Object, sizeof(std::shared_ptr<engine::ObjectLife>));
          auto* life = new (detail::Storage(box))
              std::shared_ptr<engine::ObjectLife>(std::static_pointer_cast<engine::ObjectLife>(o.keep));
          // The shared pointer constructed in the box's storage keeps the life record alive; this
          // raw pointer is a direct way to it.
          box->life = life->get();
          box->ptr = o.ptr;
          break;
        }
        case Kind::Shared: {
          detail::Box* box = detail::NewBox(L, o.cls, Kind::Shared, sizeof(std::shared_ptr<void>));
          // The box becomes a co-owner, so the object outlives the Value for as long as the
          // userdata holds its share.
          new (detail::Storage(box)) std::shared_ptr<void>(o.keep);
          box->ptr = o.ptr;
          break;
        }
        case Kind::Value: {
          if (!o.cls->copy) {
            lua_pushnil(L);
            break;
          }
          detail::Box* box = detail::NewBox(L, o.cls, Kind::Value, o.cls->size);
          o.cls->copy(detail::Storage(box), o.ptr);
          // The pointer must name the copy inside the userdata, not `o.ptr`, whose object may be
          // gone once the Value is.
          box->ptr = detail::Storage(box);
          break;
        }
        case Kind::Borrowed: detail::PushBorrowed(L, o.cls, o.ptr); break;
      }
      break;
    }
  }
}

Value Value::FromStack(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL: return Value();
    case LUA_TBOOLEAN: return Value(static_cast<bool>(lua_toboolean(L, idx)));
    case LUA_TNUMBER:
      // Lua's number subtypes are kept: 3 becomes Integer and 3.0 becomes Number.
      if (lua_isinteger(L, idx)) return Value(static_cast<int64_t>(lua_tointeger(L, idx)));
      return Value(static_cast<double>(lua_tonumber(L, idx)));
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      return Value(std::string(s, n));
    }
    case LUA_TTABLE: return Value(TableRef(Ref::FromStack(L, idx)));
    case LUA_TFUNCTION: return Value(FunctionRef(Ref::FromStack(L, idx)));
    case LUA_TUSERDATA:
      if (detail::Box* box = detail::ToBox(L, idx)) {
        NativeObject o;
        // The reference keeps the userdata from being collected, which matters for Kind::Value,
        // where `ptr` may point into the userdata's own storage and no `keep` is set.
        o.ref = Ref::FromStack(L, idx);
        o.cls = box->cls;
        o.ptr = box->ptr;
        o.kind = box->kind;
        if (box->kind == detail::Kind::Object)
          o.keep = *static_cast<std::shared_ptr<engine::ObjectLife>*>(detail::Storage(box));
        else if (box->kind == detail::Kind::Shared)
          o.keep = *static_cast<std::shared_ptr<void>*>(detail::Storage(box));
        return Value(std::move(o));
      }
      // Userdata without a box is held as a plain reference, as are threads and light userdata.
      [[fallthrough]];
    default: return FromRef(Ref::FromStack(L, idx));
  }
}

}  // namespace luabind
