#include "engine/anim/Animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/ui/RectTransform.h"

namespace engine {

// ---- states

void AnimationState::SetTime(float t) {
  m_time = std::isfinite(t) ? t : 0;
  m_eventsFromStart = true;
}

WrapMode AnimationState::EffectiveWrapMode(WrapMode componentMode) const {
  if (m_wrapMode != WrapMode::Default) return m_wrapMode;
  if (m_clip && m_clip->wrapMode() != WrapMode::Default) return m_clip->wrapMode();
  if (componentMode != WrapMode::Default) return componentMode;
  return WrapMode::Once;
}

// ---- curve targets, resolved once per clip

enum class GroupKind { Position, Scale, Euler, Rotation, Anchored, Size, Active, Field };

struct AnimationPlayer::Target {
  GroupKind kind = GroupKind::Position;
  ObjectRef<Transform> transform;
  ObjectRef<Component> component;
  std::string field;  // component field, "name" or "name.x"
  int axis = -1;      // for Field: -1 whole value, else vector axis
  // Curves feeding this target: (curve index, axis).
  std::vector<std::pair<int, int>> curves;
};

struct AnimationPlayer::ClipBindings {
  AnimationClip* clip = nullptr;
  size_t curveCount = 0;
  std::vector<Target> targets;
};

AnimationPlayer::AnimationPlayer(Component* owner) : m_owner(owner) {}
AnimationPlayer::~AnimationPlayer() = default;

namespace {
void KindAndAxis(CurveProperty p, GroupKind& kind, int& axis) {
  int i = static_cast<int>(p);
  if (i <= 2) kind = GroupKind::Position, axis = i;
  else if (i <= 5) kind = GroupKind::Scale, axis = i - 3;
  else if (i <= 8) kind = GroupKind::Euler, axis = i - 6;
  else if (i <= 12) kind = GroupKind::Rotation, axis = i - 9;
  else if (i <= 14) kind = GroupKind::Anchored, axis = i - 13;
  else if (i <= 16) kind = GroupKind::Size, axis = i - 15;
  else kind = GroupKind::Active, axis = 0;
}
float Lerp(float a, float b, float w) { return w >= 1 ? b : a + (b - a) * w; }
}  // namespace

const AnimationPlayer::ClipBindings& AnimationPlayer::Bindings(AnimationClip* clip) {
  for (auto& b : m_bindings)
    if (b->clip == clip && b->curveCount == clip->curves().size()) return *b;
  m_bindings.erase(std::remove_if(m_bindings.begin(), m_bindings.end(), [clip](auto& b) { return b->clip == clip; }),
                   m_bindings.end());
  auto b = std::make_unique<ClipBindings>();
  b->clip = clip;
  b->curveCount = clip->curves().size();
  Transform* root = m_owner->transform();
  for (size_t i = 0; i < clip->curves().size(); ++i) {
    const CurveBinding& c = clip->curves()[i];
    Transform* t = c.path.empty() ? root : root->Find(c.path);
    if (!t) continue;  // a missing child animates nothing
    GroupKind kind;
    int axis;
    if (c.property == CurveProperty::ComponentField) {
      Component* comp = t->gameObject()->GetComponent(c.component);
      if (!comp) continue;
      Target target;
      target.kind = GroupKind::Field;
      target.component = comp;
      std::string_view f = c.field;
      size_t dot = f.rfind('.');
      static const char axes[] = "xyzw";
      if (dot != std::string_view::npos && dot + 2 == f.size() && std::strchr(axes, f[dot + 1]))
        target.field = std::string(f.substr(0, dot)), target.axis = static_cast<int>(std::strchr(axes, f[dot + 1]) - axes);
      else
        target.field = c.field;
      target.curves.push_back({static_cast<int>(i), target.axis});
      b->targets.push_back(std::move(target));
      continue;
    }
    KindAndAxis(c.property, kind, axis);
    if ((kind == GroupKind::Anchored || kind == GroupKind::Size) && !dynamic_cast<RectTransform*>(t)) continue;
    auto it = std::find_if(b->targets.begin(), b->targets.end(),
                           [&](const Target& x) { return x.kind == kind && x.transform.Get() == t; });
    if (it == b->targets.end()) {
      Target target;
      target.kind = kind;
      target.transform = t;
      b->targets.push_back(std::move(target));
      it = b->targets.end() - 1;
    }
    it->curves.push_back({static_cast<int>(i), axis});
  }
  m_bindings.push_back(std::move(b));
  return *m_bindings.back();
}

void AnimationPlayer::Apply(AnimationState& s, float w) {
  AnimationClip* clip = s.m_clip.get();
  if (!clip || IsNull(m_owner)) return;
  const ClipBindings& b = Bindings(clip);
  m_values.resize(clip->curves().size());
  float t = WrapTime(s.m_time, clip->length(), s.EffectiveWrapMode(m_wrapMode));
  clip->EvaluateCurves(t, m_values.data());
  for (const Target& target : b.targets) {
    if (target.kind == GroupKind::Field) {
      Component* c = target.component.Get();
      if (!c) continue;
      float v = m_values[target.curves[0].first];
      nlohmann::json j;
      if (!ComponentRegistry::GetFieldJson(c, target.field, j)) continue;
      if (target.axis >= 0) {
        static const char* names[] = {"x", "y", "z", "w"};
        if (j.is_object() && j.contains(names[target.axis]) && j[names[target.axis]].is_number())
          j[names[target.axis]] = Lerp(j[names[target.axis]].get<float>(), v, w);
        else if (j.is_array() && static_cast<int>(j.size()) > target.axis && j[target.axis].is_number())
          j[target.axis] = Lerp(j[target.axis].get<float>(), v, w);
        else
          continue;
      } else if (j.is_boolean()) {
        j = v > 0.5f;
      } else if (j.is_number_integer()) {
        j = static_cast<long long>(std::lround(Lerp(j.get<float>(), v, w)));
      } else if (j.is_number()) {
        j = Lerp(j.get<float>(), v, w);
      } else {
        continue;
      }
      ComponentRegistry::SetFieldJson(c, target.field, j);
      continue;
    }
    Transform* tr = target.transform.Get();
    if (!tr) continue;
    switch (target.kind) {
      case GroupKind::Position:
      case GroupKind::Scale:
      case GroupKind::Euler: {
        Vector3 v = target.kind == GroupKind::Position ? tr->localPosition()
                    : target.kind == GroupKind::Scale  ? tr->localScale()
                                                       : tr->localEulerAngles();
        for (auto [ci, axis] : target.curves) v[axis] = Lerp(v[axis], m_values[ci], w);
        if (target.kind == GroupKind::Position) tr->SetLocalPosition(v);
        else if (target.kind == GroupKind::Scale) tr->SetLocalScale(v);
        else tr->SetLocalEulerAngles(v);
        break;
      }
      case GroupKind::Rotation: {
        Quaternion q = tr->localRotation();
        float c[4] = {q.x, q.y, q.z, q.w};
        for (auto [ci, axis] : target.curves) c[axis] = Lerp(c[axis], m_values[ci], w);
        float n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
        if (n > 1e-6f) tr->SetLocalRotation(Quaternion{c[0] / n, c[1] / n, c[2] / n, c[3] / n});
        break;
      }
      case GroupKind::Anchored:
      case GroupKind::Size: {
        auto* rt = static_cast<RectTransform*>(tr);
        Vector2 v = target.kind == GroupKind::Anchored ? rt->anchoredPosition() : rt->sizeDelta();
        for (auto [ci, axis] : target.curves) (axis == 0 ? v.x : v.y) = Lerp(axis == 0 ? v.x : v.y, m_values[ci], w);
        if (target.kind == GroupKind::Anchored) rt->SetAnchoredPosition(v);
        else rt->SetSizeDelta(v);
        break;
      }
      case GroupKind::Active:
        if (w >= 0.5f) tr->gameObject()->SetActive(m_values[target.curves[0].first] > 0.5f);
        break;
      case GroupKind::Field: break;
    }
  }
}

// ---- clips and playing

void AnimationPlayer::AddClip(std::shared_ptr<AnimationClip> clip, std::string name) {
  if (!clip) return;
  if (name.empty()) name = clip->GetName();
  for (auto& s : m_states)
    if (s->m_name == name) {
      s->m_clip = std::move(clip);
      return;
    }
  auto s = std::make_unique<AnimationState>();
  s->m_name = std::move(name);
  s->m_clip = std::move(clip);
  m_states.push_back(std::move(s));
}

void AnimationPlayer::RemoveClip(std::string_view name) {
  m_states.erase(std::remove_if(m_states.begin(), m_states.end(), [&](auto& s) { return s->m_name == name; }),
                 m_states.end());
}

AnimationState* AnimationPlayer::GetState(std::string_view name) const {
  for (auto& s : m_states)
    if (s->m_name == name) return s.get();
  return nullptr;
}
AnimationState* AnimationPlayer::GetStateAt(int i) const {
  return i >= 0 && i < static_cast<int>(m_states.size()) ? m_states[i].get() : nullptr;
}
AnimationClip* AnimationPlayer::GetClip(std::string_view name) const {
  AnimationState* s = GetState(name);
  return s ? s->clip() : nullptr;
}

bool AnimationPlayer::Missing(std::string_view name) const {
  Log::Error("[Animation] no clip '" + std::string(name) + "' on " +
             (m_owner && m_owner->gameObject() ? m_owner->gameObject()->name() : std::string("?")));
  return false;
}

bool AnimationPlayer::Play(std::string_view name) {
  AnimationState* s = GetState(name);
  if (!s) return Missing(name);
  for (auto& o : m_states)
    if (o.get() != s) o->m_enabled = false, o->m_time = 0, o->m_weight = 0, o->m_fadeTarget = -1;
  if (!s->m_enabled) s->m_eventsFromStart = true;
  s->m_enabled = true;
  s->m_weight = 1;
  s->m_fadeTarget = -1;
  return true;
}

bool AnimationPlayer::PlayFrom(std::string_view name, float time) {
  if (!Play(name)) return false;
  GetState(name)->SetTime(time);
  return true;
}

bool AnimationPlayer::CrossFade(std::string_view name, float fadeLength) {
  AnimationState* s = GetState(name);
  if (!s) return Missing(name);
  if (fadeLength <= 0) return Play(name);
  for (auto& o : m_states) {
    if (o.get() == s || !o->m_enabled) continue;
    o->m_fadeTarget = 0;
    o->m_fadeSpeed = 1 / fadeLength;
  }
  if (!s->m_enabled) {
    s->m_enabled = true;
    s->m_weight = 0;
    s->m_time = 0;
    s->m_eventsFromStart = true;
  }
  s->m_fadeTarget = 1;
  s->m_fadeSpeed = 1 / fadeLength;
  return true;
}

void AnimationPlayer::Stop() {
  for (auto& s : m_states) s->m_enabled = false, s->m_time = 0, s->m_fadeTarget = -1;
}
void AnimationPlayer::Stop(std::string_view name) {
  if (AnimationState* s = GetState(name)) s->m_enabled = false, s->m_time = 0, s->m_fadeTarget = -1;
}
void AnimationPlayer::Rewind() {
  for (auto& s : m_states) s->SetTime(0);
}
bool AnimationPlayer::isPlaying() const {
  return std::any_of(m_states.begin(), m_states.end(), [](auto& s) { return s->m_enabled; });
}
bool AnimationPlayer::IsPlaying(std::string_view name) const {
  AnimationState* s = GetState(name);
  return s && s->m_enabled;
}

void AnimationPlayer::Sample() {
  // States fading out first at full weight, then the others blended over them.
  for (auto& s : m_states)
    if (s->m_enabled && s->m_fadeTarget == 0) Apply(*s, 1);
  for (auto& s : m_states)
    if (s->m_enabled && s->m_fadeTarget != 0) Apply(*s, s->m_fadeTarget > 0 ? s->m_weight : 1);
}

void AnimationPlayer::Deliver(const AnimationEvent& e, AnimationState& s) {
  GameObject* go = m_owner->gameObject();
  if (go) {
    for (int i = 0; i < go->componentCount(); ++i)
      if (auto* r = dynamic_cast<AnimationEventReceiver*>(go->GetComponentAtIndex(i))) r->OnAnimationEvent(e, s);
  }
  if (m_listener) m_listener(e, s);
}

void AnimationPlayer::FireEvents(AnimationState& s, float from, float to) {
  AnimationClip* clip = s.m_clip.get();
  if (!clip || clip->events().empty()) return;
  const float len = clip->length();
  const WrapMode mode = s.EffectiveWrapMode(m_wrapMode);
  auto life = m_owner->Life();
  bool inclusive = s.m_eventsFromStart;
  // Copies: a handler may change the clip's event list.
  const std::vector<AnimationEvent> events = clip->events();
  auto alive = [&] { return life->object && s.m_enabled; };
  auto fireRange = [&](float lo, float hi, bool incl, bool reversed, float mirror) {
    // Events whose local time (mirrored for ping-pong's way back) lies in (lo, hi].
    if (!reversed) {
      for (auto& e : events) {
        float t = e.time;
        if ((t > lo || (incl && t == lo)) && t <= hi) {
          Deliver(e, s);
          if (!alive()) return false;
        }
      }
    } else {
      for (size_t k = events.size(); k-- > 0;) {
        float t = mirror - events[k].time;
        if ((t > lo || (incl && t == lo)) && t <= hi) {
          Deliver(events[k], s);
          if (!alive()) return false;
        }
      }
    }
    return true;
  };
  if (to < from) {
    // Playing backwards: events in [to, from), latest first (clamped to the clip).
    float hi = std::min(from, len), lo = std::max(to, 0.0f);
    for (size_t k = events.size(); k-- > 0;) {
      float t = events[k].time;
      if (t >= lo && (t < hi || (inclusive && t == hi))) {
        Deliver(events[k], s);
        if (!alive()) return;
      }
    }
    return;
  }
  if (len <= 0) return;
  if (mode != WrapMode::Loop && mode != WrapMode::PingPong) {
    if (from > len) return;
    fireRange(from, std::min(to, len), inclusive, false, 0);
    return;
  }
  long long k0 = static_cast<long long>(std::floor(from / len));
  long long k1 = static_cast<long long>(std::floor(to / len));
  if (k1 - k0 > AnimationPlayer::kMaxEventLoops) k0 = k1 - AnimationPlayer::kMaxEventLoops;
  for (long long k = k0; k <= k1; ++k) {
    float base = static_cast<float>(k) * len;
    float lo = k == k0 ? std::max(0.0f, from - base) : 0.0f;
    float hi = k == k1 ? to - base : len;
    if (hi < lo) continue;
    bool incl = k == k0 ? inclusive : true;
    bool back = mode == WrapMode::PingPong && (k % 2 != 0);
    if (!fireRange(lo, hi, incl, back, len)) return;
  }
}

void AnimationPlayer::Step(float dt) {
  auto life = m_owner->Life();
  for (size_t i = 0; i < m_states.size(); ++i) {
    AnimationState& s = *m_states[i];
    if (!s.m_enabled) continue;
    if (s.m_fadeTarget >= 0) {
      float step = s.m_fadeSpeed * std::fabs(dt);
      if (s.m_weight < s.m_fadeTarget) s.m_weight = std::min(s.m_fadeTarget, s.m_weight + step);
      else s.m_weight = std::max(s.m_fadeTarget, s.m_weight - step);
      if (s.m_weight == s.m_fadeTarget) {
        if (s.m_fadeTarget == 0) {
          s.m_enabled = false;
          s.m_time = 0;
        }
        s.m_fadeTarget = -1;
        if (!s.m_enabled) continue;
      }
    }
    float from = s.m_time;
    float to = from + dt * s.m_speed;
    s.m_time = to;
    FireEvents(s, from, to);
    if (!life->object) return;
    s.m_eventsFromStart = false;
  }
  Sample();
  // Clips played once stop at their end, after showing their last frame.
  for (auto& s : m_states) {
    if (!s->m_enabled || s->EffectiveWrapMode(m_wrapMode) != WrapMode::Once) continue;
    float len = s->length();
    if ((s->m_speed >= 0 && s->m_time >= len) || (s->m_speed < 0 && s->m_time <= 0)) {
      s->m_enabled = false;
      s->m_time = 0;
      s->m_fadeTarget = -1;
    }
  }
}

// ---- the component

void Animation::SetClip(std::shared_ptr<AnimationClip> clip) {
  m_clip = clip;
  if (clip && !m_player.GetState(clip->GetName())) m_player.AddClip(clip);
}

bool Animation::Play() {
  if (!m_clip) {
    Log::Error("[Animation] no default clip on " + (gameObject() ? gameObject()->name() : std::string("?")));
    return false;
  }
  return m_player.Play(m_clip->GetName());
}

void Animation::OnEnable() {
  if (m_playAutomatically && m_clip && !m_autoPlayed) {
    m_autoPlayed = true;
    Play();
  }
}

void Animation::Update() { m_player.Step(Time::deltaTime()); }

// ---- the animator switch

void Animator::AddState(std::string name, std::shared_ptr<AnimationClip> clip) {
  m_player.AddClip(std::move(clip), std::move(name));
}
bool Animator::HasState(std::string_view name) const { return m_player.GetState(name) != nullptr; }

bool Animator::Play(std::string_view name, float normalizedTime) {
  AnimationState* s = m_player.GetState(name);
  if (!s) {
    Log::Error("[Animator] no state '" + std::string(name) + "' on " +
               (gameObject() ? gameObject()->name() : std::string("?")));
    return false;
  }
  if (s->wrapMode() == WrapMode::Default && (!s->clip() || s->clip()->wrapMode() == WrapMode::Default))
    s->SetWrapMode(WrapMode::ClampForever);  // a state holds its last frame
  m_player.Play(name);
  s->SetNormalizedTime(normalizedTime);
  m_current = std::string(name);
  m_player.Sample();
  return true;
}

float Animator::normalizedTime() const {
  AnimationState* s = m_player.GetState(m_current);
  return s ? s->normalizedTime() : 0;
}

void Animator::Start() {
  if (m_current.empty() && !m_default.empty()) Play(m_default);
}

void Animator::Update() {
  if (m_current.empty()) return;
  m_player.Step(Time::deltaTime() * m_speed);
}

}  // namespace engine
