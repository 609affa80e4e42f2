#include "engine/audio/AudioListener.h"

#include <algorithm>
#include <vector>

#include "engine/core/GameObject.h"

namespace engine::audio {

namespace {
struct ListenerState {
  std::vector<AudioListener*> listeners;
  float volume = 1.f;
  bool pause = false;
};
// Never destroyed: listeners still alive at exit unregister from it.
ListenerState& State() {
  static ListenerState* s = new ListenerState();
  return *s;
}
}  // namespace

AudioListener::AudioListener() { State().listeners.push_back(this); }

AudioListener::~AudioListener() {
  auto& l = State().listeners;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

float AudioListener::volume() { return State().volume; }
void AudioListener::SetVolume(float v) { State().volume = std::clamp(v, 0.f, 1.f); }
bool AudioListener::pause() { return State().pause; }
void AudioListener::SetPause(bool paused) { State().pause = paused; }

int AudioListener::ActiveCount() {
  int n = 0;
  for (AudioListener* l : State().listeners)
    if (!l->IsDestroyed() && l->isActiveAndEnabled()) ++n;
  return n;
}

float AudioListener::EffectiveGain() {
  if (State().pause || ActiveCount() == 0) return 0.f;
  return State().volume;
}

}  // namespace engine::audio
