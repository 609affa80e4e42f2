-- Schema text: names and scopes, the binary schema it produces, and the
-- errors of bad schemas (with their line numbers).
local parser = require "sprotoparser"
local sproto = require "sproto"
local core = require "sproto.core"

local function hex(s)
  return (s:gsub(".", function(c) return string.format("%02x ", c:byte()) end))
end
local function unhex(h)
  return (h:gsub("%s+", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end))
end

local cases = {}

function cases.binary_schema_of_one_field()
  -- group { type = { { name = "A", fields = { { name = "x", buildin = 0, tag = 0 } } } } }
  local field = "04 00  00 00  02 00  01 00  02 00  01 00 00 00 78"
  local type_ = "02 00  00 00  00 00  01 00 00 00 41  13 00 00 00  0f 00 00 00 " .. field
  local group = "01 00  00 00  26 00 00 00  22 00 00 00 " .. type_
  local bin = parser.parse ".A { x 0 : integer }"
  assert(bin == unhex(group), hex(bin))
end

function cases.field_kinds_reach_the_loaded_schema()
  local sp = core.newproto(parser.parse [[
    # a comment
    .T {
      i 0 : integer      # trailing comment
      d 1 : integer(2)
      b 2 : boolean
      s 3 : string
      x 4 : binary
      f 5 : double
      a 6 : *integer
      .Sub { k 0 : string  v 1 : integer }
      m 7 : *Sub()
      n 8 : *Sub(k)
      sub 9 : Sub
    }
    ping 1 { request T  response { ok 0 : boolean } }
    bye 2 { response nil }
    note 3 {}
  ]])
  local text = core.dumpproto(sp)
  for _, want in ipairs {
    "T\n", "\ti (0) integer\n", "\td (1) integer(2)\n", "\tb (2) boolean\n", "\ts (3) string\n",
    "\tx (4) binary\n", "\tf (5) double\n", "\ta (6) *integer\n", "\tm (7) *T.Sub()\n", "\tn (8) *T.Sub(k)\n",
    "\tsub (9) T.Sub\n", "\tping (1) request:T response:ping.response\n", "\tbye (2) response nil\n", "\tnote (3)\n",
  } do
    assert(text:find(want, 1, true), "missing " .. want .. " in\n" .. text)
  end
end

function cases.names_resolve_from_the_innermost_scope()
  local sp = sproto.parse [[
    .Pos { g 0 : string }
    .Outer {
      .Pos { inner 0 : integer }
      .Mid {
        p 0 : Pos          # Outer.Pos
        q 1 : Outer.Pos
        .Deep { r 0 : Pos }
      }
      here 0 : Pos
    }
    .Top { p 0 : Pos }    # the top-level Pos
    use 1 { request Pos  response Outer.Mid }
  ]]
  assert(sp:decode("Outer.Mid", sp:encode("Outer.Mid", { p = { inner = 1 }, q = { inner = 2 } })).p.inner == 1)
  assert(sp:decode("Outer.Mid.Deep", sp:encode("Outer.Mid.Deep", { r = { inner = 3 } })).r.inner == 3)
  assert(sp:decode("Top", sp:encode("Top", { p = { g = "top" } })).p.g == "top")
  assert(sp:decode("Outer", sp:encode("Outer", { here = { inner = 4 } })).here.inner == 4)
  local p = sp:queryproto "use"
  assert(p.tag == 1 and p.request and p.response)
end

function cases.bad_schemas_raise_with_line()
  local rows = {
    { ".A { x 0 : Missing }", "text:1: undefined type 'Missing' of field 'x'" },
    { ".A {\n x 0 : integer\n y 0 : string\n}", "text:3: tag 0 used twice in 'A'" },
    { ".A {\n x 0 : integer\n x 1 : string\n}", "text:3: field 'x' defined twice in 'A'" },
    { ".A { }\n.A { }", "text:2: type 'A' defined twice" },
    { ".A { x 0 : integer", "'}' expected to close 'A'" },
    { ".A { x : integer }", "text:1: field tag expected" },
    { ".A { x 0 integer }", "text:1: ':' expected, got 'integer'" },
    { ".A { x 0 : string(2) }", "only integer takes decimal digits" },
    { ".A { x 0 : integer(19) }", "too many decimal digits" },
    { ".A { x 0 : integer(k) }", "cannot be a map" },
    { ".K { a 0 : integer }\n.A { x 0 : K(a) }", "text:2: map 'x' must be an array" },
    { ".K { a 0 : integer }\n.A { x 0 : *K(b) }", "key 'b' of 'x' is not a field of 'K'" },
    { ".K { a 0 : double }\n.A { x 0 : *K(a) }", "must be an integer, string or boolean field" },
    { ".K { a 0 : *integer }\n.A { x 0 : *K(a) }", "must be an integer, string or boolean field" },
    { ".K { a 0 : integer }\n.A { x 0 : *K() }", "needs a type of exactly two fields" },
    { "p 1 { request X }", "undefined type 'X' in protocol 'p'" },
    { "p 1 {}\nq 1 {}", "text:2: protocol tag 1 used twice" },
    { "p 1 {}\np 2 {}", "text:2: protocol 'p' defined twice" },
    { "p 1 { reply {} }", "'request' or 'response' expected" },
    { "p 1 { request {} request {} }", "request of 'p' given twice" },
    { ".A { x 0 : integer } $", "text:1: unexpected character '$'" },
    { ".A { x 99999999999 : integer }", "is too large" },
  }
  for i, row in ipairs(rows) do
    local ok, err = pcall(parser.parse, row[1])
    assert(not ok and err:find(row[2], 1, true), "row " .. i .. ": " .. tostring(err))
  end
  local ok, err = pcall(parser.parse, ".A { x 0 : Nope }", "=schema/game.sproto")
  assert(not ok and err:find("schema/game.sproto:1:", 1, true), tostring(err))
end

function cases.sparse_and_large_tags()
  local sp = sproto.parse ".S { a 1 : integer  b 1000 : string  c 70000 : boolean }"
  local back = sp:decode("S", sp:encode("S", { a = 1, b = "x", c = true }))
  assert(back.a == 1 and back.b == "x" and back.c == true)
end

function cases.empty_schema_loads()
  local sp = sproto.parse ""
  assert(not sp:exist_type("A") and not sp:exist_proto("p"))
end

function cases.bad_binary_schemas_are_rejected()
  local good = parser.parse ".K { a 0 : integer  b 1 : string }\n.A { m 0 : *K(a) }"
  local rows = { "", "\1", "\1\0\0\0\200\0\0\0", good:sub(1, #good - 3) }
  for i, bin in ipairs(rows) do
    local ok, err = pcall(core.newproto, bin)
    assert(not ok and err:find("bad binary schema", 1, true), "row " .. i .. ": " .. tostring(err))
  end
  -- every truncation of a valid schema fails cleanly or loads
  for n = 0, #good - 1 do pcall(core.newproto, good:sub(1, n)) end
end

return cases
