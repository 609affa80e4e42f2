// Clip JSON on arbitrary bytes: never a crash; a parsed clip samples and
// re-parses from its own JSON form.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/AnimationClip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto clip = engine::AnimationClip::FromJson(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!clip) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::vector<float> out(clip->curves().size());
  for (float t : {-1.0f, 0.0f, 0.37f, clip->length(), clip->length() * 3.5f})
    clip->EvaluateCurves(engine::WrapTime(t, clip->length(), clip->wrapMode()), out.data());
  if (!engine::AnimationClip::FromJsonValue(clip->ToJson(), &error)) std::abort();
  return 0;
}
