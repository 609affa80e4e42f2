#pragma once
// Integer vectors for grids and pixel coordinates; exact comparison.
#include <cmath>
#include <cstdlib>

#include "engine/math/Vector3.h"

namespace engine {

struct Vector2Int {
  int x = 0, y = 0;

  constexpr Vector2Int() = default;
  constexpr Vector2Int(int x_, int y_) : x(x_), y(y_) {}
  constexpr operator Vector2() const { return {float(x), float(y)}; }  // NOLINT: implicit like engines do

  static constexpr Vector2Int zero() { return {0, 0}; }
  static constexpr Vector2Int one() { return {1, 1}; }
  static Vector2Int RoundToInt(Vector2 v) { return {Mathf::RoundToInt(v.x), Mathf::RoundToInt(v.y)}; }
  static Vector2Int FloorToInt(Vector2 v) { return {Mathf::FloorToInt(v.x), Mathf::FloorToInt(v.y)}; }
  static Vector2Int CeilToInt(Vector2 v) { return {Mathf::CeilToInt(v.x), Mathf::CeilToInt(v.y)}; }

  constexpr Vector2Int operator+(Vector2Int o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2Int operator-(Vector2Int o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2Int operator-() const { return {-x, -y}; }
  constexpr Vector2Int operator*(int s) const { return {x * s, y * s}; }
  Vector2Int& operator+=(Vector2Int o) { return *this = *this + o; }
  Vector2Int& operator-=(Vector2Int o) { return *this = *this - o; }
  constexpr bool operator==(const Vector2Int&) const = default;

  constexpr int sqrMagnitude() const { return x * x + y * y; }
  float magnitude() const { return std::sqrt(float(sqrMagnitude())); }
  static float Distance(Vector2Int a, Vector2Int b) { return (a - b).magnitude(); }
  static Vector2Int Min(Vector2Int a, Vector2Int b) { return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y}; }
  static Vector2Int Max(Vector2Int a, Vector2Int b) { return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y}; }
};

struct Vector3Int {
  int x = 0, y = 0, z = 0;

  constexpr Vector3Int() = default;
  constexpr Vector3Int(int x_, int y_, int z_ = 0) : x(x_), y(y_), z(z_) {}
  constexpr operator Vector3() const { return {float(x), float(y), float(z)}; }  // NOLINT: implicit

  static constexpr Vector3Int zero() { return {0, 0, 0}; }
  static constexpr Vector3Int one() { return {1, 1, 1}; }
  static Vector3Int RoundToInt(Vector3 v) {
    return {Mathf::RoundToInt(v.x), Mathf::RoundToInt(v.y), Mathf::RoundToInt(v.z)};
  }
  static Vector3Int FloorToInt(Vector3 v) {
    return {Mathf::FloorToInt(v.x), Mathf::FloorToInt(v.y), Mathf::FloorToInt(v.z)};
  }

  constexpr Vector3Int operator+(Vector3Int o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3Int operator-(Vector3Int o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3Int operator-() const { return {-x, -y, -z}; }
  constexpr Vector3Int operator*(int s) const { return {x * s, y * s, z * s}; }
  Vector3Int& operator+=(Vector3Int o) { return *this = *this + o; }
  Vector3Int& operator-=(Vector3Int o) { return *this = *this - o; }
  constexpr bool operator==(const Vector3Int&) const = default;

  constexpr int sqrMagnitude() const { return x * x + y * y + z * z; }
  float magnitude() const { return std::sqrt(float(sqrMagnitude())); }
  static float Distance(Vector3Int a, Vector3Int b) { return (a - b).magnitude(); }
};

}  // namespace engine
