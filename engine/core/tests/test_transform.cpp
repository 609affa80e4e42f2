/*
 * Tests the transform hierarchy: world values derived from a chain of parents, reparenting,
 * sibling order, Euler angles, matrices and change notices. Each test builds a few objects,
 * changes local or world values and compares the results with numbers worked out by hand or with a
 * second way of computing them. Cached world values must follow a later change of the parent, and
 * a refused move must leave the hierarchy as it was.
 */
#include "engine/core/Scene.h"
#include "TestSupport.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

// Compares by component with a tolerance, since chained rotations and scales gather float
// rounding. The Euler test passes a wider 1e-3.
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

class TransformTest : public EngineTest {};

TEST_F(TransformTest, WorldFromParentChain) {
  Transform* p = GameObject::Create("P")->transform();
  Transform* c = GameObject::Create("C", p->gameObject())->transform();
  p->SetLocalPosition({10, 0, 0});
  p->SetLocalRotation(Quaternion::Euler(0, 90, 0));
  p->SetLocalScale({2, 2, 2});
  c->SetLocalPosition({1, 0, 0});
  // (1,0,0) scaled by 2, turned 90 degrees about y, moved by 10 on x.
  ExpectNear(c->position(), {10, 0, -2});
  ExpectNear(c->lossyScale(), {2, 2, 2});
  EXPECT_TRUE(c->rotation() == Quaternion::Euler(0, 90, 0));
  ExpectNear(c->InverseTransformPoint(c->position()), {0, 0, 0});
  ExpectNear(p->InverseTransformPoint({10, 0, -2}), {1, 0, 0});
  // Changing the parent later rebuilds the child's cached world values.
  p->SetLocalPosition({0, 5, 0});
  // The child's turned and scaled offset is still (0, 0, -2), now added to (0, 5, 0).
  ExpectNear(c->position(), {0, 5, -2});
  c->SetPosition({1, 1, 1});
  ExpectNear(c->position(), {1, 1, 1});
  // A world position is stored as the matching local one: (1,1,1) minus (0,5,0) is (1,-4,1),
  // turned back by 90 degrees it is (-1,-4,1), and halved it is (-0.5,-2,0.5).
  ExpectNear(c->localPosition(), p->InverseTransformPoint({1, 1, 1}));
}

TEST_F(TransformTest, SetParentKeepsWorldOrLocal) {
  Transform* a = GameObject::Create("A")->transform();
  Transform* b = GameObject::Create("B")->transform();
  a->SetLocalPosition({5, 0, 0});
  a->SetLocalRotation(Quaternion::Euler(0, 0, 90));
  a->SetLocalScale({2, 1, 1});
  b->SetLocalPosition({1, 2, 3});
  b->SetLocalRotation(Quaternion::Euler(10, 20, 30));

  // With true the world pose is kept, so the local values must be recomputed against a moved,
  // turned and stretched parent.
  ASSERT_TRUE(b->SetParent(a, true));
  ExpectNear(b->position(), {1, 2, 3});
  EXPECT_TRUE(b->rotation() == Quaternion::Euler(10, 20, 30));
  // Once b has a parent it no longer counts as a scene root; the move back to null below makes it
  // one again.
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 1);

  ASSERT_TRUE(b->SetParent(nullptr, false));
  ExpectNear(b->position(), b->localPosition());  // local kept, now world
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 2);

  Vector3 local = b->localPosition();
  ASSERT_TRUE(b->SetParent(a, false));
  ExpectNear(b->localPosition(), local);
  ExpectNear(b->position(), a->TransformPoint(local));
}

TEST_F(TransformTest, RefusesCycles) {
  Transform* a = GameObject::Create("A")->transform();
  Transform* b = GameObject::Create("B", a->gameObject())->transform();
  Transform* c = GameObject::Create("C", b->gameObject())->transform();
  // The chain is a, b, c, so putting a under c would close a loop without a root. The refusal must
  // also leave a's parent and c's root unchanged.
  EXPECT_FALSE(a->SetParent(c));
  EXPECT_FALSE(a->SetParent(a));
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(c->root(), a);
  EXPECT_TRUE(Logged("can't move under itself or its descendant", LogType::Error));
}

TEST_F(TransformTest, ReparentingMovesActivation) {
  GameObject* off = GameObject::Create("Off");
  off->SetActive(false);
  GameObject* go = GameObject::Create("Go");
  // The object's own active flag is not touched; it becomes inactive in the hierarchy through its
  // new parent and active again on leaving it.
  go->transform()->SetParent(off->transform());
  EXPECT_FALSE(go->activeInHierarchy());
  go->transform()->SetParent(nullptr);
  EXPECT_TRUE(go->activeInHierarchy());
}

TEST_F(TransformTest, SiblingIndex) {
  GameObject* p = GameObject::Create("P");
  Transform* a = GameObject::Create("a", p)->transform();
  Transform* b = GameObject::Create("b", p)->transform();
  Transform* c = GameObject::Create("c", p)->transform();
  // The order goes from a, b, c to c, a, b.
  c->SetAsFirstSibling();
  EXPECT_EQ(p->transform()->GetChild(0), c);
  EXPECT_EQ(a->GetSiblingIndex(), 1);
  // An index past the end is clamped to the last place, giving c, b, a.
  a->SetSiblingIndex(99);
  EXPECT_EQ(a->GetSiblingIndex(), 2);
  EXPECT_EQ(b->GetSiblingIndex(), 1);
  EXPECT_EQ(p->transform()->GetChild(3), nullptr);
  GameObject* q = GameObject::Create("Q");
  q->transform()->SetSiblingIndex(0);
  EXPECT_EQ(SceneManager::GetActiveScene()->GetRootGameObjects()[0], q);
}

TEST_F(TransformTest, EulerAnglesRoundTripThroughLocalEuler) {
  Transform* t = GameObject::Create("T")->transform();
  t->SetLocalEulerAngles({30, 45, 60});
  ExpectNear(t->localEulerAngles(), {30, 45, 60}, 1e-3f);
  t->SetLocalEulerAngles({-90, 0, 0});
  // The angles read back lie in the 0 to 360 range: -90 + 360 = 270. At this pitch y and z
  // describe the same turn, and the test expects both to come out as 0.
  ExpectNear(t->localEulerAngles(), {270, 0, 0}, 1e-3f);
}

TEST_F(TransformTest, MatrixMatchesTransformPoint) {
  Transform* p = GameObject::Create("P")->transform();
  Transform* c = GameObject::Create("C", p->gameObject())->transform();
  p->SetLocalRotation(Quaternion::Euler(0, 0, 45));
  p->SetLocalScale({1, 3, 1});
  c->SetLocalPosition({0, 1, 0});
  // In p's space the point is (1,1,0). Scaling makes it (1,3,0), and turning by 45 degrees gives
  // about (-1.414, 2.828, 0). Unequal scale with rotation would expose a wrong order of the two.
  Vector3 viaMatrix = c->localToWorldMatrix().MultiplyPoint({1, 0, 0});
  ExpectNear(viaMatrix, c->TransformPoint({1, 0, 0}));
  ExpectNear(c->worldToLocalMatrix().MultiplyPoint(viaMatrix), {1, 0, 0});
}

// A component that counts the change notices of its transform.
class CountsChanges : public Component {
 public:
  const char* TypeName() const override { return "CountsChanges"; }
  void OnTransformDirty() override { ++notices; }
  int notices = 0;
};

// Adding a component derived from Transform replaces the object's transform, so go->transform()
// must be asked for again afterwards.
class OtherTransform : public Transform {
 public:
  const char* TypeName() const override { return "OtherTransform"; }
};

TEST_F(TransformTest, ListenersFollowAReplacedTransform) {
  GameObject* go = GameObject::Create("Go");
  auto* listener = go->AddComponent<CountsChanges>();
  go->transform()->AddChangeListener(listener);
  go->transform()->SetLocalPosition({1, 0, 0});
  EXPECT_EQ(listener->notices, 1);
  // Replacing the transform keeps the listener: a renderer would otherwise keep stale world corners.
  go->AddComponent<OtherTransform>();
  // The replacement may send notices of its own, so the count is taken afterwards and only the
  // next move is measured.
  const int afterReplace = listener->notices;
  go->transform()->SetLocalPosition({2, 0, 0});
  EXPECT_EQ(listener->notices, afterReplace + 1);
  // The listener was added to the old transform but is removed through the new one, which shows
  // that the registration moved across.
  go->transform()->RemoveChangeListener(listener);
  go->transform()->SetLocalPosition({3, 0, 0});
  EXPECT_EQ(listener->notices, afterReplace + 1);
}

}  // namespace
