-- Text services end to end: language switches, localized texts with variants,
-- a typewriter effect with its closing event, and input filtered through the
-- input field's hook. Run: hearth --content client/text/tests/data/content
--   --exec client/text/tests/data/text_demo.lua --frames 1000000 (it quits when done)
local lm = CS.LocalizationManager.Instance
local events = {}
CS.LuaManager.Instance:SetDispathcLuaEventFunc(function(key, ...)
  events[#events + 1] = key
  print("[demo] event", key, ...)
  if key == "TYPED" then
    print("[demo] typewriter done", CS.Engine.Time.frameCount > 0)
    CS.Engine.Application.Quit()  -- ends the host loop after this frame
  end
end)

local function label(name, id)
  local go = CS.Engine.GameObject(name)
  go:AddComponent("RectTransform")
  local t = go:AddComponent("TextLocalization")
  t.textID = id
  t:Localize()
  return t
end

CS.AssetManager.Instance:InitAssets(function(ok)
  print("[demo] assets ready", ok)
  lm:SwitchLanguage("English", function()
    local hello = label("Hello", "HELLO")
    local greet = label("Greet", "GREET")
    print("[demo] English", hello.text, "variant", greet.text)
    lm:SwitchLanguage("ChineseSimplified", function()
      -- Subscribed texts re-localize; variants come from the new table only.
      print("[demo] Chinese", hello.text, "variant", greet.text)
      local seen = {}
      for _ = 1, 50 do greet:Localize() seen[greet.text] = true end
      print("[demo] Chinese variants", seen["嗨"] == true, seen["你好呀"] == true, seen["Hi"] == nil)
      print("[demo] missing id", "[" .. lm:GetValue("NO_SUCH_ID") .. "]", "empty id", lm:GetValue(""))

      local story = label("Story", "LONG")
      story:StartPrinterEffect(40, "TYPED", "")
      print("[demo] typing", story:PrintingInProgress())

      local go = CS.Engine.GameObject("Chat")
      go:AddComponent("RectTransform")
      local input = go:AddComponent("InputField")
      input.text = "你是傻瓜吗, bad!"
      print("[demo] filtered", input.text)
      input.ignoreCharacterFilter = true
      input.text = "bad kept"
      print("[demo] unfiltered", input.text)
      local tool = CS.AhoCorasickTool()
      tool:AddKeywords({"a", "ab", "bab"})
      tool:BuildFailureLinks()
      print("[demo] matcher", tool:Search("abab"), #tool:Find("abab"))
    end)
  end)
end)
