// Script binding: CS.AudioManager, and the engine audio types it hands out
// (CS.Engine.AudioSource, CS.Engine.AudioClip, CS.Engine.AudioListener).
#include "client/scene/AudioManager.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {
using engine::audio::AudioClip;
using engine::audio::AudioListener;
using engine::audio::AudioSource;

// A member pointer carries no default arguments, so each argument count that scripts may use gets
// a function of its own. Without a second argument the sound plays once.
int32_t PlaySound1(AudioManager& m, const std::string& path) { return m.PlaySound(path, false); }
int32_t PlaySound2(AudioManager& m, const std::string& path, bool loop) { return m.PlaySound(path, loop); }
// The callback (any value) is accepted and not used.
int32_t PlaySound3(AudioManager& m, const std::string& path, bool loop, luabind::Value) { return m.PlaySound(path, loop); }
}  // namespace

// These types are registered so that scripts can use what GetAudioSource returns and the clip
// behind it.
LUABIND_REGISTER(EngineAudio) {
  // The four properties have getters only, so a script can read a clip's format but not assign to
  // it.
  luabind::Class<AudioClip>("Engine.AudioClip")
      .Base<engine::Object>()
      .Property<&AudioClip::length>("length")
      .Property<&AudioClip::samples>("samples")
      .Property<&AudioClip::channels>("channels")
      .Property<&AudioClip::frequency>("frequency");

  // Scripts act on the player directly here, past the manager's bookkeeping. A volume set this way
  // lasts until the next SetSoundVolume or SetMusicVolume call covering that player. Stopping a
  // non-looping sound lets its watcher return the player to the pool, where another sound may take
  // it, so a script should look the player up by id again instead of keeping it.
  luabind::Class<AudioSource>("Engine.AudioSource")
      .Base<engine::Behaviour>()
      .Method<&AudioSource::Play>("Play")
      .Method<&AudioSource::Stop>("Stop")
      .Method<&AudioSource::Pause>("Pause")
      .Method<&AudioSource::UnPause>("UnPause")
      .Property<&AudioSource::isPlaying>("isPlaying")
      .Property("clip", [](const AudioSource& s) { return s.clip(); },
                [](AudioSource& s, AudioClip* c) { s.SetClip(c); })
      .Property<&AudioSource::loop, &AudioSource::SetLoop>("loop")
      .Property<&AudioSource::volume, &AudioSource::SetVolume>("volume")
      .Property<&AudioSource::mute, &AudioSource::SetMute>("mute")
      .Property<&AudioSource::playOnAwake, &AudioSource::SetPlayOnAwake>("playOnAwake")
      .Property<&AudioSource::time, &AudioSource::SetTime>("time")
      .Property<&AudioSource::timeSamples, &AudioSource::SetTimeSamples>("timeSamples");

  // Volume and pause are static, one setting for the whole output, and separate from the enabled
  // flag that CheckAudioListenerMute switches on the manager's own listener.
  luabind::Class<AudioListener>("Engine.AudioListener")
      .Base<engine::Behaviour>()
      .StaticProperty<&AudioListener::volume, &AudioListener::SetVolume>("volume")
      .StaticProperty<&AudioListener::pause, &AudioListener::SetPause>("pause");
}

// Both ways of changing a volume, the property and the Set method, end in the same setter, so each
// also updates the listener and the timelines. UpdateTimeLineSoundState is bound through lambdas
// because its two overloads make a plain member pointer ambiguous.
LUABIND_REGISTER(AudioManager) {
  luabind::Class<AudioManager>("AudioManager")
      .Base<engine::Behaviour>()
      .StaticProperty<&AudioManager::Instance>("Instance")
      .Method<&AudioManager::PlayBGM>("PlayBGM")
      .Method<&AudioManager::ResumeBGM>("ResumeBGM")
      .Method<&AudioManager::StopBGM>("StopBGM")
      .Method("PlaySound", &PlaySound1)
      .Method("PlaySound", &PlaySound2)
      .Method("PlaySound", &PlaySound3)
      .Method<&AudioManager::StopSound>("StopSound")
      .Method<&AudioManager::GetAudioSource>("GetAudioSource")
      .Method<&AudioManager::SetMusicVolume>("SetMusicVolume")
      .Method<&AudioManager::SetSoundVolume>("SetSoundVolume")
      .Method<&AudioManager::AddTimelineAudioTrack>("AddTimelineAudioTrack")
      .Method<&AudioManager::RemoveTimelineAudioTrack>("RemoveTimelineAudioTrack")
      .Method("UpdateTimeLineSoundState", [](AudioManager& m) { m.UpdateTimeLineSoundState(); })
      .Method("UpdateTimeLineSoundState", [](AudioManager& m, engine::Object* d) { m.UpdateTimeLineSoundState(d); })
      .Method<&AudioManager::CheckAudioListenerMute>("CheckAudioListenerMute")
      .Property<&AudioManager::MusicVolume, &AudioManager::SetMusicVolume>("MusicVolume")
      .Property<&AudioManager::SoundVolume, &AudioManager::SetSoundVolume>("SoundVolume")
      .Property<&AudioManager::VisibleTimeLineSound, &AudioManager::SetVisibleTimeLineSound>("VisibleTimeLineSound");
}

}  // namespace hearth
