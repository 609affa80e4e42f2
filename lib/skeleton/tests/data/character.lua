-- A skeleton played from a script: loads the fixture rig, queues animations,
-- listens to its events. Paths are relative to lib/skeleton (the test binary's folder).
-- Driven by tests/ScriptTests.cpp; with an app that links lib_skeleton, also
-- runnable from lib/skeleton as: hearth --exec tests/data/character.lua
local go = CS.Engine.GameObject("Character")
local sa = go:AddComponent("SkeletonAnimation")
local demo = { log = {}, go = go, sa = sa }
assert(sa:Load("tests/data/timelines.json"), sa.lastError)
assert(not sa:Load("tests/data/missing.json"))
demo.loadError = sa.lastError
assert(sa:Load("tests/data/timelines.json"))
sa:SetListener(function(kind, anim, track, event, i, f, s)
  demo.log[#demo.log + 1] = kind .. " " .. anim .. (event and (" " .. event .. " " .. i) or "")
end)
sa:SetDefaultMix(0)
assert(sa:SetAnimation(0, "beat", false))
assert(sa:AddAnimation(0, "turn", true, 0))
assert(not sa:SetAnimation(0, "nope", true))
return demo
