#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/core/Transform.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/LayerMask.h"
#include "engine/physics2d/Physics2D.h"

using namespace engine;

namespace {

class Physics2DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Reset();
    Log::SetConsoleEnabled(false);
    Log::AddListener([this](std::string_view t, std::string_view, LogType) { logs.emplace_back(t); });
    Engine::Reset();
    Physics2D::Reset();
  }
  void TearDown() override {
    Engine::Reset();
    Physics2D::Reset();
    Log::Reset();
  }
  template <class T>
  T* Make(const std::string& name, Vector3 pos = {}, GameObject* parent = nullptr) {
    GameObject* go = GameObject::Create(name, parent);
    go->transform()->SetLocalPosition(pos);
    return go->AddComponent<T>();
  }
  std::vector<std::string> logs;
};

TEST_F(Physics2DTest, OverlapPointFollowsEachShapeInWorldSpace) {
  auto* box = Make<BoxCollider2D>("box", {10, 0, 0});
  box->SetSize({2, 1});
  box->transform()->SetLocalEulerAngles({0, 0, 90});  // now 1 wide, 2 tall
  auto* circle = Make<CircleCollider2D>("circle", {0, 10, 0});
  circle->SetRadius(1);
  circle->transform()->SetLocalScale({3, 1, 1});  // radius scales with the larger axis
  auto* parent = GameObject::Create("parent");
  parent->transform()->SetLocalPosition({-10, 0, 0});
  parent->transform()->SetLocalScale({2, 2, 1});
  auto* poly = Make<PolygonCollider2D>("L", {}, parent);
  // An L: the notch (0.5..1, 0.5..1) is outside.
  poly->SetPoints({{0, 0}, {1, 0}, {1, 0.5f}, {0.5f, 0.5f}, {0.5f, 1}, {0, 1}});
  poly->SetOffset({-0.5f, -0.5f});
  auto* edge = Make<EdgeCollider2D>("edge", {0, -10, 0});

  struct Case {
    Vector2 point;
    Collider2D* expected;
  } cases[] = {
      {{10, 0.9f}, box},     {{10.9f, 0}, nullptr},   {{10.4f, -0.9f}, box},
      {{2.9f, 10}, circle},  {{0, 12.9f}, circle},    {{3.1f, 10}, nullptr},
      {{-10.5f, -0.5f}, poly}, {{-9.5f, -0.5f}, poly}, {{-9.5f, 0.5f}, nullptr},  // the notch, scaled by 2
      {{-10.5f, 0.9f}, poly},  {{0, -10}, nullptr},     // edges have no inside
  };
  for (auto& c : cases)
    EXPECT_EQ(Physics2D::OverlapPoint(c.point), c.expected) << c.point.x << "," << c.point.y;
  EXPECT_EQ(poly->shapeCount(), 4);  // a hexagon outline becomes four triangles
  EXPECT_EQ(edge->shapeCount(), 1);
}

TEST_F(Physics2DTest, MovedDisabledAndDestroyedCollidersAreSeenAtOnce) {
  auto* box = Make<BoxCollider2D>("box");
  EXPECT_EQ(Physics2D::OverlapPoint({0, 0}), box);
  box->transform()->SetPosition({5, 5, 0});
  EXPECT_EQ(Physics2D::OverlapPoint({0, 0}), nullptr);
  EXPECT_EQ(Physics2D::OverlapPoint({5.2f, 4.8f}), box);
  box->SetSize({4, 4});
  EXPECT_EQ(Physics2D::OverlapPoint({6.9f, 6.9f}), box);
  box->SetEnabled(false);
  EXPECT_EQ(Physics2D::OverlapPoint({5, 5}), nullptr);
  box->SetEnabled(true);
  box->gameObject()->SetActive(false);
  EXPECT_EQ(Physics2D::OverlapPoint({5, 5}), nullptr);
  box->gameObject()->SetActive(true);
  EXPECT_EQ(Physics2D::OverlapPoint({5, 5}), box);
  Object::DestroyImmediate(box->gameObject());
  EXPECT_EQ(Physics2D::OverlapPoint({5, 5}), nullptr);
  EXPECT_EQ(Physics2D::colliderCount(), 0);
}

TEST_F(Physics2DTest, LayerMasksTriggersAndDepthSelectColliders) {
  auto* a = Make<BoxCollider2D>("a", {0, 0, 1});
  auto* b = Make<BoxCollider2D>("b", {0, 0, 5});
  auto* c = Make<CircleCollider2D>("c");
  b->gameObject()->SetLayer(LayerMask::NameToLayer("UI"));
  c->gameObject()->SetLayer(LayerMask::NameToLayer("Ignore Raycast"));
  a->SetIsTrigger(true);

  EXPECT_EQ(Physics2D::OverlapPointAll({0, 0}), (std::vector<Collider2D*>{a, b}));  // default mask skips layer 2
  EXPECT_EQ(Physics2D::OverlapPointAll({0, 0}, Physics2D::AllLayers), (std::vector<Collider2D*>{a, b, c}));
  EXPECT_EQ(Physics2D::OverlapPointAll({0, 0}, LayerMask::GetMask("UI")), (std::vector<Collider2D*>{b}));
  EXPECT_EQ(Physics2D::OverlapPointAll({0, 0}, LayerMask::GetMask("Default", "Nope")), (std::vector<Collider2D*>{a}));
  EXPECT_EQ(Physics2D::OverlapPointAll({0, 0}, Physics2D::AllLayers, 2, 10), (std::vector<Collider2D*>{b}));
  Physics2D::SetQueriesHitTriggers(false);
  EXPECT_EQ(Physics2D::OverlapPointAll({0, 0}), (std::vector<Collider2D*>{b}));

  Collider2D* out[1];
  Physics2D::SetQueriesHitTriggers(true);
  EXPECT_EQ(Physics2D::OverlapPointNonAlloc({0, 0}, out), 1);
  EXPECT_EQ(out[0] == a || out[0] == b, true);
  EXPECT_EQ(Physics2D::OverlapPointNonAlloc({0, 0}, {}), 0);
}

TEST_F(Physics2DTest, OverlapCircleAndAreaTouchEveryShapeKind) {
  auto* box = Make<BoxCollider2D>("box", {0, 0, 0});
  auto* edge = Make<EdgeCollider2D>("edge", {0, 3, 0});
  edge->SetPoints({{-1, 0}, {1, 0}, {1, 1}});
  auto* circle = Make<CircleCollider2D>("circle", {4, 0, 0});

  EXPECT_EQ(Physics2D::OverlapCircleAll({0, 2}, 0.6f), std::vector<Collider2D*>{});
  EXPECT_EQ(Physics2D::OverlapCircleAll({0, 1}, 0.6f), (std::vector<Collider2D*>{box}));
  EXPECT_EQ(Physics2D::OverlapCircleAll({0, 2}, 1.1f), (std::vector<Collider2D*>{edge}));
  EXPECT_EQ(Physics2D::OverlapCircleAll({0, 2}, 1.6f), (std::vector<Collider2D*>{box, edge}));
  EXPECT_EQ(Physics2D::OverlapCircle({2.2f, 0}, 1.0f), nullptr);
  EXPECT_EQ(Physics2D::OverlapCircle({2.6f, 0}, 1.0f), circle);
  EXPECT_EQ(Physics2D::OverlapCircleAll({0, 0}, -1), std::vector<Collider2D*>{});
  EXPECT_EQ(Physics2D::OverlapAreaAll({-3, -3}, {5, 5}), (std::vector<Collider2D*>{box, edge, circle}));
  EXPECT_EQ(Physics2D::OverlapAreaAll({1.1f, 3.5f}, {0.9f, 3.6f}), (std::vector<Collider2D*>{edge}));

  // Against another collider's shape: a concave outline reaching the box and the circle but not the edge.
  auto* probe = Make<PolygonCollider2D>("probe");
  probe->SetPoints({{0, 0}, {4, -0.2f}, {4, 0.2f}, {0.3f, 0.3f}});
  auto* sensor = Make<CircleCollider2D>("sensor", {2, 0, 0});
  sensor->SetRadius(0.1f);
  sensor->SetIsTrigger(true);
  EXPECT_EQ(Physics2D::OverlapCollider(probe), (std::vector<Collider2D*>{box, circle, sensor}));
  EXPECT_EQ(Physics2D::OverlapCollider(probe, Physics2D::AllLayers, false), (std::vector<Collider2D*>{box, circle}));
  EXPECT_EQ(Physics2D::OverlapCollider(probe, Physics2D::AllLayers, true, 1), (std::vector<Collider2D*>{box}));
  EXPECT_EQ(Physics2D::OverlapCollider(nullptr), std::vector<Collider2D*>{});
}

TEST_F(Physics2DTest, RaycastReportsNearestHitsWithDistanceAndNormal) {
  auto* near = Make<BoxCollider2D>("near", {3, 0, 0});
  auto* far = Make<CircleCollider2D>("far", {8, 0, 0});
  auto* edge = Make<EdgeCollider2D>("wall", {12, 0, 0});
  edge->SetPoints({{0, -1}, {0, 1}});

  RaycastHit2D hit = Physics2D::Raycast({0, 0}, {2, 0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider, near);
  EXPECT_NEAR(hit.distance, 2.5f, 1e-4f);
  EXPECT_NEAR(hit.point.x, 2.5f, 1e-4f);
  EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);

  auto all = Physics2D::RaycastAll({0, 0}, {1, 0});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].collider, far);
  EXPECT_NEAR(all[1].distance, 7.5f, 1e-3f);
  EXPECT_EQ(all[2].collider, edge);
  EXPECT_NEAR(all[2].distance, 12.0f, 1e-3f);

  EXPECT_EQ(Physics2D::RaycastAll({0, 0}, {1, 0}, 5.0f).size(), 1u);
  EXPECT_NEAR(Physics2D::RaycastAll({0, 0}, {1, 0}, 5.0f)[0].fraction, 0.5f, 1e-4f);
  EXPECT_FALSE(Physics2D::Raycast({0, 0}, {0, 1}));
  EXPECT_FALSE(Physics2D::Raycast({0, 0}, {0, 0}));
  EXPECT_FALSE(Physics2D::Raycast({0, 0}, {1, 0}, -1.0f));

  // Starting inside: the collider at the origin, distance 0; or skipped when asked.
  hit = Physics2D::Raycast({3, 0}, {1, 0});
  EXPECT_EQ(hit.collider, near);
  EXPECT_EQ(hit.distance, 0.0f);
  Physics2D::SetQueriesStartInColliders(false);
  EXPECT_EQ(Physics2D::Raycast({3, 0}, {1, 0}).collider, far);
}

class TriggerLog : public Behaviour, public ITriggerListener2D {
 public:
  std::vector<std::string>* out = nullptr;
  void OnTriggerEnter2D(Collider2D* o) override { out->push_back(gameObject()->name() + " enter " + o->gameObject()->name()); }
  void OnTriggerStay2D(Collider2D* o) override { out->push_back(gameObject()->name() + " stay " + o->gameObject()->name()); }
  void OnTriggerExit2D(Collider2D* o) override { out->push_back(gameObject()->name() + " exit " + o->gameObject()->name()); }
};

TEST_F(Physics2DTest, TriggersReportEnterStayExitOnBothObjects) {
  Physics2D::SetAutoSimulation(false);
  std::vector<std::string> events;
  auto* zone = Make<BoxCollider2D>("zone");
  zone->SetIsTrigger(true);
  zone->SetSize({2, 2});
  zone->gameObject()->AddComponent<TriggerLog>()->out = &events;
  auto* mover = Make<CircleCollider2D>("mover", {5, 0, 0});
  mover->gameObject()->AddComponent<TriggerLog>()->out = &events;

  Physics2D::Simulate(0.02f);
  EXPECT_TRUE(events.empty());
  mover->transform()->SetPosition({1.2f, 0, 0});
  Physics2D::Simulate(0.02f);
  EXPECT_EQ(events, (std::vector<std::string>{"zone enter mover", "mover enter zone"}));
  events.clear();
  Physics2D::Simulate(0.02f);
  EXPECT_EQ(events, (std::vector<std::string>{"zone stay mover", "mover stay zone"}));
  events.clear();
  mover->SetEnabled(false);  // leaving by being switched off counts as an exit
  Physics2D::Simulate(0.02f);
  EXPECT_EQ(events, (std::vector<std::string>{"zone exit mover", "mover exit zone"}));
  events.clear();

  mover->SetEnabled(true);
  Physics2D::IgnoreLayerCollision(0, 0);
  Physics2D::Simulate(0.02f);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(Physics2D::GetIgnoreLayerCollision(0, 0));
  Physics2D::IgnoreLayerCollision(0, 40);
  EXPECT_FALSE(logs.empty());
}

TEST_F(Physics2DTest, AutoSimulationRunsWithFramesAndDestroyedPartnersAreDropped) {
  std::vector<std::string> events;
  auto* zone = Make<CircleCollider2D>("zone");
  zone->SetIsTrigger(true);
  zone->gameObject()->AddComponent<TriggerLog>()->out = &events;
  auto* other = Make<BoxCollider2D>("other", {0.5f, 0, 0});
  Engine::Instance().Step(0.02f);
  EXPECT_EQ(events, (std::vector<std::string>{"zone enter other"}));
  events.clear();
  Object::DestroyImmediate(other->gameObject());
  Engine::Instance().Step(0.02f);
  EXPECT_TRUE(events.empty());  // nothing is delivered about a destroyed partner
}

TEST_F(Physics2DTest, TemplatesDescribeCollidersAndBadShapesAreSkipped) {
  auto tree = nlohmann::json::parse(R"({"name": "room", "children": [
    {"name": "b", "components": [{"type": "BoxCollider2D", "fields": {"size": [4, 2], "offset": [1, 0], "isTrigger": true}}]},
    {"name": "p", "components": [{"type": "PolygonCollider2D", "fields": {"points": [[0,0],[1,0],[2,0]]}}]},
    {"name": "e", "components": [{"type": "EdgeCollider2D", "fields": {"points": [[0,5],[0,5]], "edgeRadius": -1}}]}
  ]})");
  std::string error;
  GameObject* room = Template::Instantiate(tree, nullptr, &error);
  ASSERT_NE(room, nullptr) << error;
  auto* b = room->transform()->Find("b")->gameObject()->GetComponent<BoxCollider2D>();
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->isTrigger());
  EXPECT_EQ(Physics2D::OverlapPoint({2.9f, 0.9f}), b);
  Bounds bb = b->bounds();
  EXPECT_NEAR(bb.min().x, -1.0f, 1e-4f);
  EXPECT_NEAR(bb.max().y, 1.0f, 1e-4f);
  // A collinear outline and a zero-length edge give no shapes, and queries stay sound.
  auto* p = room->transform()->Find("p")->gameObject()->GetComponent<PolygonCollider2D>();
  auto* e = room->transform()->Find("e")->gameObject()->GetComponent<EdgeCollider2D>();
  EXPECT_EQ(p->shapeCount(), 0);
  EXPECT_EQ(e->shapeCount(), 0);
  EXPECT_EQ(e->edgeRadius(), 0.0f);
  EXPECT_EQ(Physics2D::OverlapPointAll({1, 0}), (std::vector<Collider2D*>{b}));
  EXPECT_TRUE(Physics2D::RaycastAll({-5, 5}, {1, 0}).empty());
}

TEST_F(Physics2DTest, LayerNames) {
  EXPECT_EQ(LayerMask::NameToLayer("UI"), 5);
  EXPECT_EQ(LayerMask::NameToLayer("Missing"), -1);
  EXPECT_FALSE(LayerMask::SetLayerName(5, "Mine"));
  EXPECT_TRUE(LayerMask::SetLayerName(9, "Furniture"));
  EXPECT_EQ(LayerMask::GetMask("Furniture", "UI"), (1 << 9) | (1 << 5));
  EXPECT_EQ(LayerMask::LayerToName(9), "Furniture");
  EXPECT_EQ(LayerMask::LayerToName(40), "");
}

}  // namespace
