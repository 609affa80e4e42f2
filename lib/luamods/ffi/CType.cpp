#include "lib/luamods/ffi/CType.h"

#include <algorithm>
#include <climits>
#include <type_traits>

namespace luamods::ffi {

namespace {

size_t RoundUp(size_t v, size_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

// Largest object the module lays out; keeps every size computation far from overflow.
constexpr size_t kMaxObject = size_t(1) << 46;

}  // namespace

bool CType::IsVarStruct() const {
  const CType* r = U();
  if (!r->IsRecord() || r->fields.empty()) return false;
  const CType* last = r->fields.back().type->U();
  return last->kind == Kind::Array && last->length == kVarLength;
}

const CType* CType::VarElem() const { return IsVarStruct() ? U()->fields.back().type->U()->elem : nullptr; }

TypeRegistry::TypeRegistry() {
  CType* v = Make(Kind::Void);
  v->name = "void";
  v->size = 0;
  v->complete = false;
  m_void = v;
  m_base["void"] = v;

  auto add = [&](const char* name, Kind k, size_t size, bool isUnsigned) {
    CType* t = Make(k);
    t->name = name;
    t->size = size;
    t->align = size;
    t->isUnsigned = isUnsigned;
    m_base[name] = t;
    return t;
  };
  const CType* b = add("bool", Kind::Bool, 1, true);
  m_base["_Bool"] = b;
  add("char", Kind::Int, 1, !std::is_signed_v<char>);
  const CType* s8 = add("signed char", Kind::Int, 1, false);
  const CType* u8 = add("unsigned char", Kind::Int, 1, true);
  const CType* s16 = add("short", Kind::Int, 2, false);
  const CType* u16 = add("unsigned short", Kind::Int, 2, true);
  const CType* s32 = add("int", Kind::Int, 4, false);
  const CType* u32 = add("unsigned int", Kind::Int, 4, true);
  const CType* s64 = add("int64_t", Kind::Int, 8, false);
  const CType* u64 = add("uint64_t", Kind::Int, 8, true);
  add("float", Kind::Float, 4, false);
  add("double", Kind::Float, 8, false);
  CType* ld = add("long double", Kind::Float, sizeof(long double), false);
  ld->align = alignof(long double);
  static_assert(sizeof(long) == 8 && sizeof(void*) == 8, "the module lays out types for LP64 targets");
  const std::pair<const char*, const CType*> aliases[] = {
      {"int8_t", s8},
      {"uint8_t", u8},
      {"int16_t", s16},
      {"uint16_t", u16},
      {"int32_t", s32},
      {"uint32_t", u32},
      {"long", s64},
      {"unsigned long", u64},
      {"long long", s64},
      {"unsigned long long", u64},
      {"intptr_t", s64},
      {"uintptr_t", u64},
      {"ptrdiff_t", s64},
      {"size_t", u64},
      {"ssize_t", s64},
      {"off_t", s64},
      {"time_t", s64},
      {"intmax_t", s64},
      {"uintmax_t", u64},
      {"wchar_t", s32},
      {"char16_t", u16},
      {"char32_t", u32},
      {"unsigned short int", u16},
      {"short int", s16},
      {"long int", s64},
      {"unsigned long int", u64},
      {"long long int", s64},
      {"unsigned long long int", u64},
      {"signed short", s16},
      {"signed int", s32},
      {"signed long", s64},
      {"signed long long", s64},
      {"unsigned", u32},
      {"signed", s32},
      {"int_least32_t", s32},
      {"uint_least32_t", u32},
      {"socklen_t", u32},
      {"pid_t", s32},
      {"uid_t", u32},
      {"gid_t", u32},
      {"mode_t", u32},
      {"clock_t", s64},
      {"suseconds_t", s64},
      {"ino_t", u64},
  };
  for (const auto& [name, t] : aliases) m_base[name] = t;
  m_base["va_list"] = PointerTo(v);
  m_base["__builtin_va_list"] = m_base["va_list"];
}

CType* TypeRegistry::Make(Kind k) {
  CType& t = m_types.emplace_back();
  t.kind = k;
  t.id = static_cast<uint32_t>(m_byId.size());
  m_byId.push_back(&t);
  return &t;
}

CType* TypeRegistry::NewType(Kind k) { return Make(k); }

const CType* TypeRegistry::Base(std::string_view name) const {
  auto it = m_base.find(std::string(name));
  return it == m_base.end() ? nullptr : it->second;
}

const CType* TypeRegistry::PointerTo(const CType* t) {
  auto it = m_pointers.find(t);
  if (it != m_pointers.end()) return it->second;
  CType* p = Make(Kind::Pointer);
  p->size = p->align = sizeof(void*);
  p->isUnsigned = true;
  p->elem = t;
  m_pointers[t] = p;
  return p;
}

const CType* TypeRegistry::ArrayOf(const CType* t, int64_t length) {
  auto key = std::make_pair(t, length);
  auto it = m_arrays.find(key);
  if (it != m_arrays.end()) return it->second;
  if (t->kind == Kind::Function) throw DeclError("declaration of an array of functions");
  if (t->kind == Kind::Void || (!t->U()->complete && t->kind != Kind::Array))
    throw DeclError("array of incomplete type '" + TypeName(t) + "'");
  if (t->U()->kind == Kind::Array && t->U()->length < 0) throw DeclError("array of variable-length arrays");
  if (t->IsVarStruct()) throw DeclError("array of variable-length structs");
  CType* a = Make(Kind::Array);
  a->elem = t;
  a->align = t->U()->align;
  a->length = length;
  if (length >= 0) {
    if (t->U()->size != 0 && static_cast<uint64_t>(length) > kMaxObject / t->U()->size)
      throw DeclError("size of array is too large");
    a->size = static_cast<size_t>(length) * t->U()->size;
  } else {
    a->size = 0;
  }
  m_arrays[key] = a;
  return a;
}

const CType* TypeRegistry::Qualified(const CType* t, bool isConst, bool isVolatile) {
  const CType* base = t->U();
  isConst = isConst || t->isConst;
  isVolatile = isVolatile || t->isVolatile;
  if (!isConst && !isVolatile) return base;
  auto key = std::make_pair(base, (isConst ? 1 : 0) | (isVolatile ? 2 : 0));
  auto it = m_qualified.find(key);
  if (it != m_qualified.end()) return it->second;
  uint32_t id = static_cast<uint32_t>(m_byId.size());
  CType& q = m_types.emplace_back(*base);
  q.id = id;
  m_byId.push_back(&q);
  q.fields.clear();  // records are always read through U()
  q.isConst = isConst;
  q.isVolatile = isVolatile;
  q.unqual = base;
  q.call = nullptr;
  m_qualified[key] = &q;
  return &q;
}

const CType* TypeRegistry::Typedef(const std::string& name) const {
  auto it = m_typedefs.find(name);
  return it == m_typedefs.end() ? nullptr : it->second;
}
void TypeRegistry::SetTypedef(const std::string& name, const CType* t) { m_typedefs[name] = t; }
CType* TypeRegistry::Tag(const std::string& key) const {
  auto it = m_tags.find(key);
  return it == m_tags.end() ? nullptr : it->second;
}
void TypeRegistry::SetTag(const std::string& key, CType* t) { m_tags[key] = t; }
const CSymbol* TypeRegistry::Symbol(const std::string& name) const {
  auto it = m_symbols.find(name);
  return it == m_symbols.end() ? nullptr : &it->second;
}
void TypeRegistry::SetSymbol(const std::string& name, const CSymbol& s) { m_symbols[name] = s; }

// System V layout as the C compiler does it: members at their alignment,
// bit-fields packed into units of their declared type without straddling a
// unit boundary (packed records place them bit by bit).
void TypeRegistry::Layout(CType* rec, size_t packAlign, size_t forcedAlign) {
  const bool isUnion = rec->kind == Kind::Union;
  uint64_t bits = 0, maxBits = 0;
  size_t maxAlign = 1;
  for (size_t i = 0; i < rec->fields.size(); ++i) {
    CField& f = rec->fields[i];
    const CType* ft = f.type->U();
    size_t a = ft->align;
    if (rec->packed) a = 1;
    if (packAlign && a > packAlign) a = packAlign;
    if (f.align > a) a = f.align;
    if (isUnion) bits = 0;
    if (f.isBitField) {
      const uint64_t unitBits = ft->size * 8;
      if (f.bitWidth == 0) {
        bits = RoundUp(bits, unitBits);
      } else {
        if (!rec->packed && !packAlign && (bits / unitBits) != ((bits + f.bitWidth - 1) / unitBits))
          bits = RoundUp(bits, unitBits);
        f.offset = bits / 8;
        f.bitPos = static_cast<uint8_t>(bits % 8);
        bits += f.bitWidth;
        if (!f.name.empty()) maxAlign = std::max(maxAlign, a);
      }
    } else {
      bits = RoundUp(bits, a * 8);
      f.offset = bits / 8;
      size_t fsize = ft->size;
      if (ft->kind == Kind::Array && ft->length < 0) {
        if (i + 1 != rec->fields.size())
          throw DeclError("flexible array member '" + f.name + "' is not the last member");
        fsize = 0;
      }
      bits += uint64_t(fsize) * 8;
      maxAlign = std::max(maxAlign, a);
    }
    if (bits > uint64_t(kMaxObject) * 8) throw DeclError("struct is too large");
    maxBits = std::max(maxBits, bits);
  }
  if (forcedAlign > maxAlign) maxAlign = forcedAlign;
  rec->align = maxAlign;
  rec->size = RoundUp(static_cast<size_t>((maxBits + 7) / 8), maxAlign);
  rec->complete = true;
}

namespace {

std::string Quals(const CType* t) {
  std::string q;
  if (t->isConst) q += "const ";
  if (t->isVolatile) q += "volatile ";
  return q;
}

std::string Declare(const CType* t, const std::string& inner) {
  switch (t->kind) {
    case Kind::Pointer: {
      std::string star = "*";
      if (t->isConst) star += "const";
      if (t->isVolatile) star += t->isConst ? " volatile" : "volatile";
      if (star.size() > 1 && !inner.empty()) star += " ";
      const CType* e = t->elem;
      if (e->kind == Kind::Array || e->kind == Kind::Function) return Declare(e, "(" + star + inner + ")");
      return Declare(e, star + inner);
    }
    case Kind::Array: {
      std::string n = t->length == kVarLength ? "?" : t->length == kNoLength ? "" : std::to_string(t->length);
      return Declare(t->elem, inner + "[" + n + "]");
    }
    case Kind::Function: {
      std::string ps;
      for (size_t i = 0; i < t->params.size(); ++i) ps += (i ? ", " : "") + TypeName(t->params[i].type);
      if (t->variadic) ps += t->params.empty() ? "..." : ", ...";
      if (t->params.empty() && !t->variadic) ps = "void";
      return Declare(t->elem, inner + "(" + ps + ")");
    }
    default: {
      std::string base;
      if (t->kind == Kind::Struct || t->kind == Kind::Union || t->kind == Kind::Enum) {
        base = t->kind == Kind::Struct ? "struct " : t->kind == Kind::Union ? "union " : "enum ";
        base += t->name.empty() ? std::to_string(t->U()->id) : t->name;
      } else {
        base = t->name;
      }
      base = Quals(t) + base;
      return inner.empty() ? base : base + " " + inner;
    }
  }
}

}  // namespace

std::string TypeName(const CType* t) { return Declare(t, ""); }

}  // namespace luamods::ffi
