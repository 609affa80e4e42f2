-- Runs the demo's scripts without the client's start-up chain, straight from
-- the content folder: a loader that plays the part of the script cache and
-- of the script manager's calls (Awake, Init a frame later, Update per frame).
--   hearth --content content/demo --exec content/demo/tools/dev_loader.lua \
--          --input content/demo/session.json --frames 3000
-- A restart needs the real chain (the script cache), so round two does not run here.
DEMO_DEV_LOADER = true  -- no loading view to close
local assets = CS.AssetManager.Instance
local loaderOwner = {}

table.insert(package.searchers, 2, function(name)
  local address = "Assets/Lua/" .. name:gsub("%.", "/")
  if not assets:IsPathValid(address) then return "\n\tno demo script " .. address end
  local text = assets:LoadAssetSync_Lua(loaderOwner, address, "TextAsset", false).text
  return assert(load(text, "@" .. address))
end)

local function everyFrame(fn)
  local function tick()
    fn(CS.Engine.Time.deltaTime)
    CS.Tweens.DelayedCall(0, tick)
  end
  CS.Tweens.DelayedCall(0, tick)
end

CS.Quonvale.SDK.PlatformManager.GetInstance:ShowPrivacyView(function() print("[DevLoader] consent given") end,
  function() print("[DevLoader] consent refused") end)

assets:InitAssets(function(ok)
  print("[DevLoader] InitAssets " .. tostring(ok))
  if not ok then return CS.Engine.Application.Quit() end
  require("Main")
  -- DEMO_STOP_AT=ViewName: quit two seconds after that view opens (to look at it).
  local stopAt = os.getenv("DEMO_STOP_AT")
  if stopAt then
    require("Core.EventCenter").On("DEMO_VIEW_OPENED", function(name)
      if name == stopAt then CS.Tweens.DelayedCall(2, function() CS.Engine.Application.Quit() end) end
    end)
  end
  Awake()
  CS.Tweens.DelayedCall(0, function()
    Init()
    everyFrame(Update)
  end)
end)
