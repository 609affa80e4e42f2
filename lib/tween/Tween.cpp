#include "lib/tween/Tween.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "lib/tween/Sequence.h"
#include "lib/tween/Tweens.h"

namespace tween {

Tween& Tween::SetEase(Ease ease) {
  Unarm();
  m_ease = ease;
  m_curve = nullptr;
  m_overshoot = kDefaultOvershoot;
  m_period = kDefaultPeriod;
  if (ease == Ease::InElastic || ease == Ease::OutElastic || ease == Ease::InOutElastic)
    m_overshoot = kDefaultElasticAmplitude;
  return *this;
}
Tween& Tween::SetEase(Ease ease, float overshoot) {
  SetEase(ease);
  m_overshoot = overshoot;
  return *this;
}
Tween& Tween::SetEase(Ease ease, float amplitude, float period) {
  SetEase(ease);
  m_overshoot = amplitude;
  m_period = period;
  return *this;
}
Tween& Tween::SetEase(float (*curve)(float)) {
  Unarm();
  m_curve = curve;
  return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
  Unarm();
  m_loops = loops < -1 ? -1 : (loops == 0 ? 1 : loops);
  m_loopType = type;
  return *this;
}
Tween& Tween::SetDelay(float seconds) {
  Unarm();
  m_delay = seconds > 0 ? seconds : 0;
  return *this;
}
Tween& Tween::SetUpdate(bool unscaled) {
  Unarm();
  m_unscaled = unscaled;
  return *this;
}
Tween& Tween::SetTimeScale(float scale) {
  Unarm();
  m_timeScale = scale > 0 ? scale : 0;
  return *this;
}
Tween& Tween::SetAutoKill(bool autoKill) {
  Unarm();
  m_autoKill = autoKill;
  return *this;
}
Tween& Tween::SetId(int64_t id) {
  m_intId = id;
  m_hasIntId = true;
  return *this;
}
Tween& Tween::SetId(std::string id) {
  cold().stringId = std::move(id);
  return *this;
}
Tween& Tween::SetTarget(engine::Object* target) {
  Unarm();
  if (target)
    m_targetLife = target->Life();
  else
    m_targetLife.reset();
  return *this;
}
Tween& Tween::SetLink(engine::GameObject* go, LinkBehaviour behaviour) {
  Unarm();
  m_linkObject = go;
  if (go)
    m_linkLife = go->Life();
  else
    m_linkLife.reset();
  m_linkBehaviour = behaviour;
  return *this;
}
Tween& Tween::SetRelative(bool relative) {
  Unarm();
  m_relative = relative;
  return *this;
}
Tween& Tween::SetSpeedBased(bool speedBased) {
  Unarm();
  m_speedBased = speedBased;
  return *this;
}
Tween& Tween::OnStart(Callback cb) { return (Unarm(), cold().onStart = std::move(cb), *this); }
Tween& Tween::OnPlay(Callback cb) { return (Unarm(), cold().onPlay = std::move(cb), *this); }
Tween& Tween::OnUpdate(Callback cb) { return (Unarm(), m_onUpdate = std::move(cb), *this); }
Tween& Tween::OnStepComplete(Callback cb) { return (Unarm(), cold().onStepComplete = std::move(cb), *this); }
Tween& Tween::OnComplete(Callback cb) { return (Unarm(), cold().onComplete = std::move(cb), *this); }
Tween& Tween::OnKill(Callback cb) { return (Unarm(), cold().onKill = std::move(cb), *this); }

float Tween::Duration(bool includeLoops) const {
  if (!includeLoops) return m_duration;
  if (m_loops < 0) return INFINITY;
  return m_duration * static_cast<float>(m_loops);
}

float Tween::Position() const { return m_hotArmed ? TweenManager::Instance().HotPosition(m_hotIndex) : m_position; }

void Tween::UnarmSlow() { TweenManager::Instance().Disarm(*this); }

float Tween::Elapsed(bool includeLoops) const {
  if (!includeLoops) return Position();
  return m_duration * static_cast<float>(m_completedLoops) + (m_complete ? 0.0f : Position());
}

float Tween::ElapsedPercentage(bool includeLoops) const {
  float d = Duration(includeLoops);
  if (!(d > 0) || std::isinf(d)) return m_duration > 0 ? Position() / m_duration : 1.0f;
  return std::min(1.0f, Elapsed(includeLoops) / d);
}

float Tween::CurveFraction(float seconds) const {
  return m_curve(m_duration > 0 ? std::clamp(seconds / m_duration, 0.0f, 1.0f) : 1.0f);
}

bool Tween::Fire(const Callback& cb) {
  if (!cb || m_killed) return !m_killed;
  bool was = m_inCallback;
  m_inCallback = true;
  cb();
  m_inCallback = was;
  return !m_killed;
}

void Tween::ResetForPool() {
  m_ease = Ease::Unset;
  m_curve = nullptr;
  m_overshoot = kDefaultOvershoot;
  m_period = kDefaultPeriod;
  m_duration = m_delay = 0;
  m_timeScale = 1;
  m_loops = 1;
  m_loopType = LoopType::Restart;
  m_unscaled = m_relative = m_speedBased = m_isFrom = false;
  m_autoKill = true;
  m_started = m_startFired = m_delayComplete = m_complete = m_killed = m_inCallback = false;
  m_playPending = m_playing = true;
  m_steady = m_hotArmed = false;
  m_elapsedDelay = m_position = 0;
  m_completedLoops = 0;
  m_backwards = false;
  m_parent = nullptr;
  m_intId = 0;
  m_hasIntId = false;

  m_targetLife.reset();
  m_linkLife.reset();
  m_linkObject = nullptr;
  m_linkBehaviour = LinkBehaviour::KillOnDestroy;
  m_linkPaused = false;
  m_onUpdate = nullptr;
  if (m_cold) *m_cold = Cold{};
  ++m_generation;
}

void Tween::GotoFull(float full, bool silent) {
  Unarm();
  if (m_killed) return;
  if (!m_started) {
    m_started = true;
    if (!Startup()) {
      Kill();
      return;
    }
  }
  const float d = m_duration;
  const int loops = m_parent && m_loops < 0 ? 1 : m_loops;
  const int prevLoop = m_completedLoops;
  const float prevPos = m_position;
  const bool prevBack = m_backwards;
  const int prevIndex = m_complete ? std::max(prevLoop - 1, 0) : prevLoop;
  bool complete = false;
  int newLoop = 0;
  float pos = 0;
  if (!(d > 0)) {
    complete = true;
    newLoop = loops > 0 ? loops : 1;
    pos = 0;
  } else {
    if (!(full > 0)) full = 0;
    if (loops >= 0 && full >= d * static_cast<float>(loops)) {
      complete = true;
      newLoop = loops;
      pos = d;
    } else {
      double loopsDone = std::floor(static_cast<double>(full) / d);
      if (loops >= 0 && loopsDone > loops - 1) loopsDone = loops - 1;
      newLoop = loopsDone > 1e9 ? 1000000000 : static_cast<int>(loopsDone);
      pos = std::clamp(static_cast<float>(full - loopsDone * d), 0.0f, d);
    }
  }
  const int index = complete ? std::max(newLoop - 1, 0) : newLoop;
  const bool back = m_loopType == LoopType::Yoyo && (index % 2 == 1);
  const float shown = d > 0 ? (back ? d - pos : pos) : d;
  const float prevShown = prevBack ? d - prevPos : prevPos;
  m_completedLoops = newLoop;
  m_position = pos;
  m_backwards = back;
  if (!complete) m_complete = false;

  if (!silent) {
    if (!m_startFired) {
      m_startFired = true;
      if (!Fire(Cb(&Cold::onStart))) return;
    }
    if (m_playPending) {
      m_playPending = false;
      if (!Fire(Cb(&Cold::onPlay))) return;
    }
  }
  Apply(index, shown, back, prevIndex, prevShown, prevBack, silent);
  if (m_killed) return;
  if (!silent) {
    if (!Fire(m_onUpdate)) return;
    int crossed = std::min(newLoop - prevLoop, 1000);
    for (int i = 0; i < crossed; ++i)
      if (!Fire(Cb(&Cold::onStepComplete))) return;
  }
  if (complete && !m_complete) {
    m_complete = true;
    if (!silent && !Fire(Cb(&Cold::onComplete))) return;
    if (m_autoKill && !m_parent) Kill();
  }
  // Sequences need the previous position of every move; plain tweens don't.
  m_steady = !m_isSequence && !m_parent && !m_killed && !m_complete && m_playing && m_delayComplete &&
             m_startFired && !m_playPending && m_duration > 0;
}

bool Tween::FillHotCommon(detail::HotSlot& h, detail::HotExtra& x) const {
  using S = detail::HotSlot;
  if (!m_steady || m_onUpdate || m_curve || m_linkLife || m_parent || m_isSequence) return false;
  h.duration = m_duration;
  h.ease = static_cast<uint8_t>(m_ease);
  h.flags = 0;
  if (m_backwards) h.flags |= S::kBackwards;
  if (m_unscaled) h.flags |= S::kUnscaled;
  if (m_targetLife) h.flags |= S::kLife;
  if (m_timeScale != 1) h.flags |= S::kTimeScale;
  const bool power = m_ease == Ease::Unset || m_ease == Ease::Linear ||
                     (m_ease >= Ease::InQuad && m_ease <= Ease::InOutQuint);
  if (!power) h.flags |= S::kShape;
  // Restart and yoyo loops without a step callback cross loops on the lane.
  if (m_loopType != LoopType::Incremental && !Cb(&Cold::onStepComplete)) h.flags |= S::kWrap;
  if (m_loopType == LoopType::Yoyo) h.flags |= S::kYoyo;
  x.completedLoops = m_completedLoops;
  x.loops = m_loops;
  x.life = m_targetLife.get();
  x.timeScale = m_timeScale;
  x.overshoot = m_overshoot;
  x.period = m_period;
  return true;
}

void Tween::AdvanceSlow(float dt) {
  if (m_killed || !m_playing || m_complete) return;
  dt *= m_timeScale;
  if (!m_delayComplete) {
    m_elapsedDelay += dt;
    if (m_elapsedDelay < m_delay) return;
    dt = m_elapsedDelay - m_delay;
    m_elapsedDelay = m_delay;
    m_delayComplete = true;
  }
  float full = static_cast<float>(m_completedLoops) * m_duration + m_position + dt;
  GotoFull(full);
}

void Tween::FireKillCallbacks() {
  if (m_cold && m_cold->onKill) {
    Callback cb = std::move(m_cold->onKill);
    m_cold->onKill = nullptr;
    cb();
  }
}

void Tween::Kill(bool complete) {
  if (m_killed) return;
  m_steady = false;
  Unarm();
  if (m_parent) return;  // nested tweens live and die with their sequence
  if (complete && m_loops >= 0) {
    bool autoKill = m_autoKill;
    m_autoKill = false;
    Complete();
    m_autoKill = autoKill;
    if (m_killed) return;
  }
  m_killed = true;
  m_playing = false;
  if (m_isSequence) static_cast<Sequence*>(this)->KillChildren();
  FireKillCallbacks();
  TweenManager::Instance().NoteKilled();
}

void Tween::Complete() {
  if (m_killed || m_loops < 0 || m_complete) return;
  m_delayComplete = true;
  GotoFull(Duration(true));
}

void Tween::Pause() {
  if (m_killed) return;
  m_steady = false;
  Unarm();
  m_playing = false;
}

void Tween::Play() {
  if (m_killed || m_playing) return;
  m_steady = false;
  Unarm();
  m_playing = true;
  m_playPending = true;
}

void Tween::TogglePause() {
  if (m_playing)
    Pause();
  else
    Play();
}

void Tween::Restart(bool includeDelay) {
  if (m_killed) return;
  Rewind();
  if (!includeDelay) m_delayComplete = true;
  m_playing = true;
  m_playPending = true;
  m_steady = false;  // OnPlay runs on the next move
}

void Tween::Rewind() {
  if (m_killed) return;
  m_steady = false;
  Unarm();
  if (m_started) {
    m_complete = false;
    GotoFull(0, true);
  }
  if (m_isSequence) static_cast<Sequence*>(this)->MarkFresh();
  m_completedLoops = 0;
  m_position = 0;
  m_backwards = false;
  m_complete = false;
  m_elapsedDelay = 0;
  m_delayComplete = false;
  m_playing = false;
}

void Tween::Goto(float seconds, bool andPlay) {
  if (m_killed) return;
  m_steady = false;
  Unarm();
  m_delayComplete = true;
  if (seconds < Duration(true)) m_complete = false;
  GotoFull(seconds);
  if (m_killed) return;
  m_playing = andPlay;
  if (andPlay) m_playPending = true;
  m_steady = false;  // paused, or OnPlay still to announce: the next frame takes the full path
}

}  // namespace tween
