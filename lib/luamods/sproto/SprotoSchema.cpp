// Loading of binary sproto schemas: a "group" struct holding the types and
// protocols, itself written in the struct encoding:
//   group    { type 0 : *type, protocol 1 : *protocol }
//   type     { name 0 : string, fields 1 : *field }
//   field    { name 0 : string, buildin 1 : integer, type 2 : integer, tag 3 : integer,
//              array 4 : boolean, key 5 : integer, map 6 : boolean }
//   protocol { name 0 : string, tag 1 : integer, request 2 : integer, response 3 : integer,
//              confirm 4 : boolean }
#include "lib/luamods/sproto/SprotoSchema.h"

#include <algorithm>
#include <cstdio>

namespace luamods::sproto {

StructReader::StructReader(const uint8_t* data, size_t size) : m_begin(data), m_end(data + size) {
  if (size < 2) {
    m_failed = true;
    m_header = m_data = m_end;
    return;
  }
  m_left = ReadU16(data);
  m_header = data + 2;
  if (size_t(m_end - m_header) < size_t(m_left) * 2) {
    m_failed = true;
    m_left = 0;
    m_data = m_end;
    return;
  }
  m_data = m_header + size_t(m_left) * 2;
}

bool StructReader::Next(WireField& out) {
  while (m_left > 0) {
    uint32_t v = ReadU16(m_header);
    m_header += 2;
    --m_left;
    ++m_tag;
    if (v & 1) {
      m_tag += int(v / 2);  // an odd entry skips (v + 1) / 2 tags, this one included
      continue;
    }
    out.tag = m_tag;
    if (v != 0) {
      out.inlined = true;
      out.value = v / 2 - 1;
      out.data = nullptr;
      out.size = 0;
      return true;
    }
    if (m_end - m_data < 4) return Fail();
    uint32_t n = ReadU32(m_data);
    if (size_t(m_end - m_data) - 4 < n) return Fail();
    out.inlined = false;
    out.value = 0;
    out.data = m_data + 4;
    out.size = n;
    m_data += 4 + size_t(n);
    return true;
  }
  return false;
}

bool StructReader::Fail() {
  m_failed = true;
  m_left = 0;
  return false;
}

bool WireInteger(const WireField& f, int64_t* out) {
  if (f.inlined) {
    *out = f.value;
    return true;
  }
  if (f.size == 4) {
    *out = int32_t(ReadU32(f.data));
    return true;
  }
  if (f.size == 8) {
    *out = int64_t(ReadU64(f.data));
    return true;
  }
  return false;
}

const Field* Type::FieldByTag(int tag) const {
  if (base >= 0) {
    unsigned i = unsigned(tag - base);
    return i < fields.size() ? &fields[i] : nullptr;
  }
  auto it = std::lower_bound(fields.begin(), fields.end(), tag, [](const Field& f, int t) { return f.tag < t; });
  return it != fields.end() && it->tag == tag ? &*it : nullptr;
}

const Type* Proto::FindType(std::string_view name) const {
  for (const Type& t : types) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

const Protocol* Proto::FindProtocol(std::string_view name) const {
  for (const Protocol& p : protocols) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const Protocol* Proto::FindProtocol(int tag) const {
  auto it = std::lower_bound(protocols.begin(), protocols.end(), tag,
                             [](const Protocol& p, int t) { return p.tag < t; });
  return it != protocols.end() && it->tag == tag ? &*it : nullptr;
}

namespace {

constexpr int64_t kMaxTag = 0x7fffffff;

struct Loader {
  std::string* error;

  bool Fail(std::string what) {
    *error = "bad binary schema: " + std::move(what);
    return false;
  }

  // Calls fn(data, size) for each element of a struct array data part.
  template <typename Fn>
  bool EachElement(const WireField& f, const char* what, Fn fn) {
    if (f.inlined) return Fail(std::string(what) + " is not an array");
    const uint8_t* p = f.data;
    const uint8_t* end = f.data + f.size;
    while (p < end) {
      if (end - p < 4) return Fail(std::string("truncated ") + what);
      uint32_t n = ReadU32(p);
      if (size_t(end - p) - 4 < n) return Fail(std::string("truncated ") + what);
      if (!fn(p + 4, n)) return false;
      p += 4 + size_t(n);
    }
    return true;
  }

  bool Integer(const WireField& f, int64_t* out, const char* what) {
    if (!WireInteger(f, out)) return Fail(std::string(what) + " is not an integer");
    return true;
  }

  bool Text(const WireField& f, std::string* out, const char* what) {
    if (f.inlined) return Fail(std::string(what) + " is not a string");
    out->assign(reinterpret_cast<const char*>(f.data), f.size);
    return true;
  }

  bool LoadField(const uint8_t* p, size_t n, Field* field, int64_t* buildin, int64_t* extra) {
    StructReader r(p, n);
    WireField w;
    *buildin = -1;
    *extra = -1;
    int64_t tag = -1, key = -1;
    while (r.Next(w)) {
      bool ok = true;
      switch (w.tag) {
        case 0: ok = Text(w, &field->name, "field name"); break;
        case 1: ok = Integer(w, buildin, "field buildin"); break;
        case 2: ok = Integer(w, extra, "field type"); break;
        case 3: ok = Integer(w, &tag, "field tag"); break;
        case 4: field->array = w.inlined && w.value != 0; break;
        case 5: ok = Integer(w, &key, "field key"); break;
        case 6: field->map = w.inlined && w.value != 0; break;
        default: break;
      }
      if (!ok) return false;
    }
    if (r.failed()) return Fail("malformed field");
    if (field->name.empty()) return Fail("field without a name");
    if (tag < 0 || tag > kMaxTag) return Fail("field '" + field->name + "' has no valid tag");
    field->tag = int(tag);
    if (key > kMaxTag) return Fail("field '" + field->name + "' has a bad key");
    field->keyTag = int(key);
    return true;
  }

  bool LoadType(const uint8_t* p, size_t n, Type* type, std::vector<std::pair<int64_t, int64_t>>* kinds) {
    StructReader r(p, n);
    WireField w;
    while (r.Next(w)) {
      if (w.tag == 0 && !Text(w, &type->name, "type name")) return false;
      if (w.tag == 1) {
        bool ok = EachElement(w, "field list", [&](const uint8_t* q, size_t m) {
          Field f;
          int64_t buildin, extra;
          if (!LoadField(q, m, &f, &buildin, &extra)) return false;
          type->fields.push_back(std::move(f));
          kinds->emplace_back(buildin, extra);
          return true;
        });
        if (!ok) return false;
      }
    }
    if (r.failed()) return Fail("malformed type");
    if (type->name.empty()) return Fail("type without a name");
    return true;
  }

  bool LoadProtocol(const uint8_t* p, size_t n, Protocol* proto, int64_t* req, int64_t* resp) {
    StructReader r(p, n);
    WireField w;
    int64_t tag = -1;
    *req = *resp = -1;
    while (r.Next(w)) {
      bool ok = true;
      switch (w.tag) {
        case 0: ok = Text(w, &proto->name, "protocol name"); break;
        case 1: ok = Integer(w, &tag, "protocol tag"); break;
        case 2: ok = Integer(w, req, "protocol request"); break;
        case 3: ok = Integer(w, resp, "protocol response"); break;
        case 4: proto->confirm = w.inlined && w.value != 0; break;
        default: break;
      }
      if (!ok) return false;
    }
    if (r.failed()) return Fail("malformed protocol");
    if (proto->name.empty()) return Fail("protocol without a name");
    if (tag < 0 || tag > kMaxTag) return Fail("protocol '" + proto->name + "' has no valid tag");
    proto->tag = int(tag);
    return true;
  }

  // Sets kinds, struct links, map keys and the header bounds of every field.
  bool Resolve(Proto& proto, const std::vector<std::vector<std::pair<int64_t, int64_t>>>& kinds) {
    const int64_t ntypes = int64_t(proto.types.size());
    for (size_t ti = 0; ti < proto.types.size(); ++ti) {
      Type& t = proto.types[ti];
      int64_t header = 0;
      int last = -1;
      bool dense = true;
      for (size_t fi = 0; fi < t.fields.size(); ++fi) {
        Field& f = t.fields[fi];
        std::string where = t.name + "." + f.name;
        if (f.tag <= last) return Fail("tags of '" + t.name + "' are not ascending");
        int64_t gap = int64_t(f.tag) - last - 1;
        header += 1 + (gap + 0x7fff) / 0x8000;
        if (fi > 0 && gap != 0) dense = false;
        last = f.tag;
        auto [buildin, extra] = kinds[ti][fi];
        if (buildin < 0) {
          if (extra < 0 || extra >= ntypes) return Fail("field '" + where + "' names no type");
          f.kind = Kind::Struct;
          f.typeIndex = int(extra);
          f.type = &proto.types[size_t(extra)];
        } else if (buildin <= int64_t(Kind::Double)) {
          f.kind = Kind(buildin);
          if (f.kind == Kind::Integer && extra > 0) {
            if (extra > 1000000000000000000LL) return Fail("field '" + where + "' has a bad decimal precision");
            f.decimal = extra;
          }
          if (f.kind == Kind::String && extra == 1) f.binary = true;
        } else {
          return Fail("field '" + where + "' has an unknown built-in type");
        }
      }
      if (header > 0xffff) return Fail("tags of '" + t.name + "' are too sparse");
      t.maxHeader = int(header);
      t.base = dense && !t.fields.empty() ? t.fields[0].tag : -1;
    }
    // Map keys point into the element type, so they resolve once all types are linked.
    for (Type& t : proto.types) {
      for (Field& f : t.fields) {
        if (f.keyTag < 0 && !f.map) continue;
        std::string where = t.name + "." + f.name;
        if (!f.array || f.kind != Kind::Struct) return Fail("key of '" + where + "' needs an array of structs");
        const Type& et = *f.type;
        if (f.map) {
          if (et.fields.size() != 2) return Fail("map '" + where + "' needs a type of two fields");
          f.keyField = &et.fields[0];
          f.valueField = &et.fields[1];
        } else {
          f.keyField = et.FieldByTag(f.keyTag);
        }
        if (!f.keyField) return Fail("key of '" + where + "' is not a field of '" + et.name + "'");
        Kind k = f.keyField->kind;
        if (f.keyField->array || (k != Kind::Integer && k != Kind::String && k != Kind::Boolean)) {
          return Fail("key of '" + where + "' must be an integer, string or boolean field");
        }
        f.keyTag = f.keyField->tag;
      }
    }
    return true;
  }
};

}  // namespace

std::shared_ptr<Proto> LoadSchema(const uint8_t* data, size_t size, std::string* error) {
  auto proto = std::make_shared<Proto>();
  Loader loader{error};
  std::vector<std::vector<std::pair<int64_t, int64_t>>> kinds;
  std::vector<std::pair<int64_t, int64_t>> links;  // request, response type index per protocol
  StructReader r(data, size);
  WireField w;
  bool ok = true;
  while (ok && r.Next(w)) {
    if (w.tag == 0) {
      ok = loader.EachElement(w, "type list", [&](const uint8_t* p, size_t n) {
        proto->types.emplace_back();
        kinds.emplace_back();
        return loader.LoadType(p, n, &proto->types.back(), &kinds.back());
      });
    } else if (w.tag == 1) {
      ok = loader.EachElement(w, "protocol list", [&](const uint8_t* p, size_t n) {
        proto->protocols.emplace_back();
        links.emplace_back();
        return loader.LoadProtocol(p, n, &proto->protocols.back(), &links.back().first, &links.back().second);
      });
    }
  }
  if (!ok) return nullptr;
  if (r.failed()) {
    loader.Fail("malformed group");
    return nullptr;
  }
  // Types are linked by address from here on: the vector no longer grows.
  if (!loader.Resolve(*proto, kinds)) return nullptr;
  const int64_t ntypes = int64_t(proto->types.size());
  int last = -1;
  for (size_t i = 0; i < proto->protocols.size(); ++i) {
    Protocol& p = proto->protocols[i];
    if (p.tag <= last) {
      loader.Fail("protocol tags are not ascending at '" + p.name + "'");
      return nullptr;
    }
    last = p.tag;
    auto [req, resp] = links[i];
    if (req >= ntypes || resp >= ntypes) {
      loader.Fail("protocol '" + p.name + "' names no type");
      return nullptr;
    }
    if (req >= 0) p.request = &proto->types[size_t(req)];
    if (resp >= 0) p.response = &proto->types[size_t(resp)];
  }
  return proto;
}

namespace {

std::string TypeText(const Field& f) {
  std::string s = f.array ? "*" : "";
  switch (f.kind) {
    case Kind::Integer: {
      s += "integer";
      if (f.decimal > 0) {
        int digits = 0;
        for (int64_t d = f.decimal; d >= 10; d /= 10) ++digits;
        s += "(" + std::to_string(digits) + ")";
      }
      break;
    }
    case Kind::Boolean: s += "boolean"; break;
    case Kind::String: s += f.binary ? "binary" : "string"; break;
    case Kind::Double: s += "double"; break;
    case Kind::Struct:
      s += f.type->name;
      if (f.map) {
        s += "()";
      } else if (f.keyField) {
        s += "(" + f.keyField->name + ")";
      }
      break;
  }
  return s;
}

}  // namespace

std::string DumpSchema(const Proto& proto) {
  std::string out = "=== " + std::to_string(proto.types.size()) + " types ===\n";
  for (const Type& t : proto.types) {
    out += t.name + "\n";
    for (const Field& f : t.fields) {
      out += "\t" + f.name + " (" + std::to_string(f.tag) + ") " + TypeText(f) + "\n";
    }
  }
  out += "=== " + std::to_string(proto.protocols.size()) + " protocols ===\n";
  for (const Protocol& p : proto.protocols) {
    out += "\t" + p.name + " (" + std::to_string(p.tag) + ")";
    if (p.request) out += " request:" + p.request->name;
    if (p.response) out += " response:" + p.response->name;
    if (p.confirm) out += " response nil";
    out += "\n";
  }
  return out;
}

}  // namespace luamods::sproto
