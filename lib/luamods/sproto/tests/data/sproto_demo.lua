-- A client and a server exchanging one request and its response through
-- the built-in "sproto":  hearth --exec lib/luamods/sproto/tests/data/sproto_demo.lua --frames 1
local sproto = require "sproto"

local schema = [[
.package { type 0 : integer  session 1 : integer }
.Item { id 0 : integer  name 1 : string  price 2 : integer(2) }
buy 1 {
  request { items 0 : *Item(id)  note 1 : string }
  response { ok 0 : boolean  total 1 : integer(2) }
}
]]

local sp = sproto.parse(schema)
local server = sp:host "package"
local client = sp:host "package"
local send = client:attach(sp)

local req = send("buy", { items = { [1] = { id = 1, name = "chair", price = 12.5 }, [7] = { id = 7, name = "lamp", price = 3.25 } },
                          note = "gift" }, 42)
print(string.format("[sproto demo] request: %d packed bytes", #req))

local kind, name, args, respond = server:dispatch(req)
local total = 0
for id, item in pairs(args.items) do
  print(string.format("[sproto demo] %s item %d: %s at %.2f", kind, id, item.name, item.price))
  total = total + item.price
end
local reply = respond { ok = true, total = total }

local rkind, session, result = client:dispatch(reply)
print(string.format("[sproto demo] %s to session %d (%s): ok=%s total=%.2f", rkind, session, name, tostring(result.ok), result.total))
