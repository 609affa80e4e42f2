// Text: laying out and meshing 10,000 CJK characters of rich text (markup,
// fallback fonts, line breaking, per-character information, the mesh)
// against HarfBuzz shaping alone of the same characters with the same font.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <string>

#include "engine/text/FontAsset.h"
#include "engine/text/TextLayout.h"

namespace {

constexpr int kChars = 10000;

struct Corpus {
  std::shared_ptr<engine::text::FontAsset> font;
  std::string rich, plain;
  Corpus() {
    std::string error;
    font = engine::text::FontAsset::FromFile(engine::text::FontAsset::SystemFontFolder() + "/wqy/wqy-microhei.ttc", 0,
                                             &error);
    if (!font) std::abort();
    const char32_t kText[] = U"欢迎来到我们的小镇，今天天气很好。你想去花园看看吗？我们一起去吧！";
    const size_t n = std::char_traits<char32_t>::length(kText);
    for (int i = 0; i < kChars; ++i) {
      std::string ch;
      engine::text::AppendUtf8(ch, kText[static_cast<size_t>(i) % n]);
      // A tag pair every 40 characters: colour, bold or size.
      if (i % 40 == 0) rich += (i / 40) % 3 == 0 ? "<color=#ffcc33>" : (i / 40) % 3 == 1 ? "<b>" : "<size=120%>";
      rich += ch;
      plain += ch;
      if (i % 40 == 10) rich += (i / 40) % 3 == 0 ? "</color>" : (i / 40) % 3 == 1 ? "</b>" : "</size>";
    }
  }
};

Corpus& C() {
  static Corpus c;
  return c;
}

void ShapeBaseline(benchmark::State& state) {
  Corpus& c = C();
  hb_buffer_t* buf = hb_buffer_create();
  for (auto _ : state) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, c.plain.data(), static_cast<int>(c.plain.size()), 0, -1);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(c.font->hbFont(), buf, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buf, nullptr));
  }
  hb_buffer_destroy(buf);
  state.counters["chars"] = kChars;
  state.counters["limit"] = 2.0;
}

void LayoutHearth(benchmark::State& state) {
  Corpus& c = C();
  engine::text::TextLayout layout;
  engine::text::TextInfo info;
  engine::text::TextLayoutSettings s;
  s.font = c.font.get();
  s.fontSize = 24;
  s.rect = {0, 0, 1000, 100000};
  layout.Generate(c.rich, s, info);  // glyphs into the atlas once, as a running game has them
  for (auto _ : state) {
    layout.Generate(c.rich, s, info);
    benchmark::DoNotOptimize(info.vertices.data());
  }
  state.counters["chars"] = kChars;
  state.counters["limit"] = 2.0;
}

}  // namespace

BENCHMARK(ShapeBaseline)->Name("TextLayout10kCjk/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(LayoutHearth)->Name("TextLayout10kCjk/hearth")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
