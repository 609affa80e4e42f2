#include "TextTestFonts.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace engine::text;

namespace texttest {
namespace {
std::shared_ptr<FontAsset> Open(const char* file) {
  std::string error;
  auto f = FontAsset::FromFile(FontAsset::SystemFontFolder() + "/" + file, 0, &error);
  if (!f) ADD_FAILURE() << file << ": " << error;
  return f;
}
}  // namespace

FontAsset* Latin() {
  static auto f = Open("dejavu/DejaVuSans.ttf");
  return f.get();
}

FontAsset* Cjk() {
  static auto f = Open("wqy/wqy-microhei.ttc");
  return f.get();
}

FontAsset* LatinWithCjkFallback() {
  static auto f = [] {
    auto latin = Open("dejavu/DejaVuSans.ttf");
    auto cjk = Open("wqy/wqy-microhei.ttc");
    latin->AddFallback(cjk);
    return latin;
  }();
  return f.get();
}

SpriteAsset* Emoji() {
  static auto s = [] {
    // Three 32x32 pictures side by side: yellow, red, blue.
    Image img;
    img.width = 96, img.height = 32, img.channels = 4;
    img.pixels.assign(96 * 32 * 4, 0);
    const Color32 colors[3] = {{255, 210, 0, 255}, {230, 30, 60, 255}, {40, 90, 240, 255}};
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 96; ++x) {
        const int k = x / 32, cx = x % 32 - 16, cy = y - 16;
        if (cx * cx + cy * cy > 14 * 14) continue;
        uint8_t* p = img.At(x, y);
        p[0] = colors[k].r, p[1] = colors[k].g, p[2] = colors[k].b, p[3] = 255;
      }
    return SpriteAsset::FromImage(std::move(img),
                                  {{"smile", 0x1F600, 0, 0, 32, 32}, {"heart", 0x2764, 32, 0, 32, 32},
                                   {"star", 0, 64, 0, 32, 32}},
                                  "Emoji");
  }();
  return s.get();
}

}  // namespace texttest
