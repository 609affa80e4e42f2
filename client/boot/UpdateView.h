#pragma once
// The loading view: a progress bar with two speeds (a slow creep toward a
// target for steps without measurable progress, a fast run to real values)
// and a status line, on the UI canvas, made from "Prefabs/Loading".
#include <string>

#include "client/boot/BaseView.h"
#include "client/text/TextLocalization.h"
#include "engine/core/Object.h"
#include "engine/render/Material.h"
#include "engine/ui/Slider.h"

namespace engine::text {
class FontAsset;
}

namespace hearth {

class UpdateView : public BaseView {
 public:
  static constexpr const char* MatWhitePath = "Assets/Res/Font/FZY4JW SDF White_FFFFFF_0.8.mat";
  static constexpr const char* MatGreyPath = "Assets/Res/Font/FZY4JW SDF Grey_372d37_0.8_153.mat";

  std::string Path() const override { return "Prefabs/Loading"; }
  std::string Name() const override { return "UpdateLoading"; }
  void Init() override;

  void ShowLogo();
  // Creep toward `value`: (value - bar) / fakeProgressSpeed seconds of game
  // time; remembered for later while a real run is going on.
  void SetProgressFake(float value);
  // Run to `value` in unscaled time; returns the run's length + frameProgressTime.
  float SetProgress(float value);
  void SetTxtProgressInfo(const std::string& info);
  // Every text of the view (inactive ones too) takes `font` and the white
  // material, or the grey one for the notice texts.
  void ApplyHotUpdateFont(engine::text::FontAsset* font);
  static bool IsGreyText(const std::string& goName);
  static engine::Material* LoadFontMaterial(const std::string& path, engine::text::FontAsset* font);
  void CheckHotUpdate() {}

  float progressValue() const;
  engine::Slider* sliderProgress() const { return m_slider.Get(); }
  TextLocalization* txtProgress() const { return m_txt.Get(); }

  float fakeProgressSpeed = 0.008f;
  float realProgressSpeed = 5.0f;
  float frameProgressTime = 0.02f;
  bool isInRealProgressChange = false;
  float fakeTargetProcessValue = 0;

 private:
  void CreepTo(float value);
  void StopBar();

  engine::ObjectRef<engine::Slider> m_slider;
  engine::ObjectRef<TextLocalization> m_txt;
  engine::ObjectRef<engine::Material> m_matWhite, m_matGrey;
  bool m_matsLoaded = false;
};

}  // namespace hearth
