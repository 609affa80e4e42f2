#include "lib/tween/Tweens.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace tween {

namespace {
// A tween with no value: delays and callbacks only.
class CallbackTween final : public detail::PooledTween<CallbackTween> {
 protected:
  void Apply(int, float, bool, int, float, bool, bool) override {}
};
}  // namespace

TweenManager& TweenManager::Instance() {
  static auto* manager = new TweenManager();  // lives for the whole run, like the engine
  return *manager;
}

TweenManager::TweenManager() {
  m_active.reserve(256);
  engine::Engine::Instance().AddFrameHook(engine::FramePhase::Tweens, [this] {
    Update(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
  });
}

// Crossing into the next loop without anything to announce (no step
// callback, loops left, restart or yoyo): stays on the lane. The position is
// worked out as the full path does, so both give the same values.
bool TweenManager::WrapHot(size_t i, float step) {
  detail::HotSlot& h = m_hot[i];
  if (!(h.flags & detail::HotSlot::kWrap)) return false;
  detail::HotExtra& x = m_hotExtra[i];
  if (x.loops >= 0 && x.completedLoops + 1 >= x.loops) return false;
  const float d = h.duration;
  const float full = static_cast<float>(x.completedLoops) * d + h.position + step;
  const double loopsDone = std::floor(static_cast<double>(full) / d);
  if (loopsDone != static_cast<double>(x.completedLoops) + 1) return false;
  Tween* t = m_active[i];
  t->m_completedLoops = ++x.completedLoops;
  h.position = std::clamp(static_cast<float>(full - loopsDone * d), 0.0f, d);
  if (h.flags & detail::HotSlot::kYoyo) {
    h.flags ^= detail::HotSlot::kBackwards;
    t->m_backwards = (h.flags & detail::HotSlot::kBackwards) != 0;
  }
  return true;
}

// The common frame of a steady tween: advance, ease, write, reading only its
// slot (and the extra slot when its flags ask). Leaves the lane at a loop end
// with something to announce and when the target is gone (the full path then
// kills the tween); any change of settings or state unarms the tween itself.
[[gnu::always_inline]] inline bool TweenManager::AdvanceHot(detail::HotSlot& h, size_t i, float dt,
                                                            float unscaledDt) {
  using S = detail::HotSlot;
  const uint8_t flags = h.flags;
  float step = (flags & S::kUnscaled) ? unscaledDt : dt;
  if (flags & (S::kLife | S::kTimeScale)) {
    const detail::HotExtra& x = m_hotExtra[i];
    if ((flags & S::kLife) && !(m_livesKnown && engine::Object::Deaths() == m_livesSeen) && !x.life->object) {
      Disarm(*m_active[i]);  // the target is gone: the full path kills the tween
      return false;
    }
    if (flags & S::kTimeScale) step *= x.timeScale;
  }
  const float next = h.position + step;
  if (next < h.duration) {
    h.position = next;
  } else if (!WrapHot(i, step)) {
    Disarm(*m_active[i]);  // the loop ends with something to announce: the full path takes over
    return false;
  }
  const float shown = (h.flags & S::kBackwards) ? h.duration - h.position : h.position;  // a wrap may turn it
  float f;
  if (flags & S::kShape) {
    const detail::HotExtra& x = m_hotExtra[i];
    f = Evaluate(static_cast<Ease>(h.ease), shown, h.duration, x.overshoot, x.period);
  } else {
    f = EvaluateInline(static_cast<Ease>(h.ease), shown, h.duration);
  }
  if (h.kind == detail::HotKind::Float) {
    *static_cast<float*>(h.out) = h.start + h.change * f;
    return true;
  }
  const detail::HotVector& x = m_hotVector[i];
  const engine::Vector3 v =
      engine::Vector3{x.start[0], x.start[1], x.start[2]} + engine::Vector3{x.change[0], x.change[1], x.change[2]} * f;
  auto* transform = static_cast<engine::Transform*>(h.out);
  if (h.kind == detail::HotKind::LocalPosition)
    transform->SetLocalPosition(v);
  else
    transform->SetPosition(v);
  return true;
}

// The full frame of tween i: links, safe mode, delays, loop ends and callbacks;
// puts the tween back on the fast lane when it is steady afterwards.
void TweenManager::UpdateFull(size_t i, float dt, float unscaledDt) {
  Tween* t = m_active[i];
  if (t->m_killed || t->m_parent) return;
  if (t->m_linkLife) {
    if (!t->m_linkLife->object) {
      t->Kill();
      return;
    }
    if (t->m_linkBehaviour != LinkBehaviour::KillOnDestroy && !t->m_linkObject->activeInHierarchy()) {
      if (t->m_linkBehaviour == LinkBehaviour::KillOnDisable) {
        t->Kill();
        return;
      }
      t->m_linkPaused = true;
      return;
    }
    if (t->m_linkPaused) {
      t->m_linkPaused = false;
      t->m_playPending = true;
      t->m_steady = false;
    }
  }
  if (!t->TargetAlive()) {
    t->Kill();
    return;
  }
  t->Advance(t->m_unscaled ? unscaledDt : dt);
  // Steady again (a new loop began, or it just started): back on the fast lane.
  if (t->m_steady && !t->m_killed) {
    detail::HotSlot& h = m_hot[i];  // callbacks may have grown the list: index again
    if (detail::HotExtra& x = m_hotExtra[i]; t->FillHot(h, x)) {
      std::copy(x.start, x.start + 3, m_hotVector[i].start);
      std::copy(x.change, x.change + 3, m_hotVector[i].change);
      h.position = t->m_position;
      t->m_hotArmed = true;
      t->m_hotIndex = static_cast<uint32_t>(i);
    } else {
      h.kind = detail::HotKind::None;
    }
  }
}

void TweenManager::Update(float dt, float unscaledDt) {
  if (m_updating) return;
  m_updating = true;
  const size_t n = m_active.size();  // tweens made during the update first move next frame
  detail::HotSlot* hot = m_hot.data();  // a local: the value writes cannot move it
  const uint64_t deathsBefore = engine::Object::Deaths();
  m_livesKnown = deathsBefore == m_livesSeen;
  for (size_t i = 0; i < n; ++i) {
    if (hot[i].kind != detail::HotKind::None && AdvanceHot(hot[i], i, dt, unscaledDt)) continue;
    UpdateFull(i, dt, unscaledDt);
    hot = m_hot.data();  // callbacks may have grown the lists
  }
  // Every target was looked at (or known alive) as of `deathsBefore` when
  // nothing died meanwhile; a death during the update leaves all to be looked at.
  if (engine::Object::Deaths() == deathsBefore) m_livesSeen = deathsBefore;
  m_livesKnown = false;
  m_updating = false;
  if (m_dirty) Compact();
}

void TweenManager::Compact() {
  if (m_updating) return;
  size_t w = 0;
  bool keep = false;  // a killed tween still in its callback: compact again later
  for (size_t r = 0; r < m_active.size(); ++r) {
    Tween* t = m_active[r];
    if (t->m_parent) continue;  // now owned by its sequence
    if (t->m_killed) {
      if (t->m_inCallback) {
        keep = true;
        m_hot[w] = m_hot[r];
        m_hotExtra[w] = m_hotExtra[r];
        m_hotVector[w] = m_hotVector[r];
        m_active[w++] = t;  // still running its own callback: return it later
        continue;
      }
      t->ReturnToPool();
      continue;
    }
    m_hot[w] = m_hot[r];
    m_hotExtra[w] = m_hotExtra[r];
    m_hotVector[w] = m_hotVector[r];
    t->m_hotIndex = static_cast<uint32_t>(w);
    m_active[w++] = t;
  }
  m_active.resize(w);
  m_hot.resize(w);
  m_hotExtra.resize(w);
  m_hotVector.resize(w);
  m_dirty = keep;
}

void Tweens::Init() { TweenManager::Instance(); }

RotateTweener& Tweens::ToRotation(RotateTweener::Getter getter, RotateTweener::Setter setter, engine::Vector3 endEuler,
                                  float duration, RotateMode mode) {
  auto& t = TweenManager::Instance().Create<RotateTweener>();
  t.Init(std::move(getter), std::move(setter), endEuler, duration, mode);
  return t;
}

Sequence& Tweens::MakeSequence() { return TweenManager::Instance().Create<Sequence>(); }

Tween& Tweens::DelayedCall(float seconds, Tween::Callback cb, bool unscaled) {
  auto& t = TweenManager::Instance().Create<CallbackTween>();
  t.m_duration = 0;
  t.SetDelay(seconds).SetUpdate(unscaled).OnComplete(std::move(cb));
  return t;
}

namespace {
template <class Match, class Act>
int ForEach(Match match, Act act) {
  auto& m = TweenManager::Instance();
  int count = 0;
  // Acting may kill tweens or make new ones: walk a snapshot of the count, by index.
  const size_t n = m.Active().size();
  for (size_t i = 0; i < n && i < m.Active().size(); ++i) {
    Tween* t = m.Active()[i];
    if (!t->IsActive() || t->IsInSequence() || !match(*t)) continue;
    act(*t);
    ++count;
  }
  m.Compact();
  return count;
}
auto ByTarget(const engine::Object* target) {
  const engine::ObjectLife* life = target ? target->Life().get() : nullptr;
  return [life](const Tween& t) { return life && t.TargetLife() == life; };
}
auto ByInt(int64_t id) {
  return [id](const Tween& t) { return t.IntId() == id; };
}
auto ByString(std::string_view id) {
  return [id](const Tween& t) { return !id.empty() && t.StringId() == id; };
}
auto KillAct(bool complete) {
  return [complete](Tween& t) { t.Kill(complete); };
}
void CompleteAct(Tween& t) { t.Complete(); }
void PauseAct(Tween& t) { t.Pause(); }
void PlayAct(Tween& t) { t.Play(); }
void RestartAct(Tween& t) { t.Restart(); }
}  // namespace

int Tweens::Kill(const engine::Object* target, bool complete) { return ForEach(ByTarget(target), KillAct(complete)); }
int Tweens::Kill(int64_t id, bool complete) { return ForEach(ByInt(id), KillAct(complete)); }
int Tweens::Kill(std::string_view id, bool complete) { return ForEach(ByString(id), KillAct(complete)); }
int Tweens::KillAll(bool complete) {
  return ForEach([](const Tween&) { return true; }, KillAct(complete));
}
int Tweens::Complete(const engine::Object* target) { return ForEach(ByTarget(target), CompleteAct); }
int Tweens::Complete(int64_t id) { return ForEach(ByInt(id), CompleteAct); }
int Tweens::Complete(std::string_view id) { return ForEach(ByString(id), CompleteAct); }
int Tweens::Pause(const engine::Object* target) { return ForEach(ByTarget(target), PauseAct); }
int Tweens::Pause(int64_t id) { return ForEach(ByInt(id), PauseAct); }
int Tweens::Pause(std::string_view id) { return ForEach(ByString(id), PauseAct); }
int Tweens::PauseAll() {
  return ForEach([](const Tween&) { return true; }, PauseAct);
}
int Tweens::Play(const engine::Object* target) { return ForEach(ByTarget(target), PlayAct); }
int Tweens::Play(int64_t id) { return ForEach(ByInt(id), PlayAct); }
int Tweens::Play(std::string_view id) { return ForEach(ByString(id), PlayAct); }
int Tweens::PlayAll() {
  return ForEach([](const Tween&) { return true; }, PlayAct);
}
int Tweens::Restart(const engine::Object* target) { return ForEach(ByTarget(target), RestartAct); }
int Tweens::Restart(int64_t id) { return ForEach(ByInt(id), RestartAct); }
int Tweens::Restart(std::string_view id) { return ForEach(ByString(id), RestartAct); }
int Tweens::Goto(const engine::Object* target, float s, bool play) {
  return ForEach(ByTarget(target), [s, play](Tween& t) { t.Goto(s, play); });
}
int Tweens::Goto(int64_t id, float s, bool play) {
  return ForEach(ByInt(id), [s, play](Tween& t) { t.Goto(s, play); });
}
int Tweens::Goto(std::string_view id, float s, bool play) {
  return ForEach(ByString(id), [s, play](Tween& t) { t.Goto(s, play); });
}

bool Tweens::IsTweening(const engine::Object* target, bool alsoPaused) {
  auto match = ByTarget(target);
  for (Tween* t : TweenManager::Instance().Active())
    if (t->IsActive() && !t->IsInSequence() && match(*t) && (alsoPaused || t->IsPlaying())) return true;
  return false;
}
int Tweens::TotalActive() {
  int n = 0;
  for (Tween* t : TweenManager::Instance().Active()) n += t->IsActive() && !t->IsInSequence();
  return n;
}
int Tweens::TotalPlaying() {
  int n = 0;
  for (Tween* t : TweenManager::Instance().Active()) n += t->IsPlaying() && !t->IsInSequence();
  return n;
}
void Tweens::SetDefaultEase(Ease ease) { TweenManager::Instance().m_defaultEase = ease; }
Ease Tweens::DefaultEase() { return TweenManager::Instance().m_defaultEase; }

// ---- Euler rotations

void RotateTweener::Prepare(engine::Quaternion current) {
  using engine::Quaternion;
  m_startQ = current;
  m_startEuler = current.eulerAngles();
  switch (m_mode) {
    case RotateMode::Fast:
      m_endQ = m_relative ? current * Quaternion::Euler(m_endEuler) : Quaternion::Euler(m_endEuler);
      break;
    case RotateMode::FastBeyond360:
      m_changeEuler = m_relative ? m_endEuler : m_endEuler - m_startEuler;
      break;
    case RotateMode::WorldAxisAdd:
    case RotateMode::LocalAxisAdd:
      m_changeEuler = m_endEuler;
      break;
  }
}

bool RotateTweener::Startup() {
  if (!m_isFrom) Prepare(m_getter());
  return true;
}

RotateTweener& RotateTweener::From() {
  if (m_started) return *this;
  engine::Quaternion current = m_getter();
  engine::Quaternion from = m_relative ? current * engine::Quaternion::Euler(m_endEuler)
                                       : engine::Quaternion::Euler(m_endEuler);
  // Run from the given rotation back to the current one.
  m_relative = false;
  m_endEuler = current.eulerAngles();
  if (m_mode == RotateMode::FastBeyond360) m_endEuler = current.eulerAngles();
  m_started = true;
  m_isFrom = true;
  Prepare(from);
  m_setter(from);
  return *this;
}

void RotateTweener::Apply(int, float position, bool, int, float, bool, bool) {
  using engine::Quaternion;
  if (!TargetAlive()) return Kill();
  float f = EasedFraction(position);
  switch (m_mode) {
    case RotateMode::Fast: m_setter(Quaternion::SlerpUnclamped(m_startQ, m_endQ, f)); break;
    case RotateMode::FastBeyond360: m_setter(Quaternion::Euler(m_startEuler + m_changeEuler * f)); break;
    case RotateMode::WorldAxisAdd: m_setter(Quaternion::Euler(m_changeEuler * f) * m_startQ); break;
    case RotateMode::LocalAxisAdd: m_setter(m_startQ * Quaternion::Euler(m_changeEuler * f)); break;
  }
}

void RotateTweener::ResetForPool() {
  Tween::ResetForPool();
  m_getter = nullptr;
  m_setter = nullptr;
  m_mode = RotateMode::Fast;
}

}  // namespace tween
