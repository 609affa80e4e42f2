-- pb.pack/pb.unpack, pb.buffer, pb.slice, pb.state.
local pb = require "pb"
local buffer = require "pb.buffer"
local slice = require "pb.slice"
local protoc = require "protoc"
local T = {}

local function eq(a, b, msg)
  if a ~= b then error((msg or "") .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

T.pack_formats = function()
  local cases = {
    { "v", { 300 }, "AC 02" },
    { "i", { -1 }, "FF FF FF FF FF FF FF FF FF 01" },
    { "j", { -1 }, "01" },
    { "J", { -2 }, "03" },
    { "u", { 4294967295 }, "FF FF FF FF 0F" },
    { "b", { true }, "01" },
    { "d", { 1 }, "01 00 00 00" },
    { "y", { -2 }, "FE FF FF FF" },
    { "q", { 1 }, "01 00 00 00 00 00 00 00" },
    { "f", { 1.0 }, "00 00 80 3F" },
    { "F", { 1.0 }, "00 00 00 00 00 00 F0 3F" },
    { "s", { "ab" }, "02 61 62" },
    { "c", { "ab" }, "61 62" },
    { "v(vs)", { 10, 1, "x" }, "0A 03 01 01 78" },
    { "U", { "#-1" }, "FF FF FF FF FF FF FF FF FF 01" },
  }
  for _, c in ipairs(cases) do
    eq(pb.tohex(pb.pack(c[1], table.unpack(c[2]))), c[3], c[1])
    local back = { pb.unpack(pb.pack(c[1], table.unpack(c[2])), c[1]:gsub("[()]", "")) }
  end
  for _, bad in ipairs { { "i", 2 ^ 40 }, { "u", -1 }, { "Z", 1 }, { "(v", 1 }, { "v)", 1 } } do
    local ok, err = pcall(pb.pack, bad[1], bad[2])
    assert(not ok, bad[1] .. " accepted")
  end
end

T.unpack_values_and_positions = function()
  local data = pb.pack("vjsFy", 150, -3, "hey", 2.5, -7)
  local a, b, c, d, e, pos = pb.unpack(data, "vjsFy@")
  eq(a, 150); eq(b, -3); eq(c, "hey"); eq(d, 2.5); eq(e, -7); eq(pos, #data + 1)
  eq(select(1, pb.unpack(data, "*v", 3)), -3 * -2 - 1, "zigzag bits read as a plain varint")
  eq(pb.unpack(data, "+v", 2), 5)
  eq(pb.unpack(data, "c", 2), data:sub(1, 2))
  -- Past the end: nil, not garbage.
  local x, y = pb.unpack("\1", "vv")
  eq(x, 1); eq(y, nil)
  eq(pb.unpack("\255", "v"), nil, "truncated varint")
  eq(pb.unpack("\5ab", "s"), nil, "length past the end")
  local ok = pcall(pb.unpack, "\1", "*v", 5)
  assert(not ok, "position beyond the data")
end

T.buffer_object = function()
  local b = buffer.new("ab")
  eq(#b, 2)
  b:pack("v", 1):pack("s", "x")
  eq(b:tohex(), "61 62 01 01 78")
  eq(b:result(3), "\1\1x")
  eq(b:result(-1), "x")
  b:reset()
  eq(#b, 0)
  local b2 = buffer("z")
  eq(b2:result(), "z")
  assert(tostring(b2):find("pb.Buffer"))
end

T.slice_object = function()
  local msg = pb.pack("v(vs)v", 10, 1, "in", 7)
  local s = slice.new(msg)
  eq(s:unpack("v"), 10)
  s:enter()
  eq(s:level(), 2)
  local a, b = s:unpack("vs")
  eq(a, 1); eq(b, "in")
  s:leave()
  eq(s:unpack("v"), 7)
  eq(#s, 0)
  local sub = slice.new(msg, 2, 2)
  eq(sub:unpack("v"), 4)
  eq(sub:unpack("v"), nil)
  local ok = pcall(slice.new(""). enter, slice.new(""))
  assert(not ok, "enter past the end")
  local buf = buffer.new(pb.pack("s", "q"))
  eq(slice.new(buf):unpack("s"), "q", "a slice over a buffer")
end

T.encode_into_buffer = function()
  pb.clear()
  assert(protoc:load("syntax = 'proto3'; message W { int32 a = 1; }", "w.proto"))
  local b = buffer.new()
  assert(pb.encode("W", { a = 1 }, b) == b)
  pb.encode("W", { a = 2 }, b)
  eq(b:tohex(), "08 01 08 02")
  eq(pb.unpack(b, "vv"), 8)
end

T.states_are_separate = function()
  pb.clear()
  assert(protoc:load("syntax = 'proto3'; message S1 { int32 a = 1; }", "s1.proto"))
  local old = pb.state(nil)
  eq(pb.type("S1"), nil, "a new state starts empty")
  assert(protoc:load("syntax = 'proto3'; message S2 { int32 a = 1; }", "s2.proto"))
  local second = pb.state(old)
  assert(pb.type("S1") and not pb.type("S2"))
  pb.state(second)
  assert(pb.type("S2"))
  pb.state(old)
end

T.hook_may_reload_schema_mid_decode = function()
  pb.clear()
  local src = "syntax = 'proto3'; message In { int32 v = 1; } message Out { repeated In items = 1; int32 tail = 2; }"
  assert(protoc:load(src, "r.proto"))
  local bytes = pb.encode("Out", { items = { { v = 1 }, { v = 2 } }, tail = 9 })
  pb.hook("In", function(t)
    pb.clear()
    assert(protoc:load(src, "r.proto"))
    collectgarbage()
    return t
  end)
  pb.option("enable_hooks")
  local out = pb.decode("Out", bytes)
  pb.option("disable_hooks")
  eq(out.items[2].v, 2)
  eq(out.tail, 9)
  pb.clear()
end

return T
