// Animation part of the skeleton JSON reader: bone, slot, constraint, deform,
// draw-order and event timelines. A key's curve is "stepped", or the number
// cx1 with c2, c3, c4 (cy1, cx2, cy2); linear when absent.
#include <algorithm>

#include "engine/core/Log.h"
#include "lib/skeleton/Animation.h"
#include "lib/skeleton/JsonRead.h"

namespace skeleton {

using namespace jsonread;

namespace {

// Sets the interpolation that starts at key `frame`. KeyReader has already appended a curve kind
// of 0 for that key, so returning early on an absent or null curve, or on "linear", leaves it
// linear. Needs the key's curve slots to exist before the call.
void ReadCurve(const json& key, Timeline& t, int frame, const std::string& where) {
  auto it = key.find("curve");
  if (it == key.end() || it->is_null()) return;
  if (it->is_string()) {
    if (*it == "stepped") t.SetStepped(frame);
    else if (*it != "linear") Fail(where, "unknown curve '" + it->get<std::string>() + "'");
    return;
  }
  if (!it->is_number()) Fail(where, "curve must be \"stepped\" or a number");
  // Omitted control values fall back to cy1 = 0, cx2 = 1 and cy2 = 1. A key with "curve": 0.25 and
  // "c3": 0.75 therefore gives SetCurve(frame, 0.25, 0, 0.75, 1).
  t.SetCurve(frame, ToFloat(*it), Num(key, "c2", 0, where), Num(key, "c3", 1, where), Num(key, "c4", 1, where));
}

// Shared key loop behind the timelines below; the callback supplies what differs between types.
// `duration` and `t` are references into the caller, so a reader must finish before its timeline
// is moved into the animation.
struct KeyReader {
  const json& keys;
  std::string where;
  float& duration;
  Timeline& t;
  // Reads every key with `values(key, where)` returning the key's floats after time.
  template <class F>
  void Read(F values) {
    // An empty array is accepted: no frames are stored and the duration stays as it was.
    Arr(keys, where);
    int frame = 0;
    float last = -1;
    for (const auto& k : keys) {
      const std::string kw = where + " key " + std::to_string(frame);
      Obj(k, kw);
      const float time = Num(k, "time", 0, kw);
      // Equal times pass, so two keys may share a moment; only a step backwards is an error.
      if (time < last) Fail(kw, "keys are not in time order");
      last = time;
      // Time goes in first and the callback appends after it. The resulting float count has to
      // equal the last argument given to the Timeline constructor, e.g. 3 for time, x, y. Types
      // with a count of 1 leave `v` alone and store their data in side vectors, one entry per key.
      std::vector<float> v{time};
      values(k, kw, v);
      t.frames.insert(t.frames.end(), v.begin(), v.end());
      t.curveKind.push_back(0);
      // Curve storage grows with the key, 18 floats each, before ReadCurve runs, because
      // SetStepped and SetCurve address it by frame index.
      t.curveSamples.resize(t.curveKind.size() * 18, 0.f);
      ReadCurve(k, t, frame, kw);
      ++frame;
    }
    // Keys are in time order, so the last one is this timeline's latest. Taking the maximum lets
    // timelines of different lengths share one duration in whatever order they are read.
    if (frame) duration = std::max(duration, last);
  }
};

}  // namespace

// Adds one timeline to `anim` per skin, slot and attachment that has keys, raising its duration as
// keys are read. `skipUnknownSkins` decides whether an unknown skin is logged and passed over or
// fails the read; a missing slot or attachment fails either way.
void ReadDeformTimelines(const json& deform, Animation& anim, SkeletonData& data, float scale, const std::string& where,
                         bool skipUnknownSkins) {
  for (const auto& [skinName, slots] : Obj(deform, where).items()) {
    Skin* skin = data.FindSkin(skinName);
    if (!skin) {
      if (skipUnknownSkins) {
        engine::Log::Warning("[deform] Skin not found: " + skinName);
        continue;
      }
      Fail(where, "skin not found: '" + skinName + "'");
    }
    for (const auto& [slotName, atts] : Obj(slots, where + " '" + skinName + "'").items()) {
      const int slot = data.FindSlot(slotName);
      if (slot < 0) Fail(where, "Slot not found: " + slotName);
      for (const auto& [attName, keys] : Obj(atts, where + " slot '" + slotName + "'").items()) {
        // The cast gives null both for an absent attachment and for one of a kind without
        // vertices, so the two cases end in the same error.
        auto* va = dynamic_cast<VertexAttachment*>(skin->GetAttachment(slot, attName));
        if (!va) Fail(where, "Deform attachment not found: " + attName);
        const std::string tw = where + " '" + skinName + "/" + slotName + "/" + attName + "'";
        const bool weighted = !va->bones.empty();
        // Weighted attachments store three floats per bone influence, and a deform changes two of
        // them. With 12 stored floats there are 4 influences, hence 8 deform values. Unweighted
        // vertices are plain pairs, so the count is used as is.
        const size_t count = weighted ? va->vertices.size() / 3 * 2 : va->vertices.size();
        Timeline t(TimelineType::Deform, slot, 1);
        t.deformAttachment = va;
        KeyReader r{keys, tw, anim.duration, t};
        r.Read([&](const json& k, const std::string& kw, std::vector<float>&) {
          // Starts from zeros so a key may list just the stretch that changes. With count 8,
          // offset 4 and two values a, b the result is 0, 0, 0, 0, a, b, 0, 0. Without "vertices"
          // it stays all zero.
          std::vector<float> v(count, 0.f);
          if (auto it = k.find("vertices"); it != k.end()) {
            std::vector<float> given = Floats(*it, kw + " vertices", scale);
            const int offset = Int(k, "offset", 0, kw);
            // The offset counts floats, not vertices. Negative values need their own test because
            // the sum is unsigned: -2 with 4 values would come out as 2 and pass the size check.
            if (offset < 0 || offset + given.size() > count) Fail(kw, "deform vertices exceed the attachment's " + std::to_string(count));
            std::copy(given.begin(), given.end(), v.begin() + offset);
          }
          // Unweighted keys end up holding absolute positions, setup vertex plus delta, while
          // weighted keys keep bare deltas. A key without "vertices" thus reproduces the setup
          // shape in the unweighted case. Code using deformVertices has to make the same
          // distinction.
          if (!weighted)
            for (size_t i = 0; i < count; ++i) v[i] += va->vertices[i];
          t.deformVertices.push_back(std::move(v));
        });
        // An attachment with an empty key list gets no timeline.
        if (t.FrameCount()) anim.AddTimeline(std::move(t));
      }
    }
  }
}

// Builds the animation apart from `data` and hands it over in the last step, so a failure in any
// section discards it whole. Names are resolved to indexes in `data`, which means bones, slots,
// constraints, skins and events must be loaded beforehand.
void ReadAnimation(const json& map, const std::string& name, SkeletonData& data, float scale) {
  const std::string where = "animation '" + name + "'";
  Obj(map, where);
  auto anim = std::make_unique<Animation>(name, 0.f);
  // Every section below passes this same reference to its KeyReader, so it ends as the latest key
  // time of the whole animation.
  float& duration = anim->duration;

  if (auto it = map.find("slots"); it != map.end()) {
    for (const auto& [slotName, tls] : Obj(*it, where + " slots").items()) {
      const int slot = data.FindSlot(slotName);
      if (slot < 0) Fail(where, "slot not found: '" + slotName + "'");
      for (const auto& [tname, keys] : Obj(tls, where + " slot '" + slotName + "'").items()) {
        const std::string tw = where + " slot '" + slotName + "' " + tname;
        if (tname == "attachment") {
          Timeline t(TimelineType::Attachment, slot, 1);
          KeyReader{keys, tw, duration, t}.Read([&](const json& k, const std::string& kw, std::vector<float>&) {
            auto n = k.find("name");
            // A missing or null name means no attachment. The flag keeps that apart from a name
            // that is an empty string, and the blank name keeps both vectors aligned with the
            // frames.
            if (n == k.end() || n->is_null()) {
              t.attachmentNames.emplace_back();
              t.hasName.push_back(0);
            } else {
              t.attachmentNames.push_back(Str(k, "name", "", kw));
              t.hasName.push_back(1);
            }
          });
          anim->AddTimeline(std::move(t));
        } else if (tname == "color") {
          Timeline t(TimelineType::Color, slot, 5);
          KeyReader{keys, tw, duration, t}.Read([&](const json& k, const std::string& kw, std::vector<float>& v) {
            const Color c = ParseColor(Str(k, "color", "FFFFFFFF", kw), true, kw);
            v.insert(v.end(), {c.r, c.g, c.b, c.a});
          });
          anim->AddTimeline(std::move(t));
        } else if (tname == "twoColor") {
          // Eight floats per key: time, four for light, three for dark. The dark colour is parsed
          // without alpha and its alpha is not stored.
          Timeline t(TimelineType::TwoColor, slot, 8);
          KeyReader{keys, tw, duration, t}.Read([&](const json& k, const std::string& kw, std::vector<float>& v) {
            const Color l = ParseColor(Str(k, "light", "FFFFFFFF", kw), true, kw);
            const Color d = ParseColor(Str(k, "dark", "000000", kw), false, kw);
            v.insert(v.end(), {l.r, l.g, l.b, l.a, d.r, d.g, d.b});
          });
          anim->AddTimeline(std::move(t));
        } else {
          Fail(tw, "unknown slot timeline type");
        }
      }
    }
  }
  if (auto it = map.find("bones"); it != map.end()) {
    for (const auto& [boneName, tls] : Obj(*it, where + " bones").items()) {
      const int bone = data.FindBone(boneName);
      if (bone < 0) Fail(where, "bone not found: '" + boneName + "'");
      for (const auto& [tname, keys] : Obj(tls, where + " bone '" + boneName + "'").items()) {
        const std::string tw = where + " bone '" + boneName + "' " + tname;
        if (tname == "rotate") {
          Timeline t(TimelineType::Rotate, bone, 2);
          KeyReader{keys, tw, duration, t}.Read([&](const json& k, const std::string& kw, std::vector<float>& v) {
            v.push_back(Num(k, "angle", 0, kw));
          });
          anim->AddTimeline(std::move(t));
        } else if (tname == "translate" || tname == "scale" || tname == "shear") {
          const TimelineType type = tname == "translate" ? TimelineType::Translate
                                    : tname == "scale"   ? TimelineType::Scale
                                                         : TimelineType::Shear;
          // An omitted axis takes the neutral value: 1 for scale, 0 for translate and shear. A
          // scale key with just "x": 2 gives 2, 1.
          const float def = type == TimelineType::Scale ? 1.f : 0.f;
          // Translation is a distance and follows the import scale; scale factors and shear do
          // not.
          const float s = type == TimelineType::Translate ? scale : 1.f;
          Timeline t(type, bone, 3);
          KeyReader{keys, tw, duration, t}.Read([&](const json& k, const std::string& kw, std::vector<float>& v) {
            v.push_back(Num(k, "x", def, kw) * s);
            v.push_back(Num(k, "y", def, kw) * s);
          });
          anim->AddTimeline(std::move(t));
        } else {
          Fail(tw, "unknown bone timeline type");
        }
      }
    }
  }
  if (auto it = map.find("ik"); it != map.end()) {
    for (const auto& [cname, keys] : Obj(*it, where + " ik").items()) {
      const int c = data.FindIk(cname);
      if (c < 0) Fail(where, "ik constraint not found: '" + cname + "'");
      const IkConstraintData& d = *data.ikConstraints[c];
      // Six floats per key: time, mix, softness and three flags stored as numbers. Bend direction
      // is 1 or -1, compress and stretch are 1 or 0. Softness alone takes the import scale. Keys
      // sit directly under the constraint name, with no timeline type level between.
      Timeline t(TimelineType::IkConstraint, c, 6);
      KeyReader{keys, where + " ik '" + cname + "'", duration, t}.Read(
          [&](const json& k, const std::string& kw, std::vector<float>& v) {
            v.push_back(Num(k, "mix", 1, kw));
            v.push_back(Num(k, "softness", 0, kw) * scale);
            v.push_back(Bool(k, "bendPositive", true, kw) ? 1.f : -1.f);
            v.push_back(Bool(k, "compress", false, kw) ? 1.f : 0.f);
            v.push_back(Bool(k, "stretch", false, kw) ? 1.f : 0.f);
            (void)d;
          });
      anim->AddTimeline(std::move(t));
    }
  }
  if (auto it = map.find("transform"); it != map.end()) {
    for (const auto& [cname, keys] : Obj(*it, where + " transform").items()) {
      const int c = data.FindTransform(cname);
      if (c < 0) Fail(where, "transform constraint not found: '" + cname + "'");
      Timeline t(TimelineType::TransformConstraint, c, 5);
      KeyReader{keys, where + " transform '" + cname + "'", duration, t}.Read(
          [&](const json& k, const std::string& kw, std::vector<float>& v) {
            // Omitted mixes default to full strength, not to the values in the constraint's own
            // data.
            v.push_back(Num(k, "rotateMix", 1, kw));
            v.push_back(Num(k, "translateMix", 1, kw));
            v.push_back(Num(k, "scaleMix", 1, kw));
            v.push_back(Num(k, "shearMix", 1, kw));
          });
      anim->AddTimeline(std::move(t));
    }
  }
  if (auto it = map.find("path"); it != map.end()) {
    for (const auto& [cname, tls] : Obj(*it, where + " path").items()) {
      const int c = data.FindPath(cname);
      if (c < 0) Fail(where, "path constraint not found: '" + cname + "'");
      const PathConstraintData& d = *data.pathConstraints[c];
      for (const auto& [tname, keys] : Obj(tls, where + " path '" + cname + "'").items()) {
        const std::string tw = where + " path '" + cname + "' " + tname;
        if (tname == "position" || tname == "spacing") {
          const bool pos = tname == "position";
          // Position and spacing are distances only in the modes tested here; in other modes the
          // number is stored unscaled. At scale 0.5 a position of 100 becomes 50 in Fixed mode and
          // stays 100 otherwise.
          float s = 1;
          if (pos && d.positionMode == PositionMode::Fixed) s = scale;
          if (!pos && (d.spacingMode == SpacingMode::Length || d.spacingMode == SpacingMode::Fixed)) s = scale;
          Timeline t(pos ? TimelineType::PathPosition : TimelineType::PathSpacing, c, 2);
          KeyReader{keys, tw, duration, t}.Read([&](const json& k, const std::string& kw, std::vector<float>& v) {
            v.push_back(Num(k, pos ? "position" : "spacing", 0, kw) * s);
          });
          anim->AddTimeline(std::move(t));
        } else if (tname == "mix") {
          Timeline t(TimelineType::PathMix, c, 3);
          KeyReader{keys, tw, duration, t}.Read([&](const json& k, const std::string& kw, std::vector<float>& v) {
            v.push_back(Num(k, "rotateMix", 1, kw));
            v.push_back(Num(k, "translateMix", 1, kw));
          });
          anim->AddTimeline(std::move(t));
        } else {
          Fail(tw, "unknown path timeline type");
        }
      }
    }
  }
  // Passing false makes an unknown skin an error here.
  if (auto it = map.find("deform"); it != map.end()) ReadDeformTimelines(*it, *anim, data, scale, where + " deform", false);

  auto dro = map.find("drawOrder");
  // Both spellings are accepted; "drawOrder" wins if both are present.
  if (dro == map.end()) dro = map.find("draworder");
  if (dro != map.end()) {
    const int slotCount = static_cast<int>(data.slots.size());
    Timeline t(TimelineType::DrawOrder, 0, 1);
    KeyReader{*dro, where + " drawOrder", duration, t}.Read([&](const json& k, const std::string& kw, std::vector<float>&) {
      auto offs = k.find("offsets");
      if (offs == k.end() || offs->is_null()) {
        // A key without offsets stores an empty order, which keeps drawOrders at one entry per
        // key.
        t.drawOrders.emplace_back();
        return;
      }
      // Listed slots move by their offset; the others keep their relative order.
      std::vector<int> order(slotCount, -1), unchanged(slotCount);
      // `original` walks the slots in index order; those passed over are collected in `unchanged`.
      // With 4 slots and slot 0 moved by 2, order[2] = 0 and unchanged is 1, 2, 3; filling the
      // gaps gives 1, 2, 0, 3.
      int original = 0, unchangedIndex = 0;
      for (const auto& o : Arr(*offs, kw + " offsets")) {
        const std::string sn = Str(Obj(o, kw), "slot", "", kw);
        const int slot = data.FindSlot(sn);
        if (slot < 0) Fail(kw, "slot not found: '" + sn + "'");
        // Rejects a slot listed twice as well, since `original` has already moved past it. Without
        // this test the loop below would never meet `slot` and would run off the end of
        // `unchanged`.
        if (slot < original) Fail(kw, "offsets are not in slot order at '" + sn + "'");
        while (original != slot) unchanged[unchangedIndex++] = original++;
        const int to = original + Int(o, "offset", 0, kw);
        if (to < 0 || to >= slotCount || order[to] != -1) Fail(kw, "offset of slot '" + sn + "' moves it outside the order or onto another slot");
        order[to] = original++;
      }
      while (original < slotCount) unchanged[unchangedIndex++] = original++;
      // Gaps are filled from the back while `unchanged` is consumed from its end, which preserves
      // the relative order of the slots not listed.
      for (int i = slotCount - 1; i >= 0; --i)
        if (order[i] == -1) {
          if (unchangedIndex == 0) Fail(kw, "offsets leave the draw order inconsistent");
          order[i] = unchanged[--unchangedIndex];
        }
      t.drawOrders.push_back(std::move(order));
    });
    anim->AddTimeline(std::move(t));
  }
  if (auto it = map.find("events"); it != map.end()) {
    Timeline t(TimelineType::Event, 0, 1);
    KeyReader{*it, where + " events", duration, t}.Read([&](const json& k, const std::string& kw, std::vector<float>& v) {
      const std::string en = Str(k, "name", "", kw);
      const EventData* ed = data.FindEvent(en);
      if (!ed) Fail(kw, "event not found: '" + en + "'");
      Event e;
      e.data = ed;
      // KeyReader put the key's time in v[0] before calling.
      e.time = v[0];
      // Values the key omits come from the event's definition, so a key needs to list only what it
      // overrides.
      e.intValue = Int(k, "int", ed->intValue, kw);
      e.floatValue = Num(k, "float", ed->floatValue, kw);
      e.stringValue = Str(k, "string", ed->stringValue, kw);
      // Volume and balance are read just for events with an audio path; on others they are ignored
      // even when the key has them.
      if (!ed->audioPath.empty()) {
        e.volume = Num(k, "volume", ed->volume, kw);
        e.balance = Num(k, "balance", ed->balance, kw);
      }
      t.events.push_back(std::move(e));
    });
    anim->AddTimeline(std::move(t));
  }
  // Checked before the hand-over so that animation names stay unique in `data`; the first one read
  // is kept and the second fails.
  if (data.FindAnimation(name)) Fail(where, "is defined twice");
  data.animations.push_back(std::move(anim));
}

}  // namespace skeleton
