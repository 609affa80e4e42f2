#pragma once
// A text or binary file asset. Owned by whoever loaded it (the asset cache or a
// shared_ptr); destroying it marks it dead and frees its bytes.
#include <string>
#include <string_view>

#include "engine/core/Object.h"

namespace engine {

class TextAsset : public Object {
 public:
  TextAsset() = default;
  TextAsset(std::string name, std::string bytes) : m_bytes(std::move(bytes)) { SetName(std::move(name)); }
  const char* TypeName() const override { return "TextAsset"; }

  // Raw bytes, exactly as loaded.
  const std::string& bytes() const { return m_bytes; }
  // The bytes as UTF-8 text, without a leading byte order mark.
  std::string_view text() const;
  void SetBytes(std::string bytes) { m_bytes = std::move(bytes); }

 protected:
  void OnDestroyRequested(bool immediate) override;

 private:
  std::string m_bytes;
};

}  // namespace engine
