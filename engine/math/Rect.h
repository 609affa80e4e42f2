/*
 * Provides float and integer rectangles with the same edge rules. Width and height may be
 * negative, so the queries go through xMin, xMax, yMin and yMax, which sort the edges, rather than
 * reading the fields directly. Contains and Overlaps rest on those sorted edges, which lets
 * neighbouring rectangles tile without sharing a point.
 */
#pragma once
// Axis-aligned rectangles: position is the minimum corner.
#include <algorithm>

#include "engine/math/VectorInt.h"

namespace engine {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;

  constexpr Rect() = default;
  constexpr Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
  constexpr Rect(Vector2 position, Vector2 size) : x(position.x), y(position.y), width(size.x), height(size.y) {}
  // The corners are not sorted: passing them reversed stores a negative size, which the edge
  // accessors then handle.
  static constexpr Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax) {
    return {xmin, ymin, xmax - xmin, ymax - ymin};
  }

  // With x = 10 and width = -4 this gives 6, and xMax gives 10.
  constexpr float xMin() const { return std::min(x, x + width); }
  constexpr float yMin() const { return std::min(y, y + height); }
  constexpr float xMax() const { return std::max(x, x + width); }
  constexpr float yMax() const { return std::max(y, y + height); }
  constexpr Vector2 position() const { return {x, y}; }
  constexpr Vector2 size() const { return {width, height}; }
  constexpr Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  constexpr Vector2 min() const { return {xMin(), yMin()}; }
  constexpr Vector2 max() const { return {xMax(), yMax()}; }

  // Min edges inclusive, max edges exclusive.
  constexpr bool Contains(Vector2 p) const { return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax(); }
  // The strict comparisons mean rectangles that share just an edge do not overlap. A zero-width
  // one strictly inside another does, although it contains no point itself.
  constexpr bool Overlaps(const Rect& o) const {
    return o.xMax() > xMin() && o.xMin() < xMax() && o.yMax() > yMin() && o.yMin() < yMax();
  }
  // Compares through Vector2, so small differences are tolerated. The stored form counts: x = 10,
  // width = -4 is not equal to x = 6, width = 4.
  bool operator==(const Rect& o) const { return position() == o.position() && size() == o.size(); }
  bool operator!=(const Rect& o) const { return !(*this == o); }
};

struct RectInt {
  int x = 0, y = 0, width = 0, height = 0;

  constexpr RectInt() = default;
  constexpr RectInt(int x_, int y_, int w_, int h_) : x(x_), y(y_), width(w_), height(h_) {}
  constexpr RectInt(Vector2Int p, Vector2Int s) : x(p.x), y(p.y), width(s.x), height(s.y) {}

  constexpr int xMin() const { return std::min(x, x + width); }
  constexpr int yMin() const { return std::min(y, y + height); }
  constexpr int xMax() const { return std::max(x, x + width); }
  constexpr int yMax() const { return std::max(y, y + height); }
  constexpr Vector2Int position() const { return {x, y}; }
  constexpr Vector2Int size() const { return {width, height}; }
  // Returned as floats so odd sizes keep their half: x = 0 with width 3 is centred at 1.5.
  constexpr Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  constexpr bool Contains(Vector2Int p) const {
    return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax();
  }
  constexpr bool Overlaps(const RectInt& o) const {
    return o.xMax() > xMin() && o.xMin() < xMax() && o.yMax() > yMin() && o.yMin() < yMax();
  }
  // Integer rectangles compare field by field with no tolerance.
  constexpr bool operator==(const RectInt&) const = default;
};

}  // namespace engine
