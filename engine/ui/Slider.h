#pragma once
// Slider: a value between minValue and maxValue set by dragging or clicking
// along its track. The fill rect grows from the start edge to the value and
// the handle rect sits at the value (both by anchors within their parents).
// onValueChanged(value) follows every change made by the pointer or by code.
#include "engine/ui/Selectable.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIEvent.h"

namespace engine {

class RectTransform;

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  float value() const;
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  float normalizedValue() const;
  void SetNormalizedValue(float v);
  float minValue() const { return m_minValue; }
  void SetMinValue(float v);
  float maxValue() const { return m_maxValue; }
  void SetMaxValue(float v);
  bool wholeNumbers() const { return m_wholeNumbers; }
  void SetWholeNumbers(bool v);
  Direction direction() const { return m_direction; }
  void SetDirection(Direction d);
  RectTransform* fillRect() const { return m_fillRect.Get(); }
  void SetFillRect(RectTransform* r);
  RectTransform* handleRect() const { return m_handleRect.Get(); }
  void SetHandleRect(RectTransform* r);
  UIEvent<float>& onValueChanged() { return m_onValueChanged; }

  void OnPointerDown(PointerEventData& e) override;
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
  float ClampValue(float v) const;
  int axis() const { return m_direction == Direction::LeftToRight || m_direction == Direction::RightToLeft ? 0 : 1; }
  bool reverse() const { return m_direction == Direction::RightToLeft || m_direction == Direction::TopToBottom; }
  bool MayDrag(const PointerEventData& e) const;
  void UpdateDrag(const PointerEventData& e);
  void UpdateVisuals();

  ObjectRef<RectTransform> m_fillRect, m_handleRect;
  Direction m_direction = Direction::LeftToRight;
  float m_minValue = 0.0f, m_maxValue = 1.0f;
  bool m_wholeNumbers = false;
  float m_value = 0.0f;
  Vector2 m_offset;
  UIEvent<float> m_onValueChanged;
};

}  // namespace engine
