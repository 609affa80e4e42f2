#pragma once
// Internal: the process-wide description of every bound class and enum. The
// LUABIND_REGISTER blocks fill it once; every new State builds its `CS` tables
// from it.
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "lib/luabind/detail/Api.h"

namespace luabind::detail {

// What an error message calls a callable ("LuaManager.UnloadModule") and how
// its stack slots map to the argument numbers shown (constructors skip the class).
struct NameInfo {
  std::string qualified;
  int argShift = 0;
  bool property = false;  // messages say "bad value for property"
};

struct Overload : NameInfo {
  int (*call)(lua_State*, const Overload&) = nullptr;  // may throw
  CFunction direct = nullptr;  // exception-safe; upvalue 1 = this Overload
  int (*score)(lua_State*, int first) = nullptr;  // < 0: no match; higher is better
  int first = 1;  // the stack slot of the first argument the score looks at
  std::shared_ptr<void> data;  // a stored callable, when there is one
  std::string signature;  // "(number, string)"
};

struct Function : NameInfo {
  std::string name;
  std::vector<std::unique_ptr<Overload>> overloads;
};

struct Property : NameInfo {
  std::string name;
  int (*get)(lua_State*, const Property&) = nullptr;        // pushes one value
  void (*set)(lua_State*, const Property&, int value) = nullptr;  // null: read-only
  std::shared_ptr<void> data;
};

struct BaseLink {
  const ClassInfo* (*info)();
  void* (*cast)(void*);
};

struct ClassInfo {
  std::string fullName;  // "Quonvale.SDK.PlatformManager"
  std::string name;      // "PlatformManager"
  std::type_index type = typeid(void);
  bool engineObject = false;
  bool byReference = false;  // T& results are borrowed rather than copied
  void (*destroy)(void* object) = nullptr;              // value boxes
  void (*copy)(void* storage, const void* from) = nullptr;  // copy-construct into storage
  std::shared_ptr<void> (*clone)(const void* from) = nullptr;
  // Engine object classes: the object as this class (dynamic_cast), or null.
  void* (*fromObject)(engine::Object* object) = nullptr;
  size_t size = 0;
  std::vector<BaseLink> bases;
  std::vector<std::unique_ptr<Function>> methods;
  std::vector<std::unique_ptr<Function>> statics;
  std::vector<std::unique_ptr<Function>> metas;  // "__add", "__tostring", ...
  std::vector<std::unique_ptr<Property>> properties;
  std::vector<std::unique_ptr<Property>> staticProperties;
  std::unique_ptr<Function> constructors;
};

struct EnumInfo {
  std::string fullName;
  std::vector<std::pair<std::string, int64_t>> values;
};

// Finds or creates the description of a class (a second Class<T> extends it).
ClassInfo& DeclareClass(std::type_index type, const std::string& fullName);
EnumInfo& DeclareEnum(const std::string& fullName);
Function& FindOrAdd(std::vector<std::unique_ptr<Function>>& list, const ClassInfo& cls, const std::string& name);
Property& AddProperty(std::vector<std::unique_ptr<Property>>& list, const ClassInfo& cls, const std::string& name);

using RegisterFn = void (*)();
struct Registrar {
  explicit Registrar(RegisterFn fn);
};
// Runs every registration block once (on the first State).
void RunRegistrations();
// Builds `CS` in a new state.
void InstallClasses(lua_State* L);

// The description slot of T; set when T is bound.
template <class T>
struct ClassSlot {
  static inline ClassInfo* info = nullptr;
};

}  // namespace luabind::detail
