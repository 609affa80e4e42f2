// The `protoc` companion of "pb": compiles .proto text into a descriptor set
// with libprotobuf's parser, resolving imports from earlier compiled texts
// and from the instance's search paths.
//   local protoc = require "protoc"
//   assert(protoc:load [[ message P { optional int32 x = 1; } ]])
//   local p = protoc.new(); p:addpath("proto"); p:loadfile("game.proto")
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lib/luamods/pb/PbState.h"

namespace luamods::pb {

namespace gp = google::protobuf;

namespace {

// Turns schema text into a serialized descriptor set and, for the load functions, hands that set
// to the pb table's own load function. CompileImpl takes text or a file, ParseText makes a file
// descriptor from it, and Builder links it after its imports in a private pool and serializes the
// lot. Parsed files are kept in one Compiled per Lua state, shared by the module table and its
// instances, while search paths are read from the table a function is called on. OpenProtoc must
// run with the pb table on top of the stack, since the load functions carry it as an upvalue.
char kCompilerKey;

// Files compiled so far in this Lua state, by name, for later imports.
struct Compiled {
  std::map<std::string, gp::FileDescriptorProto> files;
  int unnamed = 0;
};

// Runs only the destructor; Lua frees the userdata block itself.
int CompiledGc(lua_State* L) {
  static_cast<Compiled*>(lua_touserdata(L, 1))->~Compiled();
  return 0;
}

// Finds the state's Compiled in the registry or creates it on first use. The registry entry keeps
// the userdata alive, so the returned reference outlasts the pop.
Compiled& GetCompiled(lua_State* L) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kCompilerKey) == LUA_TUSERDATA) {
    auto* c = static_cast<Compiled*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *c;
  }
  lua_pop(L, 1);
  auto* c = new (lua_newuserdatauv(L, sizeof(Compiled), 0)) Compiled();
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &CompiledGc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kCompilerKey);
  return *c;
}

class TextErrors : public gp::io::ErrorCollector {
 public:
  TextErrors(std::string& out, const std::string& file) : m_out(out), m_file(file) {}
  void AddError(int line, gp::io::ColumnNumber column, const std::string& message) override {
    m_out += m_file + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message + "\n";
  }

 private:
  std::string& m_out;
  const std::string& m_file;
};

// Collects the errors met while linking descriptors; an empty element name is left out of the
// line.
class PoolErrors : public gp::DescriptorPool::ErrorCollector {
 public:
  explicit PoolErrors(std::string& out) : m_out(out) {}
  void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                const std::string& message) override {
    m_out += filename + ": " + (element.empty() ? "" : element + ": ") + message + "\n";
  }

 private:
  std::string& m_out;
};

// Needs an empty err on entry, because leftover text there would count as a parse failure.
bool ParseText(const std::string& text, const std::string& name, gp::FileDescriptorProto& out, std::string& err) {
  // The parser's own log (e.g. "no syntax specified, proto2 assumed") would
  // go to stderr; errors come back through `errors` instead.
  gp::LogSilencer quiet;
  gp::io::ArrayInputStream in(text.data(), int(text.size()));
  TextErrors errors(err, name);
  gp::io::Tokenizer tokenizer(&in, &errors);
  gp::compiler::Parser parser;
  parser.RecordErrorsTo(&errors);
  bool ok = parser.Parse(&tokenizer, &out) && err.empty();
  // The parser does not set the file's name, and both the pool and later imports look files up by
  // it.
  out.set_name(name);
  return ok;
}

// Fails only when the file cannot be opened; an empty file gives an empty text and true.
bool ReadText(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  return true;
}

// Finds `name` in the search paths (the current folder last).
bool FindFile(const std::vector<std::string>& paths, const std::string& name, std::string& text) {
  // The first folder that has the file wins; an empty path entry means the name as given.
  for (const std::string& p : paths) {
    if (ReadText(p.empty() ? name : p + "/" + name, text)) return true;
  }
  return ReadText(name, text);
}

// Lives for a single compile and borrows the file store, the paths and the error string. Its new
// pool lets a name compiled earlier be built again with other content.
class Builder {
 public:
  Builder(Compiled& c, const std::vector<std::string>& paths, std::string& err)
      : m_c(c), m_paths(paths), m_err(err), m_pool(gp::DescriptorPool::generated_pool()), m_errors(err) {}

  // Builds `proto` after its imports; the descriptor set of the file and
  // every file it depends on goes to `out`.
  bool Build(const gp::FileDescriptorProto& proto, std::string& out) {
    gp::LogSilencer quiet;
    if (!BuildOne(proto, 0)) return false;
    const gp::FileDescriptor* f = m_pool.FindFileByName(proto.name());
    gp::FileDescriptorSet set;
    std::set<std::string> seen;
    Collect(f, set, seen);
    out = set.SerializeAsString();
    return true;
  }

 private:
  // Builds imports depth first, since the pool needs a file's dependencies before the file. An
  // import is looked for in the pool, then among files compiled before, then in the search paths.
  bool BuildOne(const gp::FileDescriptorProto& proto, int depth) {
    // Also ends circular imports: if a.proto and b.proto import each other, neither reaches the
    // pool, so the recursion goes on to depth 65 and fails here.
    if (depth > 64) {
      m_err += "imports nested too deep\n";
      return false;
    }
    for (const std::string& dep : proto.dependency()) {
      // Skips an import already built for another file, and also finds files of the generated pool
      // beneath this one.
      if (m_pool.FindFileByName(dep)) continue;
      auto it = m_c.files.find(dep);
      if (it != m_c.files.end()) {
        // Inserting into a std::map leaves references to its elements valid, so it->second
        // survives the inserts made deeper down.
        if (!BuildOne(it->second, depth + 1)) return false;
        continue;
      }
      std::string text;
      if (!FindFile(m_paths, dep, text)) {
        m_err += proto.name() + ": cannot find import '" + dep + "'\n";
        return false;
      }
      gp::FileDescriptorProto parsed;
      if (!ParseText(text, dep, parsed, m_err)) return false;
      // Kept for later compiles in this state, which then use this copy without reading the file
      // again.
      m_c.files[dep] = parsed;
      if (!BuildOne(parsed, depth + 1)) return false;
    }
    return m_pool.BuildFileCollectingErrors(proto, &m_errors) != nullptr;
  }

  // Adds dependencies before the file itself, each file once. If a imports b and c, and both
  // import d, the order is d, b, c, a.
  void Collect(const gp::FileDescriptor* f, gp::FileDescriptorSet& set, std::set<std::string>& seen) {
    if (!seen.insert(f->name()).second) return;
    for (int i = 0; i < f->dependency_count(); ++i) Collect(f->dependency(i), set, seen);
    f->CopyTo(set.add_file());
  }

  Compiled& m_c;
  const std::vector<std::string>& m_paths;
  std::string& m_err;
  gp::DescriptorPool m_pool;
  PoolErrors m_errors;
};

// Returns the string entries of the instance's "paths" in order; other entries are skipped, and a
// missing table gives an empty list.
std::vector<std::string> SearchPaths(lua_State* L, int self) {
  std::vector<std::string> paths;
  if (lua_getfield(L, self, "paths") == LUA_TTABLE) {
    lua_Integer n = lua_Integer(lua_rawlen(L, -1));
    for (lua_Integer i = 1; i <= n; ++i) {
      if (lua_rawgeti(L, -1, i) == LUA_TSTRING) paths.emplace_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  return paths;
}

// Compiles text (or, with fromFile, the file named by argument 2) and pushes
// the descriptor set; raises with every parser message on failure.
int CompileImpl(lua_State* L, bool fromFile) {
  // Arguments are checked before any C++ string exists, because a Lua error would skip its
  // destructor.
  luaL_checktype(L, 1, LUA_TTABLE);
  const char* arg = luaL_checkstring(L, 2);
  const char* givenName = fromFile ? "" : luaL_optstring(L, 3, "");
  Compiled& c = GetCompiled(L);
  bool ok;
  {
    std::vector<std::string> paths = SearchPaths(L, 1);
    std::string text, name, err, out;
    if (fromFile) {
      name = arg;
      ok = FindFile(paths, name, text);
      if (!ok) err = "cannot open '" + name + "'";
    } else {
      text = arg;
      name = givenName;
      // The counter gives each unnamed text its own name, "=[string 1]" and then "=[string 2]", so
      // one does not replace another in the file store.
      if (name.empty()) name = "=[string " + std::to_string(++c.unnamed) + "]";
      ok = true;
    }
    gp::FileDescriptorProto proto;
    ok = ok && ParseText(text, name, proto, err);
    if (ok) {
      // A second compile under the same name replaces the first for later imports.
      c.files[name] = proto;
      Builder b(c, paths, err);
      ok = b.Build(proto, out);
    }
    if (ok) {
      lua_pushlstring(L, out.data(), out.size());
    } else {
      while (!err.empty() && err.back() == '\n') err.pop_back();
      lua_pushfstring(L, "protoc: %s", err.c_str());
    }
  }
  // Raised after the block has closed, since lua_error does not return and would skip the
  // destructors in it.
  if (!ok) return lua_error(L);
  return 1;
}

int Compile(lua_State* L) { return CompileImpl(L, false); }
int CompileFile(lua_State* L) { return CompileImpl(L, true); }

// p:load(text [, name]) / p:loadfile(name): compile, then pb.load the result.
int LoadImpl(lua_State* L, bool fromFile) {
  // Leaves the descriptor set on top as the argument for the call below; a compile failure raises
  // and never gets that far.
  CompileImpl(L, fromFile);
  lua_getfield(L, lua_upvalueindex(1), "load");
  lua_insert(L, -2);
  lua_call(L, 1, 2);
  return 2;
}
int LoadText(lua_State* L) { return LoadImpl(L, false); }
int LoadFileFn(lua_State* L) { return LoadImpl(L, true); }

// Appends to the instance's list, creating it if missing. luaL_checkstring turns a number into a
// string in place, so SearchPaths will accept it too.
int AddPath(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkstring(L, 2);
  if (lua_getfield(L, 1, "paths") != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, 1, "paths");
  }
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, lua_Integer(lua_rawlen(L, -2)) + 1);
  return 0;
}

int NewInstance(lua_State* L) {
  lua_newtable(L);
  lua_newtable(L);
  // The instance needs its own list: addpath would otherwise find the module's list through
  // __index and change that one.
  lua_setfield(L, -2, "paths");
  lua_createtable(L, 0, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  return 1;
}

// package.preload.protoc: the module table is itself an instance.
int OpenProtocModule(lua_State* L) {
  lua_newtable(L);
  int m = lua_gettop(L);
  lua_newtable(L);
  lua_setfield(L, m, "paths");
  lua_pushvalue(L, lua_upvalueindex(1));  // the pb table
  static const luaL_Reg withPb[] = {{"load", &LoadText}, {"loadfile", &LoadFileFn}, {nullptr, nullptr}};
  // Takes the pb table off the stack as the upvalue of both functions, leaving the module table on
  // top.
  luaL_setfuncs(L, withPb, 1);
  static const luaL_Reg plain[] = {
      {"compile", &Compile}, {"compilefile", &CompileFile}, {"addpath", &AddPath}, {nullptr, nullptr}};
  luaL_setfuncs(L, plain, 0);
  lua_pushvalue(L, m);
  lua_pushcclosure(L, &NewInstance, 1);
  lua_setfield(L, m, "new");
  return 1;
}

}  // namespace

// Makes `require "protoc"` work once "pb" is open (pb table on top).
void OpenProtoc(lua_State* L) {
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "preload");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "protoc");
    // A "protoc" loader that is already registered stays in place.
    bool taken = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!taken) {
      // The stack holds pb, package and preload, so -3 is the pb table.
      lua_pushvalue(L, -3);
      lua_pushcclosure(L, &OpenProtocModule, 1);
      lua_setfield(L, -2, "protoc");
    }
  }
  lua_pop(L, 2);
}

}  // namespace luamods::pb
