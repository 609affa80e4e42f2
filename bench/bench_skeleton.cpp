// Updating and meshing 100 characters of 60 bones and 2,000 weighted vertices
// each per frame, against a plain loop that computes the same world
// transforms and writes the same number of vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/skeleton/AnimationState.h"
#include "lib/skeleton/Skeleton.h"
#include "lib/skeleton/SkeletonJson.h"
#include "lib/skeleton/SkeletonMesh.h"

namespace {

using namespace skeleton;

constexpr int kCharacters = 100, kBones = 60, kMeshes = 10, kVertsPerMesh = 200;

// 6 chains of 10 bones; each mesh weighted to two neighbouring bones of a chain.
std::string CharacterJson() {
  nlohmann::json j;
  j["bones"].push_back({{"name", "root"}});
  for (int i = 1; i < kBones; ++i) {
    const bool chainStart = (i - 1) % 10 == 0;
    j["bones"].push_back({{"name", "b" + std::to_string(i)},
                          {"parent", chainStart ? std::string("root") : "b" + std::to_string(i - 1)},
                          {"x", chainStart ? 0 : 10}, {"rotation", 5}, {"length", 10}});
  }
  nlohmann::json attachments, anim;
  for (int m = 0; m < kMeshes; ++m) {
    const std::string slot = "s" + std::to_string(m);
    const int bone = 1 + (m % 6) * 10 + m / 6 * 2;
    j["slots"].push_back({{"name", slot}, {"bone", "root"}, {"attachment", "mesh"}});
    std::vector<float> uvs, verts;
    std::vector<int> tris;
    for (int v = 0; v < kVertsPerMesh; ++v) {
      uvs.push_back((v % 20) / 19.f);
      uvs.push_back((v / 20) / 9.f);
      verts.insert(verts.end(), {2, static_cast<float>(bone), static_cast<float>(v % 20), static_cast<float>(v / 20), 0.5f,
                                 static_cast<float>(bone + 1), static_cast<float>(v % 20) - 10, static_cast<float>(v / 20), 0.5f});
    }
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 19; ++x) {
        const int a = y * 20 + x;
        tris.insert(tris.end(), {a, a + 1, a + 20, a + 20, a + 1, a + 21});
      }
    attachments[slot]["mesh"] = {{"type", "mesh"}, {"uvs", uvs}, {"vertices", verts}, {"triangles", tris}, {"hull", 4}};
  }
  j["skins"].push_back({{"name", "default"}, {"attachments", attachments}});
  for (int i = 1; i < kBones; ++i)
    anim["bones"]["b" + std::to_string(i)]["rotate"] = {{{"time", 0}, {"angle", 0}}, {{"time", 1}, {"angle", 30}}};
  j["animations"]["wave"] = anim;
  return j.dump();
}

struct Character {
  explicit Character(const SkeletonData& d, const AnimationStateData& sd) : skeleton(d), state(sd) {
    state.SetAnimation(0, "wave", true);
  }
  Skeleton skeleton;
  AnimationState state;
  SkeletonMesh mesh;
};

void SkeletonFrameBaseline(benchmark::State& st) {
  // Same work by hand: sample one rotation key pair per bone, multiply the
  // local transforms down the chains, blend two bones per vertex, write
  // position, UV and colour.
  struct B { int parent; float x, rot; float a, b, c, d, wx, wy; };
  std::vector<std::vector<B>> chars(kCharacters);
  for (auto& bones : chars) {
    bones.push_back({-1, 0, 0, 1, 0, 0, 1, 0, 0});
    for (int i = 1; i < kBones; ++i) {
      const bool start = (i - 1) % 10 == 0;
      bones.push_back({start ? 0 : i - 1, start ? 0.f : 10.f, 5, 1, 0, 0, 1, 0, 0});
    }
  }
  std::vector<float> local(kMeshes * kVertsPerMesh * 6);
  std::vector<int> boneOf(kMeshes * kVertsPerMesh);
  for (int m = 0; m < kMeshes; ++m)
    for (int v = 0; v < kVertsPerMesh; ++v) {
      float* l = &local[(m * kVertsPerMesh + v) * 6];
      l[0] = v % 20; l[1] = v / 20; l[2] = 0.5f; l[3] = v % 20 - 10.f; l[4] = v / 20; l[5] = 0.5f;
      boneOf[m * kVertsPerMesh + v] = 1 + (m % 6) * 10 + m / 6 * 2;
    }
  std::vector<float> pos(kMeshes * kVertsPerMesh * 2 * kCharacters), uv(pos.size());
  std::vector<uint32_t> col(kMeshes * kVertsPerMesh * kCharacters), idx(kMeshes * 19 * 9 * 6 * kCharacters);
  float time = 0;
  for (auto _ : st) {
    time += 1 / 60.f;
    size_t o = 0, ci = 0, ii = 0;
    for (auto& bones : chars) {
      const float t = std::fmod(time, 1.f);
      for (size_t i = 0; i < bones.size(); ++i) {
        B& b = bones[i];
        const float r = (b.rot + 30 * t) * 0.0174532925f;
        const float la = std::cos(r), lc = std::sin(r);
        if (b.parent < 0) { b.a = 1; b.b = 0; b.c = 0; b.d = 1; b.wx = 0; b.wy = 0; continue; }
        const B& p = bones[b.parent];
        b.wx = p.a * b.x + p.wx;
        b.wy = p.c * b.x + p.wy;
        b.a = p.a * la + p.b * lc; b.b = -p.a * lc + p.b * la;
        b.c = p.c * la + p.d * lc; b.d = -p.c * lc + p.d * la;
      }
      for (int v = 0; v < kMeshes * kVertsPerMesh; ++v, o += 2) {
        const float* l = &local[v * 6];
        const B& b0 = bones[boneOf[v]];
        const B& b1 = bones[boneOf[v] + 1];
        pos[o] = (l[0] * b0.a + l[1] * b0.b + b0.wx) * l[2] + (l[3] * b1.a + l[4] * b1.b + b1.wx) * l[5];
        pos[o + 1] = (l[0] * b0.c + l[1] * b0.d + b0.wy) * l[2] + (l[3] * b1.c + l[4] * b1.d + b1.wy) * l[5];
        uv[o] = l[0] / 19;
        uv[o + 1] = l[1] / 9;
        col[ci++] = 0xffffffffu;
      }
      for (int m = 0; m < kMeshes * 19 * 9 * 6; ++m) idx[ii++] = m;
    }
    benchmark::DoNotOptimize(pos.data());
    benchmark::DoNotOptimize(idx.data());
  }
  st.counters["limit"] = 2;
  st.counters["us_per_character"] = benchmark::Counter(kCharacters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert) ;
}

void SkeletonFrameHearth(benchmark::State& st) {
  SkeletonJson reader;
  auto data = reader.Read(CharacterJson());
  if (!data) {
    st.SkipWithError(reader.Error().c_str());
    return;
  }
  AnimationStateData sd(*data);
  std::vector<std::unique_ptr<Character>> chars;
  for (int i = 0; i < kCharacters; ++i) chars.push_back(std::make_unique<Character>(*data, sd));
  SkeletonMeshBuilder builder;
  for (auto _ : st) {
    for (auto& c : chars) {
      c->state.Update(1 / 60.f);
      c->state.Apply(c->skeleton);
      c->skeleton.UpdateWorldTransform();
      builder.Build(c->skeleton, c->mesh);
      benchmark::DoNotOptimize(c->mesh.positions.data());
    }
  }
  st.counters["limit"] = 2;
  st.counters["us_per_character"] = benchmark::Counter(kCharacters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(SkeletonFrameBaseline)->Name("SkeletonFrame/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(SkeletonFrameHearth)->Name("SkeletonFrame/hearth")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
