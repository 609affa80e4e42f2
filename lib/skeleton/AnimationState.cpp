#include "lib/skeleton/AnimationState.h"

#include <algorithm>
#include <cmath>

#include "lib/skeleton/MathUtil.h"
#include "lib/skeleton/Skeleton.h"

namespace skeleton {

bool AnimationStateData::SetMix(std::string_view from, std::string_view to, float duration) {
  const Animation* a = m_data->FindAnimation(from);
  const Animation* b = m_data->FindAnimation(to);
  if (!a || !b) return false;
  SetMix(a, b, duration);
  return true;
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const {
  auto it = m_mix.find({from, to});
  return it == m_mix.end() ? defaultMix : it->second;
}

const char* EventTypeName(EventType t) {
  switch (t) {
    case EventType::Start: return "start";
    case EventType::Interrupt: return "interrupt";
    case EventType::End: return "end";
    case EventType::Dispose: return "dispose";
    case EventType::Complete: return "complete";
    case EventType::Event: return "event";
  }
  return "?";
}

float TrackEntry::AnimationTime() const {
  if (loop) {
    const float duration = animationEnd - animationStart;
    if (duration == 0) return animationStart;
    return std::fmod(trackTime, duration) + animationStart;
  }
  return std::min(trackTime + animationStart, animationEnd);
}

const Animation* AnimationState::EmptyAnimation() {
  static const Animation empty("<empty>", 0);
  return &empty;
}

AnimationState::AnimationState(const AnimationStateData& data) : m_data(&data) {}
AnimationState::~AnimationState() = default;

int AnimationState::AddListener(StateListener l) {
  m_listeners.emplace_back(m_nextListener, std::move(l));
  return m_nextListener++;
}

void AnimationState::RemoveListener(int id) {
  for (auto& [i, l] : m_listeners)
    if (i == id) l = nullptr;  // cleared, not erased: may be called from inside a listener
}

void AnimationState::Queue(EventType t, TrackEntry* e, const Event* ev) {
  m_queue.push_back({t, e, ev});
  if (t == EventType::Start || t == EventType::Interrupt || t == EventType::End) m_animationsChanged = true;
}

void AnimationState::Drain() {
  if (m_draining) return;
  m_draining = true;
  for (size_t i = 0; i < m_queue.size(); ++i) {
    const Queued q = m_queue[i];
    TrackEntry* e = q.entry;
    auto notify = [&](EventType t) {
      if (e->listener) e->listener(*this, t, *e, q.event);
      for (size_t j = 0; j < m_listeners.size(); ++j) {
        StateListener l = m_listeners[j].second;
        if (l) l(*this, t, *e, q.event);
      }
    };
    switch (q.type) {
      case EventType::End:
        notify(EventType::End);
        [[fallthrough]];
      case EventType::Dispose: {
        notify(EventType::Dispose);
        e->listener = nullptr;
        auto it = std::find_if(m_pool.begin(), m_pool.end(), [&](const auto& p) { return p.get() == e; });
        if (it != m_pool.end()) {
          m_free.push_back(std::move(*it));
          m_pool.erase(it);
        }
        break;
      }
      default: notify(q.type); break;
    }
  }
  m_queue.clear();
  m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(), [](const auto& p) { return !p.second; }),
                    m_listeners.end());
  m_draining = false;
}

void AnimationState::Update(float delta) {
  delta *= timeScale;
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    TrackEntry* current = m_tracks[i];
    if (!current) continue;
    current->animationLast = current->nextAnimationLast;
    current->trackLast = current->nextTrackLast;
    float currentDelta = delta * current->timeScale;
    if (current->delay > 0) {
      current->delay -= currentDelta;
      if (current->delay > 0) continue;
      currentDelta = -current->delay;
      current->delay = 0;
    }
    TrackEntry* next = current->next;
    if (next) {
      // The queued entry starts once the current one reached its delay; the
      // time past that point carries over.
      const float nextTime = current->trackLast - next->delay;
      if (nextTime >= 0) {
        next->delay = 0;
        next->trackTime += current->timeScale == 0 ? 0 : (nextTime / current->timeScale + delta) * next->timeScale;
        current->trackTime += currentDelta;
        SetCurrent(static_cast<int>(i), next, true);
        while (next->mixingFrom) {
          next->mixTime += delta;
          next = next->mixingFrom;
        }
        continue;
      }
    } else if (current->trackLast >= current->trackEnd && !current->mixingFrom) {
      m_tracks[i] = nullptr;
      Queue(EventType::End, current);
      DisposeNext(current);
      continue;
    }
    if (current->mixingFrom && UpdateMixingFrom(current, delta)) {
      // All entries mixed from are done.
      TrackEntry* from = current->mixingFrom;
      current->mixingFrom = nullptr;
      if (from) from->mixingTo = nullptr;
      while (from) {
        Queue(EventType::End, from);
        from = from->mixingFrom;
      }
    }
    current->trackTime += currentDelta;
  }
  Drain();
}

bool AnimationState::UpdateMixingFrom(TrackEntry* to, float delta) {
  TrackEntry* from = to->mixingFrom;
  if (!from) return true;
  const bool finished = UpdateMixingFrom(from, delta);
  from->animationLast = from->nextAnimationLast;
  from->trackLast = from->nextTrackLast;
  // The mix ends once it was applied at least once and its time is up.
  if (to->mixTime > 0 && to->mixTime >= to->mixDuration) {
    if (from->totalAlpha == 0 || to->mixDuration == 0) {
      to->mixingFrom = from->mixingFrom;
      if (from->mixingFrom) from->mixingFrom->mixingTo = to;
      to->interruptAlpha = from->interruptAlpha;
      Queue(EventType::End, from);
    }
    return finished;
  }
  from->trackTime += delta * from->timeScale;
  to->mixTime += delta;
  return false;
}

bool AnimationState::Apply(Skeleton& skeleton) {
  if (m_animationsChanged) AnimationsChanged();
  bool applied = false;
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    TrackEntry* current = m_tracks[i];
    if (!current || current->delay > 0) continue;
    applied = true;
    const MixBlend blend = i == 0 ? MixBlend::First : current->mixBlend;
    float mix = current->alpha;
    if (current->mixingFrom) mix *= ApplyMixingFrom(current, skeleton, blend);
    else if (current->trackTime >= current->trackEnd && !current->next) mix = 0;
    const float animationLast = current->animationLast, animationTime = current->AnimationTime();
    const auto& timelines = current->animation->timelines;
    if ((i == 0 && mix == 1) || blend == MixBlend::Add) {
      for (const Timeline& t : timelines) t.Apply(skeleton, animationLast, animationTime, &m_events, mix, blend, MixDirection::In);
    } else {
      const bool firstFrame = current->timelinesRotation.empty();
      if (firstFrame) current->timelinesRotation.assign(timelines.size() * 2, 0.f);
      for (size_t ii = 0; ii < timelines.size(); ++ii) {
        const Timeline& t = timelines[ii];
        const MixBlend tb = current->timelineMode[ii] == kSubsequent ? blend : MixBlend::Setup;
        if (t.type == TimelineType::Rotate)
          ApplyRotateTimeline(t, skeleton, animationTime, mix, tb, current->timelinesRotation, static_cast<int>(ii) * 2, firstFrame);
        else
          t.Apply(skeleton, animationLast, animationTime, &m_events, mix, tb, MixDirection::In);
      }
    }
    QueueEvents(current, animationTime);
    m_events.clear();
    current->nextAnimationLast = animationTime;
    current->nextTrackLast = current->trackTime;
  }
  Drain();
  return applied;
}

float AnimationState::ApplyMixingFrom(TrackEntry* to, Skeleton& skeleton, MixBlend blend) {
  TrackEntry* from = to->mixingFrom;
  if (from->mixingFrom) ApplyMixingFrom(from, skeleton, blend);
  float mix;
  if (to->mixDuration == 0) {
    mix = 1;
    if (blend == MixBlend::First) blend = MixBlend::Setup;
  } else {
    mix = std::min(1.f, to->mixTime / to->mixDuration);
    if (blend != MixBlend::First) blend = from->mixBlend;
  }
  std::vector<const Event*>* events = mix < from->eventThreshold ? &m_events : nullptr;
  const bool attachments = mix < from->attachmentThreshold, drawOrder = mix < from->drawOrderThreshold;
  const float animationLast = from->animationLast, animationTime = from->AnimationTime();
  const auto& timelines = from->animation->timelines;
  const float alphaHold = from->alpha * to->interruptAlpha, alphaMix = alphaHold * (1 - mix);
  if (blend == MixBlend::Add) {
    for (const Timeline& t : timelines) t.Apply(skeleton, animationLast, animationTime, events, alphaMix, blend, MixDirection::Out);
  } else {
    const bool firstFrame = from->timelinesRotation.empty();
    if (firstFrame) from->timelinesRotation.assign(timelines.size() * 2, 0.f);
    from->totalAlpha = 0;
    for (size_t i = 0; i < timelines.size(); ++i) {
      const Timeline& t = timelines[i];
      MixDirection direction = MixDirection::Out;
      MixBlend tb;
      float alpha;
      switch (from->timelineMode[i]) {
        case kSubsequent:
          if (!drawOrder && t.type == TimelineType::DrawOrder) continue;
          if (!attachments && t.type == TimelineType::Attachment) continue;
          tb = blend;
          alpha = alphaMix;
          break;
        case kFirst: tb = MixBlend::Setup; alpha = alphaMix; break;
        case kHoldSubsequent: tb = blend; alpha = alphaHold; break;
        case kHoldFirst: tb = MixBlend::Setup; alpha = alphaHold; break;
        default: {
          tb = MixBlend::Setup;
          const TrackEntry* hold = from->timelineHoldMix[i];
          alpha = alphaHold * std::max(0.f, 1 - hold->mixTime / hold->mixDuration);
          break;
        }
      }
      from->totalAlpha += alpha;
      if (t.type == TimelineType::Rotate) {
        ApplyRotateTimeline(t, skeleton, animationTime, alpha, tb, from->timelinesRotation, static_cast<int>(i) * 2, firstFrame);
      } else {
        if (tb == MixBlend::Setup) {
          if (t.type == TimelineType::Attachment && attachments) direction = MixDirection::In;
          else if (t.type == TimelineType::DrawOrder && drawOrder) direction = MixDirection::In;
        }
        t.Apply(skeleton, animationLast, animationTime, events, alpha, tb, direction);
      }
    }
  }
  if (to->mixDuration > 0) QueueEvents(from, animationTime);
  m_events.clear();
  from->nextAnimationLast = animationTime;
  from->nextTrackLast = from->trackTime;
  return mix;
}

void AnimationState::ApplyRotateTimeline(const Timeline& t, Skeleton& skeleton, float time, float alpha, MixBlend blend,
                                         std::vector<float>& rotations, int i, bool firstFrame) {
  if (firstFrame) rotations[i] = 0;
  if (alpha == 1) {
    t.Apply(skeleton, 0, time, nullptr, 1, blend, MixDirection::In);
    return;
  }
  Bone& bone = skeleton.bones[t.index];
  if (!bone.active) return;
  const float setup = bone.data->rotation;
  float r1, r2;
  if (time < t.frames[0]) {
    if (blend == MixBlend::Setup) {
      bone.rotation = setup;
      return;
    }
    if (blend != MixBlend::First) return;
    r1 = bone.rotation;
    r2 = setup;
  } else {
    r1 = blend == MixBlend::Setup ? setup : bone.rotation;
    // Keyed rotation at `time`, relative to setup, the short way between keys.
    const int n = t.FrameCount();
    int k = 0;
    while (k + 1 < n && t.frames[(k + 1) * 2] <= time) ++k;
    if (k >= n - 1) {
      r2 = setup + t.frames[(n - 1) * 2 + 1];
    } else {
      const float a0 = t.frames[k * 2 + 1], a1 = t.frames[(k + 1) * 2 + 1];
      const float t0 = t.frames[k * 2], t1 = t.frames[(k + 1) * 2];
      const float p = t.CurvePercent(k, t1 > t0 ? (time - t0) / (t1 - t0) : 1);
      r2 = WrapDeg(a0 + WrapDeg(a1 - a0) * p + setup);
    }
  }
  // Mix along the shortest way on the first frame, then keep that direction
  // even when the target crosses to the other side, so the bone doesn't flip.
  float total, diff = WrapDeg(r2 - r1);
  if (diff == 0) {
    total = rotations[i];
  } else {
    float lastTotal, lastDiff;
    if (firstFrame) {
      lastTotal = 0;
      lastDiff = diff;
    } else {
      lastTotal = rotations[i];
      lastDiff = rotations[i + 1];
    }
    const bool current = diff > 0;
    bool dir = lastTotal >= 0;
    if (Sign(lastDiff) != Sign(diff) && std::fabs(lastDiff) <= 90) {
      if (std::fabs(lastTotal) > 180) lastTotal += 360 * Sign(lastTotal);
      dir = current;
    }
    total = diff + lastTotal - std::fmod(lastTotal, 360.f);
    if (dir != current) total += 360 * Sign(lastTotal);
    rotations[i] = total;
  }
  rotations[i + 1] = diff;
  bone.rotation = WrapDeg(r1 + total * alpha);
}

void AnimationState::QueueEvents(TrackEntry* entry, float animationTime) {
  const float start = entry->animationStart, end = entry->animationEnd, duration = end - start;
  const float trackLastWrapped = duration != 0 ? std::fmod(entry->trackLast, duration) : 0;
  size_t i = 0;
  const size_t n = m_events.size();
  // Events before the loop's end come before "complete", the rest after.
  for (; i < n; ++i) {
    const Event* e = m_events[i];
    if (e->time < trackLastWrapped) break;
    if (e->time > end) continue;
    Queue(EventType::Event, entry, e);
  }
  bool complete;
  if (entry->loop) complete = duration == 0 || trackLastWrapped > std::fmod(entry->trackTime, duration);
  else complete = animationTime >= end && entry->animationLast < end;
  if (complete) Queue(EventType::Complete, entry);
  for (; i < n; ++i) {
    const Event* e = m_events[i];
    if (e->time < start) continue;
    Queue(EventType::Event, entry, e);
  }
}

TrackEntry* AnimationState::ExpandToIndex(int index) {
  if (index < static_cast<int>(m_tracks.size())) return m_tracks[index];
  m_tracks.resize(index + 1, nullptr);
  return nullptr;
}

TrackEntry* AnimationState::NewEntry(int track, const Animation* animation, bool loop, TrackEntry* last) {
  std::unique_ptr<TrackEntry> p;
  if (!m_free.empty()) {
    p = std::move(m_free.back());
    m_free.pop_back();
    std::vector<uint8_t> modes = std::move(p->timelineMode);
    std::vector<TrackEntry*> holds = std::move(p->timelineHoldMix);
    std::vector<float> rot = std::move(p->timelinesRotation);
    *p = TrackEntry{};
    p->timelineMode = std::move(modes);
    p->timelineHoldMix = std::move(holds);
    p->timelinesRotation = std::move(rot);
    p->timelinesRotation.clear();
  } else {
    p = std::make_unique<TrackEntry>();
  }
  TrackEntry* e = p.get();
  m_pool.push_back(std::move(p));
  e->id = m_nextEntryId++;
  e->trackIndex = track;
  e->animation = animation;
  e->loop = loop;
  e->animationEnd = animation->duration;
  e->mixDuration = last ? m_data->GetMix(last->animation, animation) : 0;
  return e;
}

void AnimationState::SetCurrent(int index, TrackEntry* current, bool interrupt) {
  TrackEntry* from = ExpandToIndex(index);
  m_tracks[index] = current;
  if (from) {
    if (interrupt) Queue(EventType::Interrupt, from);
    current->mixingFrom = from;
    from->mixingTo = current;
    current->mixTime = 0;
    // A mix interrupted partway keeps only the share it had reached.
    if (from->mixingFrom && from->mixDuration > 0) current->interruptAlpha *= std::min(1.f, from->mixTime / from->mixDuration);
    from->timelinesRotation.clear();
  }
  Queue(EventType::Start, current);
}

void AnimationState::DisposeNext(TrackEntry* entry) {
  for (TrackEntry* n = entry->next; n; n = n->next) Queue(EventType::Dispose, n);
  entry->next = nullptr;
}

TrackEntry* AnimationState::SetAnimation(int track, std::string_view name, bool loop) {
  const Animation* a = m_data->Data().FindAnimation(name);
  return a ? SetAnimation(track, a, loop) : nullptr;
}

TrackEntry* AnimationState::SetAnimation(int track, const Animation* animation, bool loop) {
  if (!animation || track < 0) return nullptr;
  bool interrupt = true;
  TrackEntry* current = ExpandToIndex(track);
  if (current) {
    if (current->nextTrackLast == -1) {
      // Never applied: replace it outright instead of mixing from it.
      m_tracks[track] = current->mixingFrom;
      Queue(EventType::Interrupt, current);
      Queue(EventType::End, current);
      DisposeNext(current);
      current = current->mixingFrom;
      interrupt = false;
    } else {
      DisposeNext(current);
    }
  }
  TrackEntry* entry = NewEntry(track, animation, loop, current);
  SetCurrent(track, entry, interrupt);
  Drain();
  return entry;
}

TrackEntry* AnimationState::AddAnimation(int track, std::string_view name, bool loop, float delay) {
  const Animation* a = m_data->Data().FindAnimation(name);
  return a ? AddAnimation(track, a, loop, delay) : nullptr;
}

TrackEntry* AnimationState::AddAnimation(int track, const Animation* animation, bool loop, float delay) {
  if (!animation || track < 0) return nullptr;
  TrackEntry* last = ExpandToIndex(track);
  if (last)
    while (last->next) last = last->next;
  TrackEntry* entry = NewEntry(track, animation, loop, last);
  if (!last) {
    SetCurrent(track, entry, true);
    Drain();
  } else {
    last->next = entry;
    if (delay <= 0) {
      // Relative to the end of the previous entry (its current loop), less the mix.
      const float duration = last->animationEnd - last->animationStart;
      if (duration != 0) {
        if (last->loop) delay += duration * (1 + static_cast<int>(last->trackTime / duration));
        else delay += std::max(duration, last->trackTime);
        delay -= m_data->GetMix(last->animation, animation);
      } else {
        delay = last->trackTime;
      }
    }
  }
  entry->delay = delay;
  return entry;
}

TrackEntry* AnimationState::SetEmptyAnimation(int track, float mixDuration) {
  TrackEntry* e = SetAnimation(track, EmptyAnimation(), false);
  if (e) {
    e->mixDuration = mixDuration;
    e->trackEnd = mixDuration;
  }
  return e;
}

TrackEntry* AnimationState::AddEmptyAnimation(int track, float mixDuration, float delay) {
  if (delay <= 0) delay -= mixDuration;
  TrackEntry* e = AddAnimation(track, EmptyAnimation(), false, delay);
  if (e) {
    e->mixDuration = mixDuration;
    e->trackEnd = mixDuration;
  }
  return e;
}

void AnimationState::SetEmptyAnimations(float mixDuration) {
  const bool wasDraining = m_draining;
  m_draining = true;
  for (size_t i = 0; i < m_tracks.size(); ++i)
    if (m_tracks[i]) SetEmptyAnimation(static_cast<int>(i), mixDuration);
  m_draining = wasDraining;
  Drain();
}

void AnimationState::ClearTracks() {
  const bool wasDraining = m_draining;
  m_draining = true;
  for (size_t i = 0; i < m_tracks.size(); ++i) ClearTrack(static_cast<int>(i));
  m_tracks.clear();
  m_draining = wasDraining;
  Drain();
}

void AnimationState::ClearTrack(int track) {
  if (track < 0 || track >= static_cast<int>(m_tracks.size())) return;
  TrackEntry* current = m_tracks[track];
  if (!current) return;
  Queue(EventType::End, current);
  DisposeNext(current);
  TrackEntry* entry = current;
  while (TrackEntry* from = entry->mixingFrom) {
    Queue(EventType::End, from);
    entry->mixingFrom = nullptr;
    entry->mixingTo = nullptr;
    entry = from;
  }
  m_tracks[track] = nullptr;
  Drain();
}

TrackEntry* AnimationState::GetCurrent(int track) const {
  return track >= 0 && track < static_cast<int>(m_tracks.size()) ? m_tracks[track] : nullptr;
}

void AnimationState::AnimationsChanged() {
  m_animationsChanged = false;
  m_propertyIds.clear();
  for (TrackEntry* entry : m_tracks) {
    if (!entry) continue;
    while (entry->mixingFrom) entry = entry->mixingFrom;
    do {
      if (!entry->mixingTo || entry->mixBlend != MixBlend::Add) ComputeHold(entry);
      entry = entry->mixingTo;
    } while (entry);
  }
}

void AnimationState::ComputeHold(TrackEntry* entry) {
  TrackEntry* to = entry->mixingTo;
  const auto& timelines = entry->animation->timelines;
  const size_t n = timelines.size();
  entry->timelineMode.assign(n, kSubsequent);
  entry->timelineHoldMix.assign(n, nullptr);
  auto addId = [&](uint64_t id) {
    auto it = std::lower_bound(m_propertyIds.begin(), m_propertyIds.end(), id);
    if (it != m_propertyIds.end() && *it == id) return false;
    m_propertyIds.insert(it, id);
    return true;
  };
  if (to && to->holdPrevious) {
    for (size_t i = 0; i < n; ++i) entry->timelineMode[i] = addId(timelines[i].PropertyId()) ? kHoldFirst : kHoldSubsequent;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const Timeline& t = timelines[i];
    const uint64_t id = t.PropertyId();
    if (!addId(id)) {
      entry->timelineMode[i] = kSubsequent;
    } else if (!to || t.type == TimelineType::Attachment || t.type == TimelineType::DrawOrder ||
               t.type == TimelineType::Event || !to->animation->HasTimeline(id)) {
      entry->timelineMode[i] = kFirst;
    } else {
      // The entry mixed to keys this property too: hold it, fading out with a
      // later entry that no longer keys it.
      entry->timelineMode[i] = kHoldFirst;
      for (TrackEntry* next = to->mixingTo; next; next = next->mixingTo) {
        if (next->animation->HasTimeline(id)) continue;
        if (next->mixDuration > 0) {
          entry->timelineMode[i] = kHoldMix;
          entry->timelineHoldMix[i] = next;
        }
        break;
      }
    }
  }
}

}  // namespace skeleton
