-- The game's flow between screens: language, then login, the room and the
-- list; restart and quit.
local EventCenter = require("Core.EventCenter")
local Progress = require("Core.Progress")
local ViewManager = require("Core.ViewManager")
local LoginView = require("Views.LoginView")
local RoomView = require("Views.RoomView")
local ListView = require("Views.ListView")

local Game = {}

-- Lays out every text of the language once, before any screen shows them:
-- the glyphs are then in the shared atlas, so it does not grow while a frame
-- is being drawn (a growth in the middle of drawing has crashed the client).
local function WarmGlyphs(lang)
  local file = ViewManager.Text(ViewManager, "Assets/Res/Text/" .. lang .. ".txt")
  local texts = file and CS.MsgBridge.Dic(file)
  if not texts then return end
  local all = {}
  for _, v in pairs(texts) do all[#all + 1] = tostring(v) end
  local go = CS.Engine.GameObject("GlyphWarmup")
  local t = go:AddComponent("Text")
  t.text = table.concat(all, " ")
  t:ForceMeshUpdate()
  CS.Engine.Object.Destroy(go)
end

function Game.Start()
  local loc = CS.LocalizationManager.Instance
  local lang = CS.LocalizationManager.GetCurLanguage()
  -- Reloaded: the start-up loaded the texts before a content update could
  -- bring newer ones.
  loc:SwitchLanguage(lang, function()
    print("[Demo] texts loaded: " .. lang .. ", title \"" .. loc:GetValue("DEMO_TITLE") .. "\"")
    WarmGlyphs(lang)
    ViewManager.Root()
    ViewManager.Open(LoginView)
    -- The first screen is up: the loading view goes.
    if not DEMO_DEV_LOADER then CS.GameUpdate.Instance:CloseUpdateView() end
  end, true)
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
