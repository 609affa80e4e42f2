-- What a script author can do with the foundation: version information,
-- event payloads, the script runtime manager and the engine objects.
local VersionInfo = CS.GameDefine.VersionInfo
print("app version " .. VersionInfo.LocalAppVer .. " (" .. VersionInfo.LocalAppSubVer .. "), res code " ..
      VersionInfo.ResCode .. ", debug " .. tostring(VersionInfo.IsCheat))

local payload = CS.MsgBridge.Builder()
  :Add("event", "hello")
  :Add("count", 3)
  :Add("skipped", nil)
  :Add("items", CS.MsgBridge.ListBuilder():Add(1):Add("two"))
print("payload " .. payload:Json())

local lua = CS.LuaManager.Instance
local received = {}
lua:SetDispathcLuaEventFunc(function(key, json) received[#received + 1] = key .. " " .. json end)
lua:DispathcLuaEvent({ "NATIVE_EVENT", payload:Json() })
print("dispatched " .. received[1])

package.loaded["UI.Login"] = { loaded = true }
lua:UnloadModule("UI.Login")
print("unloaded " .. tostring(package.loaded["UI.Login"] == nil))

local go = CS.Engine.GameObject("Door")
go.transform.localPosition = CS.Engine.Vector3(1, 2, 3)
print("object " .. go.name .. " at " .. tostring(go.transform.localPosition))
CS.Engine.Object.DestroyImmediate(go)
print("destroyed reads null " .. tostring(go:IsNull()))
