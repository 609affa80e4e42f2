-- Script events by name: listeners of native events (the dispatcher) and of
-- the game's own events. A listener that fails is reported and the others
-- still run.
local EventCenter = {}

local listeners = {}

function EventCenter.On(name, fn)
  local list = listeners[name]
  if not list then
    list = {}
    listeners[name] = list
  end
  list[#list + 1] = fn
  return fn
end

-- Called once, then forgotten.
function EventCenter.Once(name, fn)
  local wrapper
  wrapper = function(...)
    EventCenter.Off(name, wrapper)
    fn(...)
  end
  return EventCenter.On(name, wrapper)
end

function EventCenter.Off(name, fn)
  local list = listeners[name]
  if not list then return end
  for i = #list, 1, -1 do
    if list[i] == fn then table.remove(list, i) end
  end
end

function EventCenter.Dispatch(name, ...)
  local list = listeners[name]
  if not list then return end
  -- A copy: listeners may add or remove listeners while running.
  local copy = { table.unpack(list) }
  for _, fn in ipairs(copy) do
    local ok, err = pcall(fn, ...)
    if not ok then CS.Engine.Debug.LogError("[Demo] listener of " .. tostring(name) .. " failed: " .. tostring(err)) end
  end
end

function EventCenter.Clear()
  listeners = {}
end

return EventCenter
