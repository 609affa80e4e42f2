// Path constraint: places bones along a path attachment's cubic Bezier curves.
// Path vertices come in triples (in-handle, point, out-handle); curve k runs
// from point k through its out-handle and the next in-handle to point k+1.
#include <algorithm>
#include <cmath>

#include "lib/skeleton/MathUtil.h"
#include "lib/skeleton/Skeleton.h"

namespace skeleton {
namespace {

constexpr int kSegments = 16;  // samples per curve for constant-speed arc lengths

// Evaluates the cubic with Bernstein weights; c holds four x, y pairs. At t = 0.5 the weights are
// 1/8, 3/8, 3/8 and 1/8, which sum to 1 as they do at every t.
void BezierPoint(const float* c, float t, float& x, float& y) {
  const float u = 1 - t, uu = u * u, tt = t * t;
  const float w0 = uu * u, w1 = 3 * uu * t, w2 = 3 * u * tt, w3 = tt * t;
  x = c[0] * w0 + c[2] * w1 + c[4] * w2 + c[6] * w3;
  y = c[1] * w0 + c[3] * w1 + c[5] * w2 + c[7] * w3;
}

// Takes the direction of the curve's derivative, in radians. Close to t = 0 it uses the line to
// the out-handle, and where the derivative vanishes it falls back to the chord between the end
// points.
float BezierAngle(const float* c, float t) {
  if (t < 0.001f) return std::atan2(c[3] - c[1], c[2] - c[0]);
  const float u = 1 - t;
  const float dx = 3 * u * u * (c[2] - c[0]) + 6 * u * t * (c[4] - c[2]) + 3 * t * t * (c[6] - c[4]);
  const float dy = 3 * u * u * (c[3] - c[1]) + 6 * u * t * (c[5] - c[3]) + 3 * t * t * (c[7] - c[5]);
  if (dx == 0 && dy == 0) return std::atan2(c[7] - c[1], c[6] - c[0]);
  return std::atan2(dy, dx);
}

}  // namespace

// Fills m_positions with one x, y, angle triple per entry of m_spaces, walking along the path by
// those gaps. The caller must fill m_spaces first, and the returned pointer refers to the member
// buffer, so the next call overwrites it. For a point on the path the angle is written only for
// tangents or a zero gap.
const float* PathConstraint::ComputeWorldPositions(const PathAttachment& path, int spacesCount, bool tangents,
                                                   bool percentPosition, bool percentSpacing) {
  const int vertexCount = path.worldVerticesLength / 2;
  const bool closed = path.closed;
  // An open path has one curve fewer than points: 12 vertices are 4 points, giving 3 curves open
  // and 4 closed.
  const int curveCount = closed ? vertexCount / 3 : vertexCount / 3 - 1;
  // The two extra floats matter in tangent mode, where there is no triple after the last bone but
  // Update still reads the x and y that would follow it.
  m_positions.assign(spacesCount * 3 + 2, 0.f);
  if (curveCount <= 0) return m_positions.data();
  // World curves, 8 floats each.
  m_world.resize(vertexCount * 2);
  path.ComputeWorldVertices(*target, 0, vertexCount * 2, m_world.data(), 0, 2);
  m_curves.resize(curveCount * 8);
  for (int k = 0; k < curveCount; ++k)
    for (int j = 0; j < 4; ++j) {
      // Vertex 0 is the first point's in-handle, so curve 0 uses vertices 1 to 4. The modulo
      // closes the loop: with 12 vertices, curve 3 uses 10, 11, 0 and 1.
      const int v = (3 * k + 1 + j) % vertexCount;
      m_curves[k * 8 + j * 2] = m_world[v * 2];
      m_curves[k * 8 + j * 2 + 1] = m_world[v * 2 + 1];
    }
  // Cumulative lengths: measured in world space for constant speed, else the stored ones.
  m_lengths.resize(curveCount);
  if (path.constantSpeed) {
    // m_segments restarts from zero on each curve, while m_lengths keeps running over the whole
    // path. The lookup below relies on this difference.
    m_segments.resize(curveCount * kSegments);
    float total = 0;
    for (int k = 0; k < curveCount; ++k) {
      const float* c = &m_curves[k * 8];
      float px = c[0], py = c[1], within = 0;
      for (int s = 1; s <= kSegments; ++s) {
        float x, y;
        BezierPoint(c, static_cast<float>(s) / kSegments, x, y);
        within += std::sqrt((x - px) * (x - px) + (y - py) * (y - py));
        m_segments[k * kSegments + s - 1] = within;
        px = x;
        py = y;
      }
      total += within;
      m_lengths[k] = total;
    }
  } else {
    for (int k = 0; k < curveCount; ++k)
      m_lengths[k] = k < static_cast<int>(path.lengths.size()) ? path.lengths[k] : (k ? m_lengths[k - 1] : 0);
  }
  const float pathLength = m_lengths[curveCount - 1];
  float pos = position;
  // A percentage becomes a distance. A fixed position on a constant-speed path is instead rescaled
  // from stored to measured length: with 200 stored and 300 measured, 50 becomes 75.
  if (percentPosition) pos *= pathLength;
  else if (path.constantSpeed && !path.lengths.empty() && path.lengths[curveCount - 1] > 0)
    pos *= pathLength / path.lengths[curveCount - 1];
  if (percentSpacing)
    for (int i = 1; i < spacesCount; ++i) m_spaces[i] *= pathLength;

  float* out = m_positions.data();
  int curve = 0;
  for (int i = 0, o = 0; i < spacesCount; ++i, o += 3) {
    const float space = m_spaces[i];
    pos += space;
    float p = pos;
    if (closed) {
      if (pathLength > 0) {
        // fmod keeps the sign of p, so a negative remainder needs one more length: on a path of
        // 100, -30 becomes 70.
        p = std::fmod(p, pathLength);
        if (p < 0) p += pathLength;
      }
      curve = 0;
    } else if (p < 0) {
      // Before the start of an open path the point continues in a straight line along the first
      // tangent; p is negative, so it moves backwards.
      const float* c = &m_curves[0];
      const float r = std::atan2(c[3] - c[1], c[2] - c[0]);
      out[o] = c[0] + p * std::cos(r);
      out[o + 1] = c[1] + p * std::sin(r);
      out[o + 2] = r;
      continue;
    } else if (p > pathLength) {
      const float* c = &m_curves[(curveCount - 1) * 8];
      const float r = std::atan2(c[7] - c[5], c[6] - c[4]);
      p -= pathLength;
      out[o] = c[6] + p * std::cos(r);
      out[o + 1] = c[7] + p * std::sin(r);
      out[o + 2] = r;
      continue;
    }
    while (curve < curveCount - 1 && p > m_lengths[curve]) ++curve;
    while (curve > 0 && p < m_lengths[curve - 1]) --curve;
    // The search above moves both ways because a negative gap can lead back to an earlier curve.
    // start is the path distance at which the chosen curve begins.
    const float start = curve ? m_lengths[curve - 1] : 0, len = m_lengths[curve] - start;
    float t;
    if (path.constantSpeed) {
      // Invert the sampled arc length to the curve parameter.
      const float d = p - start;
      const float* seg = &m_segments[curve * kSegments];
      int s = 0;
      while (s < kSegments - 1 && d > seg[s]) ++s;
      const float s0 = s ? seg[s - 1] : 0, s1 = seg[s];
      // Interpolates within the sample interval. If seg[3] is 10, seg[4] is 14 and d is 11, then s
      // is 4 and t is (4 + 0.25) / 16.
      t = (s + (s1 > s0 ? (d - s0) / (s1 - s0) : 0)) / kSegments;
    } else {
      t = len > 0 ? (p - start) / len : 0;
    }
    t = std::clamp(t, 0.f, 1.f);
    const float* c = &m_curves[curve * 8];
    BezierPoint(c, t, out[o], out[o + 1]);
    // With a zero gap this point coincides with the previous one, so no direction can be taken
    // between them; Update reads this tangent instead.
    if (tangents || (i > 0 && space == 0)) out[o + 2] = BezierAngle(c, t);
  }
  return out;
}

// Turns bone lengths into gaps, has ComputeWorldPositions place them on the path, then moves,
// scales and turns the bones by the mixes. It edits world matrices directly, so the bones must
// already have had their world update in this pass.
void PathConstraint::Update() {
  Attachment* a = target->attachment;
  if (!a || a->type != AttachmentType::Path) return;
  const auto& path = static_cast<const PathAttachment&>(*a);
  const bool translate = translateMix > 0, rotate = rotateMix > 0;
  if (!translate && !rotate) return;
  const PathConstraintData& d = *data;
  const bool percentSpacing = d.spacingMode == SpacingMode::Percent;
  const bool tangents = d.rotateMode == RotateMode::Tangent, scale = d.rotateMode == RotateMode::ChainScale;
  const int boneCount = static_cast<int>(bones.size());
  // The chain modes aim each bone at the next position, so 3 bones need 4 positions; tangent mode
  // needs only each bone's own.
  const int spacesCount = tangents ? boneCount : boneCount + 1;
  m_spaces.assign(spacesCount, 0.f);
  std::vector<float>& lengths = m_boneLengths;
  lengths.assign(scale ? boneCount : 0, 0.f);
  if (scale || !percentSpacing) {
    const bool lengthSpacing = d.spacingMode == SpacingMode::Length;
    for (int i = 0, n = spacesCount - 1; i < n;) {
      Bone& bone = *bones[i];
      // Near-zero bones get a zero gap, which also keeps the division by setupLength below away
      // from zero.
      const float setupLength = bone.data->length;
      if (setupLength < 0.00001f) {
        if (scale) lengths[i] = 0;
        m_spaces[++i] = 0;
      } else if (percentSpacing) {
        if (scale) {
          const float x = setupLength * bone.a, y = setupLength * bone.c;
          lengths[i] = std::sqrt(x * x + y * y);
        }
        m_spaces[++i] = spacing;
      } else {
        const float x = setupLength * bone.a, y = setupLength * bone.c, length = std::sqrt(x * x + y * y);
        if (scale) lengths[i] = length;
        // Scales the gap by how much the bone is stretched in the world. With setup length 50,
        // world length 100 and spacing 10, Length mode gives 60 * 100 / 50 = 120, and the other
        // gives 20.
        m_spaces[++i] = (lengthSpacing ? setupLength + spacing : spacing) * length / setupLength;
      }
    }
  } else {
    for (int i = 1; i < spacesCount; ++i) m_spaces[i] = spacing;
  }
  const float* positions =
      ComputeWorldPositions(path, spacesCount, tangents, d.positionMode == PositionMode::Percent, percentSpacing);
  float boneX = positions[0], boneY = positions[1], offsetRotation = d.offsetRotation;
  bool tip;
  if (offsetRotation == 0) {
    tip = d.rotateMode == RotateMode::Chain;
  } else {
    tip = false;
    const Bone& p = *target->bone;
    // A negative determinant means the target bone is mirrored, so the offset changes sign as it
    // is converted to radians.
    offsetRotation *= p.a * p.d - p.b * p.c > 0 ? kDegRad : -kDegRad;
  }
  for (int i = 0, p = 3; i < boneCount; ++i, p += 3) {
    Bone& bone = *bones[i];
    bone.worldX += (boneX - bone.worldX) * translateMix;
    bone.worldY += (boneY - bone.worldY) * translateMix;
    const float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
    if (scale && lengths[i] != 0) {
      // Stretches the x axis towards the distance between positions: distance 30, length 20 and
      // mix 0.5 give a factor of 1.25.
      const float s = (std::sqrt(dx * dx + dy * dy) / lengths[i] - 1) * rotateMix + 1;
      bone.a *= s;
      bone.c *= s;
    }
    boneX = x;
    boneY = y;
    if (rotate) {
      const float a = bone.a, b = bone.b, c = bone.c, dd = bone.d;
      float r;
      // p - 1 is the angle of this bone's own position, whereas p + 2 in the next branch belongs
      // to the following one.
      if (tangents) r = positions[p - 1];
      else if (m_spaces[i + 1] == 0) r = positions[p + 2];
      else r = std::atan2(dy, dx);
      r -= std::atan2(c, a);
      if (tip) {
        const float cs = std::cos(r), sn = std::sin(r), length = bone.data->length;
        // Moves the next bone's start from the path point towards this bone's rotated tip, so that
        // at full mix the chain stays joined.
        boneX += (length * (cs * a - sn * c) - dx) * rotateMix;
        boneY += (length * (sn * a + cs * c) - dy) * rotateMix;
      } else {
        r += offsetRotation;
      }
      r = WrapRad(r) * rotateMix;
      const float cs = std::cos(r), sn = std::sin(r);
      bone.a = cs * a - sn * c;
      bone.b = cs * b - sn * dd;
      bone.c = sn * a + cs * c;
      bone.d = sn * b + cs * dd;
    }
    // The world matrix no longer matches the applied local values, so the flag marks them as
    // stale.
    bone.appliedValid = false;
  }
}

}  // namespace skeleton
