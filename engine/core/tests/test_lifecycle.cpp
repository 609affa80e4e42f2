/*
 * Drives GameObjects, components and scenes through the engine's calls and checks the exact order
 * of the hooks that follow. Each Recorder appends its entries through g_events, which points at
 * the fixture's own vector while a test runs. A test builds objects, calls Step to run frames, and
 * compares the result of Take with an expected list. Take also empties the log, so a comparison
 * covers just what happened since the previous Take. Objects destroyed along the way are watched
 * through ObjectRef, because a raw pointer can't tell whether its target is still there.
 */
#include <functional>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "TestSupport.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

// Set in the fixture's SetUp and null again after TearDown. Rec checks it, so a hook that fires
// with no LifecycleTest running writes nothing instead of using a dead vector.
std::vector<std::string>* g_events = nullptr;
std::string g_nextId = "R";  // read at construction so Awake already knows it

// Records every lifecycle call as "<name>.<hook>"; optional actions run inside hooks.
class Recorder : public Behaviour {
 public:
  std::string id = g_nextId;
  // An action runs after its hook has been logged, so whatever the action causes appears later in
  // the log: "A.Update" comes before the "A.OnDisable" it triggers.
  std::function<void(Recorder*)> onUpdate, onAwake, onDestroy;
  void Rec(const char* hook) {
    if (g_events) g_events->push_back(id + "." + hook);
  }
  void Awake() override {
    Rec("Awake");
    if (onAwake) onAwake(this);
  }
  void OnEnable() override { Rec("OnEnable"); }
  void Start() override { Rec("Start"); }
  void Update() override {
    Rec("Update");
    if (onUpdate) onUpdate(this);
  }
  void LateUpdate() override { Rec("LateUpdate"); }
  void OnDisable() override { Rec("OnDisable"); }
  void OnDestroy() override {
    Rec("OnDestroy");
    if (onDestroy) onDestroy(this);
  }
  void OnApplicationPause(bool p) override { Rec(p ? "Pause(true)" : "Pause(false)"); }
  void OnApplicationFocus(bool f) override { Rec(f ? "Focus(true)" : "Focus(false)"); }
  void OnApplicationQuit() override { Rec("Quit"); }
};

class Plain : public Behaviour {};  // no per-frame hooks

// Access control is checked against the static type, so a private override can still be called
// through Behaviour. The update list test expects this class to be found and called like one with
// a public Update.
class PrivateUpdate : public Behaviour {
 public:
  int calls = 0;

 private:
  void Update() override { ++calls; }
};

class Throwing : public Behaviour {
 public:
  void Update() override { throw std::runtime_error("boom"); }
};

class LifecycleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_events = &events;
  }
  void TearDown() override {
    // The base teardown runs while g_events is still set, so hooks fired by it land in a vector
    // that still exists. Clearing the pointer first would drop them, and never clearing it would
    // leave it dangling once the fixture is gone.
    EngineTest::TearDown();
    g_events = nullptr;
  }
  // The id has to be in place before construction, because AddComponent on an active object runs
  // Awake before it returns. Assigning r->id afterwards would log "R.Awake" for every named
  // recorder. The default "R" is put back for tests that call AddComponent directly.
  Recorder* Add(GameObject* go, std::string id) {
    g_nextId = std::move(id);
    auto* r = go->AddComponent<Recorder>();
    g_nextId = "R";
    return r;
  }
  // std::exchange moves the entries out and leaves an empty vector behind, ready for the next
  // stretch.
  std::vector<std::string> Take() { return std::exchange(events, {}); }
  std::vector<std::string> events;
};

using V = std::vector<std::string>;

// Awake and OnEnable run inside AddComponent, while Start waits for the first frame. Neither Awake
// nor Start runs a second time after the component is disabled and enabled again.
TEST_F(LifecycleTest, OrderFromAddToDestroy) {
  GameObject* go = GameObject::Create("A");
  go->AddComponent<Recorder>();
  EXPECT_EQ(Take(), (V{"R.Awake", "R.OnEnable"}));
  Step();
  EXPECT_EQ(Take(), (V{"R.Start", "R.Update", "R.LateUpdate"}));
  Step();
  EXPECT_EQ(Take(), (V{"R.Update", "R.LateUpdate"}));
  go->GetComponent<Recorder>()->SetEnabled(false);
  // This frame runs with the recorder disabled and adds no entries, so the list below goes
  // straight from OnDisable to OnEnable.
  Step();
  go->GetComponent<Recorder>()->SetEnabled(true);
  Step();
  EXPECT_EQ(Take(), (V{"R.OnDisable", "R.OnEnable", "R.Update", "R.LateUpdate"}));
  Object::DestroyImmediate(go);
  EXPECT_EQ(Take(), (V{"R.OnDisable", "R.OnDestroy"}));
}

// Awake depends only on the object being active, while OnEnable and the frame hooks also need the
// component enabled. In the last row activation gives "R.Awake" alone and the frame gives nothing.
TEST_F(LifecycleTest, ActivationTable) {
  struct Case {
    const char* name;
    bool objectActive;
    bool enabled;
    // Expected entries at three points: once the object has left the inactive holder, after
    // SetActive(true), and after one frame.
    V onAdd, onActivate, onFrame;
  } cases[] = {
      {"active+enabled", true, true, {"R.Awake", "R.OnEnable"}, {}, {"R.Start", "R.Update", "R.LateUpdate"}},
      {"active+disabled", true, false, {"R.Awake"}, {}, {}},
      {"inactive+enabled", false, true, {}, {"R.Awake", "R.OnEnable"}, {"R.Start", "R.Update", "R.LateUpdate"}},
      {"inactive+disabled", false, false, {}, {"R.Awake"}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share one engine, so the previous row's objects are cleared first. Take then drops any
    // hooks that clearing them fired.
    Engine::Reset();
    Take();
    GameObject* go = GameObject::Create("A");
    go->SetActive(c.objectActive);
    // Disable before it can wake: add to an inactive holder, then move it.
    GameObject* holder = GameObject::Create("holder");
    holder->SetActive(false);
    go->transform()->SetParent(holder->transform());
    // The holder is inactive, so nothing wakes here and SetEnabled on the next line takes effect
    // before Awake. On an active object OnEnable would already have run.
    auto* r = go->AddComponent<Recorder>();
    r->SetEnabled(c.enabled);
    // Without the holder, the object's own flag decides. Rows with objectActive true wake at this
    // call, which is why their entries belong to onAdd.
    go->transform()->SetParent(nullptr);
    EXPECT_EQ(Take(), c.onAdd);
    // For rows that are already active this changes nothing, hence their empty onActivate lists.
    go->SetActive(true);
    EXPECT_EQ(Take(), c.onActivate);
    Step();
    EXPECT_EQ(Take(), c.onFrame);
  }
}

TEST_F(LifecycleTest, DeactivatingParentDisablesChildrenAndReactivationDoesNotRestart) {
  GameObject* parent = GameObject::Create("P");
  GameObject* child = GameObject::Create("C", parent);
  Add(child, "C");
  Step();
  Take();
  parent->SetActive(false);
  EXPECT_FALSE(child->activeInHierarchy());
  // The child's own flag is untouched by the parent. That is how reactivating the parent brings
  // the child back without a call on the child.
  EXPECT_TRUE(child->activeSelf());
  Step();
  parent->SetActive(true);
  Step();
  EXPECT_EQ(Take(), (V{"C.OnDisable", "C.OnEnable", "C.Update", "C.LateUpdate"}));
}

// B is added from inside A.Update. Its Awake and OnEnable run within that call, but it gets no
// Start, Update or LateUpdate in the same frame. In the next frame B.Start comes before A.Update,
// so starts are handled ahead of all updates.
TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
  GameObject* go = GameObject::Create("A");
  auto* a = Add(go, "A");
  bool added = false;
  a->onUpdate = [&](Recorder* self) {
    // Without this guard A would add another B on every frame.
    if (added) return;
    added = true;
    Add(self->gameObject(), "B");
  };
  Take();
  Step();
  EXPECT_EQ(Take(), (V{"A.Start", "A.Update", "B.Awake", "B.OnEnable", "A.LateUpdate"}));
  Step();
  EXPECT_EQ(Take(), (V{"B.Start", "A.Update", "B.Update", "A.LateUpdate", "B.LateUpdate"}));
}

TEST_F(LifecycleTest, DestroyDuringUpdateIsSafe) {
  // A destroys itself at once, B destroys C (later in the list) at once, D
  // defers its own destruction: C must not run, D still gets LateUpdate.
  GameObject* go = GameObject::Create("A");
  auto* a = Add(go, "A");
  auto* b = Add(go, "B");
  auto* c = Add(go, "C");
  auto* d = Add(go, "D");
  Step();
  Take();
  ObjectRef<Recorder> ra(a), rc(c), rd(d);
  a->onUpdate = [](Recorder* self) { Object::DestroyImmediate(self); };
  // Captures the ObjectRef and not the raw pointer, because this action runs again in the last
  // Step, when C no longer exists.
  b->onUpdate = [rc](Recorder*) { Object::DestroyImmediate(rc.Get()); };
  d->onUpdate = [](Recorder* self) {
    Object::Destroy(self);
    EXPECT_FALSE(IsNull(self));  // deferred: alive until the end of the frame
  };
  Step();
  EXPECT_EQ(Take(), (V{"A.Update", "A.OnDisable", "A.OnDestroy", "B.Update", "C.OnDisable", "C.OnDestroy",
                       "D.Update", "B.LateUpdate", "D.LateUpdate", "D.OnDisable", "D.OnDestroy"}));
  EXPECT_FALSE(ra);
  EXPECT_FALSE(rc);
  EXPECT_FALSE(rd);
  EXPECT_EQ(go->componentCount(), 2);  // transform and B
  // B repeats its destroy call on the dead reference. The list below shows that the repeat has no
  // effect on the hooks.
  Step();
  EXPECT_EQ(Take(), (V{"B.Update", "B.LateUpdate"}));
}

TEST_F(LifecycleTest, DestroyingGameObjectFromItsOwnUpdate) {
  GameObject* parent = GameObject::Create("P");
  GameObject* child = GameObject::Create("C", parent);
  Add(parent, "P")->onUpdate = [](Recorder* self) { Object::DestroyImmediate(self->gameObject()); };
  Add(child, "C");
  ObjectRef<GameObject> rp(parent), rc(child);
  Step();
  EXPECT_FALSE(rp);
  EXPECT_FALSE(rc);
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
  // OnDisable of the whole tree comes before any OnDestroy.
  V got = Take();
  // Ending on exactly these four entries also shows that C got no Update or LateUpdate once P had
  // destroyed the tree. The subtraction needs at least four entries, which the two Awake and
  // OnEnable pairs already supply.
  V tail(got.end() - 4, got.end());
  EXPECT_EQ(tail, (V{"P.OnDisable", "C.OnDisable", "P.OnDestroy", "C.OnDestroy"}));
}

TEST_F(LifecycleTest, DeferredDestroyOfTreeHappensAtEndOfFrame) {
  GameObject* parent = GameObject::Create("P");
  GameObject* child = GameObject::Create("C", parent);
  Add(child, "C");
  ObjectRef<GameObject> rp(parent), rc(child);
  // Only queues the parent. The whole first frame still runs, Start included, and the single
  // OnDisable and OnDestroy pair at its end shows that the second request added nothing.
  Object::Destroy(parent);
  Object::Destroy(parent);  // twice is harmless
  EXPECT_TRUE(rp);
  Step();
  EXPECT_FALSE(rp);
  EXPECT_FALSE(rc);
  EXPECT_EQ(Take(), (V{"C.Awake", "C.OnEnable", "C.Start", "C.Update", "C.LateUpdate", "C.OnDisable",
                       "C.OnDestroy"}));
}

TEST_F(LifecycleTest, OnDestroyDestroyingOthersAndItsOwnObject) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  ObjectRef<GameObject> rb(b);
  // B is destroyed from within A's own destruction. The second call asks for A again while A is
  // being destroyed; if it were not ignored, OnDestroy would call itself without end.
  Add(a, "A")->onDestroy = [rb](Recorder* self) {
    Object::DestroyImmediate(rb.Get());
    Object::DestroyImmediate(self->gameObject());  // already going: ignored
  };
  Add(b, "B");
  Object::DestroyImmediate(a);
  EXPECT_FALSE(rb);
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
}

// A lone Transform is refused with an error in the log, and the object keeps it.
TEST_F(LifecycleTest, TransformCannotBeDestroyedAlone) {
  GameObject* go = GameObject::Create("A");
  Object::DestroyImmediate(go->transform());
  EXPECT_FALSE(IsNull(go->transform()));
  EXPECT_TRUE(Logged("Transform can't be destroyed", LogType::Error));
}

TEST_F(LifecycleTest, OnlyOverridingBehavioursAreInTheUpdateList) {
  GameObject* go = GameObject::Create("A");
  go->AddComponent<Plain>();
  auto* p = go->AddComponent<PrivateUpdate>();
  go->AddComponent<Recorder>();
  Step();
  // Two of the three components count: PrivateUpdate and Recorder. Plain overrides no hook and
  // stays out of the list.
  EXPECT_EQ(Engine::Instance().UpdateCount(), 2);
  EXPECT_EQ(p->calls, 1);
}

TEST_F(LifecycleTest, ExceptionInUpdateIsLoggedAndOthersRun) {
  GameObject* go = GameObject::Create("A");
  // Added ahead of B, so B's entries show that the frame carried on past the exception.
  go->AddComponent<Throwing>();
  Add(go, "B");
  Step();
  EXPECT_TRUE(Logged("boom", LogType::Exception));
  EXPECT_EQ(Take(), (V{"B.Awake", "B.OnEnable", "B.Start", "B.Update", "B.LateUpdate"}));
}

TEST_F(LifecycleTest, ApplicationEvents) {
  GameObject* go = GameObject::Create("A");
  GameObject* off = GameObject::Create("Off");
  Add(off, "Off");
  // An inactive object gets no application events, so no "Off" entry may appear below. Its Awake,
  // OnEnable and OnDisable entries are dropped by the Take that follows.
  off->SetActive(false);
  Add(go, "A");
  Take();
  Engine& e = Engine::Instance();
  e.SetPaused(true);
  e.SetPaused(true);  // no change: nothing delivered
  e.SetPaused(false);
  e.SetFocused(false);
  e.Quit();
  // A repeated Quit is not delivered again, as the single "A.Quit" shows.
  e.Quit();
  EXPECT_EQ(Take(), (V{"A.Pause(true)", "A.Pause(false)", "A.Focus(false)", "A.Quit"}));
  EXPECT_TRUE(e.QuitRequested());
}

TEST_F(LifecycleTest, GetComponentVariants) {
  GameObject* root = GameObject::Create("Root");
  GameObject* mid = GameObject::Create("Mid", root);
  GameObject* leaf = GameObject::Create("Leaf", mid);
  auto* r = Add(leaf, "L");
  // Leaf is now inactive through its parent. The plain search skips it, and passing true includes
  // it.
  mid->SetActive(false);
  EXPECT_EQ(root->GetComponentInChildren<Recorder>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Recorder>(true), r);
  EXPECT_EQ(root->GetComponentsInChildren<Transform>(true).size(), 3u);
  mid->SetActive(true);
  auto* top = Add(root, "T");
  EXPECT_EQ(leaf->GetComponentInParent<Recorder>(), r);  // self first
  // Mid has no Recorder of its own, so the search climbs to Root.
  EXPECT_EQ(mid->GetComponentInParent<Recorder>(), top);
  // Asking for a base type matches derived components. The Transform is not a Behaviour, so the
  // count is 1.
  EXPECT_EQ(leaf->GetComponents<Behaviour>().size(), 1u);
  EXPECT_EQ(r->GetComponent<Transform>(), leaf->transform());
}

TEST_F(LifecycleTest, FindByNameAndPath) {
  GameObject* ui = GameObject::Create("UI");
  GameObject* panel = GameObject::Create("Panel", ui);
  GameObject* button = GameObject::Create("Button", panel);
  GameObject* hidden = GameObject::Create("Hidden", ui);
  GameObject* other = GameObject::Create("Other");
  GameObject::Create("Button", other);  // same name under another root, after
  hidden->SetActive(false);
  // A leading slash ties the path to a root object, so "/Panel" fails where "Panel" succeeds.
  // Without the slash a path may begin at any depth, as "Panel/Button" does. Inactive objects are
  // not found, and of the two Buttons the earlier one is expected.
  struct Case {
    const char* query;
    GameObject* expect;
  } cases[] = {
      {"Panel", panel},     {"UI/Panel/Button", button}, {"/UI/Panel/Button", button}, {"Panel/Button", button},
      {"/Panel", nullptr},  {"Hidden", nullptr},         {"UI/Hidden", nullptr},       {"Missing", nullptr},
      {"", nullptr},        {"Button", button},
  };
  for (auto& c : cases) EXPECT_EQ(GameObject::Find(c.query), c.expect) << c.query;
  EXPECT_EQ(ui->transform()->Find("Hidden"), hidden->transform());  // relative finds include inactive
  EXPECT_EQ(ui->transform()->Find("Panel/Button"), button->transform());
  EXPECT_EQ(ui->transform()->Find("Panel/Nope"), nullptr);
}

TEST_F(LifecycleTest, FindTriesEverySameNamedChild) {
  GameObject* root = GameObject::Create("Root");
  // This first Item has no Icon. A search that settled on the first matching name would return
  // null, so it has to go on to the second Item.
  GameObject::Create("Item", root);
  GameObject* second = GameObject::Create("Item", root);
  GameObject* icon = GameObject::Create("Icon", second);
  EXPECT_EQ(root->transform()->Find("Item/Icon"), icon->transform());
  EXPECT_EQ(GameObject::Find("Root/Item/Icon"), icon);
}

// Creates a new object while it is being destroyed.
class SpawnOnDestroy : public Behaviour {
 public:
  void OnDestroy() override { spawned = GameObject::Create("Spawned"); }
  // Static because the component itself is destroyed before the test looks. The object pointed to
  // is gone by then too, so the pointer may only be compared with null.
  static inline GameObject* spawned = nullptr;
};

TEST_F(LifecycleTest, ObjectsMadeWhileASceneUnloadsGoWithIt) {
  GameObject::Create("Old")->AddComponent<SpawnOnDestroy>();
  SceneManager::LoadScene("Next");
  // Shows that the hook really ran and made an object. Without this, the checks below would also
  // pass if nothing had been spawned.
  ASSERT_NE(SpawnOnDestroy::spawned, nullptr);
  EXPECT_EQ(GameObject::Find("Spawned"), nullptr);
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
}

TEST_F(LifecycleTest, DontDestroyOnLoadSurvivesLoadScene) {
  GameObject* keep = GameObject::Create("Keep");
  GameObject* keepChild = GameObject::Create("KeepChild", keep);
  GameObject* gone = GameObject::Create("Gone");
  Add(gone, "G");
  Take();
  SceneManager::DontDestroyOnLoad(keepChild);  // moves its root
  ObjectRef<GameObject> rk(keep), rg(gone);
  SceneManager::LoadScene("Room");
  EXPECT_TRUE(rk);
  EXPECT_FALSE(rg);
  EXPECT_EQ(Take(), (V{"G.OnDisable", "G.OnDestroy"}));
  EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Room");
  // Kept objects live in a scene of their own and don't count as roots of the active one, although
  // GameObject::Find still reaches them.
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
  EXPECT_EQ(keep->scene(), SceneManager::KeptScene());
  EXPECT_EQ(keepChild->scene(), SceneManager::KeptScene());
  EXPECT_EQ(GameObject::Find("Keep/KeepChild"), keepChild);
}

TEST_F(LifecycleTest, AddComponentByRegisteredName) {
  ComponentRegistry::Register<Recorder>("TestRecorder");
  GameObject* go = GameObject::Create("A");
  Component* c = go->AddComponent("TestRecorder");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->TypeName(), "TestRecorder");
  EXPECT_EQ(go->GetComponent("TestRecorder"), c);
  EXPECT_EQ(go->GetComponent("Behaviour"), c);  // registered base type matches subtypes
  EXPECT_EQ(go->AddComponent("NoSuchType"), nullptr);
  EXPECT_TRUE(Logged("unknown component type 'NoSuchType'", LogType::Error));
  Step();
  // A component made from its registered name enters the update list just like one added by type.
  EXPECT_EQ(Engine::Instance().UpdateCount(), 1);
}

}  // namespace
