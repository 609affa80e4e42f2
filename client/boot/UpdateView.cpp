#include "client/boot/UpdateView.h"

#include <algorithm>
#include <vector>

#include "client/assets/AssetManager.h"
#include "client/boot/BuiltinResources.h"
#include "client/helpers/ScriptHelper.h"
#include "client/text/TextLocalization.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/text/FontAsset.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/Text.h"
#include "engine/ui/Slider.h"
#include "lib/tween/Tweens.h"

namespace hearth {

void UpdateView::Init() {
  engine::GameObject* root = UIObj();
  if (!root) return;
  if (engine::GameObject* bar = ScriptHelper::FindTheChildGo(root, "SplashBar"))
    m_slider = bar->GetComponent<engine::Slider>();
  if (engine::GameObject* txt = ScriptHelper::FindTheChildGo(root, "TxtProgress"))
    m_txt = txt->GetComponent<TextLocalization>();
  if (!m_slider.Get()) engine::Log::Error("[UpdateView] the loading template has no SplashBar slider");
  if (!m_txt.Get()) engine::Log::Error("[UpdateView] the loading template has no TxtProgress text");
  if (engine::Slider* s = m_slider.Get()) s->SetValue(0);
}

void UpdateView::ShowLogo() {
  engine::GameObject* root = UIObj();
  if (!root) return;
  if (engine::GameObject* logo = BuiltinResources::Instantiate("Prefabs/LogoAnim"))
    ScriptHelper::AddChildToParent(root->transform(), logo->transform());
}

float UpdateView::progressValue() const {
  engine::Slider* s = m_slider.Get();
  return s ? s->value() : 0.0f;
}

void UpdateView::StopBar() {
  if (engine::Slider* s = m_slider.Get()) tween::Tweens::Kill(s);
}

void UpdateView::CreepTo(float value) {
  engine::Slider* s = m_slider.Get();
  if (!s) return;
  StopBar();
  const float duration = (value - s->value()) / fakeProgressSpeed;
  engine::ObjectRef<engine::Slider> ref(s);
  tween::Tweens::To<float>([ref] { engine::Slider* b = ref.Get(); return b ? b->value() : 0.0f; },
                           [ref](float v) { if (engine::Slider* b = ref.Get()) b->SetValue(v); }, value, duration)
      .SetEase(tween::Ease::Linear)
      .SetTarget(s);
}

void UpdateView::SetProgressFake(float value) {
  if (value <= progressValue()) return;
  if (isInRealProgressChange) {
    fakeTargetProcessValue = value;
    return;
  }
  CreepTo(value);
}

float UpdateView::SetProgress(float value) {
  engine::Slider* s = m_slider.Get();
  if (!s || value <= s->value()) return frameProgressTime;
  StopBar();
  isInRealProgressChange = true;
  const float duration = (value - s->value()) / realProgressSpeed;
  engine::ObjectRef<engine::Slider> ref(s);
  tween::Tweens::To<float>([ref] { engine::Slider* b = ref.Get(); return b ? b->value() : 0.0f; },
                           [ref](float v) { if (engine::Slider* b = ref.Get()) b->SetValue(v); }, value, duration)
      .SetEase(tween::Ease::Linear)
      .SetUpdate(true)
      .SetTarget(s)
      .OnComplete([this] {
        isInRealProgressChange = false;
        if (fakeTargetProcessValue > progressValue()) CreepTo(fakeTargetProcessValue);
      });
  return duration + frameProgressTime;
}

void UpdateView::SetTxtProgressInfo(const std::string& info) {
  if (TextLocalization* t = m_txt.Get()) t->SetText(info);
}

bool UpdateView::IsGreyText(const std::string& goName) { return goName == "LCWarningText" || goName == "LCISBN"; }

engine::Material* UpdateView::LoadFontMaterial(const std::string& path, engine::text::FontAsset* font) {
  AssetManager* am = AssetManager::Instance();
  // A package without the material keeps the texts' own (no error for it).
  if (!am || !am->IsPathValid(path)) return nullptr;
  auto* mat = dynamic_cast<engine::Material*>(am->LoadAssetSync(AssetRefer::Of(am), path, "Material", false));
  // Every font draws from the one glyph atlas.
  if (mat && font && engine::text::GlyphAtlas::Get().texture())
    mat->SetTexture("_MainTex", engine::text::GlyphAtlas::Get().texture());
  return mat;
}

void UpdateView::ApplyHotUpdateFont(engine::text::FontAsset* font) {
  engine::GameObject* root = m_UIObj.Get();
  if (!font || !root || !AssetManager::Instance()) return;
  if (!m_matsLoaded) {
    m_matsLoaded = true;
    m_matWhite = LoadFontMaterial(MatWhitePath, font);
    m_matGrey = LoadFontMaterial(MatGreyPath, font);
  }
  for (engine::Text* t : root->GetComponentsInChildren<engine::Text>(true)) {
    t->SetFont(font);
    engine::Material* m = IsGreyText(t->gameObject()->name()) ? m_matGrey.Get() : m_matWhite.Get();
    // A non-owning share: the asset manager owns the loaded material.
    if (m) t->SetMaterial(std::shared_ptr<engine::Material>(std::shared_ptr<engine::Material>{}, m));
  }
}

}  // namespace hearth
