/*
 * Turns JSON trees into live game objects and back. Build runs in passes: Validate walks the whole
 * tree, CreateTree makes objects and components under an inactive root, ApplyTransform and
 * ApplyComponents fill in values, and then the root gets its active state. Problems found by
 * Validate fail the load, while bad values met when applying are logged and skipped. SerializeNode
 * writes the same shape from live objects, and WriteObjectRef and ReadObjectRef carry object
 * references through it. A FieldContext goes along with both directions and names the root that
 * references are relative to.
 */
#include "engine/core/Template.h"

#include <fstream>
#include <sstream>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace engine {

using Json = nlohmann::json;

namespace {

constexpr int kMaxDepth = 128;

const char* JsonTypeName(const Json& j) { return j.type_name(); }

// Returns false so that a check can report and leave in one statement; a null `error` just drops
// the message.
bool Fail(std::string* error, const std::string& path, const std::string& what) {
  if (error) *error = path + ": " + what;
  return false;
}

// Gives paths such as "Robot/Arm", or "Robot/children[2]" when the child has no usable name. It
// runs before the child is validated, so it has to check the child's type itself.
std::string ChildPath(const std::string& parent, const Json& child, size_t index) {
  if (child.is_object() && child.contains("name") && child["name"].is_string())
    return parent + "/" + child["name"].get<std::string>();
  return parent + "/children[" + std::to_string(index) + "]";
}

// Structure and component types; field values are checked while applying.
bool Validate(const Json& node, const std::string& path, int depth, std::string* error) {
  // The root is depth 0, so a node at depth 128 still passes and one at 129 is refused. The limit
  // also bounds the recursion here and in CreateTree.
  if (depth > kMaxDepth) return Fail(error, path, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (!node.is_object()) return Fail(error, path, std::string("expected an object, got ") + JsonTypeName(node));
  if (node.contains("name") && !node["name"].is_string()) return Fail(error, path, "\"name\" must be a string");
  if (node.contains("active") && !node["active"].is_boolean()) return Fail(error, path, "\"active\" must be a boolean");
  if (node.contains("tag") && !node["tag"].is_string()) return Fail(error, path, "\"tag\" must be a string");
  long long layer;
  // ReadInt fills `layer` before the range test, and the short circuit keeps the variable unread
  // when the key is absent.
  if (node.contains("layer") && (!detail::ReadInt(node["layer"], layer) || layer < 0 || layer > 31))
    return Fail(error, path, "\"layer\" must be an integer from 0 to 31");
  if (node.contains("transform") && node.contains("rectTransform"))
    return Fail(error, path, "has both \"transform\" and \"rectTransform\"");
  for (const char* key : {"transform", "rectTransform"})
    if (node.contains(key) && !node[key].is_object())
      return Fail(error, path, std::string("\"") + key + "\" must be an object");
  if (node.contains("rectTransform") && !ComponentRegistry::Find("RectTransform"))
    return Fail(error, path, "\"rectTransform\" needs the RectTransform type, which is not registered");
  if (node.contains("components")) {
    const Json& comps = node["components"];
    if (!comps.is_array()) return Fail(error, path, "\"components\" must be an array");
    for (size_t i = 0; i < comps.size(); ++i) {
      const Json& c = comps[i];
      std::string where = path + ": component " + std::to_string(i);
      if (!c.is_object()) return Fail(error, where, "expected an object");
      if (!c.contains("type") || !c["type"].is_string()) return Fail(error, where, "\"type\" must be a string");
      std::string type = c["type"].get<std::string>();
      const ComponentType* t = ComponentRegistry::Find(type);
      if (!t) return Fail(error, where, "unknown component type '" + type + "'");
      // A transform is refused here because CreateTree attaches whatever "components" lists, while
      // the object's transform is set up from its own key.
      if (t->isTransform)
        return Fail(error, where, "'" + type + "' is a transform; give it as \"transform\" or \"rectTransform\"");
      if (c.contains("fields") && !c["fields"].is_object())
        return Fail(error, where + " (" + type + ")", "\"fields\" must be an object");
    }
  }
  if (node.contains("children")) {
    const Json& children = node["children"];
    if (!children.is_array()) return Fail(error, path, "\"children\" must be an array");
    for (size_t i = 0; i < children.size(); ++i)
      if (!Validate(children[i], ChildPath(path, children[i], i), depth + 1, error)) return false;
  }
  return true;
}

// Links a created object to the JSON it came from, so the apply passes need not walk the tree
// again. `node` points into the caller's JSON, which must outlive the list.
struct Built {
  GameObject* go;
  const Json* node;
  std::string path;
  std::vector<Component*> components;  // in the node's "components" order
};

// Expects a tree that passed Validate: names, tags, layers and component types are used without
// further checks. Records go into `out` with a parent ahead of its children.
GameObject* CreateTree(const Json& node, Transform* parent, const std::string& path, std::vector<Built>& out,
                       bool isRoot) {
  std::string name = node.contains("name") ? node["name"].get<std::string>() : "GameObject";
  GameObject* go = GameObject::Create(name, parent ? parent->gameObject() : nullptr);
  // Covers the case where creation left the object under a different transform than the one asked
  // for. Passing false keeps the local values instead of recomputing them from world space.
  if (parent && go->transform()->parent() != parent) go->transform()->SetParent(parent, false);
  // The root stays inactive until every field is set, so nothing awakes half-built.
  go->SetActive(isRoot ? false : node.value("active", true));
  if (node.contains("tag")) go->SetTag(node["tag"].get<std::string>());
  if (node.contains("layer")) go->SetLayer(node["layer"].get<int>());
  // Done before the listed components are attached and before the children are made, which ask for
  // go->transform() afresh further down.
  if (node.contains("rectTransform")) go->AddComponent("RectTransform");
  Built b{go, &node, path, {}};
  if (node.contains("components"))
    for (const Json& c : node["components"]) {
      // Not tested for null because Validate has already looked up each type by the same name.
      const ComponentType* t = ComponentRegistry::Find(c["type"].get<std::string>());
      b.components.push_back(go->AttachComponent(t->create(), t->hookMask));
    }
  // The record is moved into the list before the recursion, and no reference into `out` is held,
  // so growth of the vector during the child calls does no harm.
  out.push_back(std::move(b));
  if (node.contains("children")) {
    const Json& children = node["children"];
    for (size_t i = 0; i < children.size(); ++i)
      CreateTree(children[i], go->transform(), ChildPath(path, children[i], i), out, false);
  }
  return go;
}

void Warn(const std::string& path, const std::string& what) { Log::Warning("[Template] " + path + ": " + what); }

// Sets only the keys present in the JSON, so absent ones keep the value the new transform already
// has. Position, rotation and scale are matched first; other keys are looked up as registered
// fields, and only for a rectTransform. In a plain transform they are unknown.
void ApplyTransform(const Built& b, const FieldContext& ctx) {
  bool rect = b.node->contains("rectTransform");
  const char* key = rect ? "rectTransform" : "transform";
  if (!b.node->contains(key)) return;
  Transform* t = b.go->transform();
  const ComponentType* rectType = rect ? ComponentRegistry::Find("RectTransform") : nullptr;
  for (auto& [k, v] : (*b.node)[key].items()) {
    std::string where = std::string(key) + "." + k;
    if (k == "position") {
      // Starts from the current value and is stored through the setter only when the read
      // succeeds, so a bad value leaves the transform as it was.
      Vector3 p = t->localPosition();
      if (FieldCodec<Vector3>::Read(v, p, ctx))
        t->SetLocalPosition(p);
      else
        Warn(b.path, where + ": expected [x,y,z], got " + v.dump());
    } else if (k == "rotation") {
      Quaternion q;
      if (FieldCodec<Quaternion>::Read(v, q, ctx))
        t->SetLocalRotation(q);
      else
        Warn(b.path, where + ": expected Euler degrees [x,y,z], got " + v.dump());
    } else if (k == "scale") {
      Vector3 s = t->localScale();
      if (FieldCodec<Vector3>::Read(v, s, ctx))
        t->SetLocalScale(s);
      else
        Warn(b.path, where + ": expected [x,y,z], got " + v.dump());
    } else if (const FieldInfo* f = rectType ? ComponentRegistry::FindField(*rectType, k) : nullptr) {
      if (!f->read(*t, v, ctx)) Warn(b.path, where + ": expected " + f->kind + ", got " + v.dump());
    } else {
      Warn(b.path, where + ": unknown field");
    }
  }
}

// Pairs JSON entry i with component i, which holds because CreateTree pushes one component per
// entry in the same order.
void ApplyComponents(const Built& b, const FieldContext& ctx) {
  if (!b.node->contains("components")) return;
  const Json& comps = (*b.node)["components"];
  for (size_t i = 0; i < comps.size() && i < b.components.size(); ++i) {
    Component* c = b.components[i];
    // A component may be gone by now, and one without "fields" keeps its defaults.
    if (IsNull(c) || !comps[i].contains("fields")) continue;
    const ComponentType* type = ComponentRegistry::FindFor(*c);
    // Falls back to the name in the JSON when the live component can't be mapped to a type;
    // Validate has shown that this name is registered.
    if (!type) type = ComponentRegistry::Find(comps[i]["type"].get<std::string>());
    for (auto& [k, v] : comps[i]["fields"].items()) {
      const FieldInfo* f = ComponentRegistry::FindField(*type, k);
      if (!f)
        Warn(b.path, type->name + "." + k + ": unknown field");
      else if (!f->read(*c, v, ctx))
        Warn(b.path, type->name + "." + k + ": expected " + f->kind + ", got " + v.dump());
    }
  }
}

// Writes a node and then its children recursively, with keys that Validate accepts. Components
// with no registered type are left out with a warning, which is why CopiedIndex has to skip them
// when counting.
Json SerializeNode(const GameObject* go, const FieldContext& ctx) {
  Json node;
  node["name"] = go->name();
  node["active"] = go->activeSelf();
  node["tag"] = go->tag();
  node["layer"] = go->layer();
  const Transform* t = go->transform();
  Json tj;
  tj["position"] = FieldCodec<Vector3>::Write(t->localPosition(), ctx);
  // Copies take the quaternion itself, since a trip through Euler angles can change it slightly;
  // templates take degrees, which are easier to edit.
  if (ctx.copyMode)
    tj["rotation"] = FieldCodec<Quaternion>::Write(t->localRotation(), ctx);  // exact
  else
    tj["rotation"] = FieldCodec<Vector3>::Write(t->localEulerAngles(), ctx);
  tj["scale"] = FieldCodec<Vector3>::Write(t->localScale(), ctx);
  const ComponentType* tt = ComponentRegistry::FindFor(*t);
  // Any registered transform type not called "Transform" is written under "rectTransform", with
  // its own fields next to position, rotation and scale.
  if (tt && tt->name != "Transform") {
    for (const FieldInfo& f : tt->fields) tj[f.name] = f.write(*t, ctx);
    node["rectTransform"] = std::move(tj);
  } else {
    node["transform"] = std::move(tj);
  }
  Json comps = Json::array();
  // Starts at 1 because component 0 is the transform, already written above.
  for (int i = 1; i < go->componentCount(); ++i) {
    const Component* c = go->GetComponentAtIndex(i);
    const ComponentType* type = ComponentRegistry::FindFor(*c);
    if (!type) {
      Log::Warning(std::string("[Template] '") + go->name() + "': component " + std::to_string(i) +
                   " has an unregistered type; not copied");
      continue;
    }
    Json fields = Json::object();
    for (const FieldInfo* f : ComponentRegistry::Fields(*type)) fields[f->name] = f->write(*c, ctx);
    comps.push_back({{"type", type->name}, {"fields", std::move(fields)}});
  }
  node["components"] = std::move(comps);
  Json children = Json::array();
  for (int i = 0; i < t->childCount(); ++i) children.push_back(SerializeNode(t->GetChild(i)->gameObject(), ctx));
  node["children"] = std::move(children);
  return node;
}

}  // namespace

// Returns null with `error` filled in when the parent is unusable or validation fails, both before
// any object is created.
GameObject* Template::Build(const Json& tree, Transform* parent, std::string* error, const FieldContext& context) {
  // Worked out before validation, so the type checks are needed here to give even a malformed root
  // a path for its error.
  std::string rootPath = tree.is_object() && tree.contains("name") && tree["name"].is_string()
                             ? tree["name"].get<std::string>()
                             : std::string("(root)");
  if (parent && (parent->IsDestroyed() || !parent->gameObject())) {
    Fail(error, rootPath, "the parent is destroyed");
    return nullptr;
  }
  if (!Validate(tree, rootPath, 0, error)) return nullptr;
  detail::CallbackScope scope;
  std::vector<Built> built;
  GameObject* root = CreateTree(tree, parent, rootPath, built, true);
  FieldContext ctx = context;
  // References in the JSON are resolved from the new root, not from whatever root the caller's
  // context held.
  ctx.root = root;
  // Both passes wait until the whole tree exists, so a field in the first object can refer to an
  // object or component in the last.
  for (const Built& b : built) ApplyTransform(b, ctx);
  for (const Built& b : built) ApplyComponents(b, ctx);
  // Activation can wake components, and their code may destroy the root. The result is therefore
  // fetched through the reference afterwards, not returned from the raw pointer.
  ObjectRef<GameObject> ref(root);
  root->SetActive(tree.value("active", true));
  return ref.Get();
}

GameObject* Template::Instantiate(const Json& tree, Transform* parent, std::string* error) {
  std::string local;
  GameObject* root = Build(tree, parent, error ? error : &local, FieldContext{});
  // The log is used only when the caller gave no `error` to receive the message.
  if (!root && !error) Log::Error("[Template] " + local);
  return root;
}

// A failure to open, parse or build ends in the same place: the message starts with the file's
// path and goes to `error`, or to the log if that is null.
GameObject* Template::LoadFile(const std::string& path, Transform* parent, std::string* error) {
  std::string local;
  std::string* err = error ? error : &local;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = path + ": cannot open the file";
  } else {
    std::stringstream buf;
    buf << in.rdbuf();
    try {
      Json tree = Json::parse(buf.str());
      GameObject* root = Build(tree, parent, err, FieldContext{});
      if (root) return root;
      *err = path + ": " + *err;
    } catch (const Json::parse_error& e) {
      *err = path + ": not valid JSON (" + e.what() + ")";
    }
  }
  if (!error) Log::Error("[Template] " + local);
  return nullptr;
}

Json Template::Serialize(const GameObject* root) {
  FieldContext ctx;
  // Makes references inside the tree come out as paths relative to `root`.
  ctx.root = root;
  return Serialize(root, ctx);
}

Json Template::Serialize(const GameObject* root, const FieldContext& context) {
  if (IsNull(root)) return Json();
  return SerializeNode(root, context);
}

// --- object references ---

namespace detail {

// A game object owns itself and a component belongs to its object; anything else, null included,
// has no owner.
GameObject* OwnerOf(Object* o) {
  if (auto* go = dynamic_cast<GameObject*>(o)) return go;
  if (auto* c = dynamic_cast<Component*>(o)) return c->gameObject();
  return nullptr;
}

namespace {
// Position of `c` among the components a copy keeps (the transform and registered types).
int CopiedIndex(const Component* c) {
  const GameObject* go = c->gameObject();
  int n = 0;
  for (int i = 0; i < go->componentCount(); ++i) {
    const Component* x = go->GetComponentAtIndex(i);
    if (x == c) return n;
    if (i == 0 || ComponentRegistry::FindFor(*x)) ++n;
  }
  return -1;
}
}  // namespace

// Picks among three forms. In a copy, a target inside the tree becomes child indices under
// "$path", plus "$c" for a component, and a target outside becomes an "$ext" number. In a
// template, a target inside becomes a path of names such as "Body/Arm", with "." for the root.
Json WriteObjectRef(const Object* target, const FieldContext& ctx) {
  if (IsNull(target)) return "";
  Object* t = const_cast<Object*>(target);
  GameObject* owner = OwnerOf(t);
  if (owner && ctx.root && owner->transform()->IsChildOf(ctx.root->transform())) {
    if (ctx.copyMode) {
      Json indices = Json::array();
      // Climbs from the owner and inserts at the front, so child 0 of the root's child 1 gives
      // [1,0] and the root gives an empty list. Indices stay exact where siblings share a name.
      // The IsChildOf test above guarantees that the climb meets the root.
      for (Transform* x = owner->transform(); x != ctx.root->transform(); x = x->parent())
        indices.insert(indices.begin(), x->GetSiblingIndex());
      Json j = {{"$path", indices}};
      if (auto* c = dynamic_cast<Component*>(t)) j["$c"] = CopiedIndex(c);
      return j;
    }
    if (owner == ctx.root) return ".";
    std::string path;
    for (Transform* x = owner->transform(); x != ctx.root->transform(); x = x->parent())
      path = x->gameObject()->name() + (path.empty() ? "" : "/") + path;
    return path;
  }
  if (ctx.copyMode && ctx.externals) {
    // The number written is the position in this list, so the reader must be given the same list,
    // unaltered.
    ctx.externals->push_back(t->Life());
    return {{"$ext", ctx.externals->size() - 1}};
  }
  return "";  // outside the tree: templates can't name it
}

// Reverses WriteObjectRef. It returns true with a null `out` for a reference that is deliberately
// empty, and false when one can't be resolved. `pick` turns the object found into what the field
// wants; its componentIndex is -1 unless the JSON has "$c".
bool ReadObjectRef(const Json& j, const FieldContext& ctx, Object*& out,
                   Object* (*pick)(GameObject* go, int componentIndex)) {
  out = nullptr;
  if (j.is_null() || (j.is_string() && j.get_ref<const std::string&>().empty())) return true;
  if (!ctx.root) return false;
  GameObject* go = nullptr;
  int componentIndex = -1;
  if (j.is_string()) {
    const std::string& path = j.get_ref<const std::string&>();
    Transform* t = path == "." ? ctx.root->transform() : ctx.root->transform()->Find(path);
    if (!t) return false;
    go = t->gameObject();
  } else if (j.is_object() && j.contains("$path") && j["$path"].is_array()) {
    Transform* t = ctx.root->transform();
    for (const Json& i : j["$path"]) {
      long long x;
      // Steps down one level per index and gives up at the first that isn't an integer or has no
      // child.
      if (!ReadInt(i, x) || !(t = t->GetChild(static_cast<int>(x)))) return false;
    }
    go = t->gameObject();
    long long c;
    if (j.contains("$c")) {
      if (!ReadInt(j["$c"], c)) return false;
      componentIndex = static_cast<int>(c);
    }
  } else if (j.is_object() && j.contains("$ext") && ctx.externals) {
    long long i;
    if (!ReadInt(j["$ext"], i) || i < 0 || i >= static_cast<long long>(ctx.externals->size())) return false;
    out = (*ctx.externals)[i]->object;  // the original target itself (null if it died meanwhile)
    return true;
  } else {
    return false;
  }
  // A null from `pick` counts as failure, so the caller can tell a target of the wrong kind from
  // an empty reference.
  out = pick(go, componentIndex);
  return out != nullptr;
}

// Accepts #RRGGBB and #RRGGBBAA in either letter case. "#FF8000" gives 1, 128/255 (about 0.5), 0
// and an alpha of 1. On false, `rgba` may already be partly written.
bool ParseHexColor(const std::string& s, float rgba[4]) {
  if (s.size() != 7 && s.size() != 9) return false;
  if (s[0] != '#') return false;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 1; i < s.size(); i += 2) {
    int hi = hex(s[i]), lo = hex(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // i runs 1, 3, 5, 7, which maps to channels 0 to 3.
    rgba[(i - 1) / 2] = (hi * 16 + lo) / 255.0f;
  }
  if (s.size() == 7) rgba[3] = 1.0f;
  return true;
}

}  // namespace detail

}  // namespace engine
