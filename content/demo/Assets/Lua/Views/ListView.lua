-- The list screen: a localized title, a typewriter line, a scrolling list of
-- the room's furniture (scroll rect + vertical layout) and the restart and
-- quit buttons.
local EventCenter = require("Core.EventCenter")
local ViewManager = require("Core.ViewManager")
local Progress = require("Core.Progress")

local ListView = { name = "ListView", template = "ListView" }

local ITEMS = {
  "DEMO_ITEM_SOFA", "DEMO_ITEM_PLANT", "DEMO_ITEM_LAMP", "DEMO_ITEM_RUG", "DEMO_ITEM_SHELF",
  "DEMO_ITEM_CLOCK", "DEMO_ITEM_BED", "DEMO_ITEM_DESK", "DEMO_ITEM_CHAIR", "DEMO_ITEM_WINDOW",
  "DEMO_ITEM_KETTLE", "DEMO_ITEM_PAINTING",
}

ListView.TYPED_EVENT = "DEMO_LINE_TYPED"

function ListView.OnOpen(view)
  ViewManager.Find(view, "Background", "Image").sprite = ViewManager.Sprite(view, "panel.png")
  local icon = ViewManager.Sprite(view, "item_icon.png")
  local content = ViewManager.Find(view, "Content")
  local template = ViewManager.Find(view, "Item")
  for i, id in ipairs(ITEMS) do
    local item = CS.Engine.GameObject.Instantiate(template, content.transform)
    item.name = "Item" .. i
    item:SetActive(true)
    CS.ScriptHelper.FindTheChildGo(item, "Icon", true):GetComponent("Image").sprite = icon
    local label = CS.ScriptHelper.FindTheChildGo(item, "Label", true):GetComponent("TextLocalization")
    label:ChangeTextID(id)
  end
  view.count = #ITEMS
  view.scroll = ViewManager.Find(view, "Scroll", "ScrollRect")
  view.scroll.onValueChanged:AddListener(function(pos)
    local seen = math.floor((1 - pos.y) * (#ITEMS - 1) + 0.5) + 1
    if seen > Progress.data.itemsSeen then Progress.data.itemsSeen = seen end
  end)

  -- The line under the title types itself out, then says so.
  view.line = ViewManager.Find(view, "Line", "TextLocalization")
  view.line:StartPrinterEffect(40, ListView.TYPED_EVENT, "")
  view.typed = EventCenter.Once(ListView.TYPED_EVENT, function()
    print("[Demo] typewriter line done: " .. view.line.text)
  end)

  ViewManager.Find(view, "RestartButton", "Image").sprite = ViewManager.Sprite(view, "button.png")
  ViewManager.Find(view, "QuitButton", "Image").sprite = ViewManager.Sprite(view, "button.png")
  ViewManager.Find(view, "BackButton", "Image").sprite = ViewManager.Sprite(view, "button.png")
  ViewManager.OnClick(view, "RestartButton", function() require("Core.Game").Restart() end)
  ViewManager.OnClick(view, "QuitButton", function() require("Core.Game").Quit() end)
  ViewManager.OnClick(view, "BackButton", function() require("Core.Game").CloseList() end)
  print(string.format("[Demo] list of %d items, title \"%s\"", view.count, ViewManager.Find(view, "Title", "TextLocalization").text))
end

-- Scrolls the list to a normalized position (1 = top) over a time.
function ListView.ScrollTo(view, y, seconds)
  local scroll = view.scroll
  return CS.Tweens.To(function() return scroll.verticalNormalizedPosition end,
    function(v) scroll.verticalNormalizedPosition = v end, y, seconds):SetLink(view.gameObject)
end

function ListView.OnClose(view)
  EventCenter.Off(ListView.TYPED_EVENT, view.typed)
  Progress.Save()
end

return ListView
