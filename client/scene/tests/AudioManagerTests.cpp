// The audio manager and the sound trigger component, headless through the null
// output, with clips loaded by address from a small content folder.
#include <gtest/gtest.h>

#include "client/assets/AssetManager.h"
#include "client/boot/GameDefine.h"
#include "client/scene/AudioManager.h"
#include "client/scene/PlayingAudioClip.h"
#include "client/script/LuaManager.h"
#include "engine/audio/AudioOutput.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "lib/assetpkg/PackageManager.h"
#include "lib/luabind/State.h"

namespace hearth {
namespace {

using engine::audio::AudioSource;

constexpr const char* kClick = "Assets/Res/Audio/click.wav";  // 0.05 s mono at 0.5
constexpr const char* kMusic = "Assets/Res/Audio/music.wav";  // 0.02 s stereo at 0.25

// Each test gets a fresh engine, a content folder, an output whose samples can be captured, and a
// clock that moves only in Step. At 48000 samples per second, one step of 1/60 s mixes 800 frames,
// the number behind the step counts and capture sizes below.
class AudioManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Log::Reset();
    engine::Log::SetConsoleEnabled(false);
    engine::ApplicationOptions o;
    o.dataPath = ::testing::TempDir();
    o.persistentDataPath = ::testing::TempDir() + "hearth_scene_writable";
    engine::Application::Configure(o);
    engine::Application::SetPlaying(true);
    // The real-time clock reads m_clock, so timing does not depend on the speed of the machine.
    engine::Time::SetRealClock([this] { return m_clock; });
    GameDefine::ResetForTests();
    assetpkg::PackageManager::Destroy();
    m_out = dynamic_cast<engine::audio::NullAudioOutput*>(&engine::audio::StartOutput(false));
    engine::audio::AudioListener::SetVolume(1);
    // The handler is static and would otherwise carry over from one test to the next.
    AudioManager::SetTimelineAudioMuter({});
    AssetManager::SetContentFolder("tests/data/content", true);
    bool ok = false, done = false;
    AssetManager::Instance()->InitAssets([&](bool r) { ok = r, done = true; });
    // Initialisation reports through its callback while the engine steps. ok stays false both when
    // it fails and when it has not finished after 40 steps.
    for (int i = 0; i < 40 && !done; ++i) Step();
    ASSERT_TRUE(ok);
    m = AudioManager::Instance();
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override {
    AudioManager::SetTimelineAudioMuter({});
    engine::Engine::Reset();
    assetpkg::PackageManager::Destroy();
    engine::audio::StopOutput();
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // The clock advances before the engine runs, by the same 1/60 s that is passed as frame
      // time.
      m_clock += 1.0 / 60;
      engine::Engine::Instance().Step(1.f / 60);
    }
  }
  // Steps until the sound's player is playing (the clip loads asynchronously).
  AudioSource* Started(int32_t id) {
    // The state is checked before stepping, so a sound started from the cache is returned without
    // losing a frame of it.
    for (int i = 0; i < 20; ++i) {
      AudioSource* s = m->GetAudioSource(id);
      if (s && s->isPlaying()) return s;
      Step();
    }
    return nullptr;
  }
  // Samples are interleaved left and right, so the second from the end is the left one of the last
  // frame. -9 lies outside any sample value and marks an empty capture.
  float LastLeft() const { return m_out->Captured().empty() ? -9.f : m_out->Captured().end()[-2]; }
  // The music player is counted too, hence the "1 +" in the expectations.
  int Players() const { return static_cast<int>(m->gameObject()->GetComponents<AudioSource>().size()); }

  AudioManager* m = nullptr;
  engine::audio::NullAudioOutput* m_out = nullptr;
  double m_clock = 0;
};

TEST_F(AudioManagerTest, InitAddsMusicPlayerAndListenerToTheSingletonObject) {
  EXPECT_EQ(m->gameObject()->name(), "Singleton");
  ASSERT_NE(m->MusicSource(), nullptr);
  ASSERT_NE(m->Listener(), nullptr);
  EXPECT_EQ(m->Listener()->gameObject(), m->gameObject());
  EXPECT_EQ(Players(), 1);
  EXPECT_EQ(m->PoolSize(), 0u);
}

TEST_F(AudioManagerTest, SoundPlaysForItsLengthAndItsPlayerReturnsToThePool) {
  // curId is static and runs on from earlier tests, so ids are compared with a starting value and
  // not with 0.
  int32_t first = AudioManager::NextSoundId();
  int32_t id = m->PlaySound(kClick, false);
  EXPECT_EQ(id, first);
  EXPECT_EQ(AudioManager::NextSoundId(), first + 1);
  AudioSource* s = Started(id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(m->CachedClipCount(), 1u);
  Step(4);  // 0.05 s = 2400 frames = 3 frames of 800, then one frame to notice
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(m->GetAudioSource(id), nullptr);
  EXPECT_EQ(m->PlayingCount(), 0u);
  EXPECT_EQ(m->PoolSize(), 1u);
  // The next sound reuses that player and starts at once from the cache.
  int32_t again = m->PlaySound(kClick, false);
  EXPECT_EQ(m->GetAudioSource(again), s);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(m->PoolSize(), 0u);
  EXPECT_EQ(Players(), 2);
  m->StopSound(id);  // finished long ago: nothing
  EXPECT_TRUE(s->isPlaying());
}

TEST_F(AudioManagerTest, SixSoundsEndingAtOnceLeaveFivePlayersInThePool) {
  // One sound is played first to fill the cache. The six below then start in the same frame and so
  // end in the same frame.
  m->PlaySound(kClick, false);
  Step(3);  // cached
  Step(3);
  ASSERT_EQ(m->PlayingCount(), 0u);
  std::vector<int32_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(m->PlaySound(kClick, false));
  for (int32_t id : ids) ASSERT_TRUE(m->GetAudioSource(id)->isPlaying());
  // One of the six players comes out of the pool and five are new; the music player makes seven.
  EXPECT_EQ(Players(), 1 + 6);
  // All six are recycled in one frame: the first five fill the pool and the last finds it full.
  Step(5);
  EXPECT_EQ(m->PlayingCount(), 0u);
  EXPECT_EQ(m->PoolSize(), 5u);
  Step();  // the sixth player is destroyed at the end of the frame
  EXPECT_EQ(Players(), 1 + 5);
}

TEST_F(AudioManagerTest, VolumesScaleTheMixedSamples) {
  m_out->Capture(800 * 8);
  m->SetSoundVolume(0.5f);
  // The sound loops so that it is still audible at every later capture.
  AudioSource* s = Started(m->PlaySound(kClick, true));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->volume(), 0.5f);
  m_out->Capture(800);
  Step();
  // Clip level 0.5 times volume 0.5.
  EXPECT_FLOAT_EQ(LastLeft(), 0.25f);
  m->PlayBGM(kMusic, true);
  m->MusicVolume(), m->SetMusicVolume(0.4f);
  m_out->Capture(800);
  Step();
  // The music adds its level 0.25 times volume 0.4, which is 0.1.
  EXPECT_FLOAT_EQ(LastLeft(), 0.25f + 0.1f);
  m->SoundVolume(), m->SetSoundVolume(0.f);
  EXPECT_EQ(s->volume(), 0.f);
  m_out->Capture(800);
  Step();
  // With the sound volume at 0 its player goes on silently, and only the music's 0.1 remains.
  EXPECT_FLOAT_EQ(LastLeft(), 0.1f);
}

TEST_F(AudioManagerTest, LoopedMusicKeepsGoingAcrossFramesAndRestarts) {
  m->PlayBGM(kMusic, true);
  AudioSource* music = m->MusicSource();
  ASSERT_TRUE(music->isPlaying());
  m_out->Capture(800 * 120);
  // 120 steps mix 96000 frames, or 100 passes of the 960-frame clip.
  Step(120);  // two seconds of a 0.02 s clip
  EXPECT_TRUE(music->isPlaying());
  // Both channels hold a constant 0.25, so a gap or click where the clip wraps would show as a
  // different value.
  for (float v : m_out->Captured()) ASSERT_FLOAT_EQ(v, 0.25f);
  m->ResumeBGM();
  EXPECT_TRUE(music->isPlaying());
  EXPECT_EQ(music->timeSamples(), 0);
  m->StopBGM();
  EXPECT_FALSE(music->isPlaying());
  // The same player takes the new clip without looping; its 2400 frames are over within three
  // steps.
  m->PlayBGM(kClick, false);
  Step(4);
  EXPECT_FALSE(music->isPlaying());
}

TEST_F(AudioManagerTest, MissingOrCorruptClipLeavesItsIdWithAnIdlePlayerUntilStopSound) {
  for (const char* path : {"Assets/Res/Audio/none.ogg", "Assets/Res/Audio/broken.ogg"}) {
    SCOPED_TRACE(path);
    int32_t id = m->PlaySound(path, false);
    Step(10);
    AudioSource* s = m->GetAudioSource(id);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->clip(), nullptr);
    m->StopSound(id);
    EXPECT_EQ(m->GetAudioSource(id), nullptr);
    // The count is 1 on both passes, because the second path reuses the player that the first one
    // gave back.
    EXPECT_EQ(m->PoolSize(), 1u);
  }
  // A failed load stores nothing, so the next request for that path loads again.
  EXPECT_EQ(m->CachedClipCount(), 0u);
  // Music takes the synchronous path, where the failed load arrives as a null clip.
  m->PlayBGM("Assets/Res/Audio/broken.ogg", true);
  EXPECT_FALSE(m->MusicSource()->isPlaying());
}

TEST_F(AudioManagerTest, OggClipLoadsByAddressAndPlays) {
  AudioSource* s = Started(m->PlaySound("Assets/Res/Audio/tone.ogg", false));
  ASSERT_NE(s, nullptr);
  EXPECT_NEAR(s->clip()->length(), 0.25f, 0.002f);
  // 0.25 s is 12000 frames, or 15 steps; the other two leave room for rounding in the length and
  // for the watcher to notice the end.
  Step(17);
  EXPECT_EQ(m->PlayingCount(), 0u);
}

TEST_F(AudioManagerTest, LoopingSoundStaysRecordedUntilStopSound) {
  int32_t id = m->PlaySound(kClick, true);
  ASSERT_NE(Started(id), nullptr);
  // Half a second is ten times the length of the clip.
  Step(30);
  ASSERT_NE(m->GetAudioSource(id), nullptr);
  EXPECT_TRUE(m->GetAudioSource(id)->isPlaying());
  m->StopSound(id);
  EXPECT_EQ(m->GetAudioSource(id), nullptr);
  EXPECT_EQ(m->PoolSize(), 1u);
}

TEST_F(AudioManagerTest, StoppingBeforeTheClipArrivesKeepsThePlayerIdle) {
  int32_t id = m->PlaySound(kClick, false);
  // No step has run since the request, so the clip has not been delivered when the id is removed.
  m->StopSound(id);
  Step(5);
  EXPECT_EQ(m->PoolSize(), 1u);
  // The last source is the sound's player, added after the music player from Init.
  EXPECT_FALSE(m->gameObject()->GetComponents<AudioSource>().back()->isPlaying());
  // The callback returns on the missing id before it reaches the cache.
  EXPECT_EQ(m->CachedClipCount(), 0u);
}

TEST_F(AudioManagerTest, ListenerIsOnWhileEitherVolumeIsAboveZero) {
  m->SetMusicVolume(0);
  EXPECT_TRUE(m->Listener()->enabled());
  m->SetSoundVolume(0);
  EXPECT_FALSE(m->Listener()->enabled());
  m->SetSoundVolume(0.3f);
  EXPECT_TRUE(m->Listener()->enabled());
  // The same check with the roles exchanged: sound off, music alone above zero.
  m->SetSoundVolume(0);
  m->SetMusicVolume(0.1f);
  EXPECT_TRUE(m->Listener()->enabled());
}

// Stands in for a timeline player until the timeline module exists.
struct StandInTimeline : engine::Behaviour {
  bool muted = false;
  // Counts handler calls, which tells a repeated update from no update when the mute value is the
  // same.
  int rebuilds = 0;
};

TEST_F(AudioManagerTest, TimelineAudioTracksFollowTheSoundSettings) {
  AudioManager::SetTimelineAudioMuter([](engine::Object* d, bool muted) {
    auto* t = dynamic_cast<StandInTimeline*>(d);
    t->muted = muted;
    ++t->rebuilds;
  });
  auto* a = engine::GameObject::Create("cutA")->AddComponent<StandInTimeline>();
  auto* b = engine::GameObject::Create("cutB")->AddComponent<StandInTimeline>();
  m->AddTimelineAudioTrack(a);
  EXPECT_EQ(a->rebuilds, 1);  // applied at once
  EXPECT_FALSE(a->muted);
  // Adding b applies the state to b alone; the volume change that follows goes through the whole
  // list.
  m->AddTimelineAudioTrack(b);
  m->SetSoundVolume(0);
  EXPECT_TRUE(a->muted);
  EXPECT_TRUE(b->muted);
  m->SetSoundVolume(1);
  EXPECT_FALSE(a->muted);
  // The sound volume is 1 at this point, so the mute comes from the visibility switch alone.
  m->SetVisibleTimeLineSound(false);
  EXPECT_TRUE(a->muted && b->muted);
  m->SetVisibleTimeLineSound(true);
  // Destroying at once empties the list's reference to b, and the next update prunes the entry.
  engine::Object::DestroyImmediate(b->gameObject());
  m->UpdateTimeLineSoundState();
  EXPECT_EQ(m->TimelineCount(), 1u);
  m->RemoveTimelineAudioTrack(a);
  EXPECT_EQ(m->TimelineCount(), 0u);
  int before = a->rebuilds;
  m->SetSoundVolume(0);
  // An unchanged count shows that a removed director is no longer touched, even by a change that
  // would mute it.
  EXPECT_EQ(a->rebuilds, before);
}

TEST_F(AudioManagerTest, PlayingAudioClipTriggers) {
  auto* go = engine::GameObject::Create("chair");
  auto* c = go->AddComponent<PlayingAudioClip>();
  // The second component never gets a name, so events that c passes to the whole object must leave
  // it silent.
  auto* other = go->AddComponent<PlayingAudioClip>();
  c->PlaySound();  // no name: nothing
  EXPECT_TRUE(c->PlayingSoundIds().empty());
  c->m_audioName = "tone";
  c->PlaySound();
  ASSERT_EQ(c->PlayingSoundIds().size(), 1u);
  EXPECT_NE(Started(c->PlayingSoundIds()[0]), nullptr);

  c->spineAnimationName = "sit";
  // "stand" is not the configured animation and adds nothing; only the "sit" call below adds an
  // id.
  c->PlaySpineSound("stand");
  c->PlaySpineSound("sit", "ignored");
  EXPECT_EQ(c->PlayingSoundIds().size(), 2u);

  c->tweenPos = engine::Vector3(1, 2, 0);
  c->tweenTrigger = TweenTrigger::End;
  // Of the three calls, the first has the wrong trigger and the second is 0.001 off in y, so only
  // the last one plays.
  c->PlayTweenSound(TweenTrigger::Start, engine::Vector2(1, 2));
  c->PlayTweenSound(TweenTrigger::End, engine::Vector3(1, 2.001f, 0));
  c->PlayTweenSound(TweenTrigger::End, engine::Vector2(1, 2));
  EXPECT_EQ(c->PlayingSoundIds().size(), 3u);

  // The event's name is played and "tone" is restored afterwards. The id is added as soon as the
  // request is made, whether or not the clip loads.
  c->PlayAnimationSound("click");
  EXPECT_EQ(c->m_audioName, "tone");
  EXPECT_EQ(c->PlayingSoundIds().size(), 4u);
  // Normal has no case of its own in the event overload, so nothing is added.
  c->PlaySound(AudioEventType::Normal, {});
  EXPECT_EQ(c->PlayingSoundIds().size(), 4u);
  EXPECT_TRUE(other->PlayingSoundIds().empty());  // no name configured there

  Step(2);
  std::vector<int32_t> ids = c->PlayingSoundIds();
  // Destroy takes effect at the end of the frame, so OnDestroy and its StopSound calls need the
  // step below.
  engine::Object::Destroy(go);
  Step();
  for (int32_t id : ids) EXPECT_EQ(m->GetAudioSource(id), nullptr);
  EXPECT_EQ(m->PlayingCount(), 0u);
}

TEST_F(AudioManagerTest, ScriptsPlayMusicAndSoundsByAddress) {
  LuaManager* lua = LuaManager::Instance();
  lua->InitLuaEnv();
  std::string error;
  // PlaySound without a path fits none of the bound overloads; pcall keeps that error inside the
  // script so that its text can be examined.
  ASSERT_TRUE(lua->LuaEnv()->DoString(R"(
    local am = CS.AudioManager.Instance
    am:PlayBGM("Assets/Res/Audio/music.wav", true)
    am.MusicVolume = 0.5
    sid = am:PlaySound("Assets/Res/Audio/click.wav", false, function() end)
    loopId = am:PlaySound("Assets/Res/Audio/click.wav", true)
    vol = am.MusicVolume
    ok, err = pcall(function() am:PlaySound() end)
  )", "=test", &error)) << error;
  luabind::State* L = lua->LuaEnv();
  int32_t loopId = static_cast<int32_t>(L->GetGlobal("loopId").AsInteger(-1));
  // The two requests follow each other directly, so their ids differ by one.
  EXPECT_EQ(L->GetGlobal("sid").AsInteger(-1), loopId - 1);
  EXPECT_EQ(L->GetGlobal("vol").AsNumber(), 0.5);
  EXPECT_FALSE(L->GetGlobal("ok").AsBool(true));
  EXPECT_NE(L->GetGlobal("err").AsString().find("PlaySound"), std::string::npos);
  // Both sounds wait for the same clip. Stepping ends once the looping one plays, before the
  // other's three frames have passed.
  ASSERT_NE(Started(loopId), nullptr);
  ASSERT_TRUE(L->DoString(R"(
    src = CS.AudioManager.Instance:GetAudioSource(loopId)
    playing = src.isPlaying
    len = src.clip.length
    CS.AudioManager.Instance:StopSound(loopId)
    gone = CS.AudioManager.Instance:GetAudioSource(loopId) == nil
  )", "=test2", &error)) << error;
  EXPECT_TRUE(L->GetGlobal("playing").AsBool());
  EXPECT_NEAR(L->GetGlobal("len").AsNumber(), 0.05, 1e-6);
  EXPECT_TRUE(L->GetGlobal("gone").AsBool());
  // The script's assignment went through SetMusicVolume and is visible from C++.
  EXPECT_EQ(m->MusicVolume(), 0.5f);
  EXPECT_TRUE(m->MusicSource()->isPlaying());
  EXPECT_EQ(m->PlayingCount(), 1u);  // the one-shot sound is still playing
}

}  // namespace
}  // namespace hearth
