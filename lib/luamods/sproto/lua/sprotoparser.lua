-- sprotoparser: schema text -> the binary schema that sproto.core.newproto loads.
--
--   .Type { name tag : [*]type[(key)]  .Nested { ... } }
--   protoname tag { request Type|{ fields }|nil  response Type|{ fields }|nil }
--
-- Built-in types: integer, integer(N) (N decimal digits), boolean, string,
-- binary, double. `*T(f)` reads an array of T as a table keyed by T's field f;
-- `*T()` reads a two-field T as a key -> value table. `#` starts a comment.
local spack, concat = string.pack, table.concat

local parser = {}

local BUILTIN = { integer = 0, boolean = 1, string = 2, binary = 2, double = 3 }

-- ------------------------------------------------------------------ tokens

local function tokenize(text, chunk)
  local toks, lines = {}, {}
  local pos, line, n = 1, 1, #text
  while pos <= n do
    local c = text:sub(pos, pos)
    if c == "\n" then
      line = line + 1
      pos = pos + 1
    elseif c:match("%s") then
      pos = pos + 1
    elseif c == "#" then
      local e = text:find("\n", pos, true)
      pos = e or n + 1
    elseif c:match("[%a_]") then
      local s, e = text:find("^[%a_][%w_%.]*", pos)
      toks[#toks + 1] = text:sub(s, e)
      lines[#lines + 1] = line
      pos = e + 1
    elseif c:match("%d") then
      local s, e = text:find("^%d+", pos)
      toks[#toks + 1] = math.tointeger(tonumber(text:sub(s, e))) or error(
        string.format("%s:%d: number too large", chunk, line), 0)
      lines[#lines + 1] = line
      pos = e + 1
    elseif c:match("[{}():%*%.]") then
      toks[#toks + 1] = c
      lines[#lines + 1] = line
      pos = pos + 1
    else
      error(string.format("%s:%d: unexpected character '%s'", chunk, line, c), 0)
    end
  end
  return toks, lines
end

local Stream = {}
Stream.__index = Stream

function Stream:peek() return self.toks[self.i] end

function Stream:fail(msg, ...)
  local line = self.lines[self.i] or self.lines[#self.lines] or 1
  error(string.format("%s:%d: " .. msg, self.chunk, line, ...), 0)
end

function Stream:next()
  local t = self.toks[self.i]
  if t == nil then self:fail("unexpected end of schema") end
  self.i = self.i + 1
  return t
end

function Stream:expect(tok)
  local t = self:peek()
  if t ~= tok then self:fail("'%s' expected, got '%s'", tok, tostring(t or "end of schema")) end
  self.i = self.i + 1
end

function Stream:name(dotted)
  local t = self:peek()
  if type(t) ~= "string" or not t:match("^[%a_]") or (not dotted and t:find(".", 1, true)) then
    self:fail("name expected, got '%s'", tostring(t or "end of schema"))
  end
  self.i = self.i + 1
  return t
end

function Stream:number(what)
  local t = self:peek()
  if math.type(t) ~= "integer" then self:fail("%s expected, got '%s'", what, tostring(t or "end of schema")) end
  self.i = self.i + 1
  return t
end

-- ------------------------------------------------------------------ syntax

local parse_body

local function parse_field(ts, t)
  local line = ts.lines[ts.i]
  local f = { name = ts:name(false), line = line }
  f.tag = ts:number("field tag")
  ts:expect(":")
  if ts:peek() == "*" then
    ts:next()
    f.array = true
  end
  f.typename = ts:name(true)
  if ts:peek() == "(" then
    ts:next()
    local arg = ts:peek()
    if arg == ")" then
      f.map = true
    elseif math.type(arg) == "integer" then
      f.decimal = ts:next()
    else
      f.key = ts:name(false)
    end
    ts:expect(")")
  end
  if f.tag > 0x7fffffff then ts.i = ts.i - 1; ts:fail("tag %d of '%s' is too large", f.tag, f.name) end
  for _, g in ipairs(t.fields) do
    if g.name == f.name then error(string.format("%s:%d: field '%s' defined twice in '%s'", ts.chunk, line, f.name, t.name), 0) end
    if g.tag == f.tag then error(string.format("%s:%d: tag %d used twice in '%s'", ts.chunk, line, f.tag, t.name), 0) end
  end
  t.fields[#t.fields + 1] = f
end

local function new_type(ts, ctx, name, line)
  if ctx.types[name] then error(string.format("%s:%d: type '%s' defined twice", ts.chunk, line, name), 0) end
  local t = { name = name, fields = {}, line = line }
  ctx.types[name] = t
  return t
end

-- Fields and nested types up to the closing brace.
function parse_body(ts, ctx, t)
  ts:expect("{")
  while ts:peek() ~= "}" do
    if ts:peek() == nil then ts:fail("'}' expected to close '%s'", t.name) end
    if ts:peek() == "." then
      ts:next()
      local line = ts.lines[ts.i]
      local sub = new_type(ts, ctx, t.name .. "." .. ts:name(false), line)
      parse_body(ts, ctx, sub)
    else
      parse_field(ts, t)
    end
  end
  ts:expect("}")
end

local function parse_protocol(ts, ctx)
  local line = ts.lines[ts.i]
  local p = { name = ts:name(false), line = line }
  p.tag = ts:number("protocol tag")
  for _, q in pairs(ctx.protocols) do
    if q.name == p.name then error(string.format("%s:%d: protocol '%s' defined twice", ts.chunk, line, p.name), 0) end
    if q.tag == p.tag then error(string.format("%s:%d: protocol tag %d used twice", ts.chunk, line, p.tag), 0) end
  end
  ts:expect("{")
  while ts:peek() ~= "}" do
    local which = ts:name(false)
    if which ~= "request" and which ~= "response" then
      ts.i = ts.i - 1
      ts:fail("'request' or 'response' expected in protocol '%s'", p.name)
    end
    if p[which] ~= nil or (which == "response" and p.confirm) then
      ts.i = ts.i - 1
      ts:fail("%s of '%s' given twice", which, p.name)
    end
    local nxt = ts:peek()
    if nxt == "{" then
      local t = new_type(ts, ctx, p.name .. "." .. which, ts.lines[ts.i])
      parse_body(ts, ctx, t)
      p[which] = t.name
    elseif nxt == "nil" then
      ts:next()
      if which == "response" then p.confirm = true else p.request = false end
    else
      p[which] = { ref = ts:name(true), line = ts.lines[ts.i - 1] }
    end
  end
  ts:expect("}")
  if p.request == false then p.request = nil end
  ctx.protocols[#ctx.protocols + 1] = p
end

-- ------------------------------------------------------------------ checks

-- A type name as seen from the scope `scope` ("A.B" looks in A.B, A, then the top).
local function resolve(ctx, scope, name)
  while true do
    local full = scope == "" and name or scope .. "." .. name
    if ctx.types[full] then return full end
    if scope == "" then return nil end
    scope = scope:match("^(.*)%.[^%.]*$") or ""
  end
end

local function check(ctx, chunk)
  local function fail(line, msg, ...)
    error(string.format("%s:%d: " .. msg, chunk, line, ...), 0)
  end
  for _, t in pairs(ctx.types) do
    for _, f in ipairs(t.fields) do
      local b = BUILTIN[f.typename]
      if b then
        f.buildin = b
        if f.typename == "binary" then f.extra = 1 end
        if f.decimal then
          if f.typename ~= "integer" then fail(f.line, "only integer takes decimal digits ('%s')", f.name) end
          if f.decimal > 18 then fail(f.line, "too many decimal digits for '%s'", f.name) end
          if f.decimal > 0 then f.extra = math.tointeger(10 ^ f.decimal) end
        end
        if f.key or f.map then fail(f.line, "'%s' of built-in type %s cannot be a map", f.name, f.typename) end
      else
        local full = resolve(ctx, t.name, f.typename)
        if not full then fail(f.line, "undefined type '%s' of field '%s'", f.typename, f.name) end
        if f.decimal then fail(f.line, "'%s' of struct type cannot take decimal digits", f.name) end
        f.ref = full
      end
    end
  end
  -- Map keys, once every field knows its type.
  for _, t in pairs(ctx.types) do
    for _, f in ipairs(t.fields) do
      if f.key or f.map then
        if not f.array then fail(f.line, "map '%s' must be an array (*%s)", f.name, f.typename) end
        local et = ctx.types[f.ref]
        local kf
        if f.map then
          if #et.fields ~= 2 then fail(f.line, "map '%s' needs a type of exactly two fields ('%s')", f.name, et.name) end
          kf = et.fields[1].tag < et.fields[2].tag and et.fields[1] or et.fields[2]
        else
          for _, g in ipairs(et.fields) do
            if g.name == f.key then kf = g end
          end
          if not kf then fail(f.line, "key '%s' of '%s' is not a field of '%s'", f.key, f.name, et.name) end
        end
        if kf.array or not (kf.buildin == 0 or kf.buildin == 1 or kf.buildin == 2) then
          fail(f.line, "key of '%s' must be an integer, string or boolean field", f.name)
        end
        f.keytag = kf.tag
      end
    end
  end
  for _, p in ipairs(ctx.protocols) do
    for _, which in ipairs { "request", "response" } do
      local r = p[which]
      if type(r) == "table" then
        local full = ctx.types[r.ref] and r.ref or resolve(ctx, "", r.ref)
        if not full then fail(r.line, "undefined type '%s' in protocol '%s'", r.ref, p.name) end
        p[which] = full
      end
    end
  end
end

-- ------------------------------------------------------------------ binary

-- One struct: `fields` lists {tag, value} in ascending tag order; a value
-- is an integer, boolean, string or a list of encoded structs.
local function encode_struct(fields)
  local header, data = {}, {}
  local last = -1
  for _, f in ipairs(fields) do
    local tag, v = f[1], f[2]
    if v ~= nil then
      local gap = tag - last - 1
      if gap > 0 then header[#header + 1] = spack("<I2", 2 * gap - 1) end
      if math.type(v) == "integer" then
        if v >= 0 and v <= 0x7ffe then
          header[#header + 1] = spack("<I2", (v + 1) * 2)
        else
          header[#header + 1] = spack("<I2", 0)
          data[#data + 1] = (v >= -0x80000000 and v <= 0x7fffffff) and spack("<I4i4", 4, v) or spack("<I4i8", 8, v)
        end
      elseif type(v) == "boolean" then
        header[#header + 1] = spack("<I2", v and 4 or 2)
      elseif type(v) == "string" then
        header[#header + 1] = spack("<I2", 0)
        data[#data + 1] = spack("<s4", v)
      else
        local parts = {}
        for i, s in ipairs(v) do parts[i] = spack("<s4", s) end
        header[#header + 1] = spack("<I2", 0)
        data[#data + 1] = spack("<s4", concat(parts))
      end
      last = tag
    end
  end
  return spack("<I2", #header) .. concat(header) .. concat(data)
end

local function encode_schema(ctx)
  local names = {}
  for name in pairs(ctx.types) do names[#names + 1] = name end
  table.sort(names)
  local index = {}
  for i, name in ipairs(names) do index[name] = i - 1 end
  local types = {}
  for i, name in ipairs(names) do
    local t = ctx.types[name]
    local fields = {}
    for j, f in ipairs(t.fields) do fields[j] = f end
    table.sort(fields, function(a, b) return a.tag < b.tag end)
    local encoded = {}
    for j, f in ipairs(fields) do
      encoded[j] = encode_struct {
        { 0, f.name }, { 1, f.buildin }, { 2, f.ref and index[f.ref] or f.extra }, { 3, f.tag },
        { 4, f.array or nil }, { 5, f.keytag }, { 6, f.map or nil },
      }
    end
    types[i] = encode_struct { { 0, name }, { 1, #encoded > 0 and encoded or nil } }
  end
  local protos = {}
  for i, p in ipairs(ctx.protocols) do protos[i] = p end
  table.sort(protos, function(a, b) return a.tag < b.tag end)
  local encoded = {}
  for i, p in ipairs(protos) do
    encoded[i] = encode_struct {
      { 0, p.name }, { 1, p.tag }, { 2, p.request and index[p.request] }, { 3, p.response and index[p.response] },
      { 4, p.confirm or nil },
    }
  end
  return encode_struct { { 0, #types > 0 and types or nil }, { 1, #encoded > 0 and encoded or nil } }
end

-- ------------------------------------------------------------------ entry

-- Parses schema text (chunk names the text in error messages) and returns
-- the binary schema. Raises "chunk:line: what" on a bad schema.
function parser.parse(text, chunk)
  assert(type(text) == "string", "sprotoparser.parse: schema text expected")
  chunk = chunk or "=text"
  chunk = chunk:gsub("^[=@]", "")
  local toks, lines = tokenize(text, chunk)
  local ts = setmetatable({ toks = toks, lines = lines, i = 1, chunk = chunk }, Stream)
  local ctx = { types = {}, protocols = {} }
  while ts:peek() ~= nil do
    if ts:peek() == "." then
      ts:next()
      local line = ts.lines[ts.i]
      parse_body(ts, ctx, new_type(ts, ctx, ts:name(false), line))
    else
      parse_protocol(ts, ctx)
    end
  end
  check(ctx, chunk)
  return encode_schema(ctx)
end

return parser
