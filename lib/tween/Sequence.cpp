#include "lib/tween/Sequence.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "lib/tween/Tweens.h"

namespace tween {

bool Sequence::CanAdd(Tween& t) {
  if (m_started || m_killed) {
    engine::Log::Warning("[Tween] cannot add to a sequence that already started");
    return false;
  }
  if (&t == this || !t.IsActive() || t.m_parent || (t.m_started && !t.m_isFrom) || t.m_speedBased) {
    engine::Log::Warning("[Tween] cannot nest a tween that is inactive, nested, started or speed based");
    return false;
  }
  return true;
}

void Sequence::InsertSorted(Item item) {
  auto it = std::upper_bound(m_items.begin(), m_items.end(), item.start,
                             [](float s, const Item& i) { return s < i.start; });
  m_items.insert(it, std::move(item));
}

void Sequence::Place(float at, Tween& t) {
  t.m_parent = this;
  t.Unarm();
  TweenManager::Instance().NoteKilled();  // the manager drops it from its own list
  if (t.m_loops < 0) t.m_loops = 1;
  Item item;
  item.start = at + t.m_delay;
  t.m_delay = 0;
  t.m_delayComplete = true;
  t.m_autoKill = false;
  item.duration = t.Duration(true);
  item.tween = &t;
  m_lastStart = at;
  m_duration = std::max(m_duration, item.start + item.duration);
  InsertSorted(std::move(item));
}

Sequence& Sequence::Append(Tween& t) {
  if (CanAdd(t)) Place(m_duration, t);
  return *this;
}
Sequence& Sequence::Join(Tween& t) {
  if (CanAdd(t)) Place(m_lastStart, t);
  return *this;
}
Sequence& Sequence::Insert(float at, Tween& t) {
  if (CanAdd(t)) Place(std::max(0.0f, at), t);
  return *this;
}
Sequence& Sequence::Prepend(Tween& t) {
  if (!CanAdd(t)) return *this;
  PrependInterval(t.Duration(true) + t.m_delay);
  Place(0, t);
  return *this;
}
Sequence& Sequence::AppendCallback(Tween::Callback cb) { return InsertCallback(m_duration, std::move(cb)); }
Sequence& Sequence::InsertCallback(float at, Tween::Callback cb) {
  if (m_started) return *this;
  Item item;
  item.start = std::max(0.0f, at);
  item.callback = std::move(cb);
  m_duration = std::max(m_duration, item.start);
  InsertSorted(std::move(item));
  return *this;
}
Sequence& Sequence::AppendInterval(float seconds) {
  if (!m_started && seconds > 0) m_duration += seconds;
  return *this;
}
Sequence& Sequence::PrependInterval(float seconds) {
  if (m_started || !(seconds > 0)) return *this;
  for (auto& i : m_items) i.start += seconds;
  m_duration += seconds;
  m_lastStart += seconds;
  return *this;
}

float Sequence::Eased(float position) const {
  if (m_ease == Ease::Linear || m_duration <= 0) return position;
  return EasedFraction(position) * m_duration;
}

void Sequence::Move(float from, float to, bool silent, bool inclusiveFrom) {
  if (to >= from) {
    for (size_t k = 0; k < m_items.size(); ++k) {
      Item& it = m_items[k];
      if (!it.tween) {
        bool hit = (it.start > from || (inclusiveFrom && it.start == from)) && it.start <= to;
        if (hit && !silent && it.callback) {
          bool was = m_inCallback;
          m_inCallback = true;
          it.callback();
          m_inCallback = was;
          if (m_killed) return;
        }
        continue;
      }
      float end = it.start + it.duration;
      if (end < from || it.start > to) continue;
      Tween* t = it.tween;
      t->m_delayComplete = true;
      t->GotoFull(std::clamp(to - it.start, 0.0f, it.duration), silent);
      if (m_killed) return;
    }
  } else {
    for (size_t k = m_items.size(); k-- > 0;) {
      Item& it = m_items[k];
      if (!it.tween) {
        bool hit = it.start >= to && it.start < from;
        if (hit && !silent && it.callback) {
          bool was = m_inCallback;
          m_inCallback = true;
          it.callback();
          m_inCallback = was;
          if (m_killed) return;
        }
        continue;
      }
      float end = it.start + it.duration;
      if (it.start > from || end < to) continue;
      Tween* t = it.tween;
      t->m_delayComplete = true;
      t->GotoFull(std::clamp(to - it.start, 0.0f, it.duration), silent);
      if (m_killed) return;
    }
  }
}

void Sequence::Apply(int loopIndex, float position, bool backwards, int prevLoop, float prevPosition,
                     bool prevBackwards, bool silent) {
  // Marked busy while moving children, so a kill from inside one of their
  // callbacks never returns this sequence (and them) to the pool mid-move.
  bool wasBusy = m_inCallback;
  m_inCallback = true;
  ApplyMoves(loopIndex, position, backwards, prevLoop, prevPosition, prevBackwards, silent);
  m_inCallback = wasBusy;
}

void Sequence::ApplyMoves(int loopIndex, float position, bool backwards, int prevLoop, float prevPosition,
                          bool prevBackwards, bool silent) {
  float to = Eased(position);
  float from = Eased(prevPosition);
  if (loopIndex == prevLoop) {
    Move(from, to, silent, m_fresh);
  } else {
    // Finish the pass that was playing, then begin the new one.
    Move(from, prevBackwards ? 0.0f : m_duration, silent, m_fresh);
    if (m_killed) return;
    if (m_loopType == LoopType::Yoyo) {
      Move(backwards ? m_duration : 0.0f, to, silent, true);
    } else {
      Move(m_duration, 0, true, false);  // rewind without callbacks
      if (m_killed) return;
      Move(0, to, silent, true);
    }
  }
  m_fresh = false;
}

void Sequence::KillChildren() {
  for (auto& i : m_items)
    if (i.tween && !i.tween->m_killed) {
      i.tween->m_killed = true;
      i.tween->FireKillCallbacks();
    }
}

void Sequence::ResetForPool() {
  for (auto& i : m_items)
    if (i.tween) i.tween->ReturnToPool();
  m_items.clear();
  m_lastStart = 0;
  m_fresh = true;
  Tween::ResetForPool();
  m_isSequence = true;
  m_ease = Ease::Linear;
}

}  // namespace tween
