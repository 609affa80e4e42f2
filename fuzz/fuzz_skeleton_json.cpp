// Skeleton JSON reader on arbitrary input: never a crash; a skeleton that
// reads is also posed, animated and meshed once.
#include <cstdint>
#include <string_view>

#include "engine/core/Log.h"
#include "lib/skeleton/AnimationState.h"
#include "lib/skeleton/Skeleton.h"
#include "lib/skeleton/SkeletonJson.h"
#include "lib/skeleton/SkeletonMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = (engine::Log::SetConsoleEnabled(false), true);
  (void)init;
  skeleton::SkeletonJson reader;
  auto sd = reader.Read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!sd) return 0;
  skeleton::Skeleton sk(*sd);
  for (auto& skin : sd->skins) sk.SetSkin(skin.get());
  skeleton::AnimationStateData stateData(*sd);
  skeleton::AnimationState state(stateData);
  for (auto& a : sd->animations) state.AddAnimation(0, a.get(), false, 0);
  skeleton::SkeletonMesh mesh;
  skeleton::SkeletonMeshBuilder builder;
  for (int i = 0; i < 3; ++i) {
    state.Update(0.4f);
    state.Apply(sk);
    sk.UpdateWorldTransform();
    builder.Build(sk, mesh);
  }
  return 0;
}
