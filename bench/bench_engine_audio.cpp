// Audio: mixing cost against real time, and clip decoding against oggdec.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/Mixer.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"

namespace {

using namespace engine::audio;
constexpr int kBlock = 1024;
constexpr int kSources = 32;

// Mixing/baseline lasts the audio time of one block (a wait on the clock);
// Mixing/hearth is the time spent mixing it from 32 playing stereo sources.
// The ratio is the share of real time the mixer needs.
void Mixing_baseline(benchmark::State& state) {
  const auto block = std::chrono::duration<double>(double(kBlock) / kOutputRate);
  for (auto _ : state) {
    auto until = std::chrono::steady_clock::now() + block;
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  state.counters["limit"] = 0.01;
}
BENCHMARK(Mixing_baseline)->Name("Mixing/baseline");

void Mixing_hearth(benchmark::State& state) {
  engine::Application::SetPlaying(true);
  auto* go = engine::GameObject::Create("mix");
  go->AddComponent<AudioListener>();
  std::vector<float> samples(size_t(kOutputRate) * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(int(i % 200) - 100) / 400.f;
  auto clip = AudioClip::Create("bench", samples, 2, kOutputRate);
  for (int i = 0; i < kSources; ++i) {
    auto* s = go->AddComponent<AudioSource>();
    s->SetClip(clip);
    s->SetLoop(true);
    s->SetVolume(0.5f);
    s->Play();
    s->SetTimeSamples(i * 997);
  }
  std::vector<float> out(kBlock * 2);
  for (auto _ : state) {
    Mixer::Instance().Mix(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["limit"] = 0.01;
  engine::Object::DestroyImmediate(go);
}
BENCHMARK(Mixing_hearth)->Name("Mixing/hearth");

// A 3-minute stereo 48 kHz Ogg made once with sox and oggenc.
const std::string& LongOgg() {
  static std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "hearth_bench_audio").string();
    std::filesystem::create_directories(dir);
    std::string ogg = dir + "/three_minutes.ogg";
    if (!std::filesystem::exists(ogg)) {
      std::string wav = dir + "/three_minutes.wav";
      std::string cmd = "sox -n -r 48000 -c 2 -b 16 '" + wav + "' synth 180 sine 220-880 sine 330-660 vol 0.5 && oggenc -Q -q 4 -o '" +
                        ogg + "' '" + wav + "'";
      if (std::system(cmd.c_str()) != 0) return std::string();
      std::filesystem::remove(wav);
    }
    return ogg;
  }();
  return path;
}

bool HaveOggdec() { return std::system("command -v oggdec >/dev/null 2>&1") == 0; }

// oggdec writing 16-bit PCM to /dev/null; without it, a plain libvorbisfile loop.
void Decode_baseline(benchmark::State& state) {
  const std::string& ogg = LongOgg();
  if (ogg.empty()) return state.SkipWithError("sox/oggenc could not make the test file");
  bool tool = HaveOggdec();
  for (auto _ : state) {
    if (tool) {
      if (std::system(("oggdec -Q -o /dev/null '" + ogg + "'").c_str()) != 0) return state.SkipWithError("oggdec failed");
    } else {
      OggVorbis_File vf;
      if (ov_fopen(ogg.c_str(), &vf) != 0) return state.SkipWithError("ov_fopen failed");
      char buf[4096];
      int section;
      while (ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section) > 0) benchmark::DoNotOptimize(buf);
      ov_clear(&vf);
    }
  }
  state.SetLabel(tool ? "oggdec" : "libvorbisfile loop");
  state.counters["limit"] = 1.1;
}
BENCHMARK(Decode_baseline)->Name("Decode/baseline")->Unit(benchmark::kMillisecond);

// Reading the file and decoding it into a clip at the output rate.
void Decode_hearth(benchmark::State& state) {
  const std::string& ogg = LongOgg();
  if (ogg.empty()) return state.SkipWithError("sox/oggenc could not make the test file");
  for (auto _ : state) {
    std::ifstream f(ogg, std::ios::binary);
    std::vector<uint8_t> bytes(std::filesystem::file_size(ogg));
    f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string error;
    auto clip = AudioClip::Decode(bytes, "long", &error);
    if (!clip) return state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(clip->data());
  }
  state.counters["limit"] = 1.1;
}
BENCHMARK(Decode_hearth)->Name("Decode/hearth")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
