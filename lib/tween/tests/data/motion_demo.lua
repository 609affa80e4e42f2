-- Drives tweens and an animation clip on scene objects, step by step.
-- Run with every binding: hearth --exec lib/tween/tests/data/motion_demo.lua
local T, E = CS.Tweens, CS.Tween.Ease
local results = {}

local box = CS.Engine.GameObject("Box")
local done = 0
local move = T.Move(box.transform, CS.Engine.Vector3(4, 0, 0), 1)
  :SetEase(E.Linear)
  :OnComplete(function() done = done + 1 end)

local counter = { v = 0 }
T.To(function() return counter.v end, function(v) counter.v = v end, 10, 0.5):SetEase(E.OutQuad)

local seq = T.Sequence()
  :Append(T.Scale(box.transform, 2, 0.5):SetEase(E.Linear))
  :AppendCallback(function() results.seqMid = true end)
  :AppendInterval(0.25)
seq:SetId("demo")

local rig = CS.Engine.GameObject("Rig")
local anim = rig:AddComponent("Animation")
anim.playAutomatically = false
anim:AddClipJson([[{"name": "hop", "wrapMode": "Loop",
  "curves": [{"property": "localPosition.y", "keys": [
    {"time": 0, "value": 0, "interpolation": "linear"}, {"time": 0.5, "value": 1, "interpolation": "linear"},
    {"time": 1, "value": 0}]}],
  "events": [{"time": 0.5, "functionName": "Peak", "stringParameter": "top"}]}]])
local peaks = 0
anim:SetEventListener(function(fn, text) if fn == "Peak" and text == "top" then peaks = peaks + 1 end end)
anim:Play("hop")

results.move = move
results.box = box
results.rig = rig
results.counter = counter
results.done = function() return done end
results.peaks = function() return peaks end
return results
