-- Runs the packed demo package offline, the way the client's start-up does:
--   hearth --data build-h-<name>/data --exec tools/pack/offline_demo.lua --frames 20000
-- The package under <data>/yoo/skarnPkg is verified (signature, bundle hashes)
-- and read through the unscrambling bundle stream.
local assets = CS.AssetManager.Instance
local owner = {}
assets:InitAssets(function(ok)
  print("[OfflineDemo] InitAssets " .. tostring(ok) .. ", package version " .. assets:GetPackageVersion())
  if not ok then return end
  local main = assets:LoadAssetSync_Lua(owner, "Assets/Lua/Main", "TextAsset", false)
  print("[OfflineDemo] Main.lua: " .. #main.text .. " bytes, has Awake " .. tostring(main.text:find("function Awake") ~= nil))
  local sign = assets:LoadAssetSync_Lua(owner, "Assets/Res/Textures/sign.png", "TextAsset", false)
  print("[OfflineDemo] sign.png: " .. #sign.bytes .. " bytes")
  print("[OfflineDemo] Missing address valid: " .. tostring(assets:IsPathValid("Assets/Lua/Nope")))
  assets:ReleaseReferHandle(owner)
end)
