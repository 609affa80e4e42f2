-- hearth --exec engine/text/tests/data/text_demo.lua --frames 3 --screenshot /tmp/text_demo.png
-- A test screen: Chinese, emoji, a link, an outlined title, and an input field
-- whose assigned text passes the one text filter.
local GameObject = CS.Engine.GameObject
local Vector2 = CS.Engine.Vector2

local canvasGo = GameObject("Canvas")
canvasGo:AddComponent("RectTransform")
canvasGo:AddComponent("Canvas")

-- One graphic per object, placed by its bottom-left corner on the canvas.
local function place(name, x, y, w, h)
  local go = GameObject(name)
  go.transform:SetParent(canvasGo.transform, false)
  local rt = go:AddComponent("RectTransform")
  rt.anchorMin = Vector2(0, 0)
  rt.anchorMax = Vector2(0, 0)
  rt.anchoredPosition = Vector2(x + w / 2, y + h / 2)
  rt.sizeDelta = Vector2(w, h)
  return go
end

local bg = place("Background", 0, 0, 1080, 1920):AddComponent("Image")
bg.color = CS.Engine.Color(0.12, 0.14, 0.2, 1)

local title = place("Title", 60, 1700, 960, 120):AddComponent("Text")
title.text = "你好，世界！😀❤<sprite name=\"star\">"
title.fontSize = 80
title.outlineWidth = 0.3
title.outlineColor = CS.Engine.Color(0.8, 0.2, 0.1, 1)

local body = place("Body", 60, 1300, 960, 380):AddComponent("Text")
body.text = "欢迎来到小镇。<color=#ffcc33>今天</color>要去<link=7><u><color=#55aaff>花园</color></u></link>看看吗？" ..
    "这一段文字很长，会按中文的规则换行，句号和逗号不会出现在行首。"
body.fontSize = 48
print("body", body.characterCount, body.lineCount, body.linkCount, body:GetLinkInfo(0).linkID,
      body:GetLinkInfo(0).linkText)

local short = place("Short", 60, 1150, 500, 70):AddComponent("Text")
short.text = "一个放不下的很长很长很长的句子"
short.fontSize = 48
short.enableWordWrapping = false
short.overflowMode = CS.Engine.UI.TextOverflowModes.Ellipsis
print("ellipsis", short.isTextTruncated)

-- The input field: its assigned text goes through the filter, typed text does not.
CS.Engine.UI.InputField.SetTextFilter(function(s) return (s:gsub("坏话", "**")) end)
local fieldGo = place("Field", 60, 950, 960, 100)
fieldGo:AddComponent("Image").color = CS.Engine.Color(1, 1, 1, 0.15)
local fieldText = place("FieldText", 80, 950, 920, 100):AddComponent("Text")
fieldText.fontSize = 48
fieldText.verticalAlignment = CS.Engine.UI.VerticalAlignment.Middle
local field = fieldGo:AddComponent("InputField")
field.textComponent = fieldText
field:AddValueChangedListener(function(s) print("changed", s) end)
field.text = "这是坏话吗？"
print("field", field.text)
field.ignoreCharacterFilter = true
field:SetTextWithoutNotify("坏话 stays")
print("unfiltered", field.text)
field.ignoreCharacterFilter = false
field.text = "说点好话 👍"
