#pragma once
// Module-internal: the layout of a root whose subtree holds only horizontal and
// vertical layout groups over sprite-less images and empty rects, kept as
// flat arrays (groups parents first, each group's laid-out children in a
// row). A rebuild walks the arrays instead of asking every object for its
// components in each of the four passes, with the same arithmetic as the
// groups' own code, and recomputes each child's rectangle once at the end.
// The arrays are remade when something they can't follow changed: a UI
// component made or destroyed, a rect transform made, destroyed or moved,
// a graphic or group enabled or disabled, a sprite replaced, a group's child
// list (order included), or the activity of an object nothing reports for.
namespace engine {

class RectTransform;

class LayoutPlan {
 public:
  // Lays out `root`'s subtree from its plan (inside a deferral of child
  // updates); false, having changed nothing, when the subtree needs the
  // general rebuild.
  static bool Rebuild(RectTransform* root);
  // Roots rebuilt from a plan since start-up (for checks).
  static long PlannedRebuilds();

 private:
  class Pass;
};

}  // namespace engine
