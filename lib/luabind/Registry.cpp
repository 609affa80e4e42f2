// The class registry, and how a state presents it: per class an instance
// metatable (methods, properties, metamethods) and a class table under `CS`
// (static members, constructors, nested classes).
#include "lib/luabind/detail/Registry.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "engine/core/Object.h"
#include "lib/luabind/detail/Internal.h"

namespace luabind::detail {

namespace {

// Entries sit behind unique_ptr, so a ClassInfo keeps its address while the vectors grow. byType,
// the light userdata given to Lua and the metatable keys in the Lua registry all rely on that
// address.
struct Registry {
  std::vector<std::unique_ptr<ClassInfo>> classes;
  std::unordered_map<std::type_index, ClassInfo*> byType;
  std::vector<std::unique_ptr<EnumInfo>> enums;
  std::vector<RegisterFn> blocks;
  bool ran = false;
};

// A function-local static is built on first use, so a Registrar constructed during static
// initialisation in another translation unit finds it ready whatever the initialisation order.
Registry& Reg() {
  static Registry r;
  return r;
}

// "Game.UI.Button" gives "Button"; a name without a dot comes back whole.
std::string LastSegment(const std::string& fullName) {
  size_t dot = fullName.rfind('.');
  return dot == std::string::npos ? fullName : fullName.substr(dot + 1);
}

}  // namespace

// The type is the key and the first declaration wins: declaring it again returns the existing
// entry and ignores the new fullName, so a class can be filled in from several places.
ClassInfo& DeclareClass(std::type_index type, const std::string& fullName) {
  Registry& r = Reg();
  auto it = r.byType.find(type);
  if (it != r.byType.end()) return *it->second;
  auto info = std::make_unique<ClassInfo>();
  info->fullName = fullName;
  info->name = LastSegment(fullName);
  info->type = type;
  ClassInfo* raw = info.get();
  r.classes.push_back(std::move(info));
  r.byType.emplace(type, raw);
  return *raw;
}

// Enums are keyed by name, not by C++ type, so a repeated name returns the same entry.
EnumInfo& DeclareEnum(const std::string& fullName) {
  for (auto& e : Reg().enums)
    if (e->fullName == fullName) return *e;
  Reg().enums.push_back(std::make_unique<EnumInfo>());
  Reg().enums.back()->fullName = fullName;
  return *Reg().enums.back();
}

// One Function per name collects the overloads declared under it. The list holds pointers, so the
// returned reference survives later additions.
Function& FindOrAdd(std::vector<std::unique_ptr<Function>>& list, const ClassInfo& cls, const std::string& name) {
  for (auto& f : list)
    if (f->name == name) return *f;
  auto f = std::make_unique<Function>();
  f->name = name;
  f->qualified = cls.fullName + "." + name;
  list.push_back(std::move(f));
  return *list.back();
}

// Unlike FindOrAdd, a repeated name replaces the earlier property in its slot. The earlier
// Property is destroyed then, so a reference to it must not be kept across a second declaration.
Property& AddProperty(std::vector<std::unique_ptr<Property>>& list, const ClassInfo& cls, const std::string& name) {
  auto p = std::make_unique<Property>();
  p->name = name;
  p->qualified = cls.fullName + "." + name;
  p->property = true;
  for (auto& existing : list) {
    if (existing->name == name) {
      existing = std::move(p);
      return *existing;
    }
  }
  list.push_back(std::move(p));
  return *list.back();
}

Registrar::Registrar(RegisterFn fn) {
  Registry& r = Reg();
  r.blocks.push_back(fn);
  if (r.ran) fn();  // registered after the first state (a late-loaded module)
}

// The blocks run on the first call and later calls return at once. InstallClasses reads what they
// declare, so this has to come before it.
void RunRegistrations() {
  Registry& r = Reg();
  if (r.ran) return;
  r.ran = true;
  for (size_t i = 0; i < r.blocks.size(); ++i) r.blocks[i]();
}

// Matches the exact type only; a type derived from a bound class gives null here, and FindClassFor
// covers that case for engine objects.
const ClassInfo* FindClass(const std::type_info& type) {
  Registry& r = Reg();
  auto it = r.byType.find(std::type_index(type));
  return it == r.byType.end() ? nullptr : it->second;
}

namespace {
// Length of the longest chain of bound bases: 0 for a class without bases, 1 for its direct
// subclass, and the larger value where several bases differ. The guard ends the recursion once it
// passes 16, so a cycle among the bases cannot run forever.
int InheritanceDepth(const ClassInfo* cls, int guard) {
  int depth = 0;
  if (guard > 16) return depth;
  for (const BaseLink& b : cls->bases)
    if (const ClassInfo* base = b.info()) depth = std::max(depth, 1 + InheritanceDepth(base, guard + 1));
  return depth;
}
}  // namespace

// A subclass bound nowhere (a game's own Behaviour) still presents the members
// of the deepest bound class it derives from, not only those of the static type.
// The scan runs only for unbound types and changes nothing, so it needs no lock.
const ClassInfo* FindClassFor(const engine::Object* object, void** ptr) {
  auto* o = const_cast<engine::Object*>(object);
  // typeid on the dereferenced object yields its dynamic type. When that type is bound, the
  // pointer handed out is the start of the complete object, which can differ from `object` under
  // multiple inheritance.
  if (const ClassInfo* exact = FindClass(typeid(*o))) {
    *ptr = dynamic_cast<void*>(o);
    return exact;
  }
  // If an object derives from bound classes of depth 0, 1 and 2, the one of depth 2 is taken. The
  // strict comparison keeps the earliest declared class among equal depths. With no match the
  // result is null and *ptr is left as it was.
  const ClassInfo* best = nullptr;
  int bestDepth = -1;
  for (const auto& c : Reg().classes) {
    if (!c->fromObject) continue;
    void* p = c->fromObject(o);
    if (!p) continue;
    int depth = InheritanceDepth(c.get(), 0);
    if (depth > bestDepth) {
      best = c.get();
      bestDepth = depth;
      *ptr = p;
    }
  }
  return best;
}

// Meant for a closure whose upvalue 1 is an Overload, as PushFunction makes for a single overload.
// Under Dispatch that upvalue is a Function, and the overload arrives as the argument of `call`
// instead.
const void* UpvalueData(lua_State* L) {
  auto* ov = static_cast<const Overload*>(lua_touserdata(L, lua_upvalueindex(1)));
  return ov ? ov->data.get() : nullptr;
}

namespace {

// ---- functions

std::string ArgumentList(lua_State* L, int first) {
  // With no arguments from `first` on, the loop does not run and the text is "()".
  std::string s = "(";
  for (int i = first; i <= lua_gettop(L); ++i) {
    if (i > first) s += ", ";
    s += Describe(L, i);
  }
  return s + ")";
}

// Several overloads under one name: the best-scoring one runs (the first of equals).
int Dispatch(lua_State* L) {
  return Boundary(L, [](lua_State* L, const NameInfo*& where) -> int {
    const auto* f = static_cast<const Function*>(lua_touserdata(L, lua_upvalueindex(1)));
    where = f;
    const Overload* chosen = nullptr;
    // Starting at -1 lets an overload that scores 0 still be chosen; a negative score rules it
    // out. The strict comparison below is what keeps the first of equals.
    int best = -1;
    for (const auto& ov : f->overloads) {
      int s = ov->score(L, ov->first);
      if (s > best) {
        best = s;
        chosen = ov.get();
      }
    }
    if (!chosen) {
      std::string message = "no overload of '" + f->qualified + "' matches the arguments " +
                            ArgumentList(L, f->overloads.front()->first) + "; candidates:";
      for (const auto& ov : f->overloads) message += " " + ov->signature;
      throw Error(message);
    }
    where = chosen;
    return chosen->call(L, *chosen);
  });
}

// A single overload skips scoring and goes straight to its `direct` function. Lua gets light
// userdata, which it does not own or collect, so the pointed-to entries must outlive the state;
// the static registry holds them.
void PushFunction(lua_State* L, const Function& f) {
  if (f.overloads.size() == 1) {
    lua_pushlightuserdata(L, f.overloads.front().get());
    lua_pushcclosure(L, f.overloads.front()->direct, 1);
  } else {
    lua_pushlightuserdata(L, const_cast<Function*>(&f));
    lua_pushcclosure(L, Dispatch, 1);
  }
}

// ---- flattening over base classes (a derived member hides a base one)

template <class Item>
void Collect(const ClassInfo* cls, std::vector<std::unique_ptr<Item>> ClassInfo::*list,
             std::map<std::string, const Item*>& out, int depth) {
  // The same depth limit as in InheritanceDepth, here against endless recursion through the bases.
  if (!cls || depth > 16) return;
  // Bases go first so that the class's own items overwrite theirs, and a later base overwrites an
  // earlier one. The whole Function is replaced: overloads of a base under the same name are
  // hidden, not merged.
  for (const BaseLink& b : cls->bases) Collect(b.info(), list, out, depth + 1);
  for (const auto& item : cls->*list) out[item->name] = item.get();
}

// ---- instance metamethods

[[noreturn]] void ThrowDestroyedKey(const Box* box) { throw Error("attempt to use a destroyed " + box->cls->name); }

// __index for classes with properties: upvalue 1 methods, 2 properties.
int Index(lua_State* L) {
  // Methods are looked up before properties, so a method hides a property of the same name. The
  // lookups are raw and happen before the check for a destroyed object, which is why IsNull can
  // still be called on one.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TLIGHTUSERDATA) {
    const auto* p = static_cast<const Property*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return Boundary(L, [p](lua_State* L, const NameInfo*& where) {
      where = p;
      // Leaves only the object on the stack, so the getter finds it at index 1 and the key is
      // gone.
      lua_settop(L, 1);
      return p->get(L, *p);
    });
  }
  lua_pop(L, 1);
  // Neither table has the key. On a live object that reads as nil, as with a plain table; on a
  // destroyed engine object it is an error.
  Box* box = ToBox(L, 1);
  if (box && box->life && !box->life->object) {
    return Boundary(L, [box](lua_State*, const NameInfo*&) -> int { ThrowDestroyedKey(box); });
  }
  lua_pushnil(L);
  return 1;
}

// __newindex: upvalue 1 properties, 2 the class.
int NewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  const Property* p = nullptr;
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) p = static_cast<const Property*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  return Boundary(L, [p, cls](lua_State* L, const NameInfo*& where) -> int {
    // A destroyed object is reported ahead of the unknown name, since that is the more useful
    // cause when both apply.
    if (!p) {
      Box* box = ToBox(L, 1);
      if (box && box->life && !box->life->object) ThrowDestroyedKey(box);
      throw Error("cannot set '" + std::string(ToBytes(L, 2)) + "': " + cls->fullName + " has no such member");
    }
    where = p;
    if (!p->set) throw Error("property '" + p->qualified + "' is read-only");
    // The stack is still object, key, value as Lua passed it, so the new value is at index 3.
    p->set(L, *p, 3);
    return 0;
  });
}

int Gc(lua_State* L) {
  Box* box = ToBox(L, 1);
  // A null ptr marks a box that was not fully built or has already been finalised; there is
  // nothing to release.
  if (!box || !box->ptr) return 0;
  // What is destroyed depends on what the storage holds: the value itself, a shared_ptr to the
  // object, or a shared_ptr to the life record. Destroying an Object box drops that record's
  // reference but does not destroy the engine object here. A Borrowed box owns nothing.
  switch (box->kind) {
    case Kind::Value:
      if (box->cls->destroy) box->cls->destroy(box->ptr);
      break;
    case Kind::Shared: static_cast<std::shared_ptr<void>*>(Storage(box))->~shared_ptr(); break;
    case Kind::Object: static_cast<std::shared_ptr<engine::ObjectLife>*>(Storage(box))->~shared_ptr(); break;
    case Kind::Borrowed: break;
  }
  // Clearing ptr turns a second call into a no-op. life goes too, because an Object box has just
  // given up its reference to that record.
  box->ptr = nullptr;
  box->life = nullptr;
  return 0;
}

int Eq(lua_State* L) {
  Box* a = ToBox(L, 1);
  Box* b = ToBox(L, 2);
  bool same = false;
  if (a && b) {
    // Two Object boxes compare life records, as their ptr values may differ when the same object
    // was boxed under different classes. Other pairs compare addresses.
    if (a->kind == Kind::Object && b->kind == Kind::Object)
      same = a->life == b->life;
    else
      same = a->ptr == b->ptr;
  }
  lua_pushboolean(L, same);
  return 1;
}

// The destroyed case is tested before GetName, which needs the object. A live one prints as "name
// (class)", a destroyed one as "class: null", and a box without a life record shows its address.
int ToString(lua_State* L) {
  Box* box = ToBox(L, 1);
  if (!box) {
    lua_pushstring(L, "object");
  } else if (box->life && !box->life->object) {
    lua_pushfstring(L, "%s: null", box->cls->fullName.c_str());
  } else if (box->life) {
    const auto* object = box->life->object;
    lua_pushfstring(L, "%s (%s)", object->GetName().c_str(), box->cls->fullName.c_str());
  } else {
    lua_pushfstring(L, "%s: %p", box->cls->fullName.c_str(), box->ptr);
  }
  return 1;
}

// Also true for an argument that is not a box and for a box already finalised.
int IsNull(lua_State* L) {
  Box* box = ToBox(L, 1);
  lua_pushboolean(L, !box || !box->ptr || (box->life && !box->life->object));
  return 1;
}

// `table` must be an absolute index, because the push shifts relative ones by one.
void SetField(lua_State* L, int table, const char* key, CFunction fn) {
  lua_pushcfunction(L, fn);
  lua_setfield(L, table, key);
}

// Builds one complete metatable per class and stores it in the Lua registry under the ClassInfo's
// address. Inherited members are copied in flat, so a lookup at run time does not walk the bases.
void BuildInstanceMetatable(lua_State* L, const ClassInfo* cls) {
  lua_newtable(L);
  int mt = lua_gettop(L);
  lua_pushstring(L, cls->fullName.c_str());
  lua_setfield(L, mt, "__name");

  std::map<std::string, const Function*> methods;
  Collect(cls, &ClassInfo::methods, methods, 0);
  lua_createtable(L, 0, static_cast<int>(methods.size()) + 1);
  int mtab = lua_gettop(L);
  for (const auto& [name, f] : methods) {
    PushFunction(L, *f);
    lua_setfield(L, mtab, name.c_str());
  }
  bool engineObject = cls->engineObject;
  // Added after the bound methods, so a class that binds its own IsNull keeps it.
  if (engineObject && !methods.count("IsNull")) SetField(L, mtab, "IsNull", IsNull);

  std::map<std::string, const Property*> props;
  Collect(cls, &ClassInfo::properties, props, 0);
  lua_createtable(L, 0, static_cast<int>(props.size()));
  int ptab = lua_gettop(L);
  for (const auto& [name, p] : props) {
    lua_pushlightuserdata(L, const_cast<Property*>(p));
    lua_setfield(L, ptab, name.c_str());
  }

  // Plain method tables are the fast path: Lua indexes them without a call.
  if (props.empty() && !engineObject) {
    lua_pushvalue(L, mtab);
  } else {
    // Engine objects take this path even without properties, since a plain table would answer nil
    // for a destroyed object where Index raises an error.
    lua_pushvalue(L, mtab);
    lua_pushvalue(L, ptab);
    lua_pushcclosure(L, Index, 2);
  }
  lua_setfield(L, mt, "__index");
  // Installed even when ptab is empty, so that writing an unknown member gives the error from
  // NewIndex.
  lua_pushvalue(L, ptab);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_pushcclosure(L, NewIndex, 2);
  lua_setfield(L, mt, "__newindex");
  // Drops the method and property tables from the stack; the metatable and the closures keep them
  // alive.
  lua_settop(L, mt);

  // Lua registers an object for finalisation only if __gc is present when the metatable is
  // attached, so it must be in place before a box uses this table.
  SetField(L, mt, "__gc", Gc);
  SetField(L, mt, "__eq", Eq);
  SetField(L, mt, "__tostring", ToString);
  std::map<std::string, const Function*> metas;
  Collect(cls, &ClassInfo::metas, metas, 0);
  for (const auto& [name, f] : metas) {
    // Bound metamethods are applied last and may replace __eq or __tostring. These three stay
    // fixed, as member access and the release of box storage depend on them.
    if (name == "__index" || name == "__newindex" || name == "__gc") continue;
    PushFunction(L, *f);
    lua_setfield(L, mt, name.c_str());
  }
  lua_rawsetp(L, LUA_REGISTRYINDEX, cls);
}

// ---- class tables

// Upvalue 1: static properties.
int StaticIndex(lua_State* L) {
  // Static functions are stored in the class table itself, so Lua comes here only for keys absent
  // from it.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    const auto* p = static_cast<const Property*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return Boundary(L, [p](lua_State* L, const NameInfo*& where) {
      where = p;
      lua_settop(L, 0);
      return p->get(L, *p);
    });
  }
  lua_pushnil(L);
  return 1;
}

int StaticNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  const Property* p = nullptr;
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) p = static_cast<const Property*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!p) {
    // The stack is exactly table, key, value here, and the raw set consumes the last two without
    // entering this metamethod again.
    lua_rawset(L, 1);  // scripts may add their own fields to a class table
    return 0;
  }
  return Boundary(L, [p](lua_State* L, const NameInfo*& where) -> int {
    where = p;
    if (!p->set) throw Error("property '" + p->qualified + "' is read-only");
    p->set(L, *p, 3);
    return 0;
  });
}

int NoConstructor(lua_State* L) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  return Boundary(L, [cls](lua_State*, const NameInfo*&) -> int {
    throw Error(cls->fullName + " has no constructor");
  });
}

// Puts the value on top at CS.<fullName>, creating namespace tables on the way.
void PlaceAt(lua_State* L, int cs, const std::string& fullName) {
  int value = lua_gettop(L);
  lua_pushvalue(L, cs);
  size_t start = 0;
  for (size_t dot = fullName.find('.'); dot != std::string::npos; dot = fullName.find('.', start)) {
    std::string seg = fullName.substr(start, dot - start);
    lua_pushlstring(L, seg.data(), seg.size());
    // Raw access keeps a class table on the path from running its StaticIndex. A segment that is
    // missing or not a table is replaced by a new table.
    if (lua_rawget(L, -2) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, seg.data(), seg.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    // Drops the parent so the child is on top for the next segment. For "Game.UI.Button" the walk
    // goes CS, Game, UI, and Button is set after the loop.
    lua_remove(L, -2);
    start = dot + 1;
  }
  std::string last = fullName.substr(start);
  lua_pushlstring(L, last.data(), last.size());
  if (lua_rawget(L, -2) == LUA_TTABLE && !lua_rawequal(L, -1, value)) {
    // A namespace table made earlier for names below this one: keep its entries.
    int old = lua_gettop(L);
    // For example, an enum "Game.UI" placed after a class "Game.UI.Button" takes Button over.
    // Entries already in the new table win, and only that table is written, so the traversal of
    // the old one stays valid.
    lua_pushnil(L);
    while (lua_next(L, old)) {
      lua_pushvalue(L, -2);
      if (lua_rawget(L, value) == LUA_TNIL) {
        lua_pop(L, 1);
        lua_pushvalue(L, -2);
        lua_pushvalue(L, -2);
        lua_rawset(L, value);
      } else {
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  lua_pushlstring(L, last.data(), last.size());
  lua_pushvalue(L, value);
  lua_rawset(L, -3);
  // Removes the value as well as the working entries, so the caller's table is consumed.
  lua_settop(L, value - 1);
}

void BuildClassTable(lua_State* L, int cs, const ClassInfo* cls) {
  lua_newtable(L);
  int ct = lua_gettop(L);
  std::map<std::string, const Function*> statics;
  Collect(cls, &ClassInfo::statics, statics, 0);
  for (const auto& [name, f] : statics) {
    PushFunction(L, *f);
    lua_setfield(L, ct, name.c_str());
  }
  lua_newtable(L);
  int cm = lua_gettop(L);
  std::map<std::string, const Property*> props;
  Collect(cls, &ClassInfo::staticProperties, props, 0);
  lua_createtable(L, 0, static_cast<int>(props.size()));
  int ptab = lua_gettop(L);
  for (const auto& [name, p] : props) {
    lua_pushlightuserdata(L, const_cast<Property*>(p));
    lua_setfield(L, ptab, name.c_str());
  }
  lua_pushvalue(L, ptab);
  lua_pushcclosure(L, StaticIndex, 1);
  lua_setfield(L, cm, "__index");
  lua_pushvalue(L, ptab);
  lua_pushcclosure(L, StaticNewIndex, 1);
  lua_setfield(L, cm, "__newindex");
  // Pops the property table, which the two closures keep alive, and leaves the metatable on top
  // for the fields below.
  lua_pop(L, 1);
  // Constructors are not collected from the bases: a class without its own gets NoConstructor even
  // if a base has some.
  if (cls->constructors && !cls->constructors->overloads.empty()) {
    PushFunction(L, *cls->constructors);
  } else {
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_pushcclosure(L, NoConstructor, 1);
  }
  lua_setfield(L, cm, "__call");
  lua_pushstring(L, cls->fullName.c_str());
  lua_setfield(L, cm, "__name");
  lua_setmetatable(L, ct);
  PlaceAt(L, cs, cls->fullName);
}

// Counts the dots: "Game" gives 0 and "Game.UI.Button" gives 2.
size_t Depth(const std::string& name) { return static_cast<size_t>(std::count(name.begin(), name.end(), '.')); }

}  // namespace

void InstallClasses(lua_State* L) {
  StackCheck check(L, 0, "InstallClasses");
  Registry& r = Reg();
  lua_newtable(L);
  int cs = lua_gettop(L);
  lua_pushvalue(L, cs);
  lua_setglobal(L, "CS");
  std::vector<const ClassInfo*> order;
  for (const auto& c : r.classes) order.push_back(c.get());
  // Outer names first, so a nested class lands in its enclosing class table.
  std::stable_sort(order.begin(), order.end(),
                   [](const ClassInfo* a, const ClassInfo* b) { return Depth(a->fullName) < Depth(b->fullName); });
  for (const ClassInfo* c : order) BuildInstanceMetatable(L, c);
  for (const ClassInfo* c : order) BuildClassTable(L, cs, c);
  // Enums follow the classes so that one nested in a class goes into that class's finished table.
  for (const auto& e : r.enums) {
    lua_createtable(L, 0, static_cast<int>(e->values.size()));
    for (const auto& [name, value] : e->values) {
      lua_pushinteger(L, value);
      lua_setfield(L, -2, name.c_str());
    }
    PlaceAt(L, cs, e->fullName);
  }
  lua_pop(L, 1);
}

}  // namespace luabind::detail
