-- The game's flow between screens: language, then login, the room and the
-- list; restart and quit.
local EventCenter = require("Core.EventCenter")
local Progress = require("Core.Progress")
local ViewManager = require("Core.ViewManager")
local LoginView = require("Views.LoginView")
local RoomView = require("Views.RoomView")
local ListView = require("Views.ListView")

local Game = {}

function Game.Start()
  local loc = CS.LocalizationManager.Instance
  local lang = CS.LocalizationManager.GetCurLanguage()
  loc:SwitchLanguage(lang, function()
    print("[Demo] texts loaded: " .. lang .. ", title \"" .. loc:GetValue("DEMO_TITLE") .. "\"")
    ViewManager.Root()
    ViewManager.Open(LoginView)
    -- The first screen is up: the loading view goes.
    if not DEMO_DEV_LOADER then CS.GameUpdate.Instance:CloseUpdateView() end
  end)
end

function Game.LoggedIn(userId)
  Progress.data.userId = userId
  Progress.Add("logins")
  ViewManager.Close(LoginView.name)
  Game.OpenRoom()
end

function Game.OpenRoom()
  Progress.Add("roomVisits")
  ViewManager.Open(RoomView)
end

function Game.OpenList()
  Progress.Add("listOpens")
  ViewManager.Open(ListView)
end

function Game.CloseList()
  ViewManager.Close(ListView.name)
end

-- The script world restarts: progress is written first, the screens go, and
-- the helper reloads every script after its short wait.
function Game.Restart()
  Progress.data.sessionStep = "restarting"
  Progress.Add("restarts")
  print("[Demo] restarting the game (restart " .. Progress.data.restarts .. ")")
  ViewManager.CloseAll()
  CS.ScriptHelper.ReStartGame()
end

function Game.Quit()
  Progress.Save()
  print("[Demo] quitting")
  EventCenter.Dispatch("DEMO_QUIT")
  CS.Engine.Application.Quit()
end

return Game
