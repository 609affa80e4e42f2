#pragma once
// The tween manager: creates pooled tweens, advances them once a frame in the
// engine's tween phase (after routines, before LateUpdate), and finds them by
// target or id for kill/complete/pause/play/restart/goto.
//
//   tween::Tweens::To<float>([&] { return v; }, [&](float x) { v = x; }, 10.0f, 2.0f)
//       .SetEase(tween::Ease::OutQuad).SetLoops(2, tween::LoopType::Yoyo);
//
// Safe mode: a tween whose target or linked game object was destroyed is
// killed before it touches it.
//
// Steady tweens (inside a loop, nothing to announce) of floats by pointer and
// of transform positions run on a fast lane: compact slots kept beside the
// active list and walked in order, the tween object itself consulted only on
// events. Every other tween, and every event, takes the tween's full path.
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/tween/Sequence.h"
#include "lib/tween/Tween.h"
#include "lib/tween/Tweener.h"

namespace tween {

class TweenManager {
 public:
  static TweenManager& Instance();

  template <class T>
  T& Create() {
    T* t = detail::Pool<T>::Acquire();
    if constexpr (!std::is_same_v<T, Sequence>) t->m_ease = m_defaultEase;
    m_active.push_back(t);
    m_hot.emplace_back();
    m_hotExtra.emplace_back();
    m_hotVector.emplace_back();
    return *t;
  }
  // One frame: scaled and unscaled deltas.
  void Update(float dt, float unscaledDt);
  // The active list needs compacting (a tween was killed or joined a sequence).
  void NoteKilled() { m_dirty = true; }
  // The fast lane's side of a tween on it (see detail::HotSlot).
  float HotPosition(uint32_t index) const { return m_hot[index].position; }
  void Disarm(Tween& t) {
    detail::HotSlot& h = m_hot[t.m_hotIndex];
    t.m_position = h.position;
    h.kind = detail::HotKind::None;
    t.m_hotArmed = false;
  }
  // Tweens not yet removed (killed ones are removed at the end of the update).
  const std::vector<Tween*>& Active() const { return m_active; }
  // Drops killed and nested tweens from the active list, returning killed ones to their pools.
  void Compact();
  Ease m_defaultEase = Ease::OutQuad;

 private:
  TweenManager();
  // Moves tween i one frame on the fast lane; false when it needs its full path.
  bool AdvanceHot(detail::HotSlot& h, size_t i, float dt, float unscaledDt);
  bool WrapHot(size_t i, float step);
  void UpdateFull(size_t i, float dt, float unscaledDt);
  std::vector<Tween*> m_active;
  std::vector<detail::HotSlot> m_hot;  // one per active tween, same index
  std::vector<detail::HotExtra> m_hotExtra;  // likewise
  // The vector tweens' start and change (HotExtra's copies), apart so that a
  // steady move reads its slot and these only.
  std::vector<detail::HotVector> m_hotVector;
  // Object::Deaths() as of an update that found every fast-lane target alive;
  // while it stays so, their life tokens need no look.
  uint64_t m_livesSeen = ~0ull;
  bool m_livesKnown = false;  // during an update: no death since m_livesSeen
  bool m_updating = false;
  bool m_dirty = false;
};

class Tweens {
 public:
  // Registers the frame hook (done by the first tween made; explicit for hosts).
  static void Init();

  template <class T>
  static Tweener<T>& To(typename Tweener<T>::Getter getter, typename Tweener<T>::Setter setter, T end, float duration) {
    auto& t = TweenManager::Instance().Create<Tweener<T>>();
    t.Init(std::move(getter), std::move(setter), end, duration);
    return t;
  }
  // A value tween writing straight into a variable that outlives the tween.
  template <class T>
  static Tweener<T>& To(T* value, T end, float duration) {
    auto& t = TweenManager::Instance().Create<Tweener<T>>();
    t.InitPointer(value, end, duration);
    return t;
  }
  static RotateTweener& ToRotation(RotateTweener::Getter getter, RotateTweener::Setter setter, engine::Vector3 endEuler,
                                   float duration, RotateMode mode = RotateMode::Fast);
  static Sequence& MakeSequence();
  // A timer that only calls back: delay + callbacks, no value.
  static Tween& DelayedCall(float seconds, Tween::Callback cb, bool unscaled = false);

  // Control by target (the object's life token), integer id or text id. Each
  // returns how many top-level tweens it acted on. Kills never complete unless asked.
  static int Kill(const engine::Object* target, bool complete = false);
  static int Kill(int64_t id, bool complete = false);
  static int Kill(std::string_view id, bool complete = false);
  static int KillAll(bool complete = false);
  static int Complete(const engine::Object* target);
  static int Complete(int64_t id);
  static int Complete(std::string_view id);
  static int Pause(const engine::Object* target);
  static int Pause(int64_t id);
  static int Pause(std::string_view id);
  static int PauseAll();
  static int Play(const engine::Object* target);
  static int Play(int64_t id);
  static int Play(std::string_view id);
  static int PlayAll();
  static int Restart(const engine::Object* target);
  static int Restart(int64_t id);
  static int Restart(std::string_view id);
  static int Goto(const engine::Object* target, float seconds, bool andPlay = false);
  static int Goto(int64_t id, float seconds, bool andPlay = false);
  static int Goto(std::string_view id, float seconds, bool andPlay = false);

  static bool IsTweening(const engine::Object* target, bool alsoPaused = false);
  static int TotalActive();
  static int TotalPlaying();
  static void SetDefaultEase(Ease ease);
  static Ease DefaultEase();
};

}  // namespace tween
