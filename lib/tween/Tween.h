#pragma once
// Tweens: a value moving from a start to an end over a duration, with an ease,
// loops, a delay and callbacks. Tweens are pooled and advanced once a frame by
// the tween manager (Tweens.h); code keeps a TweenHandle, which reads as
// inactive once its tween was killed, even after the tween object is reused.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Object.h"
#include "lib/tween/Ease.h"

namespace engine {
class GameObject;
}

namespace tween {

enum class LoopType : int { Restart = 0, Yoyo = 1, Incremental = 2 };

// What a linked game object does to its tweens.
enum class LinkBehaviour : int { KillOnDestroy = 0, PauseOnDisable = 1, KillOnDisable = 2 };

class Sequence;
class TweenManager;

namespace detail {
// Where a tween on the manager's fast lane writes its value.
enum class HotKind : uint8_t { None = 0, Float, LocalPosition, Position };

// The compact per-tween state the manager walks each frame for tweens in the
// steady middle of a loop: what one frame of a plain float tween reads, side
// by side with its neighbours. Events (loop ends, callbacks, control calls)
// leave the fast lane and go through the tween object itself.
struct HotSlot {
  enum Flags : uint8_t {
    kBackwards = 1,  // a yoyo's return leg
    kUnscaled = 2,   // real frame deltas
    kLife = 4,       // has a target to check (HotExtra::life)
    kTimeScale = 8,  // its own time scale (HotExtra::timeScale)
    kShape = 16,     // an ease beyond the power curves, with its parameters in HotExtra
    kWrap = 32,      // may cross into its next loop on the lane (HotExtra::loops)
    kYoyo = 64,      // each loop turns back
  };
  void* out = nullptr;  // float* or engine::Transform*
  float position = 0;   // seconds into the loop; the tween's own copy is stale meanwhile
  float duration = 0;
  float start = 0, change = 0;  // of the current loop, for floats
  uint8_t ease = 0;             // an Ease code
  HotKind kind = HotKind::None;
  uint8_t flags = 0;
};
static_assert(sizeof(HotSlot) <= 32);
// What only some fast-lane tweens need, in a parallel array read when the
// slot's flags or kind ask for it.
struct HotExtra {
  const engine::ObjectLife* life = nullptr;  // the target's life token
  float timeScale = 1, overshoot = 0, period = 0;
  int32_t completedLoops = 0, loops = 0;  // mirrors of the tween's counts (-1 loops: endless)
  float start[3] = {0, 0, 0}, change[3] = {0, 0, 0};  // of the current loop, for vectors
};
struct HotVector {
  float start[3] = {0, 0, 0}, change[3] = {0, 0, 0};
};
}  // namespace detail

class Tween {
 public:
  using Callback = std::function<void()>;

  virtual ~Tween() = default;
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  // Settings; each returns the tween for chaining. Changes to timing made
  // after the tween started take effect from the next update.
  Tween& SetEase(Ease ease);
  Tween& SetEase(Ease ease, float overshootOrAmplitude);
  Tween& SetEase(Ease ease, float amplitude, float period);
  // A custom curve mapping 0..1 to the eased fraction (replaces the ease).
  Tween& SetEase(float (*curve)(float));
  // loops: -1 loops without end (ignored inside sequences, which play one pass).
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  Tween& SetDelay(float seconds);
  // Unscaled: advances with real frame deltas, ignoring the time scale.
  Tween& SetUpdate(bool unscaled);
  Tween& SetTimeScale(float scale);
  Tween& SetAutoKill(bool autoKill);
  Tween& SetId(int64_t id);
  Tween& SetId(std::string id);
  // The object that kill-by-target and safe mode look at (set by shortcuts).
  Tween& SetTarget(engine::Object* target);
  // Ties the tween's life to a game object: see LinkBehaviour.
  Tween& SetLink(engine::GameObject* gameObject, LinkBehaviour behaviour = LinkBehaviour::KillOnDestroy);
  // The end value is an offset from the start value.
  Tween& SetRelative(bool relative = true);
  // The duration given at creation is a speed in units per second.
  Tween& SetSpeedBased(bool speedBased = true);

  Tween& OnStart(Callback cb);         // once, when the tween first moves (after the delay)
  Tween& OnPlay(Callback cb);          // when it starts playing, and again after each resume
  Tween& OnUpdate(Callback cb);        // after every change of value
  Tween& OnStepComplete(Callback cb);  // at the end of every loop
  Tween& OnComplete(Callback cb);      // once all loops are done
  Tween& OnKill(Callback cb);          // when killed, whatever the reason

  // Control.
  void Kill(bool complete = false);
  void Complete();  // jumps to the end (nothing for endless loops)
  void Pause();
  void Play();
  void TogglePause();
  void Restart(bool includeDelay = true);
  void Rewind();
  // Jumps to `seconds` after the delay (loops included); plays on when asked.
  void Goto(float seconds, bool andPlay = false);

  bool IsActive() const { return !m_killed; }
  bool IsPlaying() const { return !m_killed && m_playing && !m_complete; }
  bool IsComplete() const { return m_complete; }
  bool IsInSequence() const { return m_parent != nullptr; }
  float Duration(bool includeLoops = true) const;
  float Delay() const { return m_delay; }
  float Elapsed(bool includeLoops = true) const;
  float ElapsedPercentage(bool includeLoops = true) const;
  int CompletedLoops() const { return m_completedLoops; }
  int Loops() const { return m_loops; }
  Ease GetEase() const { return m_ease; }
  int64_t IntId() const { return m_intId; }
  const std::string& StringId() const {
    static const std::string none;
    return m_cold ? m_cold->stringId : none;
  }
  const engine::ObjectLife* TargetLife() const { return m_targetLife.get(); }
  engine::Object* Target() const { return m_targetLife ? m_targetLife->object : nullptr; }
  uint32_t Generation() const { return m_generation; }

  // The eased fraction at `seconds` into one loop.
  float EasedFraction(float seconds) const {
    if (m_curve) return CurveFraction(seconds);
    return Evaluate(m_ease, seconds, m_duration, m_overshoot, m_period);
  }

 protected:
  Tween() = default;
  // Reads start values and finishes the set-up; false kills the tween.
  virtual bool Startup() { return true; }
  // Shows the state at `position` seconds into loop `loopIndex` (playing
  // backwards on yoyo's odd loops is already folded into `position`).
  // prevPosition/prevLoop describe where the tween was before.
  virtual void Apply(int loopIndex, float position, bool backwards, int prevLoop, float prevPosition,
                     bool prevBackwards, bool silent) = 0;
  // Back to the freshly-created state before going to the pool.
  virtual void ResetForPool();
  // Fills the manager's fast-lane slot for the current loop; false when this
  // tween needs its full per-frame path (custom curves, update callbacks, ...).
  virtual bool FillHot(detail::HotSlot&, detail::HotExtra&) const { return false; }
  // The settings every fast-lane tween shares; false when not eligible.
  bool FillHotCommon(detail::HotSlot& h, detail::HotExtra& x) const;
  // Settings or state change: takes the tween off the manager's fast lane,
  // bringing its position back from the lane first.
  void Unarm() {
    if (m_hotArmed) UnarmSlow();
  }
  void UnarmSlow();
  // Seconds into the current loop (the fast lane's copy while on it).
  float Position() const;
  // Resets and returns the object to its type's pool.
  virtual void ReturnToPool() = 0;
  // True while the tween's target (if any) is alive.
  bool TargetAlive() const { return !m_targetLife || m_targetLife->object != nullptr; }

  // Moves to a full position (delay excluded, loops included), running callbacks.
  void GotoFull(float full, bool silent = false);
  void FireKillCallbacks();

  // Hot state first: what every frame reads.
  std::shared_ptr<engine::ObjectLife> m_targetLife;
  std::shared_ptr<engine::ObjectLife> m_linkLife;
  Callback m_onUpdate;
  Ease m_ease = Ease::Unset;
  float (*m_curve)(float) = nullptr;
  float m_overshoot = kDefaultOvershoot;
  float m_period = kDefaultPeriod;
  float m_duration = 0;
  float m_delay = 0;
  float m_timeScale = 1;
  int m_loops = 1;
  LoopType m_loopType = LoopType::Restart;
  bool m_unscaled = false;
  bool m_autoKill = true;
  bool m_relative = false;
  bool m_speedBased = false;
  bool m_isFrom = false;
  bool m_started = false;     // Startup ran
  bool m_startFired = false;  // OnStart ran
  bool m_playPending = true;  // OnPlay runs on the next move
  bool m_playing = true;
  bool m_delayComplete = false;
  bool m_complete = false;
  bool m_killed = false;
  bool m_inCallback = false;
  bool m_isSequence = false;
  bool m_steady = false;  // playing inside a loop with start-up and announcements done
  bool m_hotArmed = false;  // on the manager's fast lane: its slot m_hotIndex holds the position
  uint32_t m_hotIndex = 0;
  float m_elapsedDelay = 0;
  float m_position = 0;  // seconds into the current loop
  int m_completedLoops = 0;
  bool m_backwards = false;
  Sequence* m_parent = nullptr;
  int64_t m_intId = 0;
  bool m_hasIntId = false;

  engine::GameObject* m_linkObject = nullptr;
  LinkBehaviour m_linkBehaviour = LinkBehaviour::KillOnDestroy;
  bool m_linkPaused = false;
  uint32_t m_generation = 1;

  // Rarely used settings live apart, so the per-frame walk touches few cache
  // lines; made on first use and kept when the tween is pooled.
  struct Cold {
    Callback onStart, onPlay, onStepComplete, onComplete, onKill;
    std::string stringId;
  };
  Cold& cold() {
    if (!m_cold) m_cold = std::make_unique<Cold>();
    return *m_cold;
  }
  const Callback& Cb(Callback Cold::*member) const {
    static const Callback none;
    return m_cold ? (*m_cold).*member : none;
  }
  std::unique_ptr<Cold> m_cold;

 private:
  friend class TweenManager;
  friend class Sequence;
  friend class Tweens;
  // One frame: delay, then time. `dt` is already the chosen (scaled or not) delta.
  // The common case (inside a loop, nothing to announce) is handled inline.
  void Advance(float dt) {
    if (m_steady) {
      float next = m_position + dt * m_timeScale;
      if (next < m_duration) {
        m_position = next;
        Apply(m_completedLoops, m_backwards ? m_duration - next : next, m_backwards, m_completedLoops, 0, m_backwards,
              false);
        if (m_onUpdate && !m_killed) Fire(m_onUpdate);
        return;
      }
    }
    AdvanceSlow(dt);
  }
  void AdvanceSlow(float dt);
  bool Fire(const Callback& cb);  // false when the tween was killed in the callback
  float CurveFraction(float seconds) const;
};

namespace detail {
// Gives a concrete tween type its pool.
template <class Derived>
class PooledTween : public Tween {
 protected:
  void ReturnToPool() override;
};
}  // namespace detail

// A weak handle to a tween: inactive once the tween was killed, even when the
// pooled tween object has since been reused for another tween.
class TweenHandle {
 public:
  TweenHandle() = default;
  TweenHandle(Tween* t) : m_tween(t), m_generation(t ? t->Generation() : 0) {}  // NOLINT: implicit by design
  TweenHandle(Tween& t) : TweenHandle(&t) {}                                      // NOLINT: implicit by design
  Tween* Get() const { return m_tween && m_tween->Generation() == m_generation && m_tween->IsActive() ? m_tween : nullptr; }
  Tween* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool IsActive() const { return Get() != nullptr; }
  bool operator==(const TweenHandle& o) const { return m_tween == o.m_tween && m_generation == o.m_generation; }

 private:
  Tween* m_tween = nullptr;
  uint32_t m_generation = 0;
};

}  // namespace tween
