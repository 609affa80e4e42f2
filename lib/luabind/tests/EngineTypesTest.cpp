// The CS.Engine bindings of scenes, input, screen, cameras, UI layout types,
// preferences and text assets, each against a freshly reset engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Screen.h"
#include "engine/core/TextAsset.h"
#include "engine/core/Time.h"
#include "engine/render/Camera.h"
#include "lib/luabind/tests/Fixture.h"

namespace luabind::test {
namespace {

namespace fs = std::filesystem;

// Component types no binding names: they must present their deepest bound base.
class Probe : public engine::Behaviour {};
class ProbeCamera : public engine::Camera {};
const bool kProbesRegistered = [] {
  engine::ComponentRegistry::Register<Probe>("LuabindProbe").Base("Behaviour");
  engine::ComponentRegistry::Register<ProbeCamera>("LuabindProbeCamera").Base("Camera");
  return true;
}();

class EngineTypesTest : public LuaTest {
 protected:
  void SetUp() override {
    engine::Log::Reset();
    engine::Log::SetConsoleEnabled(false);
    engine::Engine::Reset();
    m_listener = engine::Log::AddListener(
        [this](std::string_view text, std::string_view, engine::LogType) { logs.emplace_back(text); });
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Log::Reset();
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::Instance().Step(0.1f);
  }

  std::vector<std::string> logs;
  int m_listener = 0;
};

TEST_F(EngineTypesTest, ComponentLookupsPresentTheMostDerivedBoundClass) {
  ASSERT_TRUE(kProbesRegistered);
  Run(R"(
    local E = CS.Engine
    local function class(o) return getmetatable(o).__name end
    local go = E.GameObject("holder")
    -- Each added component comes back, and is found again, as its own class.
    for _, case in ipairs({
      {"Camera", "Engine.Camera"},
      {"Canvas", "Engine.Canvas"},
      {"CanvasScaler", "Engine.CanvasScaler"},
      {"LuabindProbe", "Engine.Behaviour"},        -- unbound subclass: deepest bound base
      {"LuabindProbeCamera", "Engine.Camera"},
    }) do
      local name, want = case[1], case[2]
      local holder = E.GameObject(name .. " holder")
      local added = holder:AddComponent(name)
      assert(class(added) == want, name .. " added as " .. class(added))
      local found = holder:GetComponent(name)
      assert(found == added and class(found) == want, name .. " found as " .. class(found))
      assert(class(holder.transform:GetComponent(name)) == want, name .. " through a component")
      assert(class(holder:GetComponentAtIndex(1)) == want, name .. " by index")
    end
    -- A lookup by base name still presents the component's own class.
    local cam = go:AddComponent("Camera")
    assert(class(go:GetComponent("Behaviour")) == "Engine.Camera")
    assert(go:GetComponent("Behaviour").fieldOfView == 60)
    -- The probe's own members are those of Behaviour.
    local probe = E.GameObject.Find("LuabindProbe holder"):GetComponent("LuabindProbe")
    probe.enabled = false
    assert(probe.enabled == false and not probe.isActiveAndEnabled)
    assert(class(E.GameObject.Find("holder")) == "Engine.GameObject")
    assert(go:AddComponent("NoSuchComponent") == nil)
  )");
  ASSERT_FALSE(logs.empty());
  EXPECT_NE(logs.back().find("unknown component type 'NoSuchComponent'"), std::string::npos) << logs.back();
}

TEST_F(EngineTypesTest, AddingRectTransformReplacesTheTransform) {
  Run(R"(
    local E = CS.Engine
    local parent = E.GameObject("panel")
    local go = E.GameObject("button")
    go.transform:SetParent(parent.transform)
    local old = go.transform
    local rt = go:AddComponent("RectTransform")
    assert(getmetatable(rt).__name == "Engine.RectTransform")
    assert(go.transform == rt and getmetatable(go.transform).__name == "Engine.RectTransform")
    assert(old:IsNull(), "the plain transform is gone")
    assert(rt.parent == parent.transform and parent.transform:GetChild(0) == rt)
  )");
}

TEST_F(EngineTypesTest, ScenesKeepOnlyTheObjectsMarkedDontDestroyOnLoad) {
  Run(R"(
    local E = CS.Engine
    local SM = E.SceneManager
    local scene = SM.GetActiveScene()
    local a, b = E.GameObject("a"), E.GameObject("b")
    local child = E.GameObject("child")
    child.transform:SetParent(b.transform)
    assert(scene.rootCount == 2)
    local roots = scene:GetRootGameObjects()
    assert(#roots == 2 and roots[1] == a and roots[2] == b)
    assert(a.scene == scene)

    -- Passing a child or a component keeps the whole root tree.
    SM.DontDestroyOnLoad(child.transform)
    SM.DontDestroyOnLoad(nil)
    assert(b.scene.name == "DontDestroyOnLoad" and child.scene == b.scene)
    local before = scene.handle
    SM.LoadScene("Town")
    assert(a:IsNull() and not b:IsNull() and not child:IsNull())
    local town = SM.GetActiveScene()
    assert(town.name == "Town" and town.rootCount == 0 and #town:GetRootGameObjects() == 0)
    assert(town.handle ~= before)
    assert(E.GameObject("c").scene.name == "Town")
  )");
}

TEST_F(EngineTypesTest, InputReadsTheStateLatchedForTheFrame) {
  engine::Input::SetKey("space", true);
  engine::Input::SetMouseButton(0, true);
  engine::Input::SetMousePosition({10, 20, 0});
  engine::Input::SetMouseScrollDelta({0, -1});
  engine::Input::SetAxis("Horizontal", 0.5f);
  engine::Input::SetTouchSupported(true);
  engine::Touch touch;
  touch.fingerId = 3;
  touch.position = {5, 6};
  touch.phase = engine::TouchPhase::Moved;
  engine::Input::SetTouches({touch});
  Run(R"(
    local I = CS.Engine.Input
    assert(not I.GetKey("space"), "fed state waits for the next frame")
  )");
  Step();
  Run(R"(
    local I = CS.Engine.Input
    assert(I.GetKey("space") and I.GetKeyDown("space") and not I.GetKeyUp("space") and I.anyKey)
    assert(I.GetMouseButton(0) and I.GetMouseButtonDown(0) and not I.GetMouseButton(1))
    local m = I.mousePosition
    assert(m.x == 10 and m.y == 20 and m.z == 0)
    assert(I.mouseScrollDelta.y == -1)
    assert(I.GetAxis("Horizontal") == 0.5 and I.GetAxisRaw("Horizontal") == 0.5 and I.GetAxis("Vertical") == 0)
    assert(I.touchSupported and I.touchCount == 1)
    local t = I.GetTouch(0)
    assert(t.fingerId == 3 and t.position.x == 5 and t.phase == CS.Engine.TouchPhase.Moved)
    local none = I.GetTouch(5)
    assert(none.fingerId == 0 and none.phase == CS.Engine.TouchPhase.Began)
  )");
  engine::Input::SetKey("space", false);
  Step();
  Run(R"(
    local I = CS.Engine.Input
    assert(not I.GetKey("space") and not I.GetKeyDown("space") and I.GetKeyUp("space"))
  )");
  EXPECT_EQ(ErrorOf("local t = CS.Engine.Touch(); t.phase = 9"),
            "bad value for property 'Engine.Touch.phase' (TouchPhase expected, got integer 9)");
}

TEST_F(EngineTypesTest, ScreenMetricsAndSleepTimeout) {
  engine::Screen::SetResolution(1080, 1920);
  engine::Screen::SetDpi(440);
  engine::Screen::SetSafeArea(engine::Rect(0, 60, 1080, 1800));
  Run(R"(
    local S, T = CS.Engine.Screen, CS.Engine.SleepTimeout
    assert(S.width == 1080 and S.height == 1920 and S.dpi == 440 and S.fullScreen)
    local area = S.safeArea
    assert(area == CS.Engine.Rect(0, 60, 1080, 1800), tostring(area))
    assert(S.sleepTimeout == T.SystemSetting)
    for _, v in ipairs({T.NeverSleep, 0, 30, T.SystemSetting}) do
      S.sleepTimeout = v
      assert(S.sleepTimeout == v)
    end
    assert(not pcall(function() S.width = 5 end), "width is the host's")
  )");
  EXPECT_EQ(ErrorOf("CS.Engine.Screen.sleepTimeout = -5"),
            "bad value for property 'Engine.Screen.sleepTimeout' (seconds or a SleepTimeout constant expected, got "
            "integer -5)");
  EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::SystemSetting);
}

TEST_F(EngineTypesTest, RectAndColorValues) {
  Run(R"lua(
    local E = CS.Engine
    local r = E.Rect(10, 20, 30, 40)
    assert(r.xMax == 40 and r.yMax == 60 and r.center == E.Vector2(25, 40) and r.size == E.Vector2(30, 40))
    assert(E.Rect(E.Vector2(10, 20), E.Vector2(30, 40)) == r and E.Rect.MinMaxRect(10, 20, 40, 60) == r)
    assert(E.Rect() == E.Rect.zero and tostring(r) == "(x:10.00, y:20.00, width:30.00, height:40.00)")
    -- Min edges inclusive, max edges exclusive; a negative size still spans its area.
    for _, case in ipairs({
      {E.Vector2(10, 20), true}, {E.Vector2(39.9, 59.9), true},
      {E.Vector2(40, 30), false}, {E.Vector2(20, 60), false}, {E.Vector2(9.9, 30), false},
    }) do
      assert(r:Contains(case[1]) == case[2], tostring(case[1]))
    end
    local flipped = E.Rect(40, 60, -30, -40)
    assert(flipped.xMin == 10 and flipped:Contains(E.Vector2(25, 40)) and flipped:Overlaps(r))
    assert(not r:Overlaps(E.Rect(40, 20, 5, 5)), "touching edges do not overlap")

    local C = E.Color
    assert(C(1, 0.5, 0).a == 1 and C(1, 0.5, 0, 0.25).a == 0.25 and C() == C(0, 0, 0, 1))
    assert(C.red + C.green + C.blue == C(1, 1, 1, 3))
    assert(C.white * 0.5 == C(0.5, 0.5, 0.5, 0.5) and 0.5 * C.white == C.white / 2)
    assert(C.Lerp(C.black, C.white, 2) == C.white and C.LerpUnclamped(C.black, C.white, 2) == C(2, 2, 2, 1))
    assert(C.clear.a == 0 and C.grey == C.gray and tostring(C.red) == "RGBA(1.000, 0.000, 0.000, 1.000)")
    local c = C.red
    c.g = 1
    assert(C.red.g == 0, "statics hand out copies")
  )lua");
}

TEST_F(EngineTypesTest, CameraMembersEnumsAndLists) {
  Run(R"(
    local E = CS.Engine
    local go = E.GameObject("Main Camera")
    go.tag = "MainCamera"
    local cam = go:AddComponent("Camera")
    assert(E.Camera.main == cam)
    local function same(a, b) return a == b or (type(a) == "number" and math.abs(a - b) < 1e-6) end
    for _, case in ipairs({
      {"depth", -1, 2}, {"orthographic", false, true}, {"orthographicSize", 5, 6.5},
      {"fieldOfView", 60, 45}, {"nearClipPlane", 0.3, 0.01}, {"farClipPlane", 1000, 50},
      {"cullingMask", -1, 32}, {"clearFlags", E.CameraClearFlags.Skybox, E.CameraClearFlags.SolidColor},
      {"renderType", E.CameraRenderType.Base, E.CameraRenderType.Overlay},
    }) do
      local name, default, value = case[1], case[2], case[3]
      assert(same(cam[name], default), name .. " default")
      cam[name] = value
      assert(same(cam[name], value), name)
    end
    cam.backgroundColor = E.Color.red
    assert(cam.backgroundColor == E.Color.red)
    local bg = cam.backgroundColor
    bg.g = 1
    assert(cam.backgroundColor == E.Color.red, "a read is a copy")
    assert(E.CameraClearFlags.Nothing == 4 and E.CameraRenderType.Overlay == 1)

    local other = E.GameObject("Side"):AddComponent("Camera")
    local all = E.Camera.allCameras
    assert(#all == 2 and all[1] == cam and all[2] == other and E.Camera.allCamerasCount == 2)
    other.enabled = false
    assert(#E.Camera.allCameras == 1)
    go.tag = "Untagged"
    assert(E.Camera.main == nil)
  )");
  EXPECT_EQ(ErrorOf("CS.Engine.Camera.allCameras[1].clearFlags = 0"),
            "bad value for property 'Engine.Camera.clearFlags' (CameraClearFlags expected, got integer 0)");
  EXPECT_EQ(ErrorOf("CS.Engine.Camera.allCameras[1].renderType = 'Overlay'"),
            "bad value for property 'Engine.Camera.renderType' (number expected, got string)");
}

TEST_F(EngineTypesTest, CameraStackListsTheLiveOverlaysInOrder) {
  auto* base = engine::GameObject::Create("Base")->AddComponent<engine::Camera>();
  auto* ui = engine::GameObject::Create("UI")->AddComponent<engine::Camera>();
  auto* fx = engine::GameObject::Create("FX")->AddComponent<engine::Camera>();
  base->cameraStack() = {ui, fx, ui};
  lua.SetGlobal("base", Value::Object(base));
  Run(R"(
    local s = base.cameraStack
    assert(#s == 3 and s[1].gameObject.name == "UI" and s[2].gameObject.name == "FX" and s[3] == s[1])
    CS.Engine.Object.DestroyImmediate(s[2].gameObject)
    s = base.cameraStack
    assert(#s == 2 and s[1].gameObject.name == "UI" and s[2].gameObject.name == "UI")
    assert(not pcall(function() base.cameraStack = {} end), "read-only")
  )");
  engine::Object::DestroyImmediate(ui->gameObject());
  EXPECT_EQ(Eval("#base.cameraStack").AsInteger(), 0);
}

TEST_F(EngineTypesTest, RectTransformLayoutAgainstItsParent) {
  Run(R"(
    local E = CS.Engine
    local V = E.Vector2
    local parent = E.GameObject("root"):AddComponent("RectTransform")
    parent.sizeDelta = V(400, 200)
    local child = E.GameObject("fill"):AddComponent("RectTransform")
    child:SetParent(parent)
    -- Stretched to the parent with a 10-unit margin on every side.
    child.anchorMin = V(0, 0)
    child.anchorMax = V(1, 1)
    child.offsetMin = V(10, 10)
    child.offsetMax = V(-10, -10)
    assert(child.sizeDelta == V(-20, -20), tostring(child.sizeDelta))
    local r = child.rect
    assert(r.width == 380 and r.height == 180 and r.x == -190 and r.y == -90, tostring(r))
    assert(child.offsetMin == V(10, 10) and child.offsetMax == V(-10, -10))
    -- A corner anchor and pivot place the pivot relative to that corner.
    child.anchorMin = V(1, 1)
    child.anchorMax = V(1, 1)
    child.pivot = V(1, 1)
    child.sizeDelta = V(50, 20)
    child.anchoredPosition = V(-5, -5)
    local p = child.localPosition
    assert(p.x == 195 and p.y == 95, tostring(p))
    child:SetSizeWithCurrentAnchors(0, 80)
    assert(child.rect.width == 80)
    -- Transform members work on a RectTransform.
    assert(child.parent == parent and parent.childCount == 1 and child.root == parent)
  )");
}

TEST_F(EngineTypesTest, CanvasAndScalerMembers) {
  Run(R"(
    local E = CS.Engine
    local go = E.GameObject("Canvas")
    local canvas = go:AddComponent("Canvas")
    local scaler = go:AddComponent("CanvasScaler")
    assert(canvas.renderMode == E.RenderMode.ScreenSpaceOverlay and canvas.worldCamera == nil)
    local cam = E.GameObject("UICamera"):AddComponent("Camera")
    canvas.renderMode = E.RenderMode.ScreenSpaceCamera
    canvas.worldCamera = cam
    canvas.planeDistance = 10
    canvas.sortingLayerName = "UI"
    canvas.sortingOrder = 3
    assert(canvas.renderMode == 1 and canvas.worldCamera == cam and canvas.planeDistance == 10)
    assert(canvas.sortingLayerName == "UI" and canvas.sortingOrder == 3)
    E.Object.DestroyImmediate(cam.gameObject)
    assert(canvas.worldCamera == nil, "a destroyed camera reads as nil")

    local Mode, Match = E.CanvasScaler.ScaleMode, E.CanvasScaler.ScreenMatchMode
    assert(scaler.uiScaleMode == Mode.ConstantPixelSize and Match.Shrink == 2)
    scaler.uiScaleMode = Mode.ScaleWithScreenSize
    scaler.referenceResolution = E.Vector2(1080, 1920)
    scaler.screenMatchMode = Match.MatchWidthOrHeight
    scaler.matchWidthOrHeight = 1
    assert(scaler.referenceResolution == E.Vector2(1080, 1920) and scaler.matchWidthOrHeight == 1)
    assert(math.abs(scaler:ComputeScale(E.Vector2(720, 1280)) - 2 / 3) < 1e-5)
  )");
  EXPECT_EQ(ErrorOf("CS.Engine.GameObject.Find('Canvas'):GetComponent('Canvas').renderMode = 3"),
            "bad value for property 'Engine.Canvas.renderMode' (RenderMode expected, got integer 3)");
  EXPECT_EQ(ErrorOf("CS.Engine.GameObject.Find('Canvas'):GetComponent('CanvasScaler').uiScaleMode = -1"),
            "bad value for property 'Engine.CanvasScaler.uiScaleMode' (ScaleMode expected, got integer -1)");
}

TEST_F(EngineTypesTest, TextAssetTextBytesAndDestruction) {
  auto asset = std::make_unique<engine::TextAsset>("greeting", std::string("\xEF\xBB\xBFhi\0there", 11));
  lua.SetGlobal("asset", Value::Object(asset.get()));
  Run(R"(
    assert(asset.name == "greeting" and getmetatable(asset).__name == "Engine.TextAsset")
    assert(#asset.bytes == 11 and asset.bytes:sub(1, 3) == "\xEF\xBB\xBF", "bytes exactly as loaded")
    assert(asset.text == "hi\0there", "text without the byte order mark")
  )");
  engine::Object::Destroy(asset.get());
  EXPECT_EQ(ErrorOf("return asset.text"), "attempt to use a destroyed TextAsset");
}

class PlayerPrefsBindingTest : public EngineTypesTest {
 protected:
  void SetUp() override {
    EngineTypesTest::SetUp();
    dir = fs::temp_directory_path() / ("hearth_luabind_prefs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    engine::ApplicationOptions o;
    o.persistentDataPath = dir.string();
    o.buildGUID = "0123456789abcdef0123456789abcdef";
    o.systemLanguage = "French";
    ASSERT_TRUE(engine::Application::Configure(o));
    engine::PlayerPrefs::Unload();
  }
  void TearDown() override {
    engine::PlayerPrefs::Unload();
    engine::Application::Configure(engine::ApplicationOptions{});
    fs::remove_all(dir);
    EngineTypesTest::TearDown();
  }
  fs::path dir;
};

TEST_F(PlayerPrefsBindingTest, GetSetWithDefaultsAndSave) {
  Run(R"(
    local P = CS.Engine.PlayerPrefs
    -- Missing keys give the default passed, else the type's zero.
    for _, case in ipairs({
      {P.GetInt("n"), 0}, {P.GetInt("n", 7), 7},
      {P.GetFloat("f"), 0}, {P.GetFloat("f", 2.5), 2.5},
      {P.GetString("s"), ""}, {P.GetString("s", "dflt"), "dflt"},
    }) do
      assert(case[1] == case[2], tostring(case[1]))
    end
    P.SetInt("n", 42)
    P.SetFloat("f", 0.25)
    P.SetString("s", "caf\xC3\xA9")
    assert(P.GetInt("n", 7) == 42 and P.GetFloat("f") == 0.25 and P.GetString("s") == "caf\xC3\xA9")
    assert(P.HasKey("n") and not P.HasKey("gone"))
    P.SetInt("gone", 1)
    P.DeleteKey("gone")
    assert(not P.HasKey("gone"))
    assert(P.Save() == true)
  )");
  EXPECT_TRUE(fs::exists(dir / "prefs.json"));
  engine::PlayerPrefs::Unload();
  Run(R"(
    local P = CS.Engine.PlayerPrefs
    assert(P.GetInt("n") == 42 and P.GetString("s") == "caf\xC3\xA9", "read back from the file")
    P.DeleteAll()
    assert(not P.HasKey("n") and P.GetFloat("f", 1) == 1)
  )");
  EXPECT_EQ(ErrorOf("CS.Engine.PlayerPrefs.SetInt('n', 1.5)"),
            "bad argument #2 to 'Engine.PlayerPrefs.SetInt' (integer expected, got number with no integer "
            "representation)");
  EXPECT_EQ(ErrorOf("CS.Engine.PlayerPrefs.SetInt('n', 2^31)"),
            "bad argument #2 to 'Engine.PlayerPrefs.SetInt' (integer expected, got number out of range for integer)");
}

TEST_F(PlayerPrefsBindingTest, TimeAndApplicationMembers) {
  double now = 100.0;
  engine::Time::SetRealClock([&now] { return now; });
  Step(3);
  now = 101.5;
  Run(R"(
    local T, A = CS.Engine.Time, CS.Engine.Application
    assert(T.frameCount == 3 and math.abs(T.realtimeSinceStartup - 1.5) < 1e-6)
    T.timeScale = 0.5
    assert(T.timeScale == 0.5)
    T.timeScale = -2
    assert(T.timeScale == 0, "negative scales clamp to 0")
    assert(A.buildGUID == "0123456789abcdef0123456789abcdef" and A.systemLanguage == "French")
    assert(not pcall(function() A.buildGUID = "x" end))
    A.Quit()
  )");
  EXPECT_TRUE(engine::Application::isQuitting());
}

}  // namespace
}  // namespace luabind::test
