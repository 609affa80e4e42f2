// rapidjson.Document (JSON Pointer get/set, stringify, files),
// rapidjson.SchemaDocument and rapidjson.SchemaValidator.
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <new>

#include "lib/luamods/rapidjson/JsonLua.h"

namespace luamods::json {
namespace {

// Wraps RapidJSON documents, schemas and validators as Lua userdata, with metatables that identify
// their type and destroy them on collection. Values from Lua pass through FillFrom, which parses,
// copies or converts them into a document; JSON Pointers then read or change parts of it, and a
// validator walks it as a stream of events. Failures gather in a string and are raised once no
// RapidJSON object is left on the C stack, because a Lua error skips C++ destructors. The parse
// methods, saving and a failed validation report through return values instead.
constexpr const char* kDocumentMt = "rapidjson.Document";
constexpr const char* kSchemaMt = "rapidjson.SchemaDocument";
constexpr const char* kValidatorMt = "rapidjson.SchemaValidator";

// The schema keeps its source document alive beside it.
struct Schema {
  // Declared before schema because members are built in declaration order and destroyed in
  // reverse: schema is compiled from source and goes away first.
  rapidjson::Document source;
  rapidjson::SchemaDocument schema;
  explicit Schema(rapidjson::Document&& d) : source(std::move(d)), schema(source) {}
};

// Keeps the schema's userdata referenced through the validator's user value.
struct Validator {
  rapidjson::SchemaValidator validator;
  explicit Validator(const rapidjson::SchemaDocument& s) : validator(s) {}
};

// Raises a Lua error for a value of another type, so callers run it before creating objects that
// own memory.
template <class T>
T* Check(lua_State* L, int idx, const char* mt) {
  return static_cast<T*>(luaL_checkudata(L, idx, mt));
}

// The __gc handler: destroys the object in place, while Lua frees the block.
template <class T>
int Gc(lua_State* L) {
  T* p = static_cast<T*>(lua_touserdata(L, 1));
  p->~T();
  return 0;
}

rapidjson::Document* CheckDoc(lua_State* L, int idx) { return Check<rapidjson::Document>(L, idx, kDocumentMt); }

// Fills `doc` from a Lua value: a JSON text, a Document or any encodable value.
bool FillFrom(lua_State* L, int idx, rapidjson::Document& doc, std::string& err) {
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t n;
    const char* s = lua_tolstring(L, idx, &n);
    return ParseDocument(doc, s, n, err);
  }
  if (auto* other = static_cast<rapidjson::Document*>(luaL_testudata(L, idx, kDocumentMt))) {
    // A deep copy into doc's own allocator, so later changes to one document do not reach the
    // other.
    doc.CopyFrom(*other, doc.GetAllocator());
    return true;
  }
  return ToValue(L, idx, doc, err);
}

// rapidjson.Document([value]): a JSON text, a Lua value or nothing (null).
int NewDocument(lua_State* L) {
  lua_settop(L, 1);  // the value (or nil); the new document goes above it
  void* mem = lua_newuserdatauv(L, sizeof(rapidjson::Document), 0);
  auto* doc = new (mem) rapidjson::Document();
  // Set once the object is built and before FillFrom runs, so __gc frees the document if Raise
  // leaves this function.
  luaL_setmetatable(L, kDocumentMt);
  if (!lua_isnoneornil(L, 1)) {
    std::string err;
    if (!FillFrom(L, 1, *doc, err)) Raise(L, "rapidjson.Document: ", err);
  }
  return 1;
}

// doc:parse(text) -> true | false, message (the document is kept on failure).
int DocParse(lua_State* L) {
  rapidjson::Document* doc = CheckDoc(L, 1);
  size_t n;
  const char* s = luaL_checklstring(L, 2, &n);
  std::string err;
  if (ParseDocument(*doc, s, n, err)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushboolean(L, 0);
  lua_pushstring(L, err.c_str());
  return 2;
}

// Puts the path in front of the message whether reading or parsing failed; parsing is not tried
// when reading fails.
int DocParseFile(lua_State* L) {
  rapidjson::Document* doc = CheckDoc(L, 1);
  const char* path = luaL_checkstring(L, 2);
  std::string text, err;
  if (ReadFile(path, text, err) && ParseDocument(*doc, text.data(), text.size(), err)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushboolean(L, 0);
  lua_pushfstring(L, "%s: %s", path, err.c_str());
  return 2;
}

// doc:get(pointer [, default]) -> the value there, or default.
int DocGet(lua_State* L) {
  rapidjson::Document* doc = CheckDoc(L, 1);
  // Checked here, where an error skips no destructor; the text and its length are fetched inside
  // the block.
  luaL_checkstring(L, 2);
  std::string err;
  bool found = false, ok = true;
  {
    size_t n;
    const char* s = lua_tolstring(L, 2, &n);
    rapidjson::Pointer p(s, rapidjson::SizeType(n));
    if (!p.IsValid()) {
      err = "invalid JSON pointer (at offset " + std::to_string(p.GetParseErrorOffset()) + ")";
      ok = false;
    } else if (const rapidjson::Value* v = p.Get(*doc)) {
      // A stored JSON null counts as found, so the default is not used for it.
      found = true;
      ok = PushValue(L, *v, err);
    }
  }
  if (!ok) Raise(L, "Document:get: ", err);
  // Makes index 3 the result: the default, or nil when the caller gave none. With nothing at "/b",
  // get("/b", 5) returns 5.
  if (!found) lua_settop(L, 3);
  return 1;
}

// doc:set(pointer, value): creates the path as needed.
int DocSet(lua_State* L) {
  rapidjson::Document* doc = CheckDoc(L, 1);
  luaL_checkstring(L, 2);
  luaL_checkany(L, 3);
  std::string err;
  bool ok;
  {
    size_t n;
    const char* s = lua_tolstring(L, 2, &n);
    rapidjson::Pointer p(s, rapidjson::SizeType(n));
    // Holds the new value apart from doc, so a document can even be set inside itself.
    rapidjson::Document value;
    if (!p.IsValid()) {
      err = "invalid JSON pointer (at offset " + std::to_string(p.GetParseErrorOffset()) + ")";
      ok = false;
    } else {
      ok = FillFrom(L, 3, value, err);
      // A string sets a string value, not parsed text.
      if (lua_type(L, 3) == LUA_TSTRING) {
        size_t len;
        const char* str = lua_tolstring(L, 3, &len);
        // Overwrites whatever FillFrom made of the text, and the next line drops its failure: "12"
        // is stored as a string, and "[1" is no error.
        value.SetString(str, rapidjson::SizeType(len), value.GetAllocator());
        ok = true;
      }
      if (ok) {
        // Copied into doc's allocator because value's memory goes away with the block. On a null
        // document, setting "/a/2" to true gives {"a":[null,null,true]}.
        rapidjson::Value copy(value, doc->GetAllocator());
        p.Set(*doc, copy);
      }
    }
  }
  if (!ok) Raise(L, "Document:set: ", err);
  return 0;
}

template <class Writer>
void WriteDoc(const rapidjson::Document& doc, rapidjson::StringBuffer& sb) {
  Writer w(sb);
  doc.Accept(w);
}

// The document's text; `pretty` in the option table indents it.
void Stringify(lua_State* L, const rapidjson::Document& doc, int optIdx) {
  // May raise on a bad option argument, so it runs before the buffer exists. Only pretty has an
  // effect here; members keep the document's order whatever sort_keys says.
  EncodeOptions opt = ReadOptions(L, optIdx);
  rapidjson::StringBuffer sb;
  if (opt.pretty) {
    WriteDoc<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(doc, sb);
  } else {
    WriteDoc<rapidjson::Writer<rapidjson::StringBuffer>>(doc, sb);
  }
  lua_pushlstring(L, sb.GetString(), sb.GetSize());
}

int DocStringify(lua_State* L) {
  Stringify(L, *CheckDoc(L, 1), 2);
  return 1;
}

// Serializes first, so bad options raise before the file is touched. A write failure returns nil
// and a message.
int DocSave(lua_State* L) {
  rapidjson::Document* doc = CheckDoc(L, 1);
  const char* path = luaL_checkstring(L, 2);
  Stringify(L, *doc, 3);
  size_t n;
  // Points into the string on top of the stack, which has to stay there until the write is done.
  const char* text = lua_tolstring(L, -1, &n);
  std::string err;
  if (!WriteFile(path, text, n, err)) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", path, err.c_str());
    return 2;
  }
  lua_pushboolean(L, 1);
  return 1;
}

// rapidjson.SchemaDocument(schema): a JSON text, a Document or a Lua table.
int NewSchema(lua_State* L) {
  luaL_checkany(L, 1);
  std::string err;
  // Allocated before source exists, since running out of memory here raises a Lua error.
  void* mem = lua_newuserdatauv(L, sizeof(Schema), 0);
  bool ok;
  {
    rapidjson::Document source;
    ok = FillFrom(L, 1, source, err);
    if (ok) {
      new (mem) Schema(std::move(source));
      // Only a constructed Schema gets the metatable; after a failure the block is raw memory that
      // __gc must not touch.
      luaL_setmetatable(L, kSchemaMt);
    }
  }
  if (!ok) Raise(L, "rapidjson.SchemaDocument: ", err);
  return 1;
}

// rapidjson.SchemaValidator(sd)
int NewValidator(lua_State* L) {
  Schema* s = Check<Schema>(L, 1, kSchemaMt);
  void* mem = lua_newuserdatauv(L, sizeof(Validator), 1);
  new (mem) Validator(s->schema);
  luaL_setmetatable(L, kValidatorMt);
  lua_pushvalue(L, 1);
  // Without this link the schema could be collected while the validator still refers to it.
  lua_setiuservalue(L, -2, 1);
  return 1;
}

// Gives the URI fragment form, such as "#/a", or "#" for the root.
std::string PointerText(const rapidjson::Pointer& p) {
  rapidjson::StringBuffer sb;
  p.StringifyUriFragment(sb);
  return std::string(sb.GetString(), sb.GetSize());
}

// validator:validate(doc) -> true | false, message naming the failed keyword
// and where it failed in the document and in the schema.
int ValidatorValidate(lua_State* L) {
  Validator* v = Check<Validator>(L, 1, kValidatorMt);
  luaL_checkany(L, 2);
  std::string err, message;
  bool converted, valid = false;
  {
    rapidjson::Document temp;
    // A Document is walked as it is. Other values are converted into temp first, and a string is
    // parsed, so "5" is checked as the number 5.
    const rapidjson::Document* doc = static_cast<rapidjson::Document*>(luaL_testudata(L, 2, kDocumentMt));
    converted = doc != nullptr;
    if (!doc) {
      converted = FillFrom(L, 2, temp, err);
      doc = &temp;
    }
    if (converted) {
      // Drops what an earlier run left in the reused validator.
      v->validator.Reset();
      // Counts from zero on each call and stops the walk when a 1001st level opens.
      DepthLimit<rapidjson::SchemaValidator> limited(v->validator);
      valid = doc->Accept(limited) && v->validator.IsValid();
      if (!valid) {
        // Tested first, because a walk stopped by the limit may have no failed keyword to name.
        if (limited.tooDeep()) {
          message = "document nesting deeper than " + std::to_string(kMaxDepth);
        } else {
          // If the schema wants an integer for a and the document is {"a":"x"}, this reads:
          // invalid "type" at document "#/a" (schema "#/properties/a").
          message = std::string("invalid \"") + v->validator.GetInvalidSchemaKeyword() + "\" at document \"" +
                    PointerText(v->validator.GetInvalidDocumentPointer()) + "\" (schema \"" +
                    PointerText(v->validator.GetInvalidSchemaPointer()) + "\")";
        }
      }
      // Has to follow the message, which reads the failure details that Reset clears.
      v->validator.Reset();
    }
  }
  if (!converted) Raise(L, "SchemaValidator:validate: ", err);
  lua_pushboolean(L, valid);
  if (valid) return 1;
  lua_pushstring(L, message.c_str());
  return 2;
}

// Registers the metatable under the name that luaL_checkudata later looks up, and leaves the stack
// as it was. Methods sit in a separate __index table, so scripts cannot reach __gc as a method.
void NewMetatable(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction gc) {
  luaL_newmetatable(L, name);
  lua_pushcfunction(L, gc);
  lua_setfield(L, -2, "__gc");
  lua_newtable(L);
  luaL_setfuncs(L, methods, 0);
  lua_setfield(L, -2, "__index");
  lua_pushstring(L, name);
  lua_setfield(L, -2, "__name");
  lua_pop(L, 1);
}

}  // namespace

// Expects the module table on top of the stack and leaves it there with the three constructors
// added.
void OpenDocument(lua_State* L) {
  static const luaL_Reg docMethods[] = {
      {"parse", &DocParse}, {"parseFile", &DocParseFile}, {"get", &DocGet},   {"set", &DocSet},
      {"stringify", &DocStringify}, {"save", &DocSave},   {nullptr, nullptr},
  };
  static const luaL_Reg schemaMethods[] = {{nullptr, nullptr}};
  static const luaL_Reg validatorMethods[] = {{"validate", &ValidatorValidate}, {nullptr, nullptr}};
  NewMetatable(L, kDocumentMt, docMethods, &Gc<rapidjson::Document>);
  NewMetatable(L, kSchemaMt, schemaMethods, &Gc<Schema>);
  NewMetatable(L, kValidatorMt, validatorMethods, &Gc<Validator>);
  lua_pushcfunction(L, &NewDocument);
  lua_setfield(L, -2, "Document");
  lua_pushcfunction(L, &NewSchema);
  lua_setfield(L, -2, "SchemaDocument");
  lua_pushcfunction(L, &NewValidator);
  lua_setfield(L, -2, "SchemaValidator");
}

}  // namespace luamods::json
