-- The demo plays itself when the key "f12" is held at start (the session
-- input file holds it from the first frame) or pressed later (in a window,
-- press F12 on any screen): log in, look at the
-- room, open the list and scroll it, restart once, then quit after the second
-- round. Buttons are pressed as a player would, through their click events.
local EventCenter = require("Core.EventCenter")
local Progress = require("Core.Progress")
local ViewManager = require("Core.ViewManager")

local Pilot = {}

local KEY = "f12"
local GIVE_UP = 90     -- seconds without a step before the pilot stops the run

local active = false
local waitFor = nil    -- view name the next step waits for
local timer = 0        -- seconds until the pending action
local action = nil
local idle = 0
local opened = nil

local function log(text) print("[Demo] pilot: " .. text) end

local function after(seconds, fn)
  timer, action = seconds, fn
end

local function press(viewName, buttonName)
  local view = ViewManager.Get(viewName)
  if not view then return log("no " .. viewName .. " to press " .. buttonName) end
  ViewManager.Find(view, buttonName, "Button"):Press()
end

local steps = {
  LoginView = function() after(1.0, function() press("LoginView", "LoginButton") end) end,
  RoomHud = function() after(1.5, function() press("RoomHud", "ListButton") end) end,
  ListView = function(view)
    after(1.5, function()
      require("Views.ListView").ScrollTo(view, 0, 1.0)
      after(1.6, function()
        if Progress.restarted then
          log("second round done")
          press("ListView", "QuitButton")
        else
          press("ListView", "RestartButton")
        end
      end)
    end)
  end,
}

function Pilot.Start()
  if not CS.Engine.Input.GetKey(KEY) then return end
  active = true
  log(Progress.restarted and "round two, after the restart" or "playing the session")
  opened = EventCenter.On("DEMO_VIEW_OPENED", function(name, view)
    local step = steps[name]
    if step then
      idle = 0
      step(view)
    end
  end)
  -- A screen may be open already: take over from the topmost one.
  for _, name in ipairs({ "ListView", "RoomHud", "LoginView" }) do
    local view = ViewManager.Get(name)
    if view then
      steps[name](view)
      break
    end
  end
end

function Pilot.Update(dt)
  if not active then
    -- In a window the player can hand over at any screen by pressing F12.
    if CS.Engine.Input.GetKeyDown(KEY) then Pilot.Start() end
    return
  end
  idle = idle + dt
  if idle > GIVE_UP then
    active = false
    CS.Engine.Debug.LogError("[Demo] pilot: no progress for " .. GIVE_UP .. " s, stopping the run")
    CS.Engine.Application.Quit()
    return
  end
  if action then
    timer = timer - dt
    if timer <= 0 then
      local fn = action
      action = nil
      fn()
    end
  end
end

function Pilot.Stop()
  active = false
  action = nil
  if opened then EventCenter.Off("DEMO_VIEW_OPENED", opened) end
end

return Pilot
