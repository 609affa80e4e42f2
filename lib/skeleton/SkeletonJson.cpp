// Skeleton JSON reader: skeleton, bones, slots, constraints, skins, events.
// Animations are read in SkeletonJsonAnim.cpp.
#include "lib/skeleton/SkeletonJson.h"

#include <fstream>
#include <sstream>

#include "engine/core/Log.h"
#include "lib/skeleton/Animation.h"
#include "lib/skeleton/JsonRead.h"

namespace skeleton {

using namespace jsonread;

void ReadAnimation(const json& map, const std::string& name, SkeletonData& data, float scale);  // SkeletonJsonAnim.cpp
void ReadDeformTimelines(const json& deform, Animation& anim, SkeletonData& data, float scale, const std::string& where,
                         bool skipUnknownSkins);

namespace {

// Matching is exact and case-sensitive. Nothing is returned after Fail, so this relies on Fail
// throwing.
TransformMode ParseTransformMode(const std::string& s, const std::string& where) {
  if (s == "normal") return TransformMode::Normal;
  if (s == "onlyTranslation") return TransformMode::OnlyTranslation;
  if (s == "noRotationOrReflection") return TransformMode::NoRotationOrReflection;
  if (s == "noScale") return TransformMode::NoScale;
  if (s == "noScaleOrReflection") return TransformMode::NoScaleOrReflection;
  Fail(where, "unknown transform '" + s + "'");
}

BlendMode ParseBlend(const std::string& s, const std::string& where) {
  if (s == "normal") return BlendMode::Normal;
  if (s == "additive") return BlendMode::Additive;
  if (s == "multiply") return BlendMode::Multiply;
  if (s == "screen") return BlendMode::Screen;
  Fail(where, "unknown blend '" + s + "'");
}

// Resolves the bone name under `key` to its index. The bones must already be in the data, which is
// why Read handles them before slots and constraints.
int NeedBone(const SkeletonData& d, const json& o, const char* key, const std::string& where) {
  const std::string n = Str(o, key, "", where);
  const int i = d.FindBone(n);
  if (i < 0) Fail(where, std::string(key) + " bone not found: '" + n + "'");
  return i;
}

// Fills the fields shared by the three constraint kinds. Bones keep the order of the file, and on
// return the list holds at least one valid index.
void ReadConstraintBones(const SkeletonData& d, const json& o, ConstraintData& c, const std::string& where) {
  c.order = Int(o, "order", 0, where);
  c.skinRequired = Bool(o, "skin", false, where);
  auto it = o.find("bones");
  if (it == o.end()) Fail(where, "has no 'bones'");
  for (const auto& b : Arr(*it, where + " bones")) {
    if (!b.is_string()) Fail(where, "bone names must be strings");
    const int i = d.FindBone(b.get<std::string>());
    if (i < 0) Fail(where, "bone not found: '" + b.get<std::string>() + "'");
    c.bones.push_back(i);
  }
  if (c.bones.empty()) Fail(where, "names no bones");
}

// Plain vertices when the array holds exactly 2 floats per vertex; else the
// weighted form: per vertex a bone count, then (bone, x, y, weight) per bone.
void ReadVertices(const json& o, VertexAttachment& a, int verticesLength, float scale, const SkeletonData& d,
                  const std::string& where) {
  // Counts floats, two per vertex, whichever form the array turns out to have.
  a.worldVerticesLength = verticesLength;
  auto it = o.find("vertices");
  if (it == o.end()) Fail(where, "has no 'vertices'");
  std::vector<float> v = Floats(*it, where + " vertices");
  // The length alone picks the form. A weighted vertex takes at least 5 floats against 2 for a
  // plain one, so a well-formed weighted list cannot be mistaken for a plain one: 4 vertices are 8
  // floats plain and at least 20 weighted. In the plain form `bones` stays empty.
  if (static_cast<int>(v.size()) == verticesLength) {
    for (float& f : v) f *= scale;
    a.vertices = std::move(v);
    return;
  }
  const size_t n = v.size();
  for (size_t i = 0; i < n;) {
    const float countF = v[i++];
    // Written as a negated range so that NaN fails too, and checked before the cast because
    // converting an out-of-range float to int is undefined.
    if (!(countF >= 1 && countF <= 64)) Fail(where, "weighted vertices are cut short or malformed");
    const int count = static_cast<int>(countF);
    // Makes sure all of the vertex's entries are present before the inner loop reads them. With n
    // = 9 and i = 1, two bones just fit (1 + 8 = 9), while three would need 13.
    if (count <= 0 || i + static_cast<size_t>(count) * 4 > n) Fail(where, "weighted vertices are cut short or malformed");
    // `bones` interleaves counts and indices, while `vertices` holds x, y and weight per
    // influence. A vertex bound to bones 4 and 7 adds {2, 4, 7} to `bones` and six floats to
    // `vertices`.
    a.bones.push_back(count);
    for (int j = 0; j < count; ++j) {
      const float boneF = v[i];
      // The range is tested on the float, before the cast, for the same reason as the count above.
      const int bone = (boneF >= 0 && boneF < static_cast<float>(d.bones.size())) ? static_cast<int>(boneF) : -1;
      if (bone < 0 || bone >= static_cast<int>(d.bones.size())) Fail(where, "weighted vertex names bone " + json(boneF).dump() + " which does not exist");
      a.bones.push_back(bone);
      a.vertices.push_back(v[i + 1] * scale);
      a.vertices.push_back(v[i + 2] * scale);
      // The weight is a ratio, not a length, so it is not scaled.
      a.vertices.push_back(v[i + 3]);
      i += 4;
    }
  }
  int vertexCount = 0;
  // Hops from count to count: {2, 4, 7, 1, 3} is visited at positions 0 and 3, which makes 2
  // vertices. The total must agree with the expected length, or later code would read past the
  // data or miss some of it.
  for (size_t i = 0; i < a.bones.size(); i += a.bones[i] + 1) ++vertexCount;
  if (vertexCount * 2 != verticesLength) Fail(where, "weighted vertices describe " + std::to_string(vertexCount) + " vertices, expected " + std::to_string(verticesLength / 2));
}

}  // namespace

// Atlases are searched in list order and the first match wins. Null is left to the caller to
// judge.
const AtlasRegion* SkeletonJson::FindRegion(const std::string& path) const {
  for (const Atlas* a : m_atlases)
    if (const AtlasRegion* r = a->FindRegion(path)) return r;
  return nullptr;
}

// Builds one skin without adding it to the data. Bones, slots and all constraints must be read
// before, as they are resolved by name here. Linked meshes come out incomplete and are queued in
// m_linked for ResolveLinkedMeshes.
std::unique_ptr<Skin> SkeletonJson::CreateSkin(const json& skinJson, SkeletonData& data) {
  const std::string skinName = Str(Obj(skinJson, "skin"), "name", "", "skin");
  if (skinName.empty()) Fail("skin", "has no name");
  const std::string where = "skin '" + skinName + "'";
  auto skin = std::make_unique<Skin>(skinName);
  if (auto it = skinJson.find("bones"); it != skinJson.end())
    for (const auto& b : Arr(*it, where + " bones")) {
      // An entry that is not a string is treated as not found, so both mistakes give the same
      // message, with the offending value dumped.
      const int i = b.is_string() ? data.FindBone(b.get<std::string>()) : -1;
      if (i < 0) Fail(where, "bone not found: " + b.dump());
      skin->bones.push_back(i);
    }
  // Serves all three constraint kinds: `find` turns a name into an index within that kind, and
  // `get` turns the index into the address to store.
  auto constraintList = [&](const char* key, auto find, auto get) {
    auto it = skinJson.find(key);
    if (it == skinJson.end()) return;
    for (const auto& c : Arr(*it, where + " " + key)) {
      const int i = c.is_string() ? find(c.get<std::string>()) : -1;
      if (i < 0) Fail(where, std::string(key) + " constraint not found: " + c.dump());
      // The skin stores a plain pointer into the data. Each constraint is its own heap object, so
      // the address holds even if the vector grows, but the skin must not be used after the data
      // is gone.
      skin->constraints.push_back(get(i));
    }
  };
  constraintList("ik", [&](const std::string& n) { return data.FindIk(n); }, [&](int i) -> const ConstraintData* { return data.ikConstraints[i].get(); });
  constraintList("transform", [&](const std::string& n) { return data.FindTransform(n); }, [&](int i) -> const ConstraintData* { return data.transformConstraints[i].get(); });
  constraintList("path", [&](const std::string& n) { return data.FindPath(n); }, [&](int i) -> const ConstraintData* { return data.pathConstraints[i].get(); });

  auto at = skinJson.find("attachments");
  // A skin may consist of bones and constraints only.
  if (at == skinJson.end()) return skin;
  for (const auto& [slotName, slotMap] : Obj(*at, where + " attachments").items()) {
    const int slot = data.FindSlot(slotName);
    if (slot < 0) Fail(where, "slot not found: '" + slotName + "'");
    for (const auto& [key, am] : Obj(slotMap, where + ", slot '" + slotName + "'").items()) {
      const std::string aw = where + ", slot '" + slotName + "', attachment '" + key + "'";
      try {
        Obj(am, aw);
        // Three names are in play. The key is what the skin stores the attachment under, the name
        // defaults to the key, and the path defaults to the name. With key "head", name
        // "head-blue" and no path, the atlas is searched for "head-blue" while lookups in the skin
        // still use "head".
        const std::string name = Str(am, "name", key, aw);
        const std::string path = Str(am, "path", name, aw);
        const std::string type = Str(am, "type", "region", aw);
        const float s = m_scale;
        std::shared_ptr<Attachment> made;
        // A lambda, so that only region and mesh attachments trigger the lookup. A missing region
        // is an error only when atlases were given and missing ones are not allowed; otherwise the
        // attachment is built with a null region, which lets a skeleton be read without any atlas.
        auto region = [&]() -> const AtlasRegion* {
          const AtlasRegion* r = FindRegion(path);
          if (!r && !m_allowMissing && !m_atlases.empty()) Fail(aw, "region not found in atlas: '" + path + "'");
          return r;
        };
        if (type == "region") {
          auto a = std::make_shared<RegionAttachment>(name);
          a->path = path;
          // Positions and sizes are lengths and take the reader's scale; the scale factors and the
          // rotation below do not.
          a->x = Num(am, "x", 0, aw) * s;
          a->y = Num(am, "y", 0, aw) * s;
          a->scaleX = Num(am, "scaleX", 1, aw);
          a->scaleY = Num(am, "scaleY", 1, aw);
          a->rotation = Num(am, "rotation", 0, aw);
          a->width = Num(am, "width", 32, aw) * s;
          a->height = Num(am, "height", 32, aw) * s;
          if (am.contains("color")) a->color = ParseColor(Str(am, "color", "", aw), true, aw);
          a->SetRegion(region());
          // Without a region the offsets are computed explicitly here, from the size and placement
          // just read.
          if (!a->region) a->UpdateOffset();
          made = a;
        } else if (type == "mesh" || type == "linkedmesh") {
          auto a = std::make_shared<MeshAttachment>(name);
          a->path = path;
          if (am.contains("color")) a->color = ParseColor(Str(am, "color", "", aw), true, aw);
          a->width = Num(am, "width", 32, aw) * s;
          a->height = Num(am, "height", 32, aw) * s;
          a->region = region();
          // The "parent" key decides, not the type string: a "mesh" with a parent is linked, and a
          // "linkedmesh" without one must bring its own geometry.
          if (am.contains("parent")) {
            // The parent may sit in a skin that has not been read yet, so only what is needed to
            // find it later is recorded. The queue shares ownership of the mesh with the skin.
            m_linked.push_back({a, Str(am, "skin", "", aw), Str(am, "parent", "", aw), slot, Bool(am, "deform", true, aw)});
          } else {
            if (!am.contains("uvs")) Fail(aw, "mesh has no 'uvs'");
            a->regionUVs = Floats(am["uvs"], aw + " uvs");
            if (a->regionUVs.size() % 2) Fail(aw, "'uvs' has an odd count");
            // The UV count fixes the vertex count: 8 UV floats mean 4 vertices, and ReadVertices
            // rejects anything else.
            ReadVertices(am, *a, static_cast<int>(a->regionUVs.size()), s, data, aw);
            if (!am.contains("triangles")) Fail(aw, "mesh has no 'triangles'");
            const size_t vc = a->regionUVs.size() / 2;
            // Triangle indices are stored in 16 bits, so the highest usable index is 65535.
            if (vc > 65536) Fail(aw, "mesh has more than 65536 vertices");
            for (const auto& t : Arr(am["triangles"], aw + " triangles")) {
              // Type and range are checked on the 64-bit value first, since the narrowing cast
              // below would wrap a bad index into a valid-looking one.
              if (!t.is_number_integer() || t.get<int64_t>() < 0 || static_cast<size_t>(t.get<int64_t>()) >= vc)
                Fail(aw, "triangle index " + t.dump() + " is outside the " + std::to_string(vc) + " vertices");
              a->triangles.push_back(static_cast<uint16_t>(t.get<int64_t>()));
            }
            if (a->triangles.size() % 3) Fail(aw, "'triangles' count is not a multiple of 3");
            // The file counts hull vertices and the field counts floats, so 4 becomes 8.
            a->hullLength = Int(am, "hull", 0, aw) * 2;
            if (am.contains("edges"))
              for (const auto& e : Arr(am["edges"], aw + " edges")) a->edges.push_back(e.is_number_integer() ? static_cast<int>(e.get<int64_t>() & 0xffff) : 0);
            // Comes after the region and the region UVs are set, because it works from both.
            a->UpdateUVs();
          }
          made = a;
        } else if (type == "boundingbox") {
          auto a = std::make_shared<BoundingBoxAttachment>(name);
          ReadVertices(am, *a, Int(am, "vertexCount", 0, aw) * 2, s, data, aw);
          if (am.contains("color")) a->color = ParseColor(Str(am, "color", "", aw), true, aw);
          made = a;
        } else if (type == "path") {
          auto a = std::make_shared<PathAttachment>(name);
          a->closed = Bool(am, "closed", false, aw);
          a->constantSpeed = Bool(am, "constantSpeed", true, aw);
          const int vc = Int(am, "vertexCount", 0, aw);
          ReadVertices(am, *a, vc * 2, s, data, aw);
          // Curve lengths are distances, so they are scaled like the vertices.
          if (am.contains("lengths")) a->lengths = Floats(am["lengths"], aw + " lengths", s);
          // One cumulative length per vertex triple; an open path uses all but the last.
          const size_t curves = a->closed ? vc / 3 : (vc / 3 > 0 ? vc / 3 - 1 : 0);
          // An open path of 9 vertices has 3 triples and needs 2 lengths, though 3 are accepted; a
          // closed one needs all 3. The vc < 6 test also turns away negative counts.
          if (vc < 6 || vc % 3 || a->lengths.size() < curves || a->lengths.size() > static_cast<size_t>(vc / 3))
            Fail(aw, "path needs vertices in triples (at least 6) and one length per curve");
          if (am.contains("color")) a->color = ParseColor(Str(am, "color", "", aw), true, aw);
          made = a;
        } else if (type == "point") {
          auto a = std::make_shared<PointAttachment>(name);
          a->x = Num(am, "x", 0, aw) * s;
          a->y = Num(am, "y", 0, aw) * s;
          a->rotation = Num(am, "rotation", 0, aw);
          if (am.contains("color")) a->color = ParseColor(Str(am, "color", "", aw), true, aw);
          made = a;
        } else if (type == "clipping") {
          auto a = std::make_shared<ClippingAttachment>(name);
          // Without "end" the attachment keeps its default endSlot. A name that is given must
          // match a slot; slots are all read before skins, so a later slot in the list is found as
          // well.
          if (am.contains("end")) {
            const std::string end = Str(am, "end", "", aw);
            a->endSlot = data.FindSlot(end);
            if (a->endSlot < 0) Fail(aw, "clipping end slot not found: '" + end + "'");
          }
          const int vc = Int(am, "vertexCount", 0, aw);
          if (vc < 3) Fail(aw, "clipping polygon needs at least 3 vertices");
          ReadVertices(am, *a, vc * 2, s, data, aw);
          if (am.contains("color")) a->color = ParseColor(Str(am, "color", "", aw), true, aw);
          made = a;
        } else {
          Fail(aw, "unknown attachment type '" + type + "'");
        }
        // Stored under the key, not the attachment's name, because slots and timelines refer to it
        // that way.
        skin->SetAttachment(slot, key, std::move(made));
      } catch (const ReadError&) {
        // A ReadError already says where it happened and passes through unchanged. Other
        // exceptions, such as those of the JSON library, carry no location, so the attachment and
        // skin are added below.
        throw;
      } catch (const std::exception& e) {
        throw ReadError("Error reading attachment: " + key + ", skin: " + skinName + " (" + e.what() + ")");
      }
    }
  }
  return skin;
}

// Runs once all skins are read, so a linked mesh may name a parent from a skin listed later in the
// file.
void SkeletonJson::ResolveLinkedMeshes(SkeletonData& data) {
  for (auto& lm : m_linked) {
    const std::string where = "linked mesh '" + lm.mesh->name + "'";
    // No skin name means the default skin, which may itself be absent; that case fails with
    // "default" in the message.
    Skin* skin = lm.skin.empty() ? data.defaultSkin : data.FindSkin(lm.skin);
    if (!skin) Fail(where, "skin not found: '" + (lm.skin.empty() ? std::string("default") : lm.skin) + "'");
    // The parent is looked up in the child's own slot, by the key it is stored under.
    Attachment* parent = skin->GetAttachment(lm.slot, lm.parent);
    if (!parent || parent->type != AttachmentType::Mesh) Fail(where, "parent mesh not found: '" + lm.parent + "'");
    auto* pm = static_cast<MeshAttachment*>(parent);
    // If the parent is itself linked and already resolved, the mesh attaches to that parent's
    // parent instead, so it refers to the mesh that holds the geometry.
    if (pm->parentMesh) pm = const_cast<MeshAttachment*>(pm->parentMesh);
    // Decides whose deform keys move this mesh: those of the parent when deform is inherited,
    // otherwise its own.
    lm.mesh->deformAttachment = lm.inheritDeform ? pm : lm.mesh.get();
    lm.mesh->SetParentMesh(pm);
    // CreateSkin read no UVs for a linked mesh, so this has to wait until the parent is set.
    lm.mesh->UpdateUVs();
  }
  m_linked.clear();
}

// Adds deform timelines to an animation that is already loaded. Unlike Read, it catches nothing,
// so callers must handle the exception for an unknown animation. The final `true` asks for skins
// the data does not have to be skipped instead of failing.
void SkeletonJson::ReadAnimationDeform(std::string_view animation, SkeletonData& data, const json& deformJson) {
  Animation* anim = data.FindAnimation(animation);
  if (!anim) Fail("animation '" + std::string(animation) + "'", "not found");
  ReadDeformTimelines(deformJson, *anim, data, m_scale, "animation '" + std::string(animation) + "' deform", true);
}

// Opened in binary mode so the parser gets the bytes unchanged. A file that cannot be opened gives
// null with the reason in m_error, as a failed Read does.
std::unique_ptr<SkeletonData> SkeletonJson::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    m_error = "[SkeletonJson] cannot open '" + path + "'";
    return nullptr;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return Read(ss.str());
}

// Returns the finished data, or null with m_error set. Sections are looked up by key, so their
// order in the file does not matter, but the order here does: bones, slots, constraints, skins,
// linked meshes, events, animations. Names are resolved to indices or pointers as they are met, so
// whatever a section refers to must already be in place. An absent section is simply left empty.
std::unique_ptr<SkeletonData> SkeletonJson::Read(std::string_view text) {
  m_error.clear();
  m_linked.clear();
  // The last argument turns exceptions off: malformed text yields a discarded value, tested next.
  auto root = json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) {
    m_error = "[SkeletonJson] not valid JSON";
    return nullptr;
  }
  auto data = std::make_unique<SkeletonData>();
  const float s = m_scale;
  // Everything goes into the local `data`, so a failure anywhere below throws away the partial
  // skeleton and the caller never sees it.
  try {
    Obj(root, "skeleton file");
    if (auto it = root.find("skeleton"); it != root.end()) {
      const json& sk = Obj(*it, "skeleton");
      data->hash = Str(sk, "hash", "", "skeleton");
      data->version = Str(sk, "spine", "", "skeleton");
      data->x = Num(sk, "x", 0, "skeleton");
      data->y = Num(sk, "y", 0, "skeleton");
      data->width = Num(sk, "width", 0, "skeleton");
      data->height = Num(sk, "height", 0, "skeleton");
      data->fps = Num(sk, "fps", 30, "skeleton");
      data->imagesPath = Str(sk, "images", "", "skeleton");
      data->audioPath = Str(sk, "audio", "", "skeleton");
    }
    if (auto it = root.find("bones"); it != root.end()) {
      for (const auto& bm : Arr(*it, "bones")) {
        const std::string where0 = "bone #" + std::to_string(data->bones.size());
        Obj(bm, where0);
        BoneData b;
        // The index equals the position in the vector, which lets indices from FindBone address
        // `bones` directly.
        b.index = static_cast<int>(data->bones.size());
        b.name = Str(bm, "name", "", where0);
        if (b.name.empty()) Fail(where0, "has no name");
        const std::string where = "bone '" + b.name + "'";
        // The new bone has not been added yet, so any hit is a true duplicate.
        if (data->FindBone(b.name) >= 0) Fail(where, "is defined twice");
        if (bm.contains("parent")) {
          const std::string p = Str(bm, "parent", "", where);
          // Only bones read so far can be found, so a parent must be listed before its children.
          // Its index is therefore smaller than the child's, and cycles or a bone naming itself
          // are rejected. Without a "parent" key the value stays -1.
          b.parent = data->FindBone(p);
          if (b.parent < 0) Fail(where, "parent bone not found: '" + p + "'");
        }
        // Lengths and positions are scaled; angles, scale factors and shears are not. At scale 0.5
        // a length of 100 becomes 50 while a rotation of 90 stays 90.
        b.length = Num(bm, "length", 0, where) * s;
        b.x = Num(bm, "x", 0, where) * s;
        b.y = Num(bm, "y", 0, where) * s;
        b.rotation = Num(bm, "rotation", 0, where);
        b.scaleX = Num(bm, "scaleX", 1, where);
        b.scaleY = Num(bm, "scaleY", 1, where);
        b.shearX = Num(bm, "shearX", 0, where);
        b.shearY = Num(bm, "shearY", 0, where);
        b.transformMode = ParseTransformMode(Str(bm, "transform", "normal", where), where);
        b.skinRequired = Bool(bm, "skin", false, where);
        if (bm.contains("color")) b.color = ParseColor(Str(bm, "color", "", where), true, where);
        data->bones.push_back(std::move(b));
      }
    }
    if (auto it = root.find("slots"); it != root.end()) {
      for (const auto& sm : Arr(*it, "slots")) {
        const std::string where0 = "slot #" + std::to_string(data->slots.size());
        Obj(sm, where0);
        SlotData sd;
        sd.index = static_cast<int>(data->slots.size());
        sd.name = Str(sm, "name", "", where0);
        if (sd.name.empty()) Fail(where0, "has no name");
        const std::string where = "slot '" + sd.name + "'";
        if (data->FindSlot(sd.name) >= 0) Fail(where, "is defined twice");
        sd.bone = NeedBone(*data, sm, "bone", where);
        if (sm.contains("color")) sd.color = ParseColor(Str(sm, "color", "", where), true, where);
        if (sm.contains("dark")) {
          sd.darkColor = ParseColor(Str(sm, "dark", "", where), false, where);
          // Alpha is fixed at 1 whatever the parser returned, and the flag tells a dark colour
          // given as black from none given at all.
          sd.darkColor.a = 1;
          sd.hasDarkColor = true;
        }
        // Kept as a name and not checked, because the skins that hold the attachments are read
        // later.
        sd.attachmentName = Str(sm, "attachment", "", where);
        sd.blendMode = ParseBlend(Str(sm, "blend", "normal", where), where);
        data->slots.push_back(std::move(sd));
      }
    }
    if (auto it = root.find("ik"); it != root.end()) {
      for (const auto& cm : Arr(*it, "ik")) {
        auto c = std::make_unique<IkConstraintData>();
        c->name = Str(Obj(cm, "ik constraint"), "name", "", "ik constraint");
        const std::string where = "ik constraint '" + c->name + "'";
        ReadConstraintBones(*data, cm, *c, where);
        if (c->bones.size() > 2) Fail(where, "constrains more than 2 bones");
        c->target = NeedBone(*data, cm, "target", where);
        c->mix = Num(cm, "mix", 1, where);
        c->softness = Num(cm, "softness", 0, where) * s;
        // Stored as a sign, 1 or -1, with positive as the default.
        c->bendDirection = Bool(cm, "bendPositive", true, where) ? 1 : -1;
        c->compress = Bool(cm, "compress", false, where);
        c->stretch = Bool(cm, "stretch", false, where);
        c->uniform = Bool(cm, "uniform", false, where);
        data->ikConstraints.push_back(std::move(c));
      }
    }
    if (auto it = root.find("transform"); it != root.end()) {
      for (const auto& cm : Arr(*it, "transform")) {
        auto c = std::make_unique<TransformConstraintData>();
        c->name = Str(Obj(cm, "transform constraint"), "name", "", "transform constraint");
        const std::string where = "transform constraint '" + c->name + "'";
        ReadConstraintBones(*data, cm, *c, where);
        c->target = NeedBone(*data, cm, "target", where);
        c->local = Bool(cm, "local", false, where);
        c->relative = Bool(cm, "relative", false, where);
        c->offsetRotation = Num(cm, "rotation", 0, where);
        // Only the x and y offsets are lengths; the rotation, scale and shear offsets and the
        // mixes keep the file's values.
        c->offsetX = Num(cm, "x", 0, where) * s;
        c->offsetY = Num(cm, "y", 0, where) * s;
        c->offsetScaleX = Num(cm, "scaleX", 0, where);
        c->offsetScaleY = Num(cm, "scaleY", 0, where);
        c->offsetShearY = Num(cm, "shearY", 0, where);
        c->rotateMix = Num(cm, "rotateMix", 1, where);
        c->translateMix = Num(cm, "translateMix", 1, where);
        c->scaleMix = Num(cm, "scaleMix", 1, where);
        c->shearMix = Num(cm, "shearMix", 1, where);
        data->transformConstraints.push_back(std::move(c));
      }
    }
    if (auto it = root.find("path"); it != root.end()) {
      for (const auto& cm : Arr(*it, "path")) {
        auto c = std::make_unique<PathConstraintData>();
        c->name = Str(Obj(cm, "path constraint"), "name", "", "path constraint");
        const std::string where = "path constraint '" + c->name + "'";
        ReadConstraintBones(*data, cm, *c, where);
        const std::string target = Str(cm, "target", "", where);
        // The target of a path constraint is a slot, not a bone as for the other two kinds.
        c->target = data->FindSlot(target);
        if (c->target < 0) Fail(where, "target slot not found: '" + target + "'");
        const std::string pm = Str(cm, "positionMode", "percent", where);
        if (pm == "fixed") c->positionMode = PositionMode::Fixed;
        else if (pm == "percent") c->positionMode = PositionMode::Percent;
        else Fail(where, "unknown positionMode '" + pm + "'");
        const std::string sm = Str(cm, "spacingMode", "length", where);
        if (sm == "length") c->spacingMode = SpacingMode::Length;
        else if (sm == "fixed") c->spacingMode = SpacingMode::Fixed;
        else if (sm == "percent") c->spacingMode = SpacingMode::Percent;
        else Fail(where, "unknown spacingMode '" + sm + "'");
        const std::string rm = Str(cm, "rotateMode", "tangent", where);
        if (rm == "tangent") c->rotateMode = RotateMode::Tangent;
        else if (rm == "chain") c->rotateMode = RotateMode::Chain;
        else if (rm == "chainScale") c->rotateMode = RotateMode::ChainScale;
        else Fail(where, "unknown rotateMode '" + rm + "'");
        c->offsetRotation = Num(cm, "rotation", 0, where);
        c->position = Num(cm, "position", 0, where);
        // The mode has to be known before this. A fixed position is a distance, so 200 becomes 100
        // at scale 0.5, while a percent position such as 0.25 is a fraction and stays.
        if (c->positionMode == PositionMode::Fixed) c->position *= s;
        c->spacing = Num(cm, "spacing", 0, where);
        // Spacing follows the same rule: distances in the length and fixed modes, a fraction in
        // percent mode.
        if (c->spacingMode == SpacingMode::Length || c->spacingMode == SpacingMode::Fixed) c->spacing *= s;
        c->rotateMix = Num(cm, "rotateMix", 1, where);
        c->translateMix = Num(cm, "translateMix", 1, where);
        data->pathConstraints.push_back(std::move(c));
      }
    }
    if (auto it = root.find("skins"); it != root.end()) {
      // Caught separately so that a file with skins keyed by name gets a message about the
      // expected form and not a general type error.
      if (it->is_object()) Fail("skins", "must be an array of skins (the form written by 3.8)");
      for (const auto& sj : Arr(*it, "skins")) {
        auto skin = CreateSkin(sj, *data);
        if (data->FindSkin(skin->Name())) Fail("skin '" + skin->Name() + "'", "is defined twice");
        // The pointer stays valid after the move below, since moving a unique_ptr does not move
        // the skin itself. Without a skin named "default" it remains null.
        if (skin->Name() == "default") data->defaultSkin = skin.get();
        data->skins.push_back(std::move(skin));
      }
    }
    // Must follow the last skin, because parents may be in any of them, and precede the
    // animations, so those are read against meshes that already have their parent.
    ResolveLinkedMeshes(*data);
    if (auto it = root.find("events"); it != root.end()) {
      for (const auto& [name, em] : Obj(*it, "events").items()) {
        const std::string where = "event '" + name + "'";
        Obj(em, where);
        auto e = std::make_unique<EventData>();
        e->name = name;
        e->intValue = Int(em, "int", 0, where);
        e->floatValue = Num(em, "float", 0, where);
        e->stringValue = Str(em, "string", "", where);
        e->audioPath = Str(em, "audio", "", where);
        // Volume and balance are read only for events with an audio path; the others keep 1 and 0
        // even if the file gives values.
        if (!e->audioPath.empty()) {
          e->volume = Num(em, "volume", 1, where);
          e->balance = Num(em, "balance", 0, where);
        }
        data->events.push_back(std::move(e));
      }
    }
    if (auto it = root.find("animations"); it != root.end())
      for (const auto& [name, am] : Obj(*it, "animations").items()) ReadAnimation(am, name, *data, s);
    // Validate setup attachments and draw-order-free references now, so a bad file fails here.
    for (const auto& skin : data->skins)
      for (const auto& e : skin->Entries())
        if (e.attachment->type == AttachmentType::Mesh) {
          const auto& m = static_cast<const MeshAttachment&>(*e.attachment);
          // ReadVertices already enforced this for meshes with their own geometry, so the check
          // mainly covers linked meshes, which got theirs from a parent.
          if (m.regionUVs.size() != static_cast<size_t>(m.worldVerticesLength))
            Fail("skin '" + skin->Name() + "', attachment '" + e.name + "'", "mesh uvs do not match its vertices");
        }
  } catch (const std::exception& e) {
    // All failures end here, whether raised by the reader or by a library, and become one prefixed
    // message. Clearing the queue releases the meshes still waiting for a parent.
    m_error = std::string("[SkeletonJson] ") + e.what();
    m_linked.clear();
    return nullptr;
  }
  return data;
}

}  // namespace skeleton
