-- Drives the SDK facade against the simulator and checks every result event:
-- login, binding, real-name verification, a purchase with order repair, a
-- rewarded ad, mail, cloud save and sharing. Runs under `hearth --exec` (with
-- HEARTH_SDK_SIM=sdk-sim/demo.sim so the purchase waits for repair) and from
-- the SDK tests. Sets flow_done to "ok", or to the failure text.
local SDK = CS.SDKManager.Instance
local P = CS.Quonvale.SDK.PlatformManager.GetInstance
local MsgBridge = CS.MsgBridge

flow_step = "start"
local handlers = {}
local function fail(why)
  flow_done = "failed at " .. flow_step .. ": " .. why
  print("[sdk_flow] " .. flow_done)
  CS.Engine.Application.Quit()
end
local function expect(cond, why) if not cond then fail(why) end return cond end
local function step(name) flow_step = name print("[sdk_flow] " .. name) end
local function on(event, fn) handlers[event] = fn end

CS.LuaManager.Instance:SetDispathcLuaEventFunc(function(name, ...)
  local h = handlers[name]
  if h then handlers[name] = nil h(...) end
end)

local png = "\137PNG\r\n\26\n" .. string.rep("\0", 16)

local function finish()
  step("done")
  flow_done = "ok"
  CS.Engine.Application.Quit()
end

local function share()
  step("share")
  local ticket = SDK:SharePhoto(2, png, "my room", "")
  on(ticket, function(ok)
    if expect(ok == true, "share failed") then finish() end
  end)
end

local function cloud()
  step("cloud save")
  on("UpLoadServerData", function(json)
    local t = MsgBridge.Dic(json)
    if not expect(t.result == true, "upload: " .. json) then return end
    on("RequestServerData", function(json2)
      local r = MsgBridge.Dic(json2)
      if expect(r.result == "c2F2ZQ==", "request: " .. json2) then share() end
    end)
    SDK:RequestGameData()
  end)
  SDK:UploadGameData("save")
end

local function mail()
  step("mail")
  on("sdk_mail_get_list", function(json)
    local list = MsgBridge.Dic('{"l":' .. json .. '}').l
    if not expect(#list >= 1 and list[1].id == 101, "mail list: " .. json) then return end
    on("sdk_mail_read_101", function() cloud() end)
    SDK:ReadMail(101)
  end)
  SDK:GetMailList()
end

local function ad()
  step("rewarded ad")
  local seen = {}
  local function next_ad(json)
    local t = MsgBridge.Dic(json)
    for k in pairs(t) do seen[k] = true end
    if t.close then
      if expect(seen.show and seen.complete and seen.reward, "ad events: missing some") then mail() end
    else
      on("FS_AD_MSG", next_ad)
    end
  end
  on("FS_AD_MSG", next_ad)
  SDK:LoadingAD()
  if expect(SDK:AdReady(), "ad not ready after loading") then SDK:PlayAD() end
end

local function purchase()
  step("purchase")
  on("IapPurchaseResult", function(json)
    local t = MsgBridge.Dic(json)
    if not expect(t.s_order == "order-1", "purchase echo: " .. json) then return end
    step("order repair")
    on("IapPurchaseResult", function(json2)
      local r = MsgBridge.Dic(json2)
      if not expect(r.replenish == true and r.product == "gem_60", "query order: " .. json2) then return end
      SDK:ReplenishOrder(r.order, r.product)
      ad()
    end)
    SDK:QueryOrder()
  end)
  SDK:IapPurchase("gem_60", "60 Gems", "6", "order-1")
end

local function realname()
  step("real-name verification")
  P:CheckRealNameApi("Test Player", "11010519491231002X", function(r)
    if expect(r.IsSuccess, "real name: " .. tostring(r.ErrMsg)) then purchase() end
  end)
end

local function bind()
  step("binding")
  on("BindResult", function(json)
    local t = MsgBridge.Dic(json)
    if expect(t.is_bind == true and t.b_type == 2, "bind: " .. json) then realname() end
  end)
  SDK:BindPhone()
end

function Start()
  step("privacy consent")
  P:ShowPrivacyView(function()
    step("login")
    on("LoginSucceed", function(json)
      local t = MsgBridge.Dic(json)
      if expect(t.login_user_id ~= nil, "login: " .. json) then bind() end
    end)
    SDK:Login()
  end, function() fail("privacy rejected") end)
end

Start()
