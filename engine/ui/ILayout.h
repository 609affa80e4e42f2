#pragma once
// Layout interfaces. A layout element reports minimum, preferred and flexible
// sizes (Image from its sprite, text from its glyphs, LayoutElement from its
// fields, a layout group from its children); a layout controller sets the
// rectangles of its children (groups) or of itself (ContentSizeFitter).
// The layout rebuilder calls CalculateLayoutInput* children before parents,
// then SetLayout* parents before children, horizontal before vertical.
namespace engine {

class ILayoutElement {
 public:
  virtual ~ILayoutElement() = default;
  virtual void CalculateLayoutInputHorizontal() {}
  virtual void CalculateLayoutInputVertical() {}
  virtual float minWidth() const { return 0; }
  virtual float preferredWidth() const { return 0; }
  virtual float flexibleWidth() const { return -1; }  // negative: not flexible / not set
  virtual float minHeight() const { return 0; }
  virtual float preferredHeight() const { return 0; }
  virtual float flexibleHeight() const { return -1; }
  // Among several elements on one object the highest priority wins per value.
  virtual int layoutPriority() const { return 0; }
};

class ILayoutController {
 public:
  virtual ~ILayoutController() = default;
  virtual void SetLayoutHorizontal() = 0;
  virtual void SetLayoutVertical() = 0;
};

// A controller that drives its own rectangle (ContentSizeFitter, AspectRatioFitter).
class ILayoutSelfController : public ILayoutController {};

// An element that never takes part in its parent's layout (LayoutElement.ignoreLayout).
class ILayoutIgnorer {
 public:
  virtual ~ILayoutIgnorer() = default;
  virtual bool ignoreLayout() const = 0;
};

}  // namespace engine
