#pragma once
// Sequences: tweens, callbacks and intervals placed on one timeline, played
// (and looped) as one tween. Nested tweens belong to the sequence: they are
// controlled through it and killed with it.
#include <vector>

#include "lib/tween/Tween.h"
#include "lib/tween/Tweener.h"

namespace tween {

class Sequence final : public detail::PooledTween<Sequence> {
 public:
  Sequence() {
    m_isSequence = true;
    m_ease = Ease::Linear;
  }

  // Each returns false (and logs) when the sequence already started or the
  // tween cannot be nested (inactive, already nested, endless loops are played once).
  Sequence& Append(Tween& t);
  Sequence& Join(Tween& t);  // at the start time of the last appended or joined item
  Sequence& Insert(float atSeconds, Tween& t);
  Sequence& Prepend(Tween& t);
  Sequence& AppendCallback(Tween::Callback cb);
  Sequence& InsertCallback(float atSeconds, Tween::Callback cb);
  Sequence& AppendInterval(float seconds);
  Sequence& PrependInterval(float seconds);

  int ItemCount() const { return static_cast<int>(m_items.size()); }
  void KillChildren();
  void MarkFresh() { m_fresh = true; }

 protected:
  bool Startup() override { return true; }
  void Apply(int loopIndex, float position, bool backwards, int prevLoop, float prevPosition, bool prevBackwards,
             bool silent) override;
  void ResetForPool() override;

 private:
  struct Item {
    float start = 0;
    float duration = 0;
    Tween* tween = nullptr;  // null for callbacks
    Tween::Callback callback;
  };
  bool CanAdd(Tween& t);
  void Place(float at, Tween& t);
  void InsertSorted(Item item);
  // Moves the nested items from sequence time `from` to `to`.
  void Move(float from, float to, bool silent, bool inclusiveFrom);
  float Eased(float position) const;
  void ApplyMoves(int loopIndex, float position, bool backwards, int prevLoop, float prevPosition, bool prevBackwards,
                  bool silent);

  std::vector<Item> m_items;
  float m_lastStart = 0;
  bool m_fresh = true;  // the next move starts a pass (callbacks at its first instant fire)
};

}  // namespace tween
