-- Request/response helpers: a client and a server host exchanging packed
-- messages, the per-protocol encode/decode helpers and defaults.
local sproto = require "sproto"

local server_proto = sproto.parse [[
.package { type 0 : integer  session 1 : integer  ud 2 : integer }
foobar 1 {
  request { what 0 : string }
  response { ok 0 : boolean  echo 1 : string }
}
foo 2 { response { ok 0 : boolean } }
bar 3 { response nil }
blackhole 4 { request { n 0 : integer } }
]]

local client_proto = sproto.parse [[
.package { type 0 : integer  session 1 : integer  ud 2 : integer }
heartbeat 1 {}
]]

local cases = {}

local function pair()
  local server = server_proto:host "package"
  local client = client_proto:host "package"
  return server, client, client:attach(server_proto), server:attach(client_proto)
end

function cases.request_and_response_with_session()
  local server, client, to_server = pair()
  local req = to_server("foobar", { what = "hello" }, 1, 77)
  local kind, name, args, respond, ud = server:dispatch(req)
  assert(kind == "REQUEST" and name == "foobar" and args.what == "hello" and ud == 77)
  local reply = respond({ ok = true, echo = args.what }, 5)
  local rkind, session, result, rud = client:dispatch(reply)
  assert(rkind == "RESPONSE" and session == 1 and result.ok == true and result.echo == "hello" and rud == 5)
  -- a session is answered once
  local ok, err = pcall(client.dispatch, client, reply)
  assert(not ok and err:find("unknown session 1", 1, true), tostring(err))
end

function cases.request_without_session_has_no_responder()
  local server, _, to_server = pair()
  local kind, name, args, respond = server:dispatch(to_server("blackhole", { n = 3 }))
  assert(kind == "REQUEST" and name == "blackhole" and args.n == 3 and respond == nil)
end

function cases.protocols_without_request_or_response()
  local server, client, to_server = pair()
  -- no request type: args is nil; the response type still applies
  local kind, name, args, respond = server:dispatch(to_server("foo", nil, 2))
  assert(kind == "REQUEST" and name == "foo" and args == nil)
  local _, session, result = client:dispatch(respond { ok = false })
  assert(session == 2 and result.ok == false)
  -- "response nil": the reply carries only the header
  _, name, _, respond = server:dispatch(to_server("bar", nil, 3))
  assert(name == "bar")
  local reply = respond()
  local rkind, rsession, rresult = client:dispatch(reply)
  assert(rkind == "RESPONSE" and rsession == 3 and rresult == nil)
end

function cases.both_directions_share_one_package_type()
  local server, client, _, to_client = pair()
  local kind, name, args = client:dispatch(to_client("heartbeat"))
  assert(kind == "REQUEST" and name == "heartbeat" and args == nil)
  assert(server.__session ~= nil)
end

function cases.large_sessions_and_many_in_flight()
  local server, client, to_server = pair()
  local replies = {}
  for s = 1, 50 do
    local session = s * 1000003 * 1000003  -- past 32 bits
    local _, _, args, respond = server:dispatch(to_server("foobar", { what = tostring(s) }, session))
    replies[#replies + 1] = { session, respond { ok = true, echo = args.what } }
  end
  for i = #replies, 1, -1 do
    local _, session, result = client:dispatch(replies[i][2])
    assert(session == replies[i][1] and result.echo == tostring(i))
  end
end

function cases.dispatch_errors()
  local server, client, to_server = pair()
  local ok, err = pcall(server.dispatch, server, "\1\2\3")
  assert(not ok and err:find("malformed packed data", 1, true), tostring(err))
  local unknown = sproto.pack(server_proto:encode("package", { type = 99 }))
  ok, err = pcall(server.dispatch, server, unknown)
  assert(not ok and err:find("unknown protocol '99'", 1, true), tostring(err))
  ok, err = pcall(to_server, "nope", {})
  assert(not ok and err:find("unknown protocol 'nope'", 1, true), tostring(err))
  ok, err = pcall(client.dispatch, client, sproto.pack(client_proto:encode("package", {})))
  assert(not ok and err:find("a response without a session", 1, true), tostring(err))
  ok, err = pcall(server_proto.host, server_proto, "missing")
  assert(not ok and err:find("type 'missing' does not exist", 1, true), tostring(err))
end

function cases.request_and_response_codecs()
  local bin, tag = server_proto:request_encode("foobar", { what = "x" })
  assert(tag == 1)
  local args, name = server_proto:request_decode("foobar", bin)
  assert(name == "foobar" and args.what == "x")
  local rbin = server_proto:response_encode("foobar", { ok = true })
  assert(server_proto:response_decode("foobar", rbin).ok == true)
  local empty, etag = server_proto:request_encode("foo", { ignored = 1 })
  assert(empty == "" and etag == 2)
  assert(server_proto:request_decode("foo", "") == nil)
  assert(server_proto:response_encode("bar", {}) == "" and server_proto:response_decode("bar", "") == nil)
end

function cases.queryproto_by_name_and_tag()
  local a = server_proto:queryproto("foobar")
  local b = server_proto:queryproto(1)
  assert(a == b and a.name == "foobar" and a.tag == 1 and a.request and a.response and not a.confirm)
  local bar = server_proto:queryproto("bar")
  assert(bar.confirm == true and bar.response == nil and bar.request == nil)
  assert(server_proto:exist_proto("foo") and server_proto:exist_proto(4) and not server_proto:exist_proto("zzz"))
  assert(server_proto:exist_type("foobar.request") and not server_proto:exist_type("foo.request"))
end

function cases.defaults()
  local sp = sproto.parse [[
    .D { i 0 : integer  f 1 : integer(2)  b 2 : boolean  s 3 : string  x 4 : double  a 5 : *integer  t 6 : D }
    p 1 { request D }
  ]]
  local d = sp:default("D")
  assert(d.i == 0 and math.type(d.i) == "integer" and d.f == 0.0 and math.type(d.f) == "float")
  assert(d.b == false and d.s == "" and d.x == 0.0 and d.a == nil and d.t == nil)
  assert(sp:default("p", "REQUEST").s == "" and sp:default("p", "RESPONSE") == nil)
  local ok, err = pcall(sp.default, sp, "p", "OTHER")
  assert(not ok and err:find("default kind", 1, true))
end

return cases
