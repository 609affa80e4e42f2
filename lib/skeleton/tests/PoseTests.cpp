// Poses at chosen times, compared with values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/skeleton/Animation.h"
#include "lib/skeleton/Skeleton.h"
#include "lib/skeleton/tests/TestSupport.h"

namespace skeleton::test {
namespace {

constexpr float kEps = 1e-3f;

float WorldRotation(const Bone& b) { return std::atan2(b.c, b.a) * 180.f / 3.14159265f; }
void TipOf(const Bone& b, float& x, float& y) { b.LocalToWorld(b.data->length, 0, x, y); }

void Pose(Skeleton& sk, const char* anim, float time) {
  sk.SetToSetupPose();
  if (anim) sk.Data().FindAnimation(anim)->Apply(sk, -1, time, false, nullptr, 1, MixBlend::Setup, MixDirection::In);
  sk.UpdateWorldTransform();
}

TEST(Pose, TwoBoneIkReachesTheTargetOnTheBendSide) {
  auto data = LoadFixture("ik.json");
  Skeleton sk(*data);
  Pose(sk, nullptr, 0);
  const Bone& upper = *sk.FindBone("upper");
  const Bone& lower = *sk.FindBone("lower");
  float tx, ty;
  TipOf(lower, tx, ty);
  // Target at (10, 10), both bones 10 long: elbow at (10, 0) bending positive.
  EXPECT_NEAR(tx, 10, kEps);
  EXPECT_NEAR(ty, 10, kEps);
  EXPECT_NEAR(lower.worldX, 10, kEps);
  EXPECT_NEAR(lower.worldY, 0, kEps);
  EXPECT_NEAR(WorldRotation(upper), 0, kEps);
  EXPECT_NEAR(WorldRotation(lower), 90, kEps);

  // Bending negative puts the elbow at (0, 10); at t = 0.5 the mix is 0.5.
  Pose(sk, "bend", 0);
  EXPECT_NEAR(lower.worldX, 0, kEps);
  EXPECT_NEAR(lower.worldY, 10, kEps);
  TipOf(lower, tx, ty);
  EXPECT_NEAR(tx, 10, kEps);
  EXPECT_NEAR(ty, 10, kEps);
  Pose(sk, "bend", 0.5f);
  EXPECT_NEAR(WorldRotation(upper), 45, kEps);
}

TEST(Pose, OneBoneIkTurnsByItsMix) {
  auto data = LoadFixture("ik.json");
  Skeleton sk(*data);
  Pose(sk, nullptr, 0);
  // From (-5, 0) toward (10, 10): atan(10 / 15), half of it at mix 0.5.
  EXPECT_NEAR(WorldRotation(*sk.FindBone("single")), std::atan2(10.f, 15.f) * 180 / 3.14159265f / 2, kEps);
}

TEST(Pose, IkTargetOutOfReachStretchesTheChainStraight) {
  auto data = LoadFixture("ik.json");
  Skeleton sk(*data);
  sk.SetToSetupPose();
  sk.FindBone("target")->x = 40;
  sk.FindBone("target")->y = 0;
  sk.UpdateWorldTransform();
  float tx, ty;
  TipOf(*sk.FindBone("lower"), tx, ty);
  EXPECT_NEAR(tx, 20, kEps);  // no stretch: the chain points at the target at full length
  EXPECT_NEAR(ty, 0, kEps);
}

TEST(Pose, TransformConstraintCopiesTheDriverAndMixesOut) {
  auto data = LoadFixture("ik.json");
  Skeleton sk(*data);
  Pose(sk, nullptr, 0);
  const Bone& f = *sk.FindBone("follower");
  EXPECT_NEAR(f.worldX, 5, kEps);
  EXPECT_NEAR(f.worldY, 2, kEps);
  EXPECT_NEAR(WorldRotation(f), 30, kEps);
  EXPECT_NEAR(f.WorldScaleX(), 2, kEps);
  // Mixes keyed to 0 at t = 1: halfway at 0.5.
  Pose(sk, "loosen", 0.5f);
  EXPECT_NEAR(f.worldX, 3, kEps);
  EXPECT_NEAR(f.worldY, 1, kEps);
  EXPECT_NEAR(WorldRotation(f), 15, kEps);
  EXPECT_NEAR(f.WorldScaleX(), 1.5f, kEps);
}

TEST(Pose, PathConstraintPlacesBonesAlongTheCurve) {
  auto data = LoadFixture("path.json");
  Skeleton sk(*data);
  Pose(sk, nullptr, 0);
  // The path runs up the y axis (its bone turned 90) from 0 to 30; bones start
  // halfway and follow one another by their lengths.
  const char* names[] = {"b1", "b2", "b3"};
  for (int i = 0; i < 3; ++i) {
    const Bone& b = *sk.FindBone(names[i]);
    EXPECT_NEAR(b.worldX, 0, kEps) << names[i];
    EXPECT_NEAR(b.worldY, 15 + 5 * i, kEps) << names[i];
    EXPECT_NEAR(WorldRotation(b), 90, 0.05) << names[i];
  }
  // Position and spacing keyed: at t = 0.5 position 0.5, spacing 1 (added to lengths);
  // mixes at 0.5 put bones halfway between their own pose and the path.
  Pose(sk, "slide", 0.5f);
  const Bone& b1 = *sk.FindBone("b1");
  EXPECT_NEAR(b1.worldX, 0, kEps);
  EXPECT_NEAR(b1.worldY, 7.5f, kEps);  // halfway from 0 (own pose) to 15
  // b2 sits on the path at 15 + (5 + 1) = 21; its own pose is (5, 0).
  const Bone& b2 = *sk.FindBone("b2");
  EXPECT_NEAR(b2.worldX, 2.5f, kEps);
  EXPECT_NEAR(b2.worldY, 10.5f, kEps);
}

TEST(Pose, WeightedMeshFollowsItsBones) {
  auto data = LoadFixture("mesh.json", true);
  Skeleton sk(*data);
  sk.FindBone("b")->y = 4;
  sk.UpdateWorldTransform();
  const Slot& body = *sk.FindSlot("body");
  auto* mesh = static_cast<MeshAttachment*>(body.attachment);
  ASSERT_NE(mesh, nullptr);
  float w[6];
  mesh->ComputeWorldVertices(body, 0, 6, w, 0, 2);
  const float expect[6] = {0, 0, 10, 4, 2.5f, 7};  // vertex 2: half (0,5) on a, half (-5,5) on b at (10,4)
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(w[i], expect[i], kEps) << i;
  // A later start skips the earlier vertices' bones; offset and stride place the output.
  float part[7] = {-1, -1, -1, -1, -1, -1, -1};
  mesh->ComputeWorldVertices(body, 2, 4, part, 1, 3);
  const float expectPart[7] = {-1, 10, 4, -1, 2.5f, 7, -1};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(part[i], expectPart[i], kEps) << i;
}

TEST(Pose, LinkedMeshTakesItsParentsDeformKeys) {
  auto data = LoadFixture("mesh.json", true);
  Skeleton sk(*data);
  sk.SetSkin("alt");
  sk.SetSlotsToSetupPose();
  const Slot& body = *sk.FindSlot("body");
  ASSERT_EQ(body.attachment, data->FindSkin("alt")->GetAttachment(body.data->index, "weighted"));
  data->FindAnimation("deform")->Apply(sk, -1, 0.5f, false, nullptr, 1, MixBlend::Setup, MixDirection::In);
  sk.UpdateWorldTransform();
  float w[8];
  static_cast<MeshAttachment*>(body.attachment)->ComputeWorldVertices(body, 0, 8, w, 0, 2);
  EXPECT_NEAR(w[2], 12, kEps);  // vertex 1 x: 10 + 4 * 0.5
  EXPECT_NEAR(w[3], 0, kEps);
  EXPECT_NEAR(w[6], 10, kEps);
}

TEST(Pose, EachTimelineTypeAtChosenTimes) {
  auto data = LoadFixture("timelines.json");
  Skeleton sk(*data);
  Bone& bone = *sk.FindBone("bone");
  Slot& s = *sk.FindSlot("s");
  std::vector<const Event*> events;
  sk.SetToSetupPose();
  data->FindAnimation("all")->Apply(sk, 0.2f, 0.5f, false, &events, 1, MixBlend::Setup, MixDirection::In);
  EXPECT_NEAR(bone.rotation, 10 - 45, kEps);  // 0 -> 270 goes the short way (-90)
  EXPECT_NEAR(bone.x, 1, kEps);               // stepped: still the first key
  EXPECT_NEAR(bone.y, 2, kEps);
  EXPECT_NEAR(bone.scaleX, 2, kEps);
  EXPECT_NEAR(bone.scaleY, 1.5f, kEps);
  EXPECT_GT(bone.shearX, 0);
  EXPECT_LT(bone.shearX, 20);  // eased in: below the linear midpoint
  EXPECT_NEAR(s.color.r, 0.5f, kEps);
  EXPECT_NEAR(s.color.b, 0.5f, kEps);
  EXPECT_NEAR(s.color.a, 0.5f, kEps);
  EXPECT_NEAR(sk.FindSlot("t")->darkColor.r, 0.5f, kEps);
  EXPECT_EQ(s.attachment->name, "two");
  EXPECT_EQ(sk.drawOrder[0], sk.FindSlot("t"));
  EXPECT_EQ(sk.drawOrder[1], &s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->data->name, "hit");
  EXPECT_EQ(events[0]->intValue, 7);
  EXPECT_EQ(events[0]->stringValue, "x");

  events.clear();
  data->FindAnimation("all")->Apply(sk, 0.5f, 1.0f, false, &events, 1, MixBlend::Setup, MixDirection::In);
  EXPECT_NEAR(bone.x, 11, kEps);
  EXPECT_NEAR(bone.y, 22, kEps);
  EXPECT_NEAR(bone.shearX, 40, kEps);
  EXPECT_EQ(s.attachment, nullptr);  // keyed to none at 0.75
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->intValue, 9);

  // Before the first draw-order key the setup order returns.
  data->FindAnimation("all")->Apply(sk, -1, 0.25f, false, nullptr, 1, MixBlend::Setup, MixDirection::In);
  EXPECT_EQ(sk.drawOrder[0], &s);
}

TEST(Pose, LoopedEventsFireAcrossTheWrap) {
  auto data = LoadFixture("timelines.json");
  Skeleton sk(*data);
  std::vector<const Event*> events;
  // From 0.95 of one loop to 0.6 of the next: the 0.5 key fires once.
  data->FindAnimation("all")->Apply(sk, 0.95f, 1.6f, true, &events, 1, MixBlend::Setup, MixDirection::In);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FLOAT_EQ(events[0]->time, 0.5f);
}

TEST(Pose, SkinSwitchKeepsAttachmentsOnlyWhereTheNewSkinHasThem) {
  auto data = LoadFixture("mesh.json", true);
  Skeleton sk(*data);
  Slot& body = *sk.FindSlot("body");
  EXPECT_EQ(body.attachment, data->defaultSkin->GetAttachment(body.data->index, "weighted"));
  // The default skin is a fallback, not worn: switching to alt from no skin
  // takes the setup attachment from alt.
  sk.SetSkin("alt");
  EXPECT_EQ(body.attachment, data->FindSkin("alt")->GetAttachment(body.data->index, "weighted"));
  EXPECT_TRUE(sk.SetAttachment("body", "plain"));  // falls back to the default skin
  EXPECT_FALSE(sk.SetAttachment("body", "nothing"));
  EXPECT_FALSE(sk.SetSkin("missing"));
}


TEST(Pose, TransformModesInheritOnlyWhatTheyName) {
  auto data = LoadFixture("modes.json");
  Skeleton sk(*data);
  sk.UpdateWorldTransform();
  // Parent turned 90 and scaled 2: every child sits at (0, 2); what else it
  // inherits depends on its mode.
  struct Case {
    const char* bone;
    float rotation, scale;
  };
  const Case cases[] = {
      {"normal", 90, 2},
      {"onlyTranslation", 0, 1},
      {"noRotationOrReflection", 0, 2},
      {"noScale", 90, 1},
      {"noScaleOrReflection", 90, 1},
  };
  for (const Case& c : cases) {
    const Bone& b = *sk.FindBone(c.bone);
    EXPECT_NEAR(b.worldX, 0, kEps) << c.bone;
    EXPECT_NEAR(b.worldY, 2, kEps) << c.bone;
    EXPECT_NEAR(WorldRotation(b), c.rotation, kEps) << c.bone;
    EXPECT_NEAR(b.WorldScaleX(), c.scale, kEps) << c.bone;
    EXPECT_NEAR(b.WorldScaleY(), c.scale, kEps) << c.bone;
  }
  // A flipped skeleton mirrors world positions.
  sk.scaleX = -1;
  sk.UpdateWorldTransform();
  EXPECT_NEAR(sk.FindBone("normal")->worldY, 2, kEps);
  sk.FindBone("parent")->rotation = 0;
  sk.UpdateWorldTransform();
  EXPECT_NEAR(sk.FindBone("normal")->worldX, -2, kEps);
}

}  // namespace
}  // namespace skeleton::test
