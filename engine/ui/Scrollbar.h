#pragma once
#include "engine/ui/Selectable.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIEvent.h"

namespace engine {

class RectTransform;

// Scrollbar: a handle of relative size `size` moving along its track;
// value 0..1 is the handle's position (numberOfSteps > 1 snaps it). Drags move
// the handle; a press on the track pages towards the pointer.
class Scrollbar : public Selectable, public IBeginDragHandler, public IDragHandler, public IInitializePotentialDragHandler {
 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  float value() const;
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  float size() const { return m_size; }
  void SetSize(float s);
  int numberOfSteps() const { return m_numberOfSteps; }
  void SetNumberOfSteps(int n);
  Direction direction() const { return m_direction; }
  void SetDirection(Direction d);
  RectTransform* handleRect() const { return m_handleRect.Get(); }
  void SetHandleRect(RectTransform* r);
  UIEvent<float>& onValueChanged() { return m_onValueChanged; }

  void OnPointerDown(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = false; }
  void OnMove(AxisEventData& e) override;
  void OnEnable() override;
  void OnRectTransformDimensionsChange() override;
  static void RegisterType();

 private:
  template <class T>
  friend struct SelectableFields;
  void Set(float v, bool sendCallback);
  int axis() const { return m_direction == Direction::LeftToRight || m_direction == Direction::RightToLeft ? 0 : 1; }
  bool reverse() const { return m_direction == Direction::RightToLeft || m_direction == Direction::TopToBottom; }
  bool MayDrag(const PointerEventData& e) const;
  void UpdateDrag(const PointerEventData& e);
  void UpdateVisuals();

  ObjectRef<RectTransform> m_handleRect;
  Direction m_direction = Direction::LeftToRight;
  float m_value = 0.0f;
  float m_size = 0.2f;
  int m_numberOfSteps = 0;
  Vector2 m_offset;
  bool m_dragging = false;
  UIEvent<float> m_onValueChanged;
};

}  // namespace engine
