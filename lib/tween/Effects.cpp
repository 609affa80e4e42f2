/*
 * Drives values along paths, through shakes and punches, and through text reveals. Each tween is
 * configured by an Init call, which only stores its arguments; paths and shakes read the current
 * value in Startup and build their point or offset tables there. Apply then turns a time position
 * into an eased fraction, looks up the value for it and hands it to the setter, killing the tween
 * instead when its target is gone. ResetForPool drops callbacks and data before reuse. Shakes and
 * scrambled text draw from one shared random generator, so for a given seed the results depend on
 * the order in which they draw.
 */
#include "lib/tween/Effects.h"

#include <algorithm>
#include <cmath>

#include "engine/math/Mathf.h"

namespace tween {

namespace {
// Xorshift state. It must never be 0, because shifts and xors of 0 give 0 forever; SetRandomSeed
// swaps a zero seed for this start value.
uint32_t g_rng = 0x9E3779B9u;
uint32_t NextRandom() {
  g_rng ^= g_rng << 13;
  g_rng ^= g_rng >> 17;
  g_rng ^= g_rng << 5;
  return g_rng;
}
using engine::Quaternion;
using engine::Vector3;

// Uniform Catmull-Rom through p1..p2 with neighbours p0 and p3.
Vector3 CatmullRom(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t) {
  float t2 = t * t, t3 = t2 * t;
  // At t = 0 the terms reduce to p1 and at t = 1 to p2, so the curve passes through both; p0 and
  // p3 only shape the tangents.
  return (p1 * 2 + (p2 - p0) * t + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * t2 + (p1 * 3 - p0 - p2 * 3 + p3) * t3) * 0.5f;
}
Vector3 Bezier(Vector3 a, Vector3 c1, Vector3 c2, Vector3 b, float t) {
  float u = 1 - t;
  return a * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + b * (t * t * t);
}
}  // namespace

void SetRandomSeed(uint32_t seed) { g_rng = seed ? seed : 0x9E3779B9u; }
// The upper 24 bits are divided by 2^24. A float holds every such integer exactly, so the factor
// starts at 0 and stays below 1.
float RandomRange(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(NextRandom() >> 8) / 16777216.0f; }

// ---- paths

void PathTweener::Init(Getter getter, Setter setter, const std::vector<Vector3>& waypoints, float duration,
                       PathType type, PathMode mode, int resolution) {
  m_getter = std::move(getter);
  m_setter = std::move(setter);
  m_waypoints = waypoints;
  // The comparison also turns a NaN duration into 0. For a speed-based tween this field holds the
  // speed until Startup converts it.
  m_duration = duration > 0 ? duration : 0;
  m_type = type;
  m_mode = mode;
  // Measure and Locate divide by the resolution, so it must be at least 1.
  m_resolution = std::max(1, resolution);
}
PathTweener& PathTweener::SetConstantSpeed(bool c) { return (m_constantSpeed = c, *this); }
PathTweener& PathTweener::SetClosed(bool c) { return (m_closed = c, *this); }
PathTweener& PathTweener::SetLookAhead(float lookAhead, RotationSetter setRotation) {
  m_lookAhead = std::clamp(lookAhead, 0.0f, 1.0f);
  m_setRotation = std::move(setRotation);
  return *this;
}
PathTweener& PathTweener::OnWaypointChange(std::function<void(int)> cb) { return (m_onWaypoint = std::move(cb), *this); }

int PathTweener::SegmentCount() const {
  // The start point is followed by three entries per segment: 7 points make (7 - 1) / 3 = 2
  // segments.
  if (m_type == PathType::CubicBezier) return static_cast<int>((m_points.size() - 1) / 3);
  return std::max(0, static_cast<int>(m_points.size()) - 1);
}

Vector3 PathTweener::SegmentPoint(int s, float t) const {
  const int n = static_cast<int>(m_points.size());
  switch (m_type) {
    case PathType::Linear: return m_points[s] + (m_points[s + 1] - m_points[s]) * t;
    case PathType::CatmullRom: {
      Vector3 p1 = m_points[s], p2 = m_points[s + 1];
      // A closed path ends with a copy of its start, so the neighbour before it is n - 2 and the
      // one after it is 1. For A, B, C, A these are C and B. Open ends have no neighbour and get
      // one by reflecting the adjacent point.
      Vector3 p0 = s > 0 ? m_points[s - 1] : (m_closed && n > 2 ? m_points[n - 2] : p1 + (p1 - p2));
      Vector3 p3 = s + 2 < n ? m_points[s + 2] : (m_closed && n > 2 ? m_points[1] : p2 + (p2 - p1));
      return CatmullRom(p0, p1, p2, p3, t);
    }
    case PathType::CubicBezier: {
      int i = s * 3;
      return Bezier(m_points[i], m_points[i + 2], m_points[i + 3], m_points[i + 1], t);
    }
  }
  return m_points[s];
}

// Builds the running length at every sample, segments * resolution + 1 entries beginning with 0.
// The entries never decrease, which the binary search in Locate needs. Lengths are sums of chords,
// so curves are measured more closely with a higher resolution.
void PathTweener::Measure() {
  m_table.clear();
  m_length = 0;
  const int segs = SegmentCount();
  m_table.push_back(0);
  for (int s = 0; s < segs; ++s) {
    Vector3 prev = SegmentPoint(s, 0);
    for (int k = 1; k <= m_resolution; ++k) {
      Vector3 p = SegmentPoint(s, static_cast<float>(k) / m_resolution);
      m_length += (p - prev).magnitude();
      m_table.push_back(m_length);
      prev = p;
    }
  }
}

bool PathTweener::Startup() {
  m_points.clear();
  m_points.push_back(m_getter());
  if (m_type == PathType::CubicBezier) {
    // Stored as start, then per segment: end, control 1, control 2 (the order given).
    size_t whole = m_waypoints.size() / 3 * 3;
    // Waypoints beyond the last full group of three are ignored: of 7 given, 6 are used.
    for (size_t i = 0; i < whole; ++i) m_points.push_back(m_waypoints[i]);
  } else {
    for (auto& w : m_waypoints) m_points.push_back(w);
    if (m_closed && m_points.size() > 1) m_points.push_back(m_points.front());
  }
  if (SegmentCount() < 1) return true;  // nothing to travel: the tween just runs its time
  Measure();
  if (m_speedBased) {
    // The duration held units per second until now: a length of 10 at speed 2 becomes 5 seconds.
    // The flag is cleared so that another start does not convert the result again.
    m_duration = m_duration > 0 ? m_length / m_duration : 0;
    m_speedBased = false;
  }
  return true;
}

void PathTweener::Locate(float f, int& segment, float& t) const {
  const int segs = SegmentCount();
  // Back and elastic easing can leave 0..1; the clamp holds such overshoot at the ends of the
  // path.
  f = std::clamp(f, 0.0f, 1.0f);
  if (!m_constantSpeed || m_length <= 0) {
    float x = f * segs;
    // At f = 1 the index would equal the segment count; the min keeps the last segment, and t
    // becomes 1.
    segment = std::min(segs - 1, static_cast<int>(x));
    t = x - segment;
    return;
  }
  float target = f * m_length;
  // Finds the sample interval containing the target length and interpolates in it. Segments of
  // length 2 and 6 with resolution 2 give the table 0, 1, 2, 5, 8; f = 0.5 targets 4, between 2
  // and 5, so within is 2/3, the segment is 1 and t is 1/3.
  auto it = std::lower_bound(m_table.begin(), m_table.end(), target);
  size_t k = std::clamp<size_t>(static_cast<size_t>(it - m_table.begin()), 1, m_table.size() - 1);
  float a = m_table[k - 1], b = m_table[k];
  // Coincident points give intervals of zero length, which must not be divided by.
  float within = b > a ? (target - a) / (b - a) : 0;
  size_t sample = k - 1;
  segment = static_cast<int>(sample / m_resolution);
  t = (static_cast<float>(sample % m_resolution) + within) / m_resolution;
  if (segment >= segs) segment = segs - 1, t = 1;
}

Vector3 PathTweener::PointAt(float fraction) const {
  // Must come before SegmentCount, whose unsigned size() - 1 would wrap on an empty Bezier path.
  if (m_points.empty()) return {};
  if (SegmentCount() < 1) return m_points.front();
  int s;
  float t;
  Locate(fraction, s, t);
  return SegmentPoint(s, t);
}

void PathTweener::Apply(int, float position, bool, int, float, bool, bool silent) {
  if (!TargetAlive()) return Kill();
  if (SegmentCount() < 1) return;
  float f = EasedFraction(position);
  int s;
  float t;
  Locate(f, s, t);
  Vector3 p = SegmentPoint(s, t);
  m_setter(p);
  if (m_setRotation && m_lookAhead > 0) {
    Vector3 ahead = PointAt(std::min(1.0f, f + m_lookAhead));
    Vector3 dir = ahead - p;
    if (m_mode == PathMode::TopDown2D) dir.z = 0;
    // At the end of the path the point ahead coincides with the current one and has no direction,
    // so the last rotation is kept.
    if (dir.sqrMagnitude() > 1e-10f) {
      if (m_mode == PathMode::Full3D)
        m_setRotation(Quaternion::LookRotation(dir));
      else
        m_setRotation(Quaternion::Euler(0, 0, std::atan2(dir.y, dir.x) * engine::Mathf::Rad2Deg));
    }
  }
  // Waypoint reached: the segment index moved on (or the end was reached).
  int reached = (f >= 1 && t >= 1) || (f >= 1) ? SegmentCount() : s;
  // The last index starts at -1, so the first update reports the start point as 0. Moving forward
  // from 1 to 4 in one step reports 2, 3 and 4; moving backwards reports only the index arrived
  // at.
  if (reached != m_lastWaypoint) {
    int from = m_lastWaypoint;
    // Stored before the callbacks and even when silent, so a waypoint passed silently is not
    // reported by a later update. The loop below checks m_killed because a callback may kill the
    // tween.
    m_lastWaypoint = reached;
    if (!silent && m_onWaypoint) {
      if (reached > from)
        for (int i = from + 1; i <= reached && !m_killed; ++i) m_onWaypoint(i);
      else
        m_onWaypoint(reached);
    }
  }
}

// Clearing the functions releases what they captured. The options that Init leaves alone, such as
// closed, look-ahead and the last waypoint, must return to their defaults or the next user would
// inherit them.
void PathTweener::ResetForPool() {
  Tween::ResetForPool();
  m_getter = nullptr;
  m_setter = nullptr;
  m_setRotation = nullptr;
  m_onWaypoint = nullptr;
  m_waypoints.clear();
  m_points.clear();
  m_table.clear();
  m_type = PathType::Linear;
  m_mode = PathMode::Full3D;
  m_resolution = 10;
  m_constantSpeed = true;
  m_closed = false;
  m_lookAhead = 0;
  m_length = 0;
  m_lastWaypoint = -1;
}

// ---- shakes and punches

void ShakeTweener::InitShake(Getter g, Setter s, float duration, Vector3 strength, int vibrato, float randomness,
                             bool snapping, bool fadeOut) {
  m_getter = std::move(g);
  m_setter = std::move(s);
  m_duration = duration > 0 ? duration : 0;
  m_strength = strength;
  m_vibrato = std::max(1, vibrato);
  m_randomness = std::clamp(randomness, 0.0f, 180.0f);
  m_snapping = snapping;
  m_fadeOut = fadeOut;
  m_punch = false;
  // Linear spaces the vibrations evenly over the duration.
  m_ease = Ease::Linear;
}

void ShakeTweener::InitPunch(Getter g, Setter s, Vector3 punch, float duration, int vibrato, float elasticity) {
  m_getter = std::move(g);
  m_setter = std::move(s);
  m_duration = duration > 0 ? duration : 0;
  m_strength = punch;
  m_vibrato = std::max(1, vibrato);
  m_elasticity = std::clamp(elasticity, 0.0f, 1.0f);
  m_punch = true;
  m_ease = Ease::Linear;
}

bool ShakeTweener::Startup() {
  m_base = m_getter();
  if (m_punch) return true;
  // One random offset per vibration: each turns by up to `randomness` degrees
  // from the opposite of the previous one, and shrinks when fading out.
  int steps = std::max(2, static_cast<int>(std::ceil(m_vibrato * std::max(m_duration, 0.01f))));
  // Vibrato counts vibrations per second: 10 over 0.5 s gives 5 steps, stored as zero, four random
  // offsets and zero. With fade-out the four are scaled by 0.8, 0.6, 0.4 and 0.2.
  m_offsets.clear();
  m_offsets.push_back(Vector3::zero());
  float angle = RandomRange(0, 360);
  for (int i = 1; i < steps; ++i) {
    float k = m_fadeOut ? 1.0f - static_cast<float>(i) / steps : 1.0f;
    angle = angle + 180 + RandomRange(-m_randomness, m_randomness);
    float a = angle * engine::Mathf::Deg2Rad;
    // Tilts the offset out of the x-y plane by up to half the randomness, so 90 allows 45 degrees
    // either way and 0 keeps z still.
    float elev = RandomRange(-m_randomness, m_randomness) * engine::Mathf::Deg2Rad * 0.5f;
    Vector3 dir{std::cos(a) * std::cos(elev), std::sin(a) * std::cos(elev), std::sin(elev)};
    m_offsets.push_back({dir.x * m_strength.x * k, dir.y * m_strength.y * k, dir.z * m_strength.z * k});
  }
  m_offsets.push_back(Vector3::zero());
  return true;
}

void ShakeTweener::Apply(int, float position, bool, int, float, bool, bool) {
  if (!TargetAlive()) return Kill();
  float f = m_duration > 0 ? EasedFraction(position) : 1.0f;
  Vector3 offset;
  if (m_punch) {
    // Damped swing: full strength at the first peak, decaying to rest; the
    // backward half-swings are scaled by the elasticity.
    float phase = std::sin(f * static_cast<float>(m_vibrato) * engine::Mathf::PI);
    float decay = 1 - f;
    float k = phase * decay;
    if (k < 0) k *= m_elasticity;
    offset = m_strength * k;
    if (f >= 1) offset = Vector3::zero();
  } else {
    float x = f * static_cast<float>(m_offsets.size() - 1);
    // At f = 1 x is the last index; the min keeps i + 1 inside the table, and t = 1 lands on the
    // closing zero offset.
    size_t i = std::min(m_offsets.size() - 2, static_cast<size_t>(x));
    float t = x - static_cast<float>(i);
    offset = m_offsets[i] + (m_offsets[i + 1] - m_offsets[i]) * t;
  }
  // Offsets are added to the value captured at the start, not the current one, so they do not
  // accumulate between updates.
  Vector3 v = m_base + offset;
  if (m_snapping) v = {std::round(v.x), std::round(v.y), std::round(v.z)};
  m_setter(v);
}

void ShakeTweener::ResetForPool() {
  Tween::ResetForPool();
  m_getter = nullptr;
  m_setter = nullptr;
  m_offsets.clear();
  m_punch = false;
  m_elasticity = 1;
}

// ---- text reveal

namespace {
// Reads the sequence length from the lead byte, so 0xE2 gives 3. Stray continuation bytes count as
// 1, which keeps the loops below advancing.
size_t CodePointLength(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 6) return 2;
  if ((c >> 4) == 14) return 3;
  if ((c >> 3) == 30) return 4;
  return 1;
}
// A rich-text tag at i: '<' up to the next '>' with no '<' in between.
size_t TagLength(const std::string& s, size_t i) {
  // For "<b>" the result is 3. In "a < b <i>" the first '<' meets another '<' before any '>', so
  // it is an ordinary character.
  if (s[i] != '<') return 0;
  size_t j = s.find_first_of("<>", i + 1);
  if (j == std::string::npos || s[j] != '>') return 0;
  return j - i + 1;
}
}  // namespace

void TextTweener::Init(Setter setter, std::string text, float duration, bool richText, std::string scramble) {
  m_setter = std::move(setter);
  m_text = std::move(text);
  m_scramble = std::move(scramble);
  m_richText = richText;
  m_duration = duration > 0 ? duration : 0;
  m_count = 0;
  // This walk must split the text exactly as Apply does, or the count would not match what is
  // revealed. "<b>Hi</b>" counts 2.
  for (size_t i = 0; i < m_text.size();) {
    size_t tag = m_richText ? TagLength(m_text, i) : 0;
    if (tag) {
      i += tag;
      continue;
    }
    i += CodePointLength(static_cast<unsigned char>(m_text[i]));
    ++m_count;
  }
}

void TextTweener::Apply(int, float position, bool, int, float, bool, bool) {
  if (!TargetAlive()) return Kill();
  float f = m_duration > 0 ? EasedFraction(position) : 1.0f;
  // The small bias keeps a product that rounds to just under a whole number from showing one
  // character too few; the clamp absorbs easing overshoot.
  int shown = std::clamp(static_cast<int>(std::floor(f * static_cast<float>(m_count) + 1e-4f)), 0, m_count);
  m_buffer.clear();
  int seen = 0;
  for (size_t i = 0; i < m_text.size();) {
    size_t tag = m_richText ? TagLength(m_text, i) : 0;
    if (tag) {
      // Tags are copied even beyond the revealed part, so opened tags still get closed: one
      // character of "<b>Hi</b>" shows as "<b>H</b>".
      m_buffer.append(m_text, i, tag);
      i += tag;
      continue;
    }
    size_t len = std::min(CodePointLength(static_cast<unsigned char>(m_text[i])), m_text.size() - i);
    if (seen < shown) {
      m_buffer.append(m_text, i, len);
    } else if (!m_scramble.empty()) {
      // One byte is picked for each hidden code point, anew on every update, so the scramble
      // flickers while the text is revealed.
      m_buffer.push_back(m_scramble[NextRandom() % m_scramble.size()]);
    }
    ++seen;
    i += len;
  }
  m_setter(m_buffer);
}

void TextTweener::ResetForPool() {
  Tween::ResetForPool();
  m_setter = nullptr;
  m_text.clear();
  m_scramble.clear();
  m_buffer.clear();
  m_count = 0;
  m_richText = true;
}

}  // namespace tween
