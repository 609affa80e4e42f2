/*
 * Presents stored bytes as text without copying them and releases them on destruction; views from
 * text() last only while the bytes are unchanged.
 */
#include "engine/core/TextAsset.h"

namespace engine {

std::string_view TextAsset::text() const {
  std::string_view t(m_bytes);
  if (t.size() >= 3 && static_cast<unsigned char>(t[0]) == 0xEF && static_cast<unsigned char>(t[1]) == 0xBB &&
      static_cast<unsigned char>(t[2]) == 0xBF)
    t.remove_prefix(3);
  return t;
}

void TextAsset::OnDestroyRequested(bool) {
  MarkDestroyed();
  // Swapping with a temporary lets go of the buffer, while clear() may keep its capacity.
  std::string().swap(m_bytes);
}

}  // namespace engine
