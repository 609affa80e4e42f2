#pragma once
// Animation state: tracks of queued animations applied in order, each mixing
// (crossfading) from the entry it replaced. Listeners hear start, interrupt,
// end, complete, dispose and keyed events; they are called after the state has
// finished changing (never halfway through an update).
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "lib/skeleton/Animation.h"

namespace skeleton {

class AnimationState;

// Mix durations between pairs of animations, with a default.
class AnimationStateData {
 public:
  explicit AnimationStateData(const SkeletonData& data) : m_data(&data) {}
  const SkeletonData& Data() const { return *m_data; }
  void SetMix(const Animation* from, const Animation* to, float duration) { m_mix[{from, to}] = duration; }
  bool SetMix(std::string_view from, std::string_view to, float duration);
  float GetMix(const Animation* from, const Animation* to) const;
  float defaultMix = 0;

 private:
  const SkeletonData* m_data;
  std::map<std::pair<const Animation*, const Animation*>, float> m_mix;
};

enum class EventType : uint8_t { Start, Interrupt, End, Dispose, Complete, Event };
const char* EventTypeName(EventType t);

struct TrackEntry;
using StateListener = std::function<void(AnimationState&, EventType, TrackEntry&, const Event*)>;

// One queued or playing animation. Valid until its Dispose event.
struct TrackEntry {
  float AnimationTime() const;
  bool IsComplete() const { return trackTime >= animationEnd - animationStart; }
  void ResetRotationDirections() { timelinesRotation.clear(); }

  const Animation* animation = nullptr;
  TrackEntry* next = nullptr;
  TrackEntry* mixingFrom = nullptr;
  TrackEntry* mixingTo = nullptr;
  StateListener listener;
  int trackIndex = 0;
  bool loop = false, holdPrevious = false;
  float eventThreshold = 0, attachmentThreshold = 0, drawOrderThreshold = 0;
  float animationStart = 0, animationEnd = 0, animationLast = -1, nextAnimationLast = -1;
  float delay = 0, trackTime = 0, trackLast = -1, nextTrackLast = -1, trackEnd = 3.4e38f, timeScale = 1;
  float alpha = 1, mixTime = 0, mixDuration = 0, interruptAlpha = 1, totalAlpha = 0;
  MixBlend mixBlend = MixBlend::Replace;
  int id = 0;  // unique per entry in this state, for scripts

  std::vector<uint8_t> timelineMode;
  std::vector<TrackEntry*> timelineHoldMix;
  std::vector<float> timelinesRotation;
};

class AnimationState {
 public:
  explicit AnimationState(const AnimationStateData& data);
  ~AnimationState();
  AnimationState(const AnimationState&) = delete;
  AnimationState& operator=(const AnimationState&) = delete;

  void Update(float delta);
  // Poses the skeleton; false when no track applied anything.
  bool Apply(Skeleton& skeleton);

  TrackEntry* SetAnimation(int track, const Animation* animation, bool loop);
  TrackEntry* SetAnimation(int track, std::string_view name, bool loop);
  TrackEntry* AddAnimation(int track, const Animation* animation, bool loop, float delay);
  TrackEntry* AddAnimation(int track, std::string_view name, bool loop, float delay);
  TrackEntry* SetEmptyAnimation(int track, float mixDuration);
  TrackEntry* AddEmptyAnimation(int track, float mixDuration, float delay);
  void SetEmptyAnimations(float mixDuration);
  void ClearTracks();
  void ClearTrack(int track);
  TrackEntry* GetCurrent(int track) const;
  int TrackCount() const { return static_cast<int>(m_tracks.size()); }

  // Returns an id for RemoveListener.
  int AddListener(StateListener l);
  void RemoveListener(int id);
  const AnimationStateData& Data() const { return *m_data; }
  static const Animation* EmptyAnimation();

  float timeScale = 1;

 private:
  enum : uint8_t { kSubsequent, kFirst, kHoldSubsequent, kHoldFirst, kHoldMix };
  struct Queued {
    EventType type;
    TrackEntry* entry;
    const Event* event;
  };
  TrackEntry* ExpandToIndex(int index);
  TrackEntry* NewEntry(int track, const Animation* animation, bool loop, TrackEntry* last);
  void SetCurrent(int index, TrackEntry* current, bool interrupt);
  void DisposeNext(TrackEntry* entry);
  bool UpdateMixingFrom(TrackEntry* to, float delta);
  float ApplyMixingFrom(TrackEntry* to, Skeleton& skeleton, MixBlend blend);
  void ApplyRotateTimeline(const Timeline& t, Skeleton& skeleton, float time, float alpha, MixBlend blend,
                           std::vector<float>& rotations, int i, bool firstFrame);
  void QueueEvents(TrackEntry* entry, float animationTime);
  void AnimationsChanged();
  void ComputeHold(TrackEntry* entry);
  void Queue(EventType t, TrackEntry* e, const Event* ev = nullptr);
  void Drain();

  const AnimationStateData* m_data;
  std::vector<TrackEntry*> m_tracks;
  std::vector<const Event*> m_events;
  std::vector<Queued> m_queue;
  std::vector<std::pair<int, StateListener>> m_listeners;
  std::vector<std::unique_ptr<TrackEntry>> m_pool;  // every live entry
  std::vector<std::unique_ptr<TrackEntry>> m_free;
  std::vector<uint64_t> m_propertyIds;  // sorted, rebuilt by AnimationsChanged
  int m_nextListener = 1, m_nextEntryId = 1;
  bool m_draining = false, m_animationsChanged = false;
};

}  // namespace skeleton
