#pragma once
// ScrollRect: moves a content rect inside a viewport by dragging, the wheel
// and scroll bars. Movement types: Unrestricted (content may leave the view),
// Elastic (it may be pulled past the edges and springs back over about
// `elasticity` seconds), Clamped (it stops at the edges). With inertia the
// content keeps the speed of the drag when released and slows by
// decelerationRate per second. Positions are the content's anchored position;
// bounds are measured in the viewport's local space. Time is unscaled.
//
// Extensions (recycling lists, snapping views) override the drag handlers
// and SetContentAnchoredPosition, and read velocity, bounds and dragging.
#include "engine/math/Bounds.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/UIBehaviour.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIEvent.h"

namespace engine {

class RectTransform;
class Scrollbar;

class ScrollRect : public UIBehaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
 public:
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  enum class ScrollbarVisibility { Permanent = 0, AutoHide = 1, AutoHideAndExpandViewport = 2 };

  ~ScrollRect() override;

  RectTransform* content() const { return m_content.Get(); }
  void SetContent(RectTransform* c) { m_content = c; }
  // The viewport; the scroll rect's own rect when none is set.
  RectTransform* viewport() const { return m_viewport.Get(); }
  void SetViewport(RectTransform* v) { m_viewport = v; }
  RectTransform* viewRect() const;
  bool horizontal() const { return m_horizontal; }
  void SetHorizontal(bool v) { m_horizontal = v; }
  bool vertical() const { return m_vertical; }
  void SetVertical(bool v) { m_vertical = v; }
  MovementType movementType() const { return m_movementType; }
  void SetMovementType(MovementType m) { m_movementType = m; }
  float elasticity() const { return m_elasticity; }
  void SetElasticity(float e) { m_elasticity = e; }
  bool inertia() const { return m_inertia; }
  void SetInertia(bool v) { m_inertia = v; }
  float decelerationRate() const { return m_decelerationRate; }
  void SetDecelerationRate(float r) { m_decelerationRate = r; }
  float scrollSensitivity() const { return m_scrollSensitivity; }
  void SetScrollSensitivity(float s) { m_scrollSensitivity = s; }
  Scrollbar* horizontalScrollbar() const;
  void SetHorizontalScrollbar(Scrollbar* s);
  Scrollbar* verticalScrollbar() const;
  void SetVerticalScrollbar(Scrollbar* s);
  ScrollbarVisibility horizontalScrollbarVisibility() const { return m_hVisibility; }
  void SetHorizontalScrollbarVisibility(ScrollbarVisibility v) { m_hVisibility = v; }
  ScrollbarVisibility verticalScrollbarVisibility() const { return m_vVisibility; }
  void SetVerticalScrollbarVisibility(ScrollbarVisibility v) { m_vVisibility = v; }

  Vector2 velocity() const { return m_velocity; }
  void SetVelocity(Vector2 v) { m_velocity = v; }
  bool dragging() const { return m_dragging; }
  // 0 at the left/bottom end, 1 at the right/top end.
  Vector2 normalizedPosition();
  void SetNormalizedPosition(Vector2 v);
  float horizontalNormalizedPosition();
  void SetHorizontalNormalizedPosition(float v) { SetNormalizedPosition(v, 0); }
  float verticalNormalizedPosition();
  void SetVerticalNormalizedPosition(float v) { SetNormalizedPosition(v, 1); }
  // Raised with normalizedPosition whenever the content or the bounds moved.
  UIEvent<Vector2>& onValueChanged() { return m_onValueChanged; }
  // Bounds of the viewport and of the content (at least the viewport's size) in viewport space.
  const Bounds& viewBounds() const { return m_viewBounds; }
  const Bounds& contentBounds() const { return m_contentBounds; }
  // Stops the movement now.
  void StopMovement() { m_velocity = {}; }

  void OnInitializePotentialDrag(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;
  void OnScroll(PointerEventData& e) override;

  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;
  static void RegisterType();

 protected:
  // Moves the content; axes whose scrolling is off keep their position.
  virtual void SetContentAnchoredPosition(Vector2 position);
  virtual void SetNormalizedPosition(float value, int axis);
  void UpdateBounds();
  // How far the content must move (after moving it by delta) to fill the view; zero when Unrestricted.
  Vector2 CalculateOffset(Vector2 delta) const;
  static float RubberDelta(float overStretching, float viewSize);

  ObjectRef<RectTransform> m_content;
  ObjectRef<RectTransform> m_viewport;
  bool m_horizontal = true;
  bool m_vertical = true;
  MovementType m_movementType = MovementType::Elastic;
  float m_elasticity = 0.1f;
  bool m_inertia = true;
  float m_decelerationRate = 0.135f;
  float m_scrollSensitivity = 1.0f;
  ScrollbarVisibility m_hVisibility = ScrollbarVisibility::Permanent;
  ScrollbarVisibility m_vVisibility = ScrollbarVisibility::Permanent;
  ObjectRef<Scrollbar> m_hScrollbar, m_vScrollbar;

  Vector2 m_velocity;
  bool m_dragging = false;
  bool m_scrolling = false;
  Vector2 m_pointerStartLocalCursor;
  Vector2 m_contentStartPosition;
  Bounds m_viewBounds, m_contentBounds;

 private:
  void UpdatePrevData();
  void UpdateScrollbars(Vector2 offset);
  void UpdateScrollbarVisibility();
  void WireScrollbar(int axis, Scrollbar* s);
  void UnwireScrollbars();

  Vector2 m_prevPosition;
  Bounds m_prevViewBounds, m_prevContentBounds;
  bool m_hasPrev = false;
  int m_hListener = 0, m_vListener = 0;
  ObjectRef<Scrollbar> m_hWired, m_vWired;
  UIEvent<Vector2> m_onValueChanged;
};

}  // namespace engine
