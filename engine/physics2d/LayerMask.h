#pragma once
// Layer names and masks. A game object's layer is 0..31; a mask has bit n set
// for layer n. The first layers have their usual built-in names.
#include <string>
#include <string_view>

namespace engine {

class LayerMask {
 public:
  // -1 when the name is unknown.
  static int NameToLayer(std::string_view name);
  // Empty for an unnamed layer or one out of range.
  static std::string LayerToName(int layer);
  // Names a user layer (8..31); false for built-in or out-of-range layers.
  static bool SetLayerName(int layer, std::string name);
  // Mask of the named layers; unknown names add nothing.
  template <class... N>
  static int GetMask(N... names) {
    int mask = 0;
    ((mask |= Bit(NameToLayer(names))), ...);
    return mask;
  }

 private:
  static int Bit(int layer) { return layer >= 0 && layer < 32 ? static_cast<int>(1u << layer) : 0; }
};

}  // namespace engine
