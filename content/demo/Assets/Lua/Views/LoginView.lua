-- The first screen: title, status line and the login button, which logs in
-- through the publisher SDK.
local EventCenter = require("Core.EventCenter")
local ViewManager = require("Core.ViewManager")

local LoginView = { name = "LoginView", template = "LoginView" }

local function status(view, id, ...)
  local loc = CS.LocalizationManager.Instance
  view.status:Format(string.format(loc:GetValue(id), ...))
end

function LoginView.OnOpen(view)
  local p = require("Core.Progress").data
  view.status = ViewManager.Find(view, "Status", "TextLocalization")
  ViewManager.Find(view, "Background", "Image").sprite = ViewManager.Sprite(view, "panel.png")
  ViewManager.Find(view, "LoginButton", "Image").sprite = ViewManager.Sprite(view, "button.png")
  if p.logins > 0 then status(view, "DEMO_WELCOME_BACK", p.logins, p.restarts) end
  view.button = ViewManager.OnClick(view, "LoginButton", function() LoginView.Login(view) end)
  -- The title drops in; the button breathes until pressed.
  local title = ViewManager.Find(view, "Title").transform
  CS.Tweens.PunchScale(title, CS.Engine.Vector3(0.2, 0.2, 0), 0.6, 6, 0.5)
  view.pulse = CS.Tweens.Scale(view.button.transform, 1.06, 0.8):SetLoops(-1, CS.Tween.LoopType.Yoyo)
    :SetEase(CS.Tween.Ease.InOutSine)
end

function LoginView.Login(view)
  if view.busy then return end
  view.busy = true
  view.button.interactable = false
  view.pulse:Kill()
  status(view, "DEMO_LOGGING_IN")
  EventCenter.Once("LoginSucceed", function(json)
    local t = CS.MsgBridge.Dic(json) or {}
    local user = tostring(t.login_user_id or t.userId or "")
    print("[Demo] logged in as " .. user)
    require("Core.Game").LoggedIn(user)
  end)
  CS.SDKManager.Instance:Login()
end

function LoginView.OnClose(view)
  view.pulse:Kill()
end

return LoginView
