-- Every network operation as a script uses it, against the local test server
-- (engine/web/tests/web_test_server.py). NET_BASE is its address and
-- NET_PUBKEY the Base64 of its public key's PEM text. Run with --frames 200.
local base = assert(os.getenv("NET_BASE"), "NET_BASE not set")
local pubkey = os.getenv("NET_PUBKEY")
local http = CS.HTTPManager.Instance
local names = {}

CS.LuaManager.Instance:SetDispathcLuaEventFunc(function(key, a, b, c, d)
  local what = names[key] or key
  if type(a) == "userdata" then
    print(("event %s: request %s status %d"):format(what, a.url, a.responseCode))
  else
    print(("event %s: %s | %s | %s | %s"):format(what, tostring(a), tostring(b), tostring(c), tostring(d)))
  end
end)

print("query " .. CS.HTTPManager.BuildQueryParams({ name = "a b", skip = "", obj = {} }))
print("head time " .. http:Lua_GetHttpHeadTime(base .. "/date?d=Sun,%2006%20Nov%201994%2008:49:37%20GMT"))
print("sync " .. tostring(http:Lua_SendHttpRequest(base .. "/api", "POST", { ["Content-Type"] = "application/json" }, { n = 1 })))

names[http:Server_SendHttpRequestAsync(base .. "/flaky?mode=drop&fail=1&key=ex", "GET", { Accept = "*/*" })] = "retried"
names[http:Server_SendHttpRequestAsync(base .. "/status/404", "GET", { Accept = "*/*" })] = "not found"
names[http:Server_SendHttpRequestAsync(base .. "/echo", "PUT", { Accept = "*/*" })] = "bad method"
if pubkey then
  names[http:Lua_SendHttpRequestAsync(base .. "/api", "POST", { ["Content-Type"] = "application/json" },
    { qavoPublicKey = pubkey, uid = 42 })] = "envelope"
end

local sse = http:NewConnetSSE("chat", base .. "/sse", {},
  '{"text": "event: delta\\nid: 1\\ndata: hello\\n\\ndata: world\\n\\n", "chunk": 3}')
names[sse] = "sse"

http:DownloadFile(base .. "/bytes?n=2048", os.getenv("NET_TMP") .. "/dl.bin", function(r)
  print("downloaded " .. r.downloadedBytes .. " bytes, status " .. r.responseCode)
end, 5)
http:DownloadLocalRecord(base .. "/status/404", os.getenv("NET_TMP") .. "/rec.bin", "REC_DL")
http:UploadLocalRecord(base .. "/upload", "save.dat", "REC_UP")
