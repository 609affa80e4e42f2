-- rapidjson.encode/decode/load/dump and the markers.
local rapidjson = require "rapidjson"
local T = {}

local function eq(a, b, msg)
  if a ~= b then error((msg or "") .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

T.decode_scalars = function()
  eq(rapidjson.decode("1"), 1)
  eq(math.type(rapidjson.decode("1")), "integer")
  eq(math.type(rapidjson.decode("1.0")), "float")
  eq(rapidjson.decode("true"), true)
  eq(rapidjson.decode('"a\\u00e9\\n"'), "a\u{e9}\n")
  eq(rapidjson.decode("null"), rapidjson.null)
  eq(rapidjson.null(), rapidjson.null, "null() returns itself")
end

T.int64_exact = function()
  local cases = {
    { "9223372036854775807", math.maxinteger },
    { "-9223372036854775808", math.mininteger },
    { "9007199254740993", 9007199254740993 },
  }
  for _, c in ipairs(cases) do
    local v = rapidjson.decode(c[1])
    eq(math.type(v), "integer", c[1])
    eq(v, c[2], c[1])
    eq(rapidjson.encode(v), c[1], "encode " .. c[1])
  end
  -- Past the integer range only a float holds it.
  eq(math.type(rapidjson.decode("18446744073709551615")), "float")
end

T.doubles_roundtrip = function()
  for _, d in ipairs { 0.1, 1 / 3, 1e300, -2.5e-308, 123456.789, 2 ^ 60 + 0.0 } do
    local back = rapidjson.decode(rapidjson.encode(d))
    eq(back, d, "double " .. string.format("%.17g", d))
    eq(math.type(back), "float")
  end
end

T.nan_and_inf_refused = function()
  for _, v in ipairs { 0 / 0, math.huge, -math.huge } do
    local ok, err = pcall(rapidjson.encode, { x = v })
    assert(not ok and err:find("NaN or infinity"), tostring(err))
  end
end

T.objects_and_arrays_keep_their_kind = function()
  local v = rapidjson.decode('{"a":[1,2,{}],"b":{},"c":[]}')
  assert(rapidjson.isobject(v) and rapidjson.isarray(v.a))
  assert(rapidjson.isobject(v.a[3]) and rapidjson.isobject(v.b) and rapidjson.isarray(v.c))
  eq(#v.a, 3)
  eq(rapidjson.encode(v.c), "[]")
  eq(rapidjson.encode(v.b), "{}")
  eq(rapidjson.encode(v, { sort_keys = true }), '{"a":[1,2,{}],"b":{},"c":[]}')
end

T.encode_table_shapes = function()
  local cases = {
    { {}, "{}" },
    { { 1, 2, 3 }, "[1,2,3]" },
    { { [1] = "a", [3] = "c" }, nil, '"1":"a"' },   -- sparse: object with text keys
    { rapidjson.array(), "[]" },
    { rapidjson.object { 1 }, '{"1":1}' },
    { { a = rapidjson.null }, '{"a":null}' },
    { { "x", n = 1 }, nil, '"n":1' },
  }
  for i, c in ipairs(cases) do
    local s = rapidjson.encode(c[1])
    if c[2] then eq(s, c[2], "case " .. i) else assert(s:find(c[3], 1, true), "case " .. i .. ": " .. s) end
  end
  eq(rapidjson.encode({}, { empty_table_as_array = true }), "[]")
  eq(rapidjson.encode({ a = {} }, { empty_table_as_array = true }), '{"a":[]}')
end

T.sort_keys_and_pretty = function()
  local t = { b = 1, a = 2, [10] = 3, c = { z = 1, y = 2 } }
  eq(rapidjson.encode(t, { sort_keys = true }), '{"10":3,"a":2,"b":1,"c":{"y":2,"z":1}}')
  local pretty = rapidjson.encode({ a = { 1 } }, { pretty = true })
  eq(pretty, '{\n    "a": [\n        1\n    ]\n}')
end

T.strings_with_nul_and_escapes = function()
  local s = "a\0b\"\\\1\127"
  local js = rapidjson.encode(s)
  eq(js, '"a\\u0000b\\"\\\\\\u0001\127"')
  eq(rapidjson.decode(js), s)
end

T.parse_errors_name_what_and_where = function()
  local cases = {
    { "", "offset 0" },
    { "[1,2", "offset 4" },
    { '{"a" 1}', "offset 5" },
    { "[1] x", "offset 4" },
    { "tru", "Invalid value" },
    { '"\\uD800"', "surrogate" },
    { "[1]\0[2]", "NUL byte (at offset 3)" },
    { "[1, 0.5e-2147483600]", "exponent out of range (at offset 7)" },
    { "1E+99999", "exponent out of range (at offset 1)" },
    { "[" .. string.rep("9", 100) .. "e266]", "too big to be stored in double (at offset 1)" },
    { "1e309", "too big" },
  }
  for _, c in ipairs(cases) do
    local v, err = rapidjson.decode(c[1])
    eq(v, nil, c[1])
    assert(err and err:find(c[2], 1, true), ("%q: %s"):format(c[1], tostring(err)))
  end
end

T.exponents_inside_strings_and_long_zero_runs_are_fine = function()
  eq(rapidjson.decode('["e1234567", "\\"e99999"]')[2], '"e99999')
  eq(rapidjson.decode("1e-00000000000000001"), 0.1)
  eq(rapidjson.decode("2.5E-0300"), 2.5e-300)
end

T.zero_significands_stay_zero = function()
  for _, c in ipairs { { "0e96", 0.0 }, { "0.0e300", 0.0 }, { "[0.000E+50]", 0.0 }, { "-0e30", -0.0 }, { "0." .. string.rep("0", 40), 0.0 } } do
    local v = rapidjson.decode(c[1])
    if type(v) == "table" then v = v[1] end
    eq(v, c[2], c[1])
    eq(1 / v, 1 / c[2], c[1] .. " sign")
  end
  eq(rapidjson.Document("[0e99, 10e-1]"):get("/0"), 0.0)
  eq(rapidjson.Document("[0e99, 10e-1]"):get("/1"), 1.0)
  eq(rapidjson.decode("1e96"), 1e96)
  eq(rapidjson.decode("1.7976931348623157e308"), 1.7976931348623157e308)
  eq(rapidjson.decode("0.00001e310"), 1e305)
  eq(rapidjson.decode("123456e-330"), 0.0)
  eq(rapidjson.decode("[0." .. string.rep("0", 330) .. "5]")[1], 0.0)
  eq(rapidjson.decode("4.9406564584124654e-324"), 4.9406564584124654e-324)
  eq(rapidjson.decode("2.2250738585072014e-308"), 2.2250738585072014e-308)
end

T.deep_nesting_refused = function()
  local v, err = rapidjson.decode(string.rep("[", 100000) .. string.rep("]", 100000))
  assert(v == nil and err:find("nesting deeper"), err)
  local ok = rapidjson.decode(string.rep("[", 500) .. string.rep("]", 500))
  assert(type(ok) == "table")
  local cyc = {}
  cyc.self = cyc
  local okc, errc = pcall(rapidjson.encode, cyc)
  assert(not okc and errc:find("nesting too deep"), errc)
end

T.encode_refuses_functions_and_bad_keys = function()
  local ok, err = pcall(rapidjson.encode, { f = print })
  assert(not ok and err:find("type function"), err)
  ok, err = pcall(rapidjson.encode, { [true] = 1 })
  assert(not ok and err:find("key of type boolean"), err)
  ok, err = pcall(rapidjson.encode, 1, 5)
  assert(not ok and err:find("table expected"), err)
end

T.light_userdata_null_is_null = function()
  local cjson = require "cjson"
  eq(rapidjson.encode({ cjson.null }), "[null]")
end

T.load_and_dump = function()
  local path = TMP .. "dump.json"
  assert(rapidjson.dump({ a = { 1, 2 }, b = "x" }, path, { sort_keys = true }))
  local f = assert(io.open(path))
  eq(f:read("a"), '{"a":[1,2],"b":"x"}')
  f:close()
  local v = rapidjson.load(path)
  eq(v.a[2], 2)
  local none, err = rapidjson.load(TMP .. "missing.json")
  assert(none == nil and err:find("missing.json") and err:find("No such file"), err)
  local bad = TMP .. "bad.json"
  f = io.open(bad, "w"); f:write("{oops}"); f:close()
  none, err = rapidjson.load(bad)
  assert(none == nil and err:find("offset 1"), err)
  local r, werr = rapidjson.dump({}, TMP .. "no/such/dir/x.json")
  assert(r == nil and werr:find("No such file"), werr)
end

return T
