-- cdata: creation and initializers, indexing with bounds, conversions,
-- pointer and 64-bit arithmetic, comparisons, casts and the memory helpers.
local ffi = require "ffi"

local function expect_error(fragment, fn, ...)
  local ok, err = pcall(fn, ...)
  assert(not ok, "expected an error containing '" .. fragment .. "'")
  assert(tostring(err):find(fragment, 1, true), "error '" .. tostring(err) .. "' lacks '" .. fragment .. "'")
end

ffi.cdef [[
  typedef struct point { int x, y; } point;
  struct rect { point min, max; const char *label; };
  struct flex { int n; double data[?]; };
  struct tail { int n; short rest[]; };
  struct consts { const int fixed; int free; };
  union number { long long i; double d; unsigned char raw[8]; };
]]

local cases = {}

function cases.initializers()
  local zero = ffi.new("int[4]")
  for i = 0, 3 do assert(zero[i] == 0) end
  local filled = ffi.new("int[4]", 7)
  for i = 0, 3 do assert(filled[i] == 7) end
  local listed = ffi.new("int[4]", 1, 2)
  assert(listed[0] == 1 and listed[1] == 2 and listed[2] == 0)
  local one_based = ffi.new("int[3]", { 10, 20, 30 })
  assert(one_based[0] == 10 and one_based[2] == 30)
  local zero_based = ffi.new("int[3]", { [0] = 5, 6, 7 })
  assert(zero_based[0] == 5 and zero_based[2] == 7)
  local p = ffi.new("point", 3, 4)
  assert(p.x == 3 and p.y == 4)
  local named = ffi.new("point", { y = 9 })
  assert(named.x == 0 and named.y == 9)
  local r = ffi.new("struct rect", { min = { 1, 2 }, max = p, label = "box" })
  assert(r.min.y == 2 and r.max.x == 3 and ffi.string(r.label) == "box")
  local s = ffi.new("char[8]", "hi")
  assert(ffi.string(s) == "hi" and s[2] == 0)
  local exact = ffi.new("char[2]", "hi")
  assert(ffi.string(exact, 2) == "hi")
  local vla = ffi.new("double[?]", 3, { 1.5, 2.5, 3.5 })
  assert(vla[2] == 3.5)
  local f = ffi.new("struct flex", 4, { n = 4 })
  assert(f.n == 4)
  f.data[3] = 8
  assert(f.data[3] == 8)
  local u = ffi.new("union number", { d = 1.0 })
  assert(u.i == 0x3FF0000000000000 and u.raw[7] == 0x3F)
  local ctor = ffi.typeof("point")
  local c = ctor(5, 6)
  assert(c.x == 5 and ffi.istype(ctor, c))
end

function cases.initializer_errors()
  expect_error("too many initializers", ffi.new, "int[2]", 1, 2, 3)
  expect_error("too many initializers", ffi.new, "point", 1, 2, 3)
  expect_error("string too long", ffi.new, "char[2]", "abc")
  expect_error("needs an element count", ffi.new, "int[?]")
  expect_error("negative element count", ffi.new, "int[?]", -1)
  expect_error("cannot convert 'table' to 'int'", ffi.new, "int", {})
  expect_error("cannot convert 'string' to 'int'", ffi.new, "point", { x = "1" })
end

function cases.indexing_past_a_known_bound_raises()
  local a = ffi.new("int[3]")
  local writes = {
    function() a[3] = 1 end,
    function() a[-1] = 1 end,
    function() return a[3] end,
    function() return a[1000000] end,
  }
  for _, w in ipairs(writes) do expect_error("out of range", w) end
  local v = ffi.new("uint8_t[?]", 5)
  expect_error("out of range", function() v[5] = 1 end)
  local f = ffi.new("struct flex", 2)
  expect_error("out of range", function() f.data[2] = 1 end)
  -- a flexible member of an object made here has no elements to reach
  local t = ffi.new("struct tail")
  assert(ffi.sizeof(t) == 4)
  expect_error("out of range", function() t.rest[0] = 1 end)
  -- pointers made from an object keep its bounds
  local p = ffi.cast("int *", a)
  p[2] = 9
  assert(a[2] == 9)
  expect_error("out of range", function() p[3] = 1 end)
  local q = p + 2
  assert(q[0] == 9)
  expect_error("out of range", function() q[1] = 1 end)
  expect_error("out of range", function() return (p - 1)[0] end)
  local bytes = ffi.cast("uint8_t *", a)
  bytes[11] = 1
  expect_error("out of range", function() bytes[12] = 1 end)
  local wide = ffi.cast("int64_t *", ffi.new("int[3]"))
  expect_error("out of range", function() return wide[1] end)
  local nested = ffi.new("struct rect")
  expect_error("no member named 'z'", function() nested.min.z = 1 end)
  expect_error("no member named 'z'", function() return nested.z end)
  expect_error("NULL pointer", function() return ffi.cast("int *", nil)[0] end)
  expect_error("NULL pointer", function() return ffi.cast("point *", nil).x end)
  expect_error("NULL pointer", function() return ffi.cast("point *", 8).y end)
  expect_error("invalid address", function() return ffi.cast("int *", 16)[1] end)
  expect_error("NULL pointer", ffi.string, ffi.cast("const char *", 1))
  expect_error("NULL pointer", ffi.fill, ffi.cast("char *", 100), 1)
  expect_error("NULL function pointer", function() return ffi.cast("int (*)(void)", 64)() end)
  expect_error("cannot index 'void *'", function() return ffi.cast("void *", a)[0] end)
end

function cases.references_write_through()
  local r = ffi.new("struct rect")
  local min = r.min
  min.x = 11
  assert(r.min.x == 11)
  local grid = ffi.new("int[2][3]")
  grid[1][2] = 5
  assert(grid[1][2] == 5)
  expect_error("out of range", function() grid[1][3] = 1 end)
  -- a reference keeps its owner alive
  local row = ffi.new("int[2][3]", { { 1, 2, 3 }, { 4, 5, 6 } })[1]
  collectgarbage()
  collectgarbage()
  assert(row[0] == 4 and row[2] == 6)
  local pr = ffi.new("point[1]")
  local pp = ffi.cast("point *", pr)
  pp.x = 4
  assert(pr[0].x == 4)
  r.max = { 7, 8 }
  assert(r.max.y == 8)
  r.min = ffi.new("point", 1, 1)
  assert(r.min.x == 1)
end

function cases.constant_locations_refuse_writes()
  local c = ffi.new("struct consts", { 1, 2 })
  assert(c.fixed == 1)
  expect_error("constant location", function() c.fixed = 3 end)
  c.free = 4
  local p = ffi.cast("const int *", ffi.new("int[2]"))
  expect_error("constant location", function() p[0] = 1 end)
  expect_error("constant memory", ffi.fill, p, 4)
end

function cases.conversions()
  local cases_ = {
    { "int", 3.9, 3 }, { "int", -3.9, -3 }, { "uint8_t", 257, 1 }, { "int8_t", 255, -1 },
    { "bool", 0, false }, { "bool", 2, true }, { "bool", true, true }, { "double", 3, 3.0 },
    { "float", 0.1, 0.10000000149011612 }, { "unsigned int", -1, 4294967295 }, { "int64_t", 2 ^ 53, 9007199254740992 },
    { "int", math.huge, 0 },
  }
  for _, c in ipairs(cases_) do
    local box = ffi.new(c[1] .. "[1]", c[2])
    assert(box[0] == c[3], c[1] .. " from " .. tostring(c[2]) .. " gave " .. tostring(box[0]))
  end
  local big = ffi.new("uint64_t[1]", -1)
  assert(tostring(big[0]) == "18446744073709551615ULL")
  assert(ffi.new("int64_t[1]", math.mininteger)[0] == math.mininteger)
  expect_error("cannot convert 'int [1]' to 'double *'", function()
    ffi.new("double *[1]")[0] = ffi.new("int[1]")
  end)
  expect_error("cannot convert 'const char *' to 'char *'", function()
    ffi.new("char *[1]")[0] = ffi.cast("const char *", "x")
  end)
  expect_error("cannot convert 'string' to 'char *'", function() ffi.new("char *[1]")[0] = "x" end)
  assert(ffi.new("void *[1]", ffi.new("int[1]"))[0] ~= ffi.nullptr)
end

function cases.pointer_arithmetic_and_comparison()
  local a = ffi.new("int[10]")
  local p, q = a + 2, a + 7
  assert(q - p == 5 and p - q == -5)
  assert(p < q and p <= q and not (q < p))
  assert(p + 5 == q and 5 + p == q)
  assert(ffi.cast("int *", a) == a + 0)
  assert(ffi.cast("void *", 0) == ffi.nullptr)
  assert(ffi.new("char *[1]")[0] == ffi.nullptr)
  expect_error("different types", function() return ffi.cast("double *", a) - p end)
  local n = ffi.new("struct rect[3]")
  local first, last = n + 0, n + 2
  assert(last - first == 2)
  assert(tonumber(ffi.cast("intptr_t", last)) - tonumber(ffi.cast("intptr_t", first)) == 2 * ffi.sizeof("struct rect"))
end

function cases.int64_arithmetic()
  local x = ffi.new("int64_t", 40)
  local y = x + 2
  assert(ffi.istype("int64_t", y) and y == ffi.new("int64_t", 42))
  assert(tostring(y) == "42LL")
  assert(tostring(ffi.new("int64_t", -7) * 6) == "-42LL")
  assert(tostring(ffi.new("int64_t", 7) // 2) == "3LL" and tostring(ffi.new("int64_t", -7) / 2) == "-3LL")
  assert(tostring(ffi.new("int64_t", -7) % 3) == "-1LL")
  assert(tostring(ffi.new("int64_t", 2) ^ 62) == "4611686018427387904LL")
  assert(tostring(-ffi.new("int64_t", 5)) == "-5LL")
  local u = ffi.new("uint64_t", 1) - 2
  assert(tostring(u) == "18446744073709551615ULL")
  assert(tostring(ffi.new("uint64_t", 3) + ffi.new("int64_t", -1)) == "2ULL")
  assert(tostring(ffi.new("int64_t", math.maxinteger) + 1) == "-9223372036854775808LL")
  assert(x < 41 and 39 < x and x <= 40 and not (x > 40))
  assert(u > ffi.new("uint64_t", 0))
  assert(tostring(ffi.new("uint64_t", 0xF0) & 0x3C) == "48ULL")
  assert(tostring(ffi.new("int64_t", -16) >> 2) == "-4LL")
  assert(tostring(ffi.new("uint64_t", 1) << 63) == "9223372036854775808ULL")
  assert(tonumber(ffi.new("int64_t", 12)) == 12 and math.type(tonumber(ffi.new("int64_t", 12))) == "integer")
  assert(tonumber(u) == 2 ^ 64)
  assert(tonumber("0x10") == 16 and tonumber("z", 36) == 35 and tonumber({}) == nil)
  expect_error("64-bit integer", function() return x // 0 end)
  expect_error("64-bit integer", function() return x % 0 end)
  -- smaller integer and float cdata act as plain numbers
  assert(ffi.new("int", 5) + 1 == 6 and ffi.new("double", 0.5) * 4 == 2.0)
end

function cases.casts()
  -- scalar cdata compare with Lua numbers through tonumber (Lua 5.4 calls
  -- __eq only between two userdata)
  assert(tonumber(ffi.cast("uint8_t", 300)) == 44)
  assert(tonumber(ffi.cast("int", ffi.cast("void *", 1234))) == 1234)
  assert(tonumber(ffi.cast("void *", 1234)) == 1234)
  local s = "some text"
  local p = ffi.cast("const char *", s)
  assert(ffi.string(p) == s and ffi.string(p, 4) == "some")
  expect_error("exceeds", ffi.string, p, 100)
  expect_error("cannot cast to 'struct point'", ffi.cast, "point", 1)
  local v = ffi.new("int[2]", 1, 2)
  local bytes = ffi.cast("uint8_t *", v)
  assert(bytes[4] == 2)
  assert(tonumber(ffi.cast("double", 3)) == 3.0)
end

function cases.string_copy_fill()
  local buf = ffi.new("char[16]")
  ffi.copy(buf, "hello")
  assert(ffi.string(buf) == "hello")
  ffi.copy(buf + 5, ", you", 5)
  assert(ffi.string(buf) == "hello, you")
  ffi.fill(buf, 3, string.byte("z"))
  assert(ffi.string(buf) == "zzzlo, you")
  ffi.fill(buf, 16)
  assert(ffi.string(buf) == "")
  assert(ffi.string(buf, 3) == "\0\0\0")
  expect_error("exceeds the destination", ffi.copy, buf, string.rep("x", 16))
  expect_error("exceeds the destination", ffi.fill, buf + 8, 9)
  expect_error("exceeds the source", ffi.copy, buf, "abc", 10)
  expect_error("cannot write into a Lua string", ffi.copy, "abc", buf, 1)
  expect_error("NULL pointer", ffi.string, ffi.nullptr)
  expect_error("NULL pointer", ffi.copy, ffi.nullptr, "x")
  -- a string read from an array stops at its end when no zero byte is inside
  local raw = ffi.new("char[3]", "abc")
  assert(ffi.string(raw) == "abc")
end

function cases.istype_and_typeof()
  local p = ffi.new("point")
  assert(ffi.istype("point", p) and ffi.istype("struct point", p))
  assert(ffi.istype("point", ffi.new("point *")))
  assert(not ffi.istype("int", p) and not ffi.istype("point", 1) and not ffi.istype("int", "x"))
  assert(ffi.istype("const int", ffi.new("int")))
  assert(ffi.typeof(p) == ffi.typeof("point"))
  assert(tostring(p):match("^cdata<struct point>: 0x"))
  assert(tostring(ffi.nullptr):match("^cdata<void %*>: "))
end

function cases.abi_errno_and_platform()
  assert(ffi.abi("64bit") and ffi.abi("le") and not ffi.abi("be") and not ffi.abi("win") and not ffi.abi("32bit"))
  assert(ffi.os == "Linux" and (ffi.arch == "x64" or ffi.arch == "arm64"))
  local old = ffi.errno(17)
  assert(type(old) == "number" and ffi.errno() == 17)
end

return cases
