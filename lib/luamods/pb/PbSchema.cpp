/*
 * Turns a serialized descriptor set into the Type and Field tables used for lookups by name and
 * number. Load parses the bytes, lets a Loader flatten each file's enums and nested messages into
 * one list, and then merges that list into the schema. References between types stay as names
 * until Resolve links them, so the order of declaration does not matter. Replaced and removed
 * types move to m_retired instead of being freed, which keeps existing pointers to them valid.
 */
#include "lib/luamods/pb/PbSchema.h"

#include <google/protobuf/descriptor.pb.h>

#include "lib/luamods/pb/PbWire.h"

namespace luamods::pb {

namespace gp = google::protobuf;

namespace {

bool IsScalarOrText(FieldType t) { return t != FieldType::Message && t != FieldType::Group; }

// Must run once the field list is complete, as the lookups store positions in it. If a number or
// name occurs twice, the later field wins.
void IndexType(Type& t) {
  t.denseIndex.assign(Type::kDense, -1);
  for (size_t i = 0; i < t.fields.size(); ++i) {
    Field& f = t.fields[i];
    f.wire = uint8_t(WireOf(f.type));
    f.plain = f.label != Label::Repeated && f.oneof < 0 && IsScalarOrText(f.type);
    if (f.number >= 0 && f.number < Type::kDense) {
      t.denseIndex[size_t(f.number)] = int(i);
    } else {
      t.sparseIndex[f.number] = int(i);
    }
    t.nameIndex[f.name] = int(i);
    // The masks have one bit for each of the first 64 positions in the list, not field numbers;
    // shifting by 64 or more would be undefined.
    if (i >= 64) continue;
    bool plain = IsScalarOrText(f.type);
    if (f.label == Label::Repeated) {
      t.repeatedMask |= uint64_t(1) << i;
    } else if (plain && f.oneof < 0 && !f.presence) {
      t.zeroFillMask |= uint64_t(1) << i;
    }
  }
}

class Loader {
 public:
  explicit Loader(std::vector<std::unique_ptr<Type>>& out) : m_out(out) {}

  void File(const gp::FileDescriptorProto& file) {
    bool proto3 = file.syntax() == "proto3";
    // Builds names with a leading dot: message M in package a.b becomes ".a.b.M", and N nested in
    // it ".a.b.M.N".
    std::string prefix = file.package().empty() ? "." : "." + file.package() + ".";
    for (const auto& e : file.enum_type()) Enum(e, prefix);
    for (const auto& m : file.message_type()) Message(m, prefix, proto3);
  }

 private:
  void Enum(const gp::EnumDescriptorProto& e, const std::string& prefix) {
    auto t = std::make_unique<Type>();
    t->name = prefix + e.name();
    t->basename = e.name();
    t->isEnum = true;
    for (const auto& v : e.value()) {
      t->nameIndex.emplace(v.name(), int(t->values.size()));
      t->valueIndex.emplace(v.number(), int(t->values.size()));  // the first alias names a number
      t->values.push_back({v.name(), v.number()});
    }
    m_out.push_back(std::move(t));
  }

  void Message(const gp::DescriptorProto& m, const std::string& prefix, bool proto3) {
    auto t = std::make_unique<Type>();
    t->name = prefix + m.name();
    t->basename = m.name();
    t->proto3 = proto3;
    t->isMap = m.options().map_entry();
    for (const auto& o : m.oneof_decl()) t->oneofs.push_back(o.name());
    for (const auto& fd : m.field()) {
      Field f;
      f.name = fd.name();
      f.number = fd.number();
      f.type = FieldType(fd.type());
      f.label = Label(fd.label());
      f.typeName = fd.type_name();
      f.hasDefault = fd.has_default_value();
      f.defaultText = fd.default_value();
      // A proto3 optional sits in a synthetic oneof; it is an ordinary optional here.
      f.presence = fd.proto3_optional();
      f.oneof = fd.has_oneof_index() && !fd.proto3_optional() ? fd.oneof_index() : -1;
      bool scalar = f.type != FieldType::String && f.type != FieldType::Bytes && f.type != FieldType::Message &&
                    f.type != FieldType::Group;
      if (f.label == Label::Repeated && scalar) {
        // Without an explicit option, repeated scalars are packed in proto3 and not in proto2.
        // Strings, bytes and messages can't be packed.
        f.packed = fd.options().has_packed() ? fd.options().packed() : proto3;
      }
      t->fields.push_back(std::move(f));
    }
    IndexType(*t);
    // Taken before t is moved away, since the nested types need its name.
    std::string inner = t->name + ".";
    m_out.push_back(std::move(t));
    for (const auto& e : m.enum_type()) Enum(e, inner);
    for (const auto& n : m.nested_type()) Message(n, inner, proto3);
  }

  std::vector<std::unique_ptr<Type>>& m_out;
};

}  // namespace

bool Schema::Load(const std::string& bytes, std::string& err) {
  gp::FileDescriptorSet set;
  // Parsing comes first, so invalid bytes leave the schema as it was.
  if (!set.ParseFromString(bytes)) {
    err = "not a valid descriptor set";
    return false;
  }
  std::vector<std::unique_ptr<Type>> loaded;
  Loader loader(loaded);
  for (const auto& file : set.file()) loader.File(file);
  for (auto& t : loaded) {
    auto it = m_byName.find(t->name);
    if (it != m_byName.end()) Remove(t->name);
    // The raw pointer stays valid after the move, because only the unique_ptr changes hands.
    m_byName[t->name] = t.get();
    m_types.push_back(std::move(t));
  }
  Resolve();
  return true;
}

void Schema::Resolve() {
  for (auto& t : m_types) {
    for (auto& f : t->fields) {
      // Links are redone for all current types, so older ones now point to a replacement. A name
      // that isn't loaded gives null; a later Load can fill it in.
      f.ref = f.typeName.empty() ? nullptr : Find(f.typeName);
    }
  }
}

void Schema::Remove(const std::string& name) {
  Type* t = Find(name);
  if (!t) return;
  // Uses the type's own name, as the caller may have left out the leading dot.
  m_byName.erase(t->name);
  for (auto it = m_types.begin(); it != m_types.end(); ++it) {
    if (it->get() == t) {
      m_retired.push_back(std::move(*it));
      m_types.erase(it);
      break;
    }
  }
}

Type* Schema::Find(const std::string& name) const {
  auto it = m_byName.find(name);
  if (it == m_byName.end() && (name.empty() || name[0] != '.')) it = m_byName.find("." + name);
  return it == m_byName.end() ? nullptr : it->second;
}

}  // namespace luamods::pb
