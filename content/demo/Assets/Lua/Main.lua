-- The demo's main script. The client calls the globals below: Awake while the
-- script loads, Init on a later frame, Update every frame, Pause / Focus on
-- application events, Quit when the application ends and Destory when the
-- script world goes away (restart included).
local EventCenter = require("Core.EventCenter")
local Progress = require("Core.Progress")
local ViewManager = require("Core.ViewManager")
local Pilot = require("Core.Pilot")
local Game = require("Core.Game")

local frames = 0

function Awake()
  print("[Demo] Awake: " .. CS.Engine.Application.productName .. " " .. CS.Engine.Application.version)
  -- Every native event (SDK results, typewriter ends, downloads) comes through here.
  CS.LuaManager.Instance:SetDispathcLuaEventFunc(function(name, ...)
    EventCenter.Dispatch(name, ...)
  end)
  CS.ExceptionManager.Instance:SetExceptionCallback("DEMO_SCRIPT_ERROR")
  EventCenter.On("DEMO_SCRIPT_ERROR", function(text)
    print("[Demo] error reported: " .. tostring(text))
  end)
  Progress.Load()
end

function Init()
  local p = Progress.data
  print(string.format("[Demo] Init: package version %s, launch %d, restarts %d",
    CS.AssetManager.Instance:GetPackageVersion(), p.launches, p.restarts))
  Game.Start()
  Pilot.Start()
end

function Update(dt)
  frames = frames + 1
  Pilot.Update(dt)
  ViewManager.Update(dt)
end

function Pause(paused)
  print("[Demo] Pause: " .. tostring(paused))
  if paused then Progress.Save() end
end

function Focus(focused)
  print("[Demo] Focus: " .. tostring(focused))
end

function Quit()
  Progress.Save()
  print("[Demo] Quit after " .. frames .. " frames")
end

function Destory()
  print("[Demo] Destory: the script world closes")
  Pilot.Stop()
  ViewManager.CloseAll()
  EventCenter.Clear()
end
