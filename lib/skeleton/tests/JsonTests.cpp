/*
 * Checks the skeleton JSON reader on fixture files and on short inline documents. The fixture
 * tests look at what was built: mesh layouts, links between meshes, UVs and curves. The inline
 * tests cover error messages and the choice between several atlases. The last test calls the
 * reader's separate steps for skins, linked meshes and deform keys on data that is already loaded;
 * those report errors by throwing, whereas Read returns null and keeps its message in Error.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "lib/skeleton/Animation.h"
#include "lib/skeleton/SkeletonJson.h"
#include "lib/skeleton/tests/TestSupport.h"

namespace skeleton::test {
namespace {

TEST(SkeletonJson, ReadsWeightedAndLinkedMeshesAndClipping) {
  auto data = LoadFixture("mesh.json", true);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->hash, "mesh");
  EXPECT_EQ(data->version, "3.8.99");
  const int body = data->FindSlot("body");
  // The cast gives null for a missing attachment as well as for one of another type, so the
  // assertion below covers both.
  auto* weighted = dynamic_cast<MeshAttachment*>(data->defaultSkin->GetAttachment(body, "weighted"));
  ASSERT_NE(weighted, nullptr);
  EXPECT_EQ(weighted->worldVerticesLength, 6);
  // The list holds a bone count followed by that many bone indices for each vertex: one bone (1),
  // one bone (2), then two bones (1 and 2). That makes four influences of x, y and weight, hence
  // the 12 floats below, while the world length of 6 is x and y for three vertices.
  EXPECT_EQ(weighted->bones, (std::vector<int>{1, 1, 1, 2, 2, 1, 2}));
  EXPECT_EQ(weighted->vertices.size(), 12u);
  EXPECT_EQ(weighted->hullLength, 6);
  EXPECT_EQ(weighted->region, RigAtlas().FindRegion("square"));

  auto* plain = dynamic_cast<MeshAttachment*>(data->defaultSkin->GetAttachment(body, "plain"));
  // This attachment shares the name "weighted" with the one in the default skin, but it lives in
  // the "alt" skin and links to "plain". Looking it up through the wrong skin would return a
  // different mesh.
  auto* linked = dynamic_cast<MeshAttachment*>(data->FindSkin("alt")->GetAttachment(body, "weighted"));
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->parentMesh, plain);
  EXPECT_EQ(linked->deformAttachment, plain);
  EXPECT_EQ(linked->triangles, plain->triangles);
  EXPECT_EQ(linked->vertices, plain->vertices);
  EXPECT_EQ(linked->region, RigAtlas().FindRegion("turned"));
  ASSERT_EQ(linked->uvs.size(), 8u);
  // A linked mesh shares its parent's triangles and vertices but maps to its own region, so its
  // UVs have to be computed separately and must differ.
  EXPECT_NE(linked->uvs, plain->uvs);

  auto* clip = dynamic_cast<ClippingAttachment*>(data->defaultSkin->GetAttachment(data->FindSlot("clip"), "clipper"));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->endSlot, data->FindSlot("clipped"));
  EXPECT_EQ(data->slots[data->FindSlot("clipped")].blendMode, BlendMode::Additive);
}

TEST(SkeletonJson, RotatedRegionMeshUVsCoverTheTurnedImage) {
  auto data = LoadFixture("mesh.json", true);
  ASSERT_NE(data, nullptr);
  auto* linked = dynamic_cast<MeshAttachment*>(data->FindSkin("alt")->GetAttachment(data->FindSlot("body"), "weighted"));
  // Region "turned": page pixels x 16..32, y 0..8; orig 10x20 with 1,2 offset of
  // stripped whitespace, so the full image extends past the packed pixels.
  // regionUV (0,1) is the image's bottom-left corner.
  const float texW = 64, texH = 32;
  // The subtracted terms are the stripped pixels on the near side: 20 - 2 - 16 = 2 along u and 10
  // - 1 - 8 = 1 along v. The full image thus starts at 14/64 and -1/32, and the corner checked
  // below lands at 34/64 and 9/32.
  const float u = (16 - (20 - 2 - 16)) / texW, v = (0 - (10 - 1 - 8)) / texH;
  EXPECT_NEAR(linked->uvs[0], u + 1 * 20 / texW, 1e-6);   // u + regionV * origH
  EXPECT_NEAR(linked->uvs[1], v + (1 - 0) * 10 / texH, 1e-6);
}

TEST(SkeletonJson, ReadsCurvesAsWrittenBy38) {
  auto data = LoadFixture("timelines.json");
  ASSERT_NE(data, nullptr);
  const Animation* all = data->FindAnimation("all");
  ASSERT_NE(all, nullptr);
  EXPECT_FLOAT_EQ(all->duration, 1);
  const Timeline* translate = nullptr;
  const Timeline* shear = nullptr;
  for (const auto& t : all->timelines) {
    if (t.type == TimelineType::Translate) translate = &t;
    if (t.type == TimelineType::Shear) shear = &t;
  }
  ASSERT_TRUE(translate && shear);
  EXPECT_EQ(translate->curveKind[0], 1);
  // A stepped key holds its value until the next key, so progress is still 0 just before the end
  // of the interval.
  EXPECT_FLOAT_EQ(translate->CurvePercent(0, 0.99f), 0);
  EXPECT_EQ(shear->curveKind[0], 2);
  // Bezier (0.5, 0), (1, 0.5): solve x(t) = 0.5 by bisection and compare y(t).
  auto bx = [](float t) { float u = 1 - t; return 3 * u * u * t * 0.5f + 3 * u * t * t * 1 + t * t * t; };
  // The first control point has y = 0, so its term drops out and only the second one, at 0.5, and
  // the end point remain.
  auto by = [](float t) { float u = 1 - t; return 3 * u * t * t * 0.5f + t * t * t; };
  float lo = 0, hi = 1;
  // The conditional picks which end of the interval receives the midpoint, which works because x
  // rises with t. Forty halvings leave an error far below the 0.01 tolerance used next, so a
  // mismatch would come from CurvePercent.
  for (int i = 0; i < 40; ++i) ((bx((lo + hi) / 2) < 0.5f) ? lo : hi) = (lo + hi) / 2;
  EXPECT_NEAR(shear->CurvePercent(0, 0.5f), by(lo), 0.01);
}

TEST(SkeletonJson, RejectsMalformedFilesNamingTheElement) {
  struct Case {
    const char* json;
    const char* expect;
  };
  // Each document holds little more than is needed to reach the check it should fail. Six UV
  // numbers make three vertices, so triangle index 3 is one too many. In the weighted case each
  // vertex is written as bone count, bone index, x, y and weight, and the second one names bone 7
  // although only bone 0 exists. Key numbers in messages count from 0, so the out-of-order second
  // key is reported as key 1.
  const Case cases[] = {
      {"{", "not valid JSON"},
      {"[]", "skeleton file: expected an object"},
      {R"({"bones":[{"name":"a","parent":"ghost"}]})", "bone 'a': parent bone not found: 'ghost'"},
      {R"({"bones":[{"name":"a"},{"name":"a"}]})", "bone 'a': is defined twice"},
      {R"({"bones":[{"name":"a","x":"far"}]})", "bone 'a': 'x' must be a number"},
      {R"({"bones":[{"name":"a","transform":"sideways"}]})", "bone 'a': unknown transform 'sideways'"},
      {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"b"}]})", "slot 's': bone bone not found: 'b'"},
      {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a","color":"ff"}]})", "slot 's': colour 'ff' must have 8"},
      {R"({"bones":[{"name":"a"}],"ik":[{"name":"k","bones":["a"],"target":"x"}]})", "ik constraint 'k': target bone not found"},
      {R"({"bones":[{"name":"a"}],"skins":{"default":{}}})", "skins: must be an array"},
      {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","uvs":[0,0,1,0,0,1],"triangles":[0,1,3],"vertices":[0,0,1,0,0,1]}}}}]})",
       "skin 'default', slot 's', attachment 'm': triangle index 3 is outside the 3 vertices"},
      {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","uvs":[0,0,1,0,0,1],"triangles":[0,1,2],"vertices":[1,0,0,0,1, 1,7,0,0,1, 1,0,0,0,1]}}}}]})",
       "attachment 'm': weighted vertex names bone 7"},
      {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":{"s":{"m":{"type":"linkedmesh","parent":"gone"}}}}]})",
       "linked mesh 'm': parent mesh not found: 'gone'"},
      {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":{"s":{"x":{"type":"sprite"}}}}]})",
       "attachment 'x': unknown attachment type 'sprite'"},
      {R"({"bones":[{"name":"a"}],"animations":{"run":{"bones":{"a":{"rotate":[{"time":1},{"time":0.5}]}}}}})",
       "animation 'run' bone 'a' rotate key 1: keys are not in time order"},
      {R"({"bones":[{"name":"a"}],"animations":{"run":{"bones":{"a":{"spin":[]}}}}})", "animation 'run' bone 'a' spin: unknown bone timeline"},
      {R"({"bones":[{"name":"a"}],"animations":{"run":{"bones":{"a":{"rotate":[{"time":0,"curve":"wobbly"}]}}}}})", "unknown curve 'wobbly'"},
      {R"({"bones":[{"name":"a"}],"animations":{"run":{"events":[{"time":0,"name":"boom"}]}}})", "event not found: 'boom'"},
      {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"animations":{"run":{"drawOrder":[{"offsets":[{"slot":"s","offset":5}]}]}}})",
       "offset of slot 's' moves it outside the order"},
      {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"animations":{"run":{"deform":{"default":{"s":{"q":[]}}}}}})",
       "skin not found: 'default'"},
  };
  for (const Case& c : cases) {
    // A new reader for each case keeps an earlier message from satisfying a later check. It is
    // given no atlas, so these documents do not depend on any region being present.
    SkeletonJson reader;
    EXPECT_EQ(reader.Read(c.json), nullptr) << c.json;
    EXPECT_NE(reader.Error().find(c.expect), std::string::npos) << "got: " << reader.Error() << "\nwant: " << c.expect;
  }
}

TEST(SkeletonJson, MissingRegionFailsWhenAtlasesAreGiven) {
  // The attachment's name and its path differ on purpose: the message must name the attachment
  // "pic" but report the path "nowhere" as the region that was looked up.
  const char* json = R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
    "skins":[{"name":"default","attachments":{"s":{"pic":{"path":"nowhere"}}}}]})";
  SkeletonJson reader(&RigAtlas());
  EXPECT_EQ(reader.Read(json), nullptr);
  EXPECT_NE(reader.Error().find("attachment 'pic': region not found in atlas: 'nowhere'"), std::string::npos) << reader.Error();
}

TEST(SkeletonJson, EarlierAtlasWinsForARegionName) {
  std::string error;
  auto first = Atlas::Parse("a.png\nsize: 4,4\nsquare\n  xy: 0, 0\n  size: 2, 2\n", &error);
  ASSERT_NE(first, nullptr) << error;
  const char* json = R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
    "skins":[{"name":"default","attachments":{"s":{"square":{}, "other":{}}}}]})";
  SkeletonJson reader;
  // The order of these calls sets the priority. Both atlases contain "square", so the first must
  // supply it, while "other" is absent from the first and has to come from the second. The regions
  // are compared by address, so both atlases must still be alive at that point.
  reader.AddAtlas(first.get());
  reader.AddAtlas(&RigAtlas());
  auto data = reader.Read(json);
  ASSERT_NE(data, nullptr) << reader.Error();
  auto* sq = static_cast<RegionAttachment*>(data->defaultSkin->GetAttachment(0, "square"));
  auto* other = static_cast<RegionAttachment*>(data->defaultSkin->GetAttachment(0, "other"));
  EXPECT_EQ(sq->region, first->FindRegion("square"));
  EXPECT_EQ(other->region, RigAtlas().FindRegion("other"));
}

TEST(SkeletonJson, SkinAndDeformHooksReadIntoExistingData) {
  auto data = LoadFixture("mesh.json", true);
  ASSERT_NE(data, nullptr);
  SkeletonJson reader(&RigAtlas());
  auto skin = reader.CreateSkin(nlohmann::json::parse(R"({"name":"extra","bones":["b"],
      "attachments":{"body":{"copy":{"type":"linkedmesh","parent":"plain","skin":"default","path":"square"}}}})"), *data);
  ASSERT_NE(skin, nullptr);
  // The bone is given by name in the JSON but stored as its index in the skeleton, here 2 for "b".
  EXPECT_EQ(skin->bones, (std::vector<int>{2}));
  // Linking is a separate step that comes after the skin is created, and parentMesh is checked
  // only once it has run. The parent is in the default skin, not in the new one.
  reader.ResolveLinkedMeshes(*data);
  auto* copy = static_cast<MeshAttachment*>(skin->GetAttachment(data->FindSlot("body"), "copy"));
  EXPECT_EQ(copy->parentMesh, data->defaultSkin->GetAttachment(data->FindSlot("body"), "plain"));

  // Deform keys added to an existing animation extend its duration; unknown
  // skins are skipped with a warning, unknown slots and attachments fail.
  engine::Log::SetConsoleEnabled(false);
  Animation* anim = data->FindAnimation("deform");
  const size_t before = anim->timelines.size();
  // The skin "nope" contributes nothing, so the keys for "weighted" account for the single extra
  // timeline. Their last key is at time 3, which becomes the animation's duration.
  reader.ReadAnimationDeform("deform", *data, nlohmann::json::parse(R"({"nope":{},
      "default":{"body":{"weighted":[{"time":0},{"time":3,"vertices":[1,1]}]}}})"));
  EXPECT_EQ(anim->timelines.size(), before + 1);
  EXPECT_FLOAT_EQ(anim->duration, 3);
  // The failure line is reached only if the call returns normally, so a missing exception fails
  // the test instead of passing unnoticed.
  try {
    reader.ReadAnimationDeform("deform", *data, nlohmann::json::parse(R"({"default":{"ghost":{}}})"));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Slot not found: ghost"), std::string::npos) << e.what();
  }
  try {
    reader.ReadAnimationDeform("deform", *data, nlohmann::json::parse(R"({"default":{"body":{"ghost":[]}}})"));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Deform attachment not found: ghost"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace skeleton::test
