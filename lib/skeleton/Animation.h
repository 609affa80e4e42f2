#pragma once
// Animations as lists of timelines. A timeline keys one property of one bone,
// slot or constraint; frames are stored flat, `entries` floats per key with the
// key's time first. Between keys values are interpolated linearly, stepped, or
// along a Bezier curve (cx1, cy1, cx2, cy2 as in the JSON's curve, c2, c3, c4).
#include <cstdint>
#include <string>
#include <vector>

#include "lib/skeleton/SkeletonData.h"

namespace skeleton {

class Skeleton;

// How a timeline's value combines with the current pose.
enum class MixBlend : uint8_t { Setup, First, Replace, Add };
enum class MixDirection : uint8_t { In, Out };

enum class TimelineType : uint8_t {
  Rotate, Translate, Scale, Shear, Attachment, Color, TwoColor, Deform, Event, DrawOrder,
  IkConstraint, TransformConstraint, PathPosition, PathSpacing, PathMix
};

struct Timeline {
  Timeline(TimelineType t, int idx, int entryCount) : type(t), index(idx), entries(entryCount) {}
  int FrameCount() const { return static_cast<int>(frames.size()) / entries; }
  float FrameTime(int frame) const { return frames[frame * entries]; }
  // Appends a key; curve data is set separately for all but the last key.
  void AddFrame(std::initializer_list<float> values);
  void SetStepped(int frame);
  void SetCurve(int frame, float cx1, float cy1, float cx2, float cy2);
  // Eased 0..1 progress from key `frame` to the next at linear progress `percent`.
  float CurvePercent(int frame, float percent) const;
  uint64_t PropertyId() const;
  void Apply(Skeleton& skeleton, float lastTime, float time, std::vector<const Event*>* events, float alpha,
             MixBlend blend, MixDirection direction) const;

  TimelineType type;
  int index;    // bone, slot or constraint index
  int entries;  // floats per key
  std::vector<float> frames;
  std::vector<uint8_t> curveKind;   // per key: 0 linear, 1 stepped, 2 bezier
  std::vector<float> curveSamples;  // per key: 9 (x, y) points of the Bezier at t = 0.1 .. 0.9
  std::vector<std::string> attachmentNames;  // attachment keys; empty with hasName 0 = none
  std::vector<uint8_t> hasName;
  const VertexAttachment* deformAttachment = nullptr;
  std::vector<std::vector<float>> deformVertices;  // per key, worldVerticesLength floats
  std::vector<Event> events;
  std::vector<std::vector<int>> drawOrders;  // per key; empty = setup order

 private:
  int KeyBefore(float time) const;  // last key with time <= `time` (time >= first key)
  void ApplyDeform(Skeleton& skeleton, float time, float alpha, MixBlend blend) const;
  void ApplyEvents(float lastTime, float time, std::vector<const Event*>* events) const;
};

class Animation {
 public:
  Animation(std::string name, float duration) : duration(duration), m_name(std::move(name)) {}
  const std::string& Name() const { return m_name; }
  bool HasTimeline(uint64_t propertyId) const;
  void AddTimeline(Timeline t);
  // Poses the skeleton at `time` (wrapped into the duration when looping);
  // events keyed in (lastTime, time] are appended to `events`.
  void Apply(Skeleton& skeleton, float lastTime, float time, bool loop, std::vector<const Event*>* events, float alpha,
             MixBlend blend, MixDirection direction) const;

  std::vector<Timeline> timelines;
  float duration;

 private:
  std::string m_name;
  std::vector<uint64_t> m_ids;  // sorted property ids
};

float WrapDegrees(float r);  // into (-180, 180]

}  // namespace skeleton
