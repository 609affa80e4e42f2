// Calls into C through libffi and callbacks from C into Lua through libffi
// closures. Each function type keeps one prepared call interface (the cif
// and where each argument goes), so a call allocates nothing.
#include <cerrno>
#include <cstring>

#include "lib/luamods/ffi/FfiState.h"

namespace luamods::ffi {

struct CallInfo {
  ffi_cif cif;
  ffi_type* ret = nullptr;
  std::vector<ffi_type*> argTypes;
  std::vector<size_t> argOffsets;  // into the argument buffer
  std::vector<uint8_t> plan;       // fast conversion of the common argument kinds
  std::vector<const CType*> paramU;
  uint8_t direct = 0;  // a Direct kind: called without libffi
  uint8_t retPlan = 0;
  size_t argBytes = 0;
  size_t retBytes = 0;
  bool ok = false;
  char error[200] = {0};
};

struct Callback {
  FfiState* st = nullptr;
  ffi_closure* closure = nullptr;
  void* code = nullptr;
  const CType* fnType = nullptr;
  CallInfo* call = nullptr;
  int fnRef = LUA_NOREF;
  bool freed = false;
};

namespace {

constexpr int kMaxStackArgs = 32;
constexpr size_t kStackArgBytes = 512;

ffi_type* ScalarFfiType(const CType* u) {
  switch (u->kind) {
    case Kind::Void:
      return &ffi_type_void;
    case Kind::Bool:
      return &ffi_type_uint8;
    case Kind::Int:
    case Kind::Enum:
      switch (u->size) {
        case 1:
          return u->isUnsigned ? &ffi_type_uint8 : &ffi_type_sint8;
        case 2:
          return u->isUnsigned ? &ffi_type_uint16 : &ffi_type_sint16;
        case 4:
          return u->isUnsigned ? &ffi_type_uint32 : &ffi_type_sint32;
        default:
          return u->isUnsigned ? &ffi_type_uint64 : &ffi_type_sint64;
      }
    case Kind::Float:
      return u->size == 4 ? &ffi_type_float : u->size == 8 ? &ffi_type_double : &ffi_type_longdouble;
    case Kind::Pointer:
      return &ffi_type_pointer;
    default:
      return nullptr;
  }
}

// The libffi description of a type passed by value; null (with `why`) when
// libffi cannot pass it (unions, bit-fields, incomplete or variable types).
ffi_type* FfiTypeOf(FfiState* st, const CType* t, const char*& why) {
  const CType* u = t->U();
  if (ffi_type* s = ScalarFfiType(u)) return s;
  if (!u->IsRecord()) {
    why = "arrays and functions cannot be passed by value";
    return nullptr;
  }
  if (u->kind == Kind::Union) {
    why = "unions cannot be passed by value";
    return nullptr;
  }
  if (!u->complete || u->IsVarStruct()) {
    why = "incomplete or variable-length structs cannot be passed by value";
    return nullptr;
  }
  auto it = st->recordTypes.find(u->id);
  if (it != st->recordTypes.end()) return it->second;
  std::vector<ffi_type*> elems;
  for (const CField& f : u->fields) {
    if (f.isBitField) {
      why = "structs with bit-fields cannot be passed by value";
      return nullptr;
    }
    const CType* fu = f.type->U();
    int64_t n = 1;
    while (fu->kind == Kind::Array) {
      n *= fu->length;
      fu = fu->elem->U();
    }
    ffi_type* e = FfiTypeOf(st, fu, why);
    if (!e) return nullptr;
    for (int64_t i = 0; i < n; ++i) elems.push_back(e);
  }
  if (elems.empty()) {
    why = "empty structs cannot be passed by value";
    return nullptr;
  }
  if (u->packed) {
    why = "packed structs cannot be passed by value";
    return nullptr;
  }
  elems.push_back(nullptr);
  std::vector<ffi_type*>& stored = st->ffiElements.emplace_back(std::move(elems));
  ffi_type& ft = st->ffiTypes.emplace_back();
  ft.size = 0;
  ft.alignment = 0;
  ft.type = FFI_TYPE_STRUCT;
  ft.elements = stored.data();
  st->recordTypes[u->id] = &ft;
  return &ft;
}

size_t RoundUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

enum Plan : uint8_t { kPlanGeneric, kPlanInt, kPlanFloat, kPlanString };
enum RetPlan : uint8_t { kRetGeneric, kRetVoid, kRetInt, kRetUInt64, kRetDouble };

// Signatures called through a plain C function pointer type instead of
// ffi_call: every argument in an integer register (integers, enums, bools,
// pointers; at most 6) or every argument a double (at most 4), returning
// void, an integer class value or a double. On the two ABIs below these
// classes map one to one onto registers, so the call is exact.
enum Direct : uint8_t { kDirectNone, kDirectInt, kDirectDouble };

#if defined(__x86_64__) || defined(__aarch64__)
constexpr bool kDirectCalls = true;
#else
constexpr bool kDirectCalls = false;
#endif

bool IntClass(const CType* u) {
  return ((u->kind == Kind::Int || u->kind == Kind::Enum || u->kind == Kind::Bool) && u->size <= 8) ||
         u->kind == Kind::Pointer;
}

uint8_t DirectFor(const CType* fn) {
  if (!kDirectCalls || fn->variadic) return kDirectNone;
  const CType* r = fn->elem->U();
  bool intRet = r->kind == Kind::Void || IntClass(r);
  bool dblRet = r->kind == Kind::Void || (r->kind == Kind::Float && r->size == 8);
  bool allInt = fn->params.size() <= 6, allDbl = fn->params.size() <= 4;
  for (const CParam& p : fn->params) {
    const CType* u = p.type->U();
    allInt = allInt && IntClass(u);
    allDbl = allDbl && u->kind == Kind::Float && u->size == 8;
  }
  if (allInt && intRet) return kDirectInt;
  if (allDbl && dblRet && !fn->params.empty()) return kDirectDouble;
  return kDirectNone;
}

void CallDirectInt(void* fn, size_t n, const uint64_t* a, void* ret) {
  using U = uint64_t;
  U r = 0;
  switch (n) {
    case 0:
      r = reinterpret_cast<U (*)()>(fn)();
      break;
    case 1:
      r = reinterpret_cast<U (*)(U)>(fn)(a[0]);
      break;
    case 2:
      r = reinterpret_cast<U (*)(U, U)>(fn)(a[0], a[1]);
      break;
    case 3:
      r = reinterpret_cast<U (*)(U, U, U)>(fn)(a[0], a[1], a[2]);
      break;
    case 4:
      r = reinterpret_cast<U (*)(U, U, U, U)>(fn)(a[0], a[1], a[2], a[3]);
      break;
    case 5:
      r = reinterpret_cast<U (*)(U, U, U, U, U)>(fn)(a[0], a[1], a[2], a[3], a[4]);
      break;
    default:
      r = reinterpret_cast<U (*)(U, U, U, U, U, U)>(fn)(a[0], a[1], a[2], a[3], a[4], a[5]);
      break;
  }
  std::memcpy(ret, &r, sizeof r);
}

void CallDirectDouble(void* fn, size_t n, const double* a, void* ret) {
  using D = double;
  D r = 0;
  switch (n) {
    case 1:
      r = reinterpret_cast<D (*)(D)>(fn)(a[0]);
      break;
    case 2:
      r = reinterpret_cast<D (*)(D, D)>(fn)(a[0], a[1]);
      break;
    case 3:
      r = reinterpret_cast<D (*)(D, D, D)>(fn)(a[0], a[1], a[2]);
      break;
    default:
      r = reinterpret_cast<D (*)(D, D, D, D)>(fn)(a[0], a[1], a[2], a[3]);
      break;
  }
  std::memcpy(ret, &r, sizeof r);
}

uint8_t PlanFor(const CType* t) {
  const CType* u = t->U();
  if ((u->kind == Kind::Int || u->kind == Kind::Enum) && u->size <= 8) return kPlanInt;
  if (u->kind == Kind::Float && u->size <= 8) return kPlanFloat;
  if (u->kind == Kind::Pointer) {
    const CType* e = u->elem;
    const CType* eu = e->U();
    if (e->isConst && (eu->kind == Kind::Void || (eu->kind == Kind::Int && eu->size == 1))) return kPlanString;
  }
  return kPlanGeneric;
}

CallInfo* Prepare(FfiState* st, const CType* fn) {
  if (fn->call) return fn->call;
  CallInfo* ci = new CallInfo();
  st->calls.push_back(ci);
  fn->call = ci;
  const char* why = nullptr;
  const CType* ru = fn->elem->U();
  ci->ret = FfiTypeOf(st, ru, why);
  if (ru->kind == Kind::Void) ci->ret = &ffi_type_void;
  if (!ci->ret) {
    std::snprintf(ci->error, sizeof ci->error, "%s", why);
    return ci;
  }
  for (const CParam& p : fn->params) {
    ffi_type* a = FfiTypeOf(st, p.type, why);
    if (!a) {
      std::snprintf(ci->error, sizeof ci->error, "%s", why);
      return ci;
    }
    ci->argTypes.push_back(a);
    ci->plan.push_back(PlanFor(p.type));
    ci->paramU.push_back(p.type->U());
  }
  ffi_status s =
      ffi_prep_cif(&ci->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(ci->argTypes.size()), ci->ret, ci->argTypes.data());
  if (s != FFI_OK) {
    std::snprintf(ci->error, sizeof ci->error, "libffi cannot call this function type (status %d)",
                  static_cast<int>(s));
    return ci;
  }
  // Sizes are final after ffi_prep_cif (it lays out struct types).
  for (ffi_type* a : ci->argTypes) {
    ci->argBytes = RoundUp(ci->argBytes, std::max<size_t>(a->alignment, 8));
    ci->argOffsets.push_back(ci->argBytes);
    ci->argBytes += std::max<size_t>(a->size, 8);
  }
  ci->retBytes = std::max<size_t>(ci->ret->size, sizeof(ffi_arg));
  ci->direct = DirectFor(fn);
  if (ru->kind == Kind::Void)
    ci->retPlan = kRetVoid;
  else if ((ru->kind == Kind::Int || ru->kind == Kind::Enum) && !(ru->isUnsigned && ru->size == 8))
    ci->retPlan = kRetInt;
  else if ((ru->kind == Kind::Int || ru->kind == Kind::Enum) && ru->size == 8)
    ci->retPlan = kRetUInt64;
  else if (ru->kind == Kind::Float && ru->size == 8)
    ci->retPlan = kRetDouble;
  ci->ok = true;
  return ci;
}

// The C type a variadic argument is passed as (default argument promotions).
const CType* VarargType(lua_State* L, FfiState* st, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNUMBER:
      return st->reg.Base(lua_isinteger(L, idx) ? "int64_t" : "double");
    case LUA_TBOOLEAN:
      return st->reg.Base("int");
    case LUA_TSTRING:
      return st->reg.PointerTo(st->reg.Qualified(st->reg.Base("char"), true, false));
    case LUA_TNIL:
    case LUA_TLIGHTUSERDATA:
      return st->reg.PointerTo(st->reg.Void());
    case LUA_TUSERDATA: {
      CData* c = ToCData(L, idx);
      if (!c || (c->flags & kCtype)) return st->reg.PointerTo(st->reg.Void());
      const CType* u = c->type->U();
      if (u->kind == Kind::Float)
        return st->reg.Base(u->size == 4 ? "double" : u->size == 8 ? "double" : "long double");
      if (u->IsInteger() && u->size < 4) return st->reg.Base("int");
      if (u->kind == Kind::Array) return st->reg.PointerTo(u->elem);
      if (u->kind == Kind::Function) return st->reg.PointerTo(c->type);
      return c->type;
    }
    default:
      break;
  }
  luaL_error(L, "cannot pass a %s value as a variadic argument", luaL_typename(L, idx));
  return nullptr;
}

void PushResult(lua_State* L, FfiState* st, const CType* rt, void* ret) {
  const CType* ru = rt->U();
  if (ru->IsRecord()) {
    CData* c = NewCData(L, st, rt, ru->size);
    std::memcpy(c->ptr, ret, ru->size);
    ApplyTypeFinalizer(L, st, -1, rt);
    return;
  }
  PushC(L, st, rt, ret, 0);
}

}  // namespace

int CallCData(lua_State* L, FfiState* st, CData* fnc) {
  const CType* u = fnc->type->U();
  const CType* fn = u->kind == Kind::Function ? u : u->elem->U();
  void* addr;
  std::memcpy(&addr, fnc->ptr, sizeof addr);
  if (reinterpret_cast<uintptr_t>(addr) < kLowestAddress)
    return luaL_error(L, "attempt to call a NULL function pointer");
  CallInfo* ci = Prepare(st, fn);
  if (!ci->ok) {
    char fmt[260];
    std::snprintf(fmt, sizeof fmt, "cannot call '%%s': %s", ci->error);
    ErrorWithType(L, fmt, fn);
  }
  int nargs = lua_gettop(L) - 1;
  int nfixed = static_cast<int>(fn->params.size());
  if (nargs < nfixed || (!fn->variadic && nargs > nfixed))
    return luaL_error(L, "wrong number of arguments for function call (%d expected, got %d)", nfixed, nargs);
  int total = nargs;
  if (total > kMaxStackArgs) return luaL_error(L, "too many arguments for a C call (at most %d)", kMaxStackArgs);

  alignas(16) unsigned char stackBuf[kStackArgBytes];
  alignas(16) unsigned char retBuf[64];
  void* avalues[kMaxStackArgs];
  ffi_type* vtypes[kMaxStackArgs];
  const CType* ctypes[kMaxStackArgs];
  unsigned char* buf = stackBuf;
  ffi_cif varCif;
  ffi_cif* cif = &ci->cif;
  size_t need = ci->argBytes;
  if (fn->variadic && nargs > nfixed) {
    for (int i = 0; i < nfixed; ++i) {
      vtypes[i] = ci->argTypes[i];
      ctypes[i] = fn->params[i].type;
    }
    for (int i = nfixed; i < nargs; ++i) {
      ctypes[i] = VarargType(L, st, i + 2);
      const char* why = nullptr;
      vtypes[i] = FfiTypeOf(st, ctypes[i], why);
      if (!vtypes[i]) return luaL_error(L, "bad variadic argument #%d: %s", i + 1, why);
    }
    if (ffi_prep_cif_var(&varCif, FFI_DEFAULT_ABI, static_cast<unsigned>(nfixed), static_cast<unsigned>(nargs), ci->ret,
                         vtypes) != FFI_OK)
      return luaL_error(L, "libffi cannot prepare this variadic call");
    cif = &varCif;
    need = 0;
    for (int i = 0; i < nargs; ++i) need = RoundUp(need, 16) + std::max<size_t>(vtypes[i]->size, 8);
  }
  if (need > kStackArgBytes) buf = static_cast<unsigned char*>(lua_newuserdatauv(L, need + 16, 0));  // freed by the GC
  unsigned char* retp = retBuf;
  if (ci->retBytes > sizeof retBuf) retp = static_cast<unsigned char*>(lua_newuserdatauv(L, ci->retBytes, 0));

  if (cif == &ci->cif) {
    for (int i = 0; i < nargs; ++i) {
      void* slot = buf + ci->argOffsets[i];
      avalues[i] = slot;
      std::memset(slot, 0, 8);
      int idx = i + 2;
      switch (ci->plan[i]) {
        case kPlanInt:
          if (lua_isinteger(L, idx)) {
            WriteIntBits(ci->paramU[i], slot, static_cast<uint64_t>(lua_tointeger(L, idx)));
            continue;
          }
          break;
        case kPlanFloat:
          if (lua_type(L, idx) == LUA_TNUMBER) {
            WriteFloat(ci->paramU[i], slot, lua_tonumber(L, idx));
            continue;
          }
          break;
        case kPlanString:
          if (lua_type(L, idx) == LUA_TSTRING) {
            const char* p = lua_tostring(L, idx);
            std::memcpy(slot, &p, sizeof p);
            continue;
          }
          break;
        default:
          break;
      }
      ToC(L, st, idx, fn->params[i].type, slot, Conv::Implicit);
    }
  } else {
    size_t off = 0;
    for (int i = 0; i < nargs; ++i) {
      off = RoundUp(off, 16);
      void* slot = buf + off;
      std::memset(slot, 0, 8);
      ToC(L, st, i + 2, ctypes[i], slot, Conv::Implicit);
      avalues[i] = slot;
      off += std::max<size_t>(vtypes[i]->size, 8);
    }
  }

  lua_State* prev = st->caller;
  st->caller = L;
  ++st->callDepth;
  if (ci->direct == kDirectInt && cif == &ci->cif) {
    // Integers widened to a full register as the C compiler would pass them.
    uint64_t regs[6];
    for (int i = 0; i < nargs; ++i) {
      const CType* pu = ci->paramU[i];
      if (pu->kind == Kind::Pointer)
        std::memcpy(&regs[i], avalues[i], 8);
      else
        regs[i] = ReadIntBits(pu, avalues[i]);
    }
    CallDirectInt(addr, static_cast<size_t>(nargs), regs, retp);
  } else if (ci->direct == kDirectDouble && cif == &ci->cif) {
    double regs[4];
    for (int i = 0; i < nargs; ++i) std::memcpy(&regs[i], avalues[i], 8);
    CallDirectDouble(addr, static_cast<size_t>(nargs), regs, retp);
  } else {
    ffi_call(cif, FFI_FN(addr), retp, avalues);
  }
  st->savedErrno = errno;
  --st->callDepth;
  st->caller = prev;
  if (st->hasPendingError) {
    st->hasPendingError = false;
    lua_pushstring(L, st->pendingError.c_str());
    st->pendingError.clear();
    return lua_error(L);
  }
  switch (ci->retPlan) {
    case kRetVoid:
      return 0;
    case kRetInt:
      lua_pushinteger(L, static_cast<lua_Integer>(ReadIntBits(fn->elem->U(), retp)));
      return 1;
    case kRetUInt64: {
      uint64_t v;
      std::memcpy(&v, retp, sizeof v);
      if (v <= static_cast<uint64_t>(INT64_MAX)) {
        lua_pushinteger(L, static_cast<lua_Integer>(v));
        return 1;
      }
      PushResult(L, st, fn->elem, retp);
      return 1;
    }
    case kRetDouble: {
      double d;
      std::memcpy(&d, retp, sizeof d);
      lua_pushnumber(L, d);
      return 1;
    }
    default:
      PushResult(L, st, fn->elem, retp);
      return 1;
  }
}

// --- callbacks ------------------------------------------------------------

namespace {

struct CallbackFrame {
  Callback* cb;
  void* ret;
  void** args;
};

// Runs inside lua_pcall, so conversion errors are caught as well.
int CallbackBody(lua_State* L) {
  auto* fr = static_cast<CallbackFrame*>(lua_touserdata(L, 1));
  Callback* cb = fr->cb;
  FfiState* st = cb->st;
  const CType* fn = cb->fnType->U();
  if (cb->freed) return luaL_error(L, "bad callback: the callback was freed");
  luaL_checkstack(L, static_cast<int>(fn->params.size()) + 4, "callback arguments");
  lua_rawgeti(L, LUA_REGISTRYINDEX, cb->fnRef);
  for (size_t i = 0; i < fn->params.size(); ++i) {
    const CType* pt = fn->params[i].type;
    if (pt->U()->IsRecord()) {
      CData* c = NewCData(L, st, pt, pt->U()->size);
      std::memcpy(c->ptr, fr->args[i], pt->U()->size);
    } else {
      PushC(L, st, pt, fr->args[i], 0);
    }
  }
  lua_call(L, static_cast<int>(fn->params.size()), 1);
  const CType* ru = fn->elem->U();
  if (ru->kind == Kind::Void) return 0;
  alignas(16) unsigned char tmp[64] = {0};
  void* dst = ru->size <= sizeof tmp ? tmp : fr->ret;
  ToC(L, st, -1, fn->elem, dst, Conv::Implicit);
  if (dst == fr->ret) return 0;
  if ((ru->IsInteger()) && ru->size < sizeof(ffi_arg)) {
    // libffi wants small integer results widened to a full register.
    uint64_t v = ReadIntBits(ru, tmp);
    if (ru->isUnsigned) {
      ffi_arg w = static_cast<ffi_arg>(v);
      std::memcpy(fr->ret, &w, sizeof w);
    } else {
      ffi_sarg w = static_cast<ffi_sarg>(static_cast<int64_t>(v));
      std::memcpy(fr->ret, &w, sizeof w);
    }
  } else {
    std::memcpy(fr->ret, tmp, ru->size);
  }
  return 0;
}

void CallbackEntry(ffi_cif* cif, void* ret, void** args, void* user) {
  auto* cb = static_cast<Callback*>(user);
  FfiState* st = cb->st;
  std::memset(ret, 0, std::max<size_t>(cif->rtype->size, sizeof(ffi_arg)));
  lua_State* L = st->caller ? st->caller : st->main;
  int top = lua_gettop(L);
  if (!lua_checkstack(L, 4)) return;
  CallbackFrame fr{cb, ret, args};
  lua_pushcfunction(L, CallbackBody);
  lua_pushlightuserdata(L, &fr);
  int saved = errno;
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    if (!msg) msg = "error in callback";
    if (st->callDepth > 0 && !st->hasPendingError) {
      // Raised again in Lua once the C function returns.
      st->hasPendingError = true;
      st->pendingError = msg;
    } else if (!st->hasPendingError) {
      lua_warning(L, "[ffi] error in callback: ", 1);
      lua_warning(L, msg, 0);
    }
  }
  errno = saved;
  lua_settop(L, top);
}

}  // namespace

void* MakeCallback(lua_State* L, FfiState* st, int idx, const CType* fnType, bool permanent) {
  idx = lua_absindex(L, idx);
  if (permanent) {
    // One closure per Lua function and type: converting the same function
    // again (a callback argument in a loop) reuses it.
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->refImplicitCallbacks);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      lua_rawgeti(L, -1, fnType->U()->id);
      void* code = lua_touserdata(L, -1);
      lua_pop(L, 3);
      if (code) return code;
    } else {
      lua_pop(L, 2);
    }
  }
  CallInfo* ci = Prepare(st, fnType->U());
  if (!ci->ok) luaL_error(L, "cannot create a callback: %s", ci->error);
  auto* cb = new Callback();
  cb->st = st;
  cb->fnType = fnType;
  cb->call = ci;
  cb->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &cb->code));
  if (!cb->closure || ffi_prep_closure_loc(cb->closure, &ci->cif, CallbackEntry, cb, cb->code) != FFI_OK) {
    if (cb->closure) ffi_closure_free(cb->closure);
    delete cb;
    luaL_error(L, "cannot create a callback: out of executable memory");
  }
  st->callbacks.push_back(cb);
  st->callbackByCode[cb->code] = cb;
  lua_pushvalue(L, idx);
  cb->fnRef = luaL_ref(L, LUA_REGISTRYINDEX);
  if (permanent) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->refImplicitCallbacks);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, idx);
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    lua_pushlightuserdata(L, cb->code);
    lua_rawseti(L, -2, fnType->U()->id);
    lua_pop(L, 2);
  }
  return cb->code;
}

Callback* FindCallback(FfiState* st, const void* code) {
  auto it = st->callbackByCode.find(code);
  return it == st->callbackByCode.end() ? nullptr : it->second;
}

namespace {

int CallbackFree(lua_State* L) {
  FfiState* st = GetState(L);
  CData* c = ToCData(L, 1);
  void* code = nullptr;
  if (c) std::memcpy(&code, c->ptr, sizeof code);
  Callback* cb = c ? FindCallback(st, code) : nullptr;
  if (!cb) return luaL_error(L, "bad argument #1 (callback expected)");
  // The closure stays allocated (a late call from C then fails cleanly); the
  // Lua function is released.
  if (!cb->freed) {
    luaL_unref(L, LUA_REGISTRYINDEX, cb->fnRef);
    cb->fnRef = LUA_NOREF;
    cb->freed = true;
  }
  return 0;
}

int CallbackSet(lua_State* L) {
  FfiState* st = GetState(L);
  CData* c = ToCData(L, 1);
  void* code = nullptr;
  if (c) std::memcpy(&code, c->ptr, sizeof code);
  Callback* cb = c ? FindCallback(st, code) : nullptr;
  if (!cb) return luaL_error(L, "bad argument #1 (callback expected)");
  luaL_checktype(L, 2, LUA_TFUNCTION);
  if (cb->freed) return luaL_error(L, "bad callback: the callback was freed");
  lua_pushvalue(L, 2);
  lua_rawseti(L, LUA_REGISTRYINDEX, cb->fnRef);
  return 0;
}

}  // namespace

int CallbackMethod(lua_State* L, FfiState* st, Callback*, const char* name) {
  if (std::strcmp(name, "free") == 0) {
    lua_pushlightuserdata(L, st);
    lua_pushcclosure(L, CallbackFree, 1);
    return 1;
  }
  if (std::strcmp(name, "set") == 0) {
    lua_pushlightuserdata(L, st);
    lua_pushcclosure(L, CallbackSet, 1);
    return 1;
  }
  return luaL_error(L, "callback has no method '%s'", name);
}

void FreeCallState(FfiState* st) {
  for (Callback* cb : st->callbacks) {
    ffi_closure_free(cb->closure);
    delete cb;
  }
  st->callbacks.clear();
  st->callbackByCode.clear();
  for (CallInfo* ci : st->calls) delete ci;
  st->calls.clear();
}

}  // namespace luamods::ffi
