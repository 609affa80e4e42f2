// C types of the "ffi" module: the type model, the per-state type registry
// that interns derived types, and the C declaration parser that fills it.
// Nothing here touches Lua; the module's Lua side (CData.cpp, FfiCall.cpp,
// LuaFfi.cpp) works on these types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace luamods::ffi {

enum class Kind : uint8_t { Void, Bool, Int, Float, Enum, Pointer, Array, Struct, Union, Function };

struct CType;
struct CallInfo;

struct CField {
  std::string name;  // empty for an anonymous struct/union member or unnamed bit-field
  const CType* type = nullptr;
  size_t offset = 0;     // byte offset (of the bit-field's storage unit for bit-fields)
  uint8_t bitPos = 0;    // first bit inside the storage unit
  uint8_t bitWidth = 0;  // 0: not a bit-field
  bool isBitField = false;
  size_t align = 0;  // the member's own aligned(n) attribute, 0 when none
};

struct CParam {
  std::string name;
  const CType* type = nullptr;
};

struct EnumConst {
  std::string name;
  int64_t value;
};

// Array length markers.
constexpr int64_t kVarLength = -1;  // "[?]": length given at creation
constexpr int64_t kNoLength = -2;   // "[]": flexible/unknown length

struct CType {
  Kind kind = Kind::Void;
  bool isUnsigned = false;
  bool isConst = false;
  bool isVolatile = false;
  bool complete = true;  // false for a declared but not yet defined struct/union/enum
  bool packed = false;
  size_t size = 0;
  size_t align = 1;
  std::string name;               // base type name, or struct/union/enum tag ("" when anonymous)
  const CType* elem = nullptr;    // pointer target, array element, function result, enum base
  const CType* unqual = nullptr;  // the same type without qualifiers (itself when unqualified)
  int64_t length = 0;             // arrays: element count or kVarLength / kNoLength
  std::vector<CField> fields;     // struct/union members in declaration order
  std::vector<CParam> params;     // function parameters
  bool variadic = false;
  std::vector<EnumConst> enumValues;
  uint32_t id = 0;                   // unique per registry: identifies the type in Lua tables
  mutable CallInfo* call = nullptr;  // prepared call interface (functions), owned by the state

  const CType* U() const { return unqual ? unqual : this; }
  bool IsInteger() const { return kind == Kind::Int || kind == Kind::Bool || kind == Kind::Enum; }
  bool IsNumber() const { return IsInteger() || kind == Kind::Float; }
  bool IsAggregate() const { return kind == Kind::Struct || kind == Kind::Union || kind == Kind::Array; }
  bool IsRecord() const { return kind == Kind::Struct || kind == Kind::Union; }
  bool IsPtr() const { return kind == Kind::Pointer; }
  bool IsFuncPtr() const { return kind == Kind::Pointer && elem && elem->kind == Kind::Function; }
  // A struct whose last member is a "[?]" array (sized when the object is made).
  bool IsVarStruct() const;
  const CType* VarElem() const;  // element type of that last member
};

class DeclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A named C symbol declared with ffi.cdef: a function, a variable or a constant.
struct CSymbol {
  enum class What : uint8_t { Function, Variable, Constant } what = What::Function;
  const CType* type = nullptr;
  std::string asmName;  // symbol to look up when it differs from the declared name
  int64_t value = 0;    // constants
};

class TypeRegistry {
 public:
  TypeRegistry();
  TypeRegistry(const TypeRegistry&) = delete;
  TypeRegistry& operator=(const TypeRegistry&) = delete;

  const CType* Void() const { return m_void; }
  const CType* Base(std::string_view name) const;  // a built-in base type by name, or null
  const CType* PointerTo(const CType* t);
  const CType* ArrayOf(const CType* t, int64_t length);
  const CType* Qualified(const CType* t, bool isConst, bool isVolatile);
  CType* NewType(Kind k);  // a fresh, uninterned type (records, enums, functions)

  // Scopes of names. Lookups return null when absent.
  const CType* Typedef(const std::string& name) const;
  void SetTypedef(const std::string& name, const CType* t);
  CType* Tag(const std::string& key) const;  // key: "struct x", "union x", "enum x"
  void SetTag(const std::string& key, CType* t);
  const CSymbol* Symbol(const std::string& name) const;
  void SetSymbol(const std::string& name, const CSymbol& s);
  const CType* TypeById(uint32_t id) const { return id < m_byId.size() ? m_byId[id] : nullptr; }

  // Layout of a record from its fields (names and types set); fills offsets,
  // size and alignment. `packAlign` (0 = natural) caps member alignment.
  static void Layout(CType* rec, size_t packAlign, size_t forcedAlign);

 private:
  CType* Make(Kind k);
  std::deque<CType> m_types;
  std::vector<const CType*> m_byId;
  const CType* m_void = nullptr;
  std::unordered_map<std::string, const CType*> m_base;
  std::map<std::pair<const CType*, int64_t>, const CType*> m_arrays;
  std::unordered_map<const CType*, const CType*> m_pointers;
  std::map<std::pair<const CType*, int>, const CType*> m_qualified;
  std::unordered_map<std::string, const CType*> m_typedefs;
  std::unordered_map<std::string, CType*> m_tags;
  std::unordered_map<std::string, CSymbol> m_symbols;
};

// `$` placeholders in a type text are filled in order by these.
struct DeclArgs {
  std::function<const CType*(int)> type;  // a ctype argument for `$` in a type position
  std::function<int64_t(int)> number;     // a number argument for `$` in an array size
};

// Parses a sequence of declarations (ffi.cdef). Throws DeclError.
void ParseDeclarations(TypeRegistry& reg, std::string_view text, const DeclArgs* args = nullptr);
// Parses one abstract type ("int[?]", "struct foo *", "int (*)(int)"). Throws DeclError.
const CType* ParseTypeName(TypeRegistry& reg, std::string_view text, const DeclArgs* args = nullptr);

// C spelling of a type: "int *", "struct foo", "int [3]", "int (*)(int)".
std::string TypeName(const CType* t);

}  // namespace luamods::ffi
