#pragma once
// LayoutElement (sizes given by hand), ContentSizeFitter (sizes its own rect
// from its layout sizes) and LayoutUtility (the combined sizes of an object).
#include "engine/ui/ILayout.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

class RectTransform;

class LayoutElement : public UIBehaviour, public ILayoutElement, public ILayoutIgnorer {
 public:
  bool ignoreLayout() const override { return m_ignoreLayout; }
  void SetIgnoreLayout(bool v) { m_ignoreLayout = v, SetDirty(); }
  // Negative values are "not set": another element on the object decides.
  float minWidth() const override { return m_minWidth; }
  void SetMinWidth(float v) { m_minWidth = v, SetDirty(); }
  float minHeight() const override { return m_minHeight; }
  void SetMinHeight(float v) { m_minHeight = v, SetDirty(); }
  float preferredWidth() const override { return m_preferredWidth; }
  void SetPreferredWidth(float v) { m_preferredWidth = v, SetDirty(); }
  float preferredHeight() const override { return m_preferredHeight; }
  void SetPreferredHeight(float v) { m_preferredHeight = v, SetDirty(); }
  float flexibleWidth() const override { return m_flexibleWidth; }
  void SetFlexibleWidth(float v) { m_flexibleWidth = v, SetDirty(); }
  float flexibleHeight() const override { return m_flexibleHeight; }
  void SetFlexibleHeight(float v) { m_flexibleHeight = v, SetDirty(); }
  int layoutPriority() const override { return m_layoutPriority; }
  void SetLayoutPriority(int v) { m_layoutPriority = v, SetDirty(); }

  void OnEnable() override { SetDirty(); }
  void OnDisable() override { SetDirty(); }
  void OnTransformParentChanged() override { SetDirty(); }
  static void RegisterType();

 private:
  void SetDirty();
  bool m_ignoreLayout = false;
  float m_minWidth = -1, m_minHeight = -1, m_preferredWidth = -1, m_preferredHeight = -1;
  float m_flexibleWidth = -1, m_flexibleHeight = -1;
  int m_layoutPriority = 1;
};

enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };

class ContentSizeFitter : public UIBehaviour, public ILayoutSelfController {
 public:
  FitMode horizontalFit() const { return m_horizontalFit; }
  void SetHorizontalFit(FitMode m) { m_horizontalFit = m, SetDirty(); }
  FitMode verticalFit() const { return m_verticalFit; }
  void SetVerticalFit(FitMode m) { m_verticalFit = m, SetDirty(); }
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;
  void OnEnable() override { SetDirty(); }
  void OnDisable() override { SetDirty(); }
  void OnRectTransformDimensionsChange() override { SetDirty(); }
  static void RegisterType();

 private:
  void SetDirty();
  void Fit(int axis);
  FitMode m_horizontalFit = FitMode::Unconstrained;
  FitMode m_verticalFit = FitMode::Unconstrained;
};

class LayoutUtility {
 public:
  // Over every enabled layout element on the object: per value the highest
  // priority wins, equal priorities take the largest; unset values are skipped.
  static float GetMinSize(const RectTransform* rect, int axis);
  // At least the minimum size.
  static float GetPreferredSize(const RectTransform* rect, int axis);
  // 0 when no element sets it.
  static float GetFlexibleSize(const RectTransform* rect, int axis);
  static float GetMinWidth(const RectTransform* r) { return GetMinSize(r, 0); }
  static float GetPreferredWidth(const RectTransform* r) { return GetPreferredSize(r, 0); }
  static float GetFlexibleWidth(const RectTransform* r) { return GetFlexibleSize(r, 0); }
  static float GetMinHeight(const RectTransform* r) { return GetMinSize(r, 1); }
  static float GetPreferredHeight(const RectTransform* r) { return GetPreferredSize(r, 1); }
  static float GetFlexibleHeight(const RectTransform* r) { return GetFlexibleSize(r, 1); }
  // The three sizes along one axis in one pass over the object's elements.
  static void GetSizes(const RectTransform* rect, int axis, float* min, float* preferred, float* flexible);
  // True when an enabled ILayoutIgnorer on the object ignores layout.
  static bool IgnoresLayout(const RectTransform* rect);
};

}  // namespace engine
