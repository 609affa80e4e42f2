-- The demo screen (Scenes/UIDemo) with its controls' events printed as they happen.
--   build/bin/hearth --exec content/examples/ui_events.lua --input content/examples/ui_events_input.json --frames 240
--   build/bin/hearth --window --exec content/examples/ui_events.lua --frames -1   (click, drag and scroll yourself)
local E, UI = CS.Engine, CS.Engine.UI
local root, err = E.Template.LoadFile("content/builtin/Scenes/UIDemo.json")
assert(root, err)

local function say(text) print(string.format("[UIDemo] frame %d: %s", E.Time.frameCount, text)) end
local function find(path, typeName) return root.transform:Find(path).gameObject:GetComponent(typeName) end

for i = 0, 2 do
  local name = "Button" .. i
  find("Canvas/Buttons/" .. name, "Button").onClick:AddListener(function() say(name .. " clicked") end)
end
for i = 0, 1 do
  local name = "Toggle" .. i
  find("Canvas/Toggles/" .. name, "Toggle").onValueChanged:AddListener(function(on) say(name .. (on and " on" or " off")) end)
end

-- The list reports its position in steps of a tenth, so a fling shows its inertia and the spring back.
local scroll = find("Canvas/Scroll", "ScrollRect")
local lastStep = nil
scroll.onValueChanged:AddListener(function(pos)
  local step = math.floor(pos.y * 10 + 0.5)
  if step ~= lastStep then
    lastStep = step
    say(string.format("list at %.2f (speed %.0f px/s)", pos.y, scroll.velocity.y))
  end
end)
say("demo screen ready: " .. root.name)
