#pragma once
// CanvasGroup: alpha, interactivity and raycast blocking for a whole subtree.
// Alphas multiply down the hierarchy; interactable and blocksRaycasts are
// and-ed with the groups above until a group with ignoreParentGroups.
#include "engine/ui/Graphic.h"

namespace engine {

class CanvasGroup : public UIBehaviour, public ICanvasRaycastFilter {
 public:
  float alpha() const { return m_alpha; }
  void SetAlpha(float a);
  bool interactable() const { return m_interactable; }
  void SetInteractable(bool v);
  bool blocksRaycasts() const { return m_blocksRaycasts; }
  void SetBlocksRaycasts(bool v);
  bool ignoreParentGroups() const { return m_ignoreParentGroups; }
  void SetIgnoreParentGroups(bool v);

  // Raycasts pass through a group that does not block them.
  bool IsRaycastLocationValid(Vector2, Camera*) override { return m_blocksRaycasts; }

  // The combined values for an object: alpha product, and whether it may be
  // interacted with / hit, given every enabled group on it and above it.
  static float GroupAlpha(const Transform* t);
  static bool AllowsInteraction(const Transform* t);
  static bool AllowsRaycasts(const Transform* t);

  void OnEnable() override { Notify(); }
  void OnDisable() override { Notify(); }

  static void RegisterType();

 private:
  void Notify();
  float m_alpha = 1.0f;
  bool m_interactable = true;
  bool m_blocksRaycasts = true;
  bool m_ignoreParentGroups = false;
};

}  // namespace engine
