/*
 * Turns tween, animation and spine events into AudioManager sounds and remembers the returned ids.
 * The tween and spine entry points offer the event to every PlayingAudioClip on the object, and
 * each decides from its own fields whether it matches; a match ends in the PlaySound() without
 * arguments. OnDestroy then stops whatever is still recorded under those ids.
 */
#include "client/scene/PlayingAudioClip.h"

#include "client/scene/AudioManager.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"

namespace hearth {

namespace {
std::string SoundPath(const std::string& name) {
  // "click" becomes "Assets/Res/Audio/click.ogg". The format must keep its "{0}", or find returns
  // npos and replace throws.
  std::string path = AudioManager::SoundPathFormat;
  return path.replace(path.find("{0}"), 3, name);
}
}  // namespace

void PlayingAudioClip::PlaySound() {
  if (m_audioName.empty()) return;
  AudioManager* m = AudioManager::Instance();
  if (!m) return;
  // The id stays listed after the sound has ended; StopSound ignores ids it no longer knows.
  m_playingSoundIds.push_back(m->PlaySound(SoundPath(m_audioName), false));
}

void PlayingAudioClip::PlaySound(AudioEventType aType, const AudioEventArgs& args) {
  if (m_audioName.empty()) return;
  switch (aType) {
    case AudioEventType::Spine:
      if (!spineAnimationName.empty() && args.name == spineAnimationName) PlaySound();
      break;
    case AudioEventType::Animation: {
      // PlaySound() reads m_audioName, so the event's name is swapped in for the call and the
      // configured one put back. The configured name must still be non-empty, or the check at the
      // top returns first.
      std::string configured = m_audioName;
      m_audioName = args.name;
      PlaySound();
      m_audioName = std::move(configured);
      break;
    }
    case AudioEventType::Tween: {
      engine::Vector3 d = args.position - tweenPos;
      // The squared distance limit means within 0.00001 units: an offset of 0.001 gives 1e-6 and
      // does not match.
      if (args.trigger == tweenTrigger && d.x * d.x + d.y * d.y + d.z * d.z < 1e-10f) PlaySound();
      break;
    }
    default: break;
  }
}

void PlayingAudioClip::PlayAll(AudioEventType type, const AudioEventArgs& args) {
  engine::GameObject* go = gameObject();
  if (!go) return;
  for (PlayingAudioClip* c : go->GetComponents<PlayingAudioClip>())
    if (!engine::IsNull(c)) c->PlaySound(type, args);
}

void PlayingAudioClip::PlayTweenSound(TweenTrigger trigger, engine::Vector3 pos) {
  PlayAll(AudioEventType::Tween, AudioEventArgs{"", pos, trigger});
}

void PlayingAudioClip::PlaySpineSound(const std::string& aniName) {
  PlayAll(AudioEventType::Spine, AudioEventArgs{aniName, {}, TweenTrigger::Start});
}

void PlayingAudioClip::PlaySpineSound(const std::string& aniName, const std::string&) { PlaySpineSound(aniName); }

void PlayingAudioClip::PlayAnimationSound(const std::string& clipName) {
  PlaySound(AudioEventType::Animation, AudioEventArgs{clipName, {}, TweenTrigger::Start});
}

void PlayingAudioClip::OnDestroy() {
  // IsNull is asked first, so Instance() is not called when no manager exists.
  if (m_playingSoundIds.empty() || AudioManager::IsNull()) return;
  AudioManager* m = AudioManager::Instance();
  if (!m) return;
  for (int32_t id : m_playingSoundIds) m->StopSound(id);
  m_playingSoundIds.clear();
}

namespace {
// The lambda runs once during static initialisation; the bool exists only to trigger it.
const bool g_registered = [] {
  engine::ComponentRegistry::Register<PlayingAudioClip>("PlayingAudioClip")
      .Field("m_audioName", &PlayingAudioClip::m_audioName)
      .Enum("playingType", &PlayingAudioClip::playingType,
            {{"Normal", AudioEventType::Normal}, {"Tween", AudioEventType::Tween},
             {"Animation", AudioEventType::Animation}, {"Spine", AudioEventType::Spine}})
      .Field("tweenPos", &PlayingAudioClip::tweenPos)
      .Enum("tweenTrigger", &PlayingAudioClip::tweenTrigger, {{"Start", TweenTrigger::Start}, {"End", TweenTrigger::End}})
      .Field("spineAnimationName", &PlayingAudioClip::spineAnimationName);
  return true;
}();
}  // namespace

}  // namespace hearth
