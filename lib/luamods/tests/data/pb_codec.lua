-- "pb": schema loading, encode/decode on every field kind, options and
-- interop with the protoc command line.
local pb = require "pb"
local protoc = require "protoc"
local T = {}

local function eq(a, b, msg)
  if a ~= b then error((msg or "") .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

local function read(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("a")
  f:close()
  return s
end

local function write(path, s)
  local f = assert(io.open(path, "wb"))
  f:write(s)
  f:close()
end

local function sh(cmd)
  local ok = os.execute(cmd)
  assert(ok, "command failed: " .. cmd)
end

local function loadSchemas()
  pb.clear()
  local p = protoc.new()
  p:addpath(DATA)
  assert(p:loadfile("game.proto"))
  assert(p:loadfile("legacy.proto"))
end

local room = {
  name = "kitchen",
  tiles = { { x = 1, y = 2, color = "BLUE" }, { x = -3, y = 0, color = "GREEN" } },
  heights = { 1, -1, 300, 0 },
  counters = { apples = 3, pears = math.maxinteger },
  big = math.mininteger,
  ubig = -1,            -- all 64 bits set
  delta = -5,
  delta64 = -9000000000,
  f32 = 4000000000,
  sf64 = -2,
  ratio = 0.1,
  scale = 0.5,
  open = true,
  blob = "\0\1\2\255",
  player = "ana",
  maybe = 0,
  by_id = { [7] = { x = 7 } },
}

T.roundtrip_every_kind = function()
  loadSchemas()
  local r = pb.decode("game.Room", pb.encode("game.Room", room))
  eq(r.name, "kitchen")
  eq(r.tiles[1].color, "BLUE")
  eq(r.tiles[2].x, -3)
  eq(#r.heights, 4)
  eq(r.heights[2], -1)
  eq(r.counters.pears, math.maxinteger)
  eq(r.big, math.mininteger)
  eq(r.ubig, -1)
  eq(r.delta, -5)
  eq(r.delta64, -9000000000)
  eq(r.f32, 4000000000)
  eq(r.sf64, -2)
  eq(r.ratio, 0.1)
  eq(r.scale, 0.5)
  eq(r.open, true)
  eq(r.blob, "\0\1\2\255")
  eq(r.player, "ana")
  eq(r.owner, "player", "the oneof names its set field")
  eq(r.maybe, 0, "a proto3 optional keeps an explicit zero")
  eq(r.by_id[7].x, 7)
  eq(r.by_id[7].y, 0, "proto3 defaults filled in sub-messages")
end

T.proto3_defaults_and_zeros = function()
  loadSchemas()
  eq(pb.encode("game.Tile", { x = 0, y = 0, color = "RED" }), "", "zero scalars are left out")
  local t = pb.decode("game.Tile", "")
  eq(t.x, 0)
  eq(t.color, "RED")
  pb.option("no_default_values")
  eq(pb.decode("game.Tile", "").x, nil)
  pb.option("auto_default_values")
  pb.option("encode_default_values")
  eq(#pb.encode("game.Tile", { x = 0 }), 2)
  pb.option("no_encode_default_values")
end

T.proto2_defaults_and_packing = function()
  loadSchemas()
  local bytes = pb.encode("legacy.Item", { id = 5, unpacked = { 1, 2 }, packed = { 1, 2 } })
  eq(pb.tohex(bytes), "08 05 20 01 20 02 2A 02 01 02")
  local item = pb.decode("legacy.Item", bytes)
  eq(rawget(item, "label"), nil)
  eq(item.label, "none", "proto2 defaults come from the metatable")
  eq(item.count, 7)
  eq(item.kind, "B")
  -- Packed and unpacked encodings both decode into the array.
  local mixed = pb.decode("legacy.Item", pb.fromhex("08 01 22 02 03 04 28 09"))
  eq(mixed.unpacked[2], 4)
  eq(mixed.packed[1], 9)
  local name, number, ftype, default, label = pb.field("legacy.Item", "count")
  eq(name, "count"); eq(number, 3); eq(ftype, "int32"); eq(default, 7); eq(label, "optional")
  eq(select(5, pb.field("legacy.Item", "packed")), "packed")
  eq(select(5, pb.field("legacy.Item", 1)), "required")
end

-- A repeated scalar may come as several packed blocks mixed with single
-- values; all of them append, in order, to one array.
T.packed_blocks_append_in_order = function()
  loadSchemas()
  local r = pb.decode("game.Room", pb.fromhex("1A 02 01 02 18 03 1A 01 04 1A 00"))
  eq(#r.heights, 4)
  for i = 1, 4 do eq(r.heights[i], i) end
  local into = pb.decode("game.Room", pb.fromhex("1A 01 07"), { heights = { 5 } })
  eq(#into.heights, 2); eq(into.heights[2], 7)
end

T.map_with_number_keys_for_string_keys = function()
  loadSchemas()
  local r = pb.decode("game.Room", pb.encode("game.Room", { counters = { [1] = 5, [2] = 6, x = 7 } }))
  eq(r.counters["1"], 5); eq(r.counters["2"], 6); eq(r.counters.x, 7)
end

T.enums_as_names_or_values = function()
  loadSchemas()
  local bytes = pb.encode("game.Tile", { color = 2 })
  eq(pb.decode("game.Tile", bytes).color, "BLUE")
  pb.option("enum_as_value")
  eq(pb.decode("game.Tile", bytes).color, 2)
  pb.option("enum_as_name")
  eq(pb.decode("game.Tile", pb.fromhex("18 09")).color, 9, "an unknown number stays a number")
  eq(pb.enum("game.Color", "GREEN"), 1)
  eq(pb.enum("game.Color", 2), "BLUE")
end

T.int64_modes = function()
  loadSchemas()
  local bytes = pb.encode("game.Room", { big = 1234567890123 })
  pb.option("int64_as_string")
  eq(pb.decode("game.Room", bytes).big, "#1234567890123")
  pb.option("int64_as_hexstring")
  eq(pb.decode("game.Room", bytes).big, "#0x11f71fb04cb")
  pb.option("int64_as_number")
  eq(pb.decode("game.Room", pb.encode("game.Room", { big = "#1234567890123" })).big, 1234567890123)
  eq(pb.decode("game.Room", pb.encode("game.Room", { big = "010" })).big, 10, "decimal, not octal")
  eq(pb.decode("game.Room", pb.encode("game.Room", { big = "#-0x10" })).big, -16)
  assert(not pcall(pb.encode, "game.Room", { big = "12abc" }))
  assert(not pcall(pb.encode, "game.Room", { big = "--1" }))
end

T.encode_errors_are_clear = function()
  loadSchemas()
  local cases = {
    { { x = "a" }, "integer expected for field 'x'" },
    { { x = 1.5 }, "integer expected for field 'x'" },
    { { x = 2 ^ 40 }, "out of range of int32" },
    { { color = "PURPLE" }, "unknown value 'PURPLE' of enum .game.Color" },
  }
  for _, c in ipairs(cases) do
    local ok, err = pcall(pb.encode, "game.Tile", c[1])
    assert(not ok and err:find(c[2], 1, true), tostring(err))
  end
  local ok, err = pcall(pb.encode, "game.Nope", {})
  assert(not ok and err:find("does not exist"), err)
  ok, err = pcall(pb.encode, "game.Room", { name = {} })
  assert(not ok and err:find("string expected"), err)
end

T.malformed_data_raises = function()
  loadSchemas()
  local cases = {
    { "12 05 61", "length past the end", "game.Room" },
    { "08", "truncated varint" },
    { "08 FF FF FF FF FF FF FF FF FF FF 01", "longer than 10 bytes" },
    { "0D 01 02", "wire type does not match" },
    { "00", "invalid field number" },
    { "0B 0C", "wire type does not match" },
    { "A3 06 08 01", "missing end of group" },
    { "A3 06 AC 06", "unexpected end of group" },
    { "08 01", "wire type does not match", "game.Room" },
    { "1A 02 01 80", "truncated varint", "game.Room" },
    { "1A 03 01 02", "length past the end", "game.Room" },
  }
  for _, c in ipairs(cases) do
    local ok, err = pcall(pb.decode, c[3] or "game.Tile", pb.fromhex(c[1]))
    assert(not ok and err:find(c[2], 1, true), c[1] .. ": " .. tostring(err))
  end
  -- Unknown fields are skipped, groups included.
  local t = pb.decode("game.Tile", pb.fromhex("08 01 A3 06 08 01 A4 06 B0 06 05"))
  eq(t.x, 1)
end

T.introspection = function()
  loadSchemas()
  local name, basename, kind = pb.type("game.Room")
  eq(name, ".game.Room"); eq(basename, "Room"); eq(kind, "message")
  eq(select(3, pb.type(".game.Color")), "enum")
  eq(pb.type("game.Missing"), nil)
  local seen = {}
  for n, _, k in pb.types() do seen[n] = k end
  eq(seen[".game.Room.CountersEntry"], "map")
  local fields = {}
  for n, num, ty, _, label, oneof in pb.fields("game.Room") do fields[n] = { num, ty, label, oneof } end
  eq(fields.player[4], "owner")
  eq(fields.tiles[2], ".game.Tile")
  eq(fields.heights[3], "packed")
  local vals = {}
  for n, v in pb.fields("game.Color") do vals[n] = v end
  eq(vals.BLUE, 2)
end

T.defaults_and_hooks = function()
  loadSchemas()
  local d = pb.defaults("legacy.Item")
  eq(d.count, 7)
  pb.hook("game.Tile", function(t) t.sum = t.x + t.y return t end)
  pb.option("enable_hooks")
  eq(pb.decode("game.Tile", pb.encode("game.Tile", { x = 2, y = 3 })).sum, 5)
  pb.option("disable_hooks")
  eq(pb.decode("game.Tile", pb.encode("game.Tile", { x = 2, y = 3 })).sum, nil)
  pb.hook("game.Tile", nil)
  local ok, err = pcall(pb.option, "bogus")
  assert(not ok and err:find("unknown option"), err)
end

T.protoc_errors_name_file_and_line = function()
  local ok, err = pcall(protoc.load, protoc, "message A { int32 x = ; }", "bad.proto")
  assert(not ok and err:find("bad.proto:1:") , err)
  ok, err = pcall(protoc.load, protoc, 'syntax = "proto3"; message B { Missing m = 1; }', "b.proto")
  assert(not ok and err:find("Missing"), err)
  ok, err = pcall(protoc.load, protoc, 'import "nowhere.proto";', "c.proto")
  assert(not ok and err:find("cannot find import 'nowhere.proto'"), err)
  local bad, msg = pb.load("\255\255")
  assert(bad == false and msg:find("descriptor set"), msg)
end

T.well_known_imports = function()
  pb.clear()
  assert(protoc:load([[
    syntax = "proto3";
    import "google/protobuf/timestamp.proto";
    message Stamped { google.protobuf.Timestamp at = 1; }
  ]], "stamped.proto"))
  local t = pb.decode("Stamped", pb.encode("Stamped", { at = { seconds = 1700000000, nanos = 5 } }))
  eq(t.at.seconds, 1700000000)
  eq(t.at.nanos, 5)
end

-- The protoc tool: text -> wire with --encode, decoded here; and wire made
-- here, decoded to text by --decode. Descriptor sets from protoc load too.
T.interop_with_protoc_tool = function()
  pb.clear()
  local set = TMP .. "game.pb"
  sh(("protoc -I%s --include_imports --descriptor_set_out=%s %sgame.proto"):format(DATA, set, DATA))
  assert(pb.loadfile(set))
  local text = TMP .. "room.txt"
  write(text, [[name: "hall" tiles { x: 4 y: -2 color: GREEN } heights: [5, 6] counters { key: "k" value: -9000000000 }
big: -1 ubig: 18446744073709551615 delta: -7 ratio: 2.5 open: true npc: 12]])
  local wire = TMP .. "room.bin"
  sh(("protoc -I%s --encode=game.Room %sgame.proto < %s > %s"):format(DATA, DATA, text, wire))
  local r = pb.decode("game.Room", read(wire))
  eq(r.name, "hall"); eq(r.tiles[1].y, -2); eq(r.tiles[1].color, "GREEN"); eq(r.heights[2], 6)
  eq(r.counters.k, -9000000000); eq(r.big, -1); eq(r.ubig, -1); eq(r.delta, -7); eq(r.ratio, 2.5)
  eq(r.npc, 12); eq(r.owner, "npc")

  write(wire, pb.encode("game.Room", room))
  local out = TMP .. "room_out.txt"
  sh(("protoc -I%s --decode=game.Room %sgame.proto < %s > %s"):format(DATA, DATA, wire, out))
  local decoded = read(out)
  for _, want in ipairs { 'name: "kitchen"', "color: BLUE", "delta: -5", "big: -9223372036854775808",
                          "ubig: 18446744073709551615", 'player: "ana"', "f32: 4000000000", 'key: "pears"',
                          "value: 9223372036854775807", "maybe: 0", "sf64: -2" } do
    assert(decoded:find(want, 1, true), want .. " missing in\n" .. decoded)
  end
end

-- Which keys a decode fills in: zero values for missing singular fields
-- only, empty arrays only when asked, a caller's table keeps what it has;
-- the same with more fields than the decoder tracks per message.
T.decode_fills_exactly_the_missing_fields = function()
  loadSchemas()
  local fresh = pb.decode("game.Room", "")
  local want = { name = "", big = 0, ubig = 0, delta = 0, delta64 = 0, f32 = 0, sf64 = 0, ratio = 0.0,
                 scale = 0.0, open = false, blob = "" }
  for k, v in pairs(want) do eq(fresh[k], v, k) end
  for _, k in ipairs { "player", "npc", "owner", "maybe", "tiles", "heights", "counters", "by_id" } do
    eq(fresh[k], nil, k)
  end
  pb.option("decode_default_array")
  local arrays = pb.decode("game.Room", pb.encode("game.Room", { heights = { 4 } }))
  eq(#arrays.heights, 1)
  for _, k in ipairs { "tiles", "counters", "by_id" } do eq(next(arrays[k]), nil, k) end
  eq(pb.decode("game.Tile", "").x, 0, "messages without repeated fields are unchanged")
  pb.option("no_decode_default_array")

  local into = { big = 5, heights = { 9 }, extra = "kept" }
  local same = pb.decode("game.Room", pb.encode("game.Room", { name = "a", heights = { 1, 2 } }), into)
  assert(same == into, "decoding into a table returns that table")
  eq(into.name, "a"); eq(into.big, 5, "a value already there is not reset"); eq(into.extra, "kept")
  eq(#into.heights, 3); eq(into.heights[3], 2, "repeated values append"); eq(into.ratio, 0.0)

  local lines = { 'syntax = "proto3"; message Wide {' }
  for i = 1, 70 do lines[#lines + 1] = ("int32 f%d = %d;"):format(i, i) end
  lines[#lines + 1] = "repeated int32 list = 71; string tail = 72; }"
  assert(protoc:load(table.concat(lines, "\n"), "wide.proto"))
  local w = pb.decode("Wide", pb.encode("Wide", { f3 = 3, f66 = 66, tail = "t" }))
  eq(w.f3, 3); eq(w.f66, 66); eq(w.tail, "t"); eq(w.f1, 0); eq(w.f64, 0); eq(w.f65, 0); eq(w.f70, 0)
  eq(w.list, nil)
  pb.option("decode_default_array")
  eq(next(pb.decode("Wide", "").list), nil)
  pb.option("no_decode_default_array")
end

return T
