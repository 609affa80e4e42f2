-- rapidjson.Document, SchemaDocument and SchemaValidator.
local rapidjson = require "rapidjson"
local T = {}

local function eq(a, b, msg)
  if a ~= b then error((msg or "") .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

T.pointer_get_and_default = function()
  local d = rapidjson.Document('{"a":{"b":[10,20,{"c":"x"}]},"n":null,"big":9223372036854775807}')
  eq(d:get("/a/b/1"), 20)
  eq(d:get("/a/b/2/c"), "x")
  eq(d:get("/n"), rapidjson.null)
  eq(d:get("/big"), math.maxinteger)
  eq(d:get("/missing"), nil)
  eq(d:get("/missing", 5), 5)
  eq(d:get("/a/b/9", "dflt"), "dflt")
  eq(#d:get("/a/b"), 3)
  local ok, err = pcall(d.get, d, "no-slash")
  assert(not ok and err:find("invalid JSON pointer"), err)
end

T.pointer_set_creates_paths = function()
  local d = rapidjson.Document()
  d:set("/a/b", { 1, 2 })
  d:set("/a/c", "text")
  d:set("/a/b/-", 3)
  d:set("/x", rapidjson.Document({ y = true }))
  eq(d:get("/a/b/2"), 3)
  eq(d:get("/a/c"), "text", "a string sets a string, not JSON text")
  eq(d:get("/x/y"), true)
  local ok, err = pcall(d.set, d, "bad", 1)
  assert(not ok and err:find("invalid JSON pointer"), err)
  ok, err = pcall(d.set, d, "/f", print)
  assert(not ok and err:find("type function"), err)
end

T.parse_stringify_save = function()
  local d = rapidjson.Document()
  assert(d:parse('{"k":[1,2.5,"s"]}'))
  eq(d:stringify(), '{"k":[1,2.5,"s"]}')
  eq(d:stringify({ pretty = true }), '{\n    "k": [\n        1,\n        2.5,\n        "s"\n    ]\n}')
  local ok, err = d:parse("[1,")
  assert(not ok and err:find("offset 3"), err)
  eq(d:stringify(), '{"k":[1,2.5,"s"]}', "a failed parse keeps the document")
  local path = TMP .. "doc.json"
  assert(d:save(path))
  local d2 = rapidjson.Document()
  assert(d2:parseFile(path))
  eq(d2:get("/k/2"), "s")
  ok, err = d2:parseFile(TMP .. "nope.json")
  assert(not ok and err:find("nope.json"), err)
  local deep, derr = d2:parse(string.rep("[", 5000) .. string.rep("]", 5000))
  assert(not deep and derr:find("nesting deeper"), derr)
end

T.constructor_errors = function()
  local ok, err = pcall(rapidjson.Document, "{bad")
  assert(not ok and err:find("offset 1"), err)
end

local schema = [[{
  "type": "object",
  "required": ["name", "age"],
  "properties": {
    "name": {"type": "string", "minLength": 1},
    "age": {"type": "integer", "minimum": 0},
    "tags": {"type": "array", "items": {"type": "string"}}
  }
}]]

T.schema_validation = function()
  local sd = rapidjson.SchemaDocument(schema)
  local v = rapidjson.SchemaValidator(sd)
  sd = nil
  collectgarbage()  -- the validator keeps its schema alive
  local cases = {
    { '{"name":"a","age":3}', true },
    { '{"name":"a","age":-1}', false, "minimum", "#/age" },
    { '{"name":"","age":1}', false, "minLength", "#/name" },
    { '{"age":1}', false, "required", "#" },
    { '{"name":"a","age":1,"tags":["x",2]}', false, "type", "#/tags/1" },
  }
  for _, c in ipairs(cases) do
    local ok, msg = v:validate(rapidjson.Document(c[1]))
    eq(ok, c[2], c[1])
    if not c[2] then
      assert(msg:find('"' .. c[3] .. '"', 1, true) and msg:find('document "' .. c[4] .. '"', 1, true), msg)
    end
  end
  -- Lua tables validate as well, and the validator is reusable after failures.
  assert(v:validate({ name = "b", age = 7 }))
  assert(not v:validate({ name = "b" }))
  assert(v:validate({ name = "c", age = 0 }))
end

T.schema_from_table_and_document = function()
  local sd1 = rapidjson.SchemaDocument({ type = "array", maxItems = 2 })
  local sd2 = rapidjson.SchemaDocument(rapidjson.Document('{"type":"number"}'))
  assert(rapidjson.SchemaValidator(sd1):validate({ 1, 2 }))
  assert(not rapidjson.SchemaValidator(sd1):validate({ 1, 2, 3 }))
  assert(rapidjson.SchemaValidator(sd2):validate(rapidjson.Document("1.5")))
  local ok, err = pcall(rapidjson.SchemaDocument, "{x")
  assert(not ok and err:find("offset"), err)
end

return T
