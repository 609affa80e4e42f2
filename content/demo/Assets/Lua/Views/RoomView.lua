-- The room: a world scene of lit sprites seen by its own camera, with a lamp
-- that sways, a resident walking on a legacy animation clip and a few tweens;
-- a small overlay with the room's title and buttons.
local ViewManager = require("Core.ViewManager")

local RoomView = { name = "RoomView", template = "Room", world = true }

local Hud = { name = "RoomHud", template = "RoomHud" }

local E = CS.Engine
local Tweens, Ease, Loop = CS.Tweens, CS.Tween.Ease, CS.Tween.LoopType

local SPRITES = {
  Floor = "room_floor.png",
  Sofa = "sofa.png",
  Plant = "plant.png",
  Resident = "resident.png",
}

function RoomView.OnOpen(view)
  for child, file in pairs(SPRITES) do
    ViewManager.Find(view, child, "SpriteRenderer").sprite = ViewManager.Sprite(view, file)
  end
  -- The resident walks along the clip shipped with the room.
  local resident = ViewManager.Find(view, "Resident")
  local anim = resident:AddComponent("Animation")
  local clip = anim:AddClipJson(ViewManager.Text(view, "Assets/Res/Anim/resident_walk.anim"))
  anim:SetEventListener(function(fn, text)
    if fn == "Step" then view.steps = (view.steps or 0) + 1 end
  end)
  anim:Play(clip)
  view.anim = anim

  -- The lamp's light sways, the plant greets, the camera eases in.
  local lamp = ViewManager.Find(view, "Lamp").transform
  Tweens.MoveX(lamp, lamp.position.x + 2.5, 1.6):SetLoops(-1, Loop.Yoyo):SetEase(Ease.InOutSine):SetLink(view.gameObject)
  local light = ViewManager.Find(view, "Lamp", "Light2D")
  Tweens.To(function() return light.intensity end, function(v) light.intensity = v end, 1.2, 0.9)
    :SetLoops(-1, Loop.Yoyo):SetLink(view.gameObject)
  Tweens.PunchScale(ViewManager.Find(view, "Plant").transform, E.Vector3(0.4, 0.4, 0), 0.8, 5, 0.6)
  local cam = ViewManager.Find(view, "RoomCamera", "Camera")
  cam.orthographicSize = 12
  Tweens.OrthoSize(cam, 9.6, 1.0):SetEase(Ease.OutCubic)

  view.hud = ViewManager.Open(Hud)
end

function RoomView.OnClose(view)
  ViewManager.Close(Hud.name)
  print("[Demo] room closed after " .. tostring(view.steps or 0) .. " steps of the resident")
end

function Hud.OnOpen(view)
  local loc = CS.LocalizationManager.Instance
  local p = require("Core.Progress").data
  ViewManager.Find(view, "Visits", "TextLocalization"):Format(string.format(loc:GetValue("DEMO_ROOM_VISITS"), p.roomVisits))
  ViewManager.Find(view, "ListButton", "Image").sprite = ViewManager.Sprite(view, "button.png")
  ViewManager.OnClick(view, "ListButton", function() require("Core.Game").OpenList() end)
end

return RoomView
