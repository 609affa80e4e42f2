-- Screens: each view is a template under Assets/Prefabs, placed under the
-- demo's canvas (or at the scene root for world views) and owning the assets
-- it loads, so closing a view releases them.
local EventCenter = require("Core.EventCenter")

local ViewManager = {}

local assets = CS.AssetManager.Instance
local root = nil        -- the canvas tree (event system + canvas)
local open = {}         -- name -> view table
local order = {}        -- names in opening order

local function instantiate(owner, name)
  local go = assets:LoadAssetSync_Lua(owner, "Assets/Prefabs/" .. name .. ".prefab", "GameObject", true)
  if not go then error("[Demo] cannot open template " .. name) end
  return go
end

function ViewManager.Root()
  if root == nil or root:IsNull() then
    root = instantiate(ViewManager, "DemoUI")
    root.name = "DemoUI"
  end
  return root
end

function ViewManager.Layer()
  return CS.ScriptHelper.FindTheChildGo(ViewManager.Root(), "Screens", true)
end

-- A sprite of the package's texture `file`, decoded once per run and shared
-- by every view (the texture's bytes are owned by the view manager). Panels
-- and buttons are nine-sliced by their rounded corners.
local sprites = {}
local BORDERS = { ["panel.png"] = 22, ["button.png"] = 18 }
function ViewManager.Sprite(view, file)
  local sprite = sprites[file]
  if sprite then return sprite end
  local bytes = assets:LoadAssetSync_Lua(ViewManager, "Assets/Res/Textures/" .. file, "TextAsset", false)
  if not bytes then return nil end
  local texture, err = CS.Engine.Texture2D.LoadImage(bytes.bytes)
  if not texture then
    CS.Engine.Debug.LogError("[Demo] " .. file .. ": " .. tostring(err))
    return nil
  end
  local b = BORDERS[file] or 0
  sprite = CS.Engine.Sprite.Create(texture, CS.Engine.Rect(0, 0, texture.width, texture.height),
    CS.Engine.Vector2(0.5, 0.5), 100, CS.Engine.Vector4(b, b, b, b))
  sprites[file] = sprite
  return sprite
end

function ViewManager.Text(view, address)
  local t = assets:LoadAssetSync_Lua(view, address, "TextAsset", false)
  return t and t.text or nil
end

-- Finds a child of the view by name at any depth; raises when it is missing
-- so a broken template shows at once.
function ViewManager.Find(view, name, typeName)
  local go = CS.ScriptHelper.FindTheChildGo(view.gameObject, name, true)
  if not go then error("[Demo] " .. view.name .. " has no child " .. name) end
  if typeName then return go:GetComponent(typeName) end
  return go
end

function ViewManager.OnClick(view, name, fn)
  local button = ViewManager.Find(view, name, "Button")
  button.onClick:AddListener(function()
    print("[Demo] " .. view.name .. ": " .. name .. " clicked")
    fn()
  end)
  return button
end

-- class: a table with name, template, world (placed at the scene root) and
-- the hooks OnOpen(view, args), OnUpdate(view, dt), OnClose(view).
function ViewManager.Open(class, args)
  if open[class.name] then ViewManager.Close(class.name) end
  local view = setmetatable({ name = class.name, class = class }, { __index = class })
  view.gameObject = instantiate(view, class.template)
  if not class.world then
    CS.ScriptHelper.AddChildToParent(ViewManager.Layer().transform, view.gameObject.transform, false)
  end
  open[class.name] = view
  order[#order + 1] = class.name
  if class.OnOpen then class.OnOpen(view, args) end
  print("[Demo] view opened: " .. class.name)
  EventCenter.Dispatch("DEMO_VIEW_OPENED", class.name, view)
  return view
end

function ViewManager.Get(name)
  return open[name]
end

function ViewManager.Close(name)
  local view = open[name]
  if not view then return end
  open[name] = nil
  for i = #order, 1, -1 do
    if order[i] == name then table.remove(order, i) end
  end
  if view.class.OnClose then pcall(view.class.OnClose, view) end
  CS.Tweens.Kill(view.gameObject)
  if not view.gameObject:IsNull() then CS.Engine.Object.Destroy(view.gameObject) end
  assets:ReleaseReferHandle(view)
end

function ViewManager.CloseAll()
  for i = #order, 1, -1 do ViewManager.Close(order[i]) end
  if root and not root:IsNull() then CS.Engine.Object.Destroy(root) end
  root = nil
  sprites = {}
  assets:ReleaseReferHandle(ViewManager)
end

function ViewManager.Update(dt)
  for _, name in ipairs(order) do
    local view = open[name]
    if view and view.class.OnUpdate then view.class.OnUpdate(view, dt) end
  end
end

return ViewManager
