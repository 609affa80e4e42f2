// Lua tables to the sproto struct encoding and back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/luamods/sproto/SprotoSchema.h"

struct lua_State;

namespace luamods::sproto {

// A growable byte buffer owned by a Lua userdata, so a Lua error raised in
// the middle of an encode frees it with the userdata.
struct EncodeBuffer {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t cap = 0;
};

// Appends the encoding of the table at `tbl` as a `type` struct to `out`.
// Raises a Lua error naming the field on a value of the wrong kind.
void EncodeStruct(lua_State* L, const Type& type, int tbl, EncodeBuffer& out);

// Decodes one `type` struct and pushes it as a table. Returns the bytes it
// used. Raises a Lua error on malformed data.
size_t DecodeStruct(lua_State* L, const Type& type, const uint8_t* data, size_t size);

// Pushes a table holding the default value of every plain field of `type`.
void PushDefaults(lua_State* L, const Type& type);

}  // namespace luamods::sproto
