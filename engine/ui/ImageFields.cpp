// Template fields of Image and RawImage. Sprites are named as sprite renderers
// name them: {"atlas": "ui.json", "name": "button"} or {"texture": "a.png",
// "rect": [x, y, w, h], "pivot": [x, y], "pixelsPerUnit": 100, "border": [l, b, r, t]}.
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Image.h"

namespace engine::ui {

namespace {
std::shared_ptr<Sprite> ReadSprite(const nlohmann::json& j, bool* ok) {
  *ok = true;
  if (j.is_null()) return nullptr;
  *ok = false;
  if (!j.is_object()) return nullptr;
  auto s = RenderAssets::SpriteFromJson(j, "[Image]");
  *ok = s != nullptr;
  return s;
}

nlohmann::json WriteSprite(const std::shared_ptr<Sprite>& s) { return RenderAssets::SpriteToJson(s.get()); }
}  // namespace

void Image::RegisterType() {
  using I = Image;
  ComponentRegistry::Register<I>("Image")
      .Base("MaskableGraphic")
      .Custom(
          "sprite",
          [](I& img, const nlohmann::json& j, const FieldContext&) {
            bool ok;
            auto s = ReadSprite(j, &ok);
            if (ok) img.SetSprite(std::move(s));
            return ok;
          },
          [](const I& img, const FieldContext&) { return WriteSprite(img.sprite()); })
      .Enum("type", &I::m_type,
            {{"Simple", Type::Simple}, {"Sliced", Type::Sliced}, {"Tiled", Type::Tiled}, {"Filled", Type::Filled}})
      .Field("preserveAspect", &I::m_preserveAspect)
      .Field("fillCenter", &I::m_fillCenter)
      .Enum("fillMethod", &I::m_fillMethod,
            {{"Horizontal", FillMethod::Horizontal},
             {"Vertical", FillMethod::Vertical},
             {"Radial90", FillMethod::Radial90},
             {"Radial180", FillMethod::Radial180},
             {"Radial360", FillMethod::Radial360}})
      .Property<float>("fillAmount", [](const I& i) { return i.fillAmount(); }, [](I& i, float v) { i.SetFillAmount(v); })
      .Field("fillClockwise", &I::m_fillClockwise)
      .Property<int>("fillOrigin", [](const I& i) { return i.fillOrigin(); }, [](I& i, int v) { i.SetFillOrigin(v); })
      .Property<float>("pixelsPerUnitMultiplier", [](const I& i) { return i.pixelsPerUnitMultiplier(); },
                       [](I& i, float v) { i.SetPixelsPerUnitMultiplier(v); })
      .Field("alphaHitTestMinimumThreshold", &I::m_alphaHitTest);
}

void RawImage::RegisterType() {
  using R = RawImage;
  ComponentRegistry::Register<R>("RawImage")
      .Base("MaskableGraphic")
      .Custom(
          "texture",
          [](R& r, const nlohmann::json& j, const FieldContext&) {
            if (j.is_null()) return r.SetTexture(nullptr), true;
            if (!j.is_string()) return false;
            std::string err;
            auto t = RenderAssets::Texture(j.get<std::string>(), &err);
            if (!t) {
              Log::Error(err);
              return false;
            }
            r.SetTexture(std::move(t));
            return true;
          },
          [](const R& r, const FieldContext&) -> nlohmann::json {
            return r.texture() ? nlohmann::json(r.texture()->GetName()) : nlohmann::json(nullptr);
          })
      .Property<Vector4>("uvRect", [](const R& r) { Rect u = r.uvRect(); return Vector4(u.x, u.y, u.width, u.height); },
                         [](R& r, Vector4 v) { r.SetUvRect(Rect(v.x, v.y, v.z, v.w)); });
}

namespace {
const bool kRegistered = (Image::RegisterType(), RawImage::RegisterType(), true);
}

}  // namespace engine::ui
