// The CS.Engine render bindings: textures and their codecs, sprites and
// atlases, materials, renderer components, lights, sorting layers and the
// camera's target and coordinate conversions, on one headless device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/render/Graphics.h"
#include "engine/render/Renderer.h"
#include "lib/luabind/tests/Fixture.h"

namespace luabind::test {
namespace {

class RenderBindingTest : public LuaTest {
 protected:
  void SetUp() override { StartHeadlessGraphics(64, 32); }
  void TearDown() override {
    engine::SortingLayer::SetLayers({});
    engine::Engine::Reset();
    engine::Log::Reset();
  }
};

TEST_F(RenderBindingTest, TexturePixelsSurviveAPngAndJpegRoundTrip) {
  Run(R"(
    local E = CS.Engine
    local t = E.Texture2D(4, 2)
    assert(t.width == 4 and t.height == 2 and t.format == E.TextureFormat.RGBA32)
    t:SetPixel(0, 0, E.Color(1, 0, 0, 1))
    t:SetPixel(3, 1, E.Color(0, 0, 1, 0.5))
    t:Apply()
    local png = t:EncodeToPNG()
    assert(type(png) == "string" and png:sub(2, 4) == "PNG", "not a PNG")
    local back, err = E.Texture2D.LoadImage(png)
    assert(back, err)
    assert(back.width == 4 and back.height == 2)
    assert(back:GetPixel(0, 0) == E.Color(1, 0, 0, 1), tostring(back:GetPixel(0, 0)))
    local c = back:GetPixel(3, 1)
    assert(c.b == 1 and math.abs(c.a - 128 / 255) < 1e-6, tostring(c))
    -- Whole-texture writes: a list of colours, or raw bytes, rows from the bottom.
    local list = {}
    for i = 1, 8 do list[i] = E.Color.green end
    back:SetPixels(list)
    assert(back:GetPixel(2, 1) == E.Color.green)
    assert(#back:GetPixels() == 8)
    back:LoadRawTextureData(string.rep("\255\0\255\255", 8))
    assert(back:GetPixel(1, 1) == E.Color(1, 0, 1, 1))
    assert(#back:GetRawTextureData() == 32)
    local jpg = back:EncodeToJPG(90)
    assert(jpg:byte(1) == 0xFF and jpg:byte(2) == 0xD8, "not a JPEG")
    local j = E.Texture2D.LoadImage(jpg)
    local p = j:GetPixel(2, 0)
    assert(p.r > 0.9 and p.g < 0.1 and p.b > 0.9, tostring(p))
    -- Sampling modes are checked enums.
    t.filterMode = E.FilterMode.Point
    t.wrapModeU = E.TextureWrapMode.Repeat
    assert(t.filterMode == E.FilterMode.Point and t.wrapModeU == E.TextureWrapMode.Repeat)
    assert(t.wrapModeV == E.TextureWrapMode.Clamp)
    local a = E.Texture2D(2, 2, E.TextureFormat.Alpha8)
    assert(a.format == E.TextureFormat.Alpha8)
  )");
  Run(R"(
    local ok, err = CS.Engine.Texture2D.LoadImage("not an image")
    assert(ok == nil and type(err) == "string" and #err > 0)
  )");
}

TEST_F(RenderBindingTest, BadTextureArgumentsRaiseTheSharedArgumentError) {
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"CS.Engine.Texture2D('a', 2)", "bad argument #1 to 'Engine.Texture2D' (number expected, got string)"},
      {"CS.Engine.Texture2D(0, 2)", "bad argument #1 to 'Engine.Texture2D' (size 1..16384 expected, got integer 0)"},
      {"CS.Engine.Texture2D(2, 100000)",
       "bad argument #2 to 'Engine.Texture2D' (size 1..16384 expected, got integer 100000)"},
      {"CS.Engine.Texture2D(2, 2, 7)", "bad argument #3 to 'Engine.Texture2D' (TextureFormat expected, got integer 7)"},
      {"CS.Engine.Texture2D(2, 2):SetPixel(0, 0, 5)",
       "bad argument #4 to 'Engine.Texture2D.SetPixel' (Engine.Color expected, got number)"},
      {"CS.Engine.Texture2D(2, 2):SetPixels({})",
       "bad argument #2 to 'Engine.Texture2D.SetPixels' (table of 4 colours expected, got table of 0)"},
      {"CS.Engine.Texture2D(1, 1):LoadRawTextureData('abc')",
       "bad argument #2 to 'Engine.Texture2D.LoadRawTextureData' (string of 4 bytes expected, got string of 3)"},
      {"CS.Engine.Texture2D(1, 1):EncodeToJPG(0)",
       "bad argument #2 to 'Engine.Texture2D.EncodeToJPG' (quality 1..100 expected, got integer 0)"},
      {"CS.Engine.Texture2D(1, 1).filterMode = 9",
       "bad value for property 'Engine.Texture.filterMode' (FilterMode expected, got integer 9)"},
      {"CS.Engine.RenderTexture(8, 8, 5)",
       "bad argument #3 to 'Engine.RenderTexture' (depth 0, 16 or 24 expected, got integer 5)"},
      {"CS.Engine.Sprite.Create(nil, CS.Engine.Rect())",
       "bad argument #1 to 'Engine.Sprite.Create' (shared Engine.Texture expected, got nil)"},
      {"CS.Engine.Material(nil)", "bad argument #1 to 'Engine.Material' (Engine.Shader expected, got nil)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.code), c.message) << c.code;
}

TEST_F(RenderBindingTest, SpritesAndAtlasesKeepTheirGeometry) {
  Run(R"(
    local E = CS.Engine
    local t = E.Texture2D(64, 32)
    local s = E.Sprite.Create(t, E.Rect(8, 0, 32, 16), E.Vector2(0, 1), 16, E.Vector4(1, 2, 3, 4))
    assert(s.rect == E.Rect(8, 0, 32, 16) and s.pivot == E.Vector2(0, 1))
    assert(s.pixelsPerUnit == 16 and s.border == E.Vector4(1, 2, 3, 4))
    assert(s.texture == t and s.texture.width == 64)
    assert(s.size == E.Vector2(2, 1))
    -- Defaults, and a rect clamped to the texture.
    local d = E.Sprite.Create(t, E.Rect(48, 0, 100, 100))
    assert(d.pivot == E.Vector2(0.5, 0.5) and d.pixelsPerUnit == 100)
    assert(d.rect == E.Rect(48, 0, 16, 32), tostring(d.rect))
    local atlas = E.SpriteAtlas(t)
    atlas:Add("hero", s)
    atlas:Add("door", d)
    assert(atlas.spriteCount == 2 and atlas:GetSprite("hero") == s)
    assert(atlas:GetSprite("missing") == nil)
    local names = atlas:GetSpriteNames()
    assert(names[1] == "door" and names[2] == "hero")
  )");
}

TEST_F(RenderBindingTest, MaterialPropertiesRoundTrip) {
  Run(R"(
    local E = CS.Engine
    local shader = E.Shader.Find("Sprites/Default")
    assert(shader and shader.name == "Sprites/Default" and shader:HasProperty("_Color"))
    assert(E.Shader.Find("No/Such") == nil)
    local m = E.Material(shader)
    assert(m.shader == shader and m.renderQueue == shader.renderQueue)
    m:SetColor("_Color", E.Color(0.25, 0.5, 0.75, 1))
    assert(m:GetColor("_Color") == E.Color(0.25, 0.5, 0.75, 1) and m.color == m:GetColor("_Color"))
    m.color = E.Color.red
    assert(m:GetVector("_Color") == E.Vector4(1, 0, 0, 1))
    local t = E.Texture2D(2, 2)
    m.mainTexture = t
    assert(m:GetTexture("_MainTex") == t and m.mainTexture == t)
    m:EnableKeyword("GLOW")
    m:EnableKeyword("ALPHA_TEST")
    assert(m:IsKeywordEnabled("GLOW") and not m:IsKeywordEnabled("OTHER"))
    m.renderQueue = 2000
    -- A copy carries values, keywords and queue; later edits stay apart.
    local copy = E.Material(m)
    assert(copy.color == E.Color.red and copy.mainTexture == t and copy.renderQueue == 2000)
    assert(copy:IsKeywordEnabled("GLOW") and copy:IsKeywordEnabled("ALPHA_TEST"))
    copy.color = E.Color.blue
    m:DisableKeyword("GLOW")
    assert(m.color == E.Color.red and copy:IsKeywordEnabled("GLOW") and not m:IsKeywordEnabled("GLOW"))
  )");
  EXPECT_EQ(ErrorOf("CS.Engine.Material(CS.Engine.Shader.Find('Sprites/Default')):SetFloat('_Nope', 1)"),
            "shader Sprites/Default has no property '_Nope'");
  EXPECT_EQ(ErrorOf("CS.Engine.Material(CS.Engine.Shader.Find('Sprites/Default')):GetFloat('_Nope')"),
            "shader Sprites/Default has no property '_Nope'");
}

TEST_F(RenderBindingTest, SpriteRendererComesBackAsItselfWithItsFields) {
  engine::SortingLayer::SetLayers({"Background", "Default", "Front"});
  Run(R"(
    local E = CS.Engine
    local go = E.GameObject("hero")
    go:AddComponent("SpriteRenderer")
    local r = go:GetComponent("SpriteRenderer")
    assert(getmetatable(r).__name == "Engine.SpriteRenderer", getmetatable(r).__name)
    assert(getmetatable(go:GetComponent("Behaviour")).__name == "Engine.SpriteRenderer")
    assert(r.sprite == nil and r.color == E.Color.white and not r.flipX)
    local t = E.Texture2D(16, 16)
    local s = E.Sprite.Create(t, E.Rect(0, 0, 16, 16))
    r.sprite = s
    r.color = E.Color(1, 0, 0, 0.5)
    r.flipX = true
    r.flipY = true
    r.sortingLayerName = "Front"
    r.sortingOrder = 7
    r.drawMode = E.SpriteDrawMode.Sliced
    r.size = E.Vector2(3, 2)
    assert(r.sprite == s and r.color == E.Color(1, 0, 0, 0.5) and r.flipX and r.flipY)
    assert(r.sortingLayerName == "Front" and r.sortingLayerID == E.SortingLayer.NameToID("Front"))
    assert(r.sortingOrder == 7 and r.drawMode == E.SpriteDrawMode.Sliced and r.size == E.Vector2(3, 2))
    local layers = E.SortingLayer.layers
    assert(#layers == 3 and layers[1] == "Background" and layers[3] == "Front")
    assert(E.SortingLayer.GetLayerValueFromID(r.sortingLayerID) == 2)
    assert(E.SortingLayer.IDToName(0) == "Default" and E.SortingLayer.NameToID("Nope") == -1)
    -- material gives the renderer its own material; sharedMaterial shows the default.
    local other = E.GameObject("b"):AddComponent("SpriteRenderer")
    local shared = other.sharedMaterial
    assert(shared and shared.shader.name == "Sprites/Default")
    local own = r.material
    own.color = E.Color.green
    assert(r.material == own and r.sharedMaterial == own)
    assert(shared.color == E.Color.white, "the shared default material was changed")
    local lit = E.Material(E.Shader.Find("Sprites/Lit"))
    r.sharedMaterial = lit
    assert(r.material == lit)
  )");
  EXPECT_EQ(ErrorOf("local r = CS.Engine.GameObject('x'):AddComponent('SpriteRenderer'); r.drawMode = 4"),
            "bad value for property 'Engine.SpriteRenderer.drawMode' (SpriteDrawMode expected, got integer 4)");
  EXPECT_EQ(ErrorOf("local r = CS.Engine.GameObject('x'):AddComponent('SpriteRenderer'); r.sprite = 3"),
            "bad value for property 'Engine.SpriteRenderer.sprite' (Engine.Sprite expected, got number)");
}

TEST_F(RenderBindingTest, MeshRendererAndMesh) {
  Run(R"(
    local E = CS.Engine
    local mesh = E.Mesh()
    mesh.vertices = {E.Vector3(0, 0, 0), E.Vector3(1, 0, 0), E.Vector3(0, 1, 0)}
    mesh.uv = {E.Vector2(0, 0), E.Vector2(1, 0), E.Vector2(0, 1)}
    mesh.colors = {E.Color.red, E.Color.green, E.Color.blue}
    mesh.triangles = {0, 1, 2}
    assert(mesh.vertexCount == 3 and #mesh.triangles == 3 and mesh.colors[2] == E.Color.green)
    local mr = E.GameObject("m"):AddComponent("MeshRenderer")
    assert(getmetatable(mr).__name == "Engine.MeshRenderer")
    mr.mesh = mesh
    mr.texture = E.Texture2D(2, 2)
    assert(mr.mesh == mesh and mr.texture.width == 2)
    local ok, err = pcall(function() mesh.triangles = {0, 1, 3} end)
    assert(not ok and err:find("past the vertex count"), err)
    assert(#mesh.triangles == 3)
  )");
}

TEST_F(RenderBindingTest, Light2DFields) {
  Run(R"(
    local E = CS.Engine
    local l = E.GameObject("lamp"):AddComponent("Light2D")
    assert(getmetatable(l).__name == "Engine.Light2D")
    assert(l.lightType == E.Light2D.LightType.Point)
    l.lightType = E.Light2D.LightType.Spot
    l.color = E.Color(1, 0.5, 0, 1)
    l.intensity = 2
    l.pointLightInnerRadius = 0.5
    l.pointLightOuterRadius = 3
    l.falloffIntensity = 0.25
    l.pointLightInnerAngle = 30
    l.pointLightOuterAngle = 60
    l.targetSortingLayers = {"Front", "Default"}
    assert(l.lightType == E.Light2D.LightType.Spot and l.intensity == 2 and l.color == E.Color(1, 0.5, 0, 1))
    assert(l.pointLightInnerRadius == 0.5 and l.pointLightOuterRadius == 3 and l.falloffIntensity == 0.25)
    assert(l.pointLightInnerAngle == 30 and l.pointLightOuterAngle == 60)
    local t = l.targetSortingLayers
    assert(#t == 2 and t[1] == "Front" and l:Targets("Default") and not l:Targets("Back"))
  )");
  EXPECT_EQ(ErrorOf("CS.Engine.GameObject('x'):AddComponent('Light2D').lightType = 5"),
            "bad value for property 'Engine.Light2D.lightType' (LightType expected, got integer 5)");
}

TEST_F(RenderBindingTest, CameraConversionsAndRenderTextureTarget) {
  Run(R"(
    local E = CS.Engine
    local go = E.GameObject("cam")
    go.transform.position = E.Vector3(0, 0, -10)
    local cam = go:AddComponent("Camera")
    cam.orthographic = true
    cam.orthographicSize = 1
    cam.clearFlags = E.CameraClearFlags.SolidColor
    cam.backgroundColor = E.Color(0, 1, 0, 1)
    -- 64x32 screen, 2 world units tall: the centre and a corner.
    local s = cam:WorldToScreenPoint(E.Vector3(0, 0, 0))
    assert(math.abs(s.x - 32) < 1e-3 and math.abs(s.y - 16) < 1e-3 and math.abs(s.z - 10) < 1e-3, tostring(s))
    local w = cam:ScreenToWorldPoint(E.Vector3(64, 32, 10))
    assert(math.abs(w.x - 2) < 1e-3 and math.abs(w.y - 1) < 1e-3, tostring(w))
    local v = cam:WorldToViewportPoint(E.Vector3(1, 0, 0))
    assert(math.abs(v.x - 0.75) < 1e-3 and math.abs(v.y - 0.5) < 1e-3, tostring(v))
    local back = cam:ViewportToWorldPoint(v)
    assert(math.abs(back.x - 1) < 1e-3 and math.abs(back.y) < 1e-3, tostring(back))
    cam.rect = E.Rect(0, 0, 0.5, 1)
    assert(cam.rect == E.Rect(0, 0, 0.5, 1) and cam.pixelWidth == 32)
    cam.rect = E.Rect(0, 0, 1, 1)
    rt = E.RenderTexture(16, 8, 0)
    assert(rt.width == 16 and rt.height == 8 and rt.depth == 0)
    assert(rt:Create())
    cam.targetTexture = rt
    assert(cam.targetTexture == rt and cam.pixelWidth == 16)
  )");
  engine::Engine::Instance().Step(1.0f / 60.0f);
  Run(R"(
    local t = rt:ReadPixels()
    assert(t.width == 16 and t.height == 8)
    local c = t:GetPixel(8, 4)
    assert(c == CS.Engine.Color(0, 1, 0, 1), tostring(c))
    rt:Release()
  )");
}

}  // namespace
}  // namespace luabind::test
