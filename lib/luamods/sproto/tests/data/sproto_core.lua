-- The C core called directly: schema handles, slots, protocol lookups.
local core = require "sproto.core"
local parser = require "sprotoparser"

local bin = parser.parse [[
.P { a 0 : integer  b 1 : string }
hello 5 { request P  response nil }
]]

local cases = {}

function cases.handles_and_deletion()
  local sp = core.newproto(bin)
  local st = core.querytype(sp, "P")
  assert(tostring(st) == "sproto.type: P")
  assert(core.querytype(sp, "Q") == nil)
  core.deleteproto(sp)
  core.deleteproto(sp)  -- twice is harmless
  local ok, err = pcall(core.querytype, sp, "P")
  assert(not ok and err:find("the schema was deleted", 1, true), tostring(err))
  -- a type handle keeps its schema alive
  collectgarbage()
  local t = core.decode(st, core.encode(st, { a = 1, b = "two" }))
  assert(t.a == 1 and t.b == "two")
end

function cases.protocol_lookup()
  local sp = core.newproto(bin)
  local tag, req, resp, confirm = core.protocol(sp, "hello")
  assert(tag == 5 and tostring(req) == "sproto.type: P" and resp == nil and confirm == true)
  local name = core.protocol(sp, 5)
  assert(name == "hello")
  assert(core.protocol(sp, "nope") == nil and core.protocol(sp, 6) == nil and core.protocol(sp, -1) == nil)
end

function cases.slots_share_a_schema()
  local sp = core.newproto(bin)
  core.saveproto(sp, 15)
  core.deleteproto(sp)
  local shared = core.loadproto(15)
  local st = core.querytype(shared, "P")
  assert(core.decode(st, core.encode(st, { a = 9 })).a == 9)
  local ok, err = pcall(core.saveproto, shared, 16)
  assert(not ok and err:find("slot out of range", 1, true))
  ok, err = pcall(core.loadproto, 14)
  assert(not ok and err:find("no schema saved in slot 14", 1, true), tostring(err))
  local sproto = require "sproto"
  local obj = sproto.sharenew(shared)
  assert(obj:exist_type("P"))
end

function cases.bad_arguments()
  local sp = core.newproto(bin)
  local rows = {
    { core.encode, { sp, {} }, "sproto.type expected" },
    { core.encode, { core.querytype(sp, "P"), 5 }, "table expected" },
    { core.decode, { core.querytype(sp, "P"), nil }, "string expected" },
    { core.querytype, { {}, "P" }, "sproto.proto expected" },
    { core.pack, { {} }, "string expected" },
  }
  for i, row in ipairs(rows) do
    local ok, err = pcall(row[1], table.unpack(row[2], 1, 2))
    assert(not ok and err:find(row[3], 1, true), "row " .. i .. ": " .. tostring(err))
  end
end

function cases.dump_lists_types_and_protocols()
  local text = core.dumpproto(core.newproto(bin))
  assert(text == "=== 1 types ===\nP\n\ta (0) integer\n\tb (1) string\n=== 1 protocols ===\n\thello (5) request:P response nil\n", text)
end

-- A finalizer that deletes a handle finalized before it in the same cycle
-- (the handle was created after its holder, so it is finalized first).
function cases.delete_after_the_handle_was_finalized()
  for _ = 1, 20 do
    local holder = setmetatable({}, { __gc = function(self) core.deleteproto(self.cobj) end })
    holder.cobj = core.newproto(bin)
    holder.st = core.querytype(holder.cobj, "P")
  end
  collectgarbage()
  collectgarbage()
end

return cases
