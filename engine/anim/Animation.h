#pragma once
// The legacy animation component: named states over shared clips, played by
// name (optionally from a time), with speed, wrap modes, cross-fades, sampling
// at a time, and clip events delivered to the object's components.
//
// Order per frame (in Update): advance the playing states, fire the events
// passed (every loop of a large delta, at most kMaxEventLoops), then sample.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimationClip.h"
#include "engine/core/Component.h"

namespace engine {

class Animation;
class AnimationState;

// Components that want clip events implement this; every one on the animated
// object receives each event in order.
class AnimationEventReceiver {
 public:
  virtual ~AnimationEventReceiver() = default;
  virtual void OnAnimationEvent(const AnimationEvent& e, AnimationState& state) = 0;
};

class AnimationState {
 public:
  const std::string& name() const { return m_name; }
  AnimationClip* clip() const { return m_clip.get(); }
  const std::shared_ptr<AnimationClip>& clipShared() const { return m_clip; }
  float length() const { return m_clip ? m_clip->length() : 0; }
  // Unwrapped play time; the sampled time is wrapped by the wrap mode.
  float time() const { return m_time; }
  void SetTime(float t);
  float normalizedTime() const { return length() > 0 ? m_time / length() : 0; }
  void SetNormalizedTime(float t) { SetTime(t * length()); }
  float speed() const { return m_speed; }
  void SetSpeed(float s) { m_speed = s; }
  float weight() const { return m_weight; }
  void SetWeight(float w) { m_weight = w; }
  bool enabled() const { return m_enabled; }
  void SetEnabled(bool e) { m_enabled = e; }
  WrapMode wrapMode() const { return m_wrapMode; }
  void SetWrapMode(WrapMode m) { m_wrapMode = m; }
  // The wrap mode in force: the state's, else the clip's, else the component's.
  WrapMode EffectiveWrapMode(WrapMode componentMode) const;

 private:
  friend class AnimationPlayer;
  std::string m_name;
  std::shared_ptr<AnimationClip> m_clip;
  float m_time = 0;
  float m_speed = 1;
  float m_weight = 0;
  bool m_enabled = false;
  WrapMode m_wrapMode = WrapMode::Default;
  bool m_eventsFromStart = true;  // events at the state's start time fire on its first advance
  float m_fadeTarget = -1;        // cross-fade: weight heading to this (or -1)
  float m_fadeSpeed = 0;
};

// The playing machinery shared by Animation and Animator: states, cross-fades,
// events and sampling onto a root object and its children.
class AnimationPlayer {
 public:
  static constexpr int kMaxEventLoops = 64;
  explicit AnimationPlayer(Component* owner);
  ~AnimationPlayer();

  void AddClip(std::shared_ptr<AnimationClip> clip, std::string name = "");
  void RemoveClip(std::string_view name);
  AnimationClip* GetClip(std::string_view name) const;
  int GetClipCount() const { return static_cast<int>(m_states.size()); }
  AnimationState* GetState(std::string_view name) const;
  AnimationState* GetStateAt(int index) const;
  WrapMode wrapMode() const { return m_wrapMode; }
  void SetWrapMode(WrapMode m) { m_wrapMode = m; }

  bool Play(std::string_view name);
  bool PlayFrom(std::string_view name, float time);
  bool CrossFade(std::string_view name, float fadeLength);
  void Stop();
  void Stop(std::string_view name);
  void Rewind();
  bool isPlaying() const;
  bool IsPlaying(std::string_view name) const;
  void Sample();
  void Step(float dt);
  void SetEventListener(std::function<void(const AnimationEvent&, AnimationState&)> listener) {
    m_listener = std::move(listener);
  }

 private:
  struct Target;
  struct ClipBindings;
  const ClipBindings& Bindings(AnimationClip* clip);
  void Apply(AnimationState& s, float weight);
  void FireEvents(AnimationState& s, float from, float to);
  void Deliver(const AnimationEvent& e, AnimationState& s);
  bool Missing(std::string_view name) const;

  Component* m_owner;
  std::vector<std::unique_ptr<AnimationState>> m_states;
  WrapMode m_wrapMode = WrapMode::Default;
  std::function<void(const AnimationEvent&, AnimationState&)> m_listener;
  std::vector<std::unique_ptr<ClipBindings>> m_bindings;
  std::vector<float> m_values;  // scratch for one clip's curve values
};

class Animation : public Behaviour {
 public:
  static constexpr int kMaxEventLoops = AnimationPlayer::kMaxEventLoops;
  const char* TypeName() const override { return "Animation"; }

  // Clips by name (a clip with the name of an existing one replaces it).
  void AddClip(std::shared_ptr<AnimationClip> clip, std::string name = "") { m_player.AddClip(std::move(clip), std::move(name)); }
  void RemoveClip(std::string_view name) { m_player.RemoveClip(name); }
  AnimationClip* GetClip(std::string_view name) const { return m_player.GetClip(name); }
  int GetClipCount() const { return m_player.GetClipCount(); }
  AnimationState* GetState(std::string_view name) const { return m_player.GetState(name); }
  AnimationState* GetStateAt(int index) const { return m_player.GetStateAt(index); }

  // The default clip: played by Play() and playAutomatically. Setting it adds it.
  AnimationClip* clip() const { return m_clip.get(); }
  void SetClip(std::shared_ptr<AnimationClip> clip);
  bool playAutomatically() const { return m_playAutomatically; }
  void SetPlayAutomatically(bool v) { m_playAutomatically = v; }
  WrapMode wrapMode() const { return m_player.wrapMode(); }
  void SetWrapMode(WrapMode m) { m_player.SetWrapMode(m); }

  // Plays the clip from its current time (0 if it was stopped), stopping the
  // others. False when there is no such clip (an error is logged).
  bool Play();
  bool Play(std::string_view name) { return m_player.Play(name); }
  // Plays from `time` seconds into the clip.
  bool PlayFrom(std::string_view name, float time) { return m_player.PlayFrom(name, time); }
  // Fades the clip in over `fadeLength` seconds and the others out.
  bool CrossFade(std::string_view name, float fadeLength = 0.3f) { return m_player.CrossFade(name, fadeLength); }
  void Stop() { m_player.Stop(); }
  void Stop(std::string_view name) { m_player.Stop(name); }
  void Rewind() { m_player.Rewind(); }
  bool isPlaying() const { return m_player.isPlaying(); }
  bool IsPlaying(std::string_view name) const { return m_player.IsPlaying(name); }
  // Writes the playing states' values at their current times without advancing.
  void Sample() { m_player.Sample(); }
  // Advances by `dt` seconds (Update calls it with the frame's game delta).
  void Step(float dt) { m_player.Step(dt); }
  // Called with every event fired (after the receivers); for script bridges.
  void SetEventListener(std::function<void(const AnimationEvent&, AnimationState&)> listener) {
    m_player.SetEventListener(std::move(listener));
  }

  void Update() override;
  void OnEnable() override;
  static void RegisterType();

 private:
  friend struct AnimationFields;
  AnimationPlayer m_player{this};
  std::shared_ptr<AnimationClip> m_clip;
  bool m_playAutomatically = true;
  bool m_autoPlayed = false;
  std::string m_defaultName;  // default clip named by a template before its clip arrived
};

// The animator switch: a state machine component holding named states (each a
// clip). While enabled it drives its object from the current state; disabled,
// it writes nothing, so tweens can take over the same values.
class Animator : public Behaviour {
 public:
  const char* TypeName() const override { return "Animator"; }
  void AddState(std::string name, std::shared_ptr<AnimationClip> clip);
  bool HasState(std::string_view name) const;
  // Switches to the state from `normalizedTime` (0..1 of its clip). False for unknown states.
  bool Play(std::string_view name, float normalizedTime = 0);
  const std::string& currentState() const { return m_current; }
  float normalizedTime() const;
  float speed() const { return m_speed; }
  void SetSpeed(float s) { m_speed = s; }
  const std::string& defaultState() const { return m_default; }
  void SetDefaultState(std::string s) { m_default = std::move(s); }

  void Start() override;
  void Update() override;
  static void RegisterType();

 private:
  friend struct AnimatorFields;
  AnimationPlayer m_player{this};
  std::string m_current, m_default;
  float m_speed = 1;
};

}  // namespace engine
