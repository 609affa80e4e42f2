-- Saved progress: a Lua-table text file in the writable folder, read at every
-- start and written after every change worth keeping, so it survives
-- restarts and new launches.
local Progress = {}

local FILE = "DemoProgress.txt"
local NUMBERS = { "launches", "restarts", "logins", "roomVisits", "listOpens", "itemsSeen" }

Progress.data = {}

function Progress.Path()
  return CS.Engine.Application.persistentDataPath .. "/" .. FILE
end

local function number(t, key)
  local v = t and t:GetField(key)
  return tonumber(v) or 0
end

function Progress.Load()
  local path = Progress.Path()
  local ok, t = pcall(CS.CSharpLuaTable.ParseFromFile, path)
  if not ok then
    -- A damaged file must not stop the game: start over and say so.
    print("[Demo] saved progress unreadable, starting over: " .. tostring(t))
    t = nil
  end
  local d = {}
  for _, key in ipairs(NUMBERS) do d[key] = number(t, key) end
  d.userId = t and t:GetField("userId") or ""
  d.sessionStep = t and t:GetField("sessionStep") or ""
  -- A restart asked by the game is the same launch going on.
  Progress.restarted = d.sessionStep == "restarting"
  if Progress.restarted then d.sessionStep = "" else d.launches = d.launches + 1 end
  Progress.data = d
  if t then
    print(string.format("[Demo] progress read back from %s: launches %d, restarts %d, logins %d, room visits %d",
      FILE, d.launches, d.restarts, d.logins, d.roomVisits))
  else
    print("[Demo] no saved progress yet: a first launch")
  end
  Progress.Save()
end

function Progress.Save()
  local t = CS.CSharpLuaTable()
  for _, key in ipairs(NUMBERS) do t:SetField(key, Progress.data[key] or 0) end
  t:SetField("userId", Progress.data.userId or "")
  t:SetField("sessionStep", Progress.data.sessionStep or "")
  local ok, err = pcall(t.WriteToFile, t, Progress.Path())
  if not ok then CS.Engine.Debug.LogError("[Demo] progress not saved: " .. tostring(err)) end
  return ok
end

function Progress.Add(key, n)
  Progress.data[key] = (Progress.data[key] or 0) + (n or 1)
  Progress.Save()
end

function Progress.Set(key, value)
  Progress.data[key] = value
  Progress.Save()
end

return Progress
