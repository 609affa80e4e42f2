#pragma once
// Music and sound effects by asset address: one music player, sound players
// taken from a pool of at most five idle ones, a cache of loaded clips, music
// and sound volumes, the listener switch, and the mute state of the audio
// tracks of registered cutscene timelines. Lives on the "Singleton" object.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/script/Singleton.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"

namespace hearth {

class AudioManager : public SingletonMono<AudioManager> {
 public:
  static constexpr int32_t poolCount = 5;
  // The address form of named sound effects.
  static constexpr const char* SoundPathFormat = "Assets/Res/Audio/{0}.ogg";

  // How a timeline player's audio output tracks are muted or unmuted, with the
  // playback graph rebuilt afterwards. The timeline module installs it; until
  // then registered players are only kept (and pruned) in the list.
  using TimelineAudioMuter = std::function<void(engine::Object* director, bool muted)>;
  static void SetTimelineAudioMuter(TimelineAudioMuter muter);

  const char* TypeName() const override { return "AudioManager"; }

  void PlayBGM(const std::string& path, bool loop);
  void ResumeBGM();
  void StopBGM();
  // The callback is accepted for scripts' sake and not used.
  int32_t PlaySound(const std::string& path, bool loop, std::function<void()> callback = {});
  void StopSound(int32_t soundId);
  engine::audio::AudioSource* GetAudioSource(int32_t soundId) const;

  float MusicVolume() const { return m_musicVolume; }
  void SetMusicVolume(float v);
  float SoundVolume() const { return m_soundVolume; }
  void SetSoundVolume(float v);
  bool VisibleTimeLineSound() const { return m_visibleTimeLineSound; }
  void SetVisibleTimeLineSound(bool visible);

  void AddTimelineAudioTrack(engine::Object* director);
  void RemoveTimelineAudioTrack(engine::Object* director);
  void UpdateTimeLineSoundState();
  void UpdateTimeLineSoundState(engine::Object* director);
  void CheckAudioListenerMute();

  // Diagnostics and tests.
  engine::audio::AudioSource* MusicSource() const { return m_audioSource.Get(); }
  engine::audio::AudioListener* Listener() const { return m_audioListener.Get(); }
  size_t PoolSize() const { return m_ASPool.size(); }
  size_t PlayingCount() const { return m_ASDict.size(); }
  size_t CachedClipCount() const { return m_CacheClip.size(); }
  size_t TimelineCount() const { return m_TimeLineList.size(); }
  static int32_t NextSoundId() { return curId; }

 protected:
  void Init() override;

 private:
  using SourceRef = engine::ObjectRef<engine::audio::AudioSource>;
  engine::audio::AudioSource* TakePlayer();
  void StartSound(int32_t id, engine::audio::AudioClip* clip, bool loop);
  void Recycle(engine::audio::AudioSource* player);
  engine::Routine WatchSound(int32_t id, SourceRef player);
  bool IsRecorded(int32_t id) const { return m_ASDict.count(id) != 0; }

  SourceRef m_audioSource;
  std::vector<SourceRef> m_ASPool;
  std::map<int32_t, SourceRef> m_ASDict;
  std::map<std::string, engine::ObjectRef<engine::audio::AudioClip>> m_CacheClip;
  std::vector<engine::ObjectRef<engine::Object>> m_TimeLineList;
  static inline int32_t curId = 0;
  engine::ObjectRef<engine::audio::AudioListener> m_audioListener;
  float m_musicVolume = 1.f;
  bool m_visibleTimeLineSound = true;
  float m_soundVolume = 1.f;
};

}  // namespace hearth
