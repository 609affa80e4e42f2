-- sproto: schema objects over "sproto.core", with the request/response
-- helpers of a host (dispatch) and its senders (attach).
local core = require "sproto.core"

local sproto = {}
local host = {}

local weak = { __mode = "kv" }
local sproto_mt = { __index = sproto }
local sproto_nogc = { __index = sproto }
local host_mt = { __index = host }

function sproto_mt:__gc()
  core.deleteproto(self.__cobj)
end

local function wrap(cobj, mt)
  return setmetatable({
    __cobj = cobj,
    __tcache = setmetatable({}, weak),
    __pcache = setmetatable({}, weak),
  }, mt)
end

-- A schema object from a binary schema.
function sproto.new(bin)
  return wrap(core.newproto(bin), sproto_mt)
end

-- A schema object over a core schema shared with others (core.loadproto);
-- collecting the object does not delete the schema.
function sproto.sharenew(cobj)
  return wrap(cobj, sproto_nogc)
end

-- A schema object from schema text.
function sproto.parse(text, chunk)
  return sproto.new(require("sprotoparser").parse(text, chunk))
end

local function querytype(self, typename)
  local st = self.__tcache[typename]
  if not st then
    st = core.querytype(self.__cobj, typename)
    if not st then error("sproto: type '" .. tostring(typename) .. "' does not exist", 3) end
    self.__tcache[typename] = st
  end
  return st
end

function sproto:exist_type(typename)
  if self.__tcache[typename] then return true end
  local st = core.querytype(self.__cobj, typename)
  if st then self.__tcache[typename] = st end
  return st ~= nil
end

function sproto:encode(typename, tbl)
  return core.encode(querytype(self, typename), tbl)
end

-- Returns the table and the number of bytes it used.
function sproto:decode(typename, ...)
  return core.decode(querytype(self, typename), ...)
end

function sproto:pencode(typename, tbl)
  return core.pack(core.encode(querytype(self, typename), tbl))
end

function sproto:pdecode(typename, ...)
  return core.decode(querytype(self, typename), core.unpack(...))
end

-- { name, tag, request = type or nil, response = type or nil, confirm }
local function findproto(self, pname)
  local p = self.__pcache[pname]
  if p == nil then
    local key, req, resp, confirm = core.protocol(self.__cobj, pname)
    if key == nil then return nil end
    p = { request = req, response = resp, confirm = confirm }
    if math.type(pname) == "integer" then
      p.name, p.tag = key, pname
    else
      p.name, p.tag = pname, key
    end
    self.__pcache[p.name] = p
    self.__pcache[p.tag] = p
  end
  return p
end

local function queryproto(self, pname)
  local p = findproto(self, pname)
  if not p then error("sproto: unknown protocol '" .. tostring(pname) .. "'", 3) end
  return p
end

function sproto:queryproto(pname)
  return queryproto(self, pname)
end

function sproto:exist_proto(pname)
  return findproto(self, pname) ~= nil
end

-- Returns the request bytes (empty without a request type) and the tag.
function sproto:request_encode(protoname, tbl)
  local p = queryproto(self, protoname)
  if p.request then return core.encode(p.request, tbl or {}), p.tag end
  return "", p.tag
end

function sproto:response_encode(protoname, tbl)
  local p = queryproto(self, protoname)
  if p.response then return core.encode(p.response, tbl or {}) end
  return ""
end

-- Returns the request table (nil without a request type) and the name.
function sproto:request_decode(protoname, ...)
  local p = queryproto(self, protoname)
  if p.request then return (core.decode(p.request, ...)), p.name end
  return nil, p.name
end

function sproto:response_decode(protoname, ...)
  local p = queryproto(self, protoname)
  if p.response then return (core.decode(p.response, ...)) end
  return nil
end

sproto.pack = core.pack
sproto.unpack = core.unpack

-- Defaults of a type, or with kind "REQUEST"/"RESPONSE" of a protocol's
-- request or response (nil when the protocol has none).
function sproto:default(typename, kind)
  if kind == nil then return core.default(querytype(self, typename)) end
  local p = queryproto(self, typename)
  if kind == "REQUEST" then
    return p.request and core.default(p.request) or nil
  elseif kind == "RESPONSE" then
    return p.response and core.default(p.response) or nil
  end
  error("sproto: default kind must be nil, \"REQUEST\" or \"RESPONSE\"", 2)
end

-- ------------------------------------------------------------------ rpc

-- A host reads messages of this schema. Every message starts with a header
-- of type `packagename` ("package"): { type = protocol tag (requests only),
-- session = session id (when a reply is wanted), ud = user data }.
function sproto:host(packagename)
  packagename = packagename or "package"
  return setmetatable({
    __proto = self,
    __package = querytype(self, packagename),
    __session = {},
  }, host_mt)
end

local function header(pkg, tag, session, ud)
  return core.encode(pkg, { type = tag, session = session, ud = ud })
end

local function responder(self, p, session)
  return function(args, ud)
    local h = header(self.__package, nil, session, ud)
    if p.response then return core.pack(h .. core.encode(p.response, args or {})) end
    return core.pack(h)
  end
end

-- dispatch(packed) ->
--   "REQUEST", name, args, respond(args, ud) (nil without a session), ud
--   "RESPONSE", session, args, ud
function host:dispatch(...)
  local bin = core.unpack(...)
  local h, used = core.decode(self.__package, bin)
  local body = bin:sub(used + 1)
  if h.type then
    local p = queryproto(self.__proto, h.type)
    local args = p.request and (core.decode(p.request, body)) or nil
    if h.session then return "REQUEST", p.name, args, responder(self, p, h.session), h.ud end
    return "REQUEST", p.name, args, nil, h.ud
  end
  local session = h.session
  if session == nil then error("sproto: a response without a session", 2) end
  local expect = self.__session[session]
  if expect == nil then error("sproto: response to unknown session " .. tostring(session), 2) end
  self.__session[session] = nil
  if expect == true then return "RESPONSE", session, nil, h.ud end
  return "RESPONSE", session, (core.decode(expect, body)), h.ud
end

-- A sender of requests of schema `sp` (this host's by default):
-- sender(name, args, session, ud) -> packed request; with a session the
-- host expects its response.
function host:attach(sp)
  sp = sp or self.__proto
  return function(name, args, session, ud)
    local p = queryproto(sp, name)
    local h = header(self.__package, p.tag, session, ud)
    if session ~= nil then self.__session[session] = p.response or true end
    if p.request then return core.pack(h .. core.encode(p.request, args or {})) end
    return core.pack(h)
  end
end

return sproto
