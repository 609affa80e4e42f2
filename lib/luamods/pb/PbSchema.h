// The message and enum types that "pb" encodes and decodes, loaded from
// compiled descriptor sets. One Schema per Lua state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace luamods::pb {

// Field types, numbered as in descriptor.proto.
enum class FieldType : uint8_t {
  Double = 1, Float, Int64, Uint64, Int32, Fixed64, Fixed32, Bool, String, Group, Message, Bytes,
  Uint32, Enum, Sfixed32, Sfixed64, Sint32, Sint64,
};

enum class Label : uint8_t { Optional = 1, Required, Repeated };

struct Type;

struct Field {
  std::string name;
  int32_t number = 0;
  FieldType type = FieldType::Int32;
  Label label = Label::Optional;
  bool packed = false;
  bool hasDefault = false;
  bool presence = false;   // a proto3 `optional`: an explicit zero is kept
  int oneof = -1;          // index into Type::oneofs, -1 if none
  std::string typeName;    // fully qualified, with a leading '.'
  std::string defaultText; // as written in the descriptor
  Type* ref = nullptr;     // message/enum type, resolved after loading
  uint8_t wire = 0;        // the wire type of one value (packed blocks aside)
  bool plain = false;      // singular scalar, string or bytes outside a oneof
  mutable int nameSlot = 0;  // index of the interned name in the state's name table
};

struct EnumValue {
  std::string name;
  int32_t number;
};

struct Type {
  std::string name;      // fully qualified, with a leading '.'
  std::string basename;  // the last part of the name
  bool isEnum = false;
  bool isMap = false;    // a synthetic map entry message
  bool proto3 = false;
  std::vector<Field> fields;
  std::vector<std::string> oneofs;
  std::vector<EnumValue> values;
  // Lookups; field numbers up to kDense index a vector directly.
  static constexpr int kDense = 64;
  std::vector<int> denseIndex;                     // number -> fields index, -1
  std::unordered_map<int32_t, int> sparseIndex;    // other numbers
  std::unordered_map<std::string, int> nameIndex;  // field or enum value name
  std::unordered_map<int32_t, int> valueIndex;     // enum number -> values index
  // Of the first 64 fields: those a fresh decode fills with a zero value when
  // defaults are copied (singular scalars, strings and bytes outside oneofs
  // and without presence), and the repeated ones.
  uint64_t zeroFillMask = 0;
  uint64_t repeatedMask = 0;

  // Index into `fields` of field number `n`, -1 if there is none.
  int IndexByNumber(int32_t n) const {
    if (uint32_t(n) < uint32_t(denseIndex.size())) return denseIndex[size_t(n)];
    auto it = sparseIndex.find(n);
    return it == sparseIndex.end() ? -1 : it->second;
  }
  const Field* FieldByNumber(int32_t n) const {
    int i = IndexByNumber(n);
    return i < 0 ? nullptr : &fields[size_t(i)];
  }
  const Field* FieldByName(const std::string& s) const {
    auto it = nameIndex.find(s);
    return it == nameIndex.end() || isEnum ? nullptr : &fields[size_t(it->second)];
  }
  const EnumValue* ValueByName(const std::string& s) const {
    auto it = nameIndex.find(s);
    return it == nameIndex.end() || !isEnum ? nullptr : &values[size_t(it->second)];
  }
  const EnumValue* ValueByNumber(int32_t n) const {
    auto it = valueIndex.find(n);
    return it == valueIndex.end() ? nullptr : &values[size_t(it->second)];
  }
};

class Schema {
 public:
  // Adds the types of a serialized FileDescriptorSet; false and `err` when
  // the bytes are not one. Types loaded again replace the earlier ones.
  bool Load(const std::string& bytes, std::string& err);
  // Looks a type up by full name; a name without the leading '.' works too.
  Type* Find(const std::string& name) const;
  // Drops a type from lookups (its memory stays: other types may point to it).
  void Remove(const std::string& name);
  // Old types are kept, not freed: a decode hook may clear or reload the
  // schema while a decode still walks the old types.
  void Clear() {
    for (auto& t : m_types) m_retired.push_back(std::move(t));
    m_types.clear();
    m_byName.clear();
  }
  const std::vector<std::unique_ptr<Type>>& types() const { return m_types; }

 private:
  void Resolve();
  std::vector<std::unique_ptr<Type>> m_types;
  std::vector<std::unique_ptr<Type>> m_retired;
  std::unordered_map<std::string, Type*> m_byName;
};

}  // namespace luamods::pb
