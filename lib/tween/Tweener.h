/*
 * Turns an eased fraction into a value and writes it out. Traits gives each value type the same
 * small set of operations, so Tweener can hold a start, an end and a change and treat a float and
 * a quaternion alike. Startup reads the current value when the tween begins; From instead fixes
 * both ends at once, and Startup then leaves them alone. Apply writes the value on the full path,
 * while FillHot copies a steady tween into the manager's slots, which write without Apply.
 * RotateTweener follows the same course but can keep Euler angles, so that full turns survive.
 */
#pragma once
// Tweens of one value through a getter/setter pair: floats, integers, 2D/3D/4D
// vectors, colours, quaternions and rectangles; and Euler rotations.
#include <cmath>
#include <functional>
#include <type_traits>

#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector4.h"
#include "lib/tween/Pool.h"
#include "lib/tween/Tween.h"

namespace tween {

namespace detail {
template <class D>
void PooledTween<D>::ReturnToPool() {
  // Must come before Release: once in the pool the object can be handed out again, and it must not
  // carry old state.
  ResetForPool();
  Pool<D>::Release(static_cast<D*>(this));
}

template <class T>
struct Traits {
  static T Sub(const T& a, const T& b) { return a - b; }
  static T Add(const T& a, const T& b) { return a + b; }
  static T Scale(const T& c, float f) { return c * f; }
  // The end goes unused here, but quaternions need it, so the shared signature carries both end
  // and change. The fraction is not clamped, so an ease that overshoots passes the end.
  static T Lerp(const T& a, const T&, const T& c, float f) { return a + c * f; }
  static float Length(const T& c) { return c.magnitude(); }
  static T Snap(const T& v) {
    T r = v;
    for (int i = 0; i < kAxes; ++i) r[i] = std::round(r[i]);
    return r;
  }
  // Counts the floats in T, so T must consist of float components only, reachable through
  // operator[].
  static constexpr int kAxes = sizeof(T) / sizeof(float);
  // Bit i of the mask picks component i: AxisX | AxisZ is 5, which takes components 0 and 2 from v
  // and leaves component 1 as it is.
  static T Constrain(T current, const T& v, int mask) {
    for (int i = 0; i < kAxes; ++i)
      if (mask & (1 << i)) current[i] = v[i];
    return current;
  }
};
template <>
struct Traits<float> {
  static float Sub(float a, float b) { return a - b; }
  static float Add(float a, float b) { return a + b; }
  static float Scale(float c, float f) { return c * f; }
  static float Lerp(float a, float, float c, float f) { return a + c * f; }
  static float Length(float c) { return std::fabs(c); }
  static float Snap(float v) { return std::round(v); }
  static float Constrain(float, float v, int) { return v; }
};
template <>
struct Traits<int> {
  static int Sub(int a, int b) { return a - b; }
  static int Add(int a, int b) { return a + b; }
  static int Scale(int c, float f) { return static_cast<int>(std::lround(c * f)); }
  // Works in double because a float cannot hold every integer above 2^24. Halves round away from
  // zero: start 0, change 5 and fraction 0.5 give 2.5, written as 3.
  static int Lerp(int a, int, int c, float f) { return static_cast<int>(std::lround(a + c * static_cast<double>(f))); }
  static float Length(int c) { return static_cast<float>(std::abs(c)); }
  static int Snap(int v) { return v; }
  static int Constrain(int, int v, int) { return v; }
};
template <>
struct Traits<engine::Color> {
  using C = engine::Color;
  static C Sub(const C& a, const C& b) { return {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a}; }
  static C Add(const C& a, const C& b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
  static C Scale(const C& c, float f) { return {c.r * f, c.g * f, c.b * f, c.a * f}; }
  static C Lerp(const C& a, const C&, const C& c, float f) { return Add(a, Scale(c, f)); }
  static float Length(const C& c) { return std::sqrt(c.r * c.r + c.g * c.g + c.b * c.b + c.a * c.a); }
  static C Snap(const C& v) { return v; }
  // Mask bit 3 alone tweens the alpha only.
  static C Constrain(C current, const C& v, int mask) {
    if (mask & 1) current.r = v.r;
    if (mask & 2) current.g = v.g;
    if (mask & 4) current.b = v.b;
    if (mask & 8) current.a = v.a;
    return current;
  }
};
template <>
struct Traits<engine::Rect> {
  using R = engine::Rect;
  static R Sub(const R& a, const R& b) { return {a.x - b.x, a.y - b.y, a.width - b.width, a.height - b.height}; }
  static R Add(const R& a, const R& b) { return {a.x + b.x, a.y + b.y, a.width + b.width, a.height + b.height}; }
  static R Scale(const R& c, float f) { return {c.x * f, c.y * f, c.width * f, c.height * f}; }
  static R Lerp(const R& a, const R&, const R& c, float f) { return Add(a, Scale(c, f)); }
  static float Length(const R& c) { return std::sqrt(c.x * c.x + c.y * c.y + c.width * c.width + c.height * c.height); }
  static R Snap(const R& v) { return {std::round(v.x), std::round(v.y), std::round(v.width), std::round(v.height)}; }
  // The mask is ignored, so a rectangle is written whole whatever axes are set.
  static R Constrain(R, const R& v, int) { return v; }
};
template <>
struct Traits<engine::Quaternion> {
  using Q = engine::Quaternion;
  // The change is the rotation applied on the right of start to reach end: start * (inverse(start)
  // * end) = end. Add must keep the same order.
  static Q Sub(const Q& end, const Q& start) { return Q::Inverse(start) * end; }
  static Q Add(const Q& start, const Q& change) { return start * change; }
  static Q Scale(const Q& c, float f) { return Q::SlerpUnclamped(Q::identity(), c, f); }
  static Q Lerp(const Q& a, const Q& end, const Q&, float f) { return Q::SlerpUnclamped(a, end, f); }
  // Speed-based rotations therefore measure their speed in the angle unit of Q::Angle per second.
  static float Length(const Q& c) { return Q::Angle(Q::identity(), c); }
  static Q Snap(const Q& v) { return v; }
  static Q Constrain(Q, const Q& v, int) { return v; }
};
}  // namespace detail

// Which axes a vector tween writes (the others keep their current values).
enum Axis : int { AxisX = 1, AxisY = 2, AxisZ = 4, AxisW = 8, AxisAll = 0 };

template <class T>
class Tweener final : public detail::PooledTween<Tweener<T>> {
  using Tr = detail::Traits<T>;

 public:
  using Getter = std::function<T()>;
  using Setter = std::function<void(T)>;

  void Init(Getter getter, Setter setter, T end, float duration) {
    m_getter = std::move(getter);
    m_setter = std::move(setter);
    m_end = end;
    // A negative or NaN duration fails the comparison and becomes 0. For a speed-based tween this
    // field holds the speed until the start is known.
    this->m_duration = duration > 0 ? duration : 0;
  }
  // Writes straight into a variable (no getter/setter call per frame).
  void InitPointer(T* value, T end, float duration) {
    m_ptr = value;
    m_end = end;
    this->m_duration = duration > 0 ? duration : 0;
  }

  // Runs from `end` back to the current value; the target jumps now.
  Tweener& From(bool relative = false) {
    if (this->m_started) return *this;
    T current = Get();
    // With a current value of 2 and an end of 10 the tween runs from 10 to 2, or from 12 to 2 when
    // relative.
    T from = relative ? Tr::Add(current, m_end) : m_end;
    StartFrom(from, current);
    return *this;
  }
  // Runs from `from` to the end value given at creation.
  Tweener& From(T from, bool relative = false) {
    if (this->m_started) return *this;
    T current = Get();
    T start = relative ? Tr::Add(current, from) : from;
    // Both offsets count from the same current value: at 5, a relative from of 2 and a relative
    // end of 3 run from 7 to 8.
    T end = this->m_relative ? Tr::Add(current, m_end) : m_end;
    StartFrom(start, end);
    return *this;
  }
  Tweener& SetSnapping(bool snap) {
    // The fast lane does not round, so the tween leaves it first; FillHot then refuses it while
    // snapping is on.
    this->Unarm();
    m_snap = snap;
    return *this;
  }
  Tweener& SetAxisConstraint(int axes) {
    this->Unarm();
    m_axes = axes;
    return *this;
  }
  // A new end value; the tween keeps its position (and may restart from the current value).
  void ChangeEndValue(T end, bool fromCurrent = false) {
    this->Unarm();
    // Before the start only the end is stored, and Startup still applies the relative setting to
    // it. Afterwards the new end is taken as absolute.
    if (!this->m_started) {
      m_end = end;
      return;
    }
    // The position is kept, so the fraction applies to the new range. Halfway from 0 to 10 in a
    // linear tween, a new end of 20 gives 10 at that position; with fromCurrent the range is 5 to
    // 20 and gives 12.5.
    if (fromCurrent) m_start = Get();
    m_end = end;
    m_change = Tr::Sub(m_end, m_start);
  }
  // Names the setter's destination, so the manager can write it directly
  // each frame (the setter still runs on every other path).
  void SetFastSink(detail::HotKind kind, void* object) {
    // AdvanceHot casts the object to engine::Transform for the position kinds, so kind and object
    // must match. Only Vector3 tweens use the sink.
    this->Unarm();
    m_sinkKind = kind;
    m_sinkObject = object;
  }
  T StartValue() const { return m_start; }
  T EndValue() const { return m_end; }

 protected:
  bool Startup() override {
    // StartFrom has already set both ends and written the start value; reading the value again
    // here would lose the range.
    if (this->m_isFrom) return true;
    m_start = Get();
    if (this->m_relative) m_end = Tr::Add(m_start, m_end);
    m_change = Tr::Sub(m_end, m_start);
    if (this->m_speedBased) {
      float len = Tr::Length(m_change);
      // Turns speed into time: a change of length 10 at speed 5 lasts 2 seconds. Clearing the flag
      // keeps the result from being divided again.
      this->m_duration = this->m_duration > 0 ? len / this->m_duration : 0;
      this->m_speedBased = false;
    }
    return true;
  }

  void Apply(int loopIndex, float position, bool, int, float, bool, bool) override {
    if (!this->TargetAlive()) return this->Kill();
    float f = this->EasedFraction(position);
    T v;
    if (this->m_loopType == LoopType::Incremental && loopIndex > 0) {
      // Each incremental loop begins where the last one ended: start 0, change 10 and loop 2 give
      // a base of 20, so fraction 0.5 writes 25.
      T base = Tr::Add(m_start, Tr::Scale(m_change, static_cast<float>(loopIndex)));
      v = Tr::Lerp(base, Tr::Add(base, m_change), m_change, f);
    } else {
      v = Tr::Lerp(m_start, m_end, m_change, f);
    }
    if (m_snap) v = Tr::Snap(v);
    // Comes after snapping so that the axes left out keep their current values unrounded. They are
    // read afresh on each write, so other code may move them meanwhile.
    if (m_axes) v = Tr::Constrain(Get(), v, m_axes);
    Set(v);
  }

  // May return false after writing h.kind; UpdateFull then sets the kind back to None, so a
  // half-filled slot is not run.
  bool FillHot(detail::HotSlot& h, detail::HotExtra& x) const override {
    if (m_snap || m_axes) return false;
    if constexpr (std::is_same_v<T, float>) {
      if (!m_ptr) return false;
      h.kind = detail::HotKind::Float;
      h.out = m_ptr;
    } else if constexpr (std::is_same_v<T, engine::Vector3>) {
      if (m_sinkKind == detail::HotKind::None) return false;
      h.kind = m_sinkKind;
      h.out = m_sinkObject;
    } else {
      return false;
    }
    if (!this->FillHotCommon(h, x)) return false;
    // The loop's own start: incremental loops move on by one change per loop.
    T base = m_start;
    // The slot's start is fixed when it is filled, so the loops already completed must be added in
    // here.
    if (this->m_loopType == LoopType::Incremental && this->m_completedLoops > 0)
      base = Tr::Add(m_start, Tr::Scale(m_change, static_cast<float>(this->m_completedLoops)));
    if constexpr (std::is_same_v<T, float>) {
      h.start = base;
      h.change = m_change;
    } else if constexpr (std::is_same_v<T, engine::Vector3>) {
      // Vectors go through the extra slot, from which UpdateFull copies them to the array
      // AdvanceHot reads.
      for (int i = 0; i < 3; ++i) {
        x.start[i] = base[i];
        x.change[i] = m_change[i];
      }
    }
    return true;
  }

  void ResetForPool() override {
    Tween::ResetForPool();
    m_sinkKind = detail::HotKind::None;
    m_sinkObject = nullptr;
    // Get and Set prefer the pointer, so one left behind would override the getter and setter of
    // the next tween using this object.
    m_ptr = nullptr;
    // Emptying the functions also releases whatever they captured, rather than holding it while
    // the object sits in the pool.
    m_getter = nullptr;
    m_setter = nullptr;
    m_snap = false;
    m_axes = 0;
    m_start = m_end = m_change = T{};
  }

 private:
  void StartFrom(T start, T end) {
    this->m_started = true;
    this->m_isFrom = true;
    m_start = start;
    m_end = end;
    m_change = Tr::Sub(m_end, m_start);
    if (this->m_speedBased) {
      float len = Tr::Length(m_change);
      this->m_duration = this->m_duration > 0 ? len / this->m_duration : 0;
      this->m_speedBased = false;
    }
    // Writes the start value now, not at the first update; with an axis mask the other axes keep
    // their current values.
    Set(m_axes ? Tr::Constrain(Get(), start, m_axes) : start);
  }

  T Get() const { return m_ptr ? *m_ptr : m_getter(); }
  void Set(const T& v) {
    if (m_ptr)
      *m_ptr = v;
    else
      m_setter(v);
  }

  T* m_ptr = nullptr;
  void* m_sinkObject = nullptr;
  detail::HotKind m_sinkKind = detail::HotKind::None;
  T m_start{}, m_end{}, m_change{};
  bool m_snap = false;
  // Zero means no mask, which is why AxisAll is 0.
  int m_axes = 0;
  Getter m_getter;
  Setter m_setter;
};

// How an Euler rotation tween turns.
enum class RotateMode : int {
  Fast = 0,           // the short way to the end rotation; angles beyond 360 wrap
  FastBeyond360 = 1,  // the full amount, turns past 360 included
  WorldAxisAdd = 2,   // adds the rotation about world axes
  LocalAxisAdd = 3,   // adds the rotation about local axes
};

class RotateTweener final : public detail::PooledTween<RotateTweener> {
 public:
  using Getter = std::function<engine::Quaternion()>;
  using Setter = std::function<void(engine::Quaternion)>;

  void Init(Getter getter, Setter setter, engine::Vector3 endEuler, float duration, RotateMode mode) {
    m_getter = std::move(getter);
    m_setter = std::move(setter);
    m_endEuler = endEuler;
    m_mode = mode;
    m_duration = duration > 0 ? duration : 0;
  }
  // Does nothing once started. Otherwise it writes the given rotation at once and marks the tween
  // started, so Startup does not prepare it again.
  RotateTweener& From();

 protected:
  bool Startup() override;
  // Computes from the stored start each time, so rounding errors do not build up. World turns
  // multiply on the left of the start, local turns on the right.
  void Apply(int loopIndex, float position, bool, int, float, bool, bool) override;
  void ResetForPool() override;

 private:
  // Needs mode, relative flag and end angles set beforehand. Fast fills m_endQ and the other modes
  // m_changeEuler. If eulerAngles gives 350 and the end is 10, FastBeyond360 turns by -340.
  void Prepare(engine::Quaternion current);
  Getter m_getter;
  Setter m_setter;
  engine::Vector3 m_endEuler, m_startEuler, m_changeEuler;
  engine::Quaternion m_startQ, m_endQ;
  RotateMode m_mode = RotateMode::Fast;
};

}  // namespace tween
