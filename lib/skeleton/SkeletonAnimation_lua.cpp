// CS.Skeleton.SkeletonAnimation: the skeleton component as scripts drive it.
// The listener gets (type, animationName, trackIndex, eventName, int, float, string);
// type is "start", "interrupt", "end", "dispose", "complete" or "event".
#include <optional>
#include <string>
#include <tuple>

#include "engine/core/Log.h"
#include "lib/luabind/Class.h"
#include "lib/skeleton/SkeletonAnimation.h"

namespace {
using luabind::FunctionRef;
using skeleton::SkeletonAnimation;

// Gives the track's current animation name, or nullopt both when no state exists yet and when the
// track has no current entry, so a script can tell "nothing playing" from a name.
std::optional<std::string> CurrentName(SkeletonAnimation& s, int track) {
  if (!s.state()) return std::nullopt;
  const skeleton::TrackEntry* e = s.state()->GetCurrent(track);
  if (!e) return std::nullopt;
  return e->animation->Name();
}
}  // namespace

// The skeleton, state and state data pointers start out null, and scripts may call in before Load
// has succeeded. Each lambda that reaches through one of them tests it first and then returns
// false, returns nothing or does nothing; GetBoneWorld is the exception and raises an error.
LUABIND_REGISTER(SkeletonAnimation) {
  luabind::Class<SkeletonAnimation>("Skeleton.SkeletonAnimation")
      .Base<engine::Behaviour>()
      .Property("lastError", [](const SkeletonAnimation& s) { return s.LastError(); })
      .Property("isValid", [](const SkeletonAnimation& s) { return s.IsValid(); })
      .Property("timeScale", [](const SkeletonAnimation& s) { return s.timeScale; },
                [](SkeletonAnimation& s, float v) { s.timeScale = v; })
      .Property("loop", [](const SkeletonAnimation& s) { return s.loop; }, [](SkeletonAnimation& s, bool v) { s.loop = v; })
      .Property("sortingOrder", [](const SkeletonAnimation& s) { return s.sortingOrder; },
                [](SkeletonAnimation& s, int v) { s.sortingOrder = v; })
      .Property("premultipliedAlpha", [](const SkeletonAnimation& s) { return s.premultipliedAlpha; },
                [](SkeletonAnimation& s, bool v) { s.premultipliedAlpha = v; })
      .Property("AnimationName", [](const SkeletonAnimation& s) { return s.AnimationName; },
                [](SkeletonAnimation& s, std::string v) {
                  // Assigning the name also starts the animation on track 0 with the value `loop`
                  // has at that moment, so scripts set `loop` before AnimationName. An empty name
                  // is stored but leaves the track as it is.
                  s.AnimationName = v;
                  if (!v.empty()) s.SetAnimation(0, v, s.loop);
                })
      .Property("initialSkinName", [](const SkeletonAnimation& s) { return s.initialSkinName; },
                [](SkeletonAnimation& s, std::string v) { s.initialSkinName = std::move(v); })
      .Property("vertexCount", [](const SkeletonAnimation& s) { return static_cast<int>(s.mesh().VertexCount()); })
      .Property("batchCount", [](const SkeletonAnimation& s) { return static_cast<int>(s.mesh().batches.size()); })
      .Method("Load", +[](SkeletonAnimation& s, std::string json, std::string atlas) { return s.Load(json, atlas); })
      .Method("Load", +[](SkeletonAnimation& s, std::string json) { return s.Load(json, ""); })
      .Method("SetAnimation", +[](SkeletonAnimation& s, int track, std::string name, bool loop) {
        // Scripts get a boolean instead of the TrackEntry, so no raw pointer to an entry crosses
        // into Lua.
        return s.SetAnimation(track, name, loop) != nullptr;
      })
      .Method("AddAnimation", +[](SkeletonAnimation& s, int track, std::string name, bool loop, float delay) {
        return s.AddAnimation(track, name, loop, delay) != nullptr;
      })
      .Method("SetEmptyAnimation", +[](SkeletonAnimation& s, int track, float mix) {
        return s.state() && s.state()->SetEmptyAnimation(track, mix) != nullptr;
      })
      .Method("ClearTrack", +[](SkeletonAnimation& s, int track) { if (s.state()) s.state()->ClearTrack(track); })
      .Method("GetCurrentAnimation", +[](SkeletonAnimation& s, int track) { return CurrentName(s, track); })
      .Method("SetMix", +[](SkeletonAnimation& s, std::string from, std::string to, float d) {
        // False covers two cases: no state data yet, or a pair that SetMix turned down.
        return s.stateData() && s.stateData()->SetMix(from, to, d);
      })
      .Method("SetDefaultMix", +[](SkeletonAnimation& s, float d) { if (s.stateData()) s.stateData()->defaultMix = d; })
      .Method("SetSkin", +[](SkeletonAnimation& s, std::string name) { return s.SetSkin(name); })
      .Method("SetAttachment", +[](SkeletonAnimation& s, std::string slot, std::string name) {
        return s.skeleton() && s.skeleton()->SetAttachment(slot, name);
      })
      .Method("SetColor", +[](SkeletonAnimation& s, float r, float g, float b, float a) { s.color = {r, g, b, a}; })
      .Method("Advance", +[](SkeletonAnimation& s, float dt) { s.Advance(dt); })
      // World position and rotation of a bone; an unknown bone raises an error.
      .Method("GetBoneWorld", +[](SkeletonAnimation& s, std::string name) {
        // A missing skeleton leaves b null and so ends in the same error as an unknown bone.
        skeleton::Bone* b = s.skeleton() ? s.skeleton()->FindBone(name) : nullptr;
        if (!b) throw luabind::Error("[SkeletonAnimation] no bone '" + name + "'");
        return std::make_tuple(b->worldX, b->worldY, b->WorldRotationX());
      })
      .Method("SetListener", +[](SkeletonAnimation& s, FunctionRef fn) {
        // An empty function reference removes the listener: nullptr makes an empty std::function.
        if (fn.IsEmpty()) return s.SetListener(nullptr);
        // fn is captured by value, so the stored listener keeps its own reference to the script
        // function for as long as it stays set.
        s.SetListener([fn](skeleton::EventType t, skeleton::TrackEntry& e, const skeleton::Event* ev) {
          // Only notifications that carry an Event pass all seven arguments. The others stop after
          // three, for example ("complete", "walk", 0), and the script's remaining parameters are
          // then nil.
          luabind::CallResult r =
              ev ? fn.Call(std::string(skeleton::EventTypeName(t)), e.animation->Name(), e.trackIndex, ev->data->name,
                           ev->intValue, ev->floatValue, ev->stringValue)
                 : fn.Call(std::string(skeleton::EventTypeName(t)), e.animation->Name(), e.trackIndex);
          // A script error is logged with its traceback and goes no further, so a failing listener
          // does not interrupt the code that raised the notification.
          if (!r) engine::Log::Exception("[SkeletonAnimation] listener failed: " + r.error, r.traceback);
        });
      });
}
