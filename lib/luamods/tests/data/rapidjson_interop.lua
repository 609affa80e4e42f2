-- rapidjson against a second JSON implementation (lua-cjson), both ways.
local rapidjson = require "rapidjson"
local cjson = require "cjson"
local T = {}

local function same(a, b, path)
  path = path or "$"
  if type(a) == "table" and type(b) == "table" then
    for k, v in pairs(a) do same(v, b[k], path .. "." .. tostring(k)) end
    for k in pairs(b) do
      if a[k] == nil then error(path .. "." .. tostring(k) .. " missing on the left") end
    end
    return
  end
  local an = a == rapidjson.null or a == cjson.null
  local bn = b == rapidjson.null or b == cjson.null
  if an and bn then return end
  if a ~= b then error(("%s: %s vs %s"):format(path, tostring(a), tostring(b))) end
end

local function sample()
  local t = { list = {}, text = "Ünïcødé \"q\" \\ / \t\n", nested = { deep = { deeper = { 1, 2, 3 } } },
    flag = false, num = 12345, neg = -7, frac = 0.25, big = 1e21 }
  for i = 1, 200 do
    t.list[i] = { id = i, name = "item" .. i, score = i / 8, tags = { "a", "b" } }
  end
  return t
end

T.rapidjson_text_decodes_in_cjson = function()
  local t = sample()
  same(cjson.decode(rapidjson.encode(t)), t)
  same(cjson.decode(rapidjson.encode(t, { pretty = true })), t)
end

T.cjson_text_decodes_in_rapidjson = function()
  local t = sample()
  same(rapidjson.decode(cjson.encode(t)), t)
  same(rapidjson.decode(cjson.encode({ a = cjson.null, b = { cjson.null } })), { a = rapidjson.null, b = { rapidjson.null } })
end

T.fixture_file_agrees = function()
  local f = assert(io.open(DATA .. "sample.json"))
  local text = f:read("a")
  f:close()
  same(rapidjson.decode(text), cjson.decode(text))
  same(rapidjson.load(DATA .. "sample.json"), cjson.decode(text))
end

return T
