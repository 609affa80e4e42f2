#pragma once
// Tweens that are more than a straight line between two values: paths through
// waypoints, shakes and punches, and text reveals.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/math/Quaternion.h"
#include "lib/tween/Tweener.h"

namespace tween {

enum class PathType : int { Linear = 0, CatmullRom = 1, CubicBezier = 2 };
// How a look-ahead orientation is computed: in 3D, or in the x-y plane seen
// from above (z up) or from the side.
enum class PathMode : int { Full3D = 0, TopDown2D = 1, SideView2D = 2 };

// Moves a point along a path that starts at the current value and runs through
// the waypoints. With constant speed the position advances by arc length (the
// path is measured with `resolution` samples per segment); otherwise by segment.
// CubicBezier waypoints come in threes: end point, then its two control points.
class PathTweener final : public detail::PooledTween<PathTweener> {
 public:
  using Getter = std::function<engine::Vector3()>;
  using Setter = std::function<void(engine::Vector3)>;
  using RotationSetter = std::function<void(engine::Quaternion)>;

  void Init(Getter getter, Setter setter, const std::vector<engine::Vector3>& waypoints, float duration,
            PathType type = PathType::Linear, PathMode mode = PathMode::Full3D, int resolution = 10);
  PathTweener& SetConstantSpeed(bool constant);
  PathTweener& SetClosed(bool closed);
  // Orients along the path, looking `lookAhead` (fraction of the path) ahead.
  PathTweener& SetLookAhead(float lookAhead, RotationSetter setRotation);
  // Called with the index of each waypoint reached (0: the start point).
  PathTweener& OnWaypointChange(std::function<void(int)> cb);

  // Path measures, valid once the tween started.
  float PathLength() const { return m_length; }
  engine::Vector3 PointAt(float fraction) const;  // by arc length when constant speed is on
  int PointCount() const { return static_cast<int>(m_points.size()); }

 protected:
  bool Startup() override;
  void Apply(int loopIndex, float position, bool backwards, int, float, bool, bool silent) override;
  void ResetForPool() override;

 private:
  int SegmentCount() const;
  engine::Vector3 SegmentPoint(int segment, float t) const;
  void Locate(float fraction, int& segment, float& t) const;
  void Measure();

  Getter m_getter;
  Setter m_setter;
  RotationSetter m_setRotation;
  std::function<void(int)> m_onWaypoint;
  std::vector<engine::Vector3> m_waypoints;
  std::vector<engine::Vector3> m_points;  // start point + waypoints (+ start again when closed)
  std::vector<float> m_table;             // cumulative lengths at every sample
  PathType m_type = PathType::Linear;
  PathMode m_mode = PathMode::Full3D;
  int m_resolution = 10;
  bool m_constantSpeed = true;
  bool m_closed = false;
  float m_lookAhead = 0;
  float m_length = 0;
  int m_lastWaypoint = -1;
};

// Shakes (random offsets) and punches (a damped swing) around the value held
// when the tween started; the value is back at its start when the tween ends.
class ShakeTweener final : public detail::PooledTween<ShakeTweener> {
 public:
  using Getter = std::function<engine::Vector3()>;
  using Setter = std::function<void(engine::Vector3)>;

  void InitShake(Getter getter, Setter setter, float duration, engine::Vector3 strength, int vibrato = 10,
                 float randomness = 90, bool snapping = false, bool fadeOut = true);
  void InitPunch(Getter getter, Setter setter, engine::Vector3 punch, float duration, int vibrato = 10,
                 float elasticity = 1);

 protected:
  bool Startup() override;
  void Apply(int, float position, bool, int, float, bool, bool) override;
  void ResetForPool() override;

 private:
  Getter m_getter;
  Setter m_setter;
  engine::Vector3 m_base, m_strength;
  std::vector<engine::Vector3> m_offsets;
  bool m_punch = false;
  int m_vibrato = 10;
  float m_randomness = 90;
  float m_elasticity = 1;
  bool m_snapping = false;
  bool m_fadeOut = true;
};

// Reveals a text one character (UTF-8 code point) at a time; characters not yet
// revealed show as random picks from the scramble set (none when it is empty).
// With rich text, tags ("<b>", "</color>") are copied whole and never counted.
class TextTweener final : public detail::PooledTween<TextTweener> {
 public:
  using Setter = std::function<void(const std::string&)>;
  void Init(Setter setter, std::string text, float duration, bool richText = true, std::string scramble = "");
  static const char* Digits() { return "0123456789"; }

 protected:
  void Apply(int, float position, bool, int, float, bool, bool) override;
  void ResetForPool() override;

 private:
  Setter m_setter;
  std::string m_text, m_scramble, m_buffer;
  int m_count = 0;  // visible characters
  bool m_richText = true;
};

// The library's random source (shakes and scrambles); seedable for tests.
void SetRandomSeed(uint32_t seed);
float RandomRange(float lo, float hi);

}  // namespace tween
