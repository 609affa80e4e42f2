// Per-Lua-state data of "pb": the schema, the options and reusable buffers.
#pragma once

#include <string>

#include "lib/luamods/pb/PbSchema.h"

struct lua_State;

namespace luamods::pb {

enum class DefaultMode { Auto, None, Copy, Metatable };
enum class Int64Mode { Number, String, HexString };

struct Options {
  bool enumAsName = true;
  Int64Mode int64 = Int64Mode::Number;
  DefaultMode defaults = DefaultMode::Auto;
  bool encodeDefaults = false;
  bool hooks = false;
  bool decodeDefaultArray = false;
};

struct PbState {
  Schema schema;
  Options options;
  std::string buffer;  // encode output, reused across calls
  std::string error;   // message of the last failed encode
  int nameSlots = 0;   // slots used in the name table (the userdata's user value)
};

// Pushes the current state's table of interned field names; returns its index.
int PushNameTable(lua_State* L);

// The state's PbState (created on first use, owned by the Lua registry).
PbState& GetState(lua_State* L);

// Encodes the table at `idx` as `type` into state.buffer; false with
// state.error on failure. Raises no Lua error.
bool Encode(lua_State* L, PbState& state, const Type& type, int idx);

// Decodes `data` as `type` and pushes the table (or fills the table at
// `target` when non-zero). Raises a Lua error on malformed data.
// `stateIdx` is the stack index of the state's userdata.
void Decode(lua_State* L, PbState& state, const Type& type, const char* data, size_t n, int target, int stateIdx);

// Pushes the default value of a singular field (nil when it has none).
void PushDefault(lua_State* L, const PbState& state, const Field& f, bool zeroIfNone);

// Pushes the default table of a message type, building it from the declared
// defaults on first use (it is its own __index, to serve as a metatable).
void PushDefaultTable(lua_State* L, PbState& state, const Type& type);

// Registry keys of the per-type default tables and hooks.
inline char kDefaultsKey;
inline char kHooksKey;

}  // namespace luamods::pb
