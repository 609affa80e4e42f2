// The loaded form of a binary sproto schema ("sproto.core".newproto) and the
// reader of the struct encoding that both the schema loader and the decoder use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace luamods::sproto {

// Built-in type numbers as the binary schema stores them.
enum class Kind : uint8_t { Integer = 0, Boolean = 1, String = 2, Double = 3, Struct = 4 };

struct Type;

struct Field {
  std::string name;
  int tag = 0;
  Kind kind = Kind::Integer;
  bool array = false;
  bool binary = false;   // a string field that holds bytes
  int64_t decimal = 0;   // integer(N): the factor 10^N; 0 for plain integers
  int typeIndex = -1;    // Struct: index into Proto::types
  const Type* type = nullptr;
  int keyTag = -1;                     // array of structs read as a table keyed by this field
  bool map = false;                    // two-field struct read as key -> value
  const Field* keyField = nullptr;     // resolved keyTag
  const Field* valueField = nullptr;   // map: the second field
};

struct Type {
  std::string name;
  std::vector<Field> fields;  // ascending tags
  int base = -1;              // when tags run base, base+1, ... a tag finds its field by index
  int maxHeader = 0;          // most header entries an encoding of this type needs

  const Field* FieldByTag(int tag) const;
};

struct Protocol {
  std::string name;
  int tag = 0;
  const Type* request = nullptr;
  const Type* response = nullptr;
  bool confirm = false;  // "response nil": the reply is a header without a body
};

struct Proto {
  std::vector<Type> types;          // in schema order (sorted by name)
  std::vector<Protocol> protocols;  // ascending tags

  const Type* FindType(std::string_view name) const;
  const Protocol* FindProtocol(std::string_view name) const;
  const Protocol* FindProtocol(int tag) const;
};

// Loads a binary schema. Returns null and fills `error` when it is malformed.
std::shared_ptr<Proto> LoadSchema(const uint8_t* data, size_t size, std::string* error);

// Text listing of a loaded schema (types, fields, protocols).
std::string DumpSchema(const Proto& proto);

// One header entry of an encoded struct.
struct WireField {
  int tag = 0;
  bool inlined = false;           // value held in the header
  uint32_t value = 0;             // inlined value
  const uint8_t* data = nullptr;  // otherwise: the data part
  uint32_t size = 0;
};

// Walks the header of one encoded struct. Next() returns false at the end or
// on malformed data (then failed() is true).
class StructReader {
 public:
  StructReader(const uint8_t* data, size_t size);
  bool Next(WireField& out);
  bool failed() const { return m_failed; }
  // Bytes used by the struct (header and data parts walked so far).
  size_t used() const { return size_t(m_data - m_begin); }

 private:
  bool Fail();

  const uint8_t* m_begin;
  const uint8_t* m_header;
  const uint8_t* m_data;
  const uint8_t* m_end;
  uint32_t m_left = 0;
  int m_tag = -1;
  bool m_failed = false;
};

inline uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t ReadU64(const uint8_t* p) { return uint64_t(ReadU32(p)) | (uint64_t(ReadU32(p + 4)) << 32); }

// The integer of a header entry: inlined, or a 4-byte (sign-extended) or
// 8-byte data part. False when the data part has another size.
bool WireInteger(const WireField& f, int64_t* out);

}  // namespace luamods::sproto
