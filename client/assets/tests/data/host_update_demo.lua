-- Host play end to end: the built-in package of the data folder, then an update
-- from a CDN folder made by hearth-pack and served by nginx (or any server):
--   HEARTH_CDN=http://127.0.0.1:<port>/Linux/1.0.0/skarnPkg \
--   hearth --data <data folder, Config.txt with "hot_update": true> \
--          --exec client/assets/tests/data/host_update_demo.lua --frames 3000
local assets = CS.AssetManager.Instance
local owner = {}
CS.GameDefine.ASSETS_CDN_URL = os.getenv("HEARTH_CDN") or ""

local function show(tag)
  local text = assets:LoadAssetSync_Lua(owner, "Assets/Res/Text/en.txt", "TextAsset", false)
  print("[HostDemo] " .. tag .. ": version " .. assets:GetPackageVersion() .. ", en.txt " ..
        (text and #text.text or 0) .. " bytes")
end

assets:InitAssets(function(ok)
  print("[HostDemo] InitAssets " .. tostring(ok))
  if not ok then return end
  show("running")
  assets:CheckHotUpdate(function(checked, count, bytes)
    print(string.format("[HostDemo] CheckHotUpdate %s: %d files, %d bytes", tostring(checked), count, bytes))
    if count == 0 then return end
    assets:HotUpdate(function(done)
      print("[HostDemo] HotUpdate " .. tostring(done))
      show("after the update")
    end, function(totalCount, current, totalBytes, currentBytes)
      print(string.format("[HostDemo] progress %d/%d files, %d/%d bytes", current, totalCount, currentBytes, totalBytes))
    end)
  end)
end)
