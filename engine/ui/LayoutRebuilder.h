#pragma once
// Layout rebuilding: rectangles whose layout inputs changed are marked, and
// once per frame (before meshes) each marked layout root is rebuilt in one
// pass: sizes are gathered children first, then set parents first,
// horizontal before vertical. A layout root is the topmost ancestor chain of
// layout controllers (layout groups) above the marked rectangle.
#include <vector>

namespace engine {

class RectTransform;

class LayoutRebuilder {
 public:
  static void MarkLayoutForRebuild(RectTransform* rect);
  // Rebuilds every marked root now; returns the number of roots rebuilt.
  static int RebuildDirty();
  // Rebuilds the layout under `rect` at once (sizes its children and itself).
  static void ForceRebuildLayoutImmediate(RectTransform* rect);
  static bool HasPending();
  // Module use: true when the root MarkLayoutForRebuild(rect) would mark is
  // marked already (marking again would change nothing).
  static bool RootPending(RectTransform* rect);
};

}  // namespace engine
