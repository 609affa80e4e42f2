/*
 * Music goes through one fixed AudioSource and sound effects through pooled ones, all added to the
 * manager's own object. A sound request takes a player, records it in m_ASDict under a new id, and
 * starts it at once from m_CacheClip or later from the asynchronous load callback. A coroutine
 * waits for a non-looping sound to end, then drops the record and recycles the player; StopSound
 * does the same on request. Volume changes reach idle and recorded players, then update the
 * listener and the registered timelines. Players, clips and directors are held as object
 * references and tested before use.
 */
#include "client/scene/AudioManager.h"

#include <algorithm>

#include "client/assets/AssetManager.h"
#include "engine/audio/AudioOutput.h"

namespace hearth {

using engine::audio::AudioClip;
using engine::audio::AudioListener;
using engine::audio::AudioSource;

namespace {
// A function-local static is built on first use, so a module can install its handler even during
// static initialisation.
AudioManager::TimelineAudioMuter& Muter() {
  static AudioManager::TimelineAudioMuter muter;
  return muter;
}
AssetRefer ManagerRefer(const AudioManager* m) { return AssetRefer::Of(m); }
}  // namespace

void AudioManager::SetTimelineAudioMuter(TimelineAudioMuter muter) { Muter() = std::move(muter); }

// curId is left alone: ids keep rising across managers, so an old id cannot match a new sound.
void AudioManager::Init() {
  engine::audio::EnsureOutput();
  m_audioSource = gameObject()->AddComponent<AudioSource>();
  m_audioListener = gameObject()->AddComponent<AudioListener>();
  m_ASPool.clear();
  m_ASDict.clear();
  m_TimeLineList.clear();
  m_CacheClip.clear();
}

// The clip loads before this returns. If the load fails, the player's clip is set to null, so the
// earlier music does not carry on.
void AudioManager::PlayBGM(const std::string& path, bool loop) {
  AssetManager* assets = AssetManager::Instance();
  AudioSource* music = m_audioSource.Get();
  if (!assets || !music) return;
  auto* clip = dynamic_cast<AudioClip*>(assets->LoadAssetSync(ManagerRefer(this), path, "AudioClip", false));
  music->SetClip(clip);
  music->SetLoop(loop);
  music->Play();
}

void AudioManager::ResumeBGM() {
  if (AudioSource* music = m_audioSource.Get()) {
    music->SetEnabled(false);
    music->SetEnabled(true);
  }
}

void AudioManager::StopBGM() {
  if (AudioSource* music = m_audioSource.Get()) music->Stop();
}

// The last recycled player is handed out first, and references to destroyed players are dropped on
// the way. When none is left a new one is added without limit, as poolCount bounds only the idle
// ones.
AudioSource* AudioManager::TakePlayer() {
  while (!m_ASPool.empty()) {
    SourceRef top = m_ASPool.back();
    m_ASPool.pop_back();
    if (AudioSource* live = top.Get()) return live;
  }
  AudioSource* player = gameObject()->AddComponent<AudioSource>();
  player->SetVolume(m_soundVolume);
  return player;
}

int32_t AudioManager::PlaySound(const std::string& path, bool loop, std::function<void()>) {
  AudioSource* player = TakePlayer();
  int32_t id = curId++;
  // Recording comes before loading, so StopSound can cancel a sound whose clip is still on its
  // way: the callback then finds no record.
  m_ASDict[id] = player;
  auto cached = m_CacheClip.find(path);
  if (cached != m_CacheClip.end() && cached->second.Get()) {
    StartSound(id, cached->second.Get(), loop);
    return id;
  }
  AssetManager* assets = AssetManager::Instance();
  if (!assets) return id;
  // The load may finish after this manager is destroyed, so the callback holds a reference it can
  // test instead of a bare this.
  engine::ObjectRef<AudioManager> self(this);
  assets->LoadAssetAsync(ManagerRefer(this), path, "AudioClip",
                         [self, id, path, loop](engine::Object* asset) {
                           AudioManager* m = self.Get();
                           auto* clip = dynamic_cast<AudioClip*>(asset);
                           // A failed load leaves the id recorded with its idle player until StopSound.
                           if (!m || !clip || !m->IsRecorded(id)) return;
                           // Two requests for one path can be loading together. The first to
                           // arrive fills the slot, or refills it if its clip is gone.
                           auto& slot = m->m_CacheClip[path];
                           if (!slot.Get()) slot = clip;
                           m->StartSound(id, clip, loop);
                         },
                         false);
  return id;
}

void AudioManager::StartSound(int32_t id, AudioClip* clip, bool loop) {
  auto it = m_ASDict.find(id);
  if (it == m_ASDict.end()) return;
  AudioSource* player = it->second.Get();
  if (!player) return;
  player->SetVolume(m_soundVolume);
  player->SetClip(clip);
  player->SetLoop(loop);
  player->Play();
  if (!loop) StartCoroutine(WatchSound(id, it->second));
}

// If StopSound ran meanwhile, the player may already serve another id. This id then has no record,
// so the coroutine leaves the player alone.
engine::Routine AudioManager::WatchSound(int32_t id, SourceRef player) {
  while (player.Get() && player->isPlaying()) co_await engine::NextFrame{};
  auto it = m_ASDict.find(id);
  if (it == m_ASDict.end()) co_return;
  AudioSource* p = it->second.Get();
  m_ASDict.erase(it);
  Recycle(p);
}

void AudioManager::StopSound(int32_t soundId) {
  auto it = m_ASDict.find(soundId);
  if (it == m_ASDict.end()) return;
  AudioSource* player = it->second.Get();
  m_ASDict.erase(it);
  if (player) player->Stop();
  Recycle(player);
}

void AudioManager::Recycle(AudioSource* player) {
  if (engine::IsNull(player)) return;
  // A player listed twice could be given to two sounds at once.
  for (auto& p : m_ASPool)
    if (p.Get() == player) return;
  // With four idle players the fifth is kept; with five, the next is destroyed.
  if (m_ASPool.size() <= poolCount - 1) {
    m_ASPool.push_back(player);
    return;
  }
  engine::Object::Destroy(player);
}

AudioSource* AudioManager::GetAudioSource(int32_t soundId) const {
  auto it = m_ASDict.find(soundId);
  return it == m_ASDict.end() ? nullptr : it->second.Get();
}

void AudioManager::SetMusicVolume(float v) {
  m_musicVolume = v;
  if (AudioSource* music = m_audioSource.Get()) music->SetVolume(v);
  CheckAudioListenerMute();
}

void AudioManager::SetSoundVolume(float v) {
  m_soundVolume = v;
  for (auto& p : m_ASPool)
    if (AudioSource* s = p.Get()) s->SetVolume(v);
  for (auto& [id, p] : m_ASDict)
    if (AudioSource* s = p.Get()) s->SetVolume(v);
  CheckAudioListenerMute();
}

void AudioManager::SetVisibleTimeLineSound(bool visible) {
  m_visibleTimeLineSound = visible;
  UpdateTimeLineSoundState();
}

void AudioManager::CheckAudioListenerMute() {
  // Either volume is enough: music 0 with sound 0.3 keeps the listener on.
  if (AudioListener* l = m_audioListener.Get()) l->SetEnabled(m_musicVolume > 0 || m_soundVolume > 0);
  UpdateTimeLineSoundState();
}

// The same director added twice gets two entries, and each removal takes out one.
void AudioManager::AddTimelineAudioTrack(engine::Object* director) {
  if (engine::IsNull(director)) return;
  m_TimeLineList.emplace_back(director);
  UpdateTimeLineSoundState(director);
}

void AudioManager::RemoveTimelineAudioTrack(engine::Object* director) {
  for (auto it = m_TimeLineList.begin(); it != m_TimeLineList.end(); ++it)
    if (it->Get() == director) {
      m_TimeLineList.erase(it);
      return;
    }
}

void AudioManager::UpdateTimeLineSoundState() {
  // Going backwards, an erase shifts only entries already visited.
  for (size_t i = m_TimeLineList.size(); i-- > 0;) {
    engine::Object* director = m_TimeLineList[i].Get();
    if (!director) m_TimeLineList.erase(m_TimeLineList.begin() + static_cast<std::ptrdiff_t>(i));
    else UpdateTimeLineSoundState(director);
  }
}

void AudioManager::UpdateTimeLineSoundState(engine::Object* director) {
  if (engine::IsNull(director) || !Muter()) return;
  // Timelines follow the sound volume and the visibility switch; the music volume has no say.
  Muter()(director, m_soundVolume <= 0 || !m_visibleTimeLineSound);
}

}  // namespace hearth
