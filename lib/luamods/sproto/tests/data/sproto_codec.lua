-- Field encoding: bytes worked out by hand from the wire rules, round trips
-- of every field type, and the errors of bad values and bad data.
local sproto = require "sproto"

local function unhex(h)
  return (h:gsub("%s+", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end))
end
local function hex(s)
  return (s:gsub(".", function(c) return string.format("%02x ", c:byte()) end))
end

local sp = sproto.parse [[
.Person {
  name 0 : string
  age 1 : integer
  marital 2 : boolean
  children 3 : *Person
}

.Data {
  numbers 0 : *integer
  bools 1 : *boolean
  number 2 : integer
  bignumber 3 : integer
  double 4 : double
  doubles 5 : *double
  fpn 6 : integer(2)
}

.All {
  i 0 : integer
  b 1 : boolean
  s 2 : string
  bin 3 : binary
  d 4 : double
  money 5 : integer(3)
  ints 6 : *integer
  strs 7 : *string
  bins 8 : *binary
  dbls 9 : *double
  moneys 10 : *integer(1)
  .Pos { x 0 : integer  y 1 : integer }
  pos 11 : Pos
  path 12 : *Pos
  far 40000 : integer
}

.Item { id 0 : integer  name 1 : string  count 2 : integer }
.Pair { key 0 : string  value 1 : integer }
.Flag { on 0 : boolean  note 1 : string }
.Bag {
  byid 0 : *Item(id)
  byname 1 : *Item(name)
  counts 2 : *Pair()
  flags 3 : *Flag(on)
}
]]

local function deep_equal(a, b, path)
  path = path or "value"
  if type(a) ~= type(b) then error(path .. ": " .. type(a) .. " vs " .. type(b), 0) end
  if type(a) ~= "table" then
    if a ~= b or math.type(a) ~= math.type(b) then error(path .. ": " .. tostring(a) .. " vs " .. tostring(b), 0) end
    return
  end
  for k, v in pairs(a) do deep_equal(v, b[k], path .. "." .. tostring(k)) end
  for k in pairs(b) do
    if a[k] == nil then error(path .. "." .. tostring(k) .. ": missing on the left", 0) end
  end
end

local function round_trip(typename, value)
  local bin = sp:encode(typename, value)
  local back, used = sp:decode(typename, bin)
  assert(used == #bin, "used " .. used .. " of " .. #bin)
  deep_equal(value, back)
  return bin
end

local cases = {}

function cases.known_encodings()
  local rows = {
    { "Person", { name = "Alice", age = 13, marital = false },
      "03 00  00 00  1c 00  02 00  05 00 00 00  41 6c 69 63 65" },
    { "Person", { name = "Bob", age = 40, children = { { name = "Alice", age = 13 }, { name = "Carol", age = 5 } } },
      "04 00  00 00  52 00  01 00  00 00  03 00 00 00 42 6f 62  26 00 00 00" ..
      "  0f 00 00 00  02 00 00 00 1c 00 05 00 00 00 41 6c 69 63 65" ..
      "  0f 00 00 00  02 00 00 00 0c 00 05 00 00 00 43 61 72 6f 6c" },
    { "Data", { numbers = { 1, 2, 3, 4, 5 } },
      "01 00  00 00  15 00 00 00  04  01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00" },
    { "Data", { numbers = { (1 << 32) + 1, (1 << 32) + 2, (1 << 32) + 3 } },
      "01 00  00 00  19 00 00 00  08  01 00 00 00 01 00 00 00  02 00 00 00 01 00 00 00  03 00 00 00 01 00 00 00" },
    { "Data", { bools = { false, true, false } }, "02 00  01 00  00 00  03 00 00 00  00 01 00" },
    { "Data", { number = 100000, bignumber = -10000000000 },
      "03 00  03 00  00 00  00 00  04 00 00 00  a0 86 01 00  08 00 00 00  00 1c f4 ab fd ff ff ff" },
    { "Data", { double = 0.01171875, doubles = { 0.01171875, 23.0, 4.0 } },
      "03 00  07 00  00 00  00 00  08 00 00 00  00 00 00 00 00 00 88 3f" ..
      "  19 00 00 00  08  00 00 00 00 00 00 88 3f  00 00 00 00 00 00 37 40  00 00 00 00 00 00 10 40" },
    { "Data", { fpn = 1.82 }, "02 00  0b 00  6e 01" },
    -- the largest value held in the header, and the smallest that is not
    { "Data", { number = 0x7ffe }, "02 00  03 00  fe ff" },
    { "Data", { number = 0x7fff }, "02 00  03 00  00 00  04 00 00 00  ff 7f 00 00" },
    { "Data", { number = -1 }, "02 00  03 00  00 00  04 00 00 00  ff ff ff ff" },
    { "Data", { numbers = {} }, "01 00  00 00  00 00 00 00" },
    { "Data", {}, "00 00" },
    -- a tag past 32768 missing ones needs two skips
    { "All", { far = 1 }, "03 00  ff ff  7f 38  04 00" },
  }
  for i, row in ipairs(rows) do
    local bin = sp:encode(row[1], row[2])
    assert(bin == unhex(row[3]), "row " .. i .. ": " .. hex(bin))
    local back = sp:decode(row[1], bin)
    if row[2].fpn then
      assert(back.fpn == 1.82, "row " .. i)
    else
      deep_equal(row[2], back, "row " .. i)
    end
  end
end

function cases.every_field_type_round_trips()
  local rows = {
    { i = 0, b = true, s = "", bin = "\0\1\2\255", d = -0.0 },
    { i = math.maxinteger, s = "héllo\0world", d = 1 / 0 },
    { i = math.mininteger, d = -1 / 0, b = false },
    { i = -2147483648, ints = { -2147483648, 2147483647, 0, -1 } },
    { i = 2147483648, ints = { math.maxinteger, math.mininteger, 1 } },
    { strs = { "a", "", "c\0d" }, bins = { "\255\254" }, dbls = { 0.5, -1e300, 3.0 } },
    { pos = { x = 1, y = -1 }, path = { { x = 1 }, { y = 2 }, {} } },
    { ints = {}, strs = {}, dbls = {}, path = {} },
    { far = -7, i = 5 },
  }
  for _, v in ipairs(rows) do round_trip("All", v) end
  local nan = sp:decode("All", sp:encode("All", { d = 0 / 0 })).d
  assert(nan ~= nan)
end

function cases.decimals_scale_and_round()
  local back = sp:decode("All", sp:encode("All", { money = 12.3456, moneys = { 1.25, -0.35, 7 } }))
  assert(back.money == 12.346, back.money)
  assert(back.moneys[1] == 1.3 and back.moneys[2] == -0.4 and back.moneys[3] == 7.0, table.concat(back.moneys, ","))
  assert(math.type(back.moneys[3]) == "float")
  local raw = sp:encode("Data", { fpn = -1.5 })
  assert(sp:decode("Data", raw).fpn == -1.5)
end

function cases.maps_by_key_and_pairs()
  local bag = {
    byid = { [7] = { id = 7, name = "axe", count = 1 }, [-3] = { id = -3, name = "bow" } },
    byname = { axe = { id = 7, name = "axe" }, [""] = { id = 9, name = "" } },
    counts = { gold = 100, gems = -5, zero = 0 },
    flags = { [true] = { on = true, note = "yes" }, [false] = { on = false } },
  }
  round_trip("Bag", bag)
  round_trip("Bag", { byid = {}, counts = {} })
end

function cases.unknown_and_missing_fields()
  local old = sproto.parse [[ .P { a 0 : integer  c 2 : string } ]]
  local new = sproto.parse [[ .P { a 0 : integer  b 1 : *string  c 2 : string  d 3 : integer } ]]
  local bin = new:encode("P", { a = 1, b = { "x", "y" }, c = "kept", d = 1 << 40 })
  local back, used = old:decode("P", bin)
  deep_equal({ a = 1, c = "kept" }, back)
  assert(used == #bin)
  deep_equal({ c = "only" }, new:decode("P", old:encode("P", { c = "only" })))
end

function cases.decode_reports_bytes_used_with_trailing_data()
  local bin = sp:encode("Person", { name = "Z", age = 1 })
  local back, used = sp:decode("Person", bin .. "\0\0\0\0\0\0\0")
  assert(used == #bin and back.name == "Z")
end

function cases.bad_values_raise_naming_the_field()
  local rows = {
    { "Person", { age = "12" }, "Person.age expects an integer, got string" },
    { "Person", { age = 1.5 }, "Person.age expects an integer, got 1.5" },
    { "Person", { marital = 1 }, "Person.marital expects a boolean, got number" },
    { "Person", { name = 5 }, "Person.name expects a string, got number" },
    { "Person", { children = "x" }, "Person.children expects a table, got string" },
    { "Person", { children = { 5 } }, "Person.children expects tables, got number" },
    { "Data", { doubles = { 1, "2" } }, "Data.doubles expects numbers, got string" },
    { "Data", { bools = { true, 0 } }, "Data.bools expects booleans, got number" },
    { "Data", { fpn = "1" }, "Data.fpn expects a number, got string" },
    { "Bag", { byid = { [1] = { name = "no id" } } }, "an element of Bag.byid has no key 'id'" },
  }
  for i, row in ipairs(rows) do
    local ok, err = pcall(sp.encode, sp, row[1], row[2])
    assert(not ok and err:find(row[3], 1, true), "row " .. i .. ": " .. tostring(err))
  end
  local cycle = { name = "loop" }
  cycle.children = { cycle }
  local ok, err = pcall(sp.encode, sp, "Person", cycle)
  assert(not ok and err:find("nested too deep", 1, true), tostring(err))
  ok, err = pcall(sp.encode, sp, "Nope", {})
  assert(not ok and err:find("type 'Nope' does not exist", 1, true), tostring(err))
end

function cases.malformed_data_raises()
  local good = sp:encode("Person", { name = "Bob", age = 40, children = { { name = "Al" } } })
  local rows = {
    { "Person", "", "malformed" },
    { "Person", "\5", "malformed" },
    { "Person", "\3\0\0\0", "malformed" },                       -- header cut short
    { "Person", unhex("01 00 00 00 09 00 00 00 41"), "malformed" }, -- data part past the end
    { "Person", unhex("02 00 03 00 00 00 02 00 00 00 00 00"), "boolean in a data part" },
    { "Person", unhex("01 00 04 00"), "string held in the header" },
    { "Person", unhex("02 00 00 00 00 00 00 00 00 00 03 00 00 00 01 02 03"), "integer of a size" },
    { "Person", unhex("04 00 00 00 02 00 01 00 04 00 00 00 00 00"), "array held in the header" },
    { "Data", unhex("01 00 00 00 03 00 00 00 04 01 02"), "bad integer array" },
    { "Data", unhex("01 00 00 00 02 00 00 00 03 01"), "bad integer array" },
    { "Data", unhex("03 00 07 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 88 3f 02 00 00 00 04 00"), "bad double array" },
    { "Person", unhex("02 00 05 00 00 00 06 00 00 00 07 00 00 00 00 00"), "truncated array element" },
    { "Bag", unhex("01 00 00 00 0a 00 00 00 06 00 00 00 02 00 03 00 04 00"), "map element without its key" },
  }
  for i, row in ipairs(rows) do
    local ok, err = pcall(sp.decode, sp, row[1], row[2])
    assert(not ok and err:find(row[3], 1, true), "row " .. i .. ": " .. tostring(err))
  end
  -- every prefix of a valid message either decodes or raises, never more
  for n = 0, #good - 1 do pcall(sp.decode, sp, "Person", good:sub(1, n)) end
end

function cases.packed_encode_and_decode()
  local v = { name = "Bob", age = 40, children = { { name = "Alice", age = 13 } } }
  local packed = sp:pencode("Person", v)
  assert(#packed < #sp:encode("Person", v))
  deep_equal(v, (sp:pdecode("Person", packed)))
end

function cases.deep_nesting_is_bounded_on_decode()
  local v = { name = "leaf" }
  for _ = 1, 70 do v = { children = { v } } end
  local ok, err = pcall(sp.encode, sp, "Person", v)
  assert(not ok and err:find("nested too deep", 1, true))
  local bin = sp:encode("Person", { name = "leaf" })
  for _ = 1, 70 do
    bin = string.pack("<I2I2I2", 2, 5, 0) .. string.pack("<s4", string.pack("<s4", bin))
  end
  ok, err = pcall(sp.decode, sp, "Person", bin)
  assert(not ok and err:find("nested too deep", 1, true), tostring(err))
end

return cases
